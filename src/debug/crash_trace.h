/* The crash trace: the run report written at fatal stops and its dispatch ring. */
#ifndef CVX_DEBUG_CRASH_TRACE_H
#define CVX_DEBUG_CRASH_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the run report psx_last_run_report.json; `extra` is reserved (null). */
void psx_crash_trace_dump(const char* reason, const void* extra);
/* Dispatches recorded so far (the ring is indexed by this sequence modulo its size). */
uint64_t crash_trace_dispatch_seq_get(void);
/* Dispatch-ring word at index AND 0xFFFF. */
uint32_t crash_trace_dispatch_ring_get(uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
