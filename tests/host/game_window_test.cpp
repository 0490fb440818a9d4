// The game window's refusal, its size and full-screen mode decisions, and the icon lookup.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/game_window.h"
#include "host/start_refusal.h"
#include "host/window_icon.h"
#include "gl/sw_present.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program in a folder of its own: what a run writes beside the program (cards, the
// run report, freeze dumps) never lands in the build's folder.
std::string exe() {
    static const cvx_test::TempDir dir;
    static const std::string copy = cvx_test::install_program(dir / "bin").string();
    return copy;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(GameWindowRefusal, ProgramWithABogusVideoDriverIsRefused) {
    cvx_test::TempDir tmp;
    std::string out;
    const int rc = cvx_test::run_command("cd '" + tmp.path().string() + "' && SDL_VIDEODRIVER=bogus '" + exe() +
                                             "' --no-launcher --disc " CVX_BINARY_DIR "/demo/demo.iso 2>&1 >/dev/null",
                                         &out);
    EXPECT_EQ(rc, 1) << out;
    EXPECT_TRUE(has(out, "SDL_Init failed: ")) << out;
    EXPECT_TRUE(has(out, "corvantix: start refused (video_init)")) << out;
}

// With no display to reach, SDL2 would fall back to its "offscreen" driver and the game would run in a
// window nobody sees; a visible start is refused instead, while a chosen offscreen driver still runs.
TEST(GameWindowRefusal, NoReachableDisplayIsRefusedUnlessOffscreenWasChosen) {
    cvx_test::TempDir tmp;
    const std::string run = "cd '" + tmp.path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY PSX_RUNTIME_PERF_DIAG=1 " +
                            "PSX_BENCH_WINDOW=1:2 PSX_BENCH_EXIT=1 SDL_AUDIODRIVER=dummy ";
    const std::string args = " --no-launcher --disc " CVX_BINARY_DIR "/demo/demo.iso 2>&1";
    std::string out;
    EXPECT_EQ(cvx_test::run_command(run + "timeout 120 '" + exe() + "'" + args, &out), 1) << out;
    EXPECT_TRUE(has(out, "corvantix: no display could be reached (SDL video driver \"offscreen\")")) << out;
    EXPECT_TRUE(has(out, "corvantix: start refused (video_init)")) << out;
    out.clear();
    EXPECT_EQ(cvx_test::run_command(run + "SDL_VIDEODRIVER=offscreen timeout 120 '" + exe() + "'" + args, &out), 0) << out;
    EXPECT_FALSE(has(out, "no display could be reached")) << out;
    EXPECT_TRUE(has(out, "[BENCH] self_exit=normal frame=2")) << out;
}

TEST(GameWindowRefusal, RecordedRefusalParsesWithItsKindTitleAndMessage) {
    psx_start_refusal_reset();
    sdl_video_quit();  // an earlier test may have left SDL running: the refusal comes from its start
    setenv("SDL_VIDEODRIVER", "bogus", 1);
    EXPECT_EQ(psx_game_window_open("cvx-refused", "corvantix", 0), 1);
    unsetenv("SDL_VIDEODRIVER");
    EXPECT_EQ(psx_game_window(), nullptr);
    char buf[4096];
    const int n = psx_start_refusal_json(buf, sizeof buf);
    cvx_test::TempDir tmp;
    std::ofstream(tmp / "r.json") << std::string(buf, static_cast<size_t>(n));
    std::string out;
    ASSERT_EQ(cvx_test::run_command("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                                    "print(d['kind']); print(d['title']); print(d['message'].split(chr(10))[0])\" '" +
                                        (tmp / "r.json").string() + "'",
                                    &out),
              0);
    EXPECT_EQ(out,
              "video_init\nGame window could not be opened\nThe video system could not be started, so the game cannot "
              "start.\n");
    psx_start_refusal_reset();
}

TEST(GameWindowSize, InitialSizeFollowsTheUsableDesktop) {
    struct Case {
        int req_w, num, den, usable_w, usable_h, w, h;
    } cases[] = {
        {0, 4, 3, 1920, 1080, 960, 720},   // 1080 lines: the largest multiple of 240 in two thirds
        {0, 4, 3, 1280, 700, 640, 480},    // below 720 lines: 640x480
        {0, 4, 3, 600, 400, 533, 399},     // capped to the usable width, then to the height
        {0, 4, 3, 2560, 1440, 1280, 960},  // 1440 lines: 4 x 240
        {0, 16, 9, 1920, 1080, 1280, 720},
        {500, 4, 3, 1920, 1080, 640, 480},  // at least 640 wide
        {0, 4, 3, 0, 0, 640, 480},          // no desktop known
        {800, 4, 3, 0, 0, 800, 600},
    };
    for (const Case& c : cases) {
        int w = c.req_w, h = 0;
        clamp_window_aspect_in(&w, &h, c.num, c.den, c.usable_w, c.usable_h);
        EXPECT_EQ(w, c.w) << c.usable_w << "x" << c.usable_h << " req " << c.req_w;
        EXPECT_EQ(h, c.h) << c.usable_w << "x" << c.usable_h << " req " << c.req_w;
    }
}

TEST(GameWindowFullscreen, ExclusiveModeKeepsTheDesktopSizeAndMatchesTheRefreshClosely) {
    const SdlDisplayMode desktop{1920, 1080, 60.0f};
    const SdlDisplayMode both[] = {{1920, 1080, 60.0f}, {1920, 1080, 144.0f}, {2560, 1440, 165.0f}};
    const SdlDisplayMode other_size_only[] = {{1920, 1080, 60.0f}, {2560, 1440, 144.0f}};
    struct Case {
        const SdlDisplayMode* modes;
        int count;
        double wanted;
        float refresh;
    } cases[] = {
        {both, 3, 0.0, 60.0f},               // no request: the desktop's refresh
        {both, 3, 144.0, 144.0f},            // a same-size mode at the request
        {both, 3, 143.8, 144.0f},            // within 0.2 %
        {both, 3, 165.0, 60.0f},             // the nearest same-size mode (144) is not within 0.2 %
        {other_size_only, 2, 144.0, 60.0f},  // only another resolution has 144: keep the desktop's
        {both, 3, 20.0, 60.0f},              // below 30: ignored
        {both, 3, 1200.0, 60.0f},            // above 1000: ignored
    };
    for (const Case& c : cases) {
        SdlDisplayMode out{};
        ASSERT_EQ(psx_exclusive_mode_choose(&desktop, c.modes, c.count, c.wanted, &out), 0);
        EXPECT_EQ(out.w, 1920);
        EXPECT_EQ(out.h, 1080);
        EXPECT_FLOAT_EQ(out.refresh_hz, c.refresh) << c.wanted;
    }
    const SdlDisplayMode none[] = {{1280, 720, 60.0f}};
    SdlDisplayMode out{};
    EXPECT_EQ(psx_exclusive_mode_choose(&desktop, none, 1, 0.0, &out), -1);
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, psx_window_fullscreen_state(), 1), -1);
}

