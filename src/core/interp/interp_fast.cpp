// Pre-decoded runs of register instructions for the dispatch loop (see interp_fast.h). Every
// duty below mirrors a step of exec_one_fetched for the case the run's entry conditions
// guarantee (no slot armed, no replay, no hooks, no scale, no deadline inside the run), so the
// result is the plain path's, field for field; verify mode checks exactly that.
// The run kinds live in the files included below (decoder, segments, summed runs, verify mode,
// linked runs), all in this one translation unit.
#include "core/interp/interp_fast.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/game_options_ram.h"
#include "machine/native_contract.h"
#include "machine/ram_store_switches.h"
#include "core/game_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp/interp_call.h"
#include "core/interp/interp_decode.h"
#include "core/interp/interp_diag.h"
#include "core/interp/interp_divide.h"
#include "core/interp/interp_fast_internal.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_ld_internal.h"
#include "core/interp/interp_steady.h"
#include "core/interp/interp_transfer.h"
#include "core/interp/interp_ws_sites.h"
#include "machine/interp_evidence.h"
#include "machine/kept_word.h"
#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "dma/dma.h"
#include "gte/gte.h"
#include "gte/gte_correction.h"
#include "gte/pgxp.h"
#include "machine/cyc_step.h"
#include "machine/cycle_scale.h"
#include "machine/idle_skip.h"
#include "machine/load_timing.h"
#include "machine/memory.h"
#include "machine/muldiv_timing.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/mod_dispatch_hooks.h"
#include "core/mod_patch_switches.h"
#include "machine/overlay_hooks.h"
#include "core/overlay_loader_hooks.h"
#include "platform/env.h"
#include "machine/published.h"

extern "C" {
int32_t g_psx_interp_fast = -1;
int32_t g_psx_interp_fast_verify = -1;
uint64_t g_interp_fast_runs;
uint64_t g_interp_fast_insns;
uint64_t g_interp_fast_summaries;
uint64_t g_interp_steady_steps;
uint64_t g_interp_fast_returns;
uint64_t g_interp_fast_load_slots;
uint64_t g_interp_steady_rounds;
uint64_t g_interp_fast_verified;

uint64_t g_interp_fast_plain_steps;
int32_t g_interp_plain_sites_on;
PsxInterpPlainSite g_interp_plain_site_table[256];

uint32_t psx_interp_fast_plain_sites(PsxInterpPlainSite* out, uint32_t max) {
    uint32_t n = 0;
    for (const PsxInterpPlainSite& s : g_interp_plain_site_table) {
        if (s.steps == 0) continue;
        // Kept sorted, most steps first (then the lower address): the table is small.
        uint32_t at = n < max ? n : max;
        while (at > 0 && (out[at - 1].steps < s.steps || (out[at - 1].steps == s.steps && out[at - 1].pc > s.pc))) {
            if (at < max) out[at] = out[at - 1];
            --at;
        }
        if (at < max) out[at] = s;
        if (n < max) ++n;
    }
    return n;
}

void psx_interp_fast_plain_sites_start(void) {
    for (PsxInterpPlainSite& s : g_interp_plain_site_table) s = PsxInterpPlainSite{0, 0};
    g_interp_fast_plain_steps = 0;
    g_interp_plain_sites_on = 1;
}

int psx_interp_slow_features_armed(void) { return cvx_interp::slow_features_armed(); }

void psx_interp_fast_env_reload(void) {
    g_psx_interp_fast = -1;
    g_psx_interp_fast_verify = -1;
}

// The icache model starts unresolved (g_psx_icache_active is -1 until the first fetch or reset).
uint32_t g_psx_interp_slow_armed = PSX_SLOW_ICACHE_UNRESOLVED;

uint32_t psx_slow_features_from_switches(void) {
    uint32_t w = 0;
    w |= g_pgxp_active ? uint32_t{PSX_SLOW_PGXP} : 0u;
    w |= g_psx_mod_instruction_hooks ? uint32_t{PSX_SLOW_MOD_INSN_HOOKS} : 0u;
    w |= g_psx_mod_immediate_live ? uint32_t{PSX_SLOW_MOD_IMMEDIATE} : 0u;
    w |= g_psx_draw_distance_clamp_live ? uint32_t{PSX_SLOW_DRAW_DISTANCE} : 0u;
    w |= g_ls_mode ? uint32_t{PSX_SLOW_LOCKSTEP} : 0u;
    w |= g_ls_replay_active ? uint32_t{PSX_SLOW_REPLAY} : 0u;
    w |= g_ds_recording ? uint32_t{PSX_SLOW_RECORDING} : 0u;
    w |= g_precise_mode ? uint32_t{PSX_SLOW_PRECISE} : 0u;
    w |= g_event_step_conservative ? uint32_t{PSX_SLOW_CONSERVATIVE} : 0u;
    w |= g_psx_guest_time_frozen ? uint32_t{PSX_SLOW_FROZEN_TIME} : 0u;
    w |= g_psx_render_pass_active ? uint32_t{PSX_SLOW_RENDER_PASS} : 0u;
    w |= g_psx_gcs_recip_q16 != 0x10000u ? uint32_t{PSX_SLOW_CYCLE_SCALE} : 0u;
    w |= g_callret_lo < g_callret_hi ? uint32_t{PSX_SLOW_CALLRET} : 0u;
    w |= g_psx_icache_active < 0 ? uint32_t{PSX_SLOW_ICACHE_UNRESOLVED} : 0u;
    w |= g_psx_ws_interp_live ? uint32_t{PSX_SLOW_WIDESCREEN} : 0u;
    w |= (g_psx_debug_block_interest & 1) ? uint32_t{PSX_SLOW_DEBUG_TRAPS} : 0u;
    w |= g_psx_data_break_armed ? uint32_t{PSX_SLOW_DATA_BREAK} : 0u;
    w |= g_psx_dcache_fill ? uint32_t{PSX_SLOW_DCACHE_FILL} : 0u;
    return w;
}

void psx_slow_features_refresh(void) {
    __atomic_store_n(&g_psx_interp_slow_armed, psx_slow_features_from_switches(), __ATOMIC_RELAXED);
}

const char* psx_slow_feature_name(uint32_t bit) {
    static const char* const kNames[PSX_SLOW_FEATURE_COUNT] = {
        "pgxp", "mod instruction hooks", "mod immediate patches", "draw-distance clamp", "lockstep", "replay",
        "recording", "precise mode", "conservative stepping", "frozen time", "render pass", "cycle scale",
        "call/return ring", "unresolved instruction cache", "widescreen sites", "debug block hook",
        "data-write breakpoint", "data cache fill"};
    return psx_kept_word_bit_name(kNames, PSX_SLOW_FEATURE_COUNT, bit);
}
}  // extern "C"

