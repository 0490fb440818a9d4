// Dispatches the interpreter makes in place (at clean game text while the tables are empty)
// against the round trip through the dispatcher (the fast path off): the same records when the
// game start happens at one of them and its hook changes the dirty evidence of the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/bios_dispatch.h"
#include "core/dispatch_switches.h"
#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "core/interp/interp_diag.h"
#include "core/interp/interp_fast.h"
#include "core/interp/interp_internal.h"
#include "core/interp/interp_transfer.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "machine/slow_features.h"
#include "debug/cpu_probes.h"
#include "machine/dispatch_trace.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/idle_skip.h"
#include "machine/irq_rare.h"
#include "machine/traps_quiet.h"
#include "machine/memory.h"
#include "overlay/overlay_capture.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "debug/parity_trace.h"
#include "mods/func_override.h"
#include "mods/mod_dispatch_hooks.h"
#include "present/text_xlate.h"
#include "support/machine_fixture.h"

namespace {

uint64_t fnv(const void* p, size_t n, uint64_t h = 1469598103934665603ull) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

// The dispatch tail's hash, read as its readers read it (entries a step still owes written).
uint64_t tail_hash() {
    fntrace_disp_tail_settle();
    return fnv(g_disp_tail, sizeof g_disp_tail, g_disp_tail_seq);
}

// The records a dispatch road leaves, as one line to compare between roads: the PC table, the
// dispatch bitmaps and tail, the stack moves and traced entries written since `spdom` and
// `entries` (without the process-wide sequence), the counted site, the chain target, the largest
// gap and the interrupt-check counters.
std::string transfer_records(uint64_t spdom, uint64_t entries) {
    uint64_t h = 0;
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i)
        if (g_dirty_ram_pc_table[i].phys) h = fnv(&g_dirty_ram_pc_table[i], sizeof g_dirty_ram_pc_table[i], h + i);
    uint64_t moves = 0, traced = 0;
    for (uint64_t q = spdom; q < g_spdom_seq; ++q) {
        FntraceSpdom m = g_spdom_ring[q % FNTRACE_SPDOM_RING];
        m.seq = 0;
        moves = fnv(&m, sizeof m, moves);
    }
    for (uint64_t q = entries; q < g_fntrace_seq; ++q)
        traced = fnv(&g_fntrace_ring[q % FNTRACE_RING], sizeof(FntraceEntry), traced);
    uint64_t need_defer, need_irq, skip_none, skip_sr, skip_cooldown, skip_nested, entry, fast_sr, fast_none, checks,
        eval, delivered;
    psx_interrupt_delivery_diag(&need_defer, &need_irq, &skip_none, &skip_sr, &skip_cooldown, &skip_nested);
    psx_interrupt_check_path_diag(&entry, &fast_sr, &fast_none, &checks, &eval, &delivered);
    return " pc_table " + std::to_string(h) + " bits " +
           std::to_string(fnv(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap,
                              fnv(g_dirty_ram_dispatch_seg_bitmap, sizeof g_dirty_ram_dispatch_seg_bitmap))) +
           " tail " + std::to_string(tail_hash()) + " stack moves " +
           std::to_string(g_spdom_seq - spdom) + " " + std::to_string(moves) + " entries " +
           std::to_string(g_fntrace_seq - entries) + " " + std::to_string(traced) + " site " +
           std::to_string(g_site_dd954.written) + "/" + std::to_string(g_site_dd954.cur_count) + " chain " +
           std::to_string(g_dirty_interp_chain_target) + " max_gap " + std::to_string(g_dirty_pump_max_gap_insns) +
           " need_irq " + std::to_string(need_irq) + " skip_none " + std::to_string(skip_none) + " skip_sr " +
           std::to_string(skip_sr) + " entry " + std::to_string(entry) + " fast_none " + std::to_string(fast_none) +
           " checks " + std::to_string(checks) + " delivered " + std::to_string(delivered);
}

// Each case's records with the fast path off (call(case, 0)), on (1) and on in verify mode (2),
// which must all be the same: answers the plain path's, a line per case.
template <class Case, size_t N, class Call>
std::vector<std::string> same_on_every_road(const Case (&cases)[N], Call& call) {
    std::vector<std::string> results;
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        const std::string plain = call(cs, 0);
        EXPECT_EQ(call(cs, 1), plain);
        EXPECT_EQ(call(cs, 2), plain);
        results.push_back(plain);
    }
    return results;
}

uint32_t s_start_pc = 0;
int s_load_hook_runs = 0;
// The game's load hook writes over the entry's page, as a loader that patches its text would.
void load_hook_dirties_the_entry() {
    ++s_load_hook_runs;
    dirty_ram_mark_executable_range(s_start_pc & 0x1FFFFFFFu, 4);
}
// A load hook that leaves an interrupt pending at the controller (with the CPU's interrupts
// off, so nothing is delivered): the entry poll of the dispatch it runs in must see it.
void load_hook_raises_an_interrupt() {
    ++s_load_hook_runs;
    i_mask |= 1u;
    i_stat |= 1u;
}

struct Records {
    uint64_t insns = 0, blocks = 0, window = 0, cycles = 0, pc_table = 0, dispatch_bits = 0, trace = 0, polls = 0;
    int started = 0, hook_runs = 0;
    // The debug poll comes every 4,096 dispatches counted over the whole process, so two runs of
    // the same dispatches may meet one poll more or fewer: `with_polls` false leaves it out.
    std::string str(bool with_polls = true) const {
        return "insns " + std::to_string(insns) + " blocks " + std::to_string(blocks) + " window " +
               std::to_string(window) + " cycles " + std::to_string(cycles) + " pc_table " + std::to_string(pc_table) +
               " dispatch_bits " + std::to_string(dispatch_bits) + " trace " + std::to_string(trace) + " started " +
               std::to_string(started) + " hook " + std::to_string(hook_runs) +
               (with_polls ? " polls " + std::to_string(polls) : std::string());
    }
};

class DispatchInPlace : public ::testing::Test {
protected:
    void TearDown() override {
        g_psx_interp_fast = -1;
        g_fntrace_game_load_hook = nullptr;
        fntrace_set_game_range(0, 0);
        psx_bios_active = nullptr;
        std::memset(g_dirty_ram_pc_table, 0, sizeof(DirtyRamPcEntry) * DIRTY_RAM_PC_TABLE_SIZE);
        psx_interp_fast_flush();
        interrupts_init();
    }

