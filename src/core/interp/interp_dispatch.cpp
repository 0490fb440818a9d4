// The dispatch fallback: decides who runs a PC without a clean native entry and, when it is the
// interpreter, keeps interpreting across branches, calls and returns until native code can take
// over, an interrupt redirects, or the instruction guard trips.
#include <cstdio>
#include <cstdlib>

#include "machine/slow_features.h"
#include "core/dispatch_switches.h"
#include "machine/irq_rare.h"
#include "machine/debug_server_hooks.h"
#include "core/bios_dispatch.h"
#include "core/bios_dispatch_pass.h"
#include "core/dispatch_miss.h"
#include "core/fntrace.h"
#include "core/game_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp/interp_diag.h"
#include "core/interp/interp_fast.h"
#include "core/interp/interp_fast_internal.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_ld_internal.h"
#include "machine/load_delay_slot.h"
#include "core/interp/interp_pump.h"
#include "core/interp/interp_transfer.h"
#include "core/interp/interp_call.h"
#include "core/interp/interp_decode.h"
#include "machine/interp_evidence.h"
#include "machine/kept_word.h"
#include "core/interp_iface.h"
#include "machine/lockstep.h"
#include "machine/debug_hooks.h"
#include "machine/watchpoints.h"
#include "machine/bios_registry.h"
#include "machine/kernel_patch_ranges.h"
#include "machine/kernel_bless.h"
#include "machine/dirty_ram.h"
#include "machine/exceptions_native.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/traps.h"
#include "core/mod_function_replacement.h"
#include "core/overlay_loader_hooks.h"
#include "platform/env.h"
#include "machine/published.h"

extern "C" {
DirtyRamPcEntry g_dirty_ram_pc_table[DIRTY_RAM_PC_TABLE_SIZE];
uint32_t g_dirty_interp_chain_target;
uint64_t g_dirty_ram_blocks_run;
uint64_t g_dirty_ram_native_handoffs;
uint64_t g_dirty_ram_guard_yields;
uint64_t g_dirty_window_dispatches;
uint64_t g_dirty_debug_polls;
uint64_t g_dirty_pump_count;
uint64_t g_dirty_pump_max_gap_insns;
uint64_t g_dirty_ram_unsupported_midblock;
uint64_t g_sentinel_reach_dirty;
uint64_t g_sentinel_reach_traps;
uint64_t g_pczero_count;
const char* g_dirty_ram_last_unsupported_reason;
uint32_t g_dirty_ram_last_unsupported_insn;
uint32_t g_dirty_ram_last_unsupported_pc;
uint64_t g_dirty_ram_last_unsupported_insns;
uint32_t g_dirty_ram_last_unsupported_entry_sp;
uint32_t g_dirty_ram_last_unsupported_entry_ra;
uint32_t g_dirty_ram_last_unsupported_entry;
uint32_t g_pczero_latched, g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_dirty_safe;

// Every function entry is traced until "PSX_FNTRACE_ALL" is read at the first dispatch.
uint32_t g_psx_dispatch_switches = PSX_DSW_ENTRY_TRACE;

}  // extern "C"

namespace cvx_interp {
extern uint32_t s_span_lo, s_span_hi;
}  // namespace cvx_interp

extern "C" {

uint32_t psx_dispatch_switches_from_switches(void) {
    uint32_t w = 0;
    if (g_psx_func_override_hook) w |= PSX_DSW_FUNC_OVERRIDE;
    if (cvx_interp::s_span_hi) w |= PSX_DSW_MOD_SPAN;
    if (g_psx_game_dispatch_rows) w |= PSX_DSW_TABLE_ROWS;
    if (g_psx_mod_guest_functions) w |= PSX_DSW_MOD_GUEST_FUNCS;
    if (g_psx_mod_function_entry_hooks) w |= PSX_DSW_MOD_ENTRY_HOOKS;
    if (g_overlay_loader_active) w |= PSX_DSW_OVERLAY_LOADER;
    if (g_parity_trace_armed) w |= PSX_DSW_PARITY_TRACE;
    if (g_fntrace_entry_armed) w |= PSX_DSW_ENTRY_TRACE;
    if (text_xlate_dispatch_armed()) w |= PSX_DSW_TEXT_XLATE;
    return w;
}

void psx_dispatch_switches_refresh(void) {
    __atomic_store_n(&g_psx_dispatch_switches, psx_dispatch_switches_from_switches(), __ATOMIC_RELAXED);
}

const char* psx_dispatch_switch_name(uint32_t bit) {
    static const char* const kNames[PSX_DSW_COUNT] = {
        "function override hook", "mod span", "dispatch table rows", "mod guest functions",
        "mod function-entry hooks", "overlay loader", "parity trace", "function-entry trace",
        "text translation"};
    return psx_kept_word_bit_name(kNames, PSX_DSW_COUNT, bit);
}
}

