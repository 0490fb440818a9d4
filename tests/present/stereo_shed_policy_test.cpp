// The stereo shed policy on its own: streaks, probes, hysteresis, the good-pair age and the
// environment switches.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>

#include "present/stereo_shed_policy.h"

namespace {

// The policy is driven by a hand-kept clock, so the tests need no real waiting. Only decide()
// moves the clock forward.
struct Shed : ::testing::Test {
    StereoShedPolicy p{};
    uint64_t now = 1000;
    void SetUp() override {
        // The environment belongs to the whole process. Clearing it both before and after a test
        // keeps a switch set in one test from reaching the next.
        for (const char* v : {"PSX_STEREO_SHED", "PSX_STEREO_SHED_PROBE_MS", "PSX_STEREO_SHED_MAX_STREAK",
                              "PSX_STEREO_SHED_HYSTERESIS"})
            unsetenv(v);
        stereo_shed_policy_init(&p);
        stereo_shed_policy_reset(&p);
    }
    void TearDown() override { SetUp(); }
    // A loaded machine: pairs of `ms` against a 10 ms budget.
    void load(double ms) {
        stereo_shed_policy_set_budget(&p, 10.0);
        // The first pair noted sets the average outright, so load(12.0) gives an average of
        // exactly 12.
        stereo_shed_policy_note_pair(&p, ms, now, 1);
    }
    // At 16 ms a step, eight sheds span well under the default 250 ms limit, so the count is what
    // ends a run.
    int decide(uint64_t step = 16) {
        now += step;
        return stereo_shed_policy_should_shed(&p, now);
    }
};

TEST_F(Shed, EightShedsThenAProbeThatEndsTheStreakWhenFastEnough) {
    load(12.0);
    for (uint32_t i = 1; i <= 8; ++i) {
        EXPECT_EQ(decide(), 1) << i;
        EXPECT_EQ(stereo_shed_policy_streak_sheds(&p), i);
    }
    EXPECT_EQ(decide(), 0) << "the 9th decision lets a probe through";
    EXPECT_EQ(p.probe_pending, 1u);
    EXPECT_EQ(p.shedding, 1u);
    // Noting the probe ends the streak by itself, before another decision. A tenth-weighted
    // average would have given 11.7, still over the budget.
    stereo_shed_policy_note_pair(&p, 9.0, now, 1);
    EXPECT_EQ(p.shedding, 0u);
    EXPECT_DOUBLE_EQ(stereo_shed_policy_avg_ms(&p), 9.0) << "the probe replaces the average";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(decide(), 0);
}

TEST_F(Shed, ASlowProbeStartsTheNextRunAtOnce) {
    load(12.0);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(decide(), 1);
    ASSERT_EQ(decide(), 0);
    stereo_shed_policy_note_pair(&p, 11.0, now, 1);
    EXPECT_DOUBLE_EQ(p.avg_ms, 11.0);
    EXPECT_EQ(p.shedding, 1u);
    // The slow probe restarts the count, so a full run of eight follows before the next probe.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(decide(), 1) << i;
    EXPECT_EQ(decide(), 0);
}

TEST_F(Shed, HysteresisKeepsAStreakAndARaisedBudgetEndsIt) {
    load(9.5);
    EXPECT_EQ(decide(), 0) << "9.5 is within the budget: no streak starts";
    // Set by hand, because an average of 9.5 cannot start a streak under a budget of 10. The start
    // time is set too, so that the time limit does not turn the next decision into a probe.
    p.shedding = 1;  // a streak under way
    p.streak_start_ms = now;
    EXPECT_EQ(decide(), 1) << "9.5 >= 0.9 x 10: it goes on";
    stereo_shed_policy_set_budget(&p, 11.0);
    EXPECT_EQ(decide(), 0);
    EXPECT_EQ(p.shedding, 0u) << "9.5 < 9.9 ends it";
}

TEST_F(Shed, TheTimeLimitEndsARunBeforeTheCount) {
    // Raising the count to 240 leaves the time limit as the only one that can be reached here.
    p.max_streak = 240;
    load(12.0);
    int sheds = 0;
    while (decide(20) == 1) ++sheds;
    // The first shed starts the clock. The 13th decision comes 240 ms later, below the 250 ms
    // limit; the 14th comes at 260 ms and passes it.
    EXPECT_EQ(sheds, 13) << "the 14th decision, 260 ms in, is the probe";
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, now + 5), 5u) << "measured from the last probe";
}

