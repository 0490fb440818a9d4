// Fast forward, turbo loads and movie skipping against a fake pacer clock and fake drive and
// decoder answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/speed_control.h"
#include "sio/sio_pad.h"

namespace {

// Periods the code under test asked to wait, in call order. The fakes here are plain functions
// without a context argument, so their state has to live in globals that SetUp resets.
std::vector<double> g_waits;
// Records the request and returns at once, leaving the deadline untouched. Tests compare the exact
// periods asked for and do not depend on real time.
void fake_pacer(uint64_t*, double period) { g_waits.push_back(period); }

int g_reading = 0;
uint32_t g_decodes = 0;
int g_xa = 0;
int fake_reading() { return g_reading; }
int fake_loading() { return 0; }
uint32_t fake_decodes() { return g_decodes; }
int fake_xa() { return g_xa; }

class SpeedControl : public ::testing::Test {
protected:
    void SetUp() override {
        // Static, so the struct outlives SetUp and the pointer handed over stays valid while the
        // test body runs.
        static const PsxSpeedSources src{fake_reading, fake_loading, fake_decodes, fake_xa};
        psx_speed_set_sources(&src);
        psx_speed_set_pacer(fake_pacer);
        *psx_speed_settings() = PsxSpeedSettings{};
        g_reading = 0;
        g_decodes = 0;
        g_xa = 0;
        psx_speed_session_reset();
        g_waits.clear();
    }
    void TearDown() override {
        // Sources, pacer and settings are global to the speed module, so the fakes are taken out
        // again to keep them from later tests in the same binary.
        psx_speed_set_sources(nullptr);
        psx_speed_set_pacer(nullptr);
        *psx_speed_settings() = PsxSpeedSettings{};
    }
    // Runs `frames` frames; returns the present pattern ('P' presented, '.' skipped).
    std::string run(int frames, int ff, double m, int latched = 0) {
        std::string pattern;
        uint64_t deadline = 0;
        for (int i = 0; i < frames; ++i) {
            // The nominal period is 16.0, so expected waits are simply 16 divided by the
            // multiplier: 8 at 2x, 4 at 4x.
            const PsxSpeedInputs in{1, ff, latched, m, 16.0};
            pattern += psx_speed_frame(&in, &deadline).skip_present ? '.' : 'P';
        }
        return pattern;
    }
};

TEST_F(SpeedControl, FastForwardPresentsOneFrameInCeilMAndPacesAtMTimesTheRate) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(6, 1, 2.0), ".P.P.P");
    EXPECT_EQ(g_waits, std::vector<double>(6, 8.0)) << "every frame waits half a period";
    EXPECT_EQ(psx_presentation_fast_forward(), 1);
    EXPECT_EQ(run(1, 0, 2.0), "P") << "released: the next frame is presented";
    g_waits.clear();
    EXPECT_EQ(run(8, 1, -1.0), "...P...P") << "max: one in four";
    EXPECT_TRUE(g_waits.empty()) << "max never waits";
    // A frame without fast forward ends the press. The next run then counts as a new press, with
    // its skip pattern started afresh and its own on-screen line.
    run(1, 0, 1.0);
    g_waits.clear();
    // 2.5 rounds up to 3, so one frame in three is presented, while the wait uses the unrounded
    // multiplier: 16 / 2.5 = 6.4 on all six frames.
    EXPECT_EQ(run(6, 1, 2.5), "..P..P");
    EXPECT_EQ(g_waits, std::vector<double>(6, 16.0 / 2.5));
    run(1, 0, 1.0);
    run(3, 1, 2.0, 1);  // latched: no line
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "corvantix: osd: Fast forward: 2.0x\ncorvantix: osd: Fast forward: max\n"
              "corvantix: osd: Fast forward: 2.5x\n")
        << "one line per press, none when latched";
}

TEST_F(SpeedControl, TurboLoadsPresentOneFrameInThirtyAndWaitOnlyWithAMultiplier) {
    psx_speed_settings()->turbo_loads_enabled = 1;
    psx_speed_settings()->turbo_load_release_frames = 10;
    g_reading = 1;
    const std::string warm = run(39, 0, 1.0);  // the gate needs 40 reading frames in its window
    EXPECT_EQ(warm, std::string(39, 'P'));
    // The 39 frames before were all presented, so the first frame here is the 40th reading frame
    // and opens the gate. Skipping starts with it: 29 skipped, one presented, twice over. The
    // turbo counter checked below reaches 60 because it includes the presented frames.
    const std::string pattern = run(60, 0, 1.0);
    EXPECT_EQ(pattern, std::string(29, '.') + "P" + std::string(29, '.') + "P");
    EXPECT_TRUE(g_waits.empty()) << "a multiplier of 1 does not wait on skipped frames";
    EXPECT_EQ(psx_turbo_loads_frames(), 60u);
    psx_speed_settings()->turbo_load_wall_multiplier = 4;
    run(2, 0, 1.0);
    EXPECT_EQ(g_waits, std::vector<double>(2, 4.0)) << "a quarter period";
}