namespace cvx_interp {

uint32_t s_span_lo, s_span_hi;
TargetAnswer s_target_answers[kTargetAnswers];
int32_t s_recursion_limit = -1;
int32_t s_entry_poll = -1;
uint32_t s_debug_poll_steps = 0;  // dispatches, in place or not: the debug poll every 4,096
uint32_t s_entry_poll_count = 0;

namespace {

DirtyRamSpanFailure s_span_failure;

bool s_recursion_tripped = false;

void read_settings() {
    const auto v = cvx::platform::env_get("PSX_RECURSION_LIMIT");
    const auto parsed = v ? cvx::platform::parse_i32(*v, cvx::platform::NumberNotation::decimal) : std::nullopt;
    const int32_t n = parsed ? *parsed : 256;
    s_recursion_limit = n < 32 ? 32 : n;
    s_entry_poll = cvx::platform::env_flag_on_unless_zero("PSX_DIRTY_ENTRY_POLL") ? 1 : 0;
}

inline uint32_t phys_of(uint32_t a) {
    uint32_t p = a & 0x1FFFFFFFu;
    if ((p & 0x1F800000u) == 0) p &= g_psx_ram_mask;
    return p;
}

// The interrupt check when interpretation stops at `next` (site 2 stop PC, 3 leaving to clean
// code, 4 instruction guard).
void leave_check(CPUState* c, uint32_t next, int32_t site) {
    ld_flush_for(c, next);
    c->pc = next;
    s_last_pump_insns = g_dirty_ram_insns_run;
    if (psx_interrupts_checked_at_current_cycle(next)) return;
    check_with_safe_pc(c, next, site);
    if (c->pc == 0) {
        c->pc = next;
        ++g_async_rfe_fire_count;
    }
}

[[noreturn]] void refused_midblock_stop(uint32_t entry) {
    char msg[192];
    std::snprintf(msg, sizeof msg, "interpreter cannot run instruction 0x%08X at PC=0x%08X (%s), entered at 0x%08X",
                  g_unsupported_insn, g_unsupported_pc, g_unsupported_reason ? g_unsupported_reason : "?", entry);
    trap_crash(msg);
}

// Whether sequential execution may go on into pc's page: RAM that was written at run time, or
// game text that has no usable native code.
bool runnable_page(uint32_t pc) {
    const uint32_t p = phys_of(pc);
    return p < g_psx_ram_size && p > 0xFFFFu &&
           (dirty_ram_is_dirty_inline(pc) ||
            (psx_game_address_in_text_inline(pc) && !(g_psx_game_dispatch_rows != 0 && psx_game_text_native_ok(pc))));
}

// While the tables are empty, a page wholly inside the game text is runnable whatever the
// dirty-page evidence says, so no instruction needs to run before its test. The address is
// taken unmasked: a RAM mirror of the text is not the text.
inline bool in_whole_text_page(uint32_t pc) {
    const uint32_t page = (pc & 0x1FFFFFFFu) >> 12;
    return page >= 0x10u && page < 0x72u;
}
inline bool whole_text_page_runnable(uint32_t pc) { return g_psx_game_dispatch_rows == 0 && in_whole_text_page(pc); }

}  // namespace

void target_answer_fill(TargetAnswer& e, uint32_t pc) {
    const uint32_t phys = phys_of(pc);
    // Only the address's folding decides which PC-table slot and bitmap bits are pc's.
    if (e.pc != pc || e.ram_mask != g_psx_ram_mask) {
        e.slot = nullptr;
        e.marked_gen = 0;
    }
    e.pc = pc;
    e.ram_mask = g_psx_ram_mask;
    e.gen = g_dirty_ram_answer_gen;
    e.phys = phys;
    e.clean = !dirty_ram_is_dirty_inline(pc);
    e.text_ok = (pc & 3u) == 0 && (pc & 0x1F800000u) == 0 && phys > 0xFFFFu && phys < g_psx_ram_size &&
                pc != PSX_EXC_SENTINEL_EPC && psx_game_address_in_text_inline(pc) && e.clean;
    e.whole_page = (phys & 0xFFFu) != 0xFFCu && in_whole_text_page(pc);
    e.common = e.text_ok && e.whole_page && pc != PSX_SITE_A954 && pc != PSX_SITE_6264;
}

namespace {

enum LoopEnd { END_HANDLED, END_NOT_HANDLED };

// Whether a dispatch's loop offers decoded runs (the fast path on): pre-decoded runs stay on the
// page last found runnable and never leave early for native code, so they are offered only
// where no sequential step could hand over to it.
__attribute__((always_inline)) inline bool runs_offered(bool fast_on, bool text_entry) {
    return fast_on && (!text_entry || g_psx_game_dispatch_rows == 0);
}

// Where a dispatch of `entry` starts its chain at the entry itself (a guest call's callee,
// mostly: clean text whose entry page the address answers), its run being the chain's first and
// its transfer the chain's: the entry folded; all ones where the run loop's own steps begin.
__attribute__((always_inline)) inline uint32_t chain_entry_phys(uint32_t entry, bool fast, bool text_entry,
                                                                const Continuation* k) {
    if (!(fast && k && text_entry && (entry & 3u) == 0 && (entry & 0x1F800000u) == 0 &&
          whole_text_page_runnable(entry)))
        return 0xFFFFFFFFu;
    const uint32_t p = entry & 0x1FFFFFFFu & g_psx_ram_mask;
    return p <= g_psx_ram_mask - 3u ? p : 0xFFFFFFFFu;
}

// A chain begun at a dispatch's entry before its run loop (the common call's callee), and what
// it answered: the loop goes on from its end.
struct ChainBegun {
    LinkedRoad road;
    FastRan f;
};

// The records of a block's end: the run loop's last step, `n` instructions run in it.
__attribute__((always_inline)) inline void block_end(const CPUState* c, DirtyRamPcEntry* slot, uint64_t n) {
    published_inc(g_dirty_ram_blocks_run);
    if (slot) slot->insns += n;
    g_dirty_interp_chain_target = c->pc;
}

__attribute__((always_inline)) inline bool entry_poll(CPUState* c, uint32_t pc);

// Pure: whether the pass for `to` (its current answers in `a`) would hand it straight back to
// the interpreter. Asked right after the interrupt check at the branch, which found no call bail;
// when that check was the quiet one (`quiet_at_branch`) it ran nothing, so no instruction ran
// since the interpreter's last check and the dispatch end's forced check is not due.
bool continuable(const Continuation* k, uint32_t to, const TargetAnswer& a, uint32_t stop, bool quiet_at_branch) {
    // The debug server's block hook sees every dispatch entry, which only the round trip makes;
    // so does the debug poll due every 4,096 dispatches (a request may change anything).
    if (!a.text_ok) return false;
    // a holds to's answers: game text, so neither a call vector nor the first 64 KiB.
    if (!psx_game_address_in_text_inline(to)) __builtin_unreachable();
    return to != stop && (g_psx_interp_slow_armed & PSX_SLOW_DEBUG_TRAPS) == 0 &&
           !debug_poll_next() && s_span_hi == 0 && g_psx_game_dispatch_rows == 0 &&
           (quiet_at_branch || g_dirty_ram_insns_run - s_last_pump_insns < 4096u) &&
           g_psx_dispatch_depth <= s_recursion_limit && psx_bios_dispatch_reaches_interpreter_at(k->cfg, to, 1);
}

}  // namespace

// Verify mode, at every transfer the common one could take: the interrupt check's rare word and
// the switch word must be what their flags and switches answer (a setter that changed its flag or
// switch without its bit shows here, naming it), and
// a transfer taken as the common one must be one the in-place dispatch goes on at after a quiet
// check, on a target whose page its address answers.
__attribute__((noinline)) void check_common_transfer(const Continuation* k, uint32_t to, const TargetAnswer& a,
                                                     uint32_t stop, bool common) {
    // The quiet check at the branch read the rare word: a flag set without its bit shows here.
    psx_irq_rare_check();
    psx_kept_word_check(g_psx_dispatch_switches, psx_dispatch_switches_from_switches(),
                        "fast interpreter's dispatch switches word differs from the switches: ",
                        psx_dispatch_switch_name);
    if (!common || (continuable(k, to, a, stop, true) && a.whole_page)) return;
    char msg[160];
    std::snprintf(msg, sizeof msg, "fast interpreter's common transfer to 0x%08X is no in-place dispatch", to);
    std::fprintf(stderr, "corvantix: %s\n", msg);
    psx_fatal_halt(msg);
}

namespace {

// The records of the block's end and of the dispatcher pass for `to`, as the round trip makes
// them. go_on: the new dispatch runs in place (its PC-table slot in *slot); go_on_still: the
// same, with nothing but records made since the branch (the answers in `a` still hold); leave:
// the entry poll moved execution (the dispatch ends as that pass ends it); leave_dispatched: the
// pass ended without the interpreter (a hook ran the target, or the dispatcher loop must see a
// bail). `a`: `to`'s answers, which the run loop has just found current (`to` not dirty);
// `quiet_at_branch`: the interrupt check at the branch was the quiet one.
Step continue_dispatch(CPUState* c, Continuation* k, uint32_t to, TargetAnswer& a, DirtyRamPcEntry** slot,
                       uint64_t n, bool quiet_at_branch) {
    // Taken before anything runs: a hook in the pass may dispatch elsewhere and reuse the entry.
    // The bitmap note stands while the code-write generation does.
    // continuable found `to` in the game text.
    if (!psx_game_address_in_text_inline(to)) __builtin_unreachable();
    const uint32_t p = a.phys;
    DirtyRamPcEntry* const known_slot = a.slot;
    const uint64_t marked_gen = a.marked_gen;
    bool clean = true;
    // The block ends as the run loop, the dispatch body and the dispatch end it (the quiet check
    // at the branch has made the load-delay slot's end and left the PC at `to` already).
    if (!quiet_at_branch) {
        ld_flush_for(c, to);
        c->pc = to;
    }
    published_inc(g_dirty_ram_blocks_run);
    if (*slot) (*slot)->insns += n;
    g_dirty_interp_chain_target = c->pc;
    // The dispatch end's largest-gap record; a quiet check at the branch left the gap at 0.
    if (!quiet_at_branch) {
        const uint64_t gap = g_dirty_ram_insns_run - s_last_pump_insns;
        if (gap > g_dirty_pump_max_gap_insns) published_set(g_dirty_pump_max_gap_insns, gap);
    }
    published_set(g_exec_phase, k->outer_phase);
    g_dirty_interp_active = k->outer_active;
    // The dispatcher loop, then its pass for the target up to the interpreter fallback. Only an
    // escape can raise a bail or move the PC here: the check at the branch found no bail.
    if (g_rfe_escape_pending) {
        psx_rfe_escape_check(c);
        clean = false;
        if (g_psx_call_bail || c->pc != to) {
            k->skip_dispatch_tail = true;
            return Step::leave_dispatched;
        }
    }
    // Nothing above touches the dirty-page evidence or the layout, so the run loop's answer
    // stands for the pass's test of the same target; nor, without an escape, the hook words
    // continuable read.
    bool pass_ran_nothing = false;
    // The quiet check at the branch found no cycles waiting to be committed, and none came since.
    k->pass = psx_bios_dispatch_pass_inline(k->cfg, c, to, clean, clean, &pass_ran_nothing, quiet_at_branch && clean);
    if (k->pass == 0) {
        k->skip_dispatch_tail = true;
        return Step::leave_dispatched;
    }
    // The interpreter dispatch for the target.
    k->skip_dispatch_tail = false;
    k->pc = to;
    // A pass that went to the table found the text target not dirty; only a game start (which
    // drops the image baseline) runs before the note below.
    const bool known_clean = k->pass == 2 && !g_fntrace_start_watch;
    // Nothing but records since the quiet check at the branch (no escape, a pass that ran no hook;
    // a quiet trace also means no game start is watched): nothing can have become due for
    // delivery, and no entry was reused.
    const bool still = quiet_at_branch && clean && pass_ran_nothing;
    fntrace_maybe_mark_game_started_inline(c, to);
    site_counter_note_dispatch(to, static_cast<uint32_t>(s_frame_count));
    g_dirty_interp_active = 1;
    published_set(g_exec_phase, 1);
    ++s_debug_poll_steps;  // counted as the dispatch body counts it; continuable kept the poll out
    *slot = note_dispatch(c, to, p, known_clean, known_slot, marked_gen == g_psx_code_write_gen);
    if (still || (a.pc == to && a.phys == p)) {
        a.slot = *slot;
        a.marked_gen = g_psx_code_write_gen;
    }
    if (!entry_poll_due(c, still)) return still ? Step::go_on_still : Step::go_on;
    return entry_poll_step(c, to, still);
}

// The first instruction of a dispatch made in place was refused: the dispatch answers "not
// handled", and the pass goes on as the dispatcher goes on (a second fallback attempt when it
// asked the fallback first, then the unknown-PC end).
__attribute__((noinline)) void continued_not_handled(CPUState* c, Continuation* k, uint32_t to, uint32_t stop) {
    published_set(g_exec_phase, k->outer_phase);
    g_dirty_interp_active = k->outer_active;
    k->skip_dispatch_tail = true;
    if (k->pass == 1) {
        g_psx_dispatch_offer = k->cfg;
        if (dirty_ram_dispatch(c, to, stop)) return;
    }
    psx_bios_dispatch_unknown(k->cfg, c, to);
}

// Runs from pc until control leaves the interpreter; cpu->pc holds where execution continues.
// In a mod span (`span`) the loop hands every control transfer back to the span driver, and
// runs sequential code while it stays inside the span.
// With `k` (the dispatcher's offer) the loop may go on at clean game text itself.
// `first`: the chain its dispatch began at the entry already, whose end the loop goes on from.
LoopEnd run_loop(CPUState* c, uint32_t entry, uint32_t stop, DirtyRamPcEntry* slot, bool span, Continuation* k,
                 CallStop cs, const ChainBegun* first = nullptr) {
    bool text_entry = !span && psx_game_address_in_text_inline(entry) != 0;
    const bool fast_on = !span && fast_path_on();
    bool fast = runs_offered(fast_on, text_entry);
    bool continued = false;  // the dispatch in progress was made in place
    uint32_t pc = entry;
    uint64_t n = 0;
    uint32_t page = 0xFFFFFFFFu;  // page last found runnable
    uint32_t pc_phys = 0xFFFFFFFFu;  // phys_of(pc) when a taken branch already made it, else all ones
    // A run refused for a missing instruction-cache line is refused again from every PC before
    // the word whose line is missing (the runs from them reach it; the plain path fills it only
    // there), so the sequential steps up to it take the plain path without asking for one.
    uint32_t line_missing = 0;
    uint32_t next, insn, r, ran;
    // A chain that ended in a run of its own: the loop takes that run's end (the tail at
    // ran_first), on the page the chain last ran.
    const auto chain_ran = [&](const LinkedRoad& road, const FastRan& f) {
        page = road.phys >> 12;
        n = road.before;
        if (f.count == 0) line_missing = fast_refused_line();
        ran = f.count;
        r = f.r;
        next = f.next;
        insn = f.insn;
    };
    // A dispatch of clean text whose entry page the address answers (a guest call's callee,
    // mostly) starts its chain at the entry itself: the entry's run is the chain's first, and its
    // transfer the chain's, instead of the loop's own transfer before the chain begins there.
    const uint32_t chain_phys = first ? first->road.phys : chain_entry_phys(entry, fast, text_entry, k);
    if (chain_phys != 0xFFFFFFFFu) {
        LinkedRoad road = first ? first->road : LinkedRoad{k, slot, entry, chain_phys, Step::go_on_still, false, cs};
        const FastRan f = first ? first->f : fast_run_linked(c, stop, road);
        slot = road.slot;
        if (road.transferred) {
            entry = road.entry;
            continued = true;
        }
        pc = road.pc;
        if (__builtin_expect(road.step != Step::go_on_still, 0)) {
            if (road.step != Step::go_on) return END_HANDLED;
            page = g_psx_game_dispatch_rows == 0 ? road.phys >> 12 : 0xFFFFFFFFu;
        } else {
            chain_ran(road, f);
            goto ran_first;
        }
    }
    for (;;) {
        ran = 0;
        if (fast && line_missing - pc - 1u >= 4u * 64u) {
            const uint32_t p = pc_phys != 0xFFFFFFFFu ? pc_phys : phys_of(pc);
            // The page test the first sequential step after an entry or a branch makes depends
            // only on the dirty-page evidence and the tables, which a register instruction or a
            // load from RAM does not touch: made before it, it answers the same. A lone branch
            // and its delay slot make no sequential step, so they need no page test.
            if ((p >> 12) != page && (p & 0xFFFu) != 0xFFCu &&
                (whole_text_page_runnable(pc) || (fast_entry_touches_nothing(c, fetch_insn(pc)) && runnable_page(pc + 4u))))
                page = p >> 12;
            const FastRan f = fast_run(c, pc, stop, DIRTY_RAM_INSN_GUARD - n, (p >> 12) != page);
            if (f.count == 0) line_missing = fast_refused_line();
            ran = f.count;
            r = f.r;
            next = f.next;
            insn = f.insn;
        }
    ran_first:
        if (ran) {
            n += ran - 1u;
        } else {
            insn = fetch_insn(pc);
            if (fast) note_plain_step(pc);
            r = exec_one_fetched(c, pc, insn, &next);
        }
        if (g_unsupported_seen) {
            if (n == 0) {
                g_unsupported_seen = 0;
                if (!continued) return END_NOT_HANDLED;
                continued_not_handled(c, k, entry, stop);
                return END_HANDLED;
            }
            g_dirty_ram_last_unsupported_reason = g_unsupported_reason;
            g_dirty_ram_last_unsupported_insn = g_unsupported_insn;
            g_dirty_ram_last_unsupported_pc = g_unsupported_pc;
            g_dirty_ram_last_unsupported_insns = n;
            g_dirty_ram_last_unsupported_entry_sp = c->gpr[29];
            g_dirty_ram_last_unsupported_entry_ra = c->gpr[31];
            g_dirty_ram_last_unsupported_entry = entry;
            ++g_dirty_ram_unsupported_midblock;
            // An empty PC reads as a return, and at the top level as the program's end: an
            // instruction nobody can run is a guest error and must not look like either. A mod
            // span reports its failure to its caller instead.
            if (!span) refused_midblock_stop(entry);
            ld_flush(c);
            c->pc = 0;
            break;
        }
        published_inc(g_dirty_ram_insns_run);
        ++n;
        if (r) {
            line_missing = 0;
            if (g_psx_call_bail) break;
            if (g_rfe_escape_pending) psx_rfe_escape_check(c);
            const uint32_t to = c->pc;
            if (to == 0) break;
            bool quiet_at_branch = false;
            if (pump_boundary_inline(c, to, 1, &quiet_at_branch)) break;
            // The stop address (a call's return) ends the loop whatever its answers: no in-place
            // dispatch goes on there, and the loader is not offered it.
            if (to == stop) {
                ld_flush_for(c, to);
                c->pc = to;
                break;
            }
            TargetAnswer& a = target_answer(to);
            const uint32_t p = a.phys;
            // A jump to a shard's entry leaves the run so the dispatcher can offer it to the loader.
            if (__builtin_expect(g_overlay_loader_active != 0, 0) && !span && to != stop && overlay_loader_is_candidate(to)) {
                ld_flush(c);
                c->pc = to;
                break;
            }
            // An in-place dispatch needs `to` clean (text_ok), so it is asked before the loop's
            // own leaving test, which a clean target passes (k is never given with a span).
            const bool common = quiet_at_branch && k && common_transfer(k, c, to, a, stop);
            if (__builtin_expect(g_psx_interp_fast_verify > 0, 0) && quiet_at_branch && k)
                check_common_transfer(k, to, a, stop, common);
            if (common || (k && continuable(k, to, a, stop, quiet_at_branch))) {
                const bool whole_page = a.whole_page;
                const Step step = common ? common_transfer_step(c, k, to, a, &slot, n)
                                         : continue_dispatch(c, k, to, a, &slot, n, quiet_at_branch);
                if (__builtin_expect(psx_cycle_sample_due(), 0)) psx_cycle_sample_between_runs();
                if (step != Step::go_on && step != Step::go_on_still) return END_HANDLED;
                entry = to;
                text_entry = true;
                fast = fast_on;
                continued = true;
                pc = to;
                n = 0;
                // The loop's first page test, answered by the address while the tables stay empty.
                // (With only records since, the tables are as continuable found them: empty.)
                page = whole_page && (step == Step::go_on_still || g_psx_game_dispatch_rows == 0) ? p >> 12
                                                                                                  : 0xFFFFFFFFu;
                if (step == Step::go_on_still && page != 0xFFFFFFFFu) {
                    // Only records were made since the target's answers were found: its address
                    // is folded, and its page needs no test. The runs after it follow on across
                    // common transfers; the last one's end comes back here.
                    LinkedRoad road{k, slot, to, p, Step::go_on_still, common, cs};
                    const FastRan f = fast_run_linked(c, stop, road);
                    slot = road.slot;
                    entry = road.entry;
                    pc = road.pc;
                    if (__builtin_expect(road.step != Step::go_on_still, 0)) {
                        // A linked transfer's entry poll answered: as after common_transfer_step.
                        if (road.step != Step::go_on) return END_HANDLED;
                        page = g_psx_game_dispatch_rows == 0 ? road.phys >> 12 : 0xFFFFFFFFu;
                        pc_phys = 0xFFFFFFFFu;
                        continue;
                    }
                    chain_ran(road, f);
                    goto ran_first;
                }
                // Folded again unless only records were made since (a check could load a state).
                pc_phys = step == Step::go_on_still ? p : 0xFFFFFFFFu;
                continue;
            }
            if (span || to == stop || (entry & 0x1FFFFFFFu) <= 0xFFFFu || p <= 0xFFFFu || a.clean) {
                ld_flush_for(c, to);
                c->pc = to;
                break;
            }
            pc = to;
            pc_phys = p;
            page = p >> 12;
        } else {
            pc = next;
            pc_phys = 0xFFFFFFFFu;
            if (text_entry && g_psx_game_dispatch_rows != 0 && psx_game_text_native_ok_full(pc)) {
                ld_flush(c);
                c->pc = 0;
                if (interp_enter_compiled(c, pc)) {
                    ++g_dirty_ram_native_handoffs;
                    break;
                }
                c->pc = pc;
            }
            if (pc == stop && stop_ends_loop(c, cs, stop)) {
                leave_check(c, pc, 2);
                break;
            }
            const uint32_t p = phys_of(pc);
            // Interpretation of a patched kernel stretch ends where the patch does: from there
            // the native kernel function takes over again when its body is still the known one.
            if (p < 0x10000u && !g_ld.armed && psx_kernel_patch_range_ends_at(p) && psx_kernel_bless_dispatchable(p)) {
                c->pc = pc;
                ++g_dirty_ram_native_handoffs;
                break;
            }
            if (span) {
                if (!in_span(pc)) {
                    leave_check(c, pc, 3);
                    break;
                }
            } else if ((p >> 12) != page) {
                if (!runnable_page(pc)) {
                    leave_check(c, pc, 3);
                    break;
                }
                page = p >> 12;
            }
        }
        if (n >= DIRTY_RAM_INSN_GUARD) {
            // Yields with the PC kept, so the dispatcher resumes interpretation later.
            c->pc = r ? c->pc : pc;
            ld_flush_for_pc(c);
            g_dirty_ram_last_unsupported_reason = "instruction guard";
            g_dirty_ram_last_unsupported_insn = insn;
            g_dirty_ram_last_unsupported_pc = c->pc;
            ++g_dirty_ram_guard_yields;
            if (g_dirty_ram_insns_run - s_last_pump_insns >= 4096u) leave_check(c, c->pc, 4);
            break;
        }
    }
    block_end(c, slot, n);
    return END_HANDLED;
}

// The common end of a chain begun at a dispatch's entry: its runs ended in the transfer to the
// stop PC (the callee's return), nothing refused, bailed or pending. Makes what the run loop makes
// of that end (the instruction counted, the interrupt check at the return, the block's end) and
// answers true; else answers false, having made nothing, and the run loop goes on from the end.
// *quiet is set when the check at the return was the quiet one: it ran nothing, and left the PC
// at the stop PC with no call bail.
__attribute__((always_inline)) inline bool chain_returned(CPUState* c, const ChainBegun& b, uint32_t stop,
                                                          bool* quiet) {
    const FastRan& f = b.f;
    if (b.road.step != Step::go_on_still || f.count == 0 || f.r == 0 || stop == 0 || c->pc != stop ||
        (g_unsupported_seen | g_psx_call_bail | g_rfe_escape_pending) != 0)
        return false;
    published_inc(g_dirty_ram_insns_run);
    bool quiet_at_branch = false;
    if (!pump_boundary_inline(c, stop, 1, &quiet_at_branch)) {
        ld_flush_for(c, stop);
        c->pc = stop;
        *quiet = quiet_at_branch;
    }
    block_end(c, b.road.slot, b.road.before + f.count);
    return true;
}

}  // namespace

// The entry poll's check. Answers true when it moved execution elsewhere.
__attribute__((noinline)) bool entry_poll_check(CPUState* c, uint32_t pc) {
    ld_flush_for(c, pc);
    c->pc = pc;
    s_last_pump_insns = g_dirty_ram_insns_run;
    psx_check_interrupts_at(c, pc);
    if (c->pc == 0) c->pc = pc;
    if (c->pc == pc) return false;
    published_inc(g_dirty_ram_blocks_run);
    g_dirty_interp_chain_target = c->pc;
    return true;
}

namespace {

// The entry poll: an interrupt check at entry when one waits, and on every 64th entry. Answers
// true when the check moved execution elsewhere.
inline bool entry_poll(CPUState* c, uint32_t pc) { return entry_poll_due(c, false) && entry_poll_check(c, pc); }

int dispatch_body(CPUState* c, uint32_t pc, uint32_t stop, Continuation* k, CallStop cs) {
    // Between blocks, every 4,096 dispatches: debug tools get answers while the guest runs long
    // stretches of interpreted code without a frame.
    if ((++s_debug_poll_steps & 4095u) == 0) {
        ++g_dirty_debug_polls;
        debug_server_poll();
        debug_server_wait_if_paused();
    }
    // The debug server's cycle watch times blocks by their entry PC (interest bit 0).
    if (__builtin_expect((g_psx_debug_block_interest & 1) != 0, 0)) debug_server_dirty_break_maybe_pause(pc, c);
    const bool sentinel = pc == PSX_EXC_SENTINEL_EPC && psx_exc_sentinel_reached(pc) != 0;
    if (s_span_hi != 0 && !sentinel && in_span(pc)) {
        // A mod span: no native routes, no PC-table entry.
        if (entry_poll(c, pc)) return 1;
        if (run_loop(c, pc, stop, nullptr, true, nullptr, CallStop{false, 0}) == END_NOT_HANDLED) return 0;
        ld_flush_for_pc(c);
        return 1;
    }
    if (sentinel) {
        ++g_sentinel_reach_dirty;
        if (!psx_get_in_exception()) ++g_sentinel_reach_traps;
        c->pc = 0;
        if (psx_get_in_exception()) psx_exception_longjmp();
        return 1;
    }
    // A plugin's native replacement goes before the loader and the interpreter.
    if (g_psx_mod_function_replacements && psx_mod_try_function_replacement(c, pc)) return 1;
    // Then a shard's native code for overlay code in RAM, while its bytes still match.
    if (__builtin_expect(g_overlay_loader_active != 0, 0)) {
        if (__builtin_expect(g_insn_freeze_addr != 0, 0)) overlay_loader_note_dispatch(pc);
        if (overlay_loader_dispatch(c, pc)) return 1;
    }
    if (g_psx_game_dispatch_rows != 0 && psx_game_text_native_ok(pc)) {
        ++g_mixed_depth;
        ls_func_enter(pc, c);
        const int32_t phase = g_exec_phase;
        published_set(g_exec_phase, 3);
        const int ran = psx_dispatch_game_compiled(c, pc);
        published_set(g_exec_phase, phase);
        ls_func_exit(pc, c, ran);
        --g_mixed_depth;
        if (ran) return 1;
    }
    const bool in_text = psx_game_address_in_text_inline(pc) != 0;
    // With no rows in the dispatch tables no other segment has a native entry either, so the
    // note could only find nothing.
    if (in_text && g_psx_game_dispatch_rows != 0)
        psx_segment_miss_note(pc, psx_game_is_function_entry, c->gpr[31], c->gpr[29], static_cast<uint32_t>(s_frame_count));

    const uint32_t phys = phys_of(pc);
    if ((pc & 3u) != 0) return 0;
    if (!dirty_ram_is_dirty_inline(pc) && !in_text) {
        if ((pc & 0x1F800000u) != 0 || phys >= g_psx_ram_size) return 0;
        // Between the text start and the floor lies the loaded program's text. Translated, it runs
        // natively; with no translated code in the build the interpreter is its only runner.
        const bool untranslated_text = g_psx_game_dispatch_rows == 0 && g_dirty_ram_layout_set != 0;
        if (!(phys >= g_overlay_region_floor || (phys >= 0x10000u && (phys < g_text_image_lo || untranslated_text))))
            return 0;
        const uint32_t w = fetch_word(phys);
        if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu || !dirty_ram_word_looks_decodable(w)) return 0;
        dirty_ram_mark_executable_range(phys, 4);
    }
    if ((pc & 0x1F800000u) != 0 || phys >= g_psx_ram_size) return 0;  // code runs from main RAM only

