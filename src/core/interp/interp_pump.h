// The interrupt check at an interpreted control transfer, inline: the run loop makes it at every
// taken branch. dirty_ram_pump_boundary is this same function for the other callers.
#pragma once

#include <cstdint>

#include "core/bios_dispatch.h"
#include "machine/cpu_state.h"
#include "core/interp/interp.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_ld_internal.h"
#include "machine/dirty_ram.h"
#include "machine/traps.h"
#include "machine/traps_quiet.h"

namespace cvx_interp {

// check_with_safe_pc.
__attribute__((always_inline)) inline void check_with_safe_pc_inline(CPUState* c, uint32_t pc, int32_t site) {
    const uint32_t old_pc = g_dirty_safe_resume_pc;
    const int32_t old_site = g_cosim_dirty_pump_site;
    g_dirty_safe_resume_pc = pc;
    if (site >= 0) g_cosim_dirty_pump_site = site;
    psx_check_interrupts_inline(c);
    g_dirty_safe_resume_pc = old_pc;
    g_cosim_dirty_pump_site = old_site;
}

// Whether an interrupt check made now is the quiet one with nothing to commit and no maintenance
// due: it reads neither the resume PC nor the pump site, runs nothing and delivers nothing. (The
// quiet test's word holds guest time frozen, which the full check answers first.)
__attribute__((always_inline)) inline bool quiet_check_ahead(const CPUState* c) {
    return __builtin_expect(
        !psx_cycles_pending() && ((s_fast_maintenance + 1u) & 0x3FFFu) != 0 && psx_check_interrupts_quiet(c), 1);
}

// Whether the interrupt check at `pc` (pump_boundary_inline) will be the quiet one that moves
// nothing: asked without its effects, so a caller may decide before it counts the instruction.
// ld_flush_for, which the check makes first, touches none of what the quiet test reads.
__attribute__((always_inline)) inline bool pump_boundary_quiet_ahead(const CPUState* c, uint32_t pc) {
    return !psx_interrupts_checked_at_current_cycle_inline(pc) && quiet_check_ahead(c);
}

// What pump_boundary_inline makes when pump_boundary_quiet_ahead answered true for `pc` (the
// quiet counters; the maintenance, which the answer found not due, is not asked again).
// `pc_held`: the CPU record's PC holds `pc` already (a linked transfer's target, read from it).
__attribute__((always_inline)) inline void pump_boundary_quiet_made(CPUState* c, uint32_t pc, bool pc_held = false) {
    s_last_pump_insns = g_dirty_ram_insns_run;
    ld_flush_for(c, pc);
    if (!pc_held) c->pc = pc;
    ++s_irq_path_entry;
    ++s_irq_path_fast_none;
    ++s_fast_maintenance;
}

// dirty_ram_pump_boundary: the interrupt check at `pc` unless one already ran there at this
// cycle; answers 1 when execution must leave for elsewhere (a call bail, a handler that moved
// the PC, or at site 1 a deferred switch outside a handler). *quiet (when given) is set when the
// check was the quiet one (guest time running, no cycles waiting to be committed, nothing pending
// at the controller or deferred, no handler running): it ran nothing, and it landed a pending
// load (unless its delay slot is the instruction at `pc`) and left the PC at `pc`.
__attribute__((always_inline)) inline int pump_boundary_inline(CPUState* c, uint32_t pc, int site,
                                                              bool* quiet = nullptr) {
    s_last_pump_insns = g_dirty_ram_insns_run;
    if (!psx_interrupts_checked_at_current_cycle_inline(pc)) {
        ld_flush_for(c, pc);
        c->pc = pc;
        // After the quiet check only the call bail is left to answer.
        if (quiet_check_ahead(c)) {
            psx_check_interrupts_count_quiet(c);
            if (quiet) *quiet = true;
            return g_psx_call_bail != 0;
        }
        check_with_safe_pc_inline(c, pc, site);
    }
    if (g_psx_call_bail) return 1;
    if (pc != 0 || c->pc != 0) {
        if (c->pc == 0) {
            ++g_async_rfe_fire_count;  // an asynchronous return consumed the resume point
        } else if ((c->pc & 0x1FFFFFFFu) != (pc & 0x1FFFFFFFu)) {
            return 1;
        }
    }
    c->pc = pc;
    if (site == 1 && __builtin_expect(psx_defer_switch_pending != 0, 0) && !psx_get_in_exception()) return 1;
    return 0;
}

}  // namespace cvx_interp
