// Multiply/divide and GTE busy periods: what each latency is, and what a read before the ready
// cycle charges.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "machine/cpu_state.h"
#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "machine/cycle_scale.h"
#include "machine/muldiv_timing.h"
#include "machine/psx_cycles.h"

namespace {

// Each test starts at cycle 1000 with nothing busy, so an expected ready cycle reads as 1000 plus
// the latency.
class TimingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycles_reset_for_boot();
        psx_next_service_cycle = UINT64_MAX;  // keep device service out of the measurements
        g_ls_replay_active = 0;
        g_event_step_conservative = 0;
        // Refreshed after the flags above are cleared, so what it derives from them matches a run
        // with no replay.
        psx_slow_features_refresh();
        psx_guest_cycle_scale_reset();
        psx_cpu_state_init(&cpu);
        // The count is moved first and then handed to the timing reset, so the ready cycles and
        // the clock agree from the start.
        psx_cycle_count = 1000;
        psx_cpu_state_reset_timing(&cpu, psx_cycle_count);
    }
    void TearDown() override {
        // The lockstep replay test leaves this flag set and relies on the clearing here.
        g_ls_replay_active = 0;
        psx_slow_features_refresh();
        // The batching test points this at one of its own locals, which is gone once the test body
        // ends.
        g_psx_cyc_local_acc = nullptr;
        psx_guest_cycle_scale_reset();
        psx_cycles_reset_for_boot();
    }

    // Measures by how much f moves the committed count. Cycles still waiting in a batch or local
    // accumulator do not show until something commits them.
    template <typename F>
    uint64_t charged(F&& f) {
        const uint64_t before = psx_cycle_count;
        f();
        return psx_cycle_count - before;
    }

    CPUState cpu;
};

using MulDivTimingTest = TimingFixture;
using GteTimingTest = TimingFixture;

TEST(MulDivLatencyTest, MultiplyLatencyFollowsTheOperandMagnitude) {
    struct Case {
        int32_t rs;
        uint32_t cycles;
    };
    // The steps lie at 11 and 20 significant bits. A negative operand is sized by its complement,
    // which makes the bounds lopsided: ~(-0x800) is 0x7FF and costs 7, while ~(-0x801) is 0x800
    // and costs 10.
    const Case signed_cases[] = {
        {0, 7},           {1, 7},           {0x7FF, 7},       {0x800, 10},  {0xFFFFF, 10},
        {0x100000, 14},   {INT32_MAX, 14},  {-1, 7},          {-0x800, 7},  {-0x801, 10},
        {-0x100000, 10},  {-0x100001, 14},  {INT32_MIN, 14},
    };
    for (const Case& c : signed_cases) {
        SCOPED_TRACE(c.rs);
        EXPECT_EQ(psx_mult_latency_s(c.rs), c.cycles);
    }
    // MULTU sees no sign: an all-ones operand is the largest there is.
    const std::pair<uint32_t, uint32_t> unsigned_cases[] = {
        {0u, 7}, {0x7FFu, 7}, {0x800u, 10}, {0xFFFFFu, 10}, {0x100000u, 14}, {0xFFFFFFFFu, 14},
    };
    for (const auto& [rs, cycles] : unsigned_cases) {
        SCOPED_TRACE(rs);
        EXPECT_EQ(psx_mult_latency_u(rs), cycles);
    }
}

