/* Instruction cache model: tags and valid bits of the 4 KiB direct-mapped cache (256 lines of
 * four words); decides hit or miss for each fetch and charges the refill. No instruction bytes
 * are held. */
#ifndef CVX_MACHINE_PSX_ICACHE_H
#define CVX_MACHINE_PSX_ICACHE_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry per cached word: the word address with bit 1 clear when valid, bit 1 set when
 * invalid; 1 (the reset value) matches no address. */
extern uint32_t g_psx_icache_tv[1024];
/* -1 until first needed, then 0 or 1. */
extern int32_t g_psx_icache_active;
/* Moves whenever any entry may have changed (refills, isolated stores, resets, shadow copies,
 * restores): code that found its tags present may trust them while it stays. Every writer of
 * g_psx_icache_tv outside this model moves it too. */
extern uint64_t g_psx_icache_gen;
static inline void psx_icache_gen_move(void) { ++g_psx_icache_gen; }

#define PSX_ICACHE_SNAPSHOT_BYTES 4096u

void psx_icache_fetch(CPUState* cpu, uint32_t addr);
void psx_icache_fetch_miss(CPUState* cpu, uint32_t addr);
void psx_icache_fetch_fn(CPUState* cpu, uint32_t addr);
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t addr, uint32_t value);
void psx_icache_reset(void);
int psx_icache_enabled(void);
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);
/* The 1024 entries as 4096 little-endian bytes, in index order. */
void psx_icache_snapshot_write(uint8_t out[4096]);
int psx_icache_snapshot_read(const uint8_t* data, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
