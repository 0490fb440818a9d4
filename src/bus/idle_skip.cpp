// Idle-loop detector. An observation is one interrupt check at a PC; the loop head is the PC
// seen again with nothing but an optional countdown changed. Iterations must match in length,
// countdown and side traffic (no I/O access, at most one counted store) several times in a row
// before any skip, and the skip never crosses the countdown's own end or the next event that
// could raise an enabled interrupt.
#include "machine/idle_skip.h"
#include "machine/ram_store_switches.h"

#include <cstdlib>
#include <cstring>

#include "machine/dispatch_state.h"
#include "machine/interp_state.h"
#include "machine/lockstep.h"
#include "disc/cdrom.h"
#include "machine/cycle_scale.h"
#include "dma/dma.h"
#include "machine/interrupts.h"
#include "machine/irq_rare.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "machine/traps.h"
#include "platform/env.h"
#include "sio/sio.h"
#include "machine/host_polls.h"

extern "C" {

// -1 means the switch hasn't been read yet; switch_on() and ext_on() read the environment at first
// use.
int32_t g_idle_skip_enabled = -1;
int32_t g_idle_skip_ext = -1;
int32_t g_idle_note_suppress = 0;
uint64_t g_idle_skip_count = 0;
uint64_t g_idle_skip_cycles = 0;
uint32_t g_idle_skip_last_pc = 0;
uint32_t g_idle_skip_last_quantum = 0;

void psx_idle_skip_set_enabled(int32_t v) {
    g_idle_skip_enabled = v;
    // Only the unread switch sends the quiet check off its path (to read it): once on, the
    // checks stay quiet, so the fast path's chains and steady steps go on, and those steps are
    // what skips a wait loop.
    psx_irq_rare_set(PSX_IRQ_RARE_IDLE_SKIP, v < 0);
}

void psx_idle_skip_note_steady(uint32_t head, uint64_t rounds, uint32_t round_cycles) {
    if (g_idle_skip_enabled <= 0 || !psx_idle_skip_is_enabled()) return;
    ++g_idle_skip_count;
    g_idle_skip_cycles += rounds * round_cycles;
    g_idle_skip_last_pc = head;
    g_idle_skip_last_quantum = round_cycles;
}

}  // extern "C"

