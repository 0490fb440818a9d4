// The display-rate tick on a fake clock, window and present thread: when extra frames are
// prepared and swapped, how the prepare-time estimate moves, and what cancels a frame; and the
// host's hand-over of each frame's timing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/gl_presentation_gpu.h"
#include "gl/presentation_provider.h"
#include "gl/sw_present.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr uint64_t kGuest = 16666667;   // a 60 Hz guest frame
constexpr uint64_t kDisplay = 8333333;  // a 120 Hz display

struct Fake {
    uint64_t clock = 0;
    uint64_t prepare_cost = 1 * kMs;  // how long a prepare call takes on the fake clock
    uint64_t prepare_answer = 7;      // the version a prepare call returns
    int pt_running = 1, ui_capture = 0, pending = 0, room = 1, ready = 1, scale_ok = 1;
    int W = 1280, H = 960;
    int swaps = 0, draws = 0, flushes = 0;
    int draw_rect[4] = {0, 0, 0, 0};
    std::vector<double> phases;
    std::vector<uint64_t> budgets, slot_times;
};
Fake* g = nullptr;

uint64_t prepare(uint64_t user, double phase, uint64_t slot_time, uint64_t budget) {
    EXPECT_EQ(user, 0x55u);
    g->phases.push_back(phase);
    g->slot_times.push_back(slot_time);
    g->budgets.push_back(budget);
    g->clock += g->prepare_cost;
    return g->prepare_answer;
}

const DisplayRateHost kFakeHost = {
    [] { return g->clock; },
    [] { return g->pt_running; },
    [] { return g->ui_capture; },
    [] { return g->pending; },
    [] { return g->room; },
    [](uint64_t v) { return g->ready && v == g->prepare_answer ? 1 : 0; },
    [](int* w, int* h) {
        *w = g->W;
        *h = g->H;
    },
    [] { return g->scale_ok; },
    [](int* n, int* d) {
        *n = 4;
        *d = 3;
    },
    [] { ++g->flushes; },
    [](const DisplayRateSample*, int x, int y, int w, int h, int, int) {
        ++g->draws;
        g->draw_rect[0] = x;
        g->draw_rect[1] = y;
        g->draw_rect[2] = w;
        g->draw_rect[3] = h;
    },
    [] { ++g->swaps; },
};

class DisplayRateTick : public ::testing::Test {
protected:
    Fake fake;
    const uint64_t start = 1000 * kMs;

    void SetUp() override {
        g = &fake;
        display_rate_set_host(&kFakeHost);
        psx_presentation_gpu_set_provider(nullptr, 0x55);
        psx_presentation_gpu_set_display_rate(prepare);
        s_display_rate_submitted.store(0);
        s_display_rate_armed.store(0);
    }
    void TearDown() override {
        psx_presentation_gpu_set_display_rate(nullptr);
        display_rate_set_host(nullptr);
        g = nullptr;
    }
    bool arm() {
        const uint64_t timing[4] = {start, start + kGuest, kDisplay, s_display_rate_epoch.load()};
        const int32_t rect[4] = {0, 0, 320, 240};
        return display_rate_arm(timing, rect, 1, 0, fake.W, fake.H) != 0;
    }
    uint64_t tick(uint64_t now) {
        fake.clock = now;
        return presentation_display_tick(nullptr, now);
    }
};

TEST_F(DisplayRateTick, OneExtraFrameAtTheDisplayIntervalUnderA60HzGame) {
    ASSERT_TRUE(arm());
    EXPECT_EQ(s_display_rate_armed.load(), 1u);
    const uint64_t slot = start + kDisplay;
    // Prepared right away (slot 1 at phase 0.75), then the tick waits for the slot time.
    EXPECT_EQ(tick(start + 1 * kMs), slot);
    ASSERT_EQ(fake.phases.size(), 1u);
    EXPECT_DOUBLE_EQ(fake.phases[0], 0.5 + 0.5 * static_cast<double>(kDisplay) / static_cast<double>(kGuest));
    EXPECT_NEAR(fake.phases[0], 0.75, 1e-7);
    EXPECT_EQ(fake.slot_times[0], slot);
    EXPECT_EQ(fake.budgets[0], 2 * kMs);  // never below 2 ms
    EXPECT_EQ(fake.flushes, 1);
    EXPECT_EQ(tick(slot - 1), slot);  // early: wait, nothing drawn
    EXPECT_EQ(fake.draws, 0);
    // At the slot: drawn and swapped; slot 2 would fall on the next guest frame, so it ends.
    EXPECT_EQ(tick(slot), 0u);
    EXPECT_EQ(fake.swaps, 1);
    EXPECT_EQ(s_display_rate_submitted.load(), 1u);
    EXPECT_EQ(s_display_sample.armed, 0u);
    EXPECT_EQ(tick(slot + 1), 0u);
    EXPECT_EQ(fake.swaps, 1);
    // The 4:3 picture fills the 1280 x 960 window.
    EXPECT_EQ(fake.draw_rect[0], 0);
    EXPECT_EQ(fake.draw_rect[2], 1280);
    EXPECT_EQ(fake.draw_rect[3], 960);
}

