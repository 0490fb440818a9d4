// Guest time: charging, batching and the device service step. The devices here are driven by
// a fake schedule installed through the service queries' seams in this file.
#include <gtest/gtest.h>

#include <vector>

#include "machine/lockstep.h"
#include "machine/published.h"
#include "machine/slow_features.h"
#include "machine/cycle_scale.h"
#include "dma/dma.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "support/machine_fixture.h"

namespace {

class GuestTime : public ::testing::Test {
protected:
    void SetUp() override {
        dma_init();  // a transfer another test left running would hold the next deadline
        timers_init();  // and so would a root counter another test left counting to a target
        psx_cycle_sample_period = 0;
        psx_cycle_sample_hook = nullptr;
        psx_cycles_reset_for_boot();
        psx_guest_cycle_scale_reset();
    }
    void TearDown() override {
        g_ls_replay_active = 0;
        psx_slow_features_refresh();
        psx_cycles_reset_for_boot();
    }
};

TEST_F(GuestTime, FirstChargeServicesAndSetsTheCappedDeadline) {
    psx_advance_cycles(0);
    EXPECT_EQ(psx_cycle_count, 0u);
    const uint64_t calls = psx_device_service_calls;
    psx_advance_cycles(10);
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(psx_device_service_calls, calls + 1) << "deadline 0 means service at the next charge";
    EXPECT_EQ(psx_next_service_cycle, 10u + PSX_SERVICE_CAP_CYCLES);
    EXPECT_EQ(psx_deadline_source(), PSX_DEADLINE_CAP) << "no device has an event pending";
    EXPECT_EQ(psx_devices_synced_cycle(), 10u);
}

TEST_F(GuestTime, ServiceRequestedDuringServiceReturnsAtOnce) {
    psx_advance_cycles(1);
    psx_in_device_service = 1;
    const uint64_t calls = psx_device_service_calls;
    psx_devices_service_to_now();
    psx_advance_cycles(100000);
    EXPECT_EQ(psx_device_service_calls, calls);
    EXPECT_EQ(psx_cycle_count, 100001u) << "charges during a service only add";
    psx_in_device_service = 0;
}

TEST_F(GuestTime, BatchedChargesStayBelowSixtyFourAndTheDeadline) {
    psx_advance_cycles(1);  // deadline now 16385 ahead
    const uint64_t base = psx_cycle_count;
    psx_charge_batched(10);
    psx_charge_batched(20);
    EXPECT_EQ(psx_cycle_count, base);
    EXPECT_EQ(g_psx_cyc_batch, 30u);
    EXPECT_EQ(psx_get_cycle_count(), base + 30);
    psx_charge_batched(40);  // 70 reaches the 64 limit: committed
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, base + 70);

    // Near the deadline the limit shrinks to the distance, so a batch never crosses it.
    psx_cycle_count = psx_next_service_cycle - 5;
    psx_charge_batched(3);
    EXPECT_EQ(g_psx_cyc_batch, 3u);
    psx_charge_batched(2);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(GuestTime, DeferredBlocksBatchWithoutLimitAndFlushCommits) {
    psx_advance_cycles(1);
    g_psx_cyc_bb_defer = 1;
    psx_charge_batched(50);
    psx_charge_batched(50);
    EXPECT_EQ(g_psx_cyc_batch, 100u);
    psx_cycles_flush_pending();
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 101u);
    g_psx_cyc_bb_defer = 0;
}

TEST_F(GuestTime, BatchOverflowCommitsTheBatchFirst) {
    psx_advance_cycles(1);
    psx_next_service_cycle = UINT64_MAX;
    g_psx_cyc_batch = 0xFFFFFFF0u;
    g_psx_cyc_batch_limit = 0xFFFFFFFFu;
    psx_advance_cycles(0x20);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(psx_cycle_count, 1ull + 0xFFFFFFF0ull + 0x20ull);
}

TEST_F(GuestTime, LocalAccumulatorAbsorbsUntilFlushed) {
    psx_advance_cycles(1);
    uint32_t acc = 0;
    g_psx_cyc_local_acc = &acc;
    psx_charge_batched(7);
    psx_charge_batched(8);
    EXPECT_EQ(acc, 15u);
    EXPECT_EQ(psx_get_cycle_count(), 16u);
    psx_cycles_flush_pending();
    EXPECT_EQ(acc, 0u);
    EXPECT_EQ(psx_cycle_count, 16u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc) << "the accumulator stays installed";
    g_psx_cyc_local_acc = nullptr;
}

TEST_F(GuestTime, LockstepReplayDropsChargesOutsideAReplayWindow) {
    psx_advance_cycles(5);
    g_ls_replay_active = 1;
    psx_slow_features_refresh();
    psx_advance_cycles(100);
    EXPECT_EQ(psx_cycle_count, 5u);
    ASSERT_EQ(psx_cycle_replay_begin(1000), 1);
    EXPECT_EQ(psx_cycle_replay_begin(2000), 0) << "only one window at a time";
    psx_advance_cycles(7);
    EXPECT_EQ(psx_cycle_replay_end(), 1007u);
    EXPECT_EQ(psx_cycle_count, 5u);
}

TEST_F(GuestTime, FreezeWindowCostsNoGuestTime) {
    psx_advance_cycles(100);
    const uint64_t calls = psx_device_service_calls;
    PsxCycleTimeSave save;
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 1);
    EXPECT_EQ(g_psx_render_pass_active, 1);
    PsxCycleTimeSave again;
    EXPECT_EQ(psx_cycle_freeze_begin(&again, 0, nullptr), 0);
    psx_advance_cycles(50000);  // crosses deadlines: freeze ticks, no service
    EXPECT_EQ(psx_device_service_calls, calls);
    psx_cycle_freeze_end(&save);
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_EQ(g_psx_render_pass_active, 0);

    ASSERT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 1);
    psx_advance_cycles(30);
    psx_cycle_freeze_end(nullptr);
    EXPECT_EQ(psx_cycle_count, 130u) << "ending without a record keeps the count";
}

int g_overruns = 0;
void count_overrun() { ++g_overruns; }

TEST_F(GuestTime, FreezeOverrunCallsBackOnce) {
    psx_advance_cycles(1);
    PsxCycleTimeSave save;
    g_overruns = 0;
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 1000, count_overrun), 1);
    for (int i = 0; i < 10; ++i) psx_advance_cycles(20000);
    EXPECT_EQ(g_overruns, 1);
    psx_cycle_freeze_end(&save);
}

TEST_F(GuestTime, UnchargedWindowRestoresUnlessItOverran) {
    psx_advance_cycles(10);
    PsxCycleTimeSave save;
    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 100000), 1);
    psx_advance_cycles(500);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 500u);
    EXPECT_EQ(psx_cycle_uncharged_end(&save), 1);
    EXPECT_EQ(psx_cycle_count, 10u);

    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 1000), 1);
    for (int i = 0; i < 4; ++i) psx_advance_cycles(20000);
    EXPECT_EQ(psx_cycle_uncharged_end(&save), 0) << "an overrun window is thawed";
    EXPECT_EQ(psx_cycle_count, 80010u) << "its cycles stay charged";
}

TEST_F(GuestTime, RestoreResetsCpuTimingUnlessTheStateCarriedIt) {
    CPUState cpu;
    psx_cpu_state_init(&cpu);
    cpu.muldiv_ready = 5;
    cpu.ld_target = 3;
    cpu.ld_delay[3] = 9;
    psx_cycle_count = 123456;
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(cpu.muldiv_ready, 123456u);
    EXPECT_EQ(cpu.gte_ready, 123456u);
    EXPECT_EQ(cpu.ld_target, PSX_LD_NONE);
    EXPECT_EQ(cpu.ld_delay[3], 0u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_devices_synced_cycle(), 123456u);
}

TEST_F(GuestTime, CycleSampleHookRunsOncePerPeriodCrossing) {
    static uint32_t periods_seen;
    static int calls;
    periods_seen = 0;
    calls = 0;
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = [](uint64_t, uint32_t k, uint64_t) {
        ++calls;
        periods_seen += k;
    };
    psx_advance_cycles(1);  // arms: next sample = 4097
    EXPECT_EQ(psx_next_service_cycle, 4097u) << "the sample is nearer than the cap";
    EXPECT_EQ(psx_deadline_source(), PSX_DEADLINE_CYCLE_SAMPLE);
    psx_advance_cycles(4096 * 3);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(periods_seen, 3u);
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
}

// While samples are taken between runs the sampler's point does not end the deadline (a chain of
// runs is not cut there); the sample is taken between runs with the periods passed as its weight,
// or, when one is still owed at the end, at the next charge.
TEST_F(GuestTime, SamplesBetweenRunsLeaveTheDeadlineToTheDevices) {
    static std::vector<std::pair<uint64_t, uint32_t>> seen;
    seen.clear();
    psx_cycle_sample_period = 4096;
    psx_cycle_sample_hook = [](uint64_t now, uint32_t k, uint64_t) { seen.emplace_back(now, k); };
    psx_advance_cycles(1);  // arms: next sample = 4097
    ASSERT_EQ(psx_next_service_cycle, 4097u);

    const int32_t outer = psx_cycle_samples_between_runs_begin();
    const int32_t inner = psx_cycle_samples_between_runs_begin();  // a nested dispatch
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(psx_next_service_cycle, 1u + PSX_SERVICE_CAP_CYCLES) << "the cap, not the sample";
    EXPECT_EQ(psx_deadline_source(), PSX_DEADLINE_CAP);
    const uint64_t services = psx_device_service_calls;
    published_add(psx_cycle_count, 4096 * 2 + 100);  // a run's charges, committed at its end
    EXPECT_EQ(psx_cycle_sample_due(), 1);
    psx_cycle_sample_between_runs();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(uint64_t{4096 * 2 + 101}, 2u)) << "two periods passed";
    EXPECT_EQ(psx_next_cycle_sample, 4097u + 4096 * 2);
    EXPECT_EQ(psx_device_service_calls, services) << "no device service";
    EXPECT_EQ(psx_cycle_sample_due(), 0);
    psx_cycle_samples_between_runs_end(inner);
    EXPECT_EQ(psx_next_service_cycle, 1u + PSX_SERVICE_CAP_CYCLES) << "still nested";

    published_add(psx_cycle_count, 4096);  // the next point passed inside the dispatch: owed
    psx_cycle_samples_between_runs_end(outer);
    EXPECT_EQ(psx_next_service_cycle, 4097u + 4096 * 2);
    EXPECT_EQ(psx_deadline_source(), PSX_DEADLINE_CYCLE_SAMPLE);
    psx_advance_cycles(1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], std::make_pair(uint64_t{4096 * 3 + 102}, 1u)) << "taken at the next charge";
    (void)psx_cycle_samples_between_runs_begin();  // a dispatch left by a halt
    psx_cycles_reset_for_boot();
    const int32_t after_reset = psx_cycle_samples_between_runs_begin();
    EXPECT_EQ(after_reset, 0) << "a reset for boot ends them";
    psx_cycle_samples_between_runs_end(after_reset);
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
}

// The SDK's wait for the field bit in an interlaced 480-line display: GPUSTAT read every few
// cycles across the beam leaving the visible lines and the vblank. Reads between events leave
// the devices where they were; every value must be the one a read with the devices brought up
// to that cycle gives.
struct FieldPoll {
    std::vector<uint32_t> values;
    uint64_t services = 0;
};

FieldPoll poll_field_bit(bool sync_each_read) {
    cvx_test::boot_memory();
    timers_init();
    interrupts_init();
    gpu_reset_state(0);
    psx_cycles_reset_for_boot();
    psx_advance_cycles(1);
    psx_write_word(0x1F801814u, 0x08000024u);  // GP1(08): 480 lines, interlaced
    psx_write_word(0x1F801814u, 0x07040010u);  // GP1(07): visible lines 16..256
    FieldPoll t;
    const uint64_t services = psx_device_service_calls;
    for (int i = 0; i < 3 * 564480 / 23; ++i) {  // three frames of polls
        psx_advance_cycles(23);
        if (sync_each_read) psx_devices_service_to_now();
        t.values.push_back(psx_read_word(0x1F801814u));
    }
    t.services = psx_device_service_calls - services;
    gpu_reset_state(0);
    interrupts_init();
    psx_cycles_reset_for_boot();
    return t;
}

