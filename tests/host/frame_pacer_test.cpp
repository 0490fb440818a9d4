// Frame pacing arithmetic and the pacer's resynchronisation rules.
#include <gtest/gtest.h>

#include "host/frame_pacer.h"
#include "machine/host_wait.h"

namespace {

TEST(FramePacer, CoarseSleepMilliseconds) {
    const uint64_t f = 1000000;  // ticks per second: 1000 per ms
    const struct {
        uint64_t now, deadline, max, want;
    } cases[] = {
        {10, 5, 100000, 0},      {0, 1999, 100000, 0},    {0, 2000, 100000, 1},
        {0, 50000, 100000, 49},  {0, 50000, 10000, 9},    {0, 50000, 100000, 49},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, f, c.max), c.want) << c.deadline << " " << c.max;
    EXPECT_EQ(frame_pacing_sleep_ms(0, 5000, 0, 100), 0u);
}

TEST(FramePacer, ResynchronisesAndCatchesUp) {
    const uint64_t freq = psx_host_perf_frequency();
    const uint64_t period = static_cast<uint64_t>(10.0 / 1000.0 * static_cast<double>(freq));
    uint64_t deadline = 0;
    uint64_t before = psx_host_perf_counter();
    frame_pacer_wait(&deadline, 10.0);  // first call: no wait
    EXPECT_GE(deadline, before + period);
    EXPECT_LT(psx_host_perf_counter() - before, period);

    // Three periods behind: advanced by one period without waiting.
    deadline = psx_host_perf_counter() - 3 * period;
    const uint64_t late = deadline;
    before = psx_host_perf_counter();
    frame_pacer_wait(&deadline, 10.0);
    EXPECT_EQ(deadline, late + period);
    EXPECT_LT(psx_host_perf_counter() - before, period);

    // Twelve periods behind: back on schedule from now.
    deadline = psx_host_perf_counter() - 13 * period;
    before = psx_host_perf_counter();
    frame_pacer_wait(&deadline, 10.0);
    EXPECT_GE(deadline, before + period);

    // Ahead: waits for the deadline.
    before = psx_host_perf_counter();
    deadline = before + period;
    frame_pacer_wait(&deadline, 10.0);
    EXPECT_GE(psx_host_perf_counter(), before + period);
    EXPECT_EQ(deadline, before + 2 * period);
}

}  // namespace
