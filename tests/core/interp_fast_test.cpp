// The interpreter's fast path against the plain one: every case runs twice from the same start,
// fast path off and then on (with verify mode replaying each fast segment), and everything the
// machine keeps must come out the same: the CPU record byte for byte, guest cycles, instruction
// and dispatch counts, device services, RAM, the executed-code bitmaps, the instruction-cache
// tags and the dispatch PC table. The cases are the ones a pre-decoded run can get wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/bios_dispatch.h"
#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "core/interp/interp_fast.h"
#include "machine/load_delay_slot.h"
#include "core/interp/interp_steady.h"
#include "machine/interp_evidence.h"
#include "core/interp_iface.h"
#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "machine/ram_store_switches.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "machine/bios_registry.h"
#include "machine/cycle_scale.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/interrupt_diag.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/load_timing.h"
#include "dma/dma.h"
#include "machine/debug_hooks.h"
#include "machine/scheduler.h"
#include "machine/traps.h"
#include "mods/mod_dispatch_hooks.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_patch_sites.h"
#include "machine/overlay_watch.h"
#include "overlay/overlay_capture.h"
#include "present/text_xlate.h"
#include "machine/overlay_hooks.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kRam = 0x80100000u;   // code written at run time
constexpr uint32_t kText = 0x80020000u;  // the game's text, clean
constexpr uint32_t kData = 0x80140000u;
constexpr uint32_t kStop = 0x80000F00u;  // the return address the runs end at

// A loop case four ways: loads timed and untimed, from clean text and from code written at run
// time; f(name, timed, at) runs one, its name telling which.
template <class F>
void each_load_timing_and_text(const char* case_name, F&& f) {
    for (const int timed : {1, 0})
        for (uint32_t at : {kText, kRam})
            f(std::string(case_name) + (timed ? ", timed loads" : ", untimed loads") +
                  (at == kText ? ", clean text" : ", written code"),
              timed, at);
}

uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
uint32_t MTC0(uint32_t rt, uint32_t rd) { return (16u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t NOP = 0;
constexpr uint32_t JR_RA = 0x03E00008u;
// Registers.
constexpr uint32_t V0 = 2, V1 = 3, A0 = 4, A1 = 5, A2 = 6, T0 = 8, T1 = 9, T2 = 10, T3 = 11, RA = 31;

uint64_t fnv(const void* p, size_t n, uint64_t h = 1469598103934665603ull) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

struct Digest {
    std::vector<unsigned char> cpu;
    uint64_t cycles = 0, insns = 0, blocks = 0, dispatches = 0, services = 0, pumps = 0;
    uint64_t ram = 0, bits = 0, tags = 0, pc_table = 0;
    // Interrupt checks made (every path) and those made for a given resume PC.
    uint64_t checks = 0, checks_at = 0;
    // What the dispatcher passes leave: the function-entry trace, the dispatch bitmaps, the
    // interrupt pump's widest gap, PC-zero ends.
    uint64_t trace = 0, dispatch_bits = 0, max_gap = 0, pczero = 0;
    uint32_t istat = 0;
    uint64_t fast_runs = 0, verified = 0;
    // RAM loads the timing model ran, by width (byte, halfword, word). Verify mode's replays run
    // their loads again, so only a fast run without it is compared on these.
    uint64_t loads[3] = {};
};

void expect_same(const Digest& plain, const Digest& fast, const char* name) {
    ASSERT_EQ(plain.cpu.size(), fast.cpu.size());
    for (size_t i = 0; i < plain.cpu.size(); ++i)
        ASSERT_EQ(plain.cpu[i], fast.cpu[i]) << name << ": CPU record byte " << i;
    EXPECT_EQ(plain.cycles, fast.cycles) << name << ": cycles";
    EXPECT_EQ(plain.insns, fast.insns) << name << ": instructions";
    EXPECT_EQ(plain.blocks, fast.blocks) << name << ": blocks";
    EXPECT_EQ(plain.dispatches, fast.dispatches) << name << ": window dispatches";
    EXPECT_EQ(plain.services, fast.services) << name << ": device services";
    EXPECT_EQ(plain.pumps, fast.pumps) << name << ": interrupt pumps";
    EXPECT_EQ(plain.checks, fast.checks) << name << ": interrupt checks";
    EXPECT_EQ(plain.checks_at, fast.checks_at) << name << ": interrupt checks for a resume PC";
    EXPECT_EQ(plain.ram, fast.ram) << name << ": RAM";
    EXPECT_EQ(plain.bits, fast.bits) << name << ": executed-code bitmaps";
    EXPECT_EQ(plain.tags, fast.tags) << name << ": instruction-cache tags";
    EXPECT_EQ(plain.pc_table, fast.pc_table) << name << ": PC table";
    EXPECT_EQ(plain.istat, fast.istat) << name << ": I_STAT";
    EXPECT_EQ(plain.trace, fast.trace) << name << ": function-entry trace";
    EXPECT_EQ(plain.dispatch_bits, fast.dispatch_bits) << name << ": dispatch bitmaps";
    EXPECT_EQ(plain.max_gap, fast.max_gap) << name << ": widest pump gap";
    EXPECT_EQ(plain.pczero, fast.pczero) << name << ": PC-zero ends";
    EXPECT_EQ(plain.fast_runs, 0u) << name;
}

// Registers one instruction hook for a plugin and arms it as a committed mod plan would.
void arm_instruction_hook(uint32_t at, uint32_t word, psx_mod_entry_fn fn) {
    using namespace CorvantixV4;
    mod_clear_plugins_for_tests();
    psx_mod_register_instruction_plugin("test.fast", at, word, fn);
    RuntimeMods& s = mod_runtime_state();
    s.committed = ModResolution();
    s.committed.ok = true;
    s.committed.plugins = {{"test.fast", "test", "fast"}};
    clear_function_entry_hooks();
    build_function_entry_hooks(s);
}
void disarm_mod_hooks() {
    using namespace CorvantixV4;
    clear_function_entry_hooks();
    mod_runtime_state().committed = ModResolution();
    mod_restore_builtin_plugins_for_tests();
}

class InterpFast : public ::testing::Test {
protected:
    void TearDown() override {
        g_psx_interp_fast = -1;
        g_psx_interp_fast_verify = -1;
        disarm_mod_hooks();
        memory_set_sr_ptr(nullptr);
        dirty_ram_ld_delay_discard();
        psx_bios_active = nullptr;
        psx_irq_set_cause_ptr(nullptr);
        interrupts_init();
        // The cases' PC-table entries would count in later tests that dispatch the same code.
        std::memset(g_dirty_ram_pc_table, 0, sizeof(DirtyRamPcEntry) * DIRTY_RAM_PC_TABLE_SIZE);
        psx_interp_fast_flush();
    }

    // A machine booted afresh, with the evidence every run leaves behind cleared.
    void fresh() {
        cvx_test::boot_interpreter(&cpu);
        dirty_ram_reset_for_boot();
        g_dirty_pump_max_gap_insns = 0;
        i_stat = 0;
        i_mask = 0;
        psx_next_service_cycle = UINT64_MAX;
    }

    // Code as the game's clean text (host-written, no dirty evidence) or as code written at run time.
    void place(uint32_t at, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) psx_host_write_word(at + 4u * static_cast<uint32_t>(i), words[i]);
        if (at == kText) {
            dirty_ram_reset_for_boot();
        } else {
            dirty_ram_mark_executable_range(at & 0x1FFFFFFFu, static_cast<uint32_t>(words.size() * 4));
        }
    }

    // Calls the code at `entry` through the dispatcher until it returns to kStop.
    void call(uint32_t entry) {
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[RA] = kStop;
        psx_dispatch_impl(&cpu, entry, kStop);
    }

    // call(entry), then again with counts left in overlap entries (as a restored record leaves
    // them): entry 0, a register only some code names (a3), and an overlap in force (v1).
    void call_again_with_overlaps(uint32_t entry) {
        call(entry);
        cpu.ld_delay[0] = 3;
        cpu.ld_delay[7] = 2;
        cpu.ld_index = V1;
        cpu.ld_delay[V1] = 4;
        call(entry);
    }

    Digest run(bool fast, const std::function<void()>& setup, const std::function<void()>& body, bool verify = true) {
        fresh();
        g_psx_interp_fast = fast ? 1 : 0;
        g_psx_interp_fast_verify = fast && verify ? 1 : 0;
        setup();
        Digest d;
        const uint64_t insns = g_dirty_ram_insns_run, blocks = g_dirty_ram_blocks_run,
                       disp = g_dirty_window_dispatches, svc = psx_device_service_calls, pumps = g_dirty_pump_count,
                       runs = g_interp_fast_runs, verified = g_interp_fast_verified, pczero = g_pczero_count,
                       checks = s_irq_path_entry, checks_at = psx_hr_interrupt_at_calls;
        uint64_t loads[3];
        for (int i = 0; i < 3; ++i) loads[i] = psx_hr_runtime_fast_loads[i];
        body();
        for (int i = 0; i < 3; ++i) d.loads[i] = psx_hr_runtime_fast_loads[i] - loads[i];
        dirty_ram_ld_delay_flush(cpu.gpr);
        d.cpu.assign(reinterpret_cast<unsigned char*>(&cpu), reinterpret_cast<unsigned char*>(&cpu) + sizeof cpu);
        d.checks = s_irq_path_entry - checks;
        d.checks_at = psx_hr_interrupt_at_calls - checks_at;
        d.cycles = psx_get_cycle_count();
        d.insns = g_dirty_ram_insns_run - insns;
        d.blocks = g_dirty_ram_blocks_run - blocks;
        d.dispatches = g_dirty_window_dispatches - disp;
        d.services = psx_device_service_calls - svc;
        d.pumps = g_dirty_pump_count - pumps;
        d.ram = fnv(memory_get_ram_ptr(), g_psx_ram_size);
        d.bits = fnv(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap,
                     fnv(g_dirty_ram_exec_page_bitmap, sizeof g_dirty_ram_exec_page_bitmap));
        d.tags = fnv(g_psx_icache_tv, sizeof g_psx_icache_tv);
        uint64_t h = 0;
        for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i) {
            const DirtyRamPcEntry& e = g_dirty_ram_pc_table[i];
            if (e.phys) h = fnv(&e, sizeof e, h + i);
        }
        d.pc_table = h;
        d.istat = i_stat;
        fntrace_disp_tail_settle();
        d.trace = fnv(g_disp_tail, sizeof g_disp_tail, g_disp_tail_seq);
        d.dispatch_bits = fnv(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap,
                              fnv(g_dirty_ram_dispatch_seg_bitmap, sizeof g_dirty_ram_dispatch_seg_bitmap));
        d.max_gap = g_dirty_pump_max_gap_insns;
        d.pczero = g_pczero_count - pczero;
        d.fast_runs = g_interp_fast_runs - runs;
        d.verified = g_interp_fast_verified - verified;
        return d;
    }

    // Runs the case both ways and compares; answers the fast run's digest.
    Digest ab(const char* name, const std::function<void()>& setup, const std::function<void()>& body) {
        const Digest plain = run(false, setup, body);
        const Digest fast = run(true, setup, body);
        expect_same(plain, fast, name);
        EXPECT_GT(fast.fast_runs, 0u) << name << ": the fast path never ran";
        EXPECT_GT(fast.verified, 0u) << name << ": verify mode compared nothing (" << fast.fast_runs << " runs)";
        return fast;
    }

    // ab, and the fast path once more without verify mode: a replayed segment leaves the plain
    // path's state behind, so only this run shows what the fast path alone leaves.
    Digest abv(const char* name, const std::function<void()>& setup, const std::function<void()>& body) {
        const Digest plain = run(false, setup, body);
        const Digest alone = run(true, setup, body, false);
        const std::string unverified = std::string(name) + " (no verify)";
        expect_same(plain, alone, unverified.c_str());
        for (int i = 0; i < 3; ++i) EXPECT_EQ(plain.loads[i], alone.loads[i]) << unverified << ": loads of width " << i;
        EXPECT_GT(alone.fast_runs, 0u) << unverified << ": the fast path never ran";
        return ab(name, setup, body);
    }

    // Calls the code at `at` with the plain path's steps kept: with the fast path alone, none of
    // the instructions at `words` (indices from `at`) goes through the plain path more than once
    // (the first round fills the lines).
    void call_in_runs(uint32_t at, const std::vector<uint32_t>& words, const char* what) {
        psx_interp_fast_plain_sites_start();
        call(at);
        g_interp_plain_sites_on = 0;
        PsxInterpPlainSite sites[64];
        const uint32_t n = psx_interp_fast_plain_sites(sites, 64);
        if (g_psx_interp_fast != 1 || g_psx_interp_fast_verify != 0) return;
        for (uint32_t i = 0; i < n; ++i)
            for (const uint32_t w : words)
                if (sites[i].pc == at + 4u * w)
                    EXPECT_LE(sites[i].steps, 1u) << "the " << what << " at word " << w << " went through the plain path";
    }

    // The case at kRam both ways with the next deadline at each of the first 120 cycles: each
    // run meets a device service; `check` looks at each one's end.
    void deadline_sweep(const char* name, const std::function<void()>& setup,
                        const std::function<void(uint64_t)>& check = nullptr) {
        for (uint64_t ahead = 1; ahead <= 120; ++ahead) {
            const Digest d = ab(name, [&] {
                setup();
                psx_next_service_cycle = psx_get_cycle_count() + ahead;
            }, [&] { call(kRam); });
            EXPECT_GT(d.services, 0u) << ahead;
            if (check) check(ahead);
        }
    }

    CPUState cpu;
};

TEST_F(InterpFast, SelfModifyingCodeIsSeenAtOnce) {
    // Each case is called twice: the first call fills the instruction cache, so the second one
    // runs pre-decoded, and its own store changes code the run has already decoded. Both put
    // the original word back before returning.
    const uint32_t add1 = I(9, V0, V0, 1), add100 = I(9, V0, V0, 100);
    const std::vector<uint32_t> current = {
        I(15, 0, T0, kRam >> 16), I(15, 0, T1, add100 >> 16), I(13, T1, T1, add100 & 0xFFFFu), I(43, T0, T1, 24),
        add1,                     add1,                       add1,                            add1,
        I(15, 0, T1, add1 >> 16), I(13, T1, T1, add1 & 0xFFFFu), I(43, T0, T1, 24),            JR_RA,
        NOP,
    };
    // A store into a later run: the loop's second pass runs the patched word.
    const std::vector<uint32_t> later = {
        I(15, 0, T0, kRam >> 16), I(9, 0, T2, 2),  I(15, 0, T1, add100 >> 16), I(13, T1, T1, add100 & 0xFFFFu),
        add1,                     I(9, T3, T3, 1), I(43, T0, T1, 16),          I(5, T3, T2, 0xFFFC),
        NOP,                      I(15, 0, T1, add1 >> 16), I(13, T1, T1, add1 & 0xFFFFu), I(43, T0, T1, 16),
        R(33, 0, 0, T3),          JR_RA,           NOP,
    };
    // A byte store patches the immediate of a later word of the same run, and puts it back.
    const std::vector<uint32_t> byte = {
        I(15, 0, T0, kRam >> 16), I(9, 0, T1, 100), I(40, T0, T1, 24), add1, add1, add1, add1, add1,
        I(9, 0, T1, 1),           I(40, T0, T1, 24), JR_RA,            NOP,
    };
    // The same through an unaligned store, which the plain path runs inside the run (swl at a
    // word's last byte stores the whole word): the rest of the run is looked at again after it.
    std::vector<uint32_t> unaligned = current;
    unaligned[3] = I(42, T0, T1, 27);
    unaligned[10] = I(42, T0, T1, 27);
    struct Case {
        const char* name;
        const std::vector<uint32_t>* code;
        uint32_t v0;
    } cases[] = {
        {"store into the running run", &current, 2 * (1 + 1 + 100 + 1)},
        {"plain-path store into the running run", &unaligned, 2 * (1 + 1 + 100 + 1)},
        {"byte store into the running run", &byte, 2 * (1 + 1 + 1 + 100 + 1)},
        {"store into a later run", &later, 2 * (1 + 100)},
    };
    for (const Case& c : cases) {
        ab(c.name, [&] { place(kRam, *c.code); }, [&] {
            call(kRam);
            call(kRam);
        });
        EXPECT_EQ(cpu.gpr[V0], c.v0) << c.name;
    }
}

TEST_F(InterpFast, CodeWrittenPastTheRunsIsSeen) {
    // The routine runs three times (decoded, then found current with its page marked executed,
    // then taken at the code-write generation without comparing its words); then one of its
    // words is rewritten by each kind of writer and the next call must run the new word.
    const uint32_t add1 = I(9, V0, V0, 1), add100 = I(9, V0, V0, 100);
    const std::vector<uint32_t> code = {add1, add1, add1, add1, JR_RA, NOP};
    const uint32_t phys = (kRam & 0x1FFFFFFFu) + 8u;
    auto direct = [phys](uint32_t w) { std::memcpy(memory_get_ram_ptr() + phys, &w, 4); };
    // An ordered-table DMA of one entry by other guest code writes its end marker, 0x00FFFFFF (a
    // SPECIAL no-op), over the word instead.
    const std::vector<uint32_t> otc = {
        I(15, 0, T2, 0x1F80),        I(15, 0, A0, 0x0800),          I(43, T2, A0, 0x10F0),  // DPCR: channel 6 on
        I(15, 0, T1, phys >> 16),    I(13, T1, T1, phys & 0xFFFFu), I(43, T2, T1, 0x10E0),
        I(9, 0, T3, 1),              I(43, T2, T3, 0x10E4),         I(15, 0, T3, 0x1100),
        I(13, T3, T3, 2),            I(43, T2, T3, 0x10E8),         JR_RA,
        NOP,
    };
    struct Case {
        const char* name;
        std::function<void(uint32_t)> write;
        uint32_t last = 100;  // what the last call's rewritten word adds
    } cases[] = {
        {"host write", [](uint32_t w) { psx_host_write_word(kRam + 8u, w); }},
        {"state-load-like bulk write", [&](uint32_t w) {
             direct(w);
             overlay_watch_invalidate_after_ram_restore();
         }},
        {"executed-code evidence cleared, then a direct write", [&](uint32_t w) {
             overlay_capture_clear_all_evidence();
             direct(w);
         }},
        {"reboot-like reset of the evidence, then a direct write", [&](uint32_t w) {
             dirty_ram_reset_for_boot();
             direct(w);
         }},
        {"store by other guest code", [&](uint32_t w) {
             cpu.gpr[T0] = kRam;
             cpu.gpr[T1] = w;
             call(kRam + 0x2000u);
         }},
        // The first store, beside the code on its page onto a word that ran once before, clears
        // the page's executed-code marks and leaves the run current; the second one, into the
        // run's words, finds the page no longer marked executed and must still be seen.
        {"store beside the code, then into it", [&](uint32_t w) {
             const uint32_t b = ((kRam + 0x800u) & 0x1FFFFFFFu) >> 2;
             g_dirty_ram_exec_pc_bitmap[b >> 5] |= 1u << (b & 31u);
             cpu.gpr[T0] = kRam;
             cpu.gpr[T1] = w;
             call(kRam + 0x2100u);
         }},
        {"DMA started by other guest code", [&](uint32_t) { call(kRam + 0x3000u); }, 0},
    };
    // Without verify mode too: its replays put the stored words back past the bus, which moves
    // every generation and would hide a store the runs missed.
    for (const Case& k : cases) {
        abv(k.name, [&] {
            place(kRam, code);
            place(kRam + 0x2000u, {I(43, T0, T1, 8), JR_RA, NOP});
            place(kRam + 0x2100u, {I(43, T0, T1, 0x800), I(43, T0, T1, 8), JR_RA, NOP});
            place(kRam + 0x3000u, otc);
        }, [&] {
            for (int i = 0; i < 3; ++i) call(kRam);
            k.write(add100);
            call(kRam);
        });
        EXPECT_EQ(cpu.gpr[V0], 3u * 4u + 3u + k.last) << k.name;
    }
}