TEST_F(DisplayRateTick, SlotTooCloseForTheEstimateIsSkippedAndTheEstimateDecays) {
    // A 10 ms prepare teaches the estimate 10 ms.
    fake.prepare_cost = 10 * kMs;
    ASSERT_TRUE(arm());
    EXPECT_EQ(tick(start), start + kDisplay);
    EXPECT_EQ(s_display_prepare_ns, 10 * kMs);
    // Next guest frame: the slot is 5 ms away, less than the estimate.
    display_rate_disarm();
    ASSERT_TRUE(arm());
    const size_t calls = fake.phases.size();
    EXPECT_EQ(tick(start + kDisplay - 5 * kMs), 0u);
    EXPECT_EQ(fake.phases.size(), calls);  // the preparer was not asked
    EXPECT_EQ(s_display_sample.armed, 0u);
    EXPECT_EQ(s_display_prepare_ns, 8750000u);
    EXPECT_EQ(fake.swaps, 0);
}

TEST_F(DisplayRateTick, NewGuestPresentCancelsAPreparedFrame) {
    ASSERT_TRUE(arm());
    EXPECT_EQ(tick(start), start + kDisplay);
    ASSERT_NE(s_display_sample.version, 0u);
    // The executor's present of the next guest frame disarms before it draws.
    display_rate_disarm();
    EXPECT_EQ(tick(start + kDisplay), 0u);
    EXPECT_EQ(fake.swaps, 0);
    EXPECT_EQ(fake.draws, 0);
}