namespace cvx_interp {
namespace {
// Read at every run: one word kept by the features' setters.
__attribute__((always_inline)) inline bool slow_features_armed_now() { return g_psx_interp_slow_armed != 0; }

// Verify mode's safety net: a setter that changed its switch without its bit shows here, at the
// next run, naming the feature.
__attribute__((noinline)) void check_slow_word() {
    psx_kept_word_check(g_psx_interp_slow_armed, psx_slow_features_from_switches(),
                        "fast interpreter differs from the plain path: slow features word, field ",
                        psx_slow_feature_name);
    psx_ram_store_check_kept();
}
}  // namespace

bool slow_features_armed() { return slow_features_armed_now(); }
// A plain step at pc: counted, and its site found among the four entries from its own, else
// given an empty one of them; with all four held by other sites, the quietest one loses a step
// and, at none left, its place (a loop that moved on leaves its address behind), so a busy site
// is always kept.
void note_plain_site(uint32_t pc) {
    ++g_interp_fast_plain_steps;
    const uint32_t h = (pc >> 2) & 255u;
    PsxInterpPlainSite* quiet = nullptr;
    for (uint32_t k = 0; k < 4; ++k) {
        PsxInterpPlainSite& s = g_interp_plain_site_table[(h + k) & 255u];
        if (s.pc == pc && s.steps != 0) {
            ++s.steps;
            return;
        }
        if (!quiet || s.steps < quiet->steps) quiet = &s;
    }
    if (quiet->steps <= 1)
        *quiet = PsxInterpPlainSite{pc, 1};
    else
        --quiet->steps;
}
}  // namespace cvx_interp