using InterpFastDeathTest = InterpFast;

// A run taken at the code-write generation in force has its words compared with nothing; RAM
// rewritten under it by a writer that leaves the generation where it is (none of the machine's
// writers does) would run stale code. Verify mode stops at that run and names it.
TEST_F(InterpFastDeathTest, VerifyModeNamesARunWhoseCodeChangedUnderItsGeneration) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const uint32_t add1 = I(9, V0, V0, 1);
    const std::vector<uint32_t> code = {add1, add1, add1, add1, JR_RA, NOP};
    const auto stale_run = [&] {
        fresh();
        g_psx_interp_fast = 1;
        g_psx_interp_fast_verify = 1;
        place(kRam, code);
        for (int i = 0; i < 3; ++i) call(kRam);
        const uint32_t w = I(9, V0, V0, 100);
        std::memcpy(memory_get_ram_ptr() + (kRam & 0x1FFFFFFFu) + 8u, &w, 4);
        call(kRam);
    };
    EXPECT_DEATH(stale_run(), "fast interpreter took a run whose code changed: block 0x80100000");
}

TEST_F(InterpFast, ExecutedCodeMarksClearedUnderARunAreSetAgain) {
    // A run whose words are all marked executed skips marking them again; the marks it skips
    // must still be there. Each case calls its routine until its run is taken as marked, then
    // the marks go: the run's store, which went to data so far, goes into the run's own page
    // (past its words, onto a word that ran once before and is data now) and clears them halfway
    // through the run, as a plain store or in a load's delay slot, or the evidence is cleared
    // between two calls. The words that run after must be
    // marked again, as the plain path marks them.
    const uint32_t add1 = I(9, V0, V0, 1);
    const std::vector<uint32_t> store_mid = {add1, add1, I(43, T0, V0, 0), add1, add1, add1, JR_RA, NOP};
    // t1 is zeroed before the load so that the load arms its slot: the words it loads are not zero
    // (v0 stored by the call before, and the word in the run's page set up so).
    const std::vector<uint32_t> slot_store_mid = {add1, I(9, 0, T1, 0), I(35, T0, T1, 0), I(43, T0, V0, 0),
                                                  add1, add1, add1, JR_RA, NOP};
    const std::vector<uint32_t> plain = {add1, add1, add1, add1, JR_RA, NOP};
    // Runs of register instructions and loads, which mark what they ran as they leave: one whose
    // load reads RAM, and one whose load (from the scratchpad, t2) the plain path runs halfway.
    const std::vector<uint32_t> ram_load = {add1, I(35, T0, T1, 0), add1, add1, add1, JR_RA, NOP};
    const std::vector<uint32_t> plain_load_mid = {add1, add1, I(35, T2, T1, 0), add1, add1, JR_RA, NOP};
    const auto clear_evidence = [](CPUState&) { overlay_capture_clear_all_evidence(); };
    const auto into_own_page = [](CPUState& c) {
        c.gpr[T0] = kRam + 0x800u;
        const uint32_t b = ((kRam + 0x800u) & 0x1FFFFFFFu) >> 2;
        g_dirty_ram_exec_pc_bitmap[b >> 5] |= 1u << (b & 31u);
    };
    struct Case {
        const char* name;
        const std::vector<uint32_t>* code;
        std::function<void(CPUState&)> between;
        uint32_t per_call;  // v0's steps a call
        uint32_t first;     // the first word that runs after the marks went
    } cases[] = {
        {"its store goes into its own page", &store_mid, into_own_page, 5u, 3u},
        {"its store in a load's slot goes into its own page", &slot_store_mid, into_own_page, 4u, 4u},
        {"evidence cleared between calls", &plain, clear_evidence, 4u, 0u},
        {"evidence cleared between calls, a load from RAM", &ram_load, clear_evidence, 4u, 0u},
        {"evidence cleared between calls, a load the plain path runs", &plain_load_mid, clear_evidence, 4u, 0u},
        {"reboot-like reset between calls", &plain, [](CPUState&) { dirty_ram_reset_for_boot(); }, 4u, 0u},
    };
    const uint32_t phys = kRam & 0x1FFFFFFFu;
    // With load timing on the runs are summed, with it off stepped one instruction at a time.
    for (const int timed : {1, 0}) {
        for (const Case& k : cases) {
            const std::string name = std::string(k.name) + (timed ? ", timed loads" : ", untimed loads");
            g_psx_load_delay = timed;
            ab(name.c_str(), [&] {
                place(kRam, *k.code);
                psx_host_write_word(kData, 7u);
                psx_host_write_word(kRam + 0x800u, 7u);
                cpu.gpr[V0] = 0;
                cpu.gpr[T0] = kData;
                cpu.gpr[T2] = 0x1F800000u;
            }, [&] {
                for (int i = 0; i < 3; ++i) call(kRam);
                k.between(cpu);
                call(kRam);
                call(kRam);
            });
            EXPECT_EQ(cpu.gpr[V0], 5u * k.per_call) << name;
            // The last call's words after the store (all of them without one) are marked.
            for (uint32_t i = k.first; i < k.code->size(); ++i) {
                const uint32_t b = (phys >> 2) + i;
                EXPECT_TRUE((g_dirty_ram_exec_pc_bitmap[b >> 5] >> (b & 31u)) & 1u) << name << ": word " << i;
            }
            EXPECT_TRUE((g_dirty_ram_exec_page_bitmap[phys >> 17] >> ((phys >> 12) & 31u)) & 1u) << name;
        }
    }
    g_psx_load_delay = -1;
}

TEST_F(InterpFast, GameTextEntriesThatStoreFirst) {
    // Functions in clean game text whose first instruction is a store: into their own page (the
    // text turns dirty under the run) and into data. The page needs no test before the store,
    // and the store's evidence is seen at the next taken branch as on the plain path.
    const uint32_t add1 = I(9, V0, V0, 1), add100 = I(9, V0, V0, 100);
    const std::vector<uint32_t> own = {I(43, T0, T1, 20), add1, add1, add1, add1, add1, add1, JR_RA, NOP};
    const std::vector<uint32_t> data = {I(43, T2, T1, 0), add1, add1, I(35, T2, T3, 0), add1, R(33, V0, T3, V0),
                                        add1, JR_RA, NOP};
    for (const auto* code : {&own, &data}) {
        const Digest d = ab(code == &own ? "store into its own text page" : "store into data", [&] {
            place(kText, *code);
            cpu.gpr[T0] = kText;
            cpu.gpr[T1] = add100;
            cpu.gpr[T2] = kData;
        }, [&] {
            call(kText);
            call(kText);
        });
        EXPECT_GT(cpu.gpr[V0], 10u);
        EXPECT_GT(d.insns, 16u);
    }
}

TEST_F(InterpFast, DmaIntoTheRunningCodeEndsTheRun) {
    // OTC with one entry writes 0x00FFFFFF (a SPECIAL no-op) over the word at +52, which the
    // second call's run has already decoded as "addiu v0, v0, 100"; the code puts it back.
    const uint32_t target_phys = (kRam & 0x1FFFFFFFu) + 52u, add100 = I(9, V0, V0, 100);
    const std::vector<uint32_t> code = {
        I(15, 0, T0, 0x1F80),  I(15, 0, A0, 0x0800),           I(43, T0, A0, 0x10F0),  // DPCR: channel 6 on
        I(15, 0, T1, target_phys >> 16), I(13, T1, T1, target_phys & 0xFFFFu), I(43, T0, T1, 0x10E0),
        I(9, 0, T2, 1),        I(43, T0, T2, 0x10E4),          I(15, 0, T3, 0x1100),   I(13, T3, T3, 2),
        I(43, T0, T3, 0x10E8), I(9, V0, V0, 1),                I(9, V0, V0, 1),        add100,
        I(15, 0, T0, kRam >> 16), I(15, 0, T1, add100 >> 16),  I(13, T1, T1, add100 & 0xFFFFu),
        I(43, T0, T1, 52),     JR_RA,                          NOP,
    };
    ab("DMA into code", [&] { place(kRam, code); }, [&] {
        call(kRam);
        EXPECT_EQ(cpu.gpr[V0], 2u) << "the DMA turned the third add into a no-op";
        call(kRam);
    });
    EXPECT_EQ(cpu.gpr[V0], 4u);
}

TEST_F(InterpFast, LoadsInDelaySlotsAndBranchTargets) {
    // A load in a branch delay slot whose register the branch target reads at once, a load whose
    // delay slot reads the old value, and a loop over both, in clean text and in written code.
    const std::vector<uint32_t> code = {
        I(15, 0, T0, kData >> 16), I(9, 0, T1, 7),      I(43, T0, T1, 0),   I(9, 0, T3, 3),
        // loop:
        I(4, 0, 0, 2),             I(35, T0, T2, 0),    I(9, V0, V0, 99),   // beq +2 ; lw t2 (slot)
        R(33, T2, 0, V1),          R(33, V1, A0, A0),   I(35, T0, T1, 0),   R(33, T1, 0, V0),
        I(9, T1, T1, 1),           I(43, T0, T1, 0),    I(9, T3, T3, 0xFFFF),
        I(5, T3, 0, 0xFFF5),       I(35, T0, T2, 0),    // bne t3, zero, loop ; lw t2 (slot)
        R(33, T2, 0, V1),          JR_RA,               NOP,
    };
    for (uint32_t at : {kText, kRam}) {
        ab(at == kText ? "loads, clean text" : "loads, written code", [&] {
            place(at, code);
            cpu.gpr[T2] = 5;
        }, [&] { call(at); });
        EXPECT_EQ(cpu.gpr[T1], 10u);
    }
}

TEST_F(InterpFast, LoadsInsideRunsKeepTheirDelaySlots) {
    // Word and halfword loads from RAM run inside pre-decoded runs: the next instruction reads
    // the old value, its own write to the loaded register wins, a load into a register that
    // already holds the value arms nothing, a load may follow a load or close a run before its
    // branch, a store's value is read back, and scratchpad loads go through the plain path. The
    // loop runs in clean text and in written code, and again with the next deadline placed at
    // every few cycles of its first passes (a load charges several cycles at once).
    std::vector<uint32_t> code = {
        I(15, 0, T0, kData >> 16), I(9, 0, T3, 20),
        // loop:
        I(35, T0, T1, 0),          R(33, V0, T1, V0),   // lw t1 ; addu v0, v0, t1 (old t1)
        I(33, T0, T2, 4),          I(9, T2, T2, 1),     // lh t2 ; addiu t2, t2, 1 (own write wins)
        I(37, T0, A0, 6),          I(35, T0, V1, 8),    // lhu a0 ; lw v1 (a load in the slot)
        R(33, V0, A0, V0),         R(33, V0, V1, V0),
        I(35, T0, T1, 8),          R(33, V0, T1, V0),   // lw t1 of the value it holds: nothing armed
        I(43, T0, V0, 12),         I(35, T0, T2, 12),   // sw v0 ; lw t2 (read back)
        R(38, V1, T2, V1),         I(9, T3, T3, 0xFFFF),
        I(35, T0, T1, 16),                              // lw t1, then the branch in its slot
        I(5, T3, 0, 0),                                 // bne t3, zero, loop (offset below)
        I(35, T0, A0, 4),                               // lw a0 in the delay slot
        I(15, 0, T0, 0x1F80),      I(43, T0, V0, 0),    // scratchpad: sw v0
        I(35, T0, T1, 0),          R(33, V0, T1, V0),   // lw t1 from the scratchpad
        JR_RA,                     NOP,
    };
    const uint32_t loop = 2, bne = 17;
    code[bne] |= (loop - (bne + 1u)) & 0xFFFFu;
    auto data = [] {
        psx_host_write_word(kData, 7u);
        psx_host_write_word(kData + 4u, 0xFFFF8001u);
        psx_host_write_word(kData + 8u, 7u);
        psx_host_write_word(kData + 16u, 0x12345678u);
    };
    uint32_t v0 = 0;
    for (uint32_t at : {kText, kRam}) {
        ab(at == kText ? "loads in runs, clean text" : "loads in runs, written code", [&] {
            place(at, code);
            data();
        }, [&] { call(at); });
        if (at == kText) v0 = cpu.gpr[V0];
        EXPECT_EQ(cpu.gpr[V0], v0) << "the same result from clean text and written code";
        EXPECT_EQ(cpu.gpr[T3], 0u);
    }
    for (uint64_t ahead : {3ull, 8ull, 9ull, 14ull, 30ull, 61ull}) {
        const Digest d = ab("loads in runs, deadline", [&] {
            place(kRam, code);
            data();
            psx_next_service_cycle = psx_get_cycle_count() + ahead;
        }, [&] { call(kRam); });
        EXPECT_GT(d.services, 0u) << ahead;
        EXPECT_EQ(cpu.gpr[V0], v0) << ahead;
    }
}

TEST_F(InterpFast, ByteLoadsInsideRuns) {
    // Byte loads run inside pre-decoded runs with the byte read's own timing (its slot charged
    // through the batching charger): sign and zero extension at every byte offset, the next
    // instruction reading the old value, a byte load in a branch's delay slot. With a read watch
    // armed, DMA in progress or poll-proof cycles set they go through the plain path.
    std::vector<uint32_t> code = {
        I(15, 0, T0, kData >> 16), I(9, 0, T3, 4),
        // loop:
        I(32, T0, T1, 0),          R(33, V0, T1, V0),   // lb t1, 0 ; addu v0, v0, t1 (old t1)
        I(36, T0, T2, 1),          R(33, V0, T2, V0),   // lbu t2, 1
        I(32, T0, A0, 2),          I(36, T0, A1, 3),    // lb a0, 2 ; lbu a1, 3 (a load in the slot)
        R(33, V0, A0, V0),         R(33, V0, A1, V0),
        I(40, T0, V0, 5),          I(36, T0, T1, 5),    // sb v0, 5 ; lbu t1, 5 (read back)
        R(33, V1, T1, V1),         I(9, T0, T0, 1),     // the next pass reads one byte further
        I(9, T3, T3, 0xFFFF),
        I(5, T3, 0, 0),                                 // bne t3, zero, loop (offset below)
        I(32, T0, A2, 0),                               // lb a2 in the delay slot
        R(33, V0, A2, V0),         JR_RA,               NOP,
    };
    const uint32_t loop = 2, bne = 15;
    code[bne] |= (loop - (bne + 1u)) & 0xFFFFu;
    const struct {
        const char* name;
        void (*arm)(int on);
    } cases[] = {
        {"byte loads", [](int) {}},
        {"byte loads, read watch", [](int on) { g_ram_read_watch_active = on; }},
        {"byte loads, DMA in progress", [](int on) { g_dma_exec_depth = on; psx_ram_store_switches_refresh(); }},
        {"byte loads, poll-proof cycles", [](int on) { g_psx_poll_proof = on ? 3 : 0; }},
    };
    uint32_t v0 = 0;
    for (const auto& k : cases) {
        ab(k.name, [&] {
            place(kRam, code);
            psx_host_write_word(kData, 0x7F80FF01u);
            psx_host_write_word(kData + 4u, 0x00C0017Fu);
            k.arm(1);
        }, [&] { call(kRam); });
        k.arm(0);
        if (k.name == cases[0].name) v0 = cpu.gpr[V0];
        EXPECT_EQ(cpu.gpr[V0], v0) << k.name;
    }
    EXPECT_NE(v0, 0u);
}

TEST_F(InterpFast, MultipliesAndHiLoMovesInsideRuns) {
    // Multiplies and hi/lo moves run inside pre-decoded runs: a read of lo right after a
    // multiply stalls for what is left of its busy period, a read after a divide (through the
    // plain path) for up to its 37 cycles, a late read not at all; MTHI/MTLO feed the next read.
    // Again with the next deadline at every few cycles of the first passes, so that a stall
    // would cross it.
    std::vector<uint32_t> code = {
        I(9, 0, T3, 6),            I(15, 0, T0, 0x1234),
        // loop:
        R(25, T0, T3, 0),          R(18, 0, 0, A0),     // multu t0, t3 ; mflo a0 (stalls)
        R(24, T0, A0, 0),          R(33, V0, A0, V0),   // mult t0, a0 ; addu v0, v0, a0
        R(33, V0, T3, V0),         R(33, V0, T0, V0),
        R(33, V0, T3, V0),         R(33, V0, T0, V0),
        R(33, V0, T3, V0),         R(33, V0, T0, V0),
        R(33, V0, T3, V0),         R(33, V0, T0, V0),
        R(33, V0, T3, V0),         R(33, V0, T0, V0),
        R(33, V0, T3, V0),         R(16, 0, 0, A1),     // mfhi a1, late: no stall
        R(27, V0, T3, 0),          R(18, 0, 0, A2),     // divu v0, t3 ; mflo a2 (37-cycle wait)
        R(33, V1, A1, V1),         R(33, V1, A2, V1),
        R(17, V1, 0, 0),           R(19, T0, 0, 0),     // mthi v1 ; mtlo t0
        R(16, 0, 0, T1),           R(33, V1, T1, V1),   // mfhi t1
        I(9, T3, T3, 0xFFFF),
        I(5, T3, 0, 0),                                 // bne t3, zero, loop (offset below)
        R(18, 0, 0, T2),                                // mflo t2 in the delay slot
        R(33, V0, T2, V0),         JR_RA,               NOP,
    };
    const uint32_t loop = 2, bne = 27;
    code[bne] |= (loop - (bne + 1u)) & 0xFFFFu;
    uint32_t v0 = 0, v1 = 0;
    for (uint32_t at : {kText, kRam}) {
        ab(at == kText ? "multiplies in runs, clean text" : "multiplies in runs, written code",
           [&] { place(at, code); }, [&] { call(at); });
        if (at == kText) {
            v0 = cpu.gpr[V0];
            v1 = cpu.gpr[V1];
        }
        EXPECT_EQ(cpu.gpr[V0], v0);
        EXPECT_EQ(cpu.gpr[V1], v1);
    }
    for (uint64_t ahead : {2ull, 5ull, 12ull, 20ull, 40ull, 45ull, 70ull}) {
        const Digest d = ab("multiplies in runs, deadline", [&] {
            place(kRam, code);
            psx_next_service_cycle = psx_get_cycle_count() + ahead;
        }, [&] { call(kRam); });
        EXPECT_GT(d.services, 0u) << ahead;
        EXPECT_EQ(cpu.gpr[V0], v0) << ahead;
    }
}

