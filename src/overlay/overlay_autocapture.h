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
/* Where the capture pipeline stands: overlay capture on, the writer's state (0 idle, 1 writing,
 * 2 finished, not yet joined), a snapshot held for writing and its retries so far, a compile
 * request still to be made and the attempts made for it. */
void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* write_job_pending,
                                   int* provider_pending, uint32_t* write_job_attempts, uint32_t* provider_attempts);
/* Milliseconds since the last pressure sample; before the first one, since autocapture was
 * switched on (so an enabled autocapture that never samples shows as stuck). */
uint64_t overlay_autocapture_ms_since_sample(void);
/* Interpreted instructions between the last two samples. */
uint64_t overlay_autocapture_last_insns_delta(void);
/* Tests: millisecond and host-frame clocks (null: the real ones) and a fresh state. */
void overlay_autocapture_set_clock_for_tests(uint64_t (*ms)(void), uint64_t (*frame)(void));
void overlay_autocapture_reset_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif
