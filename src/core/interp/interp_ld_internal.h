// The load-delay slot's state and the per-instruction entry points the interpreter inlines.
#pragma once

#include <cstdint>

#include "machine/cpu_state.h"
#include "machine/load_delay_slot.h"
#include "machine/load_timing.h"

namespace cvx_interp {

// Whether loads are timed (the cached "PSX_LOAD_DELAY" switch, read on first use). Every road that
// times a load, or steps on what a timed load left, asks this one function.
inline bool load_timing_on() { return g_psx_load_delay > 0 || (g_psx_load_delay < 0 && psx_load_delay_enabled()); }

struct LdSlot {
    int32_t armed;
    int32_t age;        // 0 armed; 1 the delay-slot instruction runs with the old value; 2 load ran in a branch slot
    uint32_t rt;
    uint32_t val;
    uint32_t old;
    uint32_t next;      // physical address of the delay-slot instruction
    int32_t seq;
    int32_t step;
    int32_t in_delay_slot;
    int32_t from_state;
    // Per-instruction notes for arming: the pending register whose old value this
    // instruction inherits (32: none) and that old value.
    uint32_t inherit_rt;
    uint32_t inherit_old;
};

extern LdSlot g_ld;

// Landing: the register gets the loaded value when the slot instruction ran on the old one.
void ld_land(CPUState* cpu);
uint64_t ld_begin_slow(CPUState* cpu, uint32_t pc, uint32_t insn);
// After a load (or MFC2/CFC2) wrote rt: arms the slot when the value changed or PGXP snapshotted
// the register's shadow for it (`pgxp_prepared`).
void ld_arm(CPUState* cpu, uint32_t rt, uint32_t old_value, uint32_t new_value, uint32_t pc, int32_t step,
            int32_t began_in_slot, int32_t pgxp_prepared);
// After any other instruction: moves a slot armed by a load in this branch's delay slot to the
// branch's destination, or drops it.
void ld_settle_branch(CPUState* cpu, uint32_t pc, uint32_t target, int32_t step, uint32_t result);

// dirty_ram_ld_delay_flush for the run loops' block ends: with no slot armed it has nothing to do,
// and the test is kept inline.
__attribute__((always_inline)) inline void ld_flush(CPUState* cpu) {
    if (__builtin_expect(g_ld.armed != 0, 0)) dirty_ram_ld_delay_flush(cpu->gpr);
}

// ld_flush where interpretation goes on at `pc` (a transfer's destination, the PC a dispatch
// leaves for the next one, a callee the dispatcher enters from a call whose own slot loaded): a
// load whose delay slot is the instruction at pc stays pending, as
// on the console the instruction that runs after a load reads the old value wherever it is. The
// register holds the loaded value meanwhile, so an interrupt taken before that instruction (the
// delivery lands the slot) or code that runs natively there sees the load completed.
void ld_flush_unless_slot_at(CPUState* cpu, uint32_t pc);
__attribute__((always_inline)) inline void ld_flush_for(CPUState* cpu, uint32_t pc) {
    if (__builtin_expect(g_ld.armed != 0, 0)) ld_flush_unless_slot_at(cpu, pc);
}
// ld_flush_for at the PC the CPU record holds, read only when a slot is armed.
void ld_flush_unless_slot_at_pc(CPUState* cpu);
__attribute__((always_inline)) inline void ld_flush_for_pc(CPUState* cpu) {
    if (__builtin_expect(g_ld.armed != 0, 0)) ld_flush_unless_slot_at_pc(cpu);
}

inline uint64_t ld_begin(CPUState* cpu, uint32_t pc, uint32_t insn) {
    ++g_ld.step;
    g_ld.inherit_rt = 32;
    if (!g_ld.armed) {
        cpu->gpr[0] = 0;
        return 0;
    }
    return ld_begin_slow(cpu, pc, insn);
}

}  // namespace cvx_interp