TEST_F(InterpFast, GteInstructionsInsideRuns) {
    // The GTE's instructions run inside pre-decoded runs: each waits for the GTE command before
    // it (a command once it has run, the moves and transfers before they read or write), LWC2
    // reads main RAM or the scratchpad with its timing, SWC2 stores into main RAM (into the
    // scratchpad through the plain path), MTC2 and CTC2 write the GTE's registers, MFC2 moves
    // out with its value landing a slot late. Again with the next
    // deadline at each of the first 120 cycles, so that a GTE stall would reach it: such an
    // instruction goes through the plain path, which services at the exact cycle.
    const uint32_t RTPS = 0x4A180001u, RTPT = 0x4A280030u, GPF = 0x4B98003Du, NCLIP = 0x4B400006u;
    const auto cop2 = [](uint32_t rs, uint32_t rt, uint32_t rd) {
        return 0x48000000u | rs << 21 | rt << 16 | rd << 11;
    };
    std::vector<uint32_t> code = {
        I(15, 0, T0, kData >> 16), I(15, 0, A1, 0x1F80), I(9, 0, T3, 24), I(43, A1, T3, 0),
        // loop:
        I(50, T0, 0, 0),   I(50, T0, 1, 4),      // lwc2 VXY0, VZ0
        RTPS,              I(50, T0, 2, 8),      // lwc2 right after the command: stalls
        I(58, T0, 14, 64),                       // swc2 SXY2 into main RAM
        I(50, A1, 3, 0),   I(58, A1, 13, 4),     // lwc2 from, swc2 to the scratchpad
        R(33, V0, T3, V0),
        I(50, T0, 9, 64),  I(58, T0, 9, 68),     // the stored word read back, stored again
        GPF,               cop2(4, T3, 9),       // mtc2 t3, IR1 right after a command: stalls
        NCLIP,             cop2(6, T3, 27),      // ctc2 t3, DQA, the same
        cop2(4, V0, 15),                         // mtc2 v0, SXYP (pushes the FIFO)
        cop2(0, A2, 14),   R(33, V1, A2, V1),    // mfc2 a2, SXY2; its slot reads a2's old value
        I(9, T0, T0, 4),   I(9, T3, T3, 0xFFFF),
        RTPT,              I(50, T0, 4, 12),     // the longest stall, right before the branch
        I(5, T3, 0, 0),                          // bne t3, zero, loop (offset below)
        R(33, V1, T0, V1),                       // addu v1, v1, t0 in the delay slot
        JR_RA,             NOP,
    };
    const uint32_t loop = 4, bne = 25;
    code[bne] |= (loop - (bne + 1u)) & 0xFFFFu;
    const auto setup_at = [&](uint32_t at) {
        place(at, code);
        for (uint32_t i = 0; i < 64; ++i) psx_host_write_word(kData + 4u * i, (i * 0x00130007u) ^ 0x00400020u);
        // A projection that gives every vertex its own screen position.
        const uint32_t ctrl[][2] = {{0, 0x1000}, {2, 0x1000}, {4, 0x1000}, {7, 0x400}, {24, 160u << 16},
                                    {25, 120u << 16}, {26, 200}};
        for (const auto& c : ctrl) gte_write_ctrl(&cpu, c[0], c[1]);
    };
    uint32_t data[24] = {};
    for (uint32_t at : {kText, kRam}) {
        const char* name =
            at == kText ? "GTE instructions in runs, clean text" : "GTE instructions in runs, written code";
        if (at == kText) abv(name, [&] { setup_at(at); }, [&] { call(at); });
        else ab(name, [&] { setup_at(at); }, [&] { call(at); });
        std::memcpy(data, memory_get_ram_ptr() + ((kData + 64u) & 0x1FFFFFu), sizeof data);
        EXPECT_NE(data[0], 0u) << name << ": the projected position was stored";
    }
    deadline_sweep("GTE instructions in runs, deadline", [&] { setup_at(kRam); }, [&](uint64_t ahead) {
        EXPECT_EQ(std::memcmp(data, memory_get_ram_ptr() + ((kData + 64u) & 0x1FFFFFu), sizeof data), 0) << ahead;
    });
}

TEST_F(InterpFast, MovesOutOfTheGteInsideRuns) {
    // MFC2 and CFC2 run inside pre-decoded runs as loads do: each waits for the GTE command
    // before it, and its value lands a slot late (the instruction right after it reads the
    // register's old value, the one after that the new one). The move comes right after a busy
    // command, with a load in its own slot, in the slot of a load into the same register and into
    // another one, in the slot of another move, with the moved register read by a closing branch
    // in its slot, into register 0, and moving a value the register already holds. The data move
    // every round, so most moves leave a slot armed. No move goes through the plain path once
    // the loop's lines are in the instruction cache; again with the next deadline at each of
    // the first 120 cycles.
    const uint32_t RTPS = 0x4A180001u, AVSZ3 = 0x4B58002Du;
    const auto cop2 = [](uint32_t rs, uint32_t rt, uint32_t rd) {
        return 0x48000000u | rs << 21 | rt << 16 | rd << 11;
    };
    const auto mfc2 = [&](uint32_t rt, uint32_t rd) { return cop2(0, rt, rd); };
    const auto cfc2 = [&](uint32_t rt, uint32_t rd) { return cop2(2, rt, rd); };
    constexpr uint32_t A3 = 7, T4 = 12, T5 = 13;
    std::vector<uint32_t> code = {
        I(15, 0, T0, kData >> 16), I(9, 0, T3, 24),
        // loop:
        I(50, T0, 0, 0),   I(50, T0, 1, 4),     // lwc2 VXY0, VZ0
        RTPS,              cfc2(V0, 31),        // cfc2 v0, FLAG right after the command: waits
        R(33, V1, V0, V1), R(33, V1, V0, V1),   // its slot reads v0's old value, the next the new
        mfc2(A2, 14),      I(35, T0, T1, 0),    // mfc2 a2, SXY2; a load in its slot
        R(33, V1, A2, V1), R(33, V1, T1, V1),   // a2 landed; t1 in the load's slot: old
        I(35, T0, T2, 8),  mfc2(T2, 9),         // mfc2 t2, IR1 in the slot of a load into t2
        R(33, V1, T2, V1), R(33, V1, T2, V1),
        I(35, T0, A3, 12), mfc2(T1, 8),         // mfc2 t1, IR0 in the slot of a load into a3
        R(33, V1, A3, V1), R(33, V1, T1, V1),
        mfc2(T4, 12),      mfc2(T5, 13),        // a move in the slot of a move
        R(33, V1, T4, V1), R(33, V1, T5, V1),   // t4 landed, t5 old
        R(33, V1, T5, V1),
        mfc2(0, 14),       cfc2(T4, 26),        // into register 0; H, the same every round
        cfc2(T4, 26),      R(33, V1, T4, V1),
        AVSZ3,             mfc2(A3, 7),         // mfc2 a3, OTZ right after a command
        I(9, T0, T0, 4),   I(9, T3, T3, 0xFFFF),
        mfc2(T2, 24),                           // mfc2 t2, MAC0, right before the branch
        I(5, T3, 0, 0),                         // bne t3, zero, loop (offset below), its slot
        R(33, V1, A3, V1),                      // addu v1, v1, a3 in the delay slot
        I(15, 0, T5, 0x8000),                   // a move read by a closing branch in its slot:
        mfc2(T4, 25),      I(1, T4, 0, 2),      // mfc2 t4, MAC1 ; bltz t4, +2
        R(33, V0, T4, V0),                      // (its slot: t4 landed)
        I(9, V0, V0, 1000),
        JR_RA,             R(33, V1, T2, V1),
    };
    const uint32_t loop = 2, bne = 34;
    code[bne] |= (loop - (bne + 1u)) & 0xFFFFu;
    const auto setup_at = [&](uint32_t at) {
        place(at, code);
        for (uint32_t i = 0; i < 64; ++i) psx_host_write_word(kData + 4u * i, (i * 0x00130007u) ^ 0x00400020u);
        const uint32_t ctrl[][2] = {{0, 0x1000}, {2, 0x1000}, {4, 0x1000}, {7, 0x400}, {24, 160u << 16},
                                    {25, 120u << 16}, {26, 200}, {29, 0x155}, {30, 0x100}};
        for (const auto& c : ctrl) gte_write_ctrl(&cpu, c[0], c[1]);
    };
    const std::vector<uint32_t> moves = {5, 8, 13, 17, 20, 21, 25, 26, 27, 30, 33, 37};
    const auto body = [&](uint32_t at) { call_in_runs(at, moves, "move"); };
    uint32_t v0 = 0, v1 = 0;
    for (uint32_t at : {kText, kRam}) {
        const char* name = at == kText ? "GTE moves in runs, clean text" : "GTE moves in runs, written code";
        abv(name, [&] { setup_at(at); }, [&] { body(at); });
        if (at == kText) {
            v0 = cpu.gpr[V0];
            v1 = cpu.gpr[V1];
        }
        EXPECT_EQ(cpu.gpr[V0], v0) << name;
        EXPECT_EQ(cpu.gpr[V1], v1) << name;
    }
    deadline_sweep("GTE moves in runs, deadline", [&] { setup_at(kRam); },
                   [&](uint64_t ahead) { EXPECT_EQ(cpu.gpr[V1], v1) << ahead; });
}

TEST_F(InterpFast, GteWritesInTheDelaySlotOfALoad) {
    // Moves into the GTE (MTC2, CTC2) and GTE commands in the delay slot of a load run inside
    // the run: a move of the loaded register writes its old value into the GTE, and the loaded
    // value lands after the slot. No such slot goes through the plain path once the loop's lines
    // are cached; again with the next deadline at each of the first 120 cycles.
    const uint32_t RTPS = 0x4A180001u, SQR = 0x4AA00428u;
    const auto cop2 = [](uint32_t rs, uint32_t rt, uint32_t rd) {
        return 0x48000000u | rs << 21 | rt << 16 | rd << 11;
    };
    std::vector<uint32_t> code = {
        I(15, 0, T0, kData >> 16), I(9, 0, T3, 24),
        // loop:
        I(35, T0, T1, 0),  cop2(4, T1, 9),      // lw t1 ; mtc2 t1, IR1: t1's old value moves
        I(35, T0, T2, 4),  cop2(4, T1, 10),     // lw t2 ; mtc2 t1, IR2 (t1 landed)
        I(35, T0, A2, 8),  cop2(6, A2, 26),     // lw a2 ; ctc2 a2, H: a2's old value
        I(35, T0, T1, 12), SQR,                 // lw t1 ; a command in its slot
        R(33, V1, T1, V1),                      // t1 landed
        cop2(0, V0, 25),   R(33, V1, V0, V1),   // mfc2 v0, MAC1 after the command: waits
        I(35, T0, A2, 16), RTPS,                // a command in the slot of a load before the branch
        I(9, T0, T0, 4),   I(9, T3, T3, 0xFFFF),
        I(5, T3, 0, 0),                         // bne t3, zero, loop (offset below)
        R(33, V1, A2, V1),
        JR_RA,             NOP,
    };
    const uint32_t loop = 2, bne = 17;
    code[bne] |= (loop - (bne + 1u)) & 0xFFFFu;
    const std::vector<uint32_t> slots = {3, 5, 7, 9, 14};
    const auto setup_at = [&](uint32_t at) {
        place(at, code);
        for (uint32_t i = 0; i < 64; ++i) psx_host_write_word(kData + 4u * i, (i * 0x00130007u) ^ 0x00400020u);
    };
    const auto body = [&](uint32_t at) { call_in_runs(at, slots, "slot"); };
    for (uint32_t at : {kText, kRam}) {
        const char* name = at == kText ? "GTE writes in load slots, clean text" : "GTE writes in load slots, written code";
        abv(name, [&] { setup_at(at); }, [&] { body(at); });
    }
    deadline_sweep("GTE writes in load slots, deadline", [&] { setup_at(kRam); });
}

TEST_F(InterpFast, DeviceRegisterAndScratchpadWordsReadInsideRuns) {
    // A polling loop's word loads from the scratchpad and from device registers (I_MASK, and
    // I_STAT right before the closing branch, which is its slot) run inside the loop's run
    // through the bus's timed read, as the plain path reads them: the register's old value in
    // the load's slot, the new one after it, the devices synced at the same cycles, and the run
    // going on after the read only while the plain path's would. The scratchpad word is stored
    // anew every round (a store the plain path runs). None of the loads goes through the plain
    // path once the loop's lines are cached; again with the next deadline at each of the first
    // 120 cycles.
    std::vector<uint32_t> code = {
        I(15, 0, T0, 0x1F80), I(9, 0, T3, 24), NOP,
        // loop:
        I(43, T0, T3, 4),     I(35, T0, T1, 4),   // sw t3, lw t1 at the scratchpad's second word
        R(33, V0, T1, V0),    R(33, V1, T1, V1),  // the load's slot reads t1's old value, the next the new
        R(33, T3, 0, T2),     I(35, T0, T2, 0x1074),  // t2 = t3, then lw t2, I_MASK
        R(33, V1, T2, V1),    R(33, V0, T2, V0),
        I(9, T3, T3, 0xFFFF), R(33, T3, 0, A2),
        I(35, T0, A2, 0x1070),                    // lw a2, I_STAT right before the branch
        I(5, T3, 0, 0),                           // bne t3, zero, loop (offset below)
        R(33, V0, A2, V0),                        // addu v0, v0, a2 in the delay slot
        JR_RA,                NOP,
    };
    const uint32_t loop = 3, bne = 14;
    code[bne] |= (loop - (bne + 1u)) & 0xFFFFu;
    const std::vector<uint32_t> loads = {4, 8, 13};
    const auto body = [&](uint32_t at) { call_in_runs(at, loads, "load"); };
    for (uint32_t at : {kText, kRam}) {
        const char* name = at == kText ? "device loads in runs, clean text" : "device loads in runs, written code";
        abv(name, [&] { place(at, code); }, [&] { body(at); });
    }
    deadline_sweep("device loads in runs, deadline", [&] { place(kRam, code); });
}

TEST_F(InterpFast, OverlapOfALoadIsUsedUpAcrossRegisterStretches) {
    // After a timed load the following register instructions use up its cost instead of being
    // charged, until one reads the loaded register; a stretch of register instructions settles
    // those steps at once. The read comes at every position of the stretch (and never), the
    // stretch is cut by a store and by a second load, and the loop runs in clean text and in
    // written code, once with a deadline inside the stretch.
    struct Case {
        const char* name;
        uint32_t read_at;  // index in the stretch of the instruction reading t1 (8: none)
        bool store;        // a store splits the stretch after its third instruction
        bool load;         // a load into another register splits it there instead
    };
    const Case cases[] = {
        {"read first", 0, false, false}, {"read second", 1, false, false}, {"read fourth", 3, false, false},
        {"read sixth", 5, false, false}, {"never read", 8, false, false},  {"read after a store", 4, true, false},
        {"read after a second load", 4, false, true}, {"store, never read", 8, true, false},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(9, 0, T3, 6)};
        const uint32_t loop = static_cast<uint32_t>(code.size());
        code.push_back(I(35, T0, T1, 0));   // lw t1
        code.push_back(I(9, T1, T1, 0));    // addiu t1, t1, 0: the load's slot, reads the old value
        code.push_back(I(35, T0, T2, 4));   // lw t2: its overlap is what the stretch uses up
        code.push_back(R(33, V0, A0, V0));  // the second load's slot
        for (uint32_t i = 0; i < 7; ++i) {
            if (i == 3 && k.store) code.push_back(I(43, T0, V0, 8));
            if (i == 3 && k.load) code.push_back(I(35, T0, A0, 8));
            code.push_back(i == k.read_at ? R(33, V1, T2, V1) : I(9, V0, V0, static_cast<uint32_t>(i + 1)));
        }
        const uint32_t bne = static_cast<uint32_t>(code.size());
        code.push_back(I(5, T3, 0, (loop - (bne + 1u)) & 0xFFFFu));  // bne t3, zero, loop
        code.push_back(I(9, T3, T3, 0xFFFF));                        // addiu t3, t3, -1 (slot)
        code.push_back(JR_RA);
        code.push_back(NOP);
        auto data = [] {
            psx_host_write_word(kData, 3u);
            psx_host_write_word(kData + 4u, 11u);
            psx_host_write_word(kData + 8u, 5u);
        };
        for (uint32_t at : {kText, kRam})
            ab(k.name, [&] {
                place(at, code);
                data();
            }, [&] { call(at); });
        for (uint64_t ahead : {9ull, 12ull}) {
            const Digest d = ab(k.name, [&] {
                place(kRam, code);
                data();
                psx_next_service_cycle = psx_get_cycle_count() + ahead;
            }, [&] { call(kRam); });
            EXPECT_GT(d.services, 0u) << k.name << ", deadline " << ahead;
        }
    }
}