    DirtyRamPcEntry* slot = note_dispatch(c, pc, phys);

    if (entry_poll(c, pc)) return 1;
    if (run_loop(c, pc, stop, slot, false, k, cs) == END_NOT_HANDLED) return 0;
    ld_flush_for_pc(c);
    return 1;
}

// The start of an interpreter dispatch of pc (offer: the dispatcher's, or null): the game-start
// mark, the site counter, the interpreter's flag and phase. Answers its continuation, holding what
// the dispatch's end restores.
__attribute__((always_inline)) inline Continuation dispatch_begin(CPUState* c, uint32_t pc,
                                                             const PsxBiosDispatchConfig* offer) {
    fntrace_maybe_mark_game_started_inline(c, pc);
    const int32_t active = g_dirty_interp_active, phase = g_exec_phase;
    site_counter_note_dispatch(pc, static_cast<uint32_t>(s_frame_count));
    g_dirty_interp_active = 1;
    published_set(g_exec_phase, 1);
    return Continuation{offer, active, phase, pc, 0, false};
}

// dispatch_end for a dispatch whose last step was the quiet interrupt check at its stop PC: the
// PC is there (no empty-PC latch) and no instruction ran since the check, so the gap is 0 (no
// largest gap to record, no forced check); only what the dispatch restores is left.
__attribute__((always_inline)) inline void dispatch_end_after_quiet_check(const Continuation& k) {
    published_set(g_exec_phase, k.outer_phase);
    g_dirty_interp_active = k.outer_active;
}

// The end of an interpreter dispatch that answered r (k: its continuation, holding what it
// restores): the empty-PC latch, the largest gap and the forced check after a long gap.
int dispatch_end(CPUState* c, const Continuation& k, int r) {
    const uint32_t pc = k.pc;  // the dispatch that ends here (a later one when made in place)
    if (r && !k.skip_dispatch_tail) {
        if (c->pc == 0) {
            ++g_pczero_count;
            if (!g_pczero_latched) {
                g_pczero_latched = 1;
                g_pczero_addr = pc;
                g_pczero_ra = c->gpr[31];
                g_pczero_in_exc = static_cast<uint32_t>(psx_get_in_exception());
                g_pczero_dirty_safe = g_dirty_safe_resume_pc;
            }
        }
        const uint64_t gap = g_dirty_ram_insns_run - s_last_pump_insns;
        if (gap > g_dirty_pump_max_gap_insns) published_set(g_dirty_pump_max_gap_insns, gap);
        if (gap >= 4096u && c->pc != 0 && !g_psx_call_bail) {
            published_inc(g_dirty_pump_count);
            const uint32_t resume = c->pc;
            s_last_pump_insns = g_dirty_ram_insns_run;
            check_with_safe_pc(c, resume, 6);
            if (c->pc == 0) {
                c->pc = resume;
                ++g_async_rfe_fire_count;
            }
        }
    }
    published_set(g_exec_phase, k.outer_phase);
    g_dirty_interp_active = k.outer_active;
    return r;
}

}  // namespace
}  // namespace cvx_interp

