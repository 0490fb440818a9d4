// The launcher before the game: whether it is shown, the settings record both ways (settings.toml
// read back by Python's tomllib), what each return code of the window leads to (a double of the
// window fills the record and answers the code), the disc-check mode and the admission of a
// requested netplay match, in process with doubles and end to end through the program.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/launcher_handoff.h"
#include "host/launcher_settings_exchange.h"
#include "host/netplay_admission.h"
#include "host/pad_hotkeys.h"
#include "host/regional.h"
#include "host/runtime_menu_host.h"
#include "host/runtime_files.h"
#include "host/start_refusal.h"
#include "host/video_options.h"
#include "osd/host_osd.h"
#include "machine/cycle_scale.h"
#include "overlay/codegen_host.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Python's tomllib reads the file and prints the value at the dotted key (json-encoded).
std::string toml_value(const fs::path& file, const std::string& dotted) {
    std::string out;
    const int rc = cvx_test::run_command(
        "python3 -c 'import sys,tomllib,json\nd=tomllib.load(open(sys.argv[1],\"rb\"))\nfor k in sys.argv[2].split(\".\"): "
        "d=d[k]\nprint(json.dumps(d))' " + q(file) + " " + dotted + " 2>&1",
        &out);
    EXPECT_EQ(rc, 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(LauncherChoice, WhoDecidesWhetherTheWindowIsShown) {
    const struct {
        bool forced, suppressed, env, skip, shown;
    } rows[] = {
        {false, false, false, false, true},
        {false, false, true, false, false},  // PSX_NO_LAUNCHER set to anything, "0" too
        {false, true, false, false, false},  // --no-launcher or game mode with a disc
        {false, false, false, true, false},  // [launcher] skip_launcher
        {true, true, true, true, true},      // --launcher wins over all of them
    };
    for (const auto& r : rows)
        EXPECT_EQ(launcher_window_wanted(r.forced, r.suppressed, r.env, r.skip), r.shown)
            << r.forced << r.suppressed << r.env << r.skip;
}

TEST(LauncherChoice, GameMode) {
    cvx_test::TempDir tmp;
    const fs::path disc = tmp / "game.cue";
    write_text(disc, "x");
    // No disc set up: the launcher comes first and fullscreen is left to its settings.
    LauncherGameMode g = launcher_game_mode(true, "--game-mode", false, false, false, fs::path(), false, false);
    EXPECT_TRUE(g.applies);
    EXPECT_FALSE(g.suppress);
    EXPECT_FALSE(g.fullscreen);
    EXPECT_EQ(g.line, "corvantix: game mode (--game-mode): fullscreen, launcher first (no disc set up yet)\n");
    // A remembered disc that exists: no launcher, fullscreen.
    g = launcher_game_mode(true, "gamescope", false, false, false, disc, false, false);
    EXPECT_TRUE(g.suppress);
    EXPECT_TRUE(g.fullscreen);
    EXPECT_EQ(g.line, "corvantix: game mode (gamescope): fullscreen, no launcher\n");
    // A remembered disc that is gone, or --launcher: the launcher is shown.
    EXPECT_FALSE(launcher_game_mode(true, "r", false, false, false, tmp / "gone.cue", false, false).suppress);
    EXPECT_FALSE(launcher_game_mode(true, "r", false, false, true, disc, true, false).suppress);
    // Headless and hidden runs ignore game mode entirely.
    EXPECT_FALSE(launcher_game_mode(true, "r", true, false, true, disc, false, false).applies);
    EXPECT_FALSE(launcher_game_mode(true, "r", false, true, true, disc, false, false).applies);
    EXPECT_FALSE(launcher_game_mode(true, "r", true, false, true, disc, false, false).fullscreen);
}

TEST(LauncherSettings, DeviceTextForASource) {
    const struct {
        int source;
        const char* current;
        bool mouse, guncon;
        const char* text;
    } rows[] = {
        {4, "keyboard", true, true, "guncon"},   {3, "keyboard", true, true, "mouse"},
        {0, "guncon", true, false, "guncon"},    {2, " Pad Pro 2 ", true, true, "Pad Pro 2"},
        {2, "keyboard", true, true, "gamepad"},  {2, "gamepad", true, true, "gamepad"},
        {1, "Pad Pro 2", true, true, "keyboard"}, {0, "mouse", false, true, "mouse"},
        {0, "keyboard", true, true, "none"},     {3, "mouse", false, true, "mouse"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(launcher_device_from_source(r.source, r.current, r.mouse, r.guncon), r.text)
            << r.source << " '" << r.current << "'";
}

// One exchange beside a program folder of its own.
// The exchange writes beside the running program, so these tests run only in a private copy of
// this test program (see InAPrivateCopyOfTheProgram below).
struct Exchange {
    cvx_test::TempDir tmp;
    fs::path exe;
    SessionSetup st;
    LauncherExchange x;
    Exchange() {
        exe = exe_dir_from_argv(nullptr) / "cvx_test_host";
        for (const char* f : {"settings.toml", "bios.cfg", "disc.cfg", "bios-other-name.cfg"}) fs::remove(exe.parent_path() / f);
        fs::remove_all(exe.parent_path() / "discs");
        st.state_folder = exe.parent_path();
        x.argv0 = exe.c_str();
        x.setup = &st;
        pad_hotkeys_reset();
        host_video() = HostVideoSwitches{};
    }
    fs::path dir() const { return exe.parent_path(); }
    TessilLauncherCSettings fill() {
        launcher_exchange_snapshot(x);
        TessilLauncherCSettings s;
        launcher_exchange_fill(x, &s);
        return s;
    }
};

TEST(LauncherInCopy, DISABLED_RoundTrips) {
    Exchange e;
    g_hotkey_pad_rewind = 1000;        // the empty chord is not a valid code
    g_hotkey_pad_save_state_menu = 27; // between the single inputs and the d-pad codes
    g_hotkey_pad_fast_forward = 0;     // unbound stays unbound
    host_video().vsync = 2;
    e.st.port_deadzone[1] = 5000;  // 15 percent on the row: 4915 if it came back through it
    TessilLauncherCSettings s = e.fill();
    EXPECT_EQ(s.video_backend, 2);  // the record version
    EXPECT_EQ(s.player_deadzone[0], 10);
    EXPECT_EQ(s.assist_pad[0], pad_hotkey_default(kHotkeyRewind));
    EXPECT_EQ(s.assist_pad[1], pad_hotkey_default(kHotkeySaveStateMenu));
    EXPECT_EQ(s.assist_pad[2], 0);
    EXPECT_EQ(s.vsync, 4);
    EXPECT_EQ(s.window_scale, 4);
    EXPECT_EQ(s.memcard_path[0], (e.dir() / "card1.mcd").string());

    s.assist_pad[3] = 1000;
    s.player_source[1] = 2;
    s.pad_key[1][0] = '\0';
    s.player_deadzone[0] = 20;  // moved; port 2's 10 percent is left as shown
    e.st.port_sources[1] = "keyboard";
    launcher_exchange_apply(e.x, s, 0, "");
    EXPECT_EQ(e.st.port_deadzone[0], 6553);
    EXPECT_EQ(e.st.port_deadzone[1], 5000);
    EXPECT_EQ(e.st.port_sources[1], "gamepad");
    EXPECT_EQ(g_hotkey_pad_rewind, pad_hotkey_default(kHotkeyRewind));
    EXPECT_EQ(g_hotkey_pad_fast_forward, 0);
    EXPECT_EQ(g_hotkey_pad_fast_forward_toggle, pad_hotkey_default(kHotkeyFastForwardToggle));
    EXPECT_EQ(host_video().vsync, 2);
    const fs::path toml = e.dir() / "settings.toml";
    ASSERT_TRUE(fs::exists(toml));
    EXPECT_EQ(toml_value(toml, "controller.p1_deadzone"), "6553");
    EXPECT_EQ(toml_value(toml, "controller.p2_device"), "\"gamepad\"");
    // What the player left alone is not written: the session's vsync, port 2's deadzone, the
    // invalid rewind code (the game uses the title's default for it).
    const std::string written = slurp(toml);
    EXPECT_FALSE(has(written, "vsync")) << written;
    EXPECT_FALSE(has(written, "p2_deadzone")) << written;
    EXPECT_FALSE(has(written, "rewind")) << written;

    // An unknown vsync choice changes nothing; a named pad survives a gamepad source without a name.
    Exchange f;
    host_video().vsync = -1;
    f.st.port_sources[0] = "Pad Pro 2";
    TessilLauncherCSettings t = f.fill();
    EXPECT_EQ(t.player_source[0], 2);
    EXPECT_STREQ(t.pad_key[0], "Pad Pro 2");
    t.vsync = 9;
    t.pad_key[0][0] = '\0';
    launcher_exchange_apply(f.x, t, 0, "");
    EXPECT_EQ(host_video().vsync, -1);
    EXPECT_EQ(f.st.port_sources[0], "Pad Pro 2");
}

TEST(LauncherInCopy, DISABLED_ClosedWritesSettingsButNoSidecars) {
    Exchange e;
    TessilLauncherCSettings s = e.fill();
    std::snprintf(s.netplay_name, sizeof s.netplay_name, "%s", "Ann \"the\" Player");
    s.vsync = 3;
    launcher_exchange_apply(e.x, s, 1, "/somewhere/else.cue");
    const fs::path toml = e.dir() / "settings.toml";
    ASSERT_TRUE(fs::exists(toml));
    EXPECT_EQ(toml_value(toml, "video.vsync"), "\"adaptive\"");
    EXPECT_EQ(toml_value(toml, "netplay.player_name"), "\"Ann \\\"the\\\" Player\"");
    EXPECT_FALSE(fs::exists(e.dir() / "bios.cfg"));
    EXPECT_FALSE(fs::exists(e.dir() / "disc.cfg"));
    EXPECT_TRUE(e.st.mount_disc.empty());
}

// A setting longer than the launcher's field reaches it cut, and that is said, with the field.
TEST(LauncherInCopy, DISABLED_ASettingTheLauncherCannotHoldWholeIsSaid) {
    Exchange e;
    launcher_exchange_snapshot(e.x);
    e.x.snap.has_player_name = true;
    e.x.snap.player_name = std::string(100, 'n');
    TessilLauncherCSettings s;
    testing::internal::CaptureStderr();
    launcher_exchange_fill(e.x, &s);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(s.netplay_name), std::string(63, 'n'));
    EXPECT_NE(err.find("corvantix: settings value [netplay] player_name is 100 bytes, more than the launcher's 63: it "
                       "is shown cut\n"),
              std::string::npos)
        << err;
}

// The default card paths of a saves folder too long for the launcher's fields are not handed to
// it cut (a cut path names another file, which the launcher would inspect): each field stays
// empty and the path is named in a line. A folder that fits is handed whole.
TEST(LauncherCardPaths, TooLongForTheLauncherAreNotCut) {
    cvx_test::TempDir tmp;
    for (const size_t length : {size_t{400}, size_t{1015}}) {
        SCOPED_TRACE(length);
        std::string folder = (tmp.path() / std::to_string(length)).string();
        while (folder.size() + 201 < length) folder += "/" + std::string(200, 'f');
        folder += "/" + std::string(length - folder.size() - 1, 'g');
        ASSERT_EQ(folder.size(), length);
        fs::create_directories(folder + "/bin");
        SessionSetup st;
        st.state_folder = folder;
        const std::string exe = folder + "/bin/corvantix";
        LauncherExchange x;
        x.argv0 = exe.c_str();
        x.setup = &st;
        launcher_exchange_snapshot(x);
        TessilLauncherCSettings s;
        testing::internal::CaptureStderr();
        launcher_exchange_fill(x, &s);
        const std::string err = testing::internal::GetCapturedStderr();
        for (int card = 0; card < 2; ++card) {
            const std::string path = folder + "/card" + std::to_string(card + 1) + ".mcd";
            if (path.size() < sizeof s.memcard_path[card]) {
                EXPECT_EQ(std::string(s.memcard_path[card]), path);
                continue;
            }
            EXPECT_STREQ(s.memcard_path[card], "");
            EXPECT_NE(err.find("corvantix: settings value memory card " + std::to_string(card + 1) + " (" + path +
                               ") is " + std::to_string(path.size()) + " bytes, more than the launcher's 511: the "
                               "launcher does not show it, and it is kept as it is\n"),
                      std::string::npos)
                << err.substr(0, 300);
        }
    }
    pad_hotkeys_reset();
    host_video() = HostVideoSwitches{};
}

TEST(LauncherInCopy, DISABLED_ClearedBiosEmptiesTheSidecarAndForcedDigitalLeavesGameTomlAlone) {
    Exchange e;
    e.x.bios_offerable = true;
    write_text(e.dir() / "bios.cfg", "old/bios.bin\n");
    // A second name of the same file shows whether the sidecar was rewritten in place.
    fs::create_hard_link(e.dir() / "bios.cfg", e.dir() / "bios-other-name.cfg");
    const fs::path game = e.tmp / "game.toml";
    const std::string game_text = "[game]\nname = \"T\"\n\n[controller]\n# the title's pads\np1_mode = \"digital\"\n";
    write_text(game, game_text);
    e.x.game_config_arg = game;
    e.st.controller_mode_locked = true;
    e.st.title_port_mode[0] = e.st.title_port_mode[1] = 2;
    TessilLauncherCSettings s = e.fill();
    s.bios_path[0] = '\0';
    s.multitap_analog = 1;
    launcher_exchange_apply(e.x, s, 0, "");
    EXPECT_EQ(fs::file_size(e.dir() / "bios.cfg"), 0u);
    EXPECT_EQ(slurp(e.dir() / "bios-other-name.cfg"), "old/bios.bin\n");
    EXPECT_EQ(e.x.bios_path, "bios/openbios.bin");
    EXPECT_FALSE(e.x.bios_given);
    EXPECT_FALSE(e.st.multitap_analog);
    EXPECT_EQ(slurp(game), game_text);
    EXPECT_EQ(e.st.port_mode[0], 2);
    EXPECT_EQ(toml_value(e.dir() / "settings.toml", "controller.multitap_analog"), "false");

    // A chosen disc is remembered in disc.cfg, relative to the program's folder.
    Exchange f;
    write_text(f.dir() / "discs" / "g.iso", "x");
    TessilLauncherCSettings t = f.fill();
    launcher_exchange_apply(f.x, t, 0, (f.dir() / "discs" / "g.iso").c_str());
    EXPECT_EQ(slurp(f.dir() / "disc.cfg"), "discs/g.iso\n");
}

TEST(LauncherSettings, NetplayLaunchSlotCount) {
    const struct {
        int slot, requested, hint, players;
        bool third;
        int count;
    } rows[] = {
        {0, 2, 0, 1, false, 2}, {2, 2, 0, 1, true, 3}, {2, 2, 0, 1, false, 2},
        {0, 1, 0, 1, false, 2}, {0, 0, 3, 1, true, 3}, {1, 0, 0, 4, false, 2},
    };
    for (const auto& r : rows)
        EXPECT_EQ(launcher_netplay_slot_count(r.slot, r.requested, r.hint, r.players, r.third), r.count)
            << r.slot << " " << r.requested << " " << r.hint << " " << r.players << " " << r.third;
}

// ---- Return codes, with a double of the launcher window. ----

int g_double_code = 0;
std::string g_double_title, g_double_out;
int double_window(const char* title, TessilLauncherCSettings* s, const TessilLauncherCGameInfo* gi, const char*,
                  const char*, char* out, size_t size) {
    g_double_title = title ? title : "";
    EXPECT_NE(gi, nullptr);
    s->vsync = 2;  // immediate
    s->volume = 55;
    std::snprintf(out, size, "%s", g_double_out.c_str());
    return g_double_code;
}

struct Handoff {
    Exchange e;
    StartOptions opt;
    TakenValues taken;
    int fullscreen = 0;
    double fov = 1.0;
    PsxNetplayConfig net{};
    bool from_lobby = false;
    LauncherOverlayWorker worker;
    char* argv[2] = {nullptr, nullptr};
    LauncherHandoff h;
    Handoff() {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::unsetenv("PSX_NO_LAUNCHER");
        argv[0] = const_cast<char*>(e.exe.c_str());
        h.argc = 1;
        h.argv = argv;
        h.opt = &opt;
        h.taken = &taken;
        h.setup = &e.st;
        h.fullscreen = &fullscreen;
        h.fov_scale = &fov;
        h.netplay = &net;
        h.netplay_from_lobby = &from_lobby;
        h.worker = &worker;
        launcher_handoff_set_run_window_for_tests(double_window);
    }
    ~Handoff() {
        launcher_handoff_set_run_window_for_tests(nullptr);
        SDL_Quit();  // play and "no window" leave SDL up for the game window
        ::unsetenv("SDL_VIDEODRIVER");
    }
    int run(int code) {
        g_double_code = code;
        worker.start([] {});
        return launcher_handoff_run(h);
    }
};

TEST(LauncherInCopy, DISABLED_PlayClosedNoWindowAndRegionalWithoutPending) {
    regional::testing::reset();
    {
        Handoff t;
        t.e.st.game_name.clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(t.run(1), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(out, "corvantix: launcher closed; exiting.\n")) << out;
        EXPECT_FALSE(t.worker.joinable());
        EXPECT_EQ(g_double_title, "PSX - Launcher");
        EXPECT_EQ(toml_value(t.e.dir() / "settings.toml", "video.vsync"), "\"immediate\"");
        EXPECT_FALSE(fs::exists(t.e.dir() / "bios.cfg"));
        EXPECT_FALSE(fs::exists(t.e.dir() / "disc.cfg"));
    }
    {
        Handoff t;
        host_volume_set(80);  // the launcher's 55 is a change
        t.e.st.game_name = "Game";
        write_text(t.e.dir() / "chosen.iso", "x");
        g_double_out = (t.e.dir() / "chosen.iso").string();
        EXPECT_EQ(t.run(0), -1);
        g_double_out.clear();
        EXPECT_EQ(g_double_title, "Game - Launcher");
        EXPECT_EQ(host_video().vsync, 0);
        EXPECT_EQ(t.e.st.mount_disc, t.e.dir() / "chosen.iso");
        EXPECT_EQ(slurp(t.e.dir() / "disc.cfg"), "chosen.iso\n");
        EXPECT_TRUE(fs::exists(t.e.dir() / "bios.cfg"));
        EXPECT_EQ(toml_value(t.e.dir() / "settings.toml", "audio.volume"), "55");
        EXPECT_EQ(launcher_overlay_join(t.worker), 0);
    }
    {
        // No window: start-up goes on with the values from before the launcher, nothing saved.
        Handoff t;
        host_video().vsync = 1;
        EXPECT_EQ(t.run(2), -1);
        EXPECT_EQ(host_video().vsync, 1);
        EXPECT_FALSE(fs::exists(t.e.dir() / "settings.toml"));
        EXPECT_EQ(launcher_overlay_join(t.worker), 0);
    }
    {
        Handoff t;
        EXPECT_EQ(t.run(4), 1);  // no other edition is pending
        EXPECT_FALSE(t.worker.joinable());
    }
    {
        // PSX_NO_LAUNCHER set to "0" still skips: the double is never asked.
        Handoff t;
        ::setenv("PSX_NO_LAUNCHER", "0", 1);
        g_double_title = "untouched";
        EXPECT_EQ(t.run(1), -1);
        EXPECT_EQ(g_double_title, "untouched");
        // ... unless --launcher is given.
        t.opt.launcher_forced = true;
        t.worker.join();
        EXPECT_EQ(t.run(1), 0);
        ::unsetenv("PSX_NO_LAUNCHER");
    }
}

TEST(LauncherInCopy, DISABLED_RelaunchStartsTheRebuiltProgramWithTheReturnedPath) {
    cvx_test::TempDir tmp;
    static std::string s_stub;
    s_stub = (tmp / "rebuilt.sh").string();
    write_text(s_stub, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    ::chmod(s_stub.c_str(), 0755);
    codegen_host_set_relaunch_source_for_tests([](char* buf, size_t size) {
        std::snprintf(buf, size, "%s", s_stub.c_str());
        return 1;
    });
    EXPECT_EXIT(
        {
            fs::current_path(tmp.path());  // the relaunch also leaves disc.cfg in the working folder
            Handoff t;
            g_double_out = "/discs/returned.cue";
            t.run(3);
            std::exit(9);  // the relaunch never returns
        },
        ::testing::ExitedWithCode(0), "");
    codegen_host_set_relaunch_source_for_tests(nullptr);
    for (int i = 0; i < 100 && !fs::exists(s_stub + ".args"); ++i) ::usleep(50000);
    EXPECT_EQ(slurp(s_stub + ".args"), "--launcher\n");
    // The returned path is what the rebuilt program mounts.
    EXPECT_TRUE(has(slurp(tmp / "disc.cfg"), "/discs/returned.cue")) << slurp(tmp / "disc.cfg");
}

TEST(LauncherReturnCodes, OverlayWorkerFailureRefusesTheStart) {
    psx_start_refusal_reset();
    LauncherOverlayWorker w;
    w.start([] { throw std::runtime_error("capture store unwritable"); });
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_overlay_join(w), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "corvantix: overlay cache init failed: capture store unwritable")) << err;
    EXPECT_STREQ(psx_start_refusal_kind(), "overlay_cache");
    psx_start_refusal_reset();
}

TEST(LauncherReturnCodes, InAPrivateCopyOfTheProgram) {
    // A folder of the build tree, so the copy can be a hard link of this program.
    const fs::path dir = fs::path(CVX_BINARY_DIR) / "tests" / ("launcher-copy-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path copy = dir / "cvx_test_host";
    std::error_code ec;
    fs::create_hard_link(fs::read_symlink("/proc/self/exe"), copy, ec);
    if (ec) fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);
    std::string out;
    const int rc = cvx_test::run_command("cd " + q(dir) + " && " + q(copy) +
                                             " --gtest_also_run_disabled_tests --gtest_filter='LauncherInCopy.*' 2>&1",
                                         &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_TRUE(has(out, "[  PASSED  ] 6 tests.")) << out;
    fs::remove_all(dir);
}

// ---- Netplay admission, with doubles where a step needs a disc or a peer. ----

struct Admission {
    PsxNetplayConfig cfg{};
    DiscIdentity id;
    Admission() {
        netplay_admission_reset_for_tests();
        psx_start_refusal_reset();
        cfg.enabled = 1;
        std::snprintf(cfg.bind, sizeof cfg.bind, "127.0.0.1:7000");
        std::snprintf(cfg.peer, sizeof cfg.peer, "127.0.0.1:7001");
        id.netplay_ok = true;
        id.toc_fingerprint = std::string(64, 'a');
        netplay_admission_hooks().identify = [this](const fs::path&, const std::string&) { return id; };
        netplay_admission_hooks().player_has_device = [](int) { return false; };
        psx_guest_cycle_scale_set(1);
    }
    ~Admission() {
        netplay_admission_reset_for_tests();
        psx_start_refusal_reset();
        psx_guest_cycle_scale_set(1);
    }
};

TEST(NetplayAdmission, Refusals) {
    {
        Admission a;
        a.id.toc_fingerprint.clear();  // verdict true, fingerprint empty
        testing::internal::CaptureStderr();
        EXPECT_EQ(netplay_admission_admit(a.cfg, "/d/game.cue", "ABCD-12345"), 1);
        EXPECT_TRUE(has(testing::internal::GetCapturedStderr(),
                        "disc mount not valid for online (TOC fingerprint missing or policy failed)"));
        EXPECT_STREQ(psx_start_refusal_kind(), "netplay_disc");
    }
    {
        // No disc named and none verified earlier in this process.
        Admission a;
        EXPECT_EQ(netplay_admission_admit(a.cfg, fs::path(), ""), 1);
        EXPECT_STREQ(psx_start_refusal_kind(), "netplay_disc");
    }
    {
        Admission a;
        a.cfg.bind[0] = '\0';
        char json[2048];
        testing::internal::CaptureStderr();
        EXPECT_EQ(netplay_admission_admit(a.cfg, "/d/game.cue", ""), 1);
        EXPECT_TRUE(has(testing::internal::GetCapturedStderr(),
                        "empty bind (bind='' peer='127.0.0.1:7001' session=0)"));
        EXPECT_STREQ(psx_start_refusal_kind(), "netplay_address");
        ASSERT_GT(psx_start_refusal_json(json, sizeof json), 0);
        EXPECT_TRUE(has(json, "Match could not start")) << json;
        EXPECT_TRUE(has(json, "No address to listen on was given for this match, so it cannot start.")) << json;
    }
}

TEST(NetplayAdmission, SeatsSlotsAndTheVerifiedDiscOfAnEarlierSession) {
    for (int count : {0, 1, 3, 8}) {
        Admission a;
        a.cfg.slots = count;
        ASSERT_EQ(netplay_admission_admit(a.cfg, "/d/game.cue", ""), 0);
        EXPECT_EQ(a.cfg.slots, 2) << count;
    }
    const struct {
        bool p1, p2;
        int pad;
    } seats[] = {{false, true, 1}, {false, false, 0}, {true, true, 0}};
    for (const auto& s : seats) {
        Admission a;
        a.cfg.input_player = 5;
        netplay_admission_hooks().player_has_device = [s](int p) { return p == 0 ? s.p1 : s.p2; };
        ASSERT_EQ(netplay_admission_admit(a.cfg, "/d/game.cue", ""), 0);
        EXPECT_EQ(a.cfg.input_player, s.pad);
        // A rematch with no disc named passes on the disc this process verified.
        EXPECT_EQ(netplay_admission_admit(a.cfg, fs::path(), ""), 0);
    }
}

TEST(NetplayAdmission, CycleScaleFoldsIntoTheContentFingerprint) {
    {
        Admission a;
        a.cfg.transport = 2;
        netplay_admission_state().content_negotiation = true;
        netplay_admission_hooks().session_plan_fp = [] { return std::string("0123456789"); };
        testing::internal::CaptureStdout();
        ASSERT_EQ(netplay_admission_admit(a.cfg, "/d/game.cue", ""), 0);
        EXPECT_FALSE(has(testing::internal::GetCapturedStdout(), "guest_cycle_scale"));
        EXPECT_STREQ(a.cfg.plan_fingerprint, "0123456789");  // scale 1: kept as it is
    }
    {
        Admission a;
        a.cfg.transport = 2;
        netplay_admission_state().content_negotiation = true;
        netplay_admission_hooks().session_plan_fp = [] { return std::string("0123456789"); };
        psx_guest_cycle_scale_set(2);
        testing::internal::CaptureStdout();
        ASSERT_EQ(netplay_admission_admit(a.cfg, "/d/game.cue", ""), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(has(out, "corvantix: netplay requires guest_cycle_scale 2, batch profile ")) << out;
        // Replaced by the filler (64 digits), then the last 8 digits carry the code.
        const std::string fp = a.cfg.plan_fingerprint;
        ASSERT_EQ(fp.size(), 64u);
        EXPECT_EQ(fp.substr(0, 56), std::string(56, '0'));
        char code[9];
        std::snprintf(code, sizeof code, "%08x", netplay_cycle_scale_code(2, g_psx_gcs_batch != 0));
        EXPECT_EQ(fp.substr(56), code);
    }
    // Upper-case input digits fold like lower-case ones; the two batch profiles differ.
    const std::string upper = std::string(56, 'F') + "ABCDEF01";
    EXPECT_EQ(netplay_fold_cycle_scale(upper, 3, false).substr(0, 56), std::string(56, 'F'));
    EXPECT_NE(netplay_fold_cycle_scale(upper, 3, false), netplay_fold_cycle_scale(upper, 3, true));
    EXPECT_EQ(netplay_cycle_scale_code(1, true), 0u);
}

TEST(NetplayAdmission, StartEndsWithTheRefusalOfABuildWithoutNetplay) {
    Admission a;
    testing::internal::CaptureStderr();
    EXPECT_EQ(netplay_admission_start(a.cfg), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "corvantix: netplay refused: ")) << err;
    EXPECT_EQ(psx_start_refusal_kind(), nullptr);  // no refusal record
}

// ---- End to end through the program. ----

// A copy of the program as built, in a folder of its own: what a run writes beside the program
// never lands in the build's folder.
std::string exe() { return cvx_test::program_as_built(); }

struct RunResult {
    int status;
    std::string out;
};

RunResult run_in(const fs::path& cwd, const std::string& args, const std::string& env = "") {
    RunResult r;
    r.status = cvx_test::run_command("cd " + q(cwd) + " && env -u DISPLAY -u WAYLAND_DISPLAY PSX_NO_LAUNCHER=1 " + env +
                                         " timeout 60 " + q(exe()) + " " + args + " 2>&1",
                                     &r.out);
    return r;
}

fs::path make_disc(const fs::path& dir, const fs::path& program, const std::string& boot) {
    const std::string cnf = "BOOT = cdrom:\\\\" + boot + ";1\\nTCB = 4\\nEVENT = 10\\nSTACK = 801FFFF0\\n";
    const int rc = cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(dir) +
                                         " --exe " + boot + " --cnf '" + cnf + "' --file-from " + boot + "=" +
                                         q(program) + " >/dev/null");
    EXPECT_EQ(rc, 0);
    return dir / "disc.cue";
}

TEST(LauncherProgram, DiscCheckMode) {
    cvx_test::TempDir tmp;
    const fs::path cue = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe", "ABCD_123.45");
    const fs::path iso = tmp / "disc" / "disc.iso";
    write_text(tmp / "game.toml", "[game]\nname = \"Test\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                  "load_address = \"80010000\"\ntext_size = \"1000\"\n[reriduiler]\nseeds = \"s.txt\"\n");
    const std::string config = (tmp / "game.toml").string();
    const RunResult ok = run_in(tmp.path(), "--launcher-disc-check --game " + q(config) + " --disc " + q(iso));
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_TRUE(has(ok.out, "launcher-disc-check expected=ABCD-12345 serial=ABCD-12345 verdict=1 iso=1 handoff=0 "
                            "crc_required=0 config=" + config + "\n"))
        << ok.out;
    // Another game's disc: refused.
    const fs::path other = make_disc(tmp / "other", CVX_GUEST_DIR "/nk_lib.exe", "WXYZ_999.99");
    const RunResult bad = run_in(tmp.path(), "--launcher-disc-check --game " + q(config) + " --disc " +
                                                 q(tmp / "other" / "disc.iso"));
    EXPECT_EQ(bad.status, 1) << bad.out;
    EXPECT_TRUE(has(bad.out, "serial=WXYZ-99999 verdict=3")) << bad.out;
    (void)cue;
}

// A copy cut short still starts like the disc: its size is held against the sector count its
// volume declares, for an .iso and for the raw data track a cue sheet names.
TEST(LauncherProgram, DiscCheckRefusesAnImageCutShort) {
    cvx_test::TempDir tmp;
    make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe", "ABCD_123.45");
    const fs::path iso = tmp / "disc" / "disc.iso";
    std::string bin;
    for (const auto& e : fs::directory_iterator(tmp / "disc"))
        if (e.path().extension() == ".bin") bin = e.path().filename().string();
    ASSERT_FALSE(bin.empty());
    ASSERT_EQ(cvx_test::run_command("head -c 40960 " + q(iso) + " > " + q(tmp / "cut.iso") + " && mkdir " +
                                    q(tmp / "cutbin") + " && head -c 47040 " + q(tmp / "disc" / bin) + " > " +
                                    q(tmp / "cutbin" / bin) + " && cp " + q(tmp / "disc" / "disc.cue") + " " +
                                    q(tmp / "cutbin" / "disc.cue")),
              0);
    for (const fs::path& cut : {tmp / "cut.iso", tmp / "cutbin" / "disc.cue"}) {
        SCOPED_TRACE(cut.string());
        const RunResult r = run_in(tmp.path(), "--launcher-disc-check --disc " + q(cut));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(has(r.out, " verdict=3 iso=1 ")) << r.out;
        EXPECT_TRUE(has(r.out, "launcher-disc-check reason: The disc image is cut short: it holds 20 sectors, its "
                               "volume declares "))
            << r.out;
    }
    for (const fs::path& whole : {iso, tmp / "disc" / "disc.cue"}) {
        const RunResult r = run_in(tmp.path(), "--launcher-disc-check --disc " + q(whole));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(has(r.out, "cut short")) << r.out;
    }
}

TEST(LauncherProgram, NetplayRequestIsAdmittedThenRefusedByThisBuild) {
    cvx_test::TempDir tmp;
    const fs::path cue = make_disc(tmp / "disc", CVX_GUEST_DIR "/nk_lib.exe", "ABCD_123.45");
    const RunResult r = run_in(tmp.path(), "--headless --disc " + q(cue) +
                                               " --net-bind 127.0.0.1:7000 --net-peer 127.0.0.1:7001");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "corvantix: netplay refused: ")) << r.out;
    const size_t first = r.out.find("corvantix: netplay refused: ");
    EXPECT_EQ(r.out.find("corvantix: netplay refused: ", first + 1), std::string::npos) << "said once: " << r.out;
    EXPECT_FALSE(has(r.out, "start refused")) << r.out;
    EXPECT_FALSE(has(r.out, "netplay is not built in this program")) << r.out;

    // An empty bind is refused with its own reason.
    const RunResult e = run_in(tmp.path(), "--headless --disc " + q(cue) + " --net-bind '' --net-peer 127.0.0.1:7001");
    EXPECT_EQ(e.status, 1) << e.out;
    EXPECT_TRUE(has(e.out, "corvantix: start refused (netplay_address)")) << e.out;
    EXPECT_TRUE(has(e.out, "empty bind (bind='' peer='127.0.0.1:7001' session=")) << e.out;

    // A bare image has no track list to compare: refused before any address is looked at.
    fs::create_directories(tmp / "bare");
    fs::copy_file(tmp / "disc" / "disc.iso", tmp / "bare" / "game.iso");
    const RunResult b = run_in(tmp.path(), "--headless --disc " + q(tmp / "bare" / "game.iso") +
                                               " --net-bind 127.0.0.1:7000");
    EXPECT_EQ(b.status, 1) << b.out;
    EXPECT_TRUE(has(b.out, "corvantix: start refused (netplay_disc)")) << b.out;
}

}  // namespace

