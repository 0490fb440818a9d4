// The records of a transfer the interpreter makes in place of a round trip through the
// dispatcher (clean game text while the dispatch tables are empty), shared by the run loop and
// the fast path's linked runs so both make them the one way.
#pragma once

#include <cstdint>

#include "core/bios_dispatch.h"
#include "machine/cpu_state.h"
#include "core/dispatch_switches.h"
#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "core/interp/interp_fast_internal.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_pump.h"
#include "machine/published.h"
#include "machine/slow_features.h"
#include "kernel/bios_hle.h"
#include "machine/dirty_ram.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "machine/mod_dispatch_hooks.h"
#include "core/text_xlate_hooks.h"

namespace cvx_interp {

// The dispatch fallback's settings ("PSX_RECURSION_LIMIT", "PSX_DIRTY_ENTRY_POLL"; -1 until read)
// and its counts: dispatches (the debug poll every 4,096) and entries (the entry poll's every 64th).
extern int32_t s_recursion_limit;
extern int32_t s_entry_poll;
extern uint32_t s_debug_poll_steps;
extern uint32_t s_entry_poll_count;

__attribute__((always_inline)) inline void set_bit(uint32_t* bitmap, uint32_t phys) {
    if (phys >= 0x800000u) return;
    bitmap[phys >> 7] |= 1u << ((phys >> 2) & 31u);
}

// A dispatch of pc (physical phys) to the interpreter: the window counter, the PC-table entry,
// the dispatch bitmaps and the fresh-entry note. Answers pc's PC-table slot (null when full).
// `known_clean`: the caller found pc not dirty with nothing run since that could change it.
// `known_slot`: pc's PC-table slot as found before (null: none); `marked`: pc's
// dispatch-bitmap bits are known to be set; `chained`: the chain target is pc (no fresh entry).
// `settled`: the unsupported-instruction note and the chain target read 0 already (the last
// dispatch cleared them, and nothing run since sets them), so they are not written again.
__attribute__((always_inline)) inline DirtyRamPcEntry* note_dispatch(CPUState* c, uint32_t pc, uint32_t phys,
                                                                    bool known_clean = false,
                                                                    DirtyRamPcEntry* known_slot = nullptr,
                                                                    bool marked = false,
                                                                    bool chained = false,
                                                                    bool settled = false) {
    if (phys < 0x10000u || phys >= g_overlay_region_floor || (!known_clean && dirty_ram_is_dirty_inline(pc)))
        ++g_dirty_window_dispatches;
    if (!settled) g_unsupported_seen = 0;
    // A slot found before is taken while it still holds pc (the table may have been emptied).
    DirtyRamPcEntry* slot = known_slot;
    if (!slot || slot->phys != phys) {
        // The probe's first step inline: a target seen before mostly sits at its hash's own entry.
        slot = &g_dirty_ram_pc_table[(phys * 0x9E3779B1u) & (DIRTY_RAM_PC_TABLE_SIZE - 1u)];
        if (phys == 0 || slot->phys != phys) slot = dirty_ram_pc_table_slot(phys);
    }
    if (slot) ++slot->entries;
    if (!marked) {
        set_bit(g_dirty_ram_dispatch_pc_bitmap, phys);
        const uint32_t seg = pc >> 29;
        const uint32_t plane = seg == 0 ? 0u : (seg == 4 ? 1u : (seg == 5 ? 2u : 3u));
        if (plane < 3) set_bit(g_dirty_ram_dispatch_seg_bitmap + plane * DIRTY_RAM_DISPATCH_WORDS, phys);
    }
    if (!chained && pc != g_dirty_interp_chain_target && slot) {
        ++slot->fresh_entries;
        slot->ra = c->gpr[31];
    }
    if (!settled) g_dirty_interp_chain_target = 0;
    return slot;
}

// The dispatcher's offer taken by one interpreter dispatch (see g_psx_dispatch_offer). While
// the dispatch tables are the empty emission, a dispatcher pass for clean game text can only
// come back to the interpreter: at such a target the run loop makes the records that pass would
// make, in the same order (block end, dispatch tail, function-entry trace and hooks, text
// bookkeeping, dispatch counters, PC table, dispatch bitmaps, entry poll), and goes on in place.
struct Continuation {
    const PsxBiosDispatchConfig* cfg;
    int32_t outer_active, outer_phase;  // what the dispatch restores when it ends
    uint32_t pc;                        // the PC of the dispatch in progress
    int pass;                           // how that dispatch's pass ended (psx_bios_dispatch_pass)
    bool skip_dispatch_tail;            // the dispatcher pass that followed already ended it
};

// The stack pointer the dispatcher loop that made a dispatch began with (`known`: that loop has a
// stop PC and gave it), which tells at the stop PC whether the loop's call returned.
struct CallStop {
    bool known;
    uint32_t sp;
};

// The call stop the dispatcher handed over with its dispatch (g_psx_dispatch_call_sp), taken
// and cleared on entry as the offer is.
__attribute__((always_inline)) inline CallStop take_call_stop() {
    const CallStop cs{g_psx_dispatch_call_sp_set != 0, g_psx_dispatch_call_sp};
    g_psx_dispatch_call_sp_set = 0;
    return cs;
}

// Whether an arrival at the loop's stop PC ends the loop: always, but where the dispatcher would
// dispatch the stop PC again at once (a recursive callee back from its own call at the same
// return address, its stack still deeper than the loop's start), which the loop then runs on in
// the same dispatch. A pending escape or a bail is the dispatcher's to see.
__attribute__((always_inline)) inline bool stop_ends_loop(const CPUState* c, const CallStop& cs, uint32_t stop) {
    return !cs.known || (g_rfe_escape_pending | g_psx_call_bail) != 0 ||
           psx_bios_dispatch_returns_at_stop(stop, cs.sp, c->gpr[29], c->gpr[31]);
}

// How a dispatch made in place goes on. go_on: the new dispatch runs in place (its PC-table slot
// kept by the caller); go_on_still: the same, with nothing but records made since the branch (the
// target's answers still hold); leave: the entry poll moved execution (the dispatch ends as that
// pass ends it); leave_dispatched: the pass ended without the interpreter.
enum class Step { go_on, go_on_still, leave, leave_dispatched };

// psx_interrupt_delivery_needed's common answer (time running, no deferred switch, nothing
// pending at the controller) with its counter, made without the call at every dispatch.
__attribute__((always_inline)) inline bool delivery_needed(CPUState* c) {
    if (!g_psx_guest_time_frozen && !psx_defer_switch_pending && (i_stat & i_mask) == 0) {
        ++s_skip_none;
        return false;
    }
    return psx_interrupt_delivery_needed(c) != 0;
}

// Whether the entry poll checks now: when an interrupt waits, and on every 64th entry (counted
// here). `none_pending`: the caller knows delivery_needed's common answer (nothing to deliver)
// holds, from a quiet check with nothing run since.
__attribute__((always_inline)) inline bool entry_poll_due(CPUState* c, bool none_pending) {
    if (!s_entry_poll) return false;
    if (none_pending) {
        ++s_skip_none;
        return (++s_entry_poll_count & 63u) == 0;
    }
    return delivery_needed(c) || (++s_entry_poll_count & 63u) == 0;
}

// The entry poll's check. Answers true when it moved execution elsewhere.
bool entry_poll_check(CPUState* c, uint32_t pc);

// The due entry poll. Its quiet check (quiet_check_ahead) is made in place, with the records
// entry_poll_check leaves then: those of the quiet check at a branch (the pending load landed, the
// PC at `to`, the check's counts) and its own count of checks at a PC. The dispatch then goes on
// as `still` says: only records were made. Any other check is entry_poll_check's.
inline Step entry_poll_step(CPUState* c, uint32_t to, bool still) {
    if (quiet_check_ahead(c)) {
        ++psx_hr_interrupt_at_calls;
        pump_boundary_quiet_made(c, to);
        return still ? Step::go_on_still : Step::go_on;
    }
    return entry_poll_check(c, to) ? Step::leave : Step::go_on;
}

// Nonzero when the stack pointer left the 64 KiB region the last dispatch recorded (a stack move
// the dispatcher pass would trace).
__attribute__((always_inline)) inline uint32_t stack_region_moved(const CPUState* c) {
    return (g_fntrace_spdom_prev_sp ^ c->gpr[29]) >> 16;
}

// Whether the next dispatch is the debug poll's (every 4,096th): only the round trip makes it.
__attribute__((always_inline)) inline bool debug_poll_next() { return ((s_debug_poll_steps + 1u) & 4095u) == 0; }

// Verify mode's check at every transfer the common one could take (see the run loop).
void check_common_transfer(const Continuation* k, uint32_t to, const TargetAnswer& a, uint32_t stop, bool common);

// The tests of the common transfer that the target's address answers with the dispatch's config:
// not the mod runtime's entry, outside the shell copy, and text the kernel's hooks leave alone.
__attribute__((always_inline)) inline bool common_target(const PsxBiosDispatchConfig* cfg, uint32_t t) {
    return __builtin_expect(t != g_mod_runtime_entry_address, 1) &&
           t - cfg->shell_lo >= cfg->shell_hi - cfg->shell_lo && psx_bios_hle_quiet_inline(t);
}

// Whether the transfer to `to` right after the quiet check at the branch is the common one:
// every switch the in-place dispatch and its dispatcher pass test reads its usual value (no slow
// feature, span, table row, hook, loader, escape, trace or stack move; no debug poll due, no
// recursion trip, no call vector or shell copy), and `to` is clean text whose page test its
// address answers and not a counted site (its answers' `common`). The switches that are flags are
// read as the one word their setters keep (g_psx_dispatch_switches, which the verify mode
// recomputes at every transfer it could take), OR-ed with the other words that are zero in the
// usual case; each comparison after it is one predicted branch, cheaper than folding its answer in.
__attribute__((always_inline)) inline bool common_transfer(const Continuation* k, const CPUState* c, uint32_t to,
                                                           const TargetAnswer& a, uint32_t stop) {
    const PsxBiosDispatchConfig* const cfg = k->cfg;
    const uint32_t t = to & 0x1FFFFFFFu;
    const uint64_t rare =
        (g_psx_bail_flattened ^ g_fntrace_last_flat) | g_psx_interp_slow_armed | psx_dispatch_switches_off_road() |
        g_rfe_escape_pending | stack_region_moved(c);
    return __builtin_expect(rare == 0, 1) && __builtin_expect(a.common, 1) && __builtin_expect(to != stop, 1) &&
           __builtin_expect(!debug_poll_next(), 1) &&
           __builtin_expect(g_psx_dispatch_depth <= s_recursion_limit, 1) && cfg && cfg->count == 0 &&
           common_target(cfg, t);
}

// common_transfer for a linked transfer after a pure run, when the transfer before that run was
// one the same chain made (common_transfer, or a known transfer, found after pure runs only
// since the last common_transfer): no pure run moves a switch of the rare word, an escape, the
// loader, the dispatch depth or the dispatch's config, so only what can move is asked again (the
// stack pointer and the debug poll's count, as a known transfer asks them) with what the target
// decides. The caller left at the stop PC already.
__attribute__((always_inline)) inline bool common_transfer_settled(const Continuation* k, const CPUState* c,
                                                                   uint32_t to, const TargetAnswer& a) {
    return __builtin_expect(stack_region_moved(c) == 0, 1) && __builtin_expect(!debug_poll_next(), 1) &&
           __builtin_expect(a.common, 1) && common_target(k->cfg, to & 0x1FFFFFFFu);
}

// The records of the block's end and of the dispatcher pass for `to` on the common transfer
// (common_transfer): what continue_dispatch makes there, with the values it leaves. The pass
// writes the dispatch tail at the committed cycle (the quiet check found nothing to commit) and
// ends with its fallback after the table; the new dispatch's chain target is `to` itself. Answers
// as continue_dispatch: go_on_still, or what the entry poll made of it when due. `settled`: the
// chain's transfer before the pure run that ended here made these records (nothing but pure runs
// since), so the pass, the switches and the notes it left still read as this step leaves them
// and are not written again.
__attribute__((always_inline)) inline Step common_transfer_step(CPUState* c, Continuation* k, uint32_t to,
                                                                TargetAnswer& a, DirtyRamPcEntry** slot, uint64_t n,
                                                                bool settled = false) {
    published_inc(g_dirty_ram_blocks_run);
    if (*slot) (*slot)->insns += n;
    const uint32_t sp = c->gpr[29];
    FntraceDispTail& t = g_disp_tail[g_disp_tail_seq++ % FNTRACE_DISP_TAIL];
    t.target = to;
    t.ra = c->gpr[31];
    t.sp = sp;
    t.cycle = psx_cycle_count;
    g_fntrace_spdom_prev_sp = sp;
    // The pass's text translation, where the pass makes it: after the dispatch tail. What it
    // writes (a replacement string below the stack pointer and the register pointing at it, an
    // in-place text pass) moves no answer this road took: no code page, dirty bit, switch or
    // count.
    if (__builtin_expect(text_xlate_dispatch_armed(), 0)) text_xlate_dispatch(c, to);
    c->pc = 0;
    if (!settled) {
        k->pass = 2;
        k->skip_dispatch_tail = false;
        g_dirty_interp_active = 1;
        published_set(g_exec_phase, 1);
    }
    k->pc = to;
    ++s_debug_poll_steps;
    *slot = note_dispatch(c, to, a.phys, true, a.slot, a.marked_gen == g_psx_code_write_gen, true, settled);
    a.slot = *slot;
    a.marked_gen = g_psx_code_write_gen;
    if (__builtin_expect(!entry_poll_due(c, true), 1)) return Step::go_on_still;
    return entry_poll_step(c, to, true);
}

// The run loop's state for a dispatch made in place whose first run starts a chain: while each
// run ends in a taken transfer that is the common one, the next run follows it without going
// back to the run loop, every transfer's records made on the way as the run loop makes them.
struct LinkedRoad {
    Continuation* k;
    DirtyRamPcEntry* slot;  // the dispatch in progress's PC-table slot
    uint32_t entry, phys;   // where the dispatch in progress began (its first run), and folded
    Step step;              // how the last transfer made went on (go_on_still: the chain goes on)
    bool entry_common = false;  // the transfer to the entry was the common one (common_transfer)
    CallStop call{false, 0};    // the dispatcher loop's start, for the stop PC
    // Given back: where the last run began (the entry, or a call's return address inside the
    // dispatch), and the instructions the dispatch ran before it.
    uint32_t pc = 0;
    uint64_t before = 0;
    bool transferred = false;  // the chain made a transfer (the dispatch in progress is one made in place)
};

// fast_run for the first instructions of a dispatch (the whole instruction guard's room) at
// road.entry, known aligned and in main RAM's segments, whose folded address road.phys lies
// inside main RAM and whose first sequential step needs no page test; then on across common
// transfers, whose targets are such entries too, and on at a call's return address inside a
// dispatch. Answers the last run, for the run loop's tail to take from the record after the run
// (the last dispatch's entry, PC-table slot and folded entry, the last run's PC and the
// instructions the dispatch ran before it, in `road`); when a transfer's entry poll made
// road.step other than go_on_still, nothing (that transfer's records are made; the run loop goes
// on as after common_transfer_step).
FastRan fast_run_linked(CPUState* c, uint32_t stop, LinkedRoad& road);

}  // namespace cvx_interp