namespace cvx_interp {
namespace {

#include "core/interp/interp_fast_decode.inc"

#include "core/interp/interp_fast_segments.inc"

#include "core/interp/interp_fast_summed.inc"

#include "core/interp/interp_fast_verify.inc"

}  // namespace

bool fast_entry_load_touches_nothing(const CPUState* c, uint32_t insn) {
    const Kind k = load_kind(insn);
    if (k != K_LW && k != K_LH && k != K_LHU) return false;
    // A load from main RAM reads nothing but RAM; with a load pending or a slow feature armed
    // (a hook may move the address) its address is not known here.
    if (g_ld.armed || slow_features_armed_now()) return false;
    return fast_load_ok(k, (1u << access_width(k)) - 1u, c->gpr[rs_of(insn)] + simm_of(insn));
}

uint32_t fast_refused_line() {
    const uint32_t a = s_missing_line_word;
    s_missing_line_word = 0;
    return a;
}

bool fast_path_read() {
    if (g_psx_interp_fast < 0)
        g_psx_interp_fast = cvx::platform::env_flag_on_unless_zero("PSX_INTERP_FAST") ? 1 : 0;
    return g_psx_interp_fast != 0;
}

namespace {

// What run_from settles about the run at a PC before it runs it, all of which stays as it is
// while the chain runs only pure runs (see Known): the run, and how much of it runs.
struct Plan {
    Run* run;
    uint32_t count;  // instructions run, the close among them
    uint32_t words;  // words the run still needs (the delay slot among them)
    uint32_t nbody;  // instructions before the closing branch run here (count without branch)
    bool branch;     // the run closes with its branch run here
    bool pure;       // a pure run, run whole (its branch not cut away)
};

// run_from's lookup and cuts: pc is aligned, in main RAM's segments, and phys is pc folded (inside
// main RAM). Answers false when no run is taken.
__attribute__((always_inline)) inline bool plan_run(Plan* p, uint32_t pc, uint32_t phys, uint32_t stop,
                                                    uint64_t room, bool branch_only) {
    Run& run = run_at(pc, phys);
    if (branch_only && (run.nbody != 0 || run.close != 1)) return false;
    uint32_t count = run.count;
    if (count == 0) return false;
    bool branch = run.close == 1;
    // A sequential instruction whose next PC is the stop address ends the run there, and so does
    // the instruction guard: the caller's tail handles both after the run's last instruction.
    if (stop != 0 && __builtin_expect(stop - (pc + 4u) < 4u * run.nbody, 0) && (stop & 3u) == 0) {
        count = (stop - pc) / 4u;
        branch = false;
    }
    if (count > room) {
        count = static_cast<uint32_t>(room);
        branch = false;
    }
    if (count == 0) return false;  // a cut run never grows past its body and closing instruction
    p->run = &run;
    p->count = count;
    p->branch = branch;
    // A call's delay slot runs from its decoded word when the call runs here (call_here).
    p->words = branch || (run.close == 3 && count == run.count) ? count + 1u : count;
    p->nbody = branch ? count - 1u : count;
    p->pure = run.pure && branch;
    return true;
}

// Runs the planned run, whose run_still_ok the caller asked (its words compared by the lookup just
// now, or unchanged since).
__attribute__((always_inline)) inline FastRan run_planned(CPUState* c, const Plan& p, bool check) {
    Run& run = *p.run;
    const bool noted = refresh_noted(run);
    s_stores_kept = false;
    // The common run, all of whose instructions run here with no load pending at its entry, is
    // one segment: it is run as such, without the segment loop, which takes over only where the
    // segment stopped early (at a load or store for the plain path, or after an armed load).
    Outcome out;
    if (__builtin_expect(check, 0)) {
        out = run_checked(c, run, p.nbody, p.branch, p.count, p.words);
    } else if (!g_ld.armed && run.fast_end[0] >= p.nbody) {
        // Without verify mode no store keeps undo words, so the undo list is left alone.
        const TimingSummary* t = p.branch ? timing_summary(c, run) : nullptr;
        if (!t)
            out = stepped_run(c, run, p.nbody, p.branch, p.count, noted);
        else
            out = summed_run(c, run, *t, noted);
        if (out.count != p.count && !out.end) {
            // A summed run stopped at a device register's or the scratchpad's word, which its
            // summary cannot time: from now on it is stepped, reading that word in its segment.
            if (t && out.count < p.nbody) {
                const Op& o = run.ops[out.count];
                if (io_load_ok(o.kind, c->gpr[o.rs] + o.imm)) {
                    run.summable = 0;
                    forget_summaries(run);
                }
            }
            out = execute_run(c, run, out.count, p.count, p.branch, p.words, false);
        }
    } else {
        out = execute_run(c, run, 0, p.count, p.branch, p.words, false);
    }
    ++g_interp_fast_runs;
    g_interp_fast_insns += out.count;
    return FastRan{out.count, out.r, out.next, out.insn};
}

// A run refused because the next device service falls inside it: its body's instructions whose
// charges all land before the service still run here, as a sequential cut (the plain path then
// takes the one whose charge can reach it and services at its exact cycle, and the next run goes
// on after it), instead of the plain path stepping every instruction of the run up to there.
// Answers false, the plan left alone, when no instruction fits or the run was refused for
// another reason (its instruction-cache lines).
__attribute__((noinline)) bool cut_before_deadline(const CPUState* c, Plan* p) {
    const Run& run = *p->run;
    if (psx_in_device_service) return false;
    const uint64_t now = psx_cycle_count + g_psx_cyc_batch, deadline = psx_next_service_cycle;
    if (now + run.cost[0] < deadline || now >= deadline) return false;
    // The most cycles the first k instructions charge, counted from now: cost[i] - cost[i + 1]
    // for each, but for a read of hi or lo, which waits at most until the multiply unit's result
    // (a multiply or divide before it in the cut: its own cycle and its longest latency; else the
    // unit's ready count) rather than the longest divide.
    const uint64_t room = deadline - now;
    const uint32_t limit = p->nbody < run.nbody ? p->nbody : run.nbody;
    // The longest a multiply keeps the unit busy, from its latency table.
    static const uint32_t kMultMaxLatency = [] {
        uint32_t m = 0;
        for (const uint8_t v : PSX_MULT_TAB24) m = v > m ? v : m;
        return m;
    }();
    uint64_t t = 0;
    uint64_t ready = c->muldiv_ready > now ? c->muldiv_ready - now : 0;
    uint32_t k = 0;
    for (; k < limit; ++k) {
        const uint8_t kind = run.ops[k].kind;
        uint64_t next;
        if (kind == K_MFHI || kind == K_MFLO) {
            next = (t > ready ? t : ready) + 1u;
        } else {
            next = t + static_cast<uint32_t>(run.cost[k] - run.cost[k + 1u]);
            if (kind == K_MULT || kind == K_MULTU) ready = next + kMultMaxLatency;
            else if (kind == K_DIV || kind == K_DIVU) ready = next + PSX_DIV_LATENCY;
        }
        if (next >= room) break;
        t = next;
    }
    if (k == 0 || k >= p->count) return false;
    if (g_psx_icache_active > 0 && run.icache_gen != g_psx_icache_gen && !tags_present(run, 0, k)) return false;
    p->count = k;
    p->words = k;
    p->nbody = k;
    p->branch = false;
    p->pure = false;
    return true;
}

// fast_run from its run lookup on: pc is aligned, in main RAM's segments, and phys is pc folded
// (inside main RAM); `check`: verify mode. *plan: what it settled, when a run ran.
__attribute__((always_inline)) inline FastRan run_from(CPUState* c, uint32_t pc, uint32_t phys, uint32_t stop,
                                                       uint64_t room, bool branch_only, bool check, Plan* plan) {
    if (!plan_run(plan, pc, phys, stop, room, branch_only)) return FastRan{};
    // run_at compared the words just now
    if (!run_still_ok(*plan->run, 0, plan->words, true) && !cut_before_deadline(c, plan)) return FastRan{};
    return run_planned(c, *plan, check);
}

// fast_run's first answers: verify mode's check of the slow-feature word, then that word. A slow
// feature refuses every run: answered before the run is looked up, so an armed feature
// (widescreen sites, PGXP, hooks) costs the plain path no decoding. Answers whether runs may be
// taken; *check: verify mode.
__attribute__((always_inline)) inline bool runs_allowed(bool* check) {
    *check = __builtin_expect(g_psx_interp_fast_verify != 0, 0) && verify_on();
    if (*check) check_slow_word();
    return !slow_features_armed_now();
}

}  // namespace

FastRan fast_run(CPUState* c, uint32_t pc, uint32_t stop, uint64_t room, bool branch_only) {
    bool check;
    if (!runs_allowed(&check)) return FastRan{};
    if ((pc & 3u) || (pc & 0x1F800000u) != 0) return FastRan{};
    const uint32_t phys = pc & 0x1FFFFFFFu & g_psx_ram_mask;  // fold(pc) in main RAM's segments
    if (phys > g_psx_ram_mask - 3u) return FastRan{};
    Plan plan;
    return run_from(c, pc, phys, stop, room, branch_only, check, &plan);
}

namespace {
#include "core/interp/interp_fast_linked.inc"
}  // namespace

FastRan fast_run_linked(CPUState* c, uint32_t stop, LinkedRoad& road) {
    road.pc = road.entry;
    road.before = 0;
    bool check;
    if (!runs_allowed(&check)) return FastRan{};
    return __builtin_expect(check, 0) ? run_linked<true>(c, stop, road) : run_linked<false>(c, stop, road);
}

}  // namespace cvx_interp

extern "C" void psx_interp_fast_flush(void) {
    for (cvx_interp::Run& r : cvx_interp::s_runs) {
        r.pc = 0;
        r.gen = 0;
    }
}
