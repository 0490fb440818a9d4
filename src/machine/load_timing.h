/* Bus load timing: the cycle cost of loads that do not take translated code's direct RAM
 * path, and the load-delay overlap model (how many following steps run free because they
 * overlap an outstanding load). */
#ifndef CVX_MACHINE_LOAD_TIMING_H
#define CVX_MACHINE_LOAD_TIMING_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* -1 while unread, then the cached "PSX_LOAD_DELAY" switch. */
extern int32_t g_psx_load_delay;
/* -1 while unread, then the cached "PSX_POLL_PROOF" cycles (0: off). */
extern int64_t g_psx_poll_proof;
/* Loads served by direct RAM paths: [0] bytes, [2] LWC2 reads (shared with the interpreter). */
extern uint64_t psx_hr_runtime_fast_loads[6];

enum { PSX_LOAD_BYTE = 0, PSX_LOAD_HALF = 1, PSX_LOAD_WORD = 2, PSX_LOAD_LWC2 = 3 };

/* Whether addr is in the scratchpad's 1 KiB, through any segment's mirror. */
static inline int psx_in_scratchpad(uint32_t addr) { return (addr & 0x1FFFFFFFu) - 0x1F800000u < 0x400u; }

/* Cycles a load of the given kind costs at `addr` (region cost table). */
uint32_t psx_load_cost(uint32_t addr, int kind);

uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t src_mask);
uint16_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t src_mask);
uint8_t psx_cyc_load_byte(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t src_mask);
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t addr, uint32_t rt, uint32_t src_mask);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t addr);
int psx_load_delay_enabled(void);

/* Forgets the cached switches so the next load reads the environment again. */
void psx_load_timing_reread_env(void);

#ifdef __cplusplus
}
#endif

#endif