namespace {

// What the window saw of the game-info record start-up filled (the record lives only for the call).
struct SeenInfo {
    std::string system_name, system_id, media_noun, key_binds, pad_binds, title;
    int32_t ff_min = 0, ff_max = 0, max_players = 0, bios_offered = 0, renderer_count = 0, assist_count = 0;
    int32_t frame_interpolation = 0, render_pipeline = 0, adaptive_vsync = 0, smooth_motion_hidden = 0;
    int32_t ff_scale = 0, mouse_pair = 0, guncon = 0, negcon = 0, linear_filter_hidden = 0, memcard_slots = 0;
    std::vector<std::string> patterns, renderers, assists;
    std::vector<int32_t> assist_pad;
    bool disc_verify = false, bios_verify = false, memcard_inspect = false, mod_provider = false;
};
SeenInfo g_seen;

int seeing_window(const char* title, TessilLauncherCSettings* s, const TessilLauncherCGameInfo* gi, const char* base,
                  const char* disc, char* out, size_t size) {
    SeenInfo& v = g_seen;
    v = SeenInfo{};
    auto text = [](const char* t) { return std::string(t ? t : "(null)"); };
    v.system_name = text(gi->system_name);
    v.system_id = text(gi->system_id);
    v.media_noun = text(gi->media_noun);
    v.key_binds = text(gi->key_binds_path);
    v.pad_binds = text(gi->pad_binds_path);
    v.title = text(gi->title);
    v.ff_min = gi->fast_forward_min;
    v.ff_max = gi->fast_forward_max;
    v.ff_scale = gi->fast_forward_scale;
    v.mouse_pair = gi->mouse_pair_offered;
    v.guncon = gi->guncon_offered;
    v.negcon = gi->negcon_offered;
    v.max_players = gi->max_players;
    v.bios_offered = gi->bios_offered;
    v.renderer_count = gi->renderer_count;
    v.assist_count = gi->assist_count;
    v.frame_interpolation = gi->frame_interpolation_offered;
    v.render_pipeline = gi->render_pipeline_offered;
    v.adaptive_vsync = gi->adaptive_vsync_offered;
    v.smooth_motion_hidden = gi->smooth_motion_hidden;
    v.linear_filter_hidden = gi->linear_filter_hidden;
    v.memcard_slots = gi->memcard_slots;
    for (int i = 0; i < gi->game_file_pattern_count; ++i) v.patterns.push_back(gi->game_file_patterns[i]);
    for (int i = 0; i < 3 && gi->renderer_labels; ++i) v.renderers.push_back(gi->renderer_labels[i]);
    for (int i = 0; i < gi->assist_count; ++i) v.assists.push_back(gi->assist_labels[i]);
    for (int i = 0; i < gi->assist_count && gi->assist_default_pad; ++i) v.assist_pad.push_back(gi->assist_default_pad[i]);
    v.disc_verify = gi->disc_verify != nullptr;
    v.bios_verify = gi->bios_verify != nullptr;
    v.memcard_inspect = gi->memcard_inspect != nullptr;
    v.mod_provider = gi->mod_provider != nullptr;
    return double_window(title, s, gi, base, disc, out, size);
}

}  // namespace