using namespace cvx_interp;

extern "C" {

DirtyRamPcEntry* dirty_ram_pc_table_slot(uint32_t phys) {
    if (phys == 0) return nullptr;
    const uint32_t start = phys * 0x9E3779B1u;
    for (uint32_t k = 0; k < 128; ++k) {
        DirtyRamPcEntry* e = &g_dirty_ram_pc_table[(start + k) & (DIRTY_RAM_PC_TABLE_SIZE - 1u)];
        if (e->phys == phys) return e;
        if (e->phys == 0) {
            e->phys = phys;
            return e;
        }
    }
    return nullptr;
}

int dirty_ram_dispatch_game_direct(void) { return 0; }

void dirty_ram_dispatch_env_reload(void) {
    s_recursion_limit = -1;
    s_entry_poll = -1;
}

void dirty_ram_irq_ambient_resync_after_restore(void) {
    s_entry_poll_count = 0;
    s_last_pump_insns = g_dirty_ram_insns_run;
}

int dirty_ram_dispatch(CPUState* c, uint32_t pc, uint32_t stop) {
    const PsxBiosDispatchConfig* offer = g_psx_dispatch_offer;
    g_psx_dispatch_offer = nullptr;
    const CallStop cs = take_call_stop();
    if (s_recursion_limit < 0) read_settings();
    if (g_psx_dispatch_depth > s_recursion_limit && !s_recursion_tripped) {
        s_recursion_tripped = true;
        psx_fatal_halt(
            "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + dirty_block cycle for "
            "the recursing PC)");
    }
    Continuation k = dispatch_begin(c, pc, offer);
    // With the fast path on, the cycle sampler's point ends no run: the samples are taken at
    // the transfers between them.
    const bool fast = fast_path_on();
    const int32_t sampled = fast ? psx_cycle_samples_between_runs_begin() : 1;
    const int r = dispatch_body(c, pc, stop, offer && fast ? &k : nullptr, cs);
    psx_cycle_samples_between_runs_end(sampled);
    return dispatch_end(c, k, r);
}

}  // extern "C"

