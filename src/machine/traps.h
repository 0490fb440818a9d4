/* Interrupt and exception delivery: the check translated code runs at every block end, the
 * escape out of a running guest exception handler, and the delivery state other modules ask
 * about. */
#ifndef CVX_MACHINE_TRAPS_H
#define CVX_MACHINE_TRAPS_H

#include <setjmp.h>
#include <stdint.h>

#include "core/cpu_state.h"
#include "machine/exceptions_native.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The interrupt check at a block end: `next_pc` is where the translated code continues. */
void psx_check_interrupts_at(CPUState* cpu, uint32_t next_pc);
/* The interrupt check without a resume PC of its own. */
void psx_check_interrupts(CPUState* cpu);

/* As psx_check_interrupts_at, but returns at once when the last check ran at the current
 * cycle and at this PC (low 29 bits); the dispatchers' form. */
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t pc);
/* The last check ran at the current cycle and at this PC. */
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
/* After every return to a dispatcher: takes a pending RFE escape. */
void psx_rfe_escape_check(CPUState* cpu);

/* Non-zero while a guest exception handler runs. */
int psx_get_in_exception(void);
/* Handlers currently running (nesting goes to depth 2). */
int psx_exception_nest_depth(void);

/* How the current handler is being left: 0 normal, 1 RFE seen, 2 change-thread return
 * inside a handler, 3 the sentinel EPC was used. */
extern uint32_t g_exc_escape_reason;
/* An RFE was executed and its escape is still to be taken. */
extern uint32_t g_rfe_escape_pending;
/* EPC given to the most recently entered handler. */
extern uint32_t g_exception_real_epc;
/* Jump buffer of the innermost running handler. */
extern jmp_buf exception_jmpbuf;

/* Translated code at RFE: notes the escape; answers whether a handler runs. */
int psx_rfe_mark_escape(void);
/* Leaves the innermost handler (value 1). Only meaningful inside a handler. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_exception_longjmp(void);

#ifdef __cplusplus
}
#endif

#endif