// The record as start-up hands it to the launcher window, field by field: the bind files the
// right way round (the game reads the players from keybinds.ini and its hotkeys from config.ini),
// the fast-forward range, the disc images the runtime boots, the renderers, the shortcuts and their
// pad defaults, and the host's checks.
TEST(LauncherGameInfo, AsStartUpFillsIt) {
    Handoff f;
    f.e.st.game_name = "Demo";
    launcher_handoff_set_run_window_for_tests(seeing_window);
    ASSERT_EQ(f.run(1), 0);
    const SeenInfo& v = g_seen;
    const std::string dir = f.e.dir().string();
    const struct {
        const char* field;
        std::string got, want;
    } rows[] = {
        {"system_name", v.system_name, "PLAYSTATION"},
        {"system_id", v.system_id, "psx"},
        {"media_noun", v.media_noun, "Disc"},
        {"title", v.title, "Demo"},
        {"key_binds_path", v.key_binds, (fs::path(dir) / "config.ini").string()},
        {"pad_binds_path", v.pad_binds, (fs::path(dir) / "keybinds.ini").string()},
        {"fast_forward_min", std::to_string(v.ff_min), "10"},
        {"fast_forward_max", std::to_string(v.ff_max), "50"},
        // The speed is kept in tenths: without the scale the controller page has no FAST FORWARD.
        {"fast_forward_scale", std::to_string(v.ff_scale), "10"},
        // The serial port's other devices can be chosen before the game as well as in it.
        {"mouse_pair_offered", std::to_string(v.mouse_pair), "1"},
        {"guncon_offered", std::to_string(v.guncon), "1"},
        {"negcon_offered", std::to_string(v.negcon), "1"},
        {"max_players", std::to_string(v.max_players), "1"},
        {"bios_offered", std::to_string(v.bios_offered), "1"},
        {"renderer_count", std::to_string(v.renderer_count), "2"},
        {"assist_count", std::to_string(v.assist_count), "4"},
        // The title's offers (both on unless its configuration says otherwise): the picture presets
        // need them.
        {"frame_interpolation_offered", std::to_string(v.frame_interpolation), "1"},
        {"render_pipeline_offered", std::to_string(v.render_pipeline), "1"},
        {"adaptive_vsync_offered", std::to_string(v.adaptive_vsync), "1"},
        {"smooth_motion_hidden", std::to_string(v.smooth_motion_hidden), "0"},
        {"linear_filter_hidden", std::to_string(v.linear_filter_hidden), "1"},
        {"memcard_slots", std::to_string(v.memcard_slots), "2"},
    };
    for (const auto& r : rows) EXPECT_EQ(r.got, r.want) << r.field;
    EXPECT_EQ(v.patterns, (std::vector<std::string>{"*.cue", "*.bin", "*.chd", "*.iso", "*.img"}));
    EXPECT_EQ(v.renderers, (std::vector<std::string>{"Software", "OpenGL (Recommended)", "Vulkan"}));
    EXPECT_EQ(v.assists, (std::vector<std::string>{"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"}));
    // Select chords without a named direct shortcut: no pad defaults handed over.
    EXPECT_TRUE(v.assist_pad.empty());
    EXPECT_TRUE(v.disc_verify && v.bios_verify && v.memcard_inspect);
    launcher_handoff_set_run_window_for_tests(nullptr);
}

