// The load-delay slot. The interpreter writes a loaded value at once; the slot puts the old
// value back for the one following instruction and lands the new value after it, unless that
// instruction wrote the register itself.
#include "machine/load_delay_slot.h"

#include <cstring>

#include "core/interp/interp_decode.h"
#include "core/interp/interp_ld_internal.h"
#include "machine/interp_evidence.h"
#include "gte/pgxp.h"

namespace cvx_interp {

LdSlot g_ld = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0};

void ld_land(CPUState* cpu) {
    if (g_pgxp_active) psx_pgxp_load_delay_end(g_ld.rt, g_ld.age != 1);
    if (g_ld.armed && g_ld.age == 1 && g_ld.rt != 0) cpu->gpr[g_ld.rt] = g_ld.val;
    g_ld.armed = 0;
    g_ld.age = 0;
    cpu->gpr[0] = 0;
}

uint64_t ld_begin_slow(CPUState* cpu, uint32_t pc, uint32_t insn) {
    const uint32_t r = g_ld.rt;
    // The load's delay slot: the word armed for it, or, for a load in a call's delay slot whose
    // callee the dispatcher runs before the call's own instruction ends (the slot not yet moved
    // to the callee), the instruction begun right after the load.
    const bool slot = g_ld.age == 0 ? (pc & 0x1FFFFFFFu) == g_ld.next : g_ld.age == 2 && g_ld.seq + 1 == g_ld.step;
    if (slot && cpu->gpr[r] == g_ld.val) {
        g_ld.inherit_rt = r;
        g_ld.inherit_old = g_ld.old;
        const uint32_t op = op_of(insn);
        const bool merges = (op == 34 || op == 38) && rt_of(insn) == r;
        const bool trap = op == 0 && (fn_of(insn) == 12 || fn_of(insn) == 13);
        if (!merges && !trap) {
            cpu->gpr[r] = g_ld.old;
            if (g_pgxp_active) psx_pgxp_load_delay_begin(r);
            g_ld.age = 1;
            return static_cast<uint64_t>(static_cast<uint32_t>(g_ld.seq)) * 2u + 1u;
        }
    }
    ld_land(cpu);
    return 0;
}

void ld_arm(CPUState* cpu, uint32_t rt, uint32_t old_value, uint32_t new_value, uint32_t pc, int32_t step,
            int32_t began_in_slot, int32_t pgxp_prepared) {
    (void)cpu;
    if (rt == 0) return;
    if (g_ld.inherit_rt == rt) old_value = g_ld.inherit_old;
    // Nothing for the next instruction to see differently, unless PGXP's shadow may differ.
    if (new_value == old_value && !pgxp_prepared) return;
    g_ld.armed = 1;
    g_ld.rt = rt;
    g_ld.val = new_value;
    g_ld.old = old_value;
    g_ld.next = (pc + 4u) & 0x1FFFFFFFu;
    g_ld.seq = step;
    g_ld.age = began_in_slot ? 2 : 0;
    if (g_pgxp_active) psx_pgxp_load_delay_arm(rt);
}

void ld_settle_branch(CPUState* cpu, uint32_t pc, uint32_t target, int32_t step, uint32_t result) {
    (void)cpu;
    if (!g_ld.armed || g_ld.age != 2) return;
    const uint32_t dest = cpu->pc;
    // Not taken, the branch goes on after its slot: the word after the load, which is pc + 8
    // unless the branch itself sat in a delay slot and its slot was another branch's destination.
    const bool after_slot = (dest & 0x1FFFFFFFu) == g_ld.next;
    if (result == 1 && g_ld.seq == step + 1 && g_ld.step == step + 1 && (dest == target || after_slot)) {
        g_ld.next = dest & 0x1FFFFFFFu;
        g_ld.age = 0;
        return;
    }
    // Dropped: the register keeps the loaded value.
    if (g_pgxp_active) psx_pgxp_load_delay_end(g_ld.rt, 1);
    g_ld.armed = 0;
    g_ld.age = 0;
}

