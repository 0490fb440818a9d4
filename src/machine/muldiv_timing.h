/* Multiply/divide unit and GTE busy periods: setting a busy period costs nothing; reading the
 * result before it is ready charges the remaining cycles as a stall. */
#ifndef CVX_MACHINE_MULDIV_TIMING_H
#define CVX_MACHINE_MULDIV_TIMING_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/cycle_scale.h"
#include "machine/psx_cycles.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const uint8_t PSX_MULT_TAB24[24];
extern const uint8_t PSX_GTE_LAT_M1[64];

#define PSX_DIV_LATENCY 37u

uint32_t psx_mult_latency_s(int32_t rs);
uint32_t psx_mult_latency_u(uint32_t rs);
void psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* cpu, uint32_t latency);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint32_t dest_reg);

/* The same steps inline, for the interpreters, which make them at every multiply, divide and
 * hi/lo read; the functions above are these (their addresses are handed to overlays). */
static inline uint32_t psx_mult_latency_u_inline(uint32_t rs) { return PSX_MULT_TAB24[__builtin_clz(rs | 0x400u)]; }

/* The multiplier terminates early on runs of sign bits, so a negative operand costs what its
 * complement does. */
static inline uint32_t psx_mult_latency_s_inline(int32_t rs) {
    return psx_mult_latency_u_inline((uint32_t)(rs ^ (rs >> 31)));
}

/* Every operation compares against the committed count, so pending charges land first (no call
 * when nothing is pending, the usual case). */
static inline void psx_muldiv_flush_pending(void) {
    if (psx_cycles_pending()) psx_cycles_flush_pending();
}

static inline uint32_t psx_muldiv_scaled(uint32_t latency) {
    return g_psx_gcs_recip_q16 != 0x10000u ? psx_gcs_scale(latency) : latency;
}

static inline void psx_muldiv_set_inline(CPUState* cpu, uint32_t latency) {
    psx_muldiv_flush_pending();
    cpu->muldiv_ready = psx_cycle_count + psx_muldiv_scaled(latency);
}

/* A read of hi or lo: nothing more to do once the result is ready (the usual case); a stall is
 * psx_muldiv_stall's. */
static inline void psx_muldiv_stall_inline(CPUState* cpu) {
    psx_muldiv_flush_pending();
    if (psx_cycle_count >= cpu->muldiv_ready) return;
    psx_muldiv_stall(cpu);
}

#ifdef __cplusplus
}
#endif

#endif
