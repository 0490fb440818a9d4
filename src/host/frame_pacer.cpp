/*
 * Paces host frames against a deadline that the caller keeps between calls, and converts counter
 * ticks to milliseconds.
 */
#include "host/frame_pacer.h"

#include "machine/host_wait.h"

extern "C" {

uint64_t psx_host_mono_ms(void) {
    const uint64_t f = psx_host_perf_frequency();
    if (f == 0) return 0;
    return psx_host_perf_counter() * 1000u / f;
}

void frame_pacer_wait(uint64_t* deadline, double period_ms) {
    if (!deadline) return;
    const uint64_t freq = psx_host_perf_frequency();
    const uint64_t period = static_cast<uint64_t>(period_ms / 1000.0 * static_cast<double>(freq));
    const uint64_t now = psx_host_perf_counter();
    if (*deadline == 0 || now >= *deadline + 12u * period) {
        *deadline = now + period;
    } else if (now < *deadline) {
        // The next deadline is counted from this one, not from the clock, so late wake-ups do not
        // add up.
        psx_host_wait_until(*deadline, freq, period);
        *deadline += period;
    } else {
        *deadline += period;
    }
}

uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_ticks) {
    if (now >= deadline || frequency == 0) return 0;
    uint64_t ticks = deadline - now;
    if (max_ticks < ticks) ticks = max_ticks;
    const uint64_t ms = ticks * 1000u / frequency;
    // One millisecond is held back because a sleep can overrun: 5 ms left gives 4, 1 ms gives 0.
    return ms < 2 ? 0 : ms - 1;
}

}  // extern "C"