TEST_F(InterpFast, StretchTimingKnownAtDecode) {
    // A stretch that does not name the register whose overlap is in force is timed at once;
    // one that names it is timed at once from its first instruction naming it, and a closing
    // branch or delay slot that names it steps one by one. The
    // stretch is shorter and longer than the overlap, empty (a lone branch after the load's
    // slot), entered with no overlap at all (no load), and the branch or its slot reads the
    // loaded register.
    struct Case {
        const char* name;
        uint32_t len;   // register instructions between the load's slot and the branch
        bool load;      // lw t2 (else addiu t2: no overlap in force)
        int reader;     // 0 none, 1 the branch reads t2, 2 the delay slot does, 3 the stretch's last
    };
    const Case cases[] = {
        {"no overlap", 4, false, 0},          {"no overlap, branch reads", 4, false, 1},
        {"shorter than the overlap", 2, true, 0}, {"longer than the overlap", 7, true, 0},
        {"lone branch after the slot", 0, true, 0}, {"lone branch reads", 0, true, 1},
        {"branch reads", 2, true, 1},         {"delay slot reads", 3, true, 2},
        {"stretch reads", 5, true, 3},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(9, 0, T3, 5)};
        const uint32_t loop = static_cast<uint32_t>(code.size());
        code.push_back(k.load ? I(35, T0, T2, 4) : I(9, 0, T2, 0));  // t2 = 0 either way
        code.push_back(I(9, T3, T3, 0xFFFF));                          // the load's slot: t3 -= 1
        for (uint32_t i = 0; i < k.len; ++i)
            code.push_back(k.reader == 3 && i + 1 == k.len ? R(33, V1, T2, V1) : I(9, V0, V0, i + 1));
        const uint32_t bne = static_cast<uint32_t>(code.size());
        code.push_back(I(5, T3, k.reader == 1 ? T2 : 0, (loop - (bne + 1u)) & 0xFFFFu));  // bne t3, t2|zero, loop
        code.push_back(k.reader == 2 ? R(33, V1, T2, V1) : I(9, A0, A0, 1));             // delay slot
        code.push_back(JR_RA);
        code.push_back(NOP);
        for (uint32_t at : {kText, kRam})
            ab(k.name, [&] {
                place(at, code);
                psx_host_write_word(kData + 4u, 0u);
            }, [&] { call(at); });
        EXPECT_EQ(cpu.gpr[T3], 0u) << k.name;
        EXPECT_EQ(cpu.gpr[A0], k.reader == 2 ? 0u : 5u) << k.name;
    }
}

TEST_F(InterpFast, StaleOverlapEntriesUnderAStretch) {
    // Overlap entries other than the one in force can hold counts (a restored or shard-written
    // record leaves them): a stretch clears those its instructions name and leaves the others,
    // with or without an overlap in force, in a stretch closed by its branch and in one cut by a
    // store. The code runs once first, so the second call, with the counts set, finds its runs
    // decoded and the instruction cache resolved.
    struct Case {
        const char* name;
        std::vector<uint32_t> stale;  // registers whose entry holds a count at entry
        uint32_t in_force;            // the entry in force (0: none)
        bool store;                   // a store cuts the stretch after its second instruction
        uint32_t load = 0;            // else a word (35) or halfword (33, 37) load through a3 does
    };
    constexpr uint32_t A3 = 7;  // the load's base: no instruction before the load names it
    const Case cases[] = {
        {"named", {V0, A0, T1}, 0, false},          {"not named", {A1, A2}, 0, false},
        {"named and not", {V0, A1, T1}, 0, false},  {"with an overlap in force", {V0, A2}, T2, false},
        {"in force is named too", {A0, A1}, A0, false}, {"cut by a store", {V1, A0, A2}, 0, true},
        {"cut by a load whose base holds a count", {A3, A1}, 0, false, 35},
        {"cut by a halfword load, its base in force", {A1}, A3, false, 33},
        {"cut by a halfword load, an overlap in force", {A3, V0}, A2, false, 37},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(9, 0, T3, 3)};
        const uint32_t loop = static_cast<uint32_t>(code.size());
        code.push_back(I(9, V0, V0, 1));    // addiu v0, v0, 1
        code.push_back(R(33, A0, V1, V1));  // addu v1, a0, v1
        if (k.store) code.push_back(I(43, T0, V1, 0));
        if (k.load) code.push_back(I(k.load, A3, T2, k.load == 35 ? 0u : 2u));
        code.push_back(R(0, 0, T1, T1, 2));  // sll t1, t1, 2
        const uint32_t bne = static_cast<uint32_t>(code.size());
        code.push_back(I(5, T3, 0, (loop - (bne + 1u)) & 0xFFFFu));  // bne t3, zero, loop
        code.push_back(I(9, T3, T3, 0xFFFF));                        // addiu t3, t3, -1 (slot)
        code.push_back(JR_RA);
        code.push_back(NOP);
        for (uint32_t at : {kText, kRam})
            ab(k.name, [&] { place(at, code); }, [&] {
                cpu.gpr[A3] = kData;
                call(at);
                uint8_t count = 2;
                for (const uint32_t r : k.stale) cpu.ld_delay[r] = count++;
                if (k.in_force) {
                    cpu.ld_index = static_cast<uint8_t>(k.in_force);
                    cpu.ld_delay[k.in_force] = 4;
                }
                call(at);
            });
    }
}

TEST_F(InterpFast, RunsEnteredAtALoadOrALoneBranch) {
    // Branch targets that begin with a load from RAM (the page test is made before it), with a
    // lone branch and its delay slot (no page test at all), with a scratchpad load and a store
    // (the plain path runs them first), and with a load still pending from the delay slot. In
    // clean text every branch is a new dispatch, so each target is an entry.
    std::vector<uint32_t> code = {
        I(15, 0, T0, kData >> 16), I(15, 0, A0, 0x1F80), I(9, 0, T3, 5),
        // loop:
        I(35, T0, T1, 0),          R(33, V0, T1, V0),    // target 1: lw t1 (RAM) ; addu v0, v0, t1
        I(4, 0, 0, 2),             I(9, V0, V0, 1),      // beq zero, zero, +2 ; addiu (slot)
        NOP,
        I(5, T3, 0, 2),            I(9, V1, V1, 1),      // target 2: a lone bne (taken) ; addiu (slot)
        NOP,
        I(35, A0, T2, 0),          R(33, V0, T2, V0),    // target 3: lw t2 from the scratchpad
        I(43, T0, V0, 4),          I(4, 0, 0, 2),        // sw v0 ; beq zero, zero, +2
        I(35, T0, T1, 4),                                // lw t1 in the slot, pending at the target
        NOP,
        R(33, V1, T1, V1),         I(43, T0, V1, 8),     // target 4: addu reads the pending t1 ; sw
        I(4, 0, 0, 2),             NOP,                  // beq +2
        NOP,
        I(43, T0, V0, 12),         I(9, T3, T3, 0xFFFF), // target 5: a store first
        I(5, T3, 0, 0),            NOP,                  // bne t3, zero, loop (offset below)
        JR_RA,                     NOP,
    };
    const uint32_t loop = 3, bne = 24;
    code[bne] |= (loop - (bne + 1u)) & 0xFFFFu;
    uint32_t v0 = 0;
    for (uint32_t at : {kText, kRam}) {
        ab(at == kText ? "entries, clean text" : "entries, written code", [&] {
            place(at, code);
            psx_host_write_word(kData, 9u);
            psx_host_write_word(kData + 4u, 4u);
        }, [&] { call(at); });
        if (at == kText) v0 = cpu.gpr[V0];
        EXPECT_EQ(cpu.gpr[V0], v0) << "the same result from clean text and written code";
        EXPECT_EQ(cpu.gpr[T3], 0u);
    }
}

TEST_F(InterpFast, BranchesClosingARegisterStretch) {
    // A stretch of register instructions that reaches the run's branch takes the branch and its
    // delay slot into its settling: the branch decides on the registers before its slot runs
    // (the slot writes the compared register), a branch that reads the loaded register ends the
    // overlap the stretch was using up, jumps go to addresses the stretch computed, and a jump
    // to a misaligned address is the address error the plain path raises. Each loop also runs
    // with the next deadline a few cycles ahead.
    constexpr uint32_t T4 = 12, A1 = 5;
    auto loops = [](uint32_t at) {
        std::vector<uint32_t> c = {
            I(15, 0, T0, kData >> 16), I(9, 0, T3, 6),
            // a: the slot writes the register the branch compared
            I(35, T0, T1, 0),          R(33, V0, T3, V0),    // lw t1 ; addu v0, v0, t3 (overlap)
            R(38, V1, V0, V1),         R(0, 0, V1, A0, 2),   // xor ; sll
            I(5, T3, 0, 0xFFFB),       I(9, T3, T3, 0xFFFF), // bne t3, zero, a ; addiu t3, -1
            // b: the branch reads the loaded register
            I(9, 0, T3, 5),
            I(35, T0, T1, 4),          I(9, T3, T3, 0xFFFF), // lw t1 ; addiu t3, -1
            R(37, V0, T3, V0),                               // or v0, v0, t3
            I(4, T1, 0, 3),            R(0, 0, V0, V1, 1),   // beq t1, zero, +3 ; sll v1, v0, 1
            I(5, T3, 0, 0xFFFA),       NOP,                  // bne t3, zero, b
            // c: jumps to computed addresses
            I(15, 0, T2, at >> 16),    I(13, T2, T2, 0),     // lui ; ori t2 (low half below)
            R(33, A1, T2, A1),         R(8, T2, 0, 0),       // addu a1 ; jr t2
            I(9, V1, V1, 3),                                 // slot
            NOP,                       NOP,
            R(35, T4, T2, A1),         (2u << 26),           // subu a1 ; j (target below)
            R(39, T4, V0, T4),                               // nor t4 in the slot
            NOP,
            JR_RA,                     NOP,
        };
        const uint32_t jr_to = at + 4u * 22u, j_to = at + 4u * 26u;
        c[17] |= jr_to & 0xFFFFu;
        c[24] |= (j_to >> 2) & 0x3FFFFFFu;
        return c;
    };
    auto data = [] {
        psx_host_write_word(kData, 0x11u);
        psx_host_write_word(kData + 4u, 1u);
    };
    uint32_t v0 = 0;
    for (uint32_t at : {kText, kRam}) {
        ab(at == kText ? "stretch and branch, clean text" : "stretch and branch, written code", [&] {
            place(at, loops(at));
            data();
        }, [&] { call(at); });
        if (at == kText) v0 = cpu.gpr[V0];
        EXPECT_EQ(cpu.gpr[V0], v0) << "the same result from clean text and written code";
        EXPECT_EQ(cpu.gpr[T2], at + 4u * 22u) << "the register jump's address";
        EXPECT_EQ(cpu.gpr[A1], 0u - cpu.gpr[T2]) << "the register jump's target ran";
        EXPECT_EQ(cpu.gpr[T4], ~cpu.gpr[V0]) << "the jump's slot ran";
        EXPECT_EQ(cpu.gpr[T3], 0u);
    }
    for (uint64_t ahead : {2ull, 5ull, 9ull, 13ull, 24ull}) {
        const Digest d = ab("stretch and branch, deadline", [&] {
            place(kRam, loops(kRam));
            data();
            psx_next_service_cycle = psx_get_cycle_count() + ahead;
        }, [&] { call(kRam); });
        EXPECT_GT(d.services, 0u) << ahead;
        EXPECT_EQ(cpu.gpr[V0], v0) << ahead;
    }
    // A jump to the odd address the stretch computed: the address error, its slot not run (run
    // twice: the first pass fills the instruction-cache lines a run needs).
    // The jump opens a cache line, so the slot's word is in the line its fetch fills.
    const std::vector<uint32_t> odd = {NOP, I(9, 0, T2, 0x0101), I(15, 0, T3, 0x8000), R(37, T2, T3, T2),
                                       R(8, T2, 0, 0), I(9, V1, V1, 1)};
    ab("jump to an odd address", [&] {
        place(kRam, odd);
        cpu.cop0[PSX_COP0_SR] = 0x5u;
    }, [&] {
        dirty_ram_dispatch(&cpu, kRam, 0);
        dirty_ram_dispatch(&cpu, kRam, 0);
    });
    EXPECT_EQ(cpu.cop0[PSX_COP0_BADVADDR], 0x80000101u);
    EXPECT_EQ((cpu.cop0[PSX_COP0_CAUSE] >> 2) & 31u, 4u);
    EXPECT_EQ(cpu.gpr[V1], 0u);
}

TEST_F(InterpFast, DeadlineInsideARunIsServicedAtTheSameCycle) {
    std::vector<uint32_t> code;
    for (int i = 0; i < 40; ++i) code.push_back(I(9, V0, V0, 1));
    code.push_back(I(5, V0, 0, 0xFFD7));  // bne v0, zero: back to the start
    code.push_back(I(9, V1, V1, 1));
    code.push_back(JR_RA);
    code.push_back(NOP);
    for (uint64_t ahead : {5ull, 37ull, 41ull, 200ull}) {
        const Digest d = ab("deadline", [&] {
            place(kRam, code);
            cpu.gpr[V0] = 0u - 7u * 40u;  // seven passes, then it falls through
            psx_next_service_cycle = psx_get_cycle_count() + ahead;
        }, [&] { call(kRam); });
        EXPECT_GT(d.services, 0u) << ahead;
    }
}

TEST_F(InterpFast, InterruptsAtRunEndsInAWholeGuestProgram) {
    // The vblank counter program: interrupts arrive while its loops run and are taken at the
    // branches that end runs.
    ab("irq_count", [&] {
        ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
        const cvx_test::GuestExe exe = cvx_test::load_guest_exe("irq_count");
        cvx_test::place_guest_exe(exe, &cpu);
    }, [&] { EXPECT_EQ(psx_scheduler_run(&cpu), 0u); });
    EXPECT_EQ(psx_read_word(0x80002000u), 5u);
}

TEST_F(InterpFast, IsolatedCacheStoresChangeTheTagsTheRunChecks) {
    // With the cache isolated, stores go to the instruction cache: the store at +28 invalidates
    // the line at +32, which holds the instructions that follow it in the same run (present in
    // the cache when the run began, from the call before). Cache control 0x804 makes the code
    // cache take isolated stores as tag writes.
    const std::vector<uint32_t> code = {
        I(15, 0, T2, 0xFFFE),     I(13, 0, T3, 0x804), I(43, T2, T3, 0x130), I(15, 0, T1, kRam >> 16),
        I(15, 0, T0, 0x0001),     MTC0(T0, 12),        I(9, V0, V0, 1),      I(43, T1, 0, 0x24),
        I(9, V0, V0, 1),          I(9, V0, V0, 1),     I(9, V0, V0, 1),      I(9, V0, V0, 1),
        MTC0(0, 12),              I(9, V0, V0, 1),     JR_RA,                NOP,
    };
    ab("isolated cache", [&] {
        place(kRam, code);
        memory_set_sr_ptr(&cpu.cop0[12]);
    }, [&] {
        for (int i = 0; i < 3; ++i) call(kRam);  // later calls meet the tags the earlier ones left
    });
    EXPECT_EQ(cpu.gpr[V0], 3u * 6u);
}

// A run whose tags were found present trusts them until an entry changes: every writer of the
// tags between two calls of the same code (the model's reset, a state's cache section, a shadow
// replay putting back its entry copy) must make the next call meet the refills the plain path
// charges.
TEST_F(InterpFast, InstructionCacheWritersBetweenCallsAreSeen) {
    const std::vector<uint32_t> code = {
        I(9, V0, V0, 1), I(9, V0, V0, 1), I(9, V0, V0, 1), I(9, V0, V0, 1),
        I(9, V0, V0, 1), I(9, V0, V0, 1), JR_RA,           NOP,
    };
    const struct {
        const char* name;
        void (*write)();
    } writers[] = {
        {"reset", [] { psx_icache_reset(); }},
        {"state section", [] {
             std::vector<uint8_t> cold(PSX_ICACHE_SNAPSHOT_BYTES, 0);
             for (size_t i = 0; i < cold.size(); i += 4) cold[i] = 1;
             psx_icache_snapshot_read(cold.data(), PSX_ICACHE_SNAPSHOT_BYTES);
         }},
        {"shadow replay", [] {
             psx_icache_shadow_abort();
             psx_icache_reset();
             psx_icache_shadow_record_begin();  // the cold cache is the entry copy
         }},
    };
    for (const auto& w : writers) {
        const auto setup = [&] {
            place(kRam, code);
            psx_icache_reset();
            g_psx_icache_active = 1;
        };
        const auto body = [&] {
            call(kRam);
            call(kRam);  // tags present: the run keeps the cache generation
            w.write();
            if (std::string(w.name) == "shadow replay") {
                call(kRam);
                psx_icache_shadow_replay_begin();  // back to the cold entry copy
            }
            call(kRam);
            psx_icache_shadow_abort();
        };
        ab(w.name, setup, body);
        // Verify mode puts the tags back after every segment; the common run is checked too.
        const Digest plain = run(false, setup, body);
        const Digest fast = run(true, [&] {
            setup();
            g_psx_interp_fast_verify = 0;
        }, body);
        EXPECT_GT(fast.fast_runs, 0u) << w.name;
        expect_same(plain, fast, w.name);
    }
}

// A run found present trusts its tags only until an entry changes; then every word's tag is
// looked at again: a tag missing in any of the run's words (the first, one inside a group of
// four, the last few after the groups), also where the run's lines wrap past the cache's end,
// must make the call meet the refill the plain path charges.
TEST_F(InterpFast, RunsMeetAMissingTagAnywhereInTheirWords) {
    std::vector<uint32_t> code(12, I(9, V0, V0, 1));
    code.push_back(JR_RA);
    code.push_back(NOP);
    const struct {
        const char* name;
        uint32_t at;
    } places[] = {{"start of the cache", kRam}, {"across the cache's end", kRam + 4u * 1018u}};
    for (const auto& p : places) {
        for (uint32_t k : {0u, 1u, 3u, 4u, 6u, 7u, 8u, 11u, 12u, 13u}) {
            const std::string name = std::string(p.name) + ", word " + std::to_string(k) + " missing";
            abv(name.c_str(), [&] {
                place(p.at, code);
                psx_icache_reset();
                g_psx_icache_active = 1;
            }, [&] {
                call(p.at);
                call(p.at);  // tags present: the run keeps the cache generation
                g_psx_icache_tv[((p.at >> 2) + k) & 1023u] = 1u;  // no address's tag
                psx_icache_gen_move();
                call(p.at);
            });
        }
    }
}