    // Runs interp_algo's _start to its done marker; `start_at` (0: none) is the game's entry,
    // whose load hook `hook` runs at the game start.
    Records run(bool fast, uint32_t start_at, void (*hook)() = load_hook_dirties_the_entry) {
        cvx_test::boot_interpreter(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        g_psx_interp_fast = fast ? 1 : 0;
        EXPECT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        const cvx_test::GuestExe exe = cvx_test::load_guest_exe("interp_algo");
        cvx_test::place_guest_exe(exe, &cpu);
        dirty_ram_reset_for_boot();
        s_start_pc = start_at;
        s_load_hook_runs = 0;
        fntrace_set_game_range(start_at, 0);
        g_fntrace_game_load_hook = start_at ? hook : nullptr;

        const uint64_t insns = g_dirty_ram_insns_run, blocks = g_dirty_ram_blocks_run,
                       window = g_dirty_window_dispatches, polls = g_dirty_debug_polls;
        uint32_t pc = cpu.pc;
        for (int i = 0; i < 100000 && psx_read_word(0x80000104u) != 0x600DF00Du &&
                        psx_read_word(0x80000108u) != 0x600DF00Du;
             ++i) {
            if (dirty_ram_dispatch(&cpu, pc, 0) != 1 || cpu.pc == 0) break;
            pc = cpu.pc;
        }
        EXPECT_TRUE(psx_read_word(0x80000104u) == 0x600DF00Du || psx_read_word(0x80000108u) == 0x600DF00Du);
        Records r;
        r.insns = g_dirty_ram_insns_run - insns;
        r.blocks = g_dirty_ram_blocks_run - blocks;
        r.window = g_dirty_window_dispatches - window;
        r.polls = g_dirty_debug_polls - polls;
        r.cycles = psx_get_cycle_count();
        uint64_t h = 0;
        for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i)
            if (g_dirty_ram_pc_table[i].phys) h = fnv(&g_dirty_ram_pc_table[i], sizeof g_dirty_ram_pc_table[i], h + i);
        r.pc_table = h;
        r.dispatch_bits = fnv(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap,
                              fnv(g_dirty_ram_dispatch_seg_bitmap, sizeof g_dirty_ram_dispatch_seg_bitmap));
        r.trace = tail_hash();
        r.started = fntrace_is_game_started();
        r.hook_runs = s_load_hook_runs;
        return r;
    }
    // The PC-table entry with the most entries below `below` (KSEG0 address; 0: none), its count
    // in *entries.
    static uint32_t most_entered(uint64_t* entries, uint64_t below = UINT64_MAX) {
        uint32_t target = 0;
        *entries = 0;
        for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i) {
            const DirtyRamPcEntry& e = g_dirty_ram_pc_table[i];
            if (e.phys && e.entries > *entries && e.entries < below) {
                *entries = e.entries;
                target = 0x80000000u | e.phys;
            }
        }
        return target;
    }
    // Where run_code's programs start, return to, and find the word they load (their stores go
    // 16 bytes past it).
    static constexpr uint32_t kBase = 0x80060000u, kStop = 0x80000F00u, kCounter = 0x80180000u;

    // Runs `code`, placed at `base`, from its first word to `stop` with the fast path off (mode 0),
    // on (1) or on in verify mode (2), `on` called just before; answers the registers and records
    // it leaves, as one line. *steady: whether rounds were made many at a time.
    std::string run_code(const std::vector<uint32_t>& code, uint32_t base, uint32_t stop, void (*on)(), int mode,
                         bool* steady = nullptr) {
        cvx_test::boot_interpreter(&cpu);
        interrupts_init();
        psx_next_service_cycle = UINT64_MAX;
        g_psx_interp_fast = mode == 0 ? 0 : 1;
        g_psx_interp_fast_verify = mode == 2 ? 1 : 0;
        EXPECT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        for (uint32_t i = 0; i < code.size(); ++i) psx_host_write_word(base + 4u * i, code[i]);
        psx_host_write_word(kCounter, 7);
        dirty_ram_reset_for_boot();
        psx_interp_fast_flush();
        std::memset(cvx_interp::s_target_answers, 0, sizeof cvx_interp::s_target_answers);
        std::memset(&g_site_dd954, 0, sizeof g_site_dd954);
        std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        psx_irq_diag_reset();
        fntrace_clear();
        cvx_interp::s_debug_poll_steps = 0;  // the debug poll's phase is the process's: each call starts it
        const uint64_t insns = g_dirty_ram_insns_run, blocks = g_dirty_ram_blocks_run,
                       window = g_dirty_window_dispatches, polls = g_dirty_debug_polls, spdom = g_spdom_seq,
                       entries = g_fntrace_seq, pumps = g_dirty_pump_count;
        on();
        cpu.gpr[29] = 0x801F0000u;
        g_fntrace_spdom_prev_sp = cpu.gpr[29];
        cpu.gpr[31] = kStop;
        cpu.gpr[2] = 0;
        const uint64_t rounds = g_interp_steady_rounds;
        psx_dispatch_impl(&cpu, base, stop);
        if (steady) *steady = g_interp_steady_rounds != rounds;
        fntrace_arm(0);
        g_psx_interp_fast_verify = -1;
        std::string regs;
        for (uint32_t r = 1; r < 32; ++r) regs += std::to_string(cpu.gpr[r]) + ",";
        return "regs " + regs + " pc " + std::to_string(cpu.pc) + " insns " +
               std::to_string(g_dirty_ram_insns_run - insns) + " blocks " +
               std::to_string(g_dirty_ram_blocks_run - blocks) + " window " +
               std::to_string(g_dirty_window_dispatches - window) + " debug polls " +
               std::to_string(g_dirty_debug_polls - polls) + " dispatches " +
               std::to_string(cvx_interp::s_debug_poll_steps) + " pumps " + std::to_string(g_dirty_pump_count - pumps) +
               " cycles " + std::to_string(psx_get_cycle_count()) + transfer_records(spdom, entries) + " executed " +
               std::to_string(fnv(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap)) + " ram " +
               std::to_string(psx_read_word(kCounter + 16u)) + " entry count " +
               std::to_string(cvx_interp::s_entry_poll_count) + " maintenance " + std::to_string(s_fast_maintenance) +
               " depth " + std::to_string(g_psx_dispatch_depth);
    }
    CPUState cpu;
};

TEST_F(DispatchInPlace, GameStartAtAnInPlaceDispatchRecordsAsTheRoundTrip) {
    // A target the run reaches many times by taken branches: the most dispatched PC-table entry.
    const Records first = run(true, 0);
    ASSERT_GT(first.blocks, 100u);
    uint64_t most = 0;
    const uint32_t target = most_entered(&most);
    ASSERT_GT(most, 10u);
    const Records plain = run(false, target);
    const Records fast = run(true, target);
    EXPECT_EQ(plain.started, 1);
    EXPECT_EQ(plain.hook_runs, 1);
    EXPECT_EQ(fast.str(false), plain.str(false));
    EXPECT_NEAR(static_cast<double>(fast.polls), static_cast<double>(plain.polls), 1.0) << fast.str() << " / " << plain.str();
    EXPECT_GT(plain.window, first.window) << "the entry's page counts as changed code after the start";
}

