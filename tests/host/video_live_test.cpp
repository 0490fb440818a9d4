// Live video settings, dynamic-resolution set-up with a renderer double, and the plugin setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gl/gl_renderer.h"
#include "host/video_live.h"
#include "host/video_options.h"
#include "host/video_resolution.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"
#include "support/machine_fixture.h"

namespace {

using CorvantixV4::host_video;

bool has(const std::string& t, const std::string& w) { return t.find(w) != std::string::npos; }

// With 240 reference lines, a floor of 1080 lines is 4.5 times the native height and is rounded up
// to 5x, or 1200 lines. A ceiling of 8 gives 8 * 240 = 1920. Under a ceiling of 4 the same floor
// is pulled down to 4x, so both ends meet and there is nothing left to step.
TEST(DynamicResolution, RangeFromTheFloorCodeAndTheRendererCeiling) {
    struct Case {
        int ceiling, floor_code, gl_active;
        const char* line;
    } cases[] = {
        {8, 1080, 1, "corvantix: dynamic resolution on: 5x..8x (1200..1920 lines)\n"},
        {4, 1080, 1, "corvantix: dynamic resolution inert (floor = ceiling): 4x..4x (960..960 lines)\n"},
        {6, -102, 1, "corvantix: dynamic resolution on: 2x..6x (480..1440 lines)\n"},
        {8, 1080, 0, ""},  // no OpenGL: nothing to step
        {1, 1080, 1, ""},  // a ceiling of 1: nothing to step
    };
    // The expected line counts are all multiples of this value, so it is fixed before the first
    // set-up.
    host_video().ref_lines = 240;
    for (const Case& c : cases) {
        gl_renderer_test_set_ceiling(c.ceiling);
        g_gl_active = c.gl_active;
        host_video().dynres_min = c.floor_code;
        testing::internal::CaptureStdout();
        dynres_setup();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.ceiling << " " << c.floor_code;
    }
    // The last row left the ceiling at 1, so stepping is off and a forced scale is refused with
    // -1.
    EXPECT_EQ(psx_dynres_force(3), -1) << "off";
    // The floor code is still 1080 from the last row, so this set-up gives the range 5x..8x. A
    // forced 3 is therefore raised to 5, while 7 lies inside the range and is taken as it is.
    gl_renderer_test_set_ceiling(8);
    g_gl_active = 1;
    testing::internal::CaptureStdout();
    dynres_setup();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(psx_dynres_force(3), 5) << "held within the floor";
    EXPECT_EQ(psx_dynres_force(7), 7);
    // Ceiling, OpenGL flag and floor code are shared by the whole process. dynres_setup() runs
    // once more after they are put back, so that the range worked out from them is renewed too.
    gl_renderer_test_set_ceiling(0);
    g_gl_active = 0;
    host_video().dynres_min = 720;
    dynres_setup();
}

TEST(LiveVideo, VsyncResolutionFrameGenerationAndTheSavedSettings) {
    cvx_test::TempDir tmp;
    const std::string settings = (tmp / "settings.toml").string();
    std::ofstream(settings) << "settings_format = 2\n";
    psx_video_set_settings_path(settings.c_str());
    present_cadence_reset();
    // Fixes the refresh rate at 60 Hz so that the cadence does not depend on the display of the
    // machine. It is needed for the refresh call only and is removed right after it.
    setenv("PSX_HOST_REFRESH_HZ", "60", 1);
    refresh_host_display_cadence(1, 1);
    unsetenv("PSX_HOST_REFRESH_HZ");

    PsxHostVideoSettings cur{};
    // The later requests start from this copy of the session's settings, so a result can be traced
    // to the fields changed on top of it.
    psx_video_current(&cur);
    EXPECT_EQ(psx_video_apply_live(&cur), 0u) << "an identical request changes nothing";

    PsxHostVideoSettings req = cur;
    req.vsync = 2;
    testing::internal::CaptureStdout();
    unsigned bits = psx_video_apply_live(&req);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(g_video_vsync, 2);
    // With vsync 2 the swap does not wait for the display. The wall-clock pacer sets the pace
    // instead, at 1000 / 60 = 16.6667 ms a frame.
    EXPECT_EQ(present_effective_swap_interval(), 0);
    EXPECT_TRUE(has(out, "corvantix: present cadence: wall-clock pacer (16.6667 ms/frame)")) << out;

    req = cur;
    // The session already runs with vsync 2 from the step before. Repeating it here leaves the
    // resolution as the only change asked for.
    req.vsync = 2;
    req.internal_resolution = 1080;
    testing::internal::CaptureStdout();
    bits = psx_video_apply_live(&req);
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "corvantix: internal resolution change needs a relaunch (live change unavailable)\n")) << out;
    EXPECT_EQ(bits & PSX_VIDEO_RELAUNCH_RESOLUTION, PSX_VIDEO_RELAUNCH_RESOLUTION);
    // Both start at -1, a value the checks do not accept, so an output that is never written makes
    // the test fail. The first two outputs are not needed and are passed as null.
    int live_capable = -1, live_failed = -1;
    psx_video_resolution_applied(nullptr, nullptr, &live_capable, &live_failed);
    EXPECT_EQ(live_capable, 0);
    EXPECT_EQ(live_failed, 1);

    // The request is not started afresh and still asks for 1080 lines, so the resolution bit may
    // be set as well. Each check masks out its own bit for that reason.
    req.frame_generation = 1;
    req.render_thread = 1;
    req.renderer = 2;
    bits = psx_video_apply_live(&req);
    EXPECT_EQ(bits & PSX_VIDEO_RELAUNCH_FRAME_GEN, PSX_VIDEO_RELAUNCH_FRAME_GEN) << "not reported as applied";
    EXPECT_EQ(bits & PSX_VIDEO_RELAUNCH_THREADS, PSX_VIDEO_RELAUNCH_THREADS);
    EXPECT_EQ(bits & PSX_VIDEO_RELAUNCH_RENDERER, PSX_VIDEO_RELAUNCH_RENDERER);

    std::string view;
    // Python's TOML parser reads the file, so the test also fails if the save is not valid TOML.
    // tomllib needs Python 3.11 or later.
    ASSERT_EQ(cvx_test::run_command("/usr/bin/python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
                                    "print(d)\" '" + settings + "'",
                                    &view),
              0)
        << view;
    EXPECT_TRUE(has(view, "'vsync'")) << view;
    // The choice is saved although it takes effect only after a relaunch. Python prints a TOML
    // true as True.
    EXPECT_TRUE(has(view, "'frame_generation': True")) << view;
    psx_video_set_settings_path("");
    present_cadence_reset();
}

