/* The interpreter's stepping, breakpoint and trace interface over the MIPS interpreter
 * (core/interp/). Breakpoints and the trace are not kept: none can be set, the trace is empty. */
#ifndef CVX_CORE_INTERP_IFACE_H
#define CVX_CORE_INTERP_IFACE_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One executed instruction as the trace keeps it. */
typedef struct InterpTraceEntry {
    uint32_t pc;
    uint32_t insn;
} InterpTraceEntry;

#define INTERP_BREAK_NONE 0xFFFFFFFFu

/* The dispatch fallback for a PC without a usable native function: 1 when handled (the CPU
 * state's PC holds where execution continues), 0 when the address is not runnable here. */
int dirty_ram_dispatch(CPUState* cpu, uint32_t pc, uint32_t stop_pc);

void interp_init(CPUState* cpu);
/* Executes the instruction at cpu->pc (cpu->pc then holds the next PC); answers the number
 * executed (0 when refused). */
int interp_step(CPUState* cpu);
/* Executes up to max_steps instructions; answers the number executed. */
uint32_t interp_run(CPUState* cpu, uint32_t max_steps);
/* 1 when execution stopped at a breakpoint. */
int interp_hit_breakpoint(void);
/* Answers the breakpoint's id, or INTERP_BREAK_NONE when none can be set. */
uint32_t interp_break_add(uint32_t pc);
/* 1 when the breakpoint existed. */
int interp_break_remove(uint32_t id);
void interp_break_clear_all(void);
void interp_trace_enable(int on);
uint32_t interp_trace_count(void);
/* Copies trace entry `index` (oldest first) to out; answers 1 when it exists. */
int interp_trace_get(uint32_t index, InterpTraceEntry* out);

#ifdef __cplusplus
}
#endif

#endif