// The in-game menu's pages get the same bind files, range and patterns as the launcher window.
TEST(LauncherGameInfo, TheMenuPagesAgreeWithStartUp) {
    Handoff f;
    launcher_handoff_set_run_window_for_tests(seeing_window);
    ASSERT_EQ(f.run(1), 0);
    launcher_handoff_set_run_window_for_tests(nullptr);
    MenuHostSetup setup;
    setup.argv0 = f.e.exe.string();
    menu_host_set_setup(setup);
    TessilLauncherCGameInfo gi{};
    g_menu_host.launcher_game_info(&gi);
    EXPECT_EQ(std::string(gi.key_binds_path), g_seen.key_binds);
    EXPECT_EQ(std::string(gi.pad_binds_path), g_seen.pad_binds);
    EXPECT_EQ(gi.fast_forward_min, g_seen.ff_min);
    EXPECT_EQ(gi.fast_forward_max, g_seen.ff_max);
    ASSERT_EQ(gi.game_file_pattern_count, static_cast<int32_t>(g_seen.patterns.size()));
    for (int i = 0; i < gi.game_file_pattern_count; ++i) EXPECT_EQ(gi.game_file_patterns[i], g_seen.patterns[i]);
    EXPECT_STREQ(gi.system_id, "psx");
    EXPECT_STREQ(gi.media_noun, "Disc");
    EXPECT_EQ(gi.max_players, 2);
    EXPECT_EQ(gi.linear_filter_hidden, g_seen.linear_filter_hidden);
    EXPECT_EQ(gi.memcard_slots, g_seen.memcard_slots);
}