// A request carries every field, most of them the session's (which may come from the command line
// or the environment): only the fields it changed reach settings.toml.
TEST(LiveVideo, ARequestWritesOnlyWhatItChanged) {
    cvx_test::TempDir tmp;
    const std::string settings = (tmp / "settings.toml").string();
    psx_video_set_settings_path(settings.c_str());
    // Most changes are worked out from the current value, for example vsync 2 becomes 0 and any
    // other value becomes 2. The request then differs from the session whatever the cases before
    // it have left there.
    const struct {
        const char* name;
        void (*change)(PsxHostVideoSettings&);
        std::vector<std::string> written;  // the [video] keys the save holds
    } cases[] = {
        {"nothing", [](PsxHostVideoSettings&) {}, {}},
        {"vsync", [](PsxHostVideoSettings& r) { r.vsync = r.vsync == 2 ? 0 : 2; }, {"vsync"}},
        {"render thread", [](PsxHostVideoSettings& r) { r.render_thread = !r.render_thread; }, {"render_thread"}},
        {"renderer", [](PsxHostVideoSettings& r) { r.renderer = r.renderer == 0 ? 1 : 0; }, {"renderer"}},
        {"resolution that needs a relaunch", [](PsxHostVideoSettings& r) { r.internal_resolution = 1080; }, {}},
    };
    // All of these keys are looked for in each case, so a key that was written without being
    // changed fails the test just as a missing one does.
    const char* const keys[] = {"renderer", "render_thread", "present_thread", "vsync", "fullscreen",
                                "frame_generation", "internal_resolution"};
    const int internal_res = host_video().internal_res;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a file that holds no video keys, so that nothing saved by the case
        // before is counted.
        std::ofstream(settings, std::ios::trunc) << "settings_format = 2\n";
        PsxHostVideoSettings req{};
        // Read again for each case because the requests before it have already changed the
        // session.
        psx_video_current(&req);
        c.change(req);
        testing::internal::CaptureStdout();
        psx_video_apply_live(&req);
        testing::internal::GetCapturedStdout();
        std::ifstream in(settings);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (const char* key : keys) {
            const bool want = std::find(c.written.begin(), c.written.end(), key) != c.written.end();
            // The line break in front and the blank behind make this match a whole key at the
            // start of a line, not a part of a longer name.
            EXPECT_EQ(has(text, std::string("\n") + key + " "), want) << key << "\n" << text;
        }
    }
    // The 1080 request above stays the wanted resolution; the tests after this one in the same
    // process start from the session's.
    host_video().internal_res = internal_res;
    psx_video_set_settings_path("");
    present_cadence_reset();
}