// The interrupt check at a branch found nothing pending; a hook that runs in the dispatcher pass
// between that check and the entry poll of the dispatch made in place (here the game's load
// hook at the game start) raises an interrupt: the entry poll asks the controller again, as the
// round trip's does, and every later check meets the pending interrupt.
TEST_F(DispatchInPlace, AnInterruptRaisedInThePassIsSeenByTheEntryPoll) {
    run(true, 0);
    uint64_t most = 0;
    const uint32_t target = most_entered(&most);
    ASSERT_GT(most, 10u);
    auto counters = [&](bool fast) {
        psx_irq_diag_reset();
        const Records r = run(fast, target, load_hook_raises_an_interrupt);
        uint64_t need_defer, need_irq, skip_none, skip_sr, skip_cooldown, skip_nested, entry, fast_sr, fast_none,
            checks, eval, delivered;
        psx_interrupt_delivery_diag(&need_defer, &need_irq, &skip_none, &skip_sr, &skip_cooldown, &skip_nested);
        psx_interrupt_check_path_diag(&entry, &fast_sr, &fast_none, &checks, &eval, &delivered);
        EXPECT_EQ(r.hook_runs, 1);
        EXPECT_EQ(i_stat & i_mask & 1u, 1u);
        EXPECT_EQ(cpu.cop0[12] & 1u, 0u) << "the guest's interrupts stay off, so nothing is delivered";
        return r.str(false) + " need_irq " + std::to_string(need_irq) + " skip_none " + std::to_string(skip_none) +
               " skip_sr " + std::to_string(skip_sr) + " entry " + std::to_string(entry) + " fast_sr " +
               std::to_string(fast_sr) + " fast_none " + std::to_string(fast_none) + " checks " +
               std::to_string(checks) + " delivered " + std::to_string(delivered);
    };
    const std::string plain = counters(false);
    const std::string fast = counters(true);
    EXPECT_EQ(fast, plain);
    EXPECT_EQ(plain.find(" skip_sr 0 "), std::string::npos) << "the entry polls after the start met the interrupt";
}

TEST_F(DispatchInPlace, CycleWatchSeesEveryDispatchEntry) {
    // The debug server's cycle watch observes each dispatch's entry PC; a dispatch made in place
    // must not slip past it. Armed for as many hits as the round trip makes at a target, its last
    // hit disarms it, and one more hit than that is never reached.
    run(false, 0);
    uint64_t most = 0;
    const uint32_t target = most_entered(&most, 1024u);
    ASSERT_GT(most, 10u);
    const uint32_t hits = static_cast<uint32_t>(most);
    for (const bool fast : {false, true}) {
        for (const uint32_t n : {hits, hits + 1u}) {
            SCOPED_TRACE(std::string(fast ? "fast" : "plain") + " n " + std::to_string(n));
            cyc_watch_arm(target, 0, n);
            run(fast, 0);
            const bool armed = (g_psx_interp_slow_armed & PSX_SLOW_DEBUG_TRAPS) != 0;
            EXPECT_EQ(armed, n > hits);
            cyc_watch_arm(target, 0, 1);
            cyc_watch_observe(target);  // disarms it
        }
    }
}

TEST_F(DispatchInPlace, DebugPollsComeEvery4096DispatchesInPlaceOrNot) {
    // Debug tools are answered between blocks every 4,096 dispatches while the guest runs long
    // interpreted stretches; dispatches made in place count, and the one that reaches a poll
    // takes the round trip, so the poll comes at the same dispatch either way.
    // (The count runs on from earlier dispatches, so a run may meet one poll more or fewer.)
    const Records plain = run(false, 0);
    const Records fast = run(true, 0);
    ASSERT_GT(plain.blocks, 8192u) << plain.str();
    EXPECT_EQ(plain.blocks, fast.blocks);
    EXPECT_EQ(plain.trace, fast.trace);
    for (const Records* r : {&plain, &fast})
        EXPECT_NEAR(static_cast<double>(r->polls), static_cast<double>(r->blocks) / 4096.0, 1.0) << r->str();
}

// The answers a dispatch in place keeps for its target (folded address, dirty and text answers,
// PC-table slot, dispatch-bitmap note) against the same dispatches with none kept: a change to
// the target made between two calls, each of which dispatches at it in place hundreds of times,
// leaves the same records as the round trip and as the call that had to find every answer anew.
TEST_F(DispatchInPlace, AnswersKeptForATargetFollowEveryChangeBetweenDispatches) {
    constexpr uint32_t kBase = 0x80060000u, kLoop = kBase + 8u, kStop = 0x80000F00u;
    const uint32_t code[] = {
        0x24080000u,  // addiu t0, zero, 0
        0x240A00C8u,  // addiu t2, zero, 200
        0x25080001u,  // loop: addiu t0, t0, 1   (the target kept; rewritten to step 2)
        0x24420003u,  // addiu v0, v0, 3
        0x150AFFFDu,  // bne   t0, t2, loop
        0x00000000u,  // nop
        0x03E00008u,  // jr    ra
        0x00000000u,  // nop
    };
    struct Case {
        const char* name;
        void (*change)();
    };
    const Case cases[] = {
        {"nothing changed", [] {}},
        {"code rewritten at the target through the bus", [] { psx_write_word(kLoop, 0x25080002u); }},
        {"the target's page made dirty", [] { dirty_ram_mark_executable_range(kLoop & 0x1FFFFFFFu, 4); }},
        {"the dispatch evidence cleared", [] { overlay_capture_clear_all_evidence(); }},
        {"the PC table emptied", [] { std::memset(g_dirty_ram_pc_table, 0, sizeof(DirtyRamPcEntry) * DIRTY_RAM_PC_TABLE_SIZE); }},
        {"PSX_FORCE_INTERP switched on", [] {
             setenv("PSX_FORCE_INTERP", "1", 1);
             dirty_ram_env_reload();
         }},
        {"the RAM size switched to 8 MiB", [] {
             psx_mod_set_main_ram_8mb(1);
             psx_ram_apply_size_request();
         }},
    };
    // mode 0: the round trip (fast path off); 1: in place, answers kept across the change;
    // 2: in place, every kept answer dropped after the change.
    auto call_twice = [&](int mode, void (*change)()) {
        cvx_test::boot_interpreter(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        g_psx_interp_fast = mode == 0 ? 0 : 1;
        EXPECT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        for (uint32_t i = 0; i < sizeof code / 4; ++i) psx_host_write_word(kBase + 4u * i, code[i]);
        dirty_ram_reset_for_boot();
        std::memset(cvx_interp::s_target_answers, 0, sizeof cvx_interp::s_target_answers);
        std::string out;
        for (int call = 0; call < 2; ++call) {
            if (call == 1) {
                change();
                if (mode == 2) std::memset(cvx_interp::s_target_answers, 0, sizeof cvx_interp::s_target_answers);
            }
            const uint64_t insns = g_dirty_ram_insns_run, blocks = g_dirty_ram_blocks_run,
                           window = g_dirty_window_dispatches;
            cpu.gpr[29] = 0x801FFF00u;
            cpu.gpr[31] = kStop;
            cpu.gpr[2] = 0;
            psx_dispatch_impl(&cpu, kBase, kStop);
            uint64_t h = 0;
            for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i)
                if (g_dirty_ram_pc_table[i].phys) h = fnv(&g_dirty_ram_pc_table[i], sizeof g_dirty_ram_pc_table[i], h + i);
            out += " | v0 " + std::to_string(cpu.gpr[2]) + " pc " + std::to_string(cpu.pc) + " insns " +
                   std::to_string(g_dirty_ram_insns_run - insns) + " blocks " +
                   std::to_string(g_dirty_ram_blocks_run - blocks) + " window " +
                   std::to_string(g_dirty_window_dispatches - window) + " cycles " +
                   std::to_string(psx_get_cycle_count()) + " pc_table " + std::to_string(h) + " bits " +
                   std::to_string(fnv(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap,
                                      fnv(g_dirty_ram_dispatch_seg_bitmap, sizeof g_dirty_ram_dispatch_seg_bitmap))) +
                   " trace " + std::to_string(tail_hash()) + " chain " +
                   std::to_string(g_dirty_interp_chain_target);
        }
        unsetenv("PSX_FORCE_INTERP");
        dirty_ram_env_reload();
        psx_mod_set_main_ram_8mb(0);
        psx_ram_apply_size_request();
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = call_twice(0, c.change);
        const std::string kept = call_twice(1, c.change);
        const std::string dropped = call_twice(2, c.change);
        EXPECT_EQ(kept, plain);
        EXPECT_EQ(kept, dropped);
    }
    // The rewritten step is what the second call ran: 100 rounds instead of 200.
    EXPECT_NE(call_twice(1, cases[1].change).find("| v0 300 "), std::string::npos);
}

