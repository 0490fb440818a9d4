/* Host sleeping for the frame pacer and the deadline waits. */
#ifndef CVX_BASE_HOST_SLEEP_H
#define CVX_BASE_HOST_SLEEP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Sleeps the calling thread for about `microseconds` (0 returns at once). This build sleeps on
 * the monotonic clock with nanosleep; there is no per-thread waitable timer here. */
void psx_host_sleep_micros(uint32_t microseconds);
/* The same in milliseconds; 0 returns at once, more than 1,000,000 is cut to 1,000,000. */
void psx_host_sleep_ms(uint32_t milliseconds);

#ifdef __cplusplus
}
#endif

#endif