TEST(LiveVideo, PluginSettersAcceptAndReject) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // 5:4 is 1.25, narrower than 4:3, and is refused. So are the very wide 100:9 and a zero
    // numerator.
    struct Aspect {
        unsigned num, den;
        int fixed;
    } aspects[] = {{16, 10, 1}, {4, 3, 1}, {21, 9, 1}, {5, 4, 0}, {100, 9, 0}, {0, 3, 0}};
    for (const Aspect& a : aspects) EXPECT_EQ(psx_mod_set_fixed_display_aspect(a.num, a.den), a.fixed) << a.num;
    // 0:0 is accepted here and means no upper limit, while a limit of 5:4 is refused like the
    // fixed aspect.
    EXPECT_EQ(psx_mod_set_adaptive_display_aspect(0, 0), 1);
    EXPECT_EQ(psx_mod_set_adaptive_display_aspect(21, 9), 1);
    EXPECT_EQ(psx_mod_set_adaptive_display_aspect(5, 4), 0);
    // The rows depend on their order. 60 keeps vsync at 1, the refused 59 leaves both values of
    // the row before untouched, 120 turns vsync off with a period of 8.33 ms, and 0 selects
    // uncapped pacing with a period of 0.
    struct Rate {
        unsigned fps;
        int ok, vsync_after;
        double period;
    } rates[] = {{60, 1, 1, 1000.0 / 60}, {59, 0, 1, 1000.0 / 60}, {120, 1, 0, 1000.0 / 120}, {0, 1, 0, 0.0}};
    g_video_vsync = 1;
    for (const Rate& r : rates) {
        EXPECT_EQ(psx_mod_set_native_vblank_rate(r.fps), r.ok) << r.fps;
        EXPECT_EQ(g_video_vsync, r.vsync_after) << r.fps;
        EXPECT_DOUBLE_EQ(g_frame_period_ms, r.period) << r.fps;
    }
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(1), 1);
    EXPECT_EQ(psx_video_auto_skip_fmv(), 1);
    // Only the return value tells of the refusal. The setting keeps the 1 from the accepted call.
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0);
    EXPECT_EQ(psx_video_auto_skip_fmv(), 1);
    EXPECT_EQ(psx_mod_set_bezel_artwork(""), 0);
    EXPECT_EQ(psx_mod_set_bezel_artwork(nullptr), 0);
    EXPECT_EQ(psx_mod_set_widescreen_hud_size(1), 1);
    EXPECT_EQ(psx_mod_set_widescreen_hud_size(2), 0);
    // These three return 0 even for 1, a value that the auto-skip and HUD size setters accept.
    EXPECT_EQ(psx_mod_set_frame_interpolation(1), 0);
    EXPECT_EQ(psx_mod_set_frame_interpolation_blend(1), 0);
    EXPECT_EQ(psx_mod_set_frame_interpolation_source(1), 0);
    // Accepted choices are reported on standard output and refused ones on standard error, so the
    // two streams are captured separately.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(out, "corvantix: mod selected fixed display aspect 16:10\n")) << out;
    EXPECT_TRUE(has(err, "corvantix: mod rejected invalid display aspect 5:4\n")) << err;
    EXPECT_TRUE(has(err, "corvantix: mod rejected invalid native VBlank rate 59 FPS\n")) << err;
    EXPECT_TRUE(has(out, "corvantix: mod selected uncapped native guest VBlank pacing\n")) << out;
    // The setters change settings of the whole process, so 4:3 is selected again for the tests
    // that follow.
    psx_mod_set_fixed_display_aspect(4, 3);
    present_cadence_reset();
}

// The adaptive view's aspect for a window: 4:3 up to a 4:3 window, the window's own shape
// (reduced) beyond it, and the mod's upper limit once the window is at least that wide.
TEST(LiveVideo, AdaptiveAspectFollowsTheWindowUpToTheLimit) {
    testing::internal::CaptureStdout();
    // 1760x880 is reduced to 2:1, while 1601:900 has no common factor and stays as it is. 801x600
    // is 1.335, just above 4:3, and still gives 4:3. With a limit of 21:9 (2.333), 2560x1080 is
    // 2.370 and is held at the limit, while 1600x900 stays below it and keeps its own shape.
    struct Case {
        unsigned max_num, max_den;  // 0:0 = no upper limit
        int w, h, num, den;
    } cases[] = {
        {0, 0, 1600, 900, 16, 9},  {0, 0, 1760, 880, 2, 1},  {0, 0, 1601, 900, 1601, 900},
        {0, 0, 800, 600, 4, 3},    {0, 0, 801, 600, 4, 3},   {0, 0, 600, 800, 4, 3},
        {21, 9, 1600, 900, 16, 9}, {21, 9, 2560, 1080, 21, 9}, {21, 9, 3000, 1000, 21, 9},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(psx_mod_set_adaptive_display_aspect(c.max_num, c.max_den), 1);
        int num = 0, den = 0;
        psx_adaptive_display_aspect_for(c.w, c.h, &num, &den);
        EXPECT_EQ(num, c.num) << c.w << "x" << c.h << " limit " << c.max_num;
        EXPECT_EQ(den, c.den) << c.w << "x" << c.h << " limit " << c.max_num;
    }
    // The session start puts the host's own aspect back and the adaptive view off.
    psx_host_display_aspect_session_reset(4, 3);
    // `adaptive` starts at 1 so that the check for 0 proves the call wrote it.
    int num = 0, den = 0, adaptive = 1, max_num = 0, max_den = 0;
    psx_video_display_aspect(&num, &den, &adaptive, &max_num, &max_den);
    // Packs both numbers into one comparison: 4 * 10 + 3 = 43 stands for 4:3.
    EXPECT_EQ(num * 10 + den, 43);
    EXPECT_EQ(adaptive, 0);
    // 16 * 10 + 9 = 169, so the limit reads 16:9 after the reset and the 21:9 of the last row is
    // gone.
    EXPECT_EQ(max_num * 10 + max_den, 169);
    testing::internal::GetCapturedStdout();
}

}  // namespace