// A loop around a call, its branch back a dispatch made in place, run to the end against the
// round trip, each case with one switch that the common transfer must see: every record either
// way, and fast on in verify mode too.
int s_override_calls = 0;
void count_entry(CPUState*, uint32_t) { ++s_override_calls; }
TEST_F(DispatchInPlace, CommonTransfersRecordAsTheRoundTripWhateverIsSwitchedOn) {
    constexpr uint32_t kBase = 0x80060000u, kStop = 0x80000F00u, kSite = 0x8001A954u;
    struct Case {
        const char* name;
        uint32_t base;     // the code's address (the loop's head 16 bytes on, the function 64)
        uint32_t sp_step;  // added to sp every round
        bool stop_at_loop;  // the dispatch's stop address is the loop's head
        void (*on)();       // switched on before the call
        void (*off)() = nullptr;  // switched off after it
    };
    const Case cases[] = {
        {"nothing switched on", kBase, 0, false, [] {}},
        {"the stack moving to another 64 KiB region every 64 rounds", kBase, 0x400u, false, [] {}},
        {"the loop's head at a counted site", kSite - 0x10u, 0, false, [] {}},
        {"the stop address at the loop's head", kBase, 0, true, [] {}},
        {"an interrupt waiting with the guest's interrupts off", kBase, 0, false, [] {
             i_mask |= 1u;
             i_stat |= 1u;
         }},
        {"every function entry traced", kBase, 0, false, [] { fntrace_arm(0xFFFFFFFFu); }},
        {"a function override hook that takes nothing", kBase, 0, false, [] {
             g_psx_func_override_hook = [](CPUState*, uint32_t) {
                 ++s_override_calls;
                 return 0;
             };
             psx_dispatch_switches_refresh();  // written directly, as no setter takes a bare hook
         }, [] {
             g_psx_func_override_hook = nullptr;
             psx_dispatch_switches_refresh();
         }},
        // Switched on through their setters, which keep the switch word the common transfer reads.
        {"a function override at the loop's head that handles nothing", kBase, 0, false, [] {
             func_override_add("loop head", kBase + 0x10u, [](CPUState*) {
                 ++s_override_calls;
                 return 0;
             }, 0);
             func_override_install();  // as a plugin's activation installs what it added
         }, [] { func_override_reset_for_tests(); }},
        {"a game function-entry hook at the loop's head", kBase, 0, false, [] {
             static const uint32_t head = kBase + 0x10u;
             psx_game_set_function_entries(count_entry, &head, 1);
         }, [] { psx_game_set_function_entries(count_entry, nullptr, 0); }},
        {"the parity trace armed", kBase, 0, false, [] { parity_trace_arm(1); }, [] { parity_trace_arm(0); }},
        // The game's entry at the loop's head: every road must mark the game started there.
        {"the game-start watch on", kBase, 0, false, [] { fntrace_set_game_range(kBase + 0x10u, 0); },
         [] { fntrace_set_game_range(0, 0); }},
        {"text translation capturing", kBase, 0, false, [] {
             setenv("PSX_XLATE_CAPTURE", "1", 1);
             text_xlate_init("", "");
         }, [] {
             unsetenv("PSX_XLATE_CAPTURE");
             cvx::xlate::testing_reset();
         }},
    };
    auto call = [&](const Case& cs, int mode) {  // 0: fast off, 1: fast on, 2: fast on in verify mode
        cvx_test::boot_interpreter(&cpu);
        interrupts_init();  // no interrupt left waiting by the case before
        psx_next_service_cycle = UINT64_MAX;
        g_psx_interp_fast = mode == 0 ? 0 : 1;
        g_psx_interp_fast_verify = mode == 2 ? 1 : 0;
        EXPECT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        const uint32_t b = cs.base, fn = b + 0x40u;
        const uint32_t code[] = {
            0x03E08021u,                             // addu  s0, ra, zero
            0x03A08821u,                             // addu  s1, sp, zero
            0x24080000u,                             // addiu t0, zero, 0
            0x240A0258u,                             // addiu t2, zero, 600
            0x25080001u,                             // loop: addiu t0, t0, 1
            0x0C000000u | ((fn >> 2) & 0x3FFFFFFu),  // jal   fn
            0x00000000u,                             // nop
            0x03ABE821u,                             // addu  sp, sp, t3
            0x150AFFFBu,                             // bne   t0, t2, loop
            0x00000000u,                             // nop
            0x02000008u,                             // jr    s0
            0x0220E821u,                             // addu  sp, s1, zero
        };
        for (uint32_t i = 0; i < sizeof code / 4; ++i) psx_host_write_word(b + 4u * i, code[i]);
        psx_host_write_word(fn, 0x24420003u);       // fn: addiu v0, v0, 3
        psx_host_write_word(fn + 4u, 0x03E00008u);  //     jr    ra
        psx_host_write_word(fn + 8u, 0x00000000u);  //     nop
        dirty_ram_reset_for_boot();
        std::memset(cvx_interp::s_target_answers, 0, sizeof cvx_interp::s_target_answers);
        std::memset(&g_site_dd954, 0, sizeof g_site_dd954);
        psx_irq_diag_reset();
        fntrace_clear();
        const uint64_t insns = g_dirty_ram_insns_run, blocks = g_dirty_ram_blocks_run,
                       window = g_dirty_window_dispatches, spdom = g_spdom_seq, entries = g_fntrace_seq;
        cs.on();
        cpu.gpr[29] = 0x801F0000u;
        g_fntrace_spdom_prev_sp = cpu.gpr[29];  // the stack-move reference left by the call before
        cpu.gpr[11] = cs.sp_step;
        cpu.gpr[31] = kStop;
        cpu.gpr[2] = 0;
        s_override_calls = 0;
        psx_dispatch_impl(&cpu, cs.base, cs.stop_at_loop ? cs.base + 0x10u : kStop);
        const int started = fntrace_is_game_started();
        if (cs.off) cs.off();
        fntrace_arm(0);
        g_psx_interp_fast_verify = -1;
        return "v0 " + std::to_string(cpu.gpr[2]) + " sp " + std::to_string(cpu.gpr[29]) + " pc " +
               std::to_string(cpu.pc) + " insns " + std::to_string(g_dirty_ram_insns_run - insns) + " blocks " +
               std::to_string(g_dirty_ram_blocks_run - blocks) + " window " +
               std::to_string(g_dirty_window_dispatches - window) + " cycles " + std::to_string(psx_get_cycle_count()) +
               transfer_records(spdom, entries) + " override " + std::to_string(s_override_calls) + " started " +
               std::to_string(started);
    };
    const std::vector<std::string> results = same_on_every_road(cases, call);
    // Each case's switch shows in the records it must change.
    EXPECT_NE(results[0].find("v0 1800 "), std::string::npos) << results[0];
    EXPECT_NE(results[0].find(" stack moves 0 "), std::string::npos) << results[0];
    EXPECT_NE(results[1].find("v0 1800 "), std::string::npos) << results[1];
    EXPECT_EQ(results[1].find(" stack moves 0 "), std::string::npos) << results[1];
    EXPECT_EQ(results[2].find(" site 0/0 "), std::string::npos) << results[2];
    EXPECT_EQ(results[3].find("v0 1800 "), std::string::npos) << results[3];
    EXPECT_EQ(results[4].find(" skip_sr 0 "), std::string::npos) << results[4];
    EXPECT_EQ(results[5].find(" entries 0 "), std::string::npos) << results[5];
    EXPECT_EQ(results[6].find(" override 0"), std::string::npos) << results[6];
    EXPECT_EQ(results[7].find(" override 0"), std::string::npos) << results[7];
    EXPECT_EQ(results[8].find(" override 0"), std::string::npos) << results[8];
    EXPECT_NE(results[10].find(" started 1"), std::string::npos) << results[10];
    EXPECT_NE(results[0].find(" started 0"), std::string::npos) << results[0];
    EXPECT_EQ(g_psx_dispatch_switches, psx_dispatch_switches_from_switches());
    EXPECT_EQ(g_psx_dispatch_switches & ~PSX_DSW_ENTRY_TRACE, 0u) << "a switch left on";
}

