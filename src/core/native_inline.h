/* The inline routines every translated source file carries: the per-block cycle charge, the
 * block-end flush and exit bookkeeping, and the memory access routines.
 *
 * Translated code (and compiled overlay shards, possibly built by a C compiler) includes this
 * header; every copy of these routines behaves identically because they are all this one. */
#ifndef CVX_CORE_NATIVE_INLINE_H
#define CVX_CORE_NATIVE_INLINE_H

#include <stddef.h>
#include <stdint.h>

#include "machine/native_contract.h"
#include "machine/cpu_state.h"
#include "machine/lockstep.h"
#include "machine/debug_hooks.h"
#include "machine/cycle_charge.h"
#include "machine/cycle_scale.h"
#include "dma/dma.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/overlay_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Calls through a handler that is not the bus default: byte, half, word loads, then byte,
 * half, word stores. */
extern uint64_t psx_hr_bus_callbacks[6];

/* Counting step for translated code that makes a handler access itself. */
void psx_direct_note_helper(uint32_t addr, int is_store);

uint32_t psx_lwl(CPUState* cpu, uint32_t addr, uint32_t old);
uint32_t psx_lwr(CPUState* cpu, uint32_t addr, uint32_t old);
void psx_swl(CPUState* cpu, uint32_t addr, uint32_t value);
void psx_swr(CPUState* cpu, uint32_t addr, uint32_t value);

/* ---- memory ---- */

static inline int psx_native_region(uint32_t a) {
    uint32_t p;
    if (a > 0xBFFFFFFFu) return 3;
    if ((a & 0x1F800000u) == 0) return 0;
    p = a & 0x1FFFFFFFu;
    if (p - 0x1F800000u <= 0x3FFu) return 1;
    if (p - 0x1F801000u <= 0x2FFFu) return 2;
    return 3;
}

static inline void psx_native_count_load(uint32_t a) {
    ++g_psx_direct_memory_stats[PSX_DMS_LOAD_HELPER_RAM + psx_native_region(a)];
}

static inline void psx_native_count_store(uint32_t a) {
    ++g_psx_direct_memory_stats[PSX_DMS_STORE_HELPER_RAM + psx_native_region(a)];
}

static inline int psx_native_loads_observed(void) {
    return (g_ls_mode | g_ls_replay_active | g_ram_read_watch_active | g_ds_recording | g_dma_exec_depth) != 0;
}

/* Reads n bytes directly from RAM when nothing needs to observe the load; returns 0 and
 * leaves *out alone when the handler must be called. */
static inline int psx_native_direct_ram(uint32_t a, uint32_t n, uint32_t* out) {
    uint32_t off, mask = g_psx_ram_mask;
    if (a > 0xBFFFFFFFu || psx_native_loads_observed() || (a & 0x1F800000u) != 0) return 0;
    off = a & mask & 0x1FFFFFFFu;
    if ((n > 1 && off > mask - (n - 1)) || !g_psx_ram) return 0;
    {
        uint32_t v = 0;
        __builtin_memcpy(&v, g_psx_ram + off, n);
        *out = v;
    }
    ++g_psx_direct_memory_stats[PSX_DMS_LOAD_INLINE_RAM];
    ++g_psx_memory_width_stats[n == 4 ? 2 : (n == 2 ? 1 : 0)];
    return 1;
}

static inline uint32_t psx_native_span_word(CPUState* cpu, uint32_t a) {
    uint32_t v;
    if (cpu->read_word == psx_read_word) {
        if (psx_native_direct_ram(a, 4, &v)) return v;
    } else {
        ++psx_hr_bus_callbacks[2];
    }
    psx_native_count_load(a);
    return cpu->read_word(a);
}

static inline uint32_t psx_native_span_half(CPUState* cpu, uint32_t a) {
    uint32_t v;
    if (cpu->read_half == psx_read_half) {
        if (psx_native_direct_ram(a, 2, &v)) return v;
    } else {
        ++psx_hr_bus_callbacks[1];
    }
    psx_native_count_load(a);
    return cpu->read_half(a);
}

static inline uint32_t psx_native_span_byte(CPUState* cpu, uint32_t a) {
    uint32_t v;
    if (cpu->read_byte == psx_read_byte) {
        if (psx_native_direct_ram(a, 1, &v)) return v;
    } else {
        ++psx_hr_bus_callbacks[0];
    }
    psx_native_count_load(a);
    return cpu->read_byte(a);
}

/* Stores never write RAM directly, so every store reaches the bus's guards and watches. */
static inline void psx_native_store_word(CPUState* cpu, uint32_t a, uint32_t v) {
    psx_native_count_store(a);
    if (cpu->write_word != psx_write_word) ++psx_hr_bus_callbacks[5];
    cpu->write_word(a, v);
}

static inline void psx_native_store_half(CPUState* cpu, uint32_t a, uint32_t v) {
    psx_native_count_store(a);
    if (cpu->write_half != psx_write_half) ++psx_hr_bus_callbacks[4];
    cpu->write_half(a, (uint16_t)v);
}

static inline void psx_native_store_byte(CPUState* cpu, uint32_t a, uint32_t v) {
    psx_native_count_store(a);
    if (cpu->write_byte != psx_write_byte) ++psx_hr_bus_callbacks[3];
    cpu->write_byte(a, (uint8_t)v);
}

#ifdef __cplusplus
}
#endif

#endif