// A load the plain path runs inside a run (here from the scratchpad, as a polling read of a
// device register is) arms its delay slot there; the register instruction in that slot runs
// pre-decoded: on the register's old value, its own write to the loaded register winning, the
// value landing after it; a load of the value the register holds arms nothing, and a load in the
// slot of another goes through the plain path itself. Each case's loop changes what its loads
// load into, so that every pass arms each load but the one that reloads a held value.
TEST_F(InterpFast, InstructionAfterALoadThePlainPathRan) {
    constexpr uint32_t SP = 12, S0 = 16;  // t4: the scratchpad; s0: the loop counter
    const uint32_t lw = 35, xori = 14;
    struct Case {
        const char* name;
        std::vector<uint32_t> body;  // the loop's body, before its counter and branch
        uint32_t slots;              // slots a pass runs pre-decoded
    } cases[] = {
        {"slot reads the old value", {I(lw, SP, T1, 0), R(33, V0, T1, V0), I(xori, T1, T1, 1)}, 1},
        {"slot writes the loaded register", {I(lw, SP, T1, 4), I(9, T1, T1, 1), R(33, V0, T1, V0)}, 1},
        {"a held value arms nothing",
         {I(lw, SP, A0, 8), NOP, R(33, V0, A0, V0), I(xori, A0, A0, 1), I(lw, SP, A0, 8), NOP}, 1},
        {"slot is the last body instruction",  // the counter's step
         {I(xori, V1, V1, 1), R(33, V0, V1, V0), I(lw, SP, V1, 12)}, 1},
        {"a load in the slot of another",
         {I(lw, SP, T1, 0), I(lw, SP, T2, 4), R(33, T1, T2, A2), R(33, V0, A2, V0), I(xori, T1, T1, 1),
          I(xori, T2, T2, 1)}, 1},
    };
    constexpr uint32_t kPasses = 6;
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, SP, 0x1F80), I(9, 0, S0, kPasses)};
        const uint32_t loop = static_cast<uint32_t>(code.size());
        code.insert(code.end(), k.body.begin(), k.body.end());
        code.push_back(I(9, S0, S0, 0xFFFF));
        const uint32_t bne = static_cast<uint32_t>(code.size());
        code.push_back(I(5, S0, 0, (loop - (bne + 1u)) & 0xFFFFu));  // bne s0, zero, loop
        code.push_back(NOP);
        code.push_back(JR_RA);
        code.push_back(NOP);
        uint64_t slots = 0;
        const auto setup = [&] {
            place(kRam, code);
            for (uint32_t w = 0; w < 4; ++w) psx_write_word(0x1F800000u + 4u * w, 0x100u * (w + 1u) + w);
        };
        const auto body = [&] {
            call(kRam);  // fills the cache
            const uint64_t before = g_interp_fast_load_slots;
            call(kRam);
            slots = g_interp_fast_load_slots - before;
        };
        abv(k.name, setup, body);
        EXPECT_EQ(slots, kPasses * k.slots) << k.name;
        const uint32_t v0 = cpu.gpr[V0];
        run(false, setup, body);
        EXPECT_EQ(cpu.gpr[V0], v0) << k.name;
        EXPECT_EQ(slots, 0u) << k.name << ": the plain path alone";
    }
}

TEST_F(InterpFast, GuestProgramsInGameText) {
    // The compiled checksum/sort/recursion program and the qemu differential program, called
    // through the dispatcher from clean game text.
    for (const char* name : {"interp_algo", "interp_diff"}) {
        ab(name, [&] {
            ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);  // calls go through the dispatcher
            const cvx_test::GuestExe exe = cvx_test::load_guest_exe(name);
            cvx_test::place_guest_exe(exe, &cpu);
            dirty_ram_reset_for_boot();
        }, [&] {
            // _start ends in a spin loop after its done marker: run until the marker is there.
            uint32_t pc = cpu.pc;
            for (int i = 0; i < 100000 && psx_read_word(0x80000104u) != 0x600DF00Du &&
                            psx_read_word(0x80000108u) != 0x600DF00Du;
                 ++i) {
                ASSERT_EQ(dirty_ram_dispatch(&cpu, pc, 0), 1) << name;
                pc = cpu.pc;
                ASSERT_NE(pc, 0u) << name;
            }
            ASSERT_TRUE(psx_read_word(0x80000104u) == 0x600DF00Du || psx_read_word(0x80000108u) == 0x600DF00Du)
                << name << " did not finish";
        });
    }
}

TEST_F(InterpFast, RecursiveCallBackAtItsOwnCallSiteStaysInTheCallsDispatch) {
    // f(n): v0 counts the calls, v1 the returns at the call site; f calls itself from one site,
    // so every nested call's return address is the stop PC of the call around it. There the
    // stack is still the inner frame's: the call has not returned, and its dispatch goes on
    // past the return address instead of ending there and being made again at it.
    constexpr uint32_t SP = 29;
    constexpr uint32_t kDepth = 24;
    for (const uint32_t at : {kText, kRam}) {
        const uint32_t jal_f = (3u << 26) | ((at >> 2) & 0x3FFFFFFu);
        const std::vector<uint32_t> code = {
            I(9, SP, SP, 0xFFF8),  // addiu sp, sp, -8
            I(43, SP, RA, 4),      // sw    ra, 4(sp)
            I(4, A0, 0, 4),        // beq   a0, zero, done
            I(9, V0, V0, 1),       // addiu v0, v0, 1
            jal_f,                 // jal   f
            I(9, A0, A0, 0xFFFF),  // addiu a0, a0, -1
            I(9, V1, V1, 1),       // site: addiu v1, v1, 1
            I(35, SP, RA, 4),      // done: lw ra, 4(sp)
            I(9, SP, SP, 8),       // addiu sp, sp, 8
            JR_RA,
            NOP,
        };
        const uint32_t site = (at + 4u * 6u) & 0x1FFFFFFFu;
        const char* name = at == kText ? "clean text" : "written code";
        uint64_t site_entries = 0;
        const auto setup = [&] {
            ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);  // calls go through the dispatcher
            place(at, code);
        };
        const auto body = [&] {
            cpu.gpr[A0] = kDepth;
            cpu.gpr[V0] = 0;
            cpu.gpr[V1] = 0;
            call(at);
            site_entries = 0;
            for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i)
                if (g_dirty_ram_pc_table[i].phys == site) site_entries += g_dirty_ram_pc_table[i].entries;
        };
        ab(name, setup, body);
        EXPECT_EQ(cpu.gpr[V0], kDepth + 1u) << name;
        EXPECT_EQ(cpu.gpr[V1], kDepth) << name;
        EXPECT_EQ(cpu.gpr[SP], 0x801FFF00u) << name << ": the outer call returned on its own stack";
        EXPECT_EQ(site_entries, 0u) << name << ": the call site was dispatched again";
        run(false, setup, body);
        EXPECT_EQ(site_entries, 0u) << name << ": the call site was dispatched again on the plain path";
    }
}

TEST_F(InterpFast, LoopThatCallsAFunctionSeesCodeTheCalleeWrote) {
    // A loop calls f at its head; after the call a taken branch leads to a word f may rewrite,
    // a run the loop's chain knows from its earlier rounds. The chain keeps what it knows across
    // a call that moved nothing, and must drop it where the callee wrote the code it knows: from
    // the round f patches "addiu v0, v0, 1" into "addiu v0, v0, 2" on, each round adds 2.
    constexpr uint32_t SP = 29;
    constexpr uint32_t kRounds = 40, kPatchAt = 17;  // a0 counts the rounds down
    for (const uint32_t at : {kText, kRam}) {
        const std::vector<uint32_t> code = {
            I(9, SP, SP, 0xFFF8),                               // addiu sp, sp, -8
            I(43, SP, RA, 4),                                   // sw    ra, 4(sp)
            (3u << 26) | (((at + 4u * 14u) >> 2) & 0x3FFFFFFu),  // loop: jal f
            NOP,
            I(4, A2, 0, 1),        // beq   a2, zero, add (a2 is 0: always taken)
            NOP,
            I(9, V0, V0, 1),       // add: addiu v0, v0, 1 (f may rewrite it)
            I(9, A0, A0, 0xFFFF),  // addiu a0, a0, -1
            I(5, A0, 0, 0xFFF9),   // bne   a0, zero, loop
            NOP,
            I(35, SP, RA, 4),      // lw    ra, 4(sp)
            I(9, SP, SP, 8),       // addiu sp, sp, 8
            JR_RA,
            NOP,
            I(5, A0, A1, 2),       // f: bne a0, a1, out
            NOP,
            I(43, T1, T0, 24),     // sw    t0, 24(t1): the loop's add
            JR_RA,                 // out: jr ra
            I(9, V1, V1, 1),       // addiu v1, v1, 1 (the calls)
        };
        for (const uint32_t patch : {kPatchAt, 0xFFFFu}) {
            const std::string name = std::string(at == kText ? "clean text" : "written code") +
                                     (patch == kPatchAt ? ", the callee rewrites the loop" : ", the callee writes no code");
            const auto setup = [&] {
                ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);  // calls go through the dispatcher
                place(at, code);
            };
            const auto body = [&] {
                cpu.gpr[A0] = kRounds;
                cpu.gpr[A1] = patch;
                cpu.gpr[A2] = 0;
                cpu.gpr[T0] = I(9, V0, V0, 2);
                cpu.gpr[T1] = at;
                cpu.gpr[V0] = 0;
                cpu.gpr[V1] = 0;
                call(at);
            };
            abv(name.c_str(), setup, body);
            EXPECT_EQ(cpu.gpr[V1], kRounds) << name;
            EXPECT_EQ(cpu.gpr[V0], patch == kPatchAt ? kRounds + kPatchAt : kRounds) << name;
            EXPECT_EQ(cpu.gpr[SP], 0x801FFF00u) << name;
        }
    }
}

TEST_F(InterpFast, SlowFeaturesTurnTheFastPathOff) {
    struct Switch {
        const char* name;
        std::function<void(bool)> set;
    } switches[] = {
        {"PGXP", [](bool on) { g_pgxp_active = on; }},
        {"mod instruction hooks", [](bool on) { g_psx_mod_instruction_hooks = on; }},
        {"immediate patches", [](bool on) { g_psx_mod_immediate_live = on; }},
        {"draw-distance clamp", [](bool on) { g_psx_draw_distance_clamp_live = on; }},
        {"lockstep", [](bool on) { g_ls_mode = on; }},
        {"replay", [](bool on) { g_ls_replay_active = on; }},
        {"recording", [](bool on) { g_ds_recording = on; }},
        {"precise slicing", [](bool on) { g_precise_mode = on; }},
        {"conservative stepping", [](bool on) { g_event_step_conservative = on; }},
        {"frozen time", [](bool on) { g_psx_guest_time_frozen = on; }},
        {"render pass", [](bool on) { g_psx_render_pass_active = on; }},
        {"cycle scale", [](bool on) { g_psx_gcs_recip_q16 = on ? 0x8000u : 0x10000u; }},
        {"full instruction-cache model", [](bool on) { g_psx_icache_active = on ? -1 : 1; }},
    };
    fresh();
    g_psx_icache_active = 1;  // resolved as the first fetch would
    psx_slow_features_refresh();
    ASSERT_EQ(psx_interp_slow_features_armed(), 0) << "pgxp " << g_pgxp_active << " scale " << g_psx_gcs_recip_q16;
    for (const Switch& s : switches) {
        s.set(true);
        psx_slow_features_refresh();
        EXPECT_EQ(psx_interp_slow_features_armed(), 1) << s.name;
        s.set(false);
        psx_slow_features_refresh();
        EXPECT_EQ(psx_interp_slow_features_armed(), 0) << s.name;
    }
}

TEST_F(InterpFast, ModHookArmedMidRunTakesThePlainPath) {
    // The loop runs fast, then a mod hooks one of its instructions: from then on every pass
    // through it is seen by the hook, and the results match the plain path's.
    static int s_hits;
    std::vector<uint32_t> code = {I(9, 0, T3, 50), I(9, V0, V0, 1), I(9, T3, T3, 0xFFFF), I(5, T3, 0, 0xFFFD), NOP,
                                  JR_RA, NOP};
    auto body = [&] {
        call(kRam);
        arm_instruction_hook(kRam + 4, code[1], [](CPUState*, uint32_t) { ++s_hits; });
        call(kRam);
        disarm_mod_hooks();
    };
    s_hits = 0;
    const Digest plain = run(false, [&] { place(kRam, code); }, body);
    EXPECT_EQ(s_hits, 50);
    s_hits = 0;
    const Digest fast = run(true, [&] { place(kRam, code); }, body);
    EXPECT_EQ(s_hits, 50);
    expect_same(plain, fast, "mod hook");
    EXPECT_GT(fast.fast_runs, 0u);
}

TEST_F(InterpFast, CacheControlWrittenMidRunFillsTheDataCacheOnEveryLoadAfterIt) {
    // One run: a store to the cache control that runs the data cache as a cache (bit 7 without
    // bit 3), four word loads from cached RAM, the control put back. Each load fills its line
    // with the word it read, on the plain path and on the fast path alike (a run that kept its
    // loads after the store filled none of them); verify mode replays the same.
    const std::vector<uint32_t> code = {
        I(15, 0, T0, 0xFFFE),      // lui t0, 0xFFFE (the control at 0x130 from it)
        I(13, 0, T1, 0x0080),      // ori t1, zero, 0x80
        I(15, 0, T2, kData >> 16), // lui t2, the data's page
        I(43, T0, T1, 0x0130),     // sw t1, 0x130(t0): the cache fills from now on
        I(35, T2, A0, 0x0000),     I(35, T2, A1, 0x0010), I(35, T2, A2, 0x0020), I(35, T2, V1, 0x0030),
        I(43, T0, 0, 0x0130),      // sw zero, 0x130(t0)
        JR_RA,                     NOP,
    };
    const auto setup = [&] {
        place(kRam, code);
        for (uint32_t i = 0; i < 16; ++i) psx_host_write_word(kData + 4u * i, 0xC0DE0000u | i);
        std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_BYTES);
    };
    std::vector<uint8_t> want;
    for (const auto& [name, fast, verify] :
         {std::tuple{"plain", false, false}, std::tuple{"fast", true, false}, std::tuple{"verify", true, true}}) {
        std::vector<uint8_t> lines;
        // Twice: the second call takes the run as decoded by the first.
        run(fast, setup,
            [&] {
                call(kRam);
                call(kRam);
                lines.assign(memory_get_scratchpad_ptr(), memory_get_scratchpad_ptr() + PSX_SCRATCHPAD_BYTES);
            },
            verify);
        uint32_t w = 0;
        std::memcpy(&w, lines.data() + 0x10, 4);
        EXPECT_EQ(w, 0xC0DE0004u) << name;
        if (want.empty())
            want = lines;
        else
            EXPECT_EQ(lines, want) << name;
    }
}

}  // namespace

TEST_F(InterpFast, DividesStoreSlotsAndLoadChainsInsideRuns) {
    // Divides, branches whose delay slot stores, and loads in the delay slot of a load (or a
    // branch in it) run inside pre-decoded runs; a call whose delay slot loads closes a run.
    // Each program runs in clean text and in written code, and again with the next deadline a
    // few cycles ahead (a divide's busy period and a read of hi or lo right after it cross it).
    constexpr uint32_t A3 = 7, T4 = 12, T5 = 13, S0 = 16, S1 = 17;
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        std::function<void(const CPUState&, uint32_t at)> check;
        int jal = -1, callee = 0;  // a JAL's index and its callee's, the target filled in per address
    };
    auto B = [](uint32_t op, uint32_t rs, uint32_t rt, int from, int to) {
        return I(op, rs, rt, static_cast<uint32_t>(to - (from + 1)));
    };
    const std::vector<Case> cases = {
        {"divides",
         {
             I(9, 0, S0, 3),                                 // three passes; 1: loop
             I(15, 0, T0, 0x8000),     I(9, 0, T1, 0xFFFF),  // t0 = INT_MIN, t1 = -1
             R(26, T0, T1, 0),         R(18, 0, 0, A0),      // div ; mflo a0 at once (the stall)
             R(16, 0, 0, A1),                                // mfhi a1
             R(26, T0, 0, 0),          R(18, 0, 0, A2),      // div by zero, negative dividend
             R(16, 0, 0, A3),
             I(9, 0, T2, 7),           R(26, T2, 0, 0),      // div 7 by zero
             R(18, 0, 0, T3),          R(16, 0, 0, T4),
             R(27, T0, 0, 0),          R(33, V0, T0, V0),    // divu by zero ; addu ; mfhi late
             R(33, V0, T1, V0),        R(33, V0, T2, V0),
             R(16, 0, 0, T5),          R(18, 0, 0, V1),
             I(9, 0, T2, 0xFFF9),      I(9, 0, T3, 2),       // -7 / 2 and 0xFFFFFFF9 / 2
             R(26, T2, T3, 0),         R(18, 0, 0, T2),
             R(16, 0, 0, T3),          R(33, V0, T2, V0),
             I(9, 0, T1, 2),           R(27, T0, T1, 0),
             R(33, V0, T3, V0),        R(18, 0, 0, T1),      // divu: mflo after one instruction
             I(9, S0, S0, 0xFFFF),     B(5, S0, 0, 30, 1),
             R(33, V0, T1, V0),
             JR_RA,                    NOP,
         },
         [](const CPUState& c, uint32_t) {
             EXPECT_EQ(c.gpr[A0], 0x80000000u) << "INT_MIN / -1: lo";
             EXPECT_EQ(c.gpr[A1], 0u) << "INT_MIN / -1: hi";
             EXPECT_EQ(c.gpr[A2], 1u) << "negative / 0: lo";
             EXPECT_EQ(c.gpr[A3], 0x80000000u) << "negative / 0: hi";
             EXPECT_EQ(c.gpr[T4], 7u) << "7 / 0: hi";
             EXPECT_EQ(c.gpr[T5], 0x80000000u) << "unsigned / 0: hi";
             EXPECT_EQ(c.gpr[V1], 0xFFFFFFFFu) << "unsigned / 0: lo";
             EXPECT_EQ(c.gpr[T3], 0xFFFFFFFFu) << "-7 % 2";
             EXPECT_EQ(c.gpr[T2], 0xFFFFFFFDu) << "-7 / 2";
             EXPECT_EQ(c.gpr[T1], 0x40000000u) << "0x80000000 / 2 unsigned";
         }},
        {"stores in delay slots",
         {
             I(15, 0, T0, kData >> 16), I(9, 0, T3, 9),      // t0: bytes written, t3: count
             I(15, 0, T4, 0x1F80),     I(15, 0, T5, kData >> 16),
             // 4: loop
             R(33, V0, T3, V0),        R(0, 0, V0, A1, 3),   // addu ; sll a1, v0, 3
             I(9, T0, T0, 1),          I(9, T3, T3, 0xFFFF),
             B(5, T3, 0, 8, 4),        I(40, T0, A1, 0xFFFF),   // bne t3, zero, loop ; sb a1, -1(t0)
             I(9, 0, T3, 4),
             // 11: second loop, words and halfwords, the scratchpad in a slot
             I(9, T3, T3, 0xFFFF),     R(33, V1, T3, V1),
             B(5, T3, 0, 13, 15),      I(43, T5, V1, 8),     // bne +1 ; sw v1, 8(t5)
             I(41, T4, V1, 2),                               // sh v1 to the scratchpad
             B(5, T3, 0, 16, 11),      I(41, T4, V1, 0),     // bne t3, loop ; sh v1 to the scratchpad (slot)
             I(33, T4, T1, 0),         I(35, T5, T2, 8),
             JR_RA,                    I(43, T5, T2, 16),    // jr ra ; sw t2 in its slot
         },
         [](const CPUState& c, uint32_t) {
             EXPECT_EQ(c.gpr[T3], 0u);
             EXPECT_EQ(c.gpr[T1], c.gpr[V1] & 0xFFFFu) << "the scratchpad store in the slot";
             uint32_t w = 0;
             psx_peek_word(kData + 16u, &w);
             EXPECT_EQ(w, c.gpr[V1]) << "the return's slot store";
         }},
        {"loads in the delay slot of loads",
         {
             I(15, 0, T0, kData >> 16), I(9, 0, T3, 6),
             R(37, T0, 0, T4),                               // t4 = kData: the old pointer
             // 3: loop
             I(35, T0, T1, 0),         I(35, T0, T2, 4),     // lw t1 ; lw t2 (slot of t1)
             I(33, T0, T1, 2),         R(33, V0, T1, V0),    // lh t1 (slot of t2) ; addu (old t1)
             I(35, T0, T4, 12),        I(35, T4, T5, 24),    // lw t4 ; lw t5, 24(t4) on the old t4
             I(36, T0, A0, 1),         I(35, T0, A0, 4),     // lbu a0 ; lw a0 (same register)
             R(33, V0, A0, V0),        R(33, V0, T5, V0),    // addu: a0 as before both loads
             R(33, V0, T2, V0),        I(43, T0, V0, 0),     // sw v0: the next pass loads new values
             I(35, T0, T1, 0),                               // lw t1, the branch in its slot
             B(5, T1, V0, 16, 19),     R(33, V1, T1, V1),    // bne t1, v0 (old t1) ; addu v1 (new t1)
             I(9, V1, V1, 1000),
             // 19
             I(35, T0, T2, 4),                               // lw t2, a branch storing in its slot
             B(4, T2, T3, 20, 22),     I(43, T0, T2, 20),    // beq t2, t3 (old t2) ; sw t2
             I(9, A1, A1, 1),
             // 22
             R(37, T0, 0, T4),         I(9, T3, T3, 0xFFFF),
             B(5, T3, 0, 25, 3),       NOP,
             JR_RA,                    NOP,
         },
         [](const CPUState& c, uint32_t) {
             EXPECT_EQ(c.gpr[T3], 0u);
             EXPECT_EQ(c.gpr[T5], 0x55AA1234u) << "the second load used the old pointer";
         }},
        {"a call whose delay slot loads",
         {
             R(37, RA, 0, S1),         I(9, 0, S0, 4),       // s1 = the return address ; four calls
             I(15, 0, T0, kData >> 16),
             // 3: loop
             R(33, V0, S0, V0),        (3u << 26),           // addu ; jal callee
             I(35, T0, A0, 4),                               // lw a0 in the call's delay slot
             I(43, T0, V0, 8),         I(9, S0, S0, 0xFFFF),
             B(5, S0, 0, 8, 3),        NOP,
             R(8, S1, 0, 0),           NOP,                  // jr s1
             // 11: callee, reading a0 at once
             R(33, V1, A0, V1),        JR_RA,
             I(9, A0, A0, 1),
         },
         [](const CPUState& c, uint32_t at) {
             EXPECT_EQ(c.gpr[S0], 0u);
             EXPECT_EQ(c.gpr[RA], at + 4u * 6u) << "the call's link";
             if (at != kRam) return;  // a call into clean text goes to the dispatcher, which has no callee here
             // The callee's first instruction is the load's delay slot: it reads a0 as the
             // callee's last pass left it (0 on the first call), then a0 is 3 + 1.
             EXPECT_EQ(c.gpr[V1], 3u * 4u) << "the callee read a0 in the load's delay slot";
             EXPECT_EQ(c.gpr[A0], 4u);
         },
         4, 11},
    };
    auto code_at = [](const Case& k, uint32_t at) {
        std::vector<uint32_t> code = k.code;
        if (k.jal >= 0) code[k.jal] |= ((at + 4u * static_cast<uint32_t>(k.callee)) >> 2) & 0x3FFFFFFu;
        return code;
    };
    auto data = [] {
        psx_host_write_word(kData, 0x00070003u);
        psx_host_write_word(kData + 4u, 3u);
        psx_host_write_word(kData + 12u, kData + 32u);
        psx_host_write_word(kData + 24u, 0x55AA1234u);
        psx_host_write_word(kData + 56u, 0xDEADBEEFu);
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        uint32_t v0 = 0;
        for (uint32_t at : {kText, kRam}) {
            SCOPED_TRACE(at == kText ? "clean text" : "written code");
            ab(k.name, [&] {
                place(at, code_at(k, at));
                data();
            }, [&] { call(at); });
            if (at == kText) v0 = cpu.gpr[V0];
            EXPECT_EQ(cpu.gpr[V0], v0) << "the same result from clean text and written code";
            k.check(cpu, at);
        }
        for (uint64_t ahead : {2ull, 7ull, 20ull, 39ull, 45ull}) {
            const Digest d = ab(k.name, [&] {
                place(kRam, code_at(k, kRam));
                data();
                psx_next_service_cycle = psx_get_cycle_count() + ahead;
            }, [&] { call(kRam); });
            EXPECT_GT(d.services, 0u) << ahead;
            EXPECT_EQ(cpu.gpr[V0], v0) << ahead;
        }
    }
}