// Guest loops whose taken branches are common transfers, so that each run after the first follows
// the one before without going back to the run loop, each case with something that makes the
// chain hand back to it (the debug poll every 4,096th dispatch comes in every case, and the entry
// poll every 64th entry, whose quiet check the chain makes on its way): run to the end with the
// fast path off, on, and on in verify mode, every record the same.
TEST_F(DispatchInPlace, LinkedTransfersRecordAsTheRoundTrip) {
    // 0x3C1C8018 lui gp, 0x8018 (the counter); 0x03E08021 addu s0, ra, zero; 0x02000008 jr s0.
    const std::vector<uint32_t> wait = {
        0x03E08021u, 0x3C1C8018u, 0x24080000u, 0x240A1400u,  // t0 = 0, t2 = 5,120 rounds
        0x8F890000u,                                         // loop: lw t1, 0(gp)
        0x25080001u,                                         // addiu t0, t0, 1
        0x150AFFFDu,                                         // bne t0, t2, loop
        0x00491021u,                                         // addu v0, v0, t1 (delay slot)
        0x02000008u, 0x00000000u,
    };
    // Two runs that alternate, each closed by its own branch.
    const std::vector<uint32_t> alternate = {
        0x03E08021u, 0x3C1C8018u, 0x24021400u,  // v0 = 5,120
        0x8F840000u,                            // lw a0, 0(gp)
        0x10000003u, 0x00000000u,               // b test
        0x10400005u, 0x00000000u,               // wait: beqz v0, out
        0x8F830000u, 0x00000000u,               // test: lw v1, 0(gp)
        0x1083FFFBu,                            // beq a0, v1, wait
        0x2442FFFFu,                            // addiu v0, v0, -1 (delay slot)
        0x02000008u, 0x00000000u,               // out: jr s0
    };
    // A run with instructions through the plain path inside it (a COP0 read, a byte load from
    // the scratchpad), a multiply, and a store into RAM each round.
    const std::vector<uint32_t> mixed = {
        0x03E08021u, 0x3C1C8018u, 0x24080000u, 0x240A0600u, 0x3C0D1F80u,  // t5 = scratchpad
        0x40036000u,                                                       // loop: mfc0 v1, sr
        0x81A90000u,                                                       // lb t1, 0(t5)
        0x01080018u,                                                       // mult t0, t0
        0x00006012u,                                                       // mflo t4
        0xAF8C0010u,                                                       // sw t4, 16(gp)
        0x25080001u,                                                       // addiu t0, t0, 1
        0x150AFFF9u,                                                       // bne t0, t2, loop
        0x00491021u,                                                       // addu v0, v0, t1
        0x02000008u, 0x00000000u,
    };
    // The stack moving to another 64 KiB region every round, put back at the end.
    const std::vector<uint32_t> stack = {
        0x03E08021u, 0x03A08821u, 0x24080000u, 0x240A0300u, 0x3C0B0001u,  // t3 = 0x10000
        0x25080001u,                                                       // loop: addiu t0, t0, 1
        0x150AFFFEu,                                                       // bne t0, t2, loop
        0x03ABE821u,                                                       // addu sp, sp, t3
        0x02000008u, 0x0220E821u,                                          // jr s0; sp = s1
    };
    // A store every eighth round into the loop's own page (past its code): the loop's two runs
    // are known, then a round through a run with the store in it, which moves what the
    // answers of both were found under, then known again.
    const std::vector<uint32_t> store_now_and_then = {
        0x03E08021u, 0x3C1C8018u, 0x3C118006u,  // s1 = the code's base
        0x24080000u, 0x240A1400u,               // t0 = 0, t2 = 5,120 rounds
        0x8F890000u,                            // loop: lw t1, 0(gp)
        0x25080001u,                            // addiu t0, t0, 1
        0x310B0007u,                            // andi t3, t0, 7
        0x15600002u,                            // bnez t3, skip
        0x00491021u,                            // addu v0, v0, t1 (delay slot)
        0xAE280100u,                            // sw t0, 0x100(s1)
        0x150AFFF9u,                            // skip: bne t0, t2, loop
        0x00000000u, 0x02000008u, 0x00000000u,
    };
    // Two runs that alternate 16 KiB apart, so that they share their decoded-run slot and their
    // target-answer entry: each takes the other's place every round. (They share their
    // instruction-cache lines too, which the fast path would leave to the plain path: the case
    // runs with the cache model off.)
    std::vector<uint32_t> far_apart(0x4018u / 4u + 6u, 0u);
    const uint32_t near_words[] = {
        0x03E08021u, 0x3C1C8018u, 0x24021400u,  // v0 = 5,120
        0x8F840000u,                            // lw a0, 0(gp)
        0x10000001u, 0x00000000u,               // b back
        0x14400FFFu, 0x00000000u,               // back: bnez v0, far (base + 0x4018)
        0x02000008u, 0x00000000u,               // out: jr s0
    };
    const uint32_t far_words[] = {
        0x8F830000u, 0x00000000u,  // far: lw v1, 0(gp)
        0x1083EFFDu,               // beq a0, v1, back
        0x2442FFFFu,               // addiu v0, v0, -1 (delay slot)
        0x08018008u, 0x00000000u,  // j out
    };
    std::copy(std::begin(near_words), std::end(near_words), far_apart.begin());
    std::copy(std::begin(far_words), std::end(far_words), far_apart.begin() + 0x4018u / 4u);
    // Steady loops, whose rounds the fast path makes many at a time: a count by threes up to a
    // register's value, and a count down by threes to its sign's change (ending at -1).
    const std::vector<uint32_t> by_threes = {
        0x03E08021u, 0x3C1C8018u, 0x24080000u, 0x240A3C00u,  // t0 = 0, t2 = 15,360
        0x8F890000u,                                         // loop: lw t1, 0(gp)
        0x25080003u,                                         // addiu t0, t0, 3
        0x150AFFFDu, 0x00000000u,                            // bne t0, t2, loop
        0x02000008u, 0x00000000u,
    };
    const std::vector<uint32_t> to_sign = {
        0x03E08021u, 0x24081388u,  // t0 = 5,000
        0x2508FFFDu,               // loop: addiu t0, t0, -3
        0x1D00FFFEu, 0x00000000u,  // bgtz t0, loop
        0x02000008u, 0x00000000u,
    };
    // Not steady though every round loads the same word: the moving count is the load's address.
    const std::vector<uint32_t> table_walk = {
        0x03E08021u, 0x3C088018u, 0x3C0A8018u, 0x354A4000u,  // t0 = the counter, t2 = 16 KiB past it
        0x8D090000u,                                         // loop: lw t1, 0(t0)
        0x25080004u,                                         // addiu t0, t0, 4
        0x150AFFFDu, 0x00000000u,                            // bne t0, t2, loop
        0x02000008u, 0x00000000u,
    };
    // A store into RAM past the code every round, in the branch's delay slot: the loop's runs stay
    // known across the stores, which move nothing their answers were found under.
    const std::vector<uint32_t> fill = {
        0x03E08021u, 0x3C1C8018u, 0x24080000u, 0x240A1400u,  // t0 = 0, t2 = 5,120 rounds
        0x25080001u,                                         // loop: addiu t0, t0, 1
        0x150AFFFEu,                                         // bne t0, t2, loop
        0xAF880020u,                                         // sw t0, 32(gp) (delay slot)
        0x02000008u, 0x00000000u,
    };
    // Two runs that alternate, one of them storing in its branch's delay slot.
    const std::vector<uint32_t> alternate_store = {
        0x03E08021u, 0x3C1C8018u, 0x24021400u,  // v0 = 5,120
        0x8F840000u,                            // lw a0, 0(gp)
        0x10000003u, 0x00000000u,               // b test
        0x10400005u, 0xAF820020u,               // wait: beqz v0, out; sw v0, 32(gp)
        0x8F830000u, 0x00000000u,               // test: lw v1, 0(gp)
        0x1083FFFBu,                            // beq a0, v1, wait
        0x2442FFFFu,                            // addiu v0, v0, -1 (delay slot)
        0x02000008u, 0x00000000u,               // out: jr s0
    };
    struct Case {
        const char* name;
        const std::vector<uint32_t>* code;
        uint32_t base;
        uint32_t stop_word = 0;  // the dispatch's stop address: this word of the code (0: none)
        void (*on)() = [] {};
        int steady = -1;  // 1: the fast path makes rounds many at a time, 0: never (-1: either)
    };
    const Case cases[] = {
        {"one run each round", &wait, kBase},
        {"two runs that alternate", &alternate, kBase},
        {"plain instructions, a multiply and a store in the run", &mixed, kBase},
        {"the loop across a page boundary", &wait, kBase + 0xFE8u},
        {"the loop's head at a counted site", &wait, 0x8001A954u - 0x10u},
        {"the stack moving every round", &stack, kBase},
        {"the stop address at the loop's head", &wait, kBase, 4},
        {"an interrupt waiting with the guest's interrupts off", &wait, kBase, 0, [] {
             i_mask |= 1u;
             i_stat |= 1u;
         }},
        {"every function entry traced", &alternate, kBase, 0, [] { fntrace_arm(0xFFFFFFFFu); }},
        {"a store every eighth round", &store_now_and_then, kBase},
        {"two runs that share their slots", &far_apart, kBase, 0, [] { g_psx_icache_active = 0; }},
        {"two runs that alternate, made many rounds at a time", &alternate, kBase, 0, [] {}, 1},
        {"a count by threes to a register's value", &by_threes, kBase, 0, [] {}, 1},
        {"a count down to its sign's change", &to_sign, kBase, 0, [] {}, 1},
        {"an accumulating loop", &wait, kBase, 0, [] {}, 0},
        {"a table walk", &table_walk, kBase, 0, [] {}, 0},
        // The entry count is 32 bits wide and its poll no longer ends a step: steps made across
        // its wrap. (The maintenance and debug polls, whose periods divide 2^32, end a step where
        // their counts wrap.)
        {"a count by threes while the entry count wraps", &by_threes, kBase, 0,
         [] { cvx_interp::s_entry_poll_count = 0xFFFFF800u; }, 1},
        {"a store into RAM each round", &fill, kBase, 0, [] {}, 0},
        {"two runs that alternate, one storing", &alternate_store, kBase, 0, [] {}, 0},
    };
    std::vector<std::string> wrong_steadiness;
    auto call = [&](const Case& cs, int mode) {  // 0: fast off, 1: fast on, 2: fast on in verify mode
        bool made = false;
        const std::string records =
            run_code(*cs.code, cs.base, cs.stop_word ? cs.base + 4u * cs.stop_word : kStop, cs.on, mode, &made);
        // Verify mode runs the rounds one by one, and counts the steps it found right.
        if (cs.steady >= 0 && made != (mode >= 1 && cs.steady == 1))
            wrong_steadiness.push_back(std::string(cs.name) + " in mode " + std::to_string(mode));
        return records;
    };
    const std::vector<std::string> results = same_on_every_road(cases, call);
    // The loops ran to their end, and the debug poll came during the long ones.
    EXPECT_NE(results[0].find(" pc 0 "), std::string::npos) << results[0];
    EXPECT_EQ(results[0].find(" debug polls 0 "), std::string::npos) << results[0];
    EXPECT_EQ(results[4].find(" site 0/0 "), std::string::npos) << results[4];
    EXPECT_EQ(results[5].find(" stack moves 0 "), std::string::npos) << results[5];
    EXPECT_EQ(results[7].find(" skip_sr 0 "), std::string::npos) << results[7];
    EXPECT_EQ(results[8].find(" entries 0 "), std::string::npos) << results[8];
    EXPECT_NE(results[9].find(" pc 0 "), std::string::npos) << results[9];
    EXPECT_NE(results[10].find(" pc 0 "), std::string::npos) << results[10];
    EXPECT_TRUE(wrong_steadiness.empty()) << testing::PrintToString(wrong_steadiness);
    EXPECT_EQ(results[results.size() - 3].find(" entry count 4294"), std::string::npos)
        << "the entry count did not wrap";
    EXPECT_EQ(g_psx_dispatch_switches, psx_dispatch_switches_from_switches());
    psx_icache_reset();
}

