// Defined in bus/load_accel.cpp: the declarations stay in machine/, below bus/ in the layers, for the callers there.
/* Vsync-query replacement and load horizon: the game's vsync query for argument -1 (which
 * returns the vblank counter) done natively with the guest-visible work and timing of the
 * translated function, and, while a disc load runs and the call comes from a listed site, a
 * jump of guest time to the next device event first. Declines whenever the call or the guest
 * memory layout is not the expected one, so the translated function runs instead. */
#ifndef CVX_MACHINE_LOAD_ACCEL_H
#define CVX_MACHINE_LOAD_ACCEL_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_VSYNC_HORIZON_MAX_SITES 48u

/* func 0 leaves the replacement inactive. */
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                                   uint32_t timer1_cache);
/* Offered by the game dispatcher before the translated function at `func` runs: 1 handled
 * (cpu->pc is the return address), 0 declined. */
int psx_vsync_query_hle_try(CPUState* cpu, uint32_t func);
int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache);

int psx_vsync_query_hle_set_enabled(int on);
int psx_vsync_query_hle_set_horizon_enabled(int on);
int psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
/* Call sites (return addresses) that qualify; 0, duplicates and a 49th entry are ignored. */
void psx_vsync_query_hle_add_event_horizon_site(uint32_t addr);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t addr);
/* Both lists emptied: a game configuration's sites taken back. */
void psx_vsync_query_hle_clear_event_horizon_sites(void);

/* The statistics as one JSON fragment without braces; returns the formatted length. */
int psx_vsync_query_hle_stats_json(char* buf, size_t size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

#ifdef __cplusplus
}
#endif

#endif