TEST_F(InterpFast, InstructionGuardCutsARunAnywhereAndNamesItsLastInstruction) {
    // An endless loop in written code yields at the instruction guard, which cuts the run it is
    // in at whatever instruction the millionth falls on: the guard's record (the last
    // instruction's word, the PC resumed at) and the machine are the plain path's. The loop's
    // length moves the cut through every kind of position: after a load, in the instruction
    // after an armed load, inside a register stretch, right before the closing branch.
    for (uint32_t extra = 0; extra < 6; ++extra) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16)};
        const uint32_t loop = static_cast<uint32_t>(code.size());
        code.push_back(I(35, T0, T1, 0));  // lw t1: loads 7 over t1's 8, so its slot is armed
        code.push_back(I(9, T1, T1, 1));   // addiu t1, t1, 1: the load's slot, reads the old value
        for (uint32_t i = 0; i < extra; ++i) code.push_back(i == 2 ? I(35, T0, T2, 4) : I(9, V0, V0, i + 1));
        const uint32_t beq = static_cast<uint32_t>(code.size());
        code.push_back(I(4, 0, 0, (loop - (beq + 1u)) & 0xFFFFu));  // beq zero, zero, loop
        code.push_back(I(9, A0, A0, 1));                              // addiu a0, a0, 1 (slot)
        uint32_t word[2] = {0, 0}, resumed[2] = {0, 0};
        const char* reason[2] = {nullptr, nullptr};
        int mode = 0;
        const std::string name = "loop of " + std::to_string(code.size() - 1u) + " instructions";
        const auto body = [&] {
            ASSERT_EQ(dirty_ram_dispatch(&cpu, kRam, 0), 1);
            word[mode] = g_dirty_ram_last_unsupported_insn;
            resumed[mode] = g_dirty_ram_last_unsupported_pc;
            reason[mode] = g_dirty_ram_last_unsupported_reason;
            ++mode;
        };
        ab(name.c_str(), [&] {
            place(kRam, code);
            psx_host_write_word(kData, 7u);
            psx_host_write_word(kData + 4u, 9u);
        }, body);
        ASSERT_EQ(mode, 2);
        EXPECT_STREQ(reason[1], "instruction guard") << name;
        EXPECT_EQ(word[1], word[0]) << name << ": the guard's last instruction";
        EXPECT_EQ(resumed[1], resumed[0]) << name << ": the PC the guard resumes at";
    }
}

TEST_F(InterpFast, RegisterInstructionsWritingRegisterZero) {
    // A register instruction whose destination is register 0 changes no register but is timed
    // by the registers it names: in a stretch, as an armed load's delay slot (its rt field the
    // loaded register, so the loaded value must still land), as a closing branch's delay slot,
    // and read back through register 0 right after.
    struct Case {
        const char* name;
        uint32_t word;
    };
    const Case cases[] = {
        {"addu zero, t1, t2", R(33, T1, T2, 0)}, {"addiu zero, t2, 5", I(9, T2, 0, 5)},
        {"sll zero, t2, 3", R(0, 0, T2, 0, 3)},  {"lui zero", I(15, 0, 0, 0x1234)},
        {"nop", NOP},                           {"sltu zero, t2, t1", R(43, T2, T1, 0)},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(9, 0, T3, 4)};
        const uint32_t loop = static_cast<uint32_t>(code.size());
        code.push_back(I(35, T0, T2, 0));   // lw t2: loads a value t2 does not hold, so its slot is armed
        code.push_back(k.word);             // the load's slot
        code.push_back(R(33, 0, T2, V0));   // addu v0, zero, t2: the loaded value, through register 0
        code.push_back(k.word);             // in a stretch
        code.push_back(R(33, V1, 0, V1));   // addu v1, v1, zero
        code.push_back(I(9, T2, T2, 1));    // t2 += 1, so the next load arms again
        const uint32_t bne = static_cast<uint32_t>(code.size());
        code.push_back(I(5, T3, 0, (loop - (bne + 1u)) & 0xFFFFu));  // bne t3, zero, loop
        code.push_back(I(9, T3, T3, 0xFFFF));                        // addiu t3, t3, -1 (slot)
        code.push_back(JR_RA);
        code.push_back(k.word);  // the return's delay slot
        for (uint32_t at : {kText, kRam})
            ab(k.name, [&] {
                place(at, code);
                psx_host_write_word(kData, 0x55u);
            }, [&] { call(at); });
        EXPECT_EQ(cpu.gpr[0], 0u) << k.name;
        EXPECT_EQ(cpu.gpr[V0], 0x55u) << k.name;
    }
}

// The loops of the cases below: a branch at word `from` of a case's code to word `to`, and the
// register counting the loop's passes.
uint32_t branch_at(uint32_t op, uint32_t rs, uint32_t rt, int from, int to) {
    return I(op, rs, rt, static_cast<uint32_t>(to - (from + 1)));
}
constexpr uint32_t S0 = 16;

// The instruction count and the guest cycle count each store's bus write sees, relative to the
// case's start: the bus's watchers read both there, so a run must have counted every instruction
// before the store by then (and none after it) and charged every cycle before it.
std::vector<uint64_t> g_counts_at_stores;
uint64_t g_count_base, g_cycle_base;
void note_count(void) {
    g_counts_at_stores.push_back(g_dirty_ram_insns_run - g_count_base);
    g_counts_at_stores.push_back(psx_get_cycle_count() - g_cycle_base);
}
void counting_word(uint32_t a, uint32_t v) {
    note_count();
    psx_write_word(a, v);
}
void counting_half(uint32_t a, uint16_t v) {
    note_count();
    psx_write_half(a, v);
}
void counting_byte(uint32_t a, uint8_t v) {
    note_count();
    psx_write_byte(a, v);
}

TEST_F(InterpFast, StoresSeeTheCountsOfThePlainPath) {
    // A store is the one place inside a run where something reads the instruction and cycle
    // counts before the run ends. Each loop puts its stores at another place of a run: after a register
    // stretch, after a load whose slot is armed, after a multiply's read, after a load right
    // after a stretch, in a closing branch's delay slot after a stretch and after a load, after
    // an instruction through the plain path in the middle of a run (a later segment), and as
    // a run's last instruction before a call that closes it.
    constexpr uint32_t S1 = 17;
    struct Case {
        const char* name;
        std::vector<uint32_t> code;  // entered with t0 = kData, s0 = 3 passes
    };
    const uint32_t MFC0_T3_SR = (16u << 26) | (0u << 21) | (T3 << 16) | (12u << 11);
    const std::vector<Case> cases = {
        {"after a stretch",
         {I(9, V0, V0, 3), R(33, V0, V1, V1), I(43, T0, V1, 0),    // 0: loop; sw v1
          I(9, V1, V1, 1), R(33, V1, V0, A0), I(41, T0, A0, 4),    // sh a0
          I(9, S0, S0, 0xFFFF), branch_at(5, S0, 0, 7, 0), I(40, T0, S0, 8)}},  // bne; sb in its slot
        {"after an armed load",
         {I(35, T0, T1, 0), I(9, T1, T2, 1), I(43, T0, T2, 0),     // lw; its slot; sw
          I(35, T0, T1, 0), I(43, T0, T1, 12),                     // lw; sw in its slot
          I(9, S0, S0, 0xFFFF), branch_at(5, S0, 0, 6, 0), NOP}},
        {"after a multiply",
         {I(9, V0, V0, 7), R(24, V0, S0, 0), R(18, 0, 0, A1), I(43, T0, A1, 16),  // mult; mflo; sw
          R(16, 0, 0, A2), I(41, T0, A2, 20),                                   // mfhi; sh
          I(9, S0, S0, 0xFFFF), branch_at(5, S0, 0, 7, 0), NOP}},
        {"after a load after a stretch",
         {I(9, V0, V0, 1), R(33, V0, V0, A0), I(35, T0, T1, 0), I(43, T0, A0, 24),  // lw; sw
          I(9, T1, T1, 1), I(43, T0, T1, 0),
          I(9, S0, S0, 0xFFFF), branch_at(5, S0, 0, 7, 0), NOP}},
        {"in the slot after a load",
         {I(9, V0, V0, 1), I(35, T0, T1, 0), branch_at(5, S0, S0, 2, 0), I(43, T0, V0, 28),  // lw; bne; sw slot
          I(9, S0, S0, 0xFFFF), branch_at(5, S0, 0, 5, 0), I(43, T0, S0, 32)}},
        {"after the plain path mid-run",
         {I(9, V0, V0, 1), MFC0_T3_SR, I(9, T3, T3, 1), R(33, T3, V0, A0), I(43, T0, A0, 36),
          I(9, A0, A0, 1), I(40, T0, A0, 40),
          I(9, S0, S0, 0xFFFF), branch_at(5, S0, 0, 8, 0), NOP}},
        {"before a call that closes the run",
         {I(9, V0, V0, 1), I(43, T0, V0, 44), branch_at(1, 0, 17, 2, 9), NOP,  // sw; bgezal zero, callee
          I(9, S0, S0, 0xFFFF), branch_at(5, S0, 0, 5, 0), NOP,
          branch_at(4, 0, 0, 7, 11), NOP,                                    // past the callee
          JR_RA, I(43, T0, S0, 48)}},                                // callee: jr ra; sw in its slot
    };
    for (const Case& k : cases) {
        // The return address kept in s1: a case may call.
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(9, 0, S0, 3), R(33, RA, 0, S1)};
        code.insert(code.end(), k.code.begin(), k.code.end());
        code.push_back(R(8, S1, 0, 0));  // jr s1
        code.push_back(NOP);
        for (uint32_t at : {kText, kRam}) {
            const char* where = at == kText ? " in clean text" : " in written code";
            std::vector<uint64_t> seen;
            bool verify = true;
            const auto setup = [&] {
                place(at, code);
                psx_host_write_word(kData, 0x40u);
                cpu.write_word = counting_word;
                cpu.write_half = counting_half;
                cpu.write_byte = counting_byte;
                if (!verify) g_psx_interp_fast_verify = 0;
                g_counts_at_stores.clear();
                g_count_base = g_dirty_ram_insns_run;
                g_cycle_base = psx_get_cycle_count();
            };
            const auto body = [&] {
                call(at);
                seen = g_counts_at_stores;
            };
            const Digest plain = run(false, setup, body);
            const std::vector<uint64_t> want = seen;
            ASSERT_FALSE(want.empty()) << k.name;
            // Verify mode replays each segment's stores on the plain path, so its stores are seen
            // twice: the machine is compared with it, the counts the stores saw without it.
            ab(k.name, setup, body);
            verify = false;
            const Digest fast = run(true, setup, body);
            expect_same(plain, fast, k.name);
            EXPECT_GT(fast.fast_runs, 0u) << k.name;
            EXPECT_EQ(seen, want) << k.name << where << ": the counts the stores saw, fast";
        }
    }
}

TEST_F(InterpFast, RegisterInstructionAfterALoadThatLeftNothingArmed) {
    // A load whose value is already the register's arms no slot, but its timing step is still
    // pending for the instruction after it, which is timed from what the load left. Each loop
    // puts such a load (word, halfword, byte, into register 0, right after a register stretch,
    // after an armed load's slot, after a load into the same register) before a register
    // instruction that reads the loaded register, reads another or names none, with load timing
    // on and off.
    constexpr uint32_t A3 = 7;
    struct Case {
        const char* name;
        std::vector<uint32_t> loop;  // entered with t0 = kData, t1 and t2 holding what they load
    };
    const std::vector<Case> cases = {
        {"reads the loaded register", {I(35, T0, T1, 0), R(33, V0, T1, V0)}},
        {"reads another register", {I(35, T0, T1, 0), I(9, V1, V1, 1), R(33, V1, V0, A0)}},
        {"names none", {I(35, T0, T1, 0), NOP, R(33, V0, T1, V0)}},
        {"into register 0", {I(35, T0, 0, 0), R(33, V0, T1, V0)}},
        {"a halfword", {I(37, T0, T1, 0), R(33, A0, T1, A0), I(9, A0, A0, 1)}},
        {"a byte", {I(36, T0, T2, 0), R(33, A1, T2, A1)}},
        {"right after a stretch", {I(9, V1, V1, 1), R(0, 0, V1, A1, 2), I(35, T0, T1, 0), R(37, A1, T1, A2)}},
        {"after an armed load's slot", {I(35, T0, A3, 4), I(9, V1, V1, 1), I(35, T0, T1, 0), R(33, V0, T1, V0)}},
        // The second load ends the first's overlap in place of its own entry, which the next
        // instruction's slot uses up.
        {"after a load into the same register", {I(35, T0, T1, 0), I(35, T0, T1, 0), R(33, V0, T1, V0)}},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(9, 0, S0, 3)};
        const int loop = static_cast<int>(code.size());
        code.insert(code.end(), k.loop.begin(), k.loop.end());
        code.push_back(I(9, S0, S0, 0xFFFF));
        const int bne = static_cast<int>(code.size());
        code.push_back(branch_at(5, S0, 0, bne, loop));
        code.push_back(NOP);
        code.push_back(JR_RA);
        code.push_back(NOP);
        each_load_timing_and_text(k.name, [&](const std::string& name, int timed, uint32_t at) {
            ab(name.c_str(), [&] {
                place(at, code);
                psx_host_write_word(kData, 0x1234u);
                psx_host_write_word(kData + 4u, 0x77u);
                cpu.gpr[T1] = 0x1234u;
                cpu.gpr[T2] = 0x34u;
                g_psx_load_delay = timed;
            }, [&] { call(at); });
        });
    }
    g_psx_load_delay = -1;
}

