#include <gtest/gtest.h>

#include <cstdlib>

#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "machine/cycle_scale.h"
#include "machine/load_timing.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

namespace {

class LoadTiming : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_guest_cycle_scale_reset();
        psx_cpu_state_init(&cpu);
        psx_next_service_cycle = UINT64_MAX;
        cpu.ld_prev_target = PSX_LD_NONE;
        unsetenv("PSX_LOAD_DELAY");
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_POLL_PROOF");
        psx_load_timing_reread_env();
    }
    void TearDown() override {
        unsetenv("PSX_LOAD_DELAY");
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_POLL_PROOF");
        psx_load_timing_reread_env();
        g_ls_replay_active = 0;
        psx_slow_features_refresh();
    }
    uint64_t charged_by(uint32_t (*load)(CPUState*, uint32_t, uint32_t, uint32_t), uint32_t addr) {
        psx_cycles_flush_pending();
        const uint64_t before = psx_cycle_count;
        load(&cpu, addr, 8, 1u << 9);
        psx_cycles_flush_pending();
        return psx_cycle_count - before;
    }
    CPUState cpu;
};

uint32_t word(CPUState* c, uint32_t a, uint32_t rt, uint32_t m) { return psx_cyc_load_word_slow(c, a, rt, m); }
uint32_t half(CPUState* c, uint32_t a, uint32_t rt, uint32_t m) { return psx_cyc_load_half_slow(c, a, rt, m); }
uint32_t byte(CPUState* c, uint32_t a, uint32_t rt, uint32_t m) { return psx_cyc_load_byte(c, a, rt, m); }

TEST_F(LoadTiming, RamWordAfterNoPendingLoad) {
    EXPECT_EQ(charged_by(word, 0x80000100), 8u) << "1 for the step, 5 + 2 for the load";
    EXPECT_EQ(cpu.ld_target, 8u);
    EXPECT_EQ(cpu.ld_stall, 5u);
}

TEST_F(LoadTiming, RegionCostTable) {
    struct Case {
        uint32_t addr;
        uint32_t (*load)(CPUState*, uint32_t, uint32_t, uint32_t);
        uint64_t cost;  // without the step's cycle and the +2
    };
    const Case cases[] = {
        {0x1F801800, word, 26}, {0x1F801800, half, 14}, {0x1F801800, byte, 8},
        {0x1F801C00, word, 38}, {0x1F801C00, half, 18}, {0xBFC00000, word, 25},
        {0xBFC00000, half, 13}, {0x9FC00010, byte, 7},
        {0x1F801814, word, 3},  {0x1F801070, half, 3},  {0x1F801100, word, 3},
        {0x1F801400, word, 2},  {0x1F000000, byte, 2},
    };
    for (const Case& c : cases) {
        psx_cpu_state_init(&cpu);
        cpu.ld_prev_target = PSX_LD_NONE;
        EXPECT_EQ(charged_by(c.load, c.addr), c.cost + 3) << std::hex << c.addr;
    }
    setenv("PSX_MMIO_WAIT", "0", 1);
    psx_load_timing_reread_env();
    for (auto* load : {word, half, byte}) {
        psx_cpu_state_init(&cpu);
        EXPECT_EQ(charged_by(load, 0x1F801800), 2u + 3);
    }
}

TEST_F(LoadTiming, ScratchpadChargesOnlyTheStep) {
    EXPECT_EQ(charged_by(word, 0x1F800000), 1u);
    EXPECT_EQ(cpu.ld_target, 8u);
    EXPECT_EQ(cpu.ld_stall, 0u);
}

TEST_F(LoadTiming, LoadIntoThePendingTargetPaysNoExtra) {
    charged_by(word, 0x80000100);  // leaves r8 pending
    psx_cycles_flush_pending();
    const uint64_t before = psx_cycle_count;
    psx_cyc_load_word_slow(&cpu, 0x80000104, 8, 1u << 9);
    psx_cycles_flush_pending();
    EXPECT_EQ(psx_cycle_count - before, 6u) << "1 + 5, no +2";
}

TEST_F(LoadTiming, SwitchedOffChargesNothing) {
    setenv("PSX_LOAD_DELAY", "0", 1);
    psx_load_timing_reread_env();
    psx_write_word(0x1F801074, 0x5);
    EXPECT_EQ(charged_by(word, 0x1F801074), 0u);
    EXPECT_EQ(psx_cyc_load_word_slow(&cpu, 0x1F801074, 8, 0), 0x5u);
    EXPECT_EQ(cpu.ld_target, PSX_LD_NONE) << "the CPU record is not touched";
}