namespace cvx_interp {

namespace {

// chain_entry_phys for a dispatch outside a mod span, its tests all made afresh.
uint32_t chain_entry_tested(uint32_t pc, const Continuation* k) {
    const bool text_entry = psx_game_address_in_text_inline(pc) != 0;
    return chain_entry_phys(pc, runs_offered(fast_path_on(), text_entry), text_entry, k);
}

// Verify mode, where dispatch_clean_text takes the callee's chain entry from its answers: the
// entry must be the one the run loop's own tests find.
__attribute__((noinline)) void check_chain_entry(uint32_t pc, const TargetAnswer& a, const Continuation* k) {
    if (chain_entry_tested(pc, k) == a.phys && a.common) return;
    char msg[160];
    std::snprintf(msg, sizeof msg, "fast interpreter's common call to 0x%08X: its chain entry differs from the full test",
                  pc);
    std::fprintf(stderr, "corvantix: %s\n", msg);
    psx_fatal_halt(msg);
}

}  // namespace

int dispatch_clean_text(CPUState* c, uint32_t pc, uint32_t stop, uint32_t call_sp, const PsxBiosDispatchConfig* offer,
                        TargetAnswer& a) {
    g_psx_dispatch_offer = nullptr;
    g_psx_dispatch_call_sp_set = 0;
    // Taken before anything runs: the game start's hook may dispatch elsewhere and reuse the entry.
    const uint32_t phys = phys_of(pc);
    const bool same = a.pc == pc && a.phys == phys;
    DirtyRamPcEntry* const known_slot = same ? a.slot : nullptr;
    const uint64_t marked_gen = same ? a.marked_gen : 0;
    // The pass went to the table, so it found the text target not dirty; only a game start (which
    // drops the image baseline) runs before the note below.
    const bool known_clean = !g_fntrace_start_watch;
    Continuation k = dispatch_begin(c, pc, offer);
    // The dispatch body's tests up to its PC-table note all answer as common_call found them.
    ++s_debug_poll_steps;
    DirtyRamPcEntry* const slot =
        note_dispatch(c, pc, phys, known_clean, known_slot, marked_gen == g_psx_code_write_gen);
    if (a.pc == pc && a.phys == phys) {
        a.slot = slot;
        a.marked_gen = g_psx_code_write_gen;
    }
    int r = 1;
    const bool poll_due = entry_poll_due(c, false);
    if (!poll_due || !entry_poll_check(c, pc)) {
        // The callee's chain begins at its entry, as the run loop would begin it; a chain that
        // simply returned needs none of the loop's other steps.
        const CallStop cs{true, call_sp};
        // With no game start watched and no entry check made, nothing but records ran since
        // common_call found pc's current answers clean, aligned text on a whole text page (the
        // tables empty, the fast path on): its folded address is where the chain begins.
        const bool answered = !poll_due && known_clean && same;
        uint32_t chain_phys;
        if (answered) {
            chain_phys = a.phys;
            if (__builtin_expect(g_psx_interp_fast_verify > 0, 0)) check_chain_entry(pc, a, &k);
        } else {
            chain_phys = chain_entry_tested(pc, &k);
        }
        LoopEnd end;
        bool quiet = false;
        if (chain_phys != 0xFFFFFFFFu) {
            ChainBegun b{LinkedRoad{&k, slot, pc, chain_phys, Step::go_on_still, false, cs}, FastRan{}};
            b.f = fast_run_linked(c, stop, b.road);
            end = chain_returned(c, b, stop, &quiet) ? END_HANDLED : run_loop(c, pc, stop, slot, false, &k, cs, &b);
        } else {
            end = run_loop(c, pc, stop, slot, false, &k, cs);
        }
        if (end == END_NOT_HANDLED) {
            r = 0;
        } else {
            ld_flush_for_pc(c);
            if (quiet) {
                dispatch_end_after_quiet_check(k);
                return 2;
            }
        }
    }
    return dispatch_end(c, k, r);
}

}  // namespace cvx_interp