namespace {

constexpr uint32_t kNoAddr = 0xFFFFFFFFu;
constexpr uint32_t kStreakCap = 1000000u;
constexpr uint32_t kMaxQuantum = 32768u;
constexpr uint32_t kMinStreak = 4u;
constexpr uint32_t kMaxEdges = 7u;
constexpr uint32_t kSpuLine = 1u << 9;
// Both are negative, so a test for >= 0 finds a real register. kProgNone means no register
// changed; kProgUnset means the registers changed in some other way or haven't been compared.
constexpr int32_t kProgNone = -1;
constexpr int32_t kProgUnset = -2;

// Configuration.
uint32_t s_idle_sites[PSX_IDLE_MAX_SITES];
int32_t s_idle_site_count = 0;
int32_t s_idle_audited_only = 0;
int32_t s_idle_hw_countdown_timing = 0;
psx_idle_host_write_fn s_idle_host_write = nullptr;

// The tracker pointers start on these, so they can be read without null checks; real_tracker()
// tells the two cases apart.
int32_t s_dummy_flag = 0;
uint32_t s_dummy_addr = kNoAddr;  // written by nobody: reads as "no store recorded"
uint32_t s_dummy_val = 0;
int32_t* s_track = &s_dummy_flag;
uint32_t* s_last_addr = &s_dummy_addr;
uint32_t* s_last_val = &s_dummy_val;

// Detector.
uint32_t s_idle_pc = 0;
int32_t s_idle_have_snap = 0;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi = 0, s_idle_lo = 0;
uint64_t s_idle_last_cycle = 0;
uint64_t s_idle_last_stores = 0;
uint64_t s_idle_last_mmio = 0;
uint32_t s_idle_store_addr = kNoAddr;
int32_t s_idle_store_val = 0;
uint32_t s_idle_quantum = 0;
uint32_t s_idle_streak = 0;
int32_t s_idle_progress_reg = kProgUnset;
int32_t s_idle_progress_delta = 0;
int32_t s_idle_mem_progress = 0;
uint32_t s_idle_edges = 0;
// s_idle_edges counts the iteration under way; this is the count of the last finished one, which
// try_skip() and the streak test use.
uint32_t s_idle_iter_edges = 0;

bool real_tracker() { return s_track != &s_dummy_flag; }
uint64_t now_cycle() { return psx_get_cycle_count(); }

int32_t read_switch(const char* name) { return cvx::platform::env_flag_on_if_one(name) ? 1 : 0; }

bool switch_on() {
    if (g_idle_skip_enabled < 0) psx_idle_skip_set_enabled(read_switch("PSX_IDLE_SKIP"));
    return g_idle_skip_enabled != 0;
}

bool ext_on() {
    if (g_idle_skip_ext < 0) g_idle_skip_ext = read_switch("PSX_IDLE_SKIP_EXT");
    return g_idle_skip_ext != 0;
}

bool is_site(uint32_t pc) {
    for (int32_t i = 0; i < s_idle_site_count; ++i)
        if (s_idle_sites[i] == pc) return true;
    return false;
}

// The tracker's flag, with its bit in the RAM store's kept word when the flag is the store's own.
void set_tracker_flag(int32_t on) {
    if (*s_track == on) return;
    *s_track = on;
    if (real_tracker()) psx_ram_store_switch_set(PSX_RSS_LAST_STORE, on);
}

void clear_tracker_flag() { set_tracker_flag(0); }

// Candidate, snapshot, edges and streak (PC 0 and the unsafe contexts).
void drop_candidate() {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
    s_idle_edges = 0;
}

void reset_detector() {
    drop_candidate();
    s_idle_quantum = 0;
    s_idle_progress_reg = kProgUnset;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = 0;
}

// Leaves no snapshot, so the next visit to this PC only records state and the one after is the
// first compared. The counters are taken anew so that earlier stores and I/O aren't charged to the
// loop.
void restart_candidate(uint32_t pc) {
    s_idle_pc = pc;
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = 0;
    s_idle_have_snap = 0;
    s_idle_edges = 0;
    s_idle_progress_reg = kProgUnset;
    s_idle_store_addr = kNoAddr;
    s_idle_last_cycle = now_cycle();
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

// Clears s_idle_edges, so iteration() copies that count before calling.
void take_snapshot(const CPUState* c, uint32_t addr, int32_t val) {
    std::memcpy(s_idle_gpr, c->gpr, sizeof s_idle_gpr);
    s_idle_hi = c->hi;
    s_idle_lo = c->lo;
    s_idle_store_addr = addr;
    s_idle_store_val = val;
    s_idle_last_cycle = now_cycle();
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
    s_idle_have_snap = 1;
    s_idle_edges = 0;
}

void disqualify() {
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_delta = 0;
    s_idle_mem_progress = 0;
    s_idle_progress_reg = kProgUnset;
}

// A word the bus may hold as a counter: main RAM (with its mirrors) or the scratchpad.
bool counter_address_ok(uint32_t a) {
    if (a == kNoAddr || (a & 3u)) return false;
    // The mask drops the segment bits: 0x80010000 becomes 0x00010000 and passes, while 0xBF801000
    // becomes 0x1F801000, beyond the scratchpad, and fails.
    const uint32_t p = a & 0x1FFFFFFFu;
    return p < 0x00800000u || (p >= 0x1F800000u && p < 0x1F800400u);
}

// Works out k, the number of iterations to leave out, then applies their whole effect at once: the
// countdown in register or memory drops by k and the clock moves on by k * qq. If a limit rules
// the skip out, it returns before changing anything.
void try_skip(CPUState* c, uint32_t pc) {
    const bool mem = s_idle_mem_progress != 0;
    const bool edges = s_idle_iter_edges != 0;
    uint64_t qq = s_idle_quantum;
    if (s_idle_hw_countdown_timing && s_idle_audited_only && mem) qq *= psx_guest_cycle_scale();
    if (qq == 0) return;
    uint64_t d = psx_idle_cycles_to_next_observable_event();
    if (mem || edges) {
        // Cycles already run past the last device sync bring the event nearer.
        const uint64_t count = psx_cycle_count, synced = psx_devices_synced_cycle();
        if (count > synced) {
            const uint64_t ran = count - synced;
            if (ran >= d) return;
            d -= ran;
        }
    }
    if (qq >= d) return;
    // With d = 100 and qq = 30, a loop with edges skips 99 / 30 = 3 iterations and stops at 90,
    // before the event. One without edges skips 129 / 30 = 4 and lands on 120, the first iteration
    // boundary past the event.
    uint64_t k = edges ? (d - 1) / qq : (d + qq - 1) / qq;
    if (s_idle_progress_reg >= 0) {
        const uint32_t r = c->gpr[s_idle_progress_reg];
        // The countdown stops at 1, leaving its end for the guest to run: a register at 5 allows
        // at most 4 iterations. A register at 0 allows none, as it would wrap.
        const uint64_t lim = r == 0 ? 0 : static_cast<uint64_t>(r) - 1u;
        if (k > lim) k = lim;
    }
    const int32_t v = s_idle_store_val;
    if (mem) {
        if (v <= 1 || !s_idle_host_write) return;
        if (k > static_cast<uint64_t>(v) - 1u) k = static_cast<uint64_t>(v) - 1u;
    }
    if (k == 0) return;
    const uint64_t cycles = k * qq;
    if (cycles > PSX_IDLE_MAX_SKIP_CYCLES) return;

    if (s_idle_progress_reg >= 0) c->gpr[s_idle_progress_reg] -= static_cast<uint32_t>(k);
    const int32_t left = mem ? v - static_cast<int32_t>(k) : 0;
    if (mem) s_idle_host_write(s_idle_store_addr, static_cast<uint32_t>(left));
    g_idle_skip_last_pc = pc;
    ++g_idle_skip_count;
    g_idle_skip_cycles += cycles;
    g_idle_skip_last_quantum = static_cast<uint32_t>(qq);
    psx_advance_cycles(static_cast<uint32_t>(cycles));

    // The snapshot is taken after the clock has moved, so the skipped cycles don't count in the
    // next iteration. Quantum and progress stay, so four more matching iterations lead to the next
    // attempt.
    s_idle_streak = 0;
    take_snapshot(c, mem ? s_idle_store_addr : kNoAddr, left);
}

// Compares one pass of the loop with the snapshot of the last. A steady loop first reaches
// try_skip() on its sixth visit: the first sets the candidate, the second takes the snapshot and
// the next four build the streak to 4.
void iteration(CPUState* c, uint32_t pc, uint32_t addr, int32_t val, uint64_t mmio) {
    if (!s_idle_have_snap) {
        if (mmio != 0) {
            restart_candidate(pc);
            return;
        }
        const uint32_t edges = s_idle_edges;
        take_snapshot(c, addr, val);
        s_idle_iter_edges = edges;
        s_idle_streak = 0;
        s_idle_quantum = 0;
        s_idle_progress_reg = kProgUnset;
        s_idle_mem_progress = 0;
        return;
    }
    if (mmio != 0) {
        restart_candidate(pc);
        return;
    }

    int32_t prog = kProgNone;
    int32_t differing = 0;
    // Starts at 1 because register 0 is hardwired to zero on MIPS. At most one register may
    // differ, and only by having dropped by one.
    for (int32_t i = 1; i < 32; ++i) {
        if (c->gpr[i] == s_idle_gpr[i]) continue;
        if (++differing > 1) break;
        prog = c->gpr[i] == s_idle_gpr[i] - 1u ? i : kProgUnset;
    }
    if (differing > 1 || c->hi != s_idle_hi || c->lo != s_idle_lo) prog = kProgUnset;

    bool ok = true;
    int32_t mem = 0;
    // Either neither iteration stored, or both stored to one address with the value now one lower.
    // If a register counts down as well, it must hold the stored value, as in a load, decrement
    // and store loop, because try_skip() lowers both by the same k.
    if (addr == kNoAddr && s_idle_store_addr == kNoAddr) {
        mem = 0;
    } else if (addr != kNoAddr && addr == s_idle_store_addr && val == s_idle_store_val - 1 && val > 1 &&
               (prog < 0 || c->gpr[prog] == static_cast<uint32_t>(val))) {
        mem = 1;
    } else {
        ok = false;
    }

    const uint64_t q64 = now_cycle() - s_idle_last_cycle;
    const uint32_t q = static_cast<uint32_t>(q64);
    const uint32_t edges = s_idle_edges;
    if (!ok || q == 0 || q > kMaxQuantum || prog == kProgUnset) {
        disqualify();
        take_snapshot(c, addr, val);
        s_idle_iter_edges = edges;
        return;
    }
    const int32_t delta = prog >= 0 ? -1 : 0;
    if (q == s_idle_quantum && prog == s_idle_progress_reg && delta == s_idle_progress_delta &&
        mem == s_idle_mem_progress && edges == s_idle_iter_edges) {
        if (s_idle_streak < kStreakCap) ++s_idle_streak;
    } else {
        s_idle_quantum = q;
        s_idle_progress_reg = prog;
        s_idle_progress_delta = delta;
        s_idle_mem_progress = mem;
        s_idle_iter_edges = edges;
        s_idle_streak = 1;
    }
    take_snapshot(c, addr, val);
    s_idle_iter_edges = edges;

    if (s_idle_streak < kMinStreak) return;
    // Other PCs inside the loop are accepted only together with a memory countdown.
    if (edges != 0 && !mem) return;
    try_skip(c, pc);
}

}  // namespace

extern "C" {

int psx_idle_skip_is_enabled(void) {
    if (psx_netplay_active() || psx_selfcheck_enabled()) return 0;
    return switch_on() ? 1 : 0;
}

// The nearest event among the sources, with the SPU asked only if its line is enabled. The result
// is at least 1, even when a source reports 0.
uint32_t psx_idle_cycles_to_next_observable_event(void) {
    const uint32_t mask = i_mask;
    uint32_t best = interrupts_cycles_to_vblank(mask);
    const uint32_t others[] = {timers_cycles_to_irq(mask), cdrom_cycles_to_irq(mask),
                               dma_cycles_to_deliverable_irq(mask), sio_cycles_to_irq(mask)};
    for (uint32_t v : others)
        if (v < best) best = v;
    if (mask & kSpuLine) {
        const uint32_t s = psx_spu_sample_event_cycles_to_next(mask);
        if (s < best) best = s;
    }
    return best == 0 ? 1u : best;
}

// The distance above is measured from the last device sync, so cycles run since then are
// subtracted: 500 with 200 already run gives 300. Unlike that function, this one returns 0 when
// the event is already due.
uint32_t psx_idle_cycles_from_now_to_next_observable_event(void) {
    psx_cycles_flush_pending();
    const uint64_t d = psx_idle_cycles_to_next_observable_event();
    const uint64_t count = psx_cycle_count, synced = psx_devices_synced_cycle();
    const uint64_t ran = count > synced ? count - synced : 0;
    return ran >= d ? 0u : static_cast<uint32_t>(d - ran);
}

// Entry point of the detector, called with the PC of an interrupt check. The early exits differ:
// replay and suppression leave the state alone, a PC outside the audited sites resets the whole
// detector, and PC 0 or an exception, bail or slice context drops just the candidate.
void psx_idle_note_check(CPUState* ctx, uint32_t pc) {
    if (g_ls_replay_active || g_idle_note_suppress) return;
    if (psx_netplay_active() || psx_selfcheck_enabled() || !switch_on()) {
        if (s_idle_audited_only) clear_tracker_flag();
        return;
    }
    if (s_idle_audited_only && !is_site(pc)) {
        reset_detector();
        clear_tracker_flag();
        return;
    }
    if (pc == 0) {
        drop_candidate();
        if (s_idle_audited_only) clear_tracker_flag();
        return;
    }
    if (psx_get_in_exception() || g_psx_call_bail || g_psx_precise_slice || g_ls_mode) {
        drop_candidate();
        return;
    }

    const bool tracking = ext_on() && s_idle_host_write && real_tracker();
    set_tracker_flag(tracking ? 1 : 0);
    // Judged by the loop head when there is one, as pc may be an edge inside the loop.
    const bool store_mode = tracking && is_site(s_idle_pc ? s_idle_pc : pc);

    const uint64_t stores = g_guest_store_count - s_idle_last_stores;
    const uint64_t mmio = g_mmio_access_count - s_idle_last_mmio;
    if (s_idle_pc != 0 && pc != s_idle_pc) {
        if (store_mode && s_idle_edges <= kMaxEdges && mmio == 0) {
            ++s_idle_edges;
            return;
        }
        restart_candidate(pc);
        return;
    }
    if (s_idle_pc == 0) {
        restart_candidate(pc);
        return;
    }
    // An iteration with no stores can qualify at any PC that got this far; one with a single store
    // needs store mode and an accepted address. Anything else starts the candidate over.
    if (stores == 0) {
        iteration(ctx, pc, kNoAddr, 0, mmio);
        return;
    }
    if (store_mode && stores == 1) {
        const uint32_t a = *s_last_addr;
        if (counter_address_ok(a)) {
            iteration(ctx, pc, a, static_cast<int32_t>(*s_last_val), mmio);
            return;
        }
    }
    restart_candidate(pc);
}

void psx_idle_skip_set_host_writer(psx_idle_host_write_fn fn) { s_idle_host_write = fn; }

void psx_idle_skip_set_store_tracker(int32_t* flag, uint32_t* last_addr, uint32_t* last_val) {
    s_track = flag ? flag : &s_dummy_flag;
    s_last_addr = last_addr ? last_addr : &s_dummy_addr;
    s_last_val = last_val ? last_val : &s_dummy_val;
}

// Copies the list, so the caller's array can go away. Entries beyond PSX_IDLE_MAX_SITES are
// dropped, and a null list clears the sites.
void psx_idle_skip_set_store_counter_sites(const uint32_t* pcs, int32_t count) {
    s_idle_site_count = 0;
    if (!pcs || count < 0) return;
    const int32_t n = count < PSX_IDLE_MAX_SITES ? count : PSX_IDLE_MAX_SITES;
    for (int32_t i = 0; i < n; ++i) s_idle_sites[i] = pcs[i];
    s_idle_site_count = n;
}

// Takes effect only together with audited-only mode and a memory countdown, where try_skip()
// multiplies the quantum by the guest cycle scale.
void psx_idle_skip_set_hw_countdown_timing(int on) { s_idle_hw_countdown_timing = on ? 1 : 0; }

void psx_idle_skip_set_audited_only(int on) {
    reset_detector();
    s_idle_audited_only = on ? 1 : 0;
    if (s_idle_audited_only) clear_tracker_flag();
}

// count becomes the cycle baseline. The candidate goes too, as its snapshot describes the state
// before the restore; the next check that gets through starts a new one with fresh store and I/O
// counts.
void psx_idle_skip_reset_after_restore(uint64_t count) {
    s_idle_last_cycle = count;
    s_idle_progress_reg = kProgUnset;
    s_idle_have_snap = 0;
    s_idle_streak = 0;
    s_idle_pc = 0;
    s_idle_edges = 0;
    if (s_idle_audited_only) clear_tracker_flag();
}

}  // extern "C"
