// Deadline waits against the platform clock. Upper bounds allow for a loaded machine: the
// wait may be late by a scheduling delay, never early.
#include <gtest/gtest.h>

#include <vector>

#include "machine/host_wait.h"
#include "platform/clock.h"

namespace {

std::vector<uint32_t> g_sleeps;
void recording_sleep(uint32_t us) {
    g_sleeps.push_back(us);
    cvx::platform::sleep_us(us);
}

class HostWait : public ::testing::Test {
protected:
    void SetUp() override {
        g_sleeps.clear();
        psx_host_wait_set_sleeper(recording_sleep);
    }
    void TearDown() override { psx_host_wait_set_sleeper(nullptr); }
    const uint64_t freq = psx_host_perf_frequency();
    uint64_t ticks_us(uint64_t us) const { return us * freq / 1000000u; }
};

TEST_F(HostWait, TenMillisecondsSleepOnceThenSpin) {
    const uint64_t t0 = cvx::platform::monotonic_ns();
    const uint64_t deadline = psx_host_perf_counter() + ticks_us(10000);
    const uint64_t waited = psx_host_wait_until(deadline, freq, freq);
    const uint64_t t1 = cvx::platform::monotonic_ns();
    EXPECT_GE(psx_host_perf_counter(), deadline);
    EXPECT_GE(t1 - t0, 10000000u) << "never returns early";
    EXPECT_LT(t1 - t0, 30000000u) << "late at most by a scheduling delay";
    EXPECT_GE(waited, ticks_us(9990));
    ASSERT_GE(g_sleeps.size(), 1u);
    EXPECT_GE(g_sleeps[0], 9790u);
    EXPECT_LE(g_sleeps[0], 9800u);
    // Whatever follows a timely first sleep is short enough to spin.
    for (size_t i = 1; i < g_sleeps.size(); ++i) EXPECT_LT(g_sleeps[i], g_sleeps[0]);
}

TEST_F(HostWait, ShortDeadlineIsSpunAndPastDeadlineReturnsAtOnce) {
    const uint64_t t0 = cvx::platform::monotonic_ns();
    const uint64_t deadline = psx_host_perf_counter() + ticks_us(250);
    EXPECT_GT(psx_host_wait_until(deadline, freq, freq), 0u);
    EXPECT_GE(cvx::platform::monotonic_ns() - t0, 250000u);
    EXPECT_TRUE(g_sleeps.empty()) << "250 us is spun, not slept";

    const uint64_t now = psx_host_perf_counter();
    EXPECT_EQ(psx_host_wait_until(now - ticks_us(1000), freq, freq), 0u);
    EXPECT_EQ(psx_host_wait_until(0, freq, freq), 0u);
    EXPECT_EQ(psx_host_wait_until(now + freq, 0, freq), 0u);
    EXPECT_EQ(psx_host_wait_until(now + freq, freq, 0), 0u);
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(HostWait, FarDeadlineIsPulledInToTheLongestWait) {
    const uint64_t t0 = cvx::platform::monotonic_ns();
    const uint64_t deadline = psx_host_perf_counter() + 5 * freq;
    psx_host_wait_until(deadline, freq, ticks_us(20000));
    const uint64_t elapsed = cvx::platform::monotonic_ns() - t0;
    EXPECT_GE(elapsed, 20000000u);
    EXPECT_LT(elapsed, 60000000u);
}

TEST(HostDeadlineSleep, Table) {
    constexpr uint64_t f = 1000000000u;  // nanosecond ticks
    struct Case {
        uint64_t now, deadline, max_wait;
        uint32_t us;
    };
    const Case cases[] = {
        {1000, 1000, f, 0},                     // reached
        {2000, 1000, f, 0},                     // past
        {0, 250000, f, 0},                      // 250 us: spin only
        {0, 300000, f, 0},                      // 300 us: still spin
        {0, 301000, f, 101},                    // just above: sleep all but 200 us
        {0, 10000000, f, 9800},                 // 10 ms
        {0, 5 * f, 2 * f, 999800},              // far deadline: at most one second per sleep
        {0, 5 * f, 3000000, 2800},              // longest wait 3 ms
        {0, 10000000, 0, 0},                    // no longest wait
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_host_deadline_sleep_us(c.now, c.deadline, f, c.max_wait), c.us)
            << c.now << " -> " << c.deadline << " max " << c.max_wait;
    EXPECT_EQ(psx_host_deadline_sleep_us(0, 10, 0, 10), 0u);
    EXPECT_EQ(psx_build_idle_wait_configure(), -1);
}

}  // namespace