// ---- mod spans ----

namespace cvx_interp {
namespace {

int span_fail(uint32_t reason, uint32_t pc, uint32_t begin, uint32_t end, uint32_t ra, uint32_t callee_pc,
              uint64_t insns) {
    s_span_failure = DirtyRamSpanFailure{reason, pc, begin, end, ra, callee_pc, insns};
    return 0;
}

// A call out of the span must come from a JAL or JALR inside it, returning into it or to end.
bool span_call_site_ok(uint32_t ra, uint32_t end) {
    const uint32_t site = ra - 8u;
    if (!in_span(site) || !(in_span(ra) || ra == end)) return false;
    const uint32_t w = fetch_word(site);
    return is_jal_or_jalr(w);
}

}  // namespace
}  // namespace cvx_interp

extern "C" {

int dirty_ram_run_span(CPUState* c, uint32_t begin, uint32_t end, uint64_t budget) {
    const uint32_t pb = begin & 0x1FFFFFFFu, pe = end & 0x1FFFFFFFu;
    if (!c || (begin & 3u) || (end & 3u) || s_span_hi != 0 || pb > pe || (begin != end && pb == pe) ||
        (begin ^ end) > 0x1FFFFFFFu)
        return span_fail(6, begin, begin, 0, 0, 0, 0);
    c->pc = begin;
    if (begin == end) return 1;
    s_span_lo = pb;
    s_span_hi = pe;
    psx_dispatch_switch_set(PSX_DSW_MOD_SPAN, s_span_hi != 0);
    const uint64_t start = g_dirty_ram_insns_run;
    uint32_t pc = begin, ra = c->gpr[31];
    uint32_t reason = 0, callee_pc = 0;
    for (;;) {
        if (pc == end) break;
        if (pc == 0) {
            reason = 1;
            break;
        }
        if (g_psx_call_bail) {
            reason = 3;
            break;
        }
        if (in_span(pc)) {
            if (g_dirty_ram_insns_run - start > budget) {
                reason = 4;
                break;
            }
            if (!dirty_ram_dispatch(c, pc, end)) {
                reason = 5;
                break;
            }
            pc = c->pc;
            ra = c->gpr[31];
            continue;
        }
        ra = c->gpr[31];
        if (!span_call_site_ok(ra, end)) {
            reason = 2;
            break;
        }
        c->pc = 0;
        psx_dispatch_call(c, pc, ra);
        if (g_psx_call_bail) {
            reason = 3;
            break;
        }
        if (c->pc != 0 && c->pc != ra) {
            reason = 7;
            callee_pc = c->pc;
            break;
        }
        pc = ra;
        c->pc = pc;
    }
    s_span_lo = s_span_hi = 0;
    psx_dispatch_switch_set(PSX_DSW_MOD_SPAN, 0);
    ld_flush(c);
    if (reason == 0) {
        c->pc = end;
        return 1;
    }
    return span_fail(reason, pc, begin, end, ra, callee_pc, g_dirty_ram_insns_run - start);
}

void dirty_ram_span_get(uint32_t* begin, uint32_t* end) {
    if (begin) *begin = s_span_lo;
    if (end) *end = s_span_hi;
}

void dirty_ram_span_set(uint32_t begin, uint32_t end) {
    s_span_lo = begin;
    s_span_hi = end;
    psx_dispatch_switch_set(PSX_DSW_MOD_SPAN, s_span_hi != 0);
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure* out) {
    if (out) *out = s_span_failure;
}

}  // extern "C"