TEST(WindowIcon, LookupOrderAndFallbacks) {
    cvx_test::TempDir tmp;
    const fs::path bin = tmp / "app" / "bin";
    fs::create_directories(bin / "assets");
    const std::string exe_path = (bin / "corvantix").string();
    EXPECT_EQ(CorvantixV4::window_icon_find(exe_path, nullptr, nullptr, nullptr), "") << "nothing there yet";
    fs::create_directories(bin / "corvantix.png");  // a folder of that name is not an icon
    EXPECT_EQ(CorvantixV4::window_icon_find(exe_path, nullptr, nullptr, nullptr), "");
    fs::create_directories(tmp / "app" / "assets");
    std::ofstream(tmp / "app" / "assets" / "corvantix.png") << "x";
    EXPECT_EQ(fs::path(CorvantixV4::window_icon_find(exe_path, nullptr, nullptr, nullptr)),
              bin / ".." / "assets" / "corvantix.png");
    std::ofstream(bin / "assets" / "corvantix.png") << "x";
    EXPECT_EQ(fs::path(CorvantixV4::window_icon_find(exe_path, nullptr, nullptr, nullptr)),
              bin / "assets" / "corvantix.png")
        << "assets beside the executable wins";
    // No module path: APPIMAGE, then argv[0], then SDL's base path.
    const std::string appimage = (bin / "game.AppImage").string();
    EXPECT_EQ(fs::path(CorvantixV4::window_icon_find("", appimage.c_str(), "/nowhere/x", nullptr)),
              bin / "assets" / "corvantix.png");
    EXPECT_EQ(fs::path(CorvantixV4::window_icon_find("", "", exe_path.c_str(), nullptr)), bin / "assets" / "corvantix.png");
    EXPECT_EQ(fs::path(CorvantixV4::window_icon_find("", nullptr, nullptr, bin.string().c_str())),
              bin / "assets" / "corvantix.png");
}

}  // namespace
