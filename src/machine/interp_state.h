/* What the interpreter publishes to the machine and the native kernel: its execution phase,
 * whether it runs, the precise-slicing switch, its instruction count, the data-write breakpoint's
 * re-arm and the fast path's verify switch and flush. Defined by the interpreter (core/interp/). */
#ifndef CVX_MACHINE_INTERP_STATE_H
#define CVX_MACHINE_INTERP_STATE_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Instructions executed by every interpreter loop, delay slots included. */
extern uint64_t g_dirty_ram_insns_run;

/* Recomputes g_psx_data_break_armed (and its slow-feature bit) from the CPU's DCIC. */
void psx_data_break_rearm(const CPUState* cpu);

extern int32_t g_exec_phase;
extern int32_t g_dirty_interp_active;

/* Slicing switch ("PSX_PRECISE_SLICE"); translated code tests it before calling the slicer. */
extern int32_t g_psx_precise_slice;

/* The fast path's verify mode (core/interp/interp_fast.h). */
extern int32_t g_psx_interp_fast_verify;
/* Drops every pre-decoded run of the interpreter's fast path (a run is also checked at entry,
 * against the code-write generation or its words in RAM, so this is needed only to release
 * them). */
void psx_interp_fast_flush(void);

#ifdef __cplusplus
}
#endif

#endif
