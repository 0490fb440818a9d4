/*
 * Turns frequent looks at the emulator thread's published state into shares of time per kind of
 * code. The sampler thread passes each look to phase_sampler_sample, which adds it to the slot of
 * the current second, to the running totals and, for translated and overlay code, to a hash table
 * of function addresses. The profile command sums finished seconds from the slots, and the hot
 * command picks the largest entries from one of the tables. All of it is static and works without
 * a lock, which relies on a single thread doing the counting.
 */
#include "debug/phase_sampler.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "machine/native_contract.h"
#include "core/interp/interp.h"
#include "machine/crash_trace.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/diag_text.h"
#include "machine/traps.h"
#include "platform/clock.h"

namespace {

// Every count is written by the sampler thread only and read by commands on the emulator
// thread: relaxed atomics, so a reading may be off by one sample but never torn.
struct SecondSlot {
    // The second this slot belongs to; all ones means the slot was never used, which no real
    // second equals.
    std::atomic<uint64_t> stamp{~0ull};
    // total counts each sample of the second. exc overlaps the phase counts, as a sample can be in
    // translated code and in an exception at once.
    std::atomic<uint32_t> total{0}, interp{0}, native{0}, stat{0}, gpu{0}, exc{0};
};
struct HotSlot {
    // Zero marks a free slot, so address 0 itself cannot be counted; phase_sampler_sample filters
    // it out beforehand.
    std::atomic<uint32_t> addr{0};
    std::atomic<uint64_t> samples{0};
};
constexpr uint32_t kSeconds = 64, kHot = 4096;

SecondSlot s_seconds[kSeconds];
std::atomic<uint64_t> s_all{0}, s_all_interp{0}, s_all_native{0}, s_all_static{0};
// Index 0 is translated (static) code, index 1 native overlay code; s_drops uses the same index.
HotSlot s_hot[2][kHot];
std::atomic<uint64_t> s_drops[2];
std::atomic<int> s_started{0};
uint64_t (*s_clock_ms)(void) = nullptr;

uint64_t now_ms() { return s_clock_ms ? s_clock_ms() : cvx::platform::monotonic_ns() / 1000000; }

// A separate load and store instead of an atomic add: enough for one writer, but a second counting
// thread would lose increments.
void bump(std::atomic<uint32_t>& c) { c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
void bump(std::atomic<uint64_t>& c) { c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

template <typename T>
T relaxed(const T& v) {
    // Reads a plain variable with an atomic load, so the compiler can neither tear it nor keep an
    // old value across turns of the loop.
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

void* sampler_main(void*) {
    pthread_setname_np(pthread_self(), "psx-phase");
    psx_crash_trace_thread_enter();
    for (;;) {
        // The emulator thread publishes these words; reading a stale one misattributes one
        // sample at most.
        phase_sampler_sample(now_ms(), psx_exec_phase(), 0 /* no native overlay code runs */,
                             relaxed(g_psx_last_fn_entry), psx_get_in_exception());
        // The pause comes on top of the time the sample takes, so a second holds somewhat fewer
        // than 1000 samples. Shares are therefore taken of the counted samples, not of
        // milliseconds.
        cvx::platform::sleep_us(1000);
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Open addressing: starting at the hash, up to 16 neighbouring slots are tried, wrapping at the
// table's end. Entries are not removed while sampling runs, so a known address is met before any
// free slot and cannot be entered twice.
void phase_sampler_count_hot(int set, uint32_t addr) {
    HotSlot* table = s_hot[set ? 1 : 0];
    // Guest code is word aligned, so the two low bits carry nothing and are divided away before
    // mixing.
    const uint32_t h = (addr / 4) * 0x9E3779B1u;
    for (uint32_t k = 0; k < 16; ++k) {
        HotSlot& slot = table[(h + k) % kHot];
        const uint32_t held = slot.addr.load(std::memory_order_relaxed);
        if (held == addr) {
            bump(slot.samples);
            return;
        }
        if (held == 0) {
            slot.addr.store(addr, std::memory_order_relaxed);
            slot.samples.store(1, std::memory_order_relaxed);
            return;
        }
    }
    // All 16 slots belong to other addresses. The sample is lost to the table but still counts in
    // the phase total.
    bump(s_drops[set ? 1 : 0]);
}

void phase_sampler_sample(uint64_t tick_ms, int32_t phase, uint32_t native_fn, uint32_t static_fn, int in_exception) {
    const uint64_t second = tick_ms / 1000;
    SecondSlot& slot = s_seconds[second % kSeconds];
    // Slots are reused every 64 seconds: second 130 falls in slot 2, which second 66 used, so the
    // old counts must go before new ones are added.
    if (slot.stamp.load(std::memory_order_relaxed) != second) {
        slot.total.store(0, std::memory_order_relaxed);
        slot.interp.store(0, std::memory_order_relaxed);
        slot.native.store(0, std::memory_order_relaxed);
        slot.stat.store(0, std::memory_order_relaxed);
        slot.gpu.store(0, std::memory_order_relaxed);
        slot.exc.store(0, std::memory_order_relaxed);
        slot.stamp.store(second, std::memory_order_relaxed);
    }
    bump(slot.total);
    bump(s_all);
    // A phase outside 1 to 4 adds to the total alone and shows up as "other" in the profile.
    switch (phase) {
        case 1:
            bump(slot.interp);
            bump(s_all_interp);
            break;
        case 2:
            bump(slot.native);
            bump(s_all_native);
            if (native_fn) phase_sampler_count_hot(1, native_fn);
            break;
        case 3:
            bump(slot.stat);
            bump(s_all_static);
            if (static_fn) phase_sampler_count_hot(0, static_fn);
            break;
        case 4:
            bump(slot.gpu);
            break;
        default:
            break;
    }
    if (in_exception) bump(slot.exc);
}

void phase_sampler_start(void) {
    int expected = 0;
    // Only the caller that turns 0 into 1 creates the thread. If creation fails the flag goes back
    // to 0, so a later call can try again.
    if (!s_started.compare_exchange_strong(expected, 1)) return;
    pthread_t t;
    if (pthread_create(&t, nullptr, sampler_main, nullptr) != 0) {
        s_started.store(0);
        return;
    }
    pthread_detach(t);
}

void phase_sampler_set_clock_for_test(uint64_t (*clock_ms)(void)) { s_clock_ms = clock_ms; }

// Clears counts only; the started flag and the test clock stay.
void phase_sampler_reset_for_test(void) {
    for (SecondSlot& s : s_seconds) {
        s.stamp.store(~0ull);
        s.total.store(0);
        s.interp.store(0);
        s.native.store(0);
        s.stat.store(0);
        s.gpu.store(0);
        s.exc.store(0);
    }
    s_all.store(0);
    s_all_interp.store(0);
    s_all_native.store(0);
    s_all_static.store(0);
    for (auto& table : s_hot)
        for (HotSlot& h : table) {
            h.addr.store(0);
            h.samples.store(0);
        }
    s_drops[0].store(0);
    s_drops[1].store(0);
}

void handle_phase_profile(int id, const char* line) {
    int window = json_get_int(line, "window", 10);
    if (window < 1) window = 1;
    // Together with leaving out the current second, this keeps the window clear of slots about to
    // be reused: the ring holds 64 seconds and the oldest one read is 62 back.
    if (window > 62) window = 62;
    const uint64_t now = now_ms() / 1000;
    uint64_t total = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    // Starts at the second before the current one, which is still filling and would pull the
    // result down.
    for (int k = 1; k <= window; ++k) {
        // Less than k seconds on the clock: the subtraction below would wrap.
        if (now < static_cast<uint64_t>(k)) break;
        const uint64_t second = now - static_cast<uint64_t>(k);
        const SecondSlot& s = s_seconds[second % kSeconds];
        // The slot holds another second, so no sample was taken in this one. It adds nothing,
        // though window_s still reports the full window.
        if (s.stamp.load(std::memory_order_relaxed) != second) continue;
        total += s.total.load(std::memory_order_relaxed);
        interp += s.interp.load(std::memory_order_relaxed);
        native += s.native.load(std::memory_order_relaxed);
        stat += s.stat.load(std::memory_order_relaxed);
        gpu += s.gpu.load(std::memory_order_relaxed);
        exc += s.exc.load(std::memory_order_relaxed);
    }
    const uint64_t known = interp + native + stat + gpu;
    // The total is read before the phase counts, so a sample landing in between can make their sum
    // larger; that yields 0 instead of a wrapped difference.
    const uint64_t other = total >= known ? total - known : 0;
    auto share = [total](uint64_t v) { return total ? static_cast<double>(v) / static_cast<double>(total) : 0.0; };
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
        "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,\"gpu_samples\":%u,"
        "\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,\"exc_share\":%.4f,"
        "\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, static_cast<unsigned>(total), static_cast<unsigned>(interp), share(interp),
        static_cast<unsigned>(native), share(native), static_cast<unsigned>(stat), share(stat),
        static_cast<unsigned>(gpu), share(gpu), static_cast<unsigned>(other), share(other),
        static_cast<unsigned>(exc), share(exc), (unsigned long long)s_all.load(),
        (unsigned long long)s_all_interp.load());
}

void handle_phase_hot(int id, const char* line) {
    int top = json_get_int(line, "top", 20);
    if (top < 1) top = 1;
    if (top > 64) top = 64;
    char set_text[32] = "";
    json_get_str(line, "set", set_text);
    // Only a leading "s" selects the static table; a missing or different "set" means native.
    const int set = set_text[0] == 's' ? 0 : 1;
    const HotSlot* table = s_hot[set];
    struct Kept {
        uint32_t addr;
        uint64_t samples;
    } kept[64];
    int n = 0;
    for (uint32_t i = 0; i < kHot; ++i) {
        const uint32_t addr = table[i].addr.load(std::memory_order_relaxed);
        const uint64_t samples = table[i].samples.load(std::memory_order_relaxed);
        if (addr == 0) continue;
        if (n == top && samples <= kept[n - 1].samples) continue;
        // Insertion into a list sorted by falling samples. With top 3 and 9, 5, 2 held, a 6 starts
        // at the last place, moves 5 down over 2 and lands second: 9, 6, 5. On a tie the address
        // found first stays ahead.
        int at = n < top ? n : top - 1;
        while (at > 0 && kept[at - 1].samples < samples) {
            if (at < top) kept[at] = kept[at - 1];
            --at;
        }
        kept[at] = {addr, samples};
        if (n < top) ++n;
    }
    // Shares are of all samples in the phase, including dropped ones and those without a function
    // address, so the listed shares may add up to less than 1.
    const uint64_t phase_total = set ? s_all_native.load() : s_all_static.load();
    char buf[4096];
    size_t pos = 0;
    diag_append(buf, sizeof buf, &pos, "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[",
                id, set ? "native" : "static", (unsigned long long)phase_total,
                (unsigned long long)s_drops[set].load());
    // No entry starts at or past byte 4000, which leaves 96 bytes for the last one and the closing
    // brackets.
    for (int i = 0; i < n && pos < 4000; ++i)
        diag_append(buf, sizeof buf, &pos, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "",
                    kept[i].addr, (unsigned long long)kept[i].samples,
                    phase_total ? static_cast<double>(kept[i].samples) / static_cast<double>(phase_total) : 0.0);
    diag_append(buf, sizeof buf, &pos, "]}");
    debug_server_send_line(buf);
}

}  // extern "C"
