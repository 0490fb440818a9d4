/* Autocapture's own switches and readings (its per-frame tick and the replay hooks are declared
 * in overlay_loader.h, where their callers find them). */
#ifndef CVX_OVERLAY_OVERLAY_AUTOCAPTURE_H
#define CVX_OVERLAY_OVERLAY_AUTOCAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void overlay_autocapture_set_enabled(int on);
/* Joins a writer and drops its snapshot; at shutdown. */
void overlay_autocapture_shutdown(void);
/* "none", "write-join", "write-retry", "provider-pending", "disabled", "write-busy", "interval". */
const char* overlay_autocapture_gate_name(void);
void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile);
void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* dispatch_delta);
/* Tests: millisecond and host-frame clocks (null: the real ones) and a fresh state. */
void overlay_autocapture_set_clock_for_tests(uint64_t (*ms)(void), uint64_t (*frame)(void));
void overlay_autocapture_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
