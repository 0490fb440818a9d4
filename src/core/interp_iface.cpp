// Stepping interface over the MIPS interpreter. Breakpoints and the instruction trace are not
// kept: no breakpoint can be set and the trace stays empty.
#include "core/interp_iface.h"

#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "machine/published.h"

extern "C" {
void interp_init(CPUState* cpu) {
    if (cpu) dirty_ram_ld_delay_flush(cpu->gpr);
}

int interp_step(CPUState* cpu) {
    const uint32_t pc = cpu->pc;
    if (pc == 0) return 0;  // no PC pending
    const uint32_t insn = fetch_word(pc);
    g_unsupported_seen = 0;
    uint32_t next = pc + 4u;
    const uint32_t r = exec_one_fetched(cpu, pc, insn, &next);
    if (g_unsupported_seen) return 0;
    published_inc(g_dirty_ram_insns_run);
    if (!r) cpu->pc = next;
    return 1;
}

uint32_t interp_run(CPUState* cpu, uint32_t max_steps) {
    uint32_t n = 0;
    while (n < max_steps && cpu->pc != 0 && interp_step(cpu)) ++n;
    dirty_ram_ld_delay_flush(cpu->gpr);
    return n;
}

int interp_hit_breakpoint(void) { return 0; }
uint32_t interp_break_add(uint32_t) { return INTERP_BREAK_NONE; }
int interp_break_remove(uint32_t) { return 0; }
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
uint32_t interp_trace_count(void) { return 0; }
int interp_trace_get(uint32_t, InterpTraceEntry*) { return 0; }
}
