/*
 * Hands a microsecond delay to the platform clock; zero returns at once.
 */
#include "host/host_sleep.h"

#include "platform/clock.h"

extern "C" void psx_host_sleep_micros(uint32_t microseconds) {
    if (microseconds == 0) return;
    cvx::platform::sleep_us(microseconds);
}