TEST_F(LoadTiming, PollProofAddsToRamLoadsExceptDuringReplay) {
    setenv("PSX_POLL_PROOF", "3", 1);
    psx_load_timing_reread_env();
    EXPECT_EQ(charged_by(word, 0x80000100), 11u);
    psx_cpu_state_init(&cpu);
    EXPECT_EQ(charged_by(word, 0xBFC00000), 28u) << "only the RAM region";
    setenv("PSX_POLL_PROOF", "junk", 1);
    psx_load_timing_reread_env();
    psx_cpu_state_init(&cpu);
    EXPECT_EQ(charged_by(word, 0x80000100), 8u) << "an unparsable value is off";
}

// LWC2 pays the poll-proof cycles on RAM as the other loads do, and nothing extra while it is off
// (unset, 0, or after the setting is read again).
TEST_F(LoadTiming, PollProofAddsToLwc2RamLoads) {
    struct Case {
        const char* setting;
        uint32_t addr;
        uint64_t charged;
    } cases[] = {{nullptr, 0x80000100, 6}, {"3", 0x80000100, 9}, {"0", 0x80000100, 6},
                 {"3", 0x1F800010, 0}, {"7", 0xA0000200, 13}, {nullptr, 0xA0000200, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.setting ? c.setting : "unset") << " at " << std::hex << c.addr);
        if (c.setting) setenv("PSX_POLL_PROOF", c.setting, 1);
        else unsetenv("PSX_POLL_PROOF");
        psx_load_timing_reread_env();
        psx_cpu_state_init(&cpu);
        cpu.ld_prev_target = PSX_LD_NONE;
        const uint64_t before = psx_cycle_count;
        psx_cyc_lwc2_read(&cpu, c.addr);
        psx_cycles_flush_pending();
        EXPECT_EQ(psx_cycle_count - before, c.charged);
    }
}

TEST_F(LoadTiming, Lwc2LeavesNoPendingTarget) {
    psx_write_word(0x80000100, 0x12345678);
    const uint64_t before = psx_cycle_count;
    EXPECT_EQ(psx_cyc_lwc2_read(&cpu, 0x80000100), 0x12345678u);
    psx_cycles_flush_pending();
    EXPECT_EQ(psx_cycle_count - before, 6u);
    EXPECT_EQ(cpu.ld_target, PSX_LD_NONE);
    cpu.ld_prev_target = 5;
    const uint64_t again = psx_cycle_count;
    psx_cyc_lwc2_read(&cpu, 0x80000100);
    psx_cycles_flush_pending();
    EXPECT_EQ(psx_cycle_count - again, 4u);
}

TEST_F(LoadTiming, OverlapCountsRunFree) {
    cpu.ld_delay[0] = 2;
    cpu.ld_index = 0;
    cpu.ld_target = 3;  // a load into r3 is still pending: no +2
    cpu.ld_stall = 5;
    // The step uses up one overlap count instead of a cycle.
    EXPECT_EQ(charged_by(word, 0x80000100), 5u);
    EXPECT_EQ(cpu.ld_prev_target, 3u);
}

// A load past main RAM: its own cycle, then the device is read, then its bus time and two
// cycles more. Its own cycle does not hide in an earlier load's overlap (the bus is busy with
// that load), and it is taken by the access in flight when the load comes right after another
// or after the other's delay slot.
TEST_F(LoadTiming, BusLoadJoinsTheAccessInFlight) {
    struct Case {
        const char* context;
        uint8_t target, prev_target, overlap;
        uint64_t charged;
    } cases[] = {
        {"after no load", PSX_LD_NONE, PSX_LD_NONE, 0, 6},
        {"right after a load", 3, PSX_LD_NONE, 0, 5},
        {"after a load's delay slot", PSX_LD_NONE, 3, 0, 5},
        {"in another load's overlap", PSX_LD_NONE, PSX_LD_NONE, 2, 6},
        {"on a fresh CPU record", PSX_LD_NONE, 0, 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        psx_cpu_state_init(&cpu);
        cpu.ld_target = c.target;
        cpu.ld_prev_target = c.prev_target;
        cpu.ld_delay[0] = c.overlap;
        EXPECT_EQ(charged_by(word, 0x1F801070), c.charged);
        EXPECT_EQ(cpu.ld_target, 8u);
        EXPECT_EQ(cpu.ld_stall, 3u) << "the following instructions overlap the bus time";
        EXPECT_EQ(cpu.ld_delay[0], 0u) << "the overlap in force ends";
    }
    // Counter 2 on the system clock, restarted by its mode write: the load reads it after its
    // own cycle, before its bus time.
    psx_cpu_state_init(&cpu);
    cpu.ld_prev_target = PSX_LD_NONE;
    psx_write_word(0x1F801124, 0);
    psx_cycles_flush_pending();
    const uint64_t before = psx_cycle_count;
    EXPECT_EQ(psx_cyc_load_word_slow(&cpu, 0x1F801120, 8, 1u << 9) & 0xFFFFu, 1u);
    psx_cycles_flush_pending();
    EXPECT_EQ(psx_cycle_count - before, 6u);
}

}  // namespace
