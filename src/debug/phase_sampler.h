/* The phase sampler: a thread of the debug server that about a thousand times a second looks at
 * what kind of code the emulator thread runs (interpreter, native overlay, translated code, GPU)
 * and whether it is inside a guest exception, keeping per-second tallies for the last 64 seconds
 * and the hottest translated and overlay function addresses. */
#ifndef CVX_DEBUG_PHASE_SAMPLER_H
#define CVX_DEBUG_PHASE_SAMPLER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the thread once (the debug server's start, after it listens). */
void phase_sampler_start(void);
/* One sample at host millisecond `tick_ms` of phase `phase`; exposed for tests. */
void phase_sampler_sample(uint64_t tick_ms, int32_t phase, uint32_t native_fn, uint32_t static_fn, int in_exception);
/* Counts an address in the static (set 0) or native (set 1) hot table. */
void phase_sampler_count_hot(int set, uint32_t addr);
/* Test seams: a fake millisecond clock (null restores), and forgetting every count. */
void phase_sampler_set_clock_for_test(uint64_t (*clock_ms)(void));
void phase_sampler_reset_for_test(void);

void handle_phase_profile(int id, const char* line);
void handle_phase_hot(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