// A mod's load-acceleration request after the session-start reset: on (with the audio sink only
// above 1x), uncapped at 0, nothing without a request, and nothing but the opt-out line when the
// title opts out.
TEST_F(SpeedControl, ModLoadAccelerationSwitchesTurboLoadsOnUnlessTheTitleOptsOut) {
    // The first four fields are inputs, the rest the expected settings, where `enabled` is also
    // the expected return value. -1 as multiplier means that no mod asked for anything.
    struct Case {
        int multiplier, release, optout, sink_configured;
        int enabled, wall, frames, sink;
        const char* line;
    };
    const Case cases[] = {
        {1, 6, 0, 0, 1, 1, 6, 0, "corvantix: mod selected 1x load acceleration (6 release frames)\n"},
        {4, 0, 0, 0, 1, 4, 0, 1, "corvantix: mod selected 4x load acceleration (0 release frames)\n"},
        {0, 8, 0, 1, 1, 0, 8, 0, "corvantix: mod selected uncapped load acceleration (8 release frames)\n"},
        {-1, -1, 0, 1, 0, 0, 6, 1, ""},
        {4, 0, 1, 0, 0, 0, 6, 0,
         "corvantix: Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)\n"},
        {-1, -1, 1, 0, 0, 0, 6, 0, ""},
    };
    for (const Case& c : cases) {
        // A previous session's acceleration never leaks into the next one.
        *psx_speed_settings() = PsxSpeedSettings{1, 9, 9, 1, 0, 0, 0, 0, 0, 0};
        // Has to run before the request is applied: it clears the stale values to disabled, wall 0
        // and 6 release frames, with the sink as configured. Rows with no request or with the
        // opt-out expect exactly these.
        psx_speed_turbo_loads_reset(c.sink_configured);
        testing::internal::CaptureStdout();
        // The request overrides the configured sink in both directions: 4x turns it on although
        // configured off, and uncapped turns it off although configured on.
        const int on = psx_speed_apply_mod_load_acceleration(c.multiplier, c.release, c.optout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.multiplier << " optout " << c.optout;
        const PsxSpeedSettings& s = *psx_speed_settings();
        EXPECT_EQ(on, c.enabled);
        EXPECT_EQ(s.turbo_loads_enabled, c.enabled) << c.multiplier << " optout " << c.optout;
        EXPECT_EQ(s.turbo_load_wall_multiplier, c.wall) << c.multiplier;
        EXPECT_EQ(s.turbo_load_release_frames, c.frames) << c.multiplier;
        EXPECT_EQ(s.turbo_audio_sink_enabled, c.sink) << c.multiplier << " optout " << c.optout;
    }

    // The applied request drives the frame: 4x paces reading frames at a quarter period.
    psx_speed_turbo_loads_reset(0);
    testing::internal::CaptureStdout();
    psx_speed_apply_mod_load_acceleration(4, 0, 0);
    testing::internal::GetCapturedStdout();
    g_reading = 1;
    // Forty reading frames fill the gate's window. The waits are cleared afterwards, so only
    // frames with turbo already running are compared.
    run(40, 0, 1.0);
    g_waits.clear();
    run(2, 0, 1.0);
    EXPECT_EQ(g_waits, std::vector<double>(2, 4.0));
}

TEST_F(SpeedControl, MovieSkipHoldsThroughXaAndPressesStartWithoutATable) {
    psx_speed_settings()->auto_skip_fmv = 1;
    // Pad bits are active low: 0xFFFF is no button held, and 0xFFF7 below has only bit 3, Start,
    // pulled to 0.
    sio_set_pad_state_slot(0, 0xFFFF);
    g_xa = 1;
    // Raised once from the 0 that SetUp left and then kept, so only the first frame sees a new
    // decode. XA stays on for all six frames, yet the last two are not skipped: audio alone does
    // not prolong the hold.
    g_decodes = 1;
    uint64_t deadline = 0;
    const PsxSpeedInputs in{1, 0, 0, 1.0, 16.0};
    std::string skips;
    for (int i = 0; i < 6; ++i) {
        const PsxSpeedResult r = psx_speed_frame(&in, &deadline);
        skips += r.fmv_skip ? 'S' : '-';
        if (i == 0) {
            EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7) << "Start pressed on pad slot 0";
            EXPECT_EQ(psx_presentation_fast_forward(), 1);
        }
    }
    // One decode, then the hold of 4 counts down and is tested after the decrement: 3 more.
    EXPECT_EQ(skips, "SSSS--");
}

}  // namespace
