// The idle-loop detector fed observations directly: each "iteration" charges a fixed number of
// cycles and changes only what the loop would change, then reports the loop head as an
// interrupt check would.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "machine/cpu_state.h"
#include "machine/idle_skip.h"
#include "dma/dma.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "support/machine_fixture.h"

namespace {

constexpr uint32_t kLoop = 0x80010040u;
constexpr uint32_t kQ = 12;

struct HostWrite {
    uint32_t addr, value;
};
std::vector<HostWrite> g_writes;
void record_host_write(uint32_t addr, uint32_t value) {
    g_writes.push_back({addr, value});
    psx_host_write_word(addr, value);
}

class IdleSkip : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_cpu_state_init(&cpu);
        psx_irq_set_cause_ptr(&cpu.cop0[13]);
        interrupts_init();
        timers_init();  // a root counter or transfer another test left running has its own events
        dma_init();
        i_mask = 1;  // vblank
        psx_idle_skip_set_enabled(1);
        g_idle_skip_ext = 0;
        g_writes.clear();
        g_idle_skip_count = g_idle_skip_cycles = 0;
        g_idle_skip_last_pc = g_idle_skip_last_quantum = 0;
        psx_idle_skip_set_audited_only(0);  // a fresh detector
    }
    void TearDown() override {
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_host_writer(nullptr);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        g_psx_track_last_store = 0;
        psx_idle_skip_set_enabled(-1);
        g_idle_skip_ext = -1;
        psx_irq_set_cause_ptr(nullptr);
        interrupts_init();
        psx_cycles_reset_for_boot();
    }
    // One pass of the loop: `q` cycles, then the check at the loop head.
    void pass(uint32_t q = kQ) {
        psx_advance_cycles(q);
        psx_idle_note_check(&cpu, kLoop);
    }
    uint64_t now() const { return psx_get_cycle_count(); }
    CPUState cpu;
};

TEST_F(IdleSkip, FlagSpinSkipsToTheNextVblankOnTheSixthObservation) {
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_EQ(g_idle_skip_count, 0u) << "candidate, snapshot and three matching iterations are not enough";
    EXPECT_EQ(i_stat & 1u, 0u);

    const uint64_t before = now();
    // A plain wait loop measures the distance from the devices' last sync: it may pass the
    // event by the cycles charged since then, never stop short of it.
    const uint64_t unsynced = before + kQ - psx_devices_synced_cycle();
    pass();
    ASSERT_EQ(g_idle_skip_count, 1u);
    // Whole iterations, reaching the vblank but not a whole iteration beyond it.
    EXPECT_EQ(g_idle_skip_cycles % kQ, 0u);
    EXPECT_EQ(g_idle_skip_last_quantum, kQ);
    EXPECT_EQ(g_idle_skip_last_pc, kLoop);
    EXPECT_EQ(now(), before + kQ + g_idle_skip_cycles);
    EXPECT_GE(now(), static_cast<uint64_t>(g_psx_vblank_cycles));
    EXPECT_LT(now(), static_cast<uint64_t>(g_psx_vblank_cycles) + kQ + unsynced);
    EXPECT_EQ(i_stat & 1u, 1u) << "the skip ran the device service at the vblank";

    // The streak starts over: the next skip needs four more matching iterations.
    i_stat = 0;
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(g_idle_skip_count, 1u);
    pass();
    EXPECT_EQ(g_idle_skip_count, 2u);
}

TEST_F(IdleSkip, CountdownRegisterStopsOnePassBeforeItsEnd) {
    struct Case {
        uint32_t start;     // t0 at the first observation
        uint32_t expect;    // t0 after the sixth
        uint64_t skipped;   // iterations skipped
    };
    // At the sixth observation t0 is start - 5; at most t0 - 1 passes are skipped.
    for (const Case& c : {Case{8, 1, 2}, Case{6, 1, 0}, Case{1000, 1, 994}}) {
        SetUp();
        cpu.gpr[8] = c.start;
        psx_idle_note_check(&cpu, kLoop);
        for (int i = 0; i < 5; ++i) {
            cpu.gpr[8] -= 1;
            pass();
        }
        EXPECT_EQ(cpu.gpr[8], c.expect) << "start " << c.start;
        EXPECT_EQ(g_idle_skip_cycles, c.skipped * kQ) << "start " << c.start;
        EXPECT_EQ(g_idle_skip_count, c.skipped ? 1u : 0u) << "start " << c.start;
        EXPECT_EQ(i_stat & 1u, 0u) << "a countdown ends before the event";
        TearDown();
    }
}