TEST_F(InterpFast, EveryRegisterKindInStretchesOfEveryEnd) {
    // Each register kind runs inside stretches ended by each kind of instruction a stretch can
    // meet: a load, a store, a multiply and its read, and the closing branch with the kind in
    // its delay slot. The sources are a negative word and a shift amount past 31, so a kind that
    // reads the wrong field, extends an immediate the wrong way or compares with the wrong
    // signedness comes out different; the result is folded into v0 and stored, so a dropped one
    // is seen too.
    constexpr uint32_t kNeg = 0x80012345u;
    struct Case {
        const char* name;
        uint32_t word;  // writes v1 from t1 (the negative word) and t2 (37)
    };
    const Case cases[] = {
        {"sll", R(0, 0, T1, V1, 7)},     {"srl", R(2, 0, T1, V1, 9)},     {"sra", R(3, 0, T1, V1, 9)},
        {"sllv", R(4, T2, T1, V1)},      {"srlv", R(6, T2, T1, V1)},      {"srav", R(7, T2, T1, V1)},
        {"addu", R(33, T2, T1, V1)},     {"add", R(32, T2, T1, V1)},      {"subu", R(35, T2, T1, V1)},
        {"sub", R(34, T2, T1, V1)},      {"and", R(36, T2, T1, V1)},      {"or", R(37, T2, T1, V1)},
        {"xor", R(38, T2, T1, V1)},      {"nor", R(39, T2, T1, V1)},      {"slt", R(42, T2, T1, V1)},
        {"sltu", R(43, T2, T1, V1)},     {"addiu", I(9, T1, V1, 0x8005)}, {"addi", I(8, T2, V1, 0xFFF0)},
        {"slti", I(10, T1, V1, 0x8005)}, {"sltiu", I(11, T2, V1, 0x8005)}, {"andi", I(12, T1, V1, 0x8345)},
        {"ori", I(13, T1, V1, 0x8005)},  {"xori", I(14, T1, V1, 0xF0F5)}, {"lui", I(15, 0, V1, 0x8765)},
        {"writes zero", R(33, T2, T1, 0)},
    };
    for (const Case& k : cases) {
        const uint32_t W = k.word;
        std::vector<uint32_t> code = {
            I(15, 0, T0, kData >> 16), I(15, 0, T1, kNeg >> 16), I(13, T1, T1, kNeg & 0xFFFFu), I(9, 0, T2, 37),
            // ended by a load, whose slot reads the loaded register's old value
            W, R(33, V0, V1, V0), I(35, T0, A0, 0), R(33, V0, A0, V0),
            // ended by a store of the result
            W, R(0, 0, V1, V1, 1), I(43, T0, V1, 4),
            // ended by a multiply, read back at once
            W, R(38, V0, V1, V0), R(25, V1, T1, 0), R(18, 0, 0, A1),
            // ended by the closing branch, the kind in its delay slot as well
            W, R(33, V0, V1, V0), I(5, V0, 0, 1), W,
            R(33, V0, V1, V0),  // skipped when the branch is taken
            R(33, V0, V1, V0), R(33, V0, A1, V0), I(43, T0, V0, 8), JR_RA, W,
        };
        for (uint32_t at : {kText, kRam})
            abv(k.name, [&] {
                place(at, code);
                psx_host_write_word(kData, 0x1234u);
            }, [&] {
                call(at);
                call(at);
            });
    }
}

TEST_F(InterpFast, LongestBodiesDecodedOverTheRunBeforeThemInTheirSlot) {
    // A run's stretch ends where its body ends. A run decoded into a slot that held a longer one
    // (the same address, its code rewritten) keeps none of the old run's instructions past its
    // own end: bodies around the longest a run takes, each over a run one shorter whose closing
    // jump and delay slot sat where the new body goes on, so a stretch that ran past the end
    // would run the old delay slot too.
    for (uint32_t n = 40; n <= 56; n += 2) {
        std::vector<uint32_t> before(n - 1u, I(9, V0, V0, 1));
        before.push_back(JR_RA);
        before.push_back(I(9, V1, V1, 1));  // the old run's delay slot
        std::vector<uint32_t> after(n + 2u, I(9, V0, V0, 3));
        after.push_back(JR_RA);
        after.push_back(NOP);
        const std::string name = "body of " + std::to_string(n);
        for (uint32_t at : {kText, kRam}) {
            const Digest d = abv(name.c_str(), [&] { place(at, before); }, [&] {
                call(at);
                call(at);
                place(at, after);
                call(at);
            });
            EXPECT_EQ(cpu.gpr[V1], 2u) << name;
            EXPECT_EQ(cpu.gpr[V0], 2u * (n - 1u) + 3u * (n + 2u)) << name;
        }
    }
}

TEST_F(InterpFast, MultiplyReadsAtEveryDistanceFromTheirBusyEnd) {
    // A read of hi or lo waits for what is left of the multiply's busy period: nothing once it
    // is over, nothing a cycle before its end (the read's own issue cycle covers it), else the
    // rest, which also runs down the overlap of a load in force. Each loop reads at every
    // distance from a multiply of one duration (or a divide): with no load around, after a
    // timed load whose overlap the wait uses up, and right after a load whose cost is still in
    // the open batch; again with the next deadline falling inside the first waits.
    constexpr uint32_t A2 = 6;
    struct Operand {
        const char* name;
        uint32_t value;
        uint32_t op;  // the multiply's function code
    };
    const Operand operands[] = {
        {"short multiply", 0x3FFu, 24},       {"medium multiply", 0xFFFFu, 25},
        {"long multiply", 0x12345678u, 24},   {"negative multiply", 0xFFFFF000u, 24},
        {"long unsigned multiply", 0xFFFFF000u, 25}, {"divide", 0x12345678u, 27},
    };
    struct Shape {
        const char* name;
        std::vector<uint32_t> before, after;  // around the multiply and the register steps after it
    };
    const Shape shapes[] = {
        {"no load", {}, {}},
        {"after a timed load", {I(35, T0, A0, 0)}, {}},
        {"a load right before the read", {}, {I(35, T0, A2, 4)}},
    };
    // One routine per distance, each called twice: the unit's ready cycle is looked at after
    // every call, since the next multiply overwrites it.
    for (const Operand& op : operands)
        for (const Shape& sh : shapes) {
            std::vector<uint32_t> code, entries;
            for (uint32_t gap = 0; gap <= 15; ++gap) {
                entries.push_back(kRam + 4u * static_cast<uint32_t>(code.size()));
                code.insert(code.end(), sh.before.begin(), sh.before.end());
                code.push_back(R(op.op, T1, T2, 0));
                for (uint32_t k = 0; k < gap; ++k) code.push_back(I(9, V1, V1, 1));
                code.insert(code.end(), sh.after.begin(), sh.after.end());
                code.push_back(R(gap & 1u ? 16 : 18, 0, 0, A1));  // mfhi / mflo
                code.push_back(R(33, V0, A1, V0));
                code.push_back(JR_RA);
                code.push_back(NOP);
            }
            for (const uint64_t ahead : {0ull, 9ull, 30ull}) {
                const std::string name = std::string(op.name) + ", " + sh.name + (ahead ? ", deadline" : "");
                std::vector<std::vector<uint64_t>> ready;  // per run of the case, after each call
                const Digest d = abv(name.c_str(), [&] {
                    place(kRam, code);
                    psx_host_write_word(kData, 0x1234u);
                    psx_host_write_word(kData + 4u, 0x77u);
                    cpu.gpr[T0] = kData;
                    cpu.gpr[T1] = op.value;
                    cpu.gpr[T2] = 3;
                    g_psx_load_delay = 1;
                    if (ahead) psx_next_service_cycle = psx_get_cycle_count() + ahead;
                }, [&] {
                    ready.emplace_back();
                    for (int pass = 0; pass < 2; ++pass)
                        for (const uint32_t at : entries) {
                            call(at);
                            ready.back().push_back(cpu.muldiv_ready - psx_get_cycle_count());
                        }
                });
                if (ahead) EXPECT_GT(d.services, 0u) << name;
                for (size_t r = 1; r < ready.size(); ++r) EXPECT_EQ(ready[r], ready[0]) << name << ", run " << r;
            }
        }
    g_psx_load_delay = -1;
}

TEST_F(InterpFast, LoadsRightBeforeAClosingBranch) {
    // A branch right after a load is the load's delay slot: it decides on the register's old
    // value, the loaded value lands before the branch's own delay slot, and both steps are timed
    // from what the load left pending. Each case closes a run with such a branch (skipping one
    // word when taken) inside a loop that clears the loaded registers first, so every pass arms
    // the slot again; one comes after a scratchpad load, whose cost is not the one a RAM load
    // leaves in force. Each code is called again with counts left in overlap entries (as a
    // restored record leaves them): entry 0, a register only the branch names, and an overlap
    // in force. With load timing on and off, in clean text and in written code.
    constexpr uint32_t A2 = 6, A3 = 7, S1 = 17;
    struct Case {
        const char* name;
        std::vector<uint32_t> pre;  // after the loop's count step, before the branch
        uint32_t branch;            // to the word after the skipped one (offset 1), or a jump
        uint32_t slot;
    };
    const uint32_t clear_t1 = I(9, 0, T1, 0), clear_a0 = I(9, 0, A0, 0);
    const std::vector<Case> cases = {
        {"branch on another register", {clear_t1, I(35, T0, T1, 0)}, I(4, S0, S0, 1), R(33, V0, T1, V0)},
        {"branch on the loaded register", {clear_t1, I(35, T0, T1, 0)}, I(4, T1, 0, 1), R(33, V0, T1, V0)},
        {"slot writes the loaded register", {clear_t1, I(35, T0, T1, 0)}, I(5, S0, 0, 1), I(9, T1, T1, 1)},
        {"slot stores the loaded register", {clear_t1, I(35, T0, T1, 0)}, I(4, S0, S0, 1), I(43, T0, T1, 8)},
        {"a byte load", {clear_t1, I(32, T0, T1, 1)}, I(4, T1, 0, 1), R(33, V0, T1, V0)},
        {"a load in the slot of another", {clear_a0, clear_t1, I(35, T0, A0, 0), I(35, T0, T1, 4)},
         I(4, S0, S0, 1), R(33, V0, A0, V0)},
        {"after a scratchpad load",
         {I(43, S1, S0, 0), I(35, S1, A1, 0), I(9, V1, V1, 1), I(9, V1, V1, 1), clear_a0, clear_t1, I(35, T0, A0, 0),
          I(35, T0, T1, 4)},
         I(4, S0, S0, 1), R(33, V0, T1, V0)},
        {"a jump through a register", {clear_t1, I(35, T0, T1, 0)}, R(8, A2, 0, 0), R(33, V0, T1, V0)},
        {"branch on a register only it names", {clear_t1, I(35, T0, T1, 0)}, I(4, A3, A3, 1), R(33, V0, T1, V0)},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(15, 0, S1, 0x1F80), I(9, 0, S0, 3)};
        const int loop = static_cast<int>(code.size());
        code.push_back(I(9, S0, S0, 0xFFFF));
        code.insert(code.end(), k.pre.begin(), k.pre.end());
        code.push_back(k.branch);
        code.push_back(k.slot);
        code.push_back(I(9, V0, V0, 100));  // skipped when taken
        const int bne = static_cast<int>(code.size());
        code.push_back(branch_at(5, S0, 0, bne, loop));
        code.push_back(NOP);
        code.push_back(JR_RA);
        code.push_back(NOP);
        each_load_timing_and_text(k.name, [&](const std::string& name, int timed, uint32_t at) {
            abv(name.c_str(), [&] {
                place(at, code);
                psx_host_write_word(kData, 0x1234u);
                psx_host_write_word(kData + 4u, 0x77u);
                cpu.gpr[A2] = at + 4u * static_cast<uint32_t>(bne);
                g_psx_load_delay = timed;
            }, [&] { call_again_with_overlaps(at); });
        });
    }
    g_psx_load_delay = -1;
}

TEST_F(InterpFast, StoresInTheDelaySlotOfALoad) {
    // A store right after a load is the load's delay slot: it runs on the loaded register's old
    // value, as its address or as what it stores, and the loaded value lands after it. Each case
    // puts such a store inside a loop's run: storing the loaded register, addressed through it,
    // byte and halfword stores, a store after a chain of loads, a store into the run's own words
    // (which ends the run right after it), and a scratchpad store (through the plain path). With
    // load timing on and off (the run's timing summed or stepped), in clean text and in written
    // code, and called again with counts left in overlap entries.
    constexpr uint32_t S1 = 17, T4 = 12;
    struct Case {
        const char* name;
        std::vector<uint32_t> pre;  // after the loop's count step
    };
    const std::vector<Case> cases = {
        {"storing the loaded register", {I(9, 0, T1, 5), I(35, T0, T1, 0), I(43, T0, T1, 8), R(33, V0, T1, V0)}},
        // t1 points at kData + 32 before the load and at kData + 48 after it.
        {"addressed through the loaded register",
         {I(9, T2, T1, 0), I(35, T0, T1, 4), I(43, T1, V0, 0), I(40, T1, S0, 1), R(33, V0, S0, V0)}},
        {"byte and halfword stores", {I(9, 0, A0, 0), I(33, T0, A0, 0), I(40, T0, A0, 12), I(9, 0, A1, 0),
                                      I(37, T0, A1, 2), I(41, T0, A1, 14), R(33, V0, A1, V0)}},
        {"after a chain of loads", {I(9, 0, A0, 0), I(9, 0, A1, 0), I(9, 0, T1, 0), I(35, T0, A0, 0),
                                    I(35, T0, A1, 4), I(35, T0, T1, 0), I(43, T0, A1, 16), I(43, T0, T1, 20)}},
        // t4 points at the word after the store, which t3 holds: the store writes it unchanged.
        {"into the run's own words", {I(9, 0, T1, 0), I(35, T0, T1, 0), I(43, T4, T3, 0), I(9, V0, V0, 1)}},
        {"into the scratchpad", {I(9, 0, T1, 0), I(35, T0, T1, 0), I(43, S1, T1, 0), I(35, S1, A0, 0),
                                 R(33, V0, A0, V0)}},
    };
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(15, 0, S1, 0x1F80), I(9, 0, S0, 3)};
        const int loop = static_cast<int>(code.size());
        code.push_back(I(9, S0, S0, 0xFFFF));
        code.insert(code.end(), k.pre.begin(), k.pre.end());
        const int bne = static_cast<int>(code.size());
        code.push_back(branch_at(5, S0, 0, bne, loop));
        code.push_back(NOP);
        code.push_back(JR_RA);
        code.push_back(NOP);
        // The word after the case's store into its own words, for that case.
        const int own = loop + 4;
        each_load_timing_and_text(k.name, [&](const std::string& name, int timed, uint32_t at) {
            abv(name.c_str(), [&] {
                place(at, code);
                psx_host_write_word(kData, 0x1234u);
                psx_host_write_word(kData + 4u, kData + 48u);
                cpu.gpr[T2] = kData + 32u;
                cpu.gpr[T3] = code[static_cast<size_t>(own)];
                cpu.gpr[T4] = at + 4u * static_cast<uint32_t>(own);
                g_psx_load_delay = timed;
            }, [&] { call_again_with_overlaps(at); });
        });
    }
    g_psx_load_delay = -1;
}

