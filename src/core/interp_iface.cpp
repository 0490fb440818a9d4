// The null interpreter: nothing runs, no breakpoint can be set, the trace stays empty.
#include "core/interp_iface.h"

extern "C" {
int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) { return 0; }
void interp_init(CPUState*) {}
int interp_step(CPUState*) { return 0; }
uint32_t interp_run(CPUState*, uint32_t) { return 0; }
int interp_hit_breakpoint(void) { return 0; }
uint32_t interp_break_add(uint32_t) { return INTERP_BREAK_NONE; }
int interp_break_remove(uint32_t) { return 0; }
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
uint32_t interp_trace_count(void) { return 0; }
int interp_trace_get(uint32_t, InterpTraceEntry*) { return 0; }
}
