/* Interrupt and exception delivery: the check translated code runs at every block end, the
 * escape out of a running guest exception handler, and the delivery state other modules ask
 * about. */
#ifndef CVX_MACHINE_TRAPS_H
#define CVX_MACHINE_TRAPS_H

#include <setjmp.h>
#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/exceptions_native.h"
#include "platform/fiber.h"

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

/* Exception-return sentinel: the EPC a handler gets when no resume PC exists. */
#define PSX_EXC_SENTINEL_EPC 0x80000048u

/* Whether reaching pc means reaching the sentinel. The address lies inside the debug vector
 * (0x80000040 to 0x8000004F), which a program may fill with its own handler: it is the sentinel
 * in a handler that was given it as EPC, and elsewhere only while the word there is still the
 * NOP its use writes (a program's own code there runs as code). */
int psx_exc_sentinel_reached(uint32_t pc);

/* The check's latches: the PC of the last check that did real work, the PC translated code
 * continues at after the current check (0: none), and the cycle of that check (all ones: none). */
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
/* Sets both PC latches (scheduler resumes); ignored for 0 or an unaligned PC. */
void psx_irq_arm_compiled_resume_pc(uint32_t pc);
void psx_irq_clear_resume_latches(void);
/* Quick pre-test: an interrupt would be delivered (or a deferred switch waits). */
int psx_interrupt_delivery_needed(CPUState* cpu);
/* Incremented each time a handler's jump buffer is armed. */
extern uint64_t g_exc_setjmp_epoch;
uint64_t psx_exception_setjmp_epoch(void);
/* 1 while a deferred thread switch waits. */
extern uint32_t psx_defer_switch_pending;
int psx_deferred_switch_is_pending(void);
void psx_note_changethread_in_handler_switch(void);
/* Result of the last decision: 0 nothing pending, 0x100 delivered, 0x201 nesting gate,
 * 0x202 cooldown, 0x203 IEc clear, 0x204 masked; 0xFFFF before the first. */
uint32_t psx_irq_last_decision(void);
/* Guest cycle before which no interrupt is delivered (0: none). */
uint64_t psx_irq_cooldown_until(void);
/* Clears the delivery state (after_restore 0: power-on). Registered with the interrupt
 * controller, which calls it from interrupts_init and interrupts_resync_after_restore. */
void psx_irq_delivery_reset(int after_restore);

/* Translated code at RFE: notes the escape; answers whether a handler runs. */
int psx_rfe_mark_escape(void);
/* Leaves the innermost handler (value 1). Only meaningful inside a handler. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_exception_longjmp(void);

/* The host fiber on which the innermost handler runs; its jump buffer may only be entered
 * from there. */
extern PsxFiber* g_exception_owner_fiber;
/* A jump to the handler's buffer requested from another fiber (1 or 2; 0 none), taken when
 * the owner fiber resumes. */
extern int32_t g_pending_exception_longjmp;
/* Leaves the innermost handler with `value` (1 return, 2 restart at the restored PC); from a
 * fiber that does not own it, parks the jump and switches to the owner. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void deferred_exception_longjmp(int value);
/* After a state load from inside guest code: inside a handler leaves it to restart at the
 * restored PC (does not return); outside handlers returns 0. */
int psx_restore_state_escape(void);
/* Called by a fiber when it is switched back to: takes a jump parked for it. */
void psx_exception_take_parked_jump(void);

/* The dirty-RAM interpreter's safe resume PC is cleared for a handler's run (setting
 * PSX_EXC_CLEAR_RESUME_LATCH, on by default) through this setter, which its owner registers;
 * without one the PC is left alone. */
typedef void (*psx_exc_resume_latch_set_fn)(uint32_t pc);
void psx_exc_set_resume_latch_setter(psx_exc_resume_latch_set_fn set);

#ifdef __cplusplus
}
#endif

#endif