TEST_F(IdleSkip, LoopsThatDoMoreThanWaitAreNeverSkipped) {
    // I/O access each pass.
    for (int i = 0; i < 20; ++i) {
        ++g_mmio_access_count;
        pass();
    }
    EXPECT_EQ(g_idle_skip_count, 0u);
    // A guest store each pass outside a listed store-counter site.
    for (int i = 0; i < 20; ++i) {
        psx_write_word(0x80002000u, static_cast<uint32_t>(i));
        pass();
    }
    EXPECT_EQ(g_idle_skip_count, 0u);
    // Two registers change; one register counting up; HI changing.
    for (int i = 0; i < 20; ++i) {
        cpu.gpr[8] -= 1;
        cpu.gpr[9] -= 1;
        pass();
    }
    for (int i = 0; i < 20; ++i) {
        cpu.gpr[10] += 1;
        pass();
    }
    for (int i = 0; i < 20; ++i) {
        cpu.hi += 1;
        pass();
    }
    EXPECT_EQ(g_idle_skip_count, 0u);
    // Passes of different lengths, and passes longer than 32,768 cycles.
    for (int i = 0; i < 20; ++i) pass(kQ + (i & 1));
    for (int i = 0; i < 8; ++i) pass(40000);
    EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, SkipLongerThanTheLimitDoesNotHappen) {
    g_psx_vblank_cycles = 2000000;
    interrupts_set_cycles_since_vblank(0);
    for (int i = 0; i < 12; ++i) pass();
    EXPECT_EQ(g_idle_skip_count, 0u) << "1,200,000 cycles at most, else the loop runs normally";
    // Close enough to the event, the same loop skips.
    interrupts_set_cycles_since_vblank(2000000 - 1000000);
    pass();
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_LE(g_idle_skip_cycles, PSX_IDLE_MAX_SKIP_CYCLES);
    g_psx_vblank_cycles = 564480;
}

TEST_F(IdleSkip, NothingIsDetectedWhenOffInsideHandlersOrAtPcZero) {
    psx_idle_skip_set_enabled(0);
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_EQ(g_idle_skip_count, 0u);
    psx_idle_skip_set_enabled(1);
    g_idle_note_suppress = 1;
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_EQ(g_idle_skip_count, 0u);
    g_idle_note_suppress = 0;
    // PC 0 between passes drops the candidate each time.
    for (int i = 0; i < 10; ++i) {
        pass();
        psx_idle_note_check(&cpu, 0);
    }
    EXPECT_EQ(g_idle_skip_count, 0u);
}

TEST_F(IdleSkip, RestoreResetForgetsTheCandidate) {
    for (int i = 0; i < 5; ++i) pass();
    psx_idle_skip_reset_after_restore(psx_cycle_count);
    pass();
    EXPECT_EQ(g_idle_skip_count, 0u) << "the detector starts over after a restore";
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_EQ(g_idle_skip_count, 1u);
}

class IdleSkipStoreCounter : public IdleSkip {
protected:
    void SetUp() override {
        IdleSkip::SetUp();
        g_idle_skip_ext = 1;
        psx_idle_skip_set_host_writer(record_host_write);
        psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
        const uint32_t sites[] = {kLoop};
        psx_idle_skip_set_store_counter_sites(sites, 1);
    }
    // A pass that stores `v` to `addr` as the guest would.
    void store_pass(uint32_t addr, uint32_t v) {
        psx_advance_cycles(kQ);
        psx_write_word(addr, v);
        psx_idle_note_check(&cpu, kLoop);
    }
};

TEST_F(IdleSkipStoreCounter, RamCountdownIsWrittenBackByTheHost) {
    constexpr uint32_t kCounter = 0x80003000u;
    psx_idle_note_check(&cpu, kLoop);
    EXPECT_EQ(g_psx_track_last_store, 1) << "the bus records stores while store counters are allowed";
    uint32_t v = 500;
    for (int i = 0; i < 5; ++i) store_pass(kCounter, --v);
    ASSERT_EQ(g_idle_skip_count, 1u);
    // v was 495 at the skip: at most 494 passes, leaving 1 for the guest's last pass.
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].addr, kCounter);
    EXPECT_EQ(g_writes[0].value, 1u);
    EXPECT_EQ(psx_read_word(kCounter), 1u);
    EXPECT_EQ(g_idle_skip_cycles, 494u * kQ);
}