__attribute__((noinline)) void ld_flush_unless_slot_at(CPUState* cpu, uint32_t pc) {
    if (g_ld.age == 0 && g_ld.next == (pc & 0x1FFFFFFFu)) return;
    // A load in a call's delay slot whose callee the dispatcher enters before the call's own
    // instruction ends: nothing began since the load, so the instruction at the entry is its
    // slot (as ld_begin_slow takes it), and the entry's interrupt check must not land it.
    if (g_ld.age == 2 && g_ld.seq == g_ld.step) return;
    dirty_ram_ld_delay_flush(cpu->gpr);
}

__attribute__((noinline)) void ld_flush_unless_slot_at_pc(CPUState* cpu) { ld_flush_unless_slot_at(cpu, cpu->pc); }

}  // namespace cvx_interp

using cvx_interp::g_ld;

extern "C" {

uint64_t dirty_ram_ld_delay_begin(CPUState* cpu, uint32_t pc, uint32_t insn) {
    return cvx_interp::ld_begin(cpu, pc, insn);
}

void dirty_ram_ld_delay_end(CPUState* cpu, uint64_t token, uint32_t insn) {
    if (!(token & 1u) || !g_ld.armed || g_ld.age != 1 || static_cast<uint64_t>(static_cast<uint32_t>(g_ld.seq)) != token / 2u)
        return;
    if (cvx_interp::insn_writes_reg(insn, g_ld.rt)) {
        if (g_pgxp_active) psx_pgxp_load_delay_end(g_ld.rt, 1);
        g_ld.armed = 0;
        g_ld.age = 0;
        return;
    }
    cvx_interp::ld_land(cpu);
}

uint32_t* dirty_ram_ld_delay_flush(uint32_t* regs) {
    if (g_ld.armed && regs) {
        if (g_pgxp_active) psx_pgxp_load_delay_end(g_ld.rt, g_ld.age != 1);
        if (g_ld.age == 1 && g_ld.rt != 0) regs[g_ld.rt] = g_ld.val;
        g_ld.armed = 0;
        g_ld.age = 0;
        regs[0] = 0;
    }
    return regs;
}

void dirty_ram_ld_delay_stage(uint32_t* regs, uint32_t reg, uint32_t value, uint32_t next_pc) {
    if (!regs || reg == 0 || reg > 31) return;
    dirty_ram_ld_delay_flush(regs);
    const int prepared = g_pgxp_active ? psx_pgxp_load_delay_prepare(reg) : 0;
    const uint32_t old = regs[reg];
    regs[reg] = value;
    if (value == old && !prepared) return;
    ++g_ld.step;
    g_ld.armed = 1;
    g_ld.rt = reg;
    g_ld.val = value;
    g_ld.old = old;
    g_ld.next = next_pc & 0x1FFFFFFFu;
    g_ld.seq = g_ld.step;
    g_ld.age = 0;
    if (g_pgxp_active) psx_pgxp_load_delay_arm(reg);
}

void dirty_ram_ld_delay_discard(void) {
    if (g_ld.from_state) {
        g_ld.from_state = 0;
        return;
    }
    psx_pgxp_load_delay_discard();
    const int32_t step = g_ld.step;
    g_ld = cvx_interp::LdSlot{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0};
    g_ld.step = step;
}

void dirty_ram_ld_delay_save(PsxLoadDelaySlot* out) {
    if (!out) return;
    *out = PsxLoadDelaySlot{g_ld.rt, g_ld.val, static_cast<uint32_t>(g_ld.age), static_cast<uint32_t>(g_ld.armed),
                            g_ld.old, g_ld.next, static_cast<uint32_t>(g_ld.seq)};
}

void dirty_ram_ld_delay_restore(const PsxLoadDelaySlot* in) {
    if (!in) return;
    g_ld.in_delay_slot = 0;
    g_ld.rt = in->reg & 31u;
    g_ld.val = in->value;
    g_ld.age = static_cast<int32_t>(in->age);
    g_ld.armed = static_cast<int32_t>(in->armed);
    g_ld.old = in->old_value;
    g_ld.next = in->next_pc;
    g_ld.seq = static_cast<int32_t>(in->seq);
}

void dirty_ram_ld_delay_restore_from_state(const PsxLoadDelaySlot* in) {
    if (!in) return;
    dirty_ram_ld_delay_restore(in);
    psx_pgxp_load_delay_discard();
    g_ld.from_state = 1;
    ++g_ld.step;
    g_ld.seq = g_ld.step;
}

}  // extern "C"
