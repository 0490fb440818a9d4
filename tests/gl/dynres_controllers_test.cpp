// The dynamic-resolution controllers on synthetic frame-time traces.
#include "present/dynres_controllers.h"

#include <gtest/gtest.h>

#include <string>

#include <cstring>
#include <vector>

namespace {

constexpr double kBudget = 1.0 / 60.0;

// Frame-time controller driven one frame at a time; time is frame / 60 so window ends land on
// exact times.
struct FrameDriver {
    DynresState s{};
    long frame = 0;
    explicit FrameDriver(int lo, int hi, int start, const DynresParams* p = nullptr) {
        dynres_init(&s, p, lo, hi, start);
    }
    int step(double busy, double interval = kBudget) {
        ++frame;
        const DynresSample x{kBudget, interval, busy, 0};
        return dynres_sample(&s, now(), &x);
    }
    double now() const { return static_cast<double>(frame) / 60.0; }
};

TEST(DynresFrameTime, TwoBusyWindowsStepDownAtTheEndOfTheSecond) {
    FrameDriver d(1, 4, 4);
    for (int i = 1; i < 60; ++i) ASSERT_EQ(d.step(0.016), 4) << "frame " << i;
    EXPECT_EQ(d.s.windows, 1u);
    EXPECT_EQ(d.step(0.016), 3);  // predicted 0.96 x 0.7375 = 0.708 is under the 0.8 target
    EXPECT_STREQ(d.s.last_reason, "busy for two windows");
    EXPECT_EQ(d.s.downs, 1u);
    EXPECT_NEAR(d.s.load, 0.96, 1e-9);
}

TEST(DynresFrameTime, AGapDiscardsTheWindowAndHoldsForOneSecond) {
    FrameDriver d(1, 4, 4);
    for (int i = 0; i < 20; ++i) d.step(0.016);
    d.step(0.016, 0.1);
    EXPECT_STREQ(d.s.last_reason, "gap");
    EXPECT_EQ(d.s.held_windows, 1u);
    const double gap_at = d.now();
    while (static_cast<double>(d.frame + 1) / 60.0 < gap_at + 1.0 - 1e-9) {
        ASSERT_EQ(d.step(0.016), 4);
        ASSERT_EQ(d.s.windows, 0u);
        ASSERT_EQ(d.s.win_frames, 0);
    }
    // After the hold two full windows are needed again.
    for (int i = 0; i < 59; ++i) ASSERT_EQ(d.step(0.016), 4);
    EXPECT_EQ(d.step(0.016), 3);
}

TEST(DynresFrameTime, FailedDownStepsAreUndoneAndBackOffDoubles) {
    // The load does not depend on the level: every down step fails. With the default reset time
    // the failure after a 480 s block comes more than 300 s after the previous one and starts
    // again at 30 s; with a longer reset time the block stays at its 480 s cap.
    struct Row {
        double reset_s;
        double want[6];
    } rows[] = {{300, {30, 60, 120, 240, 480, 30}}, {1000, {30, 60, 120, 240, 480, 480}}};
    for (const Row& r : rows) {
        DynresParams p{};
        dynres_default_params(&p);
        p.fail_block_reset_s = r.reset_s;
        FrameDriver d(1, 4, 4, &p);
        std::vector<double> blocks;
        double first_undo = -1;
        const char* last = nullptr;
        while (d.now() < 3000 && blocks.size() < 6) {
            d.step(0.016);
            if (d.s.last_reason != last) {
                last = d.s.last_reason;
                if (std::strcmp(last, "down step did not lower the load (not resolution-bound)") == 0)
                    blocks.push_back(d.s.down_blocked_until - d.s.reason_time);
                if (std::strcmp(last, "undo") == 0 && first_undo < 0) first_undo = d.s.reason_time;
            }
        }
        // Down at 1.0 s, its second window ends at 2.0 s, the undo is due at 3.0 s.
        EXPECT_DOUBLE_EQ(first_undo, 3.0);
        ASSERT_EQ(blocks.size(), 6u);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(blocks[static_cast<size_t>(i)], r.want[i], 1e-6) << r.reset_s << " " << i;
        for (int i = 0; i < 120; ++i) d.step(0.016);
        EXPECT_EQ(d.s.level, 4);  // the last failed step was undone too
        EXPECT_EQ(d.s.undos, 6u);
    }
}

// Load that follows the area: level 4 is too heavy, level 3 is fine.
double heavy(int level) { return kBudget * (0.3 + 0.66 * level * level / 16.0); }
double light(int level) { return kBudget * (0.05 + 0.1 * level * level / 16.0); }

TEST(DynresFrameTime, BouncingOffALevelBlocksUpStepsIntoItWithDoubling) {
    FrameDriver d(3, 4, 3);
    std::vector<double> blocks;
    for (int round = 0; round < 6; ++round) {
        long guard = 0;
        while (d.s.level != 4 && ++guard < 60 * 400) d.step(light(d.s.level));
        ASSERT_EQ(d.s.level, 4) << "round " << round;
        const double reached = d.now();
        while (d.s.level != 3 && ++guard < 60 * 400) d.step(heavy(d.s.level));
        ASSERT_EQ(d.s.level, 3);
        ASSERT_LT(d.now() - reached, 10.0);
        blocks.push_back(dynres_up_blocked_s(&d.s, 4, d.now()));
    }
    const double want[] = {10, 20, 40, 80, 160, 160};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(blocks[static_cast<size_t>(i)], want[i], 1e-6) << i;
    EXPECT_EQ(d.s.relapses, 6u);
    // Staying at 4 for more than 60 s resets its block length.
    long guard = 0;
    while (d.s.level != 4 && ++guard < 60 * 400) d.step(light(d.s.level));
    for (int i = 0; i < 61 * 60; ++i) d.step(kBudget * 0.8);
    EXPECT_EQ(d.s.level, 4);
    EXPECT_DOUBLE_EQ(d.s.block_len[4], 10.0);
}

TEST(DynresFrameTime, ForceHoldsTheLevelUntilReleased) {
    FrameDriver d(1, 4, 2);
    EXPECT_EQ(dynres_force(&d.s, 99), 4);
    EXPECT_STREQ(d.s.last_reason, "forced");
    for (int i = 0; i < 600; ++i) ASSERT_EQ(d.step(0.016), 4);
    EXPECT_EQ(dynres_force(&d.s, 0), 4);
    EXPECT_STREQ(d.s.last_reason, "force released");
    for (int i = 0; i < 60; ++i) d.step(0.016);
    EXPECT_EQ(d.s.level, 3);
}

TEST(DynresModel, AreaPredictionAndStepCost) {
    DynresState s{};
    dynres_init(&s, nullptr, 1, 8, 4);
    EXPECT_NEAR(dynres_predict(&s, 0.9, 4, 3), 0.66375, 1e-12);
    EXPECT_DOUBLE_EQ(dynres_predict(&s, 0.9, 0, 3), 0.9);
    EXPECT_DOUBLE_EQ(dynres_note_step_cost(&s, 0.014), 0.004);
    EXPECT_NEAR(s.step_cost, 0.007, 1e-12);
    EXPECT_DOUBLE_EQ(dynres_note_step_cost(&s, -1), 0.0);
    EXPECT_NEAR(s.step_cost, 0.007, 1e-12);
    struct Row {
        int lo, hi, start, want_lo, want_hi, want_level;
    } rows[] = {{0, 4, 9, 1, 4, 4}, {5, 4, 1, 4, 4, 4}, {2, 40, 0, 2, 32, 2}, {3, 8, 5, 3, 8, 5}};
    for (const Row& r : rows) {
        DynrtState t{};
        dynrt_init(&t, nullptr, r.lo, r.hi, r.start);
        EXPECT_EQ(t.floor, r.want_lo);
        EXPECT_EQ(t.max_level, r.want_hi);
        EXPECT_EQ(t.level, r.want_level);
        EXPECT_EQ(t.descent_armed, 1);
        EXPECT_STREQ(t.last_reason, "start");
    }
    DynrtState t{};
    dynrt_init(&t, nullptr, 1, 8, 8);
    EXPECT_EQ(dynrt_descent_target(&t, 0.8, 8), 7);   // 49/64 x 0.8 = 0.6125
    EXPECT_EQ(dynrt_descent_target(&t, 1.6, 8), 5);   // 25/64 x 1.6 = 0.625, 36/64 x 1.6 = 0.9
    EXPECT_EQ(dynrt_descent_target(&t, 50.0, 8), 1);  // none qualifies: the floor
    EXPECT_DOUBLE_EQ(dynrt_up_blocked_s(&t, 40, 0), 0.0);
}

struct RtDriver {
    DynrtState s{};
    long frame = 0;
    RtDriver(int lo, int hi, int start) { dynrt_init(&s, nullptr, lo, hi, start); }
    int step(double cost, double wait = 0, double interval = kBudget, int frames = 1) {
        ++frame;
        const DynrtSample x{kBudget, interval, frames, cost, wait, 0, 0};
        return dynrt_sample(&s, static_cast<double>(frame) / 60.0, &x);
    }
};

TEST(DynresRenderThread, RingFullForATenthOfOneWindowStepsDownOnce) {
    RtDriver d(1, 4, 4);
    for (int i = 1; i < 15; ++i) ASSERT_EQ(d.step(0.008, kBudget * 0.1), 4);
    EXPECT_EQ(d.step(0.008, kBudget * 0.1), 3);
    EXPECT_STREQ(d.s.last_reason, "queue full (render thread behind)");
    EXPECT_NEAR(d.s.bp_share, 0.1, 1e-9);
    EXPECT_EQ(d.s.fast_downs, 0u);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(d.step(0.008, kBudget * 0.1), 3);  // the first window after only counts
    EXPECT_EQ(d.s.downs, 1u);
}

TEST(DynresRenderThread, WindowTable) {
    // One window of 15 identical samples from level 4; what the controller decides.
    struct Row {
        const char* name;
        double cost, wait, interval;
        int frames;
        int want_level;
        const char* want_reason;
    } rows[] = {
        {"over the interval", kBudget * 2.0, 0, kBudget, 1, 2, "fast descent (predicted from area)"},
        {"over the interval, one level", kBudget * 1.2, 0, kBudget, 1, 3, "render cost over the interval"},
        {"over budget, one window", kBudget * 0.9, 0, kBudget, 1, 4, "start"},
        {"guest-bound", kBudget * 0.5, 0, kBudget * 1.2, 1, 4, "guest-bound (no step)"},
        {"thin", kBudget * 2, 0, kBudget, 0, 4, "start"},
        {"quiet", kBudget * 0.5, 0, kBudget, 1, 4, "start"},
    };
    for (const Row& r : rows) {
        RtDriver d(1, 4, 4);
        int level = 0;
        for (int i = 0; i < 15; ++i) level = d.step(r.cost, r.wait, r.interval, r.frames);
        EXPECT_EQ(level, r.want_level) << r.name;
        EXPECT_STREQ(d.s.last_reason, r.want_reason) << r.name;
    }
    // Two over-budget windows step one level; the first never does.
    RtDriver d(1, 4, 4);
    dynrt_hold(&d.s, 0, 0);
    d.s.descent_armed = 0;
    for (int i = 0; i < 15; ++i) ASSERT_EQ(d.step(kBudget * 0.9), 4);
    EXPECT_EQ(d.s.over_count, 1);
    int level = 0;
    for (int i = 0; i < 15; ++i) level = d.step(kBudget * 0.9);
    EXPECT_EQ(level, 3);
    EXPECT_STREQ(d.s.last_reason, "render cost over budget");
}

TEST(DynresRenderThread, TwoFailedDownStepsAreUndoneAndBlockDownSteps) {
    RtDriver d(1, 4, 4);
    d.s.descent_armed = 0;
    // Render cost over the interval whatever the level: each down step fails.
    for (int i = 0; i < 60 * 3 && d.s.undos == 0; ++i) d.step(kBudget * 1.2);
    EXPECT_EQ(d.s.undos, 1u);
    EXPECT_EQ(d.s.level, 4);
    EXPECT_STREQ(d.s.last_reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_NEAR(d.s.down_blocked_until - d.s.reason_time, 20.0, 1e-9);
    const double blocked_at = d.s.reason_time;
    while (static_cast<double>(d.frame) / 60.0 < blocked_at + 19.9) ASSERT_EQ(d.step(kBudget * 1.2), 4);
    EXPECT_EQ(dynrt_force(&d.s, 2), 2);
    for (int i = 0; i < 120; ++i) ASSERT_EQ(d.step(kBudget * 3), 2);
    EXPECT_EQ(dynrt_force(&d.s, 0), 2);
}

// A synthetic trace: a light render cost with a quiet ring earns headroom one window at a time
// and steps up after 3 s (12 windows of 0.25 s); a long wait for the ring is not a gap, but the
// same interval without it is, and holds the controller for 1 s.
TEST(DynresRenderThread, HeadroomStepsUpAndOnlyUnexplainedIntervalsAreGaps) {
    RtDriver d(1, 4, 2);
    int level = 2;
    for (int i = 0; i < 179; ++i) ASSERT_EQ(level = d.step(kBudget * 0.2), 2) << i;
    EXPECT_NEAR(d.s.headroom, 2.75, 1e-6);
    EXPECT_EQ(d.step(kBudget * 0.2), 3);
    EXPECT_STREQ(d.s.last_reason, "headroom");
    EXPECT_EQ(d.s.ups, 1u);
    EXPECT_EQ(d.s.descent_armed, 0);
    const long up_at = d.frame;
    while (d.s.level == 3 && d.frame < up_at + 600) d.step(kBudget * 0.2);
    EXPECT_EQ(d.s.level, 4);
    EXPECT_GE(static_cast<double>(d.frame - up_at) / 60.0, 3.0) << "another 3 s of headroom";
    EXPECT_EQ(d.s.ups, 2u);

    const uint64_t held = d.s.held_windows;
    for (int i = 0; i < 5; ++i) d.step(kBudget * 0.2);
    d.step(kBudget * 0.2, 0.09, 0.1);  // the main thread waited for the ring: not a gap
    EXPECT_NE(std::string(d.s.last_reason), "gap");
    EXPECT_EQ(d.s.held_windows, held);
    d.step(kBudget * 0.2, 0.0, 0.1);
    EXPECT_STREQ(d.s.last_reason, "gap");
    EXPECT_EQ(d.s.held_windows, held + 1);
    EXPECT_NEAR(d.s.hold_until, static_cast<double>(d.frame) / 60.0 + 1.0, 1e-9);
    const uint64_t windows = d.s.windows;
    for (int i = 0; i < 59; ++i) d.step(kBudget * 0.2);
    EXPECT_EQ(d.s.windows, windows) << "nothing is evaluated during the hold";
}

}  // namespace
