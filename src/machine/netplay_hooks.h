/* What the machine core and the devices ask of netplay: whether a session runs (as a call and as
 * a plain word for the quiet interrupt check), the snapshot poll and the null-PC recovery at an
 * instruction boundary, and the CD-ROM drive's simulation questions. Netplay defines them
 * (netplay/netplay_answers.cpp), with the rest of its entry points in
 * netplay/netplay_interface.h. */
#ifndef CVX_MACHINE_NETPLAY_HOOKS_H
#define CVX_MACHINE_NETPLAY_HOOKS_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void psx_netplay_poll_snap(CPUState* cpu, uint32_t pc);
int psx_netplay_active(void);
/* psx_netplay_active's answer as a plain word, for the per-check readers (the quiet interrupt
 * check); kept by whatever switches a session on. This build has no session: it stays 0. */
extern int32_t g_psx_netplay_active;
int psx_netplay_sim_tick(void);
int psx_netplay_cd_bisect_active(void);
int psx_netplay_is_resimulating(void);
int psx_netplay_rb_recover_null_pc(CPUState* cpu, uint32_t* out_pc);

#ifdef __cplusplus
}
#endif

#endif
