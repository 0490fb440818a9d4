/* What the interrupt check and the scheduler loop ask of save states, rewind, the self-check
 * and netplay at a clean instruction boundary. Save states, rewind and the self-check define
 * them (state/savestate_requests.cpp, rewind.cpp, selfcheck.cpp). */
#ifndef CVX_MACHINE_HOST_POLLS_H
#define CVX_MACHINE_HOST_POLLS_H

#include <stdint.h>

#include "machine/cpu_state.h"
/* Netplay's answers at the boundary (psx_netplay_active, psx_netplay_poll_snap,
 * psx_netplay_rb_recover_null_pc). */
#include "machine/netplay_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a state save or load, or a rewind capture or load, waits for an instruction
 * boundary: the interrupt check runs the polls while it is set. */
extern int32_t g_psx_savestate_pending;

/* Perform a requested save or load at this boundary (`pc` is the resume-PC hint). */
void savestate_poll(CPUState* cpu, uint32_t pc);
/* The rewind ring's (state/rewind.h) and the self-check's counterparts of savestate_poll. */
void psx_rewind_poll(CPUState* cpu, uint32_t pc);
void psx_selfcheck_poll(CPUState* cpu, uint32_t pc);
/* Non-zero while the rollback self-check is in a phase other than idle. */
int psx_selfcheck_enabled(void);
/* Non-zero while the self-check holds the players' input (never without a self-check). */
int psx_selfcheck_input_locked(void);

#ifdef __cplusplus
}
#endif

#endif
