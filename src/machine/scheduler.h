/* The scheduler loop: the guest runs inside psx_scheduler_run, and everything that must abandon
 * the native frames of translated code (a guest thread switch, a resume after an RFE or a
 * state load, the return to the lobby) escapes back to it through its jump buffer. */
#ifndef CVX_MACHINE_SCHEDULER_H
#define CVX_MACHINE_SCHEDULER_H

#include <setjmp.h>
#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#define CVX_SCHED_NORETURN [[noreturn]]
#else
#define CVX_SCHED_NORETURN _Noreturn
#endif

/* Escape codes as the loop reads them. */
#define PSX_SCHED_NONE 0u     /* resume the current thread */
#define PSX_SCHED_SWITCH 1u   /* the current TCB was changed; resume it */
#define PSX_SCHED_RESUME 2u   /* resume at the record's PC (0: as PSX_SCHED_NONE) */
#define PSX_SCHED_END 3u      /* the run ends */
#define PSX_SCHED_LOBBY 4u    /* return to the lobby */
#define PSX_SCHED_FATAL 5u    /* fatal stop */

typedef struct PsxSchedEscape {
    uint32_t code;
    uint32_t target_tcb;
    uint32_t resume_pc;
} PsxSchedEscape;

extern PsxSchedEscape g_sched_escape;
extern jmp_buf g_scheduler_jmpbuf;

/* Scheduler-escape ring: kind 1 switch (a = thread left, b = thread entered), kind 2 RFE resume
 * (a = current TCB, c = resume PC). */
#define PSX_SCHED_ESCAPE_RING_SIZE 256u
typedef struct PsxSchedEscapeEntry {
    uint32_t seq;
    uint32_t frame;
    uint32_t kind;
    uint32_t a, b, c;
    uint32_t pc, ra, sp;
} PsxSchedEscapeEntry;
extern PsxSchedEscapeEntry g_sched_escape_ring[PSX_SCHED_ESCAPE_RING_SIZE];
extern uint32_t g_sched_escape_seq;

/* The loop. Returns 0 when the guest has nothing left to run, 3 or 4 when the run was ended
 * through such an escape (4: return to the lobby). */
uint32_t psx_scheduler_run(CPUState* cpu);
/* Non-zero while the loop runs (its jump buffer is armed). */
int psx_scheduler_loop_running(void);

/* Resume at `pc` after a state load: 0 and the exception sentinel are fatal. Does not return. */
CVX_SCHED_NORETURN void psx_scheduler_resume_at(uint32_t pc);
/* The same for a resume armed before the loop starts; 0 for 0 and the sentinel. */
int psx_scheduler_arm_resume(uint32_t pc);
/* After an exception exit that redirected the thread: resume at `pc`. Does not return. */
CVX_SCHED_NORETURN void psx_scheduler_rfe_resume(CPUState* cpu, uint32_t pc, uint32_t tcb);
/* The current TCB was changed from `from` to `target`: resume it from its TCB. Does not
 * return. */
CVX_SCHED_NORETURN void psx_scheduler_switch_escape(CPUState* cpu, uint32_t from, uint32_t target);
/* The loop runs, pc is dispatchable and the HLE scheduler is on. */
int psx_scheduler_can_resume_at(uint32_t pc);

int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
/* The thread the loop returns to when a thread's code runs to its end. */
uint32_t psx_scheduler_return_tcb(void);
void psx_scheduler_set_return_tcb(uint32_t tcb);

/* Sets the lobby request; while the loop runs, also escapes to it (then does not return). */
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);

/* PSX_HLE_SCHEDULER, else the host's default (on until the host sets it). */
int psx_hle_scheduler_enabled(void);
void psx_hle_scheduler_set_default(int on);

/* A jump to the loop requested from a fiber other than the loop's is parked; the loop's fiber
 * takes it here when it resumes. */
void psx_scheduler_take_parked_jump(void);

#ifdef __cplusplus
}
#endif

#endif