// Calls from interpreted code each run their callee in a nested dispatcher loop; the common ones
// (clean text, nothing armed) make that loop's first dispatch without its tests. Both must leave
// the records of the full road, whatever falls on a callee's dispatch.
TEST_F(DispatchInPlace, CallsRecordAsTheRoundTrip) {
    const auto jal = [](uint32_t to) { return 0x0C000000u | ((to >> 2) & 0x3FFFFFFu); };
    // The loop calls the function at `callee` 1,024 times, through a JAL or (`jalr`) a JALR on t9,
    // `slot` in the call's delay slot, after a load into t1 (`load`: the call is its delay slot) or
    // a nop; at base + 0x40 a leaf, at base + 0x60 a function with a stack frame that calls it.
    constexpr uint32_t kAddiu = 0x00711821u;   // addu v1, v1, s1
    constexpr uint32_t kReadsRa = 0x03E02021u; // addu a0, ra, zero
    constexpr uint32_t kStore = 0xAF910010u;   // sw s1, 16(gp)
    constexpr uint32_t kLoad = 0x8F8A0000u;    // lw t2, 0(gp)
    const auto program = [&](uint32_t base, uint32_t callee, bool jalr, uint32_t slot, bool load) {
        std::vector<uint32_t> w(0x80u / 4u, 0u);
        const uint32_t head[] = {
            0x03E08021u,                       // addu s0, ra, zero
            0x24110400u,                       // addiu s1, zero, 1,024
            0x3C190000u | (callee >> 16),      // lui t9, callee
            0x37390000u | (callee & 0xFFFFu),  // ori t9, t9, callee
            0x3C1C8018u,                       // lui gp, the counter
            load ? 0x8F890000u : 0u,           // loop: lw t1, 0(gp) / nop
            jalr ? 0x0320F809u : jal(callee),  // jal callee / jalr t9
            slot,                              // (delay slot)
            0x2631FFFFu,                       // addiu s1, s1, -1
            0x1620FFFBu, 0x00000000u,          // bnez s1, loop
            0x02000008u, 0x00000000u,          // jr s0
        };
        std::copy(std::begin(head), std::end(head), w.begin());
        w[0x40 / 4] = 0x03E00008u;  // leaf: jr ra
        w[0x44 / 4] = 0x24420001u;  //       addiu v0, v0, 1 (delay slot)
        const uint32_t framed[] = {
            0x27BDFFF8u,               // addiu sp, sp, -8
            0xAFBF0000u,               // sw ra, 0(sp)
            jal(base + 0x40u),         // jal leaf
            0x24420002u,               // addiu v0, v0, 2 (delay slot)
            0x8FBF0000u, 0x00000000u,  // lw ra, 0(sp)
            0x03E00008u, 0x27BD0008u,  // jr ra; addiu sp, sp, 8
        };
        std::copy(std::begin(framed), std::end(framed), w.begin() + 0x60 / 4);
        return w;
    };
    constexpr uint32_t kSite = 0x8001A954u;  // a counted site, whose calls take the full road
    const std::vector<uint32_t> to_leaf = program(kBase, kBase + 0x40u, false, kAddiu, false);
    const std::vector<uint32_t> nested = program(kBase, kBase + 0x60u, false, kAddiu, false);
    const std::vector<uint32_t> through_t9 = program(kBase, kBase + 0x60u, true, kAddiu, false);
    const std::vector<uint32_t> to_site = program(kSite - 0x40u, kSite, false, kAddiu, false);
    const std::vector<uint32_t> slot_reads_ra = program(kBase, kBase + 0x40u, false, kReadsRa, false);
    const std::vector<uint32_t> slot_stores = program(kBase, kBase + 0x40u, false, kStore, false);
    const std::vector<uint32_t> slot_loads = program(kBase, kBase + 0x40u, false, kLoad, false);
    const std::vector<uint32_t> after_load = program(kBase, kBase + 0x40u, false, kAddiu, true);
    struct Case {
        const char* name;
        const std::vector<uint32_t>* code;
        uint32_t base;
        void (*on)() = [] {};
    };
    const Case cases[] = {
        {"calls to a leaf", &to_leaf, kBase},
        {"calls to a function with a stack frame that calls the leaf", &nested, kBase},
        {"calls through a register", &through_t9, kBase},
        {"calls to a counted site", &to_site, kSite - 0x40u},
        {"a delay slot that reads ra", &slot_reads_ra, kBase},
        {"a delay slot that stores", &slot_stores, kBase},
        {"a delay slot that loads", &slot_loads, kBase},
        {"a call in a load's delay slot", &after_load, kBase},
        {"an interrupt waiting with the guest's interrupts off", &nested, kBase, [] {
             i_mask |= 1u;
             i_stat |= 1u;
         }},
        {"every function entry traced", &nested, kBase, [] { fntrace_arm(0xFFFFFFFFu); }},
        // A round makes three dispatches (the two callees' and the loop's own): the debug poll, due
        // at every 4,096th, falls on each of them as its count's phase says.
        {"the debug poll, first phase", &nested, kBase, [] { cvx_interp::s_debug_poll_steps = 3000u; }},
        {"the debug poll, second phase", &nested, kBase, [] { cvx_interp::s_debug_poll_steps = 3001u; }},
        {"the debug poll, third phase", &nested, kBase, [] { cvx_interp::s_debug_poll_steps = 3002u; }},
    };
    auto call = [&](const Case& cs, int mode) { return run_code(*cs.code, cs.base, kStop, cs.on, mode); };
    const std::vector<std::string> results = same_on_every_road(cases, call);
    // Every call returned: the loop ran to its end at the stop address, each call counted in v0.
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_NE(results[i].find(" pc 0 "), std::string::npos) << cases[i].name << ": " << results[i];
        EXPECT_NE(results[i].find(" depth 0"), std::string::npos) << cases[i].name << ": " << results[i];
        const bool to_the_leaf = cases[i].code != &nested && cases[i].code != &through_t9;
        EXPECT_EQ(results[i].rfind(to_the_leaf ? "regs 0,1024," : "regs 0,3072,", 0), 0u)
            << cases[i].name << ": " << results[i];
    }
    EXPECT_EQ(results[3].find(" site 0/0 "), std::string::npos) << results[3];
    // a0 holds the return address the delay slot read; the store's word is the last count.
    EXPECT_NE(results[4].find("regs 0,1024,0," + std::to_string(kBase + 0x20u) + ","), std::string::npos)
        << results[4];
    EXPECT_NE(results[5].find(" ram 1 "), std::string::npos) << results[5];
    EXPECT_EQ(results[9].find(" entries 0 "), std::string::npos) << results[9];
    for (size_t i = 10; i < 13; ++i) EXPECT_EQ(results[i].find(" debug polls 0 "), std::string::npos) << results[i];
}