TEST_F(DisplayRateTick, FailedStepsDropTheFrameAndWaitsAreWakeTimes) {
    const uint64_t slot = start + kDisplay;
    struct Case {
        const char* what;
        void (*before_prepare)(Fake&);
        void (*before_slot)(Fake&);
        bool swapped;
    } cases[] = {
        {"preparer answers 0", [](Fake& f) { f.prepare_answer = 0; }, nullptr, false},
        {"window resized", nullptr, [](Fake& f) { f.W = 1920; }, false},
        {"scale changed", nullptr, [](Fake& f) { f.scale_ok = 0; }, false},
        {"ui captures input", nullptr, [](Fake& f) { f.ui_capture = 1; }, false},
        {"present thread stopped", nullptr, [](Fake& f) { f.pt_running = 0; }, false},
        {"display timing invalidated", nullptr, [](Fake&) { s_display_rate_epoch.fetch_add(1); }, false},
        {"nothing in the way", nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = Fake{};
        s_display_rate_submitted.store(0);
        ASSERT_TRUE(arm());
        if (c.before_prepare) c.before_prepare(fake);
        tick(start);
        if (c.before_slot) c.before_slot(fake);
        tick(slot);
        EXPECT_EQ(fake.swaps, c.swapped ? 1 : 0);
        EXPECT_EQ(s_display_rate_submitted.load(), c.swapped ? 1u : 0u);
        EXPECT_EQ(s_display_sample.armed, 0u);
    }
    // Guest records pending, no room in the present thread, fence not signalled: a quarter
    // millisecond later, still armed; the slot expiry then drops it.
    fake = Fake{};
    ASSERT_TRUE(arm());
    fake.pending = 1;
    EXPECT_EQ(tick(start), start + 250000);
    fake.pending = 0;
    EXPECT_EQ(tick(start), slot);
    fake.room = 0;
    EXPECT_EQ(tick(slot), slot + 250000);
    fake.room = 1;
    fake.ready = 0;
    EXPECT_EQ(tick(slot + 1000), slot + 1000 + 250000);
    EXPECT_EQ(tick(slot + kDisplay / 4), 0u);  // past the expiry
    EXPECT_EQ(fake.swaps, 0);
}

TEST(DisplayRateSlots, SlotsAndFit) {
    DisplayRateSlot s{};
    EXPECT_FALSE(display_rate_slot(0, 1000, 300, 3, &s));  // 100 left, not more than 150
    ASSERT_TRUE(display_rate_slot(0, 1000, 300, 2, &s));
    EXPECT_EQ(s.time, 600u);
    EXPECT_EQ(s.deadline, 675u);
    EXPECT_DOUBLE_EQ(s.phase, 0.8);
    EXPECT_FALSE(display_rate_slot(1000, 1000, 300, 1, &s));
    EXPECT_FALSE(display_rate_slot(0, 1000, 0, 1, &s));
    // A 60 Hz game on a 60 Hz display has no extra frame.
    EXPECT_FALSE(display_rate_slot(0, kGuest, kGuest, 1, &s));

    struct Fit {
        int W, H, fit43, num, den, x, y, w, h;
    } fits[] = {
        {1280, 960, 1, 4, 3, 0, 0, 1280, 960},
        {1920, 1080, 1, 16, 9, 240, 0, 1440, 1080},   // 4:3 pillarboxed
        {1920, 1080, 0, 16, 9, 0, 0, 1920, 1080},
        {1280, 1024, 0, 16, 9, 0, 152, 1280, 720},    // letterboxed
    };
    for (const Fit& f : fits) {
        int x, y, w, h;
        display_rate_fit(f.W, f.H, f.fit43, f.num, f.den, &x, &y, &w, &h);
        EXPECT_EQ(x, f.x);
        EXPECT_EQ(y, f.y);
        EXPECT_EQ(w, f.w);
        EXPECT_EQ(h, f.h);
    }
}

TEST(DisplayRateSetters, SettingThePreparerDisarmsAndForgetsTheEstimate) {
    const uint64_t timing[4] = {0, kGuest, kDisplay, s_display_rate_epoch.load()};
    const int32_t rect[4] = {0, 0, 320, 240};
    ASSERT_TRUE(display_rate_arm(timing, rect, 0, 0, 640, 480));
    s_display_prepare_ns = 5 * kMs;
    psx_presentation_gpu_set_display_rate(prepare);
    EXPECT_EQ(s_display_sample.armed, 0u);
    EXPECT_EQ(s_display_prepare_ns, 0u);
    EXPECT_EQ(s_display_prepare, &prepare);
    psx_presentation_gpu_set_display_rate(nullptr);
    EXPECT_EQ(s_display_prepare, nullptr);
    // Disarmed: the tick has nothing to do.
    EXPECT_EQ(presentation_display_tick(nullptr, 1), 0u);
}

}  // namespace


namespace {

// The host hands the frame's timing over only for a display faster than the game.
TEST(DisplayRateTiming, OnlyForADisplayFasterThanTheGame) {
    uint64_t* t = glr::s_geometry_record_timing;
    struct Row {
        double guest_ms, host_hz;
        bool handed;
    } rows[] = {{16.683, 120.0, true}, {16.683, 144.0, true}, {16.683, 59.94, false}, {16.683, 60.5, false},
                {20.0, 60.0, true},    {0.0, 120.0, false},   {16.683, 0.0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.host_hz);
        std::memset(t, 0, 4 * sizeof(uint64_t));
        present_display_rate_timing(5000, r.guest_ms, r.host_hz);
        if (!r.handed) {
            EXPECT_EQ(t[1], 0u);
            continue;
        }
        EXPECT_EQ(t[0], 5000u);
        EXPECT_EQ(t[1], 5000u + static_cast<uint64_t>(r.guest_ms * 1e6));
        EXPECT_EQ(t[2], static_cast<uint64_t>(1e9 / r.host_hz));
        EXPECT_EQ(t[3], s_display_rate_epoch.load());
    }
    std::memset(t, 0, 4 * sizeof(uint64_t));
}

}  // namespace
