/*
 * Both functions end in one microsecond sleep; the millisecond one caps first, so it requests at
 * most 1,000,000,000 microseconds.
 */
#include "base/host_sleep.h"

#include "platform/clock.h"

extern "C" void psx_host_sleep_micros(uint32_t microseconds) {
    if (microseconds == 0) return;
    cvx::platform::sleep_us(microseconds);
}

extern "C" void psx_host_sleep_ms(uint32_t milliseconds) {
    if (milliseconds == 0) return;
    if (milliseconds > 1000000u) milliseconds = 1000000u;
    cvx::platform::sleep_us(static_cast<uint64_t>(milliseconds) * 1000u);
}