TEST_F(IdleSkipStoreCounter, IrregularCountersAreNeverSkipped) {
    uint32_t v = 500;
    for (int i = 0; i < 12; ++i) store_pass(0x80003000u, v -= 2);
    EXPECT_EQ(g_idle_skip_count, 0u) << "decreasing by 2";
    v = 500;
    for (int i = 0; i < 12; ++i) store_pass(0x80003000u + 4u * (i & 1), --v);
    EXPECT_EQ(g_idle_skip_count, 0u) << "alternating addresses";
    for (int i = 0; i < 12; ++i) store_pass(0x80003002u, --v);
    EXPECT_EQ(g_idle_skip_count, 0u) << "unaligned counter";
    // Not a listed site: stores disqualify.
    psx_idle_skip_set_store_counter_sites(nullptr, 0);
    v = 500;
    for (int i = 0; i < 12; ++i) store_pass(0x80003000u, --v);
    EXPECT_EQ(g_idle_skip_count, 0u) << "unlisted site";
    EXPECT_TRUE(g_writes.empty());
}

TEST_F(IdleSkip, EventDistanceIsTheVblankWhenNothingElseIsEnabled) {
    interrupts_set_cycles_since_vblank(1000);
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), g_psx_vblank_cycles - 1000);
    i_mask = 0x3FF;  // SPU sample events stay off without a host audio pump
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), g_psx_vblank_cycles - 1000);
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles);
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 1u) << "0 becomes 1";
}

// A wait that jumps to the next event measures from the present cycle: the cycles an
// interpreter mode still held in its batch, or charged since the devices were last brought up to
// date, bring the event nearer, so every mode's wait ends at the event's own cycle.
TEST_F(IdleSkip, EventDistanceFromNowCountsTheCyclesTheDevicesHaveNotSeen) {
    psx_devices_mmio_sync();
    interrupts_set_cycles_since_vblank(1000);
    psx_devices_reschedule();
    const uint64_t vblank_at = psx_get_cycle_count() + (g_psx_vblank_cycles - 1000);
    struct Case {
        uint32_t held;  // cycles charged into the batch since the sync
        uint32_t want;  // the distance from now
    } cases[] = {{0, g_psx_vblank_cycles - 1000}, {5000, g_psx_vblank_cycles - 6000}, {1, g_psx_vblank_cycles - 6001}};
    for (const Case& c : cases) {
        psx_charge_deferred(c.held);
        EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), g_psx_vblank_cycles - 1000) << "the devices' own view";
        EXPECT_EQ(psx_idle_cycles_from_now_to_next_observable_event(), c.want) << c.held;
        EXPECT_EQ(psx_get_cycle_count() + c.want, vblank_at) << "the batch is committed first";
    }
    // Jumping by it lands on the vblank itself.
    psx_cycles_commit(psx_idle_cycles_from_now_to_next_observable_event());
    EXPECT_EQ(psx_get_cycle_count(), vblank_at);
    EXPECT_EQ(i_stat & 1u, 1u);
}

TEST(IdleSkipSwitch, ReadFromTheEnvironmentOnFirstUse) {
    struct Case {
        const char* value;
        int on;
    };
    for (const Case& c : {Case{"1", 1}, Case{"0", 0}, Case{"yes", 0}, Case{nullptr, 0}, Case{"1x", 1}}) {
        if (c.value)
            setenv("PSX_IDLE_SKIP", c.value, 1);
        else
            unsetenv("PSX_IDLE_SKIP");
        psx_idle_skip_set_enabled(-1);
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.on) << (c.value ? c.value : "(unset)");
    }
    unsetenv("PSX_IDLE_SKIP");
    psx_idle_skip_set_enabled(-1);
}

}  // namespace

// ---- a whole guest program ----

#include "core/bios_dispatch.h"
#include "core/interp/interp.h"
#include "machine/load_delay_slot.h"
#include "machine/interp_evidence.h"
#include "machine/bios_registry.h"
#include "machine/traps.h"

