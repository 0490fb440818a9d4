// Fast forward: the speed from the environment and the preference, and the latch with its texts
// (a fake OSD clock for the 900 ms they last).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "host/pad_hotkeys.h"
#include "host/fast_forward.h"
#include "osd/host_osd.h"

namespace {

uint32_t g_now = 5000;
uint32_t fake_now() { return g_now; }

class FastForward : public testing::Test {
protected:
    void SetUp() override {
        unsetenv("PSX_FAST_FORWARD_SPEED");
        fast_forward_reset();
        host_osd_reset();
        host_osd_set_clock(fake_now);
        g_fast_forward_preference = 4.0;
        g_fast_forward_toggle_mode = 0;
    }
    void TearDown() override {
        unsetenv("PSX_FAST_FORWARD_SPEED");
        fast_forward_reset();
        host_osd_reset();
        host_osd_set_clock(nullptr);
        g_fast_forward_preference = 4.0;
        g_fast_forward_toggle_mode = 0;
    }
    // One frame of latch inputs; answers the OSD lines it printed.
    static std::string step(int primary, int chord) {
        testing::internal::CaptureStdout();
        fast_forward_latch_step(primary, chord);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(FastForward, Speed) {
    struct Case {
        const char* env;
        double pref;
        double want;
    } cases[] = {
        {"8", 2.0, 8.0},    {"16", 2.0, 16.0},  {"3.14", 2.0, 3.1}, {"1", 2.0, 1.0},   {"16.04", 2.0, 2.0},
        {"17", 2.0, 2.0},   {"2x", 2.0, 2.0},   {"0.5", 2.0, 2.0},  {"00", 2.0, 2.0},  {"", 2.0, 2.0},
        {nullptr, 2.0, 2.0}, {"nan", 2.0, 2.0}, {"inf", 2.0, 2.0},  {"0", 2.0, -1.0},  {"max", 2.0, -1.0},
        {"MAX", 2.0, -1.0}, {"Max", 2.0, 2.0},  {nullptr, 2.25, 2.3}, {nullptr, 0.4, 1.0}, {nullptr, 7.0, 5.0},
        {nullptr, NAN, 4.0}, {nullptr, INFINITY, 4.0}, {"abc", 1.04, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(fast_forward_speed_from(c.pref, c.env), c.want) << (c.env ? c.env : "(unset)") << " " << c.pref;
    // The program's speed reads the variable and the preference.
    g_fast_forward_preference = 2.25;
    EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), 2.3);
    setenv("PSX_FAST_FORWARD_SPEED", "8", 1);
    EXPECT_DOUBLE_EQ(manual_fast_forward_multiplier(), 8.0);
}

TEST_F(FastForward, ToggleModeFlipsOnEachRisingEdge) {
    g_fast_forward_toggle_mode = 1;
    g_fast_forward_preference = 2.5;
    EXPECT_EQ(step(1, 0), "corvantix: osd: Fast forward: 2.5x (locked)\n");
    EXPECT_EQ(g_manual_turbo_latched, 1);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(step(1, 0), "");  // held: no further flips
    EXPECT_EQ(step(0, 0), "");
    EXPECT_EQ(step(1, 0), "corvantix: osd: Fast forward: off\n");
    EXPECT_EQ(g_manual_turbo_latched, 0);
    // The text lasts 900 ms.
    const uint32_t shown = g_now;
    g_now = shown + 899;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1);
    g_now = shown + 900;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);

    // Hold mode: the primary input never flips the latch.
    g_fast_forward_toggle_mode = 0;
    EXPECT_EQ(step(0, 0), "");
    EXPECT_EQ(step(1, 0), "");
    EXPECT_EQ(g_manual_turbo_latched, 0);
}

TEST_F(FastForward, LatchChordFlipsOncePerPress) {
    setenv("PSX_FAST_FORWARD_SPEED", "0", 1);
    EXPECT_EQ(step(0, 1), "corvantix: osd: Fast forward: max (locked)\n");
    for (int i = 0; i < 200; ++i) EXPECT_EQ(step(0, 1), "");
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_EQ(step(0, 0), "");
    EXPECT_EQ(step(0, 1), "corvantix: osd: Fast forward: off\n");
    // In toggle mode a primary edge while the latch chord is down does not flip a second time.
    g_fast_forward_toggle_mode = 1;
    step(0, 0);
    EXPECT_EQ(step(1, 1), "corvantix: osd: Fast forward: max (locked)\n");
    EXPECT_EQ(g_manual_turbo_latched, 1);
    // The keyboard's TurboToggle flips the same latch with the same texts.
    unsetenv("PSX_FAST_FORWARD_SPEED");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fast_forward_flip_latch(), 0);
    EXPECT_EQ(fast_forward_flip_latch(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvantix: osd: Fast forward: off\ncorvantix: osd: Fast forward: 4.0x (locked)\n");
}

}  // namespace
