/*
 * Keeps the first and latest clock readings between calls and prints the differences from them in
 * milliseconds.
 */
#include "host/boot_timing.h"

#include <cstdint>
#include <cstdio>

#include "platform/clock.h"
#include "platform/env.h"

namespace CorvantixV4 {

void launcher_boot_timing_mark(const char* label) {
    if (!cvx::platform::env_flag_set_and_nonzero("PSX_LAUNCHER_BOOT_TIMING") &&
        !cvx::platform::env_flag_set_and_nonzero("LNG_BOOT_TIMING"))
        return;
    static uint64_t s_first = 0, s_last = 0;
    const uint64_t now = cvx::platform::monotonic_ns();
    if (s_first == 0) s_first = s_last = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", (double)(now - s_last) / 1e6,
                 (double)(now - s_first) / 1e6, label ? label : "");
    std::fflush(stderr);
    // Storing the reading taken before the print makes the steps add up to the total: readings at
    // 5, 8 and 12 ms give +0, +3 and +4, total 7.
    s_last = now;
}

}  // namespace CorvantixV4