TEST(DeviceDeadline, FieldBitPollsBetweenEventsReadTheBeamWithoutBringingTheDevicesUp) {
    const FieldPoll quiet = poll_field_bit(false), synced = poll_field_bit(true);
    ASSERT_EQ(quiet.values.size(), synced.values.size());
    size_t rises = 0, falls = 0, first_difference = quiet.values.size();
    for (size_t i = 0; i < quiet.values.size(); ++i) {
        if (i && (quiet.values[i] ^ quiet.values[i - 1]) >> 31) ++(quiet.values[i] >> 31 ? rises : falls);
        if (quiet.values[i] != synced.values[i] && first_difference == quiet.values.size()) first_difference = i;
    }
    EXPECT_EQ(first_difference, quiet.values.size()) << "read " << first_difference << " differs";
    // The flag rises only with the beam (past the visible lines of a field whose flag is set) and
    // falls at the vblank.
    EXPECT_GE(rises, 1u);
    EXPECT_GE(falls, 1u);
    EXPECT_LT(quiet.services * 50, synced.services) << "the polls themselves bring no device up";
}

}  // namespace

namespace {

TEST(DeviceDeadline, RegisterWriteThatSchedulesANearerEventPullsTheDeadlineIn) {
    cvx_test::boot_memory();
    timers_init();
    psx_advance_cycles(1);
    ASSERT_EQ(psx_next_service_cycle, 1u + PSX_SERVICE_CAP_CYCLES);
    // Counter 0 on the system clock, interrupt at target 100.
    psx_write_word(0x1F801108, 100);
    psx_write_word(0x1F801104, 0x0058);
    EXPECT_LE(psx_next_service_cycle, psx_cycle_count + 101) << "the write's event must not wait for the cap";
    EXPECT_EQ(psx_deadline_source(), PSX_DEADLINE_TIMERS);
}

// A polling loop's reads: GPUSTAT (whose read moves no event, so the devices' last answer is
// kept between events) or I_STAT (whose read may, so they are asked at every read). Both must
// leave the same deadlines after every read and raise the counter's interrupts at the same
// cycles, with the cycle sampler's own deadlines among the devices'.
struct PollTrace {
    std::vector<uint64_t> deadlines, raised;
};

PollTrace poll_counter(uint32_t polled) {
    cvx_test::boot_memory();
    timers_init();
    psx_cycles_reset_for_boot();
    i_stat = 0;
    psx_cycle_sample_period = 512;
    psx_cycle_sample_hook = [](uint64_t, uint32_t, uint64_t) {};
    psx_advance_cycles(1);
    psx_write_word(0x1F801108, 3000);  // counter 0: system clock, repeated interrupt at 3000
    psx_write_word(0x1F801104, 0x0058);
    PollTrace t;
    for (int i = 0; i < 1200; ++i) {
        psx_advance_cycles(37);
        (void)psx_read_word(polled);
        t.deadlines.push_back(psx_next_service_cycle * 8 + static_cast<uint64_t>(psx_deadline_source()));
        if (i_stat & 0x10u) {
            t.raised.push_back(psx_cycle_count);
            i_stat &= ~0x10u;
        }
    }
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
    psx_cycles_reset_for_boot();
    return t;
}

TEST(DeviceDeadline, PollingReadsThatMoveNoEventKeepTheDeadlinesOfReadsThatAsk) {
    const PollTrace kept = poll_counter(0x1F801814u), asked = poll_counter(0x1F801070u);
    EXPECT_EQ(kept.deadlines, asked.deadlines);
    EXPECT_EQ(kept.raised, asked.raised);
    EXPECT_GE(kept.raised.size(), 12u) << "the counter's interrupt every 3000 cycles";
}

}  // namespace