namespace {

constexpr uint32_t kFrames = 60;  // FRAMES in tests/guest/idle_spin.S

struct ProgramResult {
    std::vector<uint32_t> ram;  // the program's result words
    uint64_t skips = 0;
    uint64_t cycles = 0;
};

// Interprets the program one instruction at a time. Every taken control transfer is a block
// end where the interrupt check runs: with nothing pending it lets the idle detector observe
// the target, and delivers at once what a skip raised.
ProgramResult run_idle_spin(const char* idle_skip_env) {
    cvx_test::boot_memory();
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    EXPECT_EQ(psx_bios_activate(&OpenBIOS_psx_bios_backend), 1);
    psx_irq_set_cause_ptr(&cpu.cop0[13]);
    interrupts_init();
    if (idle_skip_env)
        setenv("PSX_IDLE_SKIP", idle_skip_env, 1);
    else
        unsetenv("PSX_IDLE_SKIP");
    psx_idle_skip_set_enabled(-1);
    g_idle_skip_count = g_idle_skip_cycles = 0;
    psx_idle_skip_set_audited_only(0);

    const cvx_test::GuestExe exe = cvx_test::load_guest_exe("idle_spin");
    cvx_test::place_guest_exe(exe, &cpu);
    const uint64_t start = psx_get_cycle_count();
    uint32_t pc = cpu.pc;
    for (uint64_t n = 0; pc != 0 && n < 200000000u; ++n) {
        uint32_t next;
        g_unsupported_seen = 0;
        const uint32_t r = exec_one_fetched(&cpu, pc, fetch_word(pc), &next);
        EXPECT_EQ(g_unsupported_seen, 0u) << std::hex << pc;
        if (g_unsupported_seen) break;
        if (!r) {
            pc = next;
            continue;
        }
        const uint32_t to = cpu.pc;
        if (to == 0) {
            pc = 0;
            break;
        }
        psx_cycles_flush_pending();
        pc = dirty_ram_pump_boundary(&cpu, to, 1) ? cpu.pc : to;
    }
    EXPECT_EQ(pc, 0u) << "the program ran to its end";

    ProgramResult res;
    for (uint32_t a = 0x80002000u; a < 0x8000200Cu; a += 4) res.ram.push_back(psx_read_word(a));
    for (uint32_t i = 0; i < kFrames + 1; ++i) res.ram.push_back(psx_read_word(0x80002100u + 4 * i));
    res.skips = g_idle_skip_count;
    std::printf("idle_spin: %llu skips, %llu cycles skipped, %llu cycles\n", (unsigned long long)g_idle_skip_count,
                (unsigned long long)g_idle_skip_cycles, (unsigned long long)(psx_get_cycle_count() - start));
    res.cycles = psx_get_cycle_count() - start;

    unsetenv("PSX_IDLE_SKIP");
    psx_idle_skip_set_enabled(-1);
    psx_irq_set_cause_ptr(nullptr);
    psx_bios_active = nullptr;
    dirty_ram_ld_delay_discard();
    interrupts_init();
    psx_cycles_reset_for_boot();
    return res;
}

TEST(IdleSkipProgram, SpinOnAnInterruptFlagGivesTheSameResultsWithAndWithoutSkipping) {
    const ProgramResult plain = run_idle_spin(nullptr);
    const ProgramResult skipped = run_idle_spin("1");

    ASSERT_EQ(plain.ram.size(), skipped.ram.size());
    EXPECT_EQ(plain.ram, skipped.ram);
    EXPECT_EQ(plain.ram[0], kFrames) << "every vblank was counted";
    EXPECT_EQ(plain.ram[2], kFrames * (kFrames + 1) / 2) << "each frame saw its own vblank, delays ended at 0";
    for (uint32_t i = 0; i < kFrames; ++i) EXPECT_EQ(plain.ram[3 + i], i + 1) << "frame " << i;
    EXPECT_EQ(plain.ram[3 + kFrames], 0u) << "nothing written past the table";

    // Switched on, the quiet checks of the plain path stay quiet: the skips are the fast path's
    // steady steps (which this instruction-by-instruction loop never makes), so the run takes the
    // plain one's time (the first check, which reads the switch, may differ by a few cycles).
    EXPECT_EQ(plain.skips, 0u) << "off unless PSX_IDLE_SKIP=1";
    EXPECT_EQ(skipped.skips, 0u) << "no second mechanism beside the steady step";
    EXPECT_LT(skipped.cycles > plain.cycles ? skipped.cycles - plain.cycles : plain.cycles - skipped.cycles, 64u);
    const uint64_t period = g_psx_vblank_cycles;
    EXPECT_GE(plain.cycles, kFrames * period);
}

}  // namespace
