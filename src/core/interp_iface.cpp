// The null interpreter: nothing is interpreted, no breakpoint can be set, the trace stays empty.
// The fallback still hands a PC to the translated game function when one with clean text holds
// an entry there, so a dispatcher miss at such a PC does not end the run.
#include "core/interp_iface.h"

#include "core/game_dispatch.h"

extern "C" {
int dirty_ram_dispatch(CPUState* cpu, uint32_t pc, uint32_t) {
    if (psx_game_text_native_ok(pc) && psx_dispatch_game_compiled(cpu, pc)) return 1;
    return 0;
}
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
