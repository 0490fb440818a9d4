// Deadline waits on the host performance counter. Sleeping stops 200 us short of the deadline
// because host sleeps overshoot; the rest is spun.
#include "machine/host_wait.h"

#include "base/host_sleep.h"
#include "platform/clock.h"

namespace {

constexpr uint64_t kSpinOnlyUs = 300;
constexpr uint64_t kSleepMarginUs = 200;

psx_host_wait_sleep_fn s_sleeper = nullptr;

void do_sleep(uint32_t us) {
    if (s_sleeper)
        s_sleeper(us);
    else
        psx_host_sleep_micros(us);
}

uint64_t ticks_to_us(uint64_t ticks, uint64_t freq) {
    return static_cast<uint64_t>(static_cast<double>(ticks) * 1000000.0 / static_cast<double>(freq));
}

}  // namespace

extern "C" {

uint64_t psx_host_perf_counter(void) { return static_cast<uint64_t>(cvx::platform::perf_counter_ticks()); }
uint64_t psx_host_perf_frequency(void) { return static_cast<uint64_t>(cvx::platform::perf_counter_frequency()); }

void psx_host_wait_set_sleeper(psx_host_wait_sleep_fn fn) { s_sleeper = fn; }

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t freq, uint64_t max_wait) {
    if (deadline == 0 || freq == 0 || max_wait == 0) return 0;
    const uint64_t start = psx_host_perf_counter();
    if (start >= deadline) return 0;
    if (deadline - start > max_wait) deadline = start + max_wait;
    const uint64_t slice = max_wait < freq ? max_wait : freq;  // no single sleep beyond 1 s
    uint64_t now = start;
    while (now < deadline) {
        uint64_t remaining = deadline - now;
        if (remaining > slice) remaining = slice;
        const uint64_t us = ticks_to_us(remaining, freq);
        if (us > kSpinOnlyUs) do_sleep(static_cast<uint32_t>(us - kSleepMarginUs));
        now = psx_host_perf_counter();
    }
    return now - start;
}

uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t freq, uint64_t max_wait) {
    if (now >= deadline || max_wait == 0 || freq == 0) return 0;
    uint64_t d = deadline - now;
    if (d > max_wait) d = max_wait;
    if (d > freq) d = freq;
    const uint64_t us = ticks_to_us(d, freq);
    return us > kSpinOnlyUs ? static_cast<uint32_t>(us - kSleepMarginUs) : 0u;
}

int psx_build_idle_wait_configure(void) { return -1; }

}  // extern "C"
