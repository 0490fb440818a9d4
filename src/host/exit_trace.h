/* The exit trace: where the guest stopped, the last traced calls and the stack around sp. */
#ifndef CVX_HOST_EXIT_TRACE_H
#define CVX_HOST_EXIT_TRACE_H

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the trace as JSON to `path` (replacing it); 0 when the file cannot be created, which
 * is not reported. */
int psx_host_write_exit_trace(const CPUState* cpu, const char* path);

#ifdef __cplusplus
}
#endif

#endif