// A due entry poll whose check is the quiet one is made in place, and the dispatch goes on as if
// only records were made: it must leave every record the check itself leaves. Where the check is
// not the quiet one (cycles to commit, the maintenance due, an interrupt waiting, guest time
// frozen), the check itself runs.
TEST_F(DispatchInPlace, EntryPollMadeInPlaceLeavesWhatItsCheckLeaves) {
    constexpr uint32_t kTo = 0x80060040u;
    struct Case {
        const char* name;
        void (*set)();
        bool in_place;
    };
    const Case cases[] = {
        {"nothing pending", [] {}, true},
        {"cycles waiting to be committed", [] { g_psx_cyc_batch = 12; }, false},
        {"the maintenance due", [] { s_fast_maintenance = 0x3FFFu; }, false},
        {"an interrupt waiting with the guest's interrupts off", [] {
             i_mask |= 1u;
             i_stat |= 1u;
         }, false},
        {"guest time frozen", [] {
             g_psx_guest_time_frozen = 1;
             psx_irq_rare_refresh();
         }, false},
    };
    auto records = [&](const Case& cs, bool in_place) {
        cvx_test::boot_interpreter(&cpu);
        interrupts_init();
        psx_irq_diag_reset();
        psx_next_service_cycle = UINT64_MAX;
        cpu.gpr[8] = 0x1234u;
        cpu.pc = 0;
        s_fast_maintenance = 5;
        g_psx_cyc_batch = 0;
        (void)psx_idle_skip_is_enabled();  // the switch read, as the first check reads it
        psx_irq_rare_refresh();
        cs.set();
        const bool quiet = cvx_interp::quiet_check_ahead(&cpu);
        bool left;
        if (in_place) {
            left = cvx_interp::entry_poll_step(&cpu, kTo, true) == cvx_interp::Step::leave;
        } else {
            left = cvx_interp::entry_poll_check(&cpu, kTo);
        }
        uint64_t need_defer, need_irq, skip_none, skip_sr, skip_cooldown, skip_nested, entry, fast_sr, fast_none,
            checks, eval, delivered;
        psx_interrupt_delivery_diag(&need_defer, &need_irq, &skip_none, &skip_sr, &skip_cooldown, &skip_nested);
        psx_interrupt_check_path_diag(&entry, &fast_sr, &fast_none, &checks, &eval, &delivered);
        std::string r = std::string(quiet ? "quiet" : "not quiet") + (left ? " left" : " stayed") + " pc " +
                        std::to_string(cpu.pc) + " t0 " + std::to_string(cpu.gpr[8]) + " sr " +
                        std::to_string(cpu.cop0[12]) + " cause " + std::to_string(cpu.cop0[13]) + " cycles " +
                        std::to_string(psx_cycle_count) + "+" + std::to_string(g_psx_cyc_batch) + " at_calls " +
                        std::to_string(psx_hr_interrupt_at_calls) + " maintenance " +
                        std::to_string(s_fast_maintenance) + " last_pump " +
                        std::to_string(cvx_interp::s_last_pump_insns) + " entry " + std::to_string(entry) +
                        " fast_sr " + std::to_string(fast_sr) + " fast_none " + std::to_string(fast_none) +
                        " checks " + std::to_string(checks) + " eval " + std::to_string(eval) + " delivered " +
                        std::to_string(delivered) + " skip_sr " + std::to_string(skip_sr) + " ld " +
                        std::to_string(cvx_interp::g_ld.armed);
        g_psx_guest_time_frozen = 0;
        psx_irq_rare_refresh();
        g_psx_cyc_batch = 0;
        return r;
    };
    for (const Case& cs : cases) {
        const std::string check = records(cs, false), made = records(cs, true);
        EXPECT_EQ(made, check) << cs.name;
        EXPECT_EQ(check.rfind(cs.in_place ? "quiet stayed" : "not quiet", 0), 0u) << cs.name << ": " << check;
    }
}

}  // namespace
