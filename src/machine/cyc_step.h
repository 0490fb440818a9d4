/* The per-instruction timing step of the load-delay overlap model: while a load is
 * outstanding the CPU runs on, so the instructions after it use up the load's cost instead of
 * being charged their own cycle, until one of them reads the loaded register.
 *
 * Every unit that times guest instructions one by one shares these routines (the interpreter,
 * the BIOS call-vector stubs, the timed loads). They are inline because the interpreter runs
 * them for nearly every instruction; the pieces are offered separately so it can clear the
 * registers an instruction names straight from its decode and charge through its own charger. */
#ifndef CVX_MACHINE_CYC_STEP_H
#define CVX_MACHINE_CYC_STEP_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/psx_cycles.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The instruction's own slot: answers 0 after using up one count of the overlap in force, or
 * 1 when the slot must be charged a cycle. */
static inline int psx_cyc_step_slot(CPUState* c) {
    uint8_t* d = &c->ld_delay[c->ld_index];
    if (*d) {
        --*d;
        return 0;
    }
    return 1;
}

/* Reading a register ends its overlap; register 0 keeps its entry. */
static inline void psx_cyc_step_clear(CPUState* c, uint32_t regs) {
    regs &= ~1u;
    while (regs) {
#if defined(__GNUC__) || defined(__clang__)
        const uint32_t r = (uint32_t)__builtin_ctz(regs);
#else
        uint32_t r = 1;
        while (!(regs & (1u << r))) ++r;
#endif
        c->ld_delay[r] = 0;
        regs &= regs - 1u;
    }
}

/* The pending target left by a register write the record does not bound (a restored or
 * shard-written record) is treated as none, so the overlap table is never indexed past its end. */
static inline uint32_t psx_cyc_pending_target(const CPUState* c) {
    const uint32_t t = c->ld_target;
    return t > PSX_LD_NONE ? (uint32_t)PSX_LD_NONE : t;
}

/* After any instruction other than a timed load: the pending load's cost becomes the overlap
 * count the following instructions use up. */
static inline void psx_cyc_step_start(CPUState* c) {
    const uint32_t t = psx_cyc_pending_target(c);
    c->ld_delay[t] = (uint8_t)c->ld_stall;
    c->ld_index = (uint8_t)(c->ld_index | (t & 31u));
    c->ld_prev_target = (uint8_t)t;
    c->ld_target = PSX_LD_NONE;
}

/* Before a timed load into rt: a new load ends the previous one's overlap instead of starting
 * it (the bus serves one load at a time). */
static inline void psx_cyc_step_cancel(CPUState* c, uint32_t rt) {
    const uint32_t t = psx_cyc_pending_target(c);
    uint8_t* d = c->ld_delay;
    if (rt == t) {
        c->ld_prev_target = 0;
        c->ld_target = PSX_LD_NONE;
        d[0] = (uint8_t)c->ld_stall;
        d[c->ld_index] = 0;
    } else {
        d[t] = (uint8_t)c->ld_stall;
        c->ld_prev_target = (uint8_t)t;
        c->ld_target = PSX_LD_NONE;
        d[(t & 31u) | c->ld_index] = 0;
    }
    c->ld_index = 0;
}

/* One instruction that names the registers in `regs` (bit r for register r). */
static inline void psx_cyc_step(CPUState* c, uint32_t regs) {
    if (psx_cyc_step_slot(c)) psx_charge_batched(1);
    psx_cyc_step_clear(c, regs);
    psx_cyc_step_start(c);
}

/* The first part of a timed load into rt whose address registers are `src_mask`. */
static inline void psx_cyc_load_step(CPUState* c, uint32_t rt, uint32_t src_mask) {
    if (psx_cyc_step_slot(c)) psx_charge_batched(1);
    psx_cyc_step_clear(c, src_mask);
    psx_cyc_step_cancel(c, rt);
}

#ifdef __cplusplus
}
#endif

#endif
