/* Host clock and frame pacing: milliseconds since an arbitrary origin, and the wall-clock
 * pacer that holds the host frame to the guest's frame period.
 * The millisecond clock is declared below the presenters that read it, in gl/present_host_hooks.h. */
#ifndef CVX_HOST_FRAME_PACER_H
#define CVX_HOST_FRAME_PACER_H

#include <stdint.h>

#include "gl/present_host_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Waits for the next frame boundary and advances *deadline (performance-counter ticks) by one
 * period. A zero deadline, or one twelve periods or more behind, resynchronises without
 * waiting; a deadline less far behind advances without waiting so frames catch up. */
void frame_pacer_wait(uint64_t* deadline, double period_ms);
/* Whole milliseconds a coarse sleep may take before the deadline (0 under 2 ms). */
uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_ticks);

#ifdef __cplusplus
}
#endif

#endif