TEST(MulDivLatencyTest, GteCommandLatencyTable) {
    const std::map<uint32_t, uint32_t> listed = {
        {0x00, 14}, {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},  {0x12, 7},  {0x13, 18},
        {0x14, 12}, {0x16, 43}, {0x1A, 7},  {0x1B, 16}, {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},
        {0x29, 7},  {0x2A, 16}, {0x2D, 4},  {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
    };
    // Walks all 64 function codes, so a code missing from the table, such as 0x02, is checked to
    // give 0.
    for (uint32_t op = 0; op < 64; ++op) {
        SCOPED_TRACE(op);
        const auto it = listed.find(op);
        const uint32_t expected = it == listed.end() ? 0 : it->second;
        // Only the function field selects the command; the flag bits above it must not.
        EXPECT_EQ(psx_gte_cmd_latency(op), expected);
        EXPECT_EQ(psx_gte_cmd_latency(0x4A180000u | op), expected);
    }
    EXPECT_EQ(psx_gte_cmd_latency(0x0180001u), 14u);  // RTPS as issued
    EXPECT_EQ(psx_gte_cmd_latency(0x0280030u), 22u);  // RTPT as issued
}

// Set at 1000 with latency 14, the result is ready at 1014. Four cycles later 10 remain; paying
// them brings the clock to 1014, so the second read is free.
TEST_F(MulDivTimingTest, SettingABusyPeriodChargesNothingAndReadingEarlyChargesTheRest) {
    EXPECT_EQ(charged([&] { psx_muldiv_set(&cpu, 14); }), 0u);
    EXPECT_EQ(cpu.muldiv_ready, 1014u);
    psx_cycle_count += 4;
    EXPECT_EQ(charged([&] { psx_muldiv_stall(&cpu); }), 10u);
    EXPECT_EQ(charged([&] { psx_muldiv_stall(&cpu); }), 0u);
}

TEST_F(MulDivTimingTest, DivideAlwaysCostsThirtySeven) {
    psx_muldiv_set(&cpu, PSX_DIV_LATENCY);
    EXPECT_EQ(charged([&] { psx_muldiv_stall(&cpu); }), 37u);
}

TEST_F(MulDivTimingTest, ReadOneCycleEarlyIsAbsorbed) {
    psx_muldiv_set(&cpu, PSX_DIV_LATENCY);
    psx_cycle_count += 36;
    EXPECT_EQ(charged([&] { psx_muldiv_stall(&cpu); }), 0u);
    // The one missing cycle is dropped by pulling the ready cycle back from 1037 to 1036, not by
    // moving the clock forward.
    EXPECT_EQ(cpu.muldiv_ready, psx_cycle_count);
}

// A late read leaves the ready cycle at 1007 although the clock is at 1050; it is not dragged up
// to the present.
TEST_F(MulDivTimingTest, ReadAfterTheResultIsReadyChangesNothing) {
    psx_muldiv_set(&cpu, 7);
    psx_cycle_count += 50;
    EXPECT_EQ(charged([&] { psx_muldiv_stall(&cpu); }), 0u);
    EXPECT_EQ(cpu.muldiv_ready, 1007u);
}

TEST_F(MulDivTimingTest, StallRunsDownTheOutstandingLoadDelay) {
    struct Case {
        uint8_t delay;
        uint32_t latency;
        uint8_t left;
    };
    // The delay drops by the stall and stops at 0: 9 - 5 leaves 4, while 3 - 10 must not wrap the
    // unsigned byte.
    const Case cases[] = {{3, 10, 0}, {9, 5, 4}, {5, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << int(c.delay) << " stall " << c.latency);
        cpu.ld_index = 7;
        cpu.ld_delay[7] = c.delay;
        cpu.ld_delay[8] = 9;
        // The previous stall ended exactly at its ready cycle, so each case starts idle and stalls
        // for its full latency.
        psx_muldiv_set(&cpu, c.latency);
        psx_muldiv_stall(&cpu);
        EXPECT_EQ(cpu.ld_delay[7], c.left);
        EXPECT_EQ(cpu.ld_delay[8], 9) << "only the selected entry runs down";
    }
}

TEST_F(MulDivTimingTest, PendingCyclesAreCommittedBeforeTheBusyPeriodStarts) {
    g_psx_cyc_batch = 5;
    g_psx_cyc_batch_limit = 64;
    uint32_t acc = 3;
    g_psx_cyc_local_acc = &acc;
    psx_muldiv_set(&cpu, 10);
    // The batch's 5 and the accumulator's 3 are both added before the latency: 1000 + 8 = 1008,
    // then ready at 1018.
    EXPECT_EQ(psx_cycle_count, 1008u);
    EXPECT_EQ(cpu.muldiv_ready, 1018u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(acc, 0u);

    // The stall likewise compares against the committed count.
    g_psx_cyc_batch = 6;
    g_psx_cyc_batch_limit = 64;
    psx_muldiv_stall(&cpu);
    // Committing the 6 first gives 1014, leaving 4 to pay. Comparing against the old 1008 would
    // charge 10 and end at 1024.
    EXPECT_EQ(psx_cycle_count, 1018u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    g_psx_cyc_local_acc = nullptr;
}

TEST_F(MulDivTimingTest, ScaledBusyPeriodCarriesTheFraction) {
    psx_guest_cycle_scale_set(2);
    psx_muldiv_set(&cpu, PSX_DIV_LATENCY);
    // 37 / 2 is 18.5: 18 whole cycles go into the ready cycle and the half is kept as 0x8000 in a
    // 16-bit fraction.
    EXPECT_EQ(cpu.muldiv_ready, 1018u);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    // A new multiply or divide replaces the running one without waiting, so this counts from 1000
    // again. The kept half makes it 18.5 + 0.5 = 19 and empties the fraction.
    psx_muldiv_set(&cpu, PSX_DIV_LATENCY);
    EXPECT_EQ(cpu.muldiv_ready, 1019u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    // The stall pays the already scaled period, not a second scaling of it.
    EXPECT_EQ(charged([&] { psx_muldiv_stall(&cpu); }), 19u);
}

TEST_F(MulDivTimingTest, StallDuringLockstepReplayDoesNotMoveTime) {
    psx_muldiv_set(&cpu, 20);
    g_ls_replay_active = 1;
    psx_slow_features_refresh();
    EXPECT_EQ(charged([&] { psx_muldiv_stall(&cpu); }), 0u);
}

// Unlike psx_muldiv_set, psx_gte_set first waits out the running command. Ready at 1014 and issued
// at 1004, it charges 10, and the new 7 cycles run from 1014.
TEST_F(GteTimingTest, BackToBackCommandsWaitForThePreviousOne) {
    EXPECT_EQ(charged([&] { psx_gte_set(&cpu, psx_gte_cmd_latency(0x01)); }), 0u);
    psx_cycle_count += 4;
    EXPECT_EQ(charged([&] { psx_gte_set(&cpu, psx_gte_cmd_latency(0x06)); }), 10u);
    EXPECT_EQ(cpu.gte_ready, 1014u + 7u);
}

// The new period counts from the present cycle, 1009, not from 1005 where the old command ended.
TEST_F(GteTimingTest, CommandAfterThePreviousFinishedStartsAtOnce) {
    psx_gte_set(&cpu, 5);
    psx_cycle_count += 9;
    EXPECT_EQ(charged([&] { psx_gte_set(&cpu, 22); }), 0u);
    EXPECT_EQ(cpu.gte_ready, 1009u + 22u);
}

TEST_F(GteTimingTest, RegisterAccessWaitsForTheRunningCommand) {
    psx_gte_set(&cpu, 16);
    psx_cycle_count += 6;
    EXPECT_EQ(charged([&] { psx_gte_stall(&cpu); }), 10u);
    EXPECT_EQ(charged([&] { psx_gte_stall(&cpu); }), 0u);
}

TEST_F(GteTimingTest, RegisterReadRecordsItsStallAndTarget) {
    psx_gte_set(&cpu, 43);
    psx_cycle_count += 40;
    // The command is ready at 1043 and the read comes at 1040, so 3 cycles are charged and the
    // same 3 are recorded for the load.
    EXPECT_EQ(charged([&] { psx_gte_read(&cpu, 9); }), 3u);
    EXPECT_EQ(cpu.ld_stall, 3u);
    EXPECT_EQ(cpu.ld_target, 9u);

    // Nothing running: no charge, and the stale stall is replaced by 0.
    EXPECT_EQ(charged([&] { psx_gte_read(&cpu, 12); }), 0u);
    EXPECT_EQ(cpu.ld_stall, 0u);
    EXPECT_EQ(cpu.ld_target, 12u);
}

TEST_F(GteTimingTest, ScaledCommandLatency) {
    psx_guest_cycle_scale_set(4);
    psx_gte_set(&cpu, 22);  // 22 / 4 = 5.5
    EXPECT_EQ(cpu.gte_ready, 1005u);
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
}

}  // namespace