TEST_F(InterpFast, TimingSummariesOfWholeRuns) {
    // A run entered with no load pending and no overlap but the one in force has its timing
    // steps worked out once for that state and made at once after it: its charges where a store
    // or the multiply unit reads the count and at its end, and the overlap state it leaves. Each
    // case is a loop whose body is such a run, called four times: fresh, with an overlap in force
    // (another state, summarised again), with a stale overlap entry under it (not the common
    // state, stepped one by one until a round leaves it), and clean again with the previous target
    // left as the rounds leave it. The cases stop early where a run does:
    // a scratchpad load or store for the plain path, a store into the run's own words. A long run
    // of loads and stores (a sprite list's copy) makes more charge events than a short one, and
    // one makes more than a summary holds (stepped instead).
    constexpr uint32_t A3 = 7, T4 = 12, T5 = 13, S1 = 17;
    struct Case {
        const char* name;
        std::vector<uint32_t> body;  // the loop's body, before its count step and branch
        uint32_t slot;               // the branch's delay slot
    };
    const std::vector<Case> cases = {
        {"loads of every width between register instructions",
         {I(35, T0, T1, 0), R(33, V0, T1, V0), I(36, T0, T2, 1), R(38, V0, T2, V0), I(33, T0, A0, 2),
          R(33, V0, A0, V0), I(37, T0, A1, 6), I(32, T0, T2, 3), R(35, V0, A1, V0)},
         R(33, V1, T2, V1)},
        {"a load right before the branch", {I(9, 0, T1, 0), R(33, V0, T1, V0), I(35, T0, T1, 4)}, R(33, V0, T1, V0)},
        // Each load then a register instruction in its slot: one that writes the loaded register
        // (its own value wins), a load into register zero, and a load of the value the register
        // already holds (nothing armed, so the next one reads it at once).
        {"register instructions in the slots of loads",
         {I(35, T0, T1, 0), I(9, T1, T1, 1), I(35, T0, 0, 4), R(33, V0, T1, V0), I(35, T0, T2, 8),
          R(33, V0, T2, V0), I(35, T0, T2, 8), R(33, V0, T2, V0), I(36, T0, A0, 5), R(33, A0, A0, V0)},
         R(33, V1, T2, V1)},
        // The second load's cost left in force for the branch and its slot: the run ends with its
        // batch open.
        {"two loads into one register before the branch", {R(33, V0, T1, V0), I(35, T0, T1, 0), I(35, T0, T1, 4)},
         R(33, V1, V0, V1)},
        {"loads in the slots of loads", {I(9, 0, T1, 0), I(9, 0, T2, 0), I(36, T0, T1, 0), I(32, T0, T2, 1),
                                         I(35, T0, A0, 4), R(33, V0, T1, V0), R(33, V0, T2, V0)},
         R(33, V1, A0, V1)},
        {"a multiply, its lo read and a store in the slot",
         {R(24, V1, S1, 0), I(9, A1, A1, 1), R(18, 0, 0, V1), R(33, V1, T3, V1), R(2, 0, V1, A0, 24)},
         I(40, A1, A0, 0xFFFF)},
        {"a read of lo that stalls with an overlap in force",
         {I(35, T0, T1, 0), R(24, V1, S1, 0), R(18, 0, 0, V1), R(33, V0, T1, V0), R(26, V1, S1, 0), R(16, 0, 0, A0)},
         R(33, V1, A0, V1)},
        {"a divide and stores in the body",
         {R(26, V0, S1, 0), I(43, T0, V0, 16), R(16, 0, 0, T1), I(41, T0, T1, 20), R(18, 0, 0, T2),
          R(33, V0, T2, V0)},
         I(9, V0, V0, 3)},
        {"a store into the run's own words", {I(35, A2, T4, 0), R(33, V0, T4, V0), I(43, A2, T4, 0), R(33, V0, T4, V0)},
         R(33, V1, V0, V1)},
        {"a scratchpad load inside the run", {I(35, T0, T1, 0), I(35, T5, T2, 0), R(33, V0, T2, V0), I(35, T0, A0, 4)},
         R(33, V1, A0, V1)},
        {"a scratchpad store in the slot", {I(35, T0, T1, 0), R(33, V0, T1, V0)}, I(43, T5, V0, 8)},
        {"an armed load before a store", {I(9, 0, T1, 0), I(35, T0, T1, 0), I(43, T0, T1, 24), R(33, V0, T1, V0)},
         R(33, V1, T1, V1)},
        {"a long run of loads and stores",
         {I(9, 0, T1, 0), I(35, T0, T1, 0), I(43, A1, T1, 0), I(35, T0, T2, 4), R(33, V0, T2, V0), I(43, A1, T2, 4),
          I(33, T0, A0, 8), I(40, A1, A0, 8), I(37, T0, T1, 12), I(41, A1, V0, 12), I(36, T0, T2, 16),
          I(43, A1, V0, 16), I(35, T0, A0, 20), I(35, T0, T1, 24), I(41, A1, A0, 20), I(35, T0, T2, 28),
          R(33, V0, T2, V0), I(43, A1, T2, 24), I(32, T0, A0, 1), I(40, A1, A0, 28), I(43, A1, V0, 32)},
         R(33, V1, T1, V1)},
        {"more charge events than a summary holds", [] {
             std::vector<uint32_t> b;
             for (uint32_t k = 0; k < 30; ++k) b.push_back(I(k % 3u == 0 ? 43 : 41, A1, V0, 4u * k));
             b.push_back(I(9, V0, V0, 1));
             return b;
         }(),
         R(33, V1, V0, V1)},
    };
    uint64_t summaries = 0;
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(15, 0, T5, 0x1F80), I(15, 0, S1, 0x19),
                                      I(9, S1, S1, 0x660D), I(15, 0, T3, 0x3C6E), I(15, 0, A1, (kData >> 16) + 1),
                                      I(9, 0, S0, 6)};
        const int loop = static_cast<int>(code.size());
        code.insert(code.end(), k.body.begin(), k.body.end());
        code.push_back(I(9, S0, S0, 0xFFFF));
        const int bne = static_cast<int>(code.size());
        code.push_back(branch_at(5, S0, 0, bne, loop));
        code.push_back(k.slot);
        code.push_back(JR_RA);
        code.push_back(NOP);
        // With the next deadline far, and a few rounds ahead (the runs before it summed, the one
        // that would cross it stepped).
        for (const uint64_t ahead : {uint64_t{0}, uint64_t{40}})
        each_load_timing_and_text(k.name, [&](const std::string& case_name, int timed, uint32_t at) {
            const std::string name = case_name + (ahead ? ", deadline " + std::to_string(ahead) + " cycles ahead" : "");
            const uint64_t before = g_interp_fast_summaries;
            abv(name.c_str(), [&] {
                place(at, code);
                for (uint32_t w = 0; w < 8; ++w) psx_host_write_word(kData + 4u * w, 0x01020304u * (w + 1u) + 0x80u);
                psx_host_write_word(0x1F800000u, 0x55u);
                cpu.gpr[A2] = at + 4u * static_cast<uint32_t>(loop);
                g_psx_load_delay = timed;
                if (ahead) psx_next_service_cycle = psx_get_cycle_count() + ahead;
            }, [&] {
                call(at);
                cpu.ld_index = V1;
                cpu.ld_delay[V1] = 4;
                // A batch of charges left open by what ran before (the plain path's charger).
                if (!ahead) {
                    g_psx_cyc_batch = 3;
                    g_psx_cyc_batch_limit = 40;
                }
                call(at);
                cpu.ld_delay[A3] = 2;
                cpu.ld_delay[V1] = 1;
                call(at);
                // Entered clean with the previous target the rounds leave: only the rest of the
                // state the first round leaves tells it from the state it was entered in.
                std::memset(cpu.ld_delay, 0, sizeof cpu.ld_delay);
                cpu.ld_index = 0;
                call(at);
            });
            if (timed) summaries += g_interp_fast_summaries - before;
        });
    }
    EXPECT_GT(summaries, 0u) << "no run had its timing summarised";
    g_psx_load_delay = -1;
}

TEST_F(InterpFast, ARunEnteredInStatesByTurnsKeepsTheirSummaries) {
    // A loop entered with an overlap of one, two and three cycles in force by turns, each call's
    // later rounds in the state its rounds leave: its runs come in up to four timing states each,
    // and each state's summary is worked out once. Once the first turns have filled the
    // instruction cache and met every state, a turn works out none (a run that kept only two
    // summaries worked one out again at nearly every entry), and the records are the plain
    // path's either way.
    constexpr uint32_t S0 = 16;
    const std::vector<uint32_t> code = {
        I(15, 0, T0, kData >> 16), I(9, 0, S0, 6),
        I(35, T0, T1, 0), R(33, V0, T1, V0), I(9, T0, T0, 4), I(9, S0, S0, 0xFFFF),  // loop: lw, addu, addiu, addiu
        branch_at(5, S0, 0, 6, 2), R(33, V1, V0, V1),                               // bne s0, loop; addu in its slot
        JR_RA, NOP};
    const auto turn = [&] {
        const uint64_t before = g_interp_fast_summaries;
        for (const uint8_t overlap : {1, 2, 3}) {
            std::memset(cpu.ld_delay, 0, sizeof cpu.ld_delay);
            cpu.ld_index = V1;
            cpu.ld_delay[V1] = overlap;
            call(kText);
        }
        return g_interp_fast_summaries - before;
    };
    std::vector<uint64_t> first, settled;  // summaries worked out by the first turn and by a later one
    abv("a loop entered in three states by turns", [&] {
        place(kText, code);
        for (uint32_t w = 0; w < 8; ++w) psx_host_write_word(kData + 4u * w, 0x01020304u * (w + 1u));
        g_psx_load_delay = 1;
    }, [&] {
        first.push_back(turn());
        turn();
        settled.push_back(turn());
    });
    g_psx_load_delay = -1;
    ASSERT_EQ(first.size(), 4u);  // plain, the fast path alone, plain, verify mode
    for (const size_t i : {size_t{1}, size_t{3}}) {
        EXPECT_GT(first[i], 0u) << "run " << i << ": no summary was worked out";
        EXPECT_EQ(settled[i], 0u) << "run " << i << ": a later turn worked out summaries again";
    }
}

TEST_F(InterpFast, CallsThatComeBackInsideALinkedChain) {
    // Calls from clean text go through the dispatcher, and the chain of linked runs the caller's
    // loop runs in takes the run after each call's return itself, in the same dispatch, as the
    // run loop would. Each program runs a loop of calls: two calls in one dispatch, a call
    // through a register, a return address on the next page (the run loop's page test, so the
    // chain leaves it to the run loop), and a callee that writes the caller's code after its
    // return.
    constexpr uint32_t S0 = 16, S1 = 17, T4 = 12;
    const auto jal = [](uint32_t to) { return (3u << 26) | ((to >> 2) & 0x3FFFFFFu); };
    const auto j = [](uint32_t to) { return (2u << 26) | ((to >> 2) & 0x3FFFFFFu); };
    const auto at = [](uint32_t i) { return kText + 4u * i; };
    const auto bne_back = [](uint32_t from, uint32_t to) {
        return I(5, S0, 0, static_cast<uint32_t>(static_cast<int32_t>(to) - static_cast<int32_t>(from + 1u)));
    };
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        bool returns;  // whether the chain takes runs at return addresses
    };
    std::vector<Case> cases;
    {
        // 2: loop; 13: leaf; 16: a leaf with its own loop
        std::vector<uint32_t> c = {
            R(33, RA, 0, S1),  I(9, 0, S0, 6),
            R(33, V0, S0, V0), jal(at(13)),      I(9, A0, A0, 1),  // addu ; jal leaf ; addiu a0 (slot)
            R(33, V0, V1, V0), jal(at(16)),      R(0, 0, A0, A1, 2),  // addu v1 ; jal leaf2 ; sll a1 (slot)
            I(9, S0, S0, 0xFFFF), bne_back(9, 2), NOP,
            R(8, S1, 0, 0),    NOP,                                   // jr s1
            I(9, V1, V1, 3),   JR_RA,            I(9, A0, A0, 1),      // leaf
            I(9, 0, T0, 3),    I(9, T0, T0, 0xFFFF), I(5, T0, 0, 0xFFFE), R(33, V1, T0, V1),  // leaf2's loop
            JR_RA,             NOP,
        };
        cases.push_back({"two calls in one dispatch", c, true});
    }
    {
        // t2 = the leaf at 13; 4: loop: jalr ra, t2
        const std::vector<uint32_t> c = {
            R(33, RA, 0, S1),  I(9, 0, S0, 5),  I(15, 0, T2, at(13) >> 16), I(13, T2, T2, at(13) & 0xFFFFu),
            R(33, V0, S0, V0), R(9, T2, 0, RA), I(9, A0, A0, 1),  // addu ; jalr t2 ; addiu a0 (slot)
            R(33, V0, V1, V0), I(9, S0, S0, 0xFFFF), bne_back(9, 4), NOP,
            R(8, S1, 0, 0),    NOP,                               // jr s1
            I(9, V1, V1, 5),   JR_RA,           R(33, V1, A0, V1),  // leaf
        };
        cases.push_back({"a call through a register", c, true});
    }
    {
        // The loop's call sits at the end of the page, so its return address is the next page's
        // first word.
        const uint32_t loop = 1020;
        std::vector<uint32_t> c(1040, NOP);
        c[0] = R(33, RA, 0, S1);
        c[1] = I(9, 0, S0, 4);
        c[2] = j(at(loop));
        c[loop] = R(33, V0, S0, V0);
        c[loop + 1] = I(9, V0, V0, 1);
        c[loop + 2] = jal(at(loop + 10));  // at the page's last but one word
        c[loop + 3] = I(9, A0, A0, 1);
        c[loop + 4] = R(33, V0, V1, V0);   // the next page's first word
        c[loop + 5] = I(9, S0, S0, 0xFFFF);
        c[loop + 6] = bne_back(loop + 6, loop);
        c[loop + 8] = R(8, S1, 0, 0);
        c[loop + 10] = JR_RA;
        c[loop + 11] = I(9, V1, V1, 7);
        cases.push_back({"a return address on the next page", c, false});
    }
    {
        // The callee writes "addiu v0, v0, 100" over the caller's instruction after its return
        // (word 8).
        const uint32_t patch = I(9, V0, V0, 100);
        const std::vector<uint32_t> c = {
            R(33, RA, 0, S1),   I(9, 0, S0, 3),                        // s1 = ra ; three rounds
            I(15, 0, T3, (at(8) + 0x8000u) >> 16),                     // t3: the word's page
            I(15, 0, T4, patch >> 16), I(13, T4, T4, patch & 0xFFFFu),  // t4 = the new word
            R(33, V0, S0, V0),  jal(at(15)),        I(9, A0, A0, 1),   // 5: loop: addu ; jal leaf ; slot
            I(9, V0, V0, 1),    R(33, V0, V1, V0),                     // 8: after the return
            I(9, S0, S0, 0xFFFF), bne_back(11, 5),  NOP,
            R(8, S1, 0, 0),     NOP,                                   // jr s1
            I(43, T3, T4, at(8) & 0xFFFFu), JR_RA,  I(9, V1, V1, 1),   // 15: leaf: sw t4 over word 8
        };
        cases.push_back({"a callee that writes the caller's code after its return", c, true});
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        uint64_t returns = 0;
        const auto setup = [&] {
            ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);  // calls go through the dispatcher
            place(kText, k.code);
        };
        const auto body = [&] {
            const uint64_t before = g_interp_fast_returns;
            call(kText);
            returns = g_interp_fast_returns - before;
        };
        abv(k.name, setup, body);
        if (k.returns) EXPECT_GT(returns, 0u) << "no run was taken at a return address";
        else EXPECT_EQ(returns, 0u);
    }
}

TEST_F(InterpFast, SteadyWaitLoopsStepUpToEachDeadline) {
    // The SDK's vblank wait (a countdown and a word of RAM that does not change) collapsed into
    // steady steps, with deadlines falling at many places of its rounds: a round whose loads are
    // charged at the run's end in one sum steps to within its own cost of each deadline, and one
    // with more loads than a sum holds, charged one by one through cycle batches, stops the batch
    // cap short of it, where the batches' limit starts to follow the deadline. Verify mode
    // compares every step's rounds with the rounds run one by one.
    struct Case {
        const char* name;
        uint32_t loads;  // the loads of the word each round
        bool batched;    // whether they charge through the batching charger
    };
    const Case cases[] = {{"one load a round", 1, false}, {"twenty-six loads a round", 26, true}};
    for (const Case& k : cases) {
        std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(13, T0, T0, kData & 0xFFFFu)};
        const uint32_t head = static_cast<uint32_t>(code.size());
        const uint32_t out = head + 2u + k.loads + 1u + 2u;
        code.push_back(I(4, V0, 0, out - (head + 1u)));  // beq v0, zero: the countdown's end
        code.push_back(NOP);
        for (uint32_t i = 0; i < k.loads; ++i) code.push_back(I(35, T0, i == 0 ? V1 : 12u + i % 13u, 0));  // lw, 0(t0)
        code.push_back(NOP);
        code.push_back(I(4, A0, V1, static_cast<uint32_t>(static_cast<int32_t>(head) - static_cast<int32_t>(out - 1u))));
        code.push_back(I(9, V0, V0, 0xFFFF));  // addiu v0, v0, -1 in the branch's delay slot
        code.push_back(JR_RA);
        code.push_back(NOP);
        for (uint64_t ahead : {700ull, 2000ull, 2003ull, 2011ull, 5021ull}) {
            const std::string name = std::string(k.name) + ", deadline " + std::to_string(ahead) + " cycles ahead";
            uint64_t steps = 0, batched = 0;
            const auto setup = [&] {
                ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
                place(kText, code);
                psx_host_write_word(kData, 5);
                cpu.gpr[A0] = 5;
                cpu.gpr[V0] = 3000;
                psx_next_service_cycle = psx_get_cycle_count() + ahead;
            };
            const auto body = [&] {
                const uint64_t steps0 = g_interp_steady_steps, batched0 = cvx_interp::g_steady_batched_charges;
                call(kText);
                steps = g_interp_steady_steps - steps0;
                batched = cvx_interp::g_steady_batched_charges - batched0;
            };
            const Digest d = abv(name.c_str(), setup, body);
            EXPECT_GT(d.services, 1u) << name;
            EXPECT_GT(steps, 0u) << name << ": no steady step was made";
            // Every round's loads charge through the batching charger, or none of them do.
            if (k.batched) EXPECT_GT(batched, 3000u) << name;
            else EXPECT_LT(batched, 300u) << name;
        }
    }
}

namespace {
// The hook's counts as its report gives them.
uint64_t xlate_stat(const char* key) {
    char buf[1024];
    text_xlate_debug_json("stats", buf, sizeof buf);
    const std::string text(buf), at = std::string("\"") + key + "\":";
    const size_t i = text.find(at);
    return i == std::string::npos ? ~0ull : std::stoull(text.substr(i + at.size()));
}
}  // namespace

TEST_F(InterpFast, TextTranslationKeepsTheChainsAndSeesEveryDispatch) {
    // The SDK's vblank wait with a1 pointing at a string in RAM, a translation table armed: the
    // fast path keeps its chains and steady steps, and the hook sees every dispatch the plain
    // path makes (its call count), writes the same replacements (its hits; the RAM and the
    // registers compared), whether the table holds the string or not.
    const std::string text = "Waiting for the frame";
    struct Case {
        const char* name;
        std::string table_source;  // the string the table translates
        bool replaced;
    };
    const Case cases[] = {{"the string has no translation", "Some other string", false},
                          {"the string is translated", text, true}};
    std::vector<uint32_t> code = {I(15, 0, T0, kData >> 16), I(13, T0, T0, kData & 0xFFFFu)};
    const uint32_t head = static_cast<uint32_t>(code.size());
    const uint32_t out = head + 6u;
    code.push_back(I(4, V0, 0, out - (head + 1u)));  // beq v0, zero: the countdown's end
    code.push_back(NOP);
    code.push_back(I(35, T0, V1, 0));  // lw v1, 0(t0)
    code.push_back(NOP);
    code.push_back(I(4, A0, V1, static_cast<uint32_t>(static_cast<int32_t>(head) - static_cast<int32_t>(out - 1u))));
    code.push_back(I(9, V0, V0, 0xFFFF));  // addiu v0, v0, -1 in the branch's delay slot
    code.push_back(JR_RA);
    code.push_back(NOP);
    for (const Case& k : cases) {
        cvx_test::TempDir dir;
        std::filesystem::create_directories(dir / "translations");
        std::string hex;
        for (unsigned char ch : k.table_source) {
            char b[3];
            std::snprintf(b, sizeof b, "%02x", ch);
            hex += b;
        }
        cvx_test::write_text(dir / "translations" / "t.toml", "[[entry]]\nsrc_hex = \"" + hex + "\"\nen = \"Hi\"\n");
        std::vector<uint64_t> calls, hits, steps;
        const auto setup = [&] {
            cvx::xlate::testing_reset();
            text_xlate_init(dir.path().c_str(), "en");
            ASSERT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
            place(kText, code);
            psx_host_write_word(kData, 5);
            for (size_t i = 0; i <= text.size(); ++i)
                psx_host_write_byte(kData + 0x100u + static_cast<uint32_t>(i), i < text.size() ? text[i] : 0);
            cpu.gpr[A0] = 5;
            cpu.gpr[A1] = kData + 0x100u;
            cpu.gpr[29] = 0x801FF000u;
            cpu.gpr[V0] = 3000;
            psx_next_service_cycle = psx_get_cycle_count() + 5021;
        };
        const auto body = [&] {
            const uint64_t steps0 = g_interp_steady_steps;
            call(kText);
            steps.push_back(g_interp_steady_steps - steps0);
            calls.push_back(xlate_stat("calls"));
            hits.push_back(xlate_stat("hits"));
        };
        const Digest d = abv(k.name, setup, body);
        EXPECT_GT(d.fast_runs, 0u) << k.name;
        ASSERT_GE(calls.size(), 3u) << k.name;
        EXPECT_GT(calls[0], 1000u) << k.name << ": the hook sees every round's dispatch";
        for (size_t i = 1; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i], calls[0]) << k.name << ", run " << i << ": the hook's calls";
            EXPECT_EQ(hits[i], hits[0]) << k.name << ", run " << i << ": the hook's replacements";
        }
        EXPECT_EQ(hits[0] > 0, k.replaced) << k.name;
        EXPECT_EQ(steps[0], 0u) << "the plain path makes no steady step";
        EXPECT_GT(steps[1], 0u) << k.name << ": the fast path alone made no steady step with the table armed";
    }
    cvx::xlate::testing_reset();
}