TEST_F(Shed, AveragesAgesAndSaturation) {
    // The last argument is 0, so the pair feeds the average but does not count as a good pair for
    // the age.
    stereo_shed_policy_note_pair(&p, 10.0, 50, 0);
    EXPECT_DOUBLE_EQ(p.avg_ms, 10.0);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 80), 0u) << "no good pair yet";
    stereo_shed_policy_note_pair(&p, 20.0, 60, 1);
    EXPECT_DOUBLE_EQ(p.avg_ms, 11.0) << "a tenth of the difference";
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 80), 20u);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, 10), 0u) << "a clock behind the pair";
    stereo_shed_policy_note_pair(&p, -5.0, 90, 1);
    EXPECT_DOUBLE_EQ(p.avg_ms, 9.9) << "a negative time counts as 0";
    p.shedding = 1;
    p.streak_start_ms = 0;
    EXPECT_EQ(stereo_shed_policy_streak_ms(&p, 0x1FFFFFFFFull), 0xFFFFFFFFu);
    // A budget that is not a number is stored as 0.
    stereo_shed_policy_set_budget(&p, NAN);
    EXPECT_EQ(p.budget_ms, 0.0);
    EXPECT_EQ(stereo_shed_policy_should_shed(nullptr, 1), 0);
    EXPECT_EQ(stereo_shed_policy_avg_ms(nullptr), 0.0);
}

TEST_F(Shed, EnvironmentSwitches) {
    struct Case {
        const char* name;
        const char* value;
        double probe_ms;
        int32_t max_streak;
        double hysteresis;
        uint32_t enabled;
    } cases[] = {
        {"PSX_STEREO_SHED_MAX_STREAK", "0x10", 250, 16, 0.9, 1},
        {"PSX_STEREO_SHED_MAX_STREAK", "1000", 250, 240, 0.9, 1},
        {"PSX_STEREO_SHED_MAX_STREAK", "abc", 250, 1, 0.9, 1},
        {"PSX_STEREO_SHED_MAX_STREAK", "010", 250, 8, 0.9, 1},
        {"PSX_STEREO_SHED_PROBE_MS", "1", 10, 8, 0.9, 1},
        {"PSX_STEREO_SHED_PROBE_MS", "9000", 5000, 8, 0.9, 1},
        {"PSX_STEREO_SHED_PROBE_MS", "nan", 10, 8, 0.9, 1},
        {"PSX_STEREO_SHED_HYSTERESIS", "2", 250, 8, 1.0, 1},
        {"PSX_STEREO_SHED_HYSTERESIS", "0.1", 250, 8, 0.5, 1},
        {"PSX_STEREO_SHED", "0", 250, 8, 0.9, 0},
        {"PSX_STEREO_SHED", "", 250, 8, 0.9, 0},
        {"PSX_STEREO_SHED", "yes", 250, 8, 0.9, 1},
    };
    for (const Case& c : cases) {
        // Each row starts again from the defaults with the previous variable removed, so the
        // columns a row does not target must still read 250, 8, 0.9 and 1.
        SetUp();
        setenv(c.name, c.value, 1);
        // Values outside the range are clamped: the streak to 1..240, the probe time to 10..5000
        // and the hysteresis to 0.5..1.0. Text such as "abc" ends at the lower bound.
        stereo_shed_policy_configure_from_env(&p);
        EXPECT_DOUBLE_EQ(p.probe_ms, c.probe_ms) << c.name << "=" << c.value;
        EXPECT_EQ(p.max_streak, c.max_streak) << c.name << "=" << c.value;
        EXPECT_DOUBLE_EQ(p.hysteresis, c.hysteresis) << c.name << "=" << c.value;
        EXPECT_EQ(p.enabled, c.enabled) << c.name << "=" << c.value;
    }
}

TEST_F(Shed, SwitchedOffItNeverShedsButStillKeepsTheAverage) {
    setenv("PSX_STEREO_SHED", "0", 1);
    stereo_shed_policy_configure_from_env(&p);
    load(50.0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(decide(), 0);
    stereo_shed_policy_note_pair(&p, 30.0, now, 1);
    // No probe is pending, so the average moves by a tenth of the difference: 50 + 0.1 x (30 - 50)
    // = 48.
    EXPECT_DOUBLE_EQ(p.avg_ms, 48.0);
    EXPECT_EQ(stereo_shed_policy_pair_age_ms(&p, now + 7), 7u);
}

}  // namespace
