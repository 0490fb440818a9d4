// Values the installed program does not take are each named in one line at the start, and the
// default stays: settings.toml words and numbers outside what a key takes, a fast-forward speed
// from the environment, game.toml's region and unknown keys, and saved game options that do not
// parse or lie outside their range. (config.ini's [KeyMap], read for a window, is checked with
// one in the display tests.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

TEST(DroppedValuesProgram, EachDroppedValueIsNamedAndTheDefaultKept) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    std::ofstream(dir / "bin" / "settings.toml")
        << "[video]\nvsync = \"sometimes\"\naspect_ratio = \"banana\"\nrenderer = \"vulkanx\"\n"
           "frame_interpolation_fps = 30\n[hotkeys]\nfast_forward_mode = \"forever\"\nrewind_pad = 99999999\n"
           "[controller]\np1_mode = \"sideways\"\np1_device = \"toaster\"\nmouse_sensitivity = 500.0\n";
    std::ofstream(dir / "game.toml") << "[game]\nname = \"Demo\"\nregion = \"MARS\"\ncolour = \"blue\"\nexe = \"x.exe\"\n"
                                        "load_address = \"80010000\"\ntext_size = \"1000\"\ndisc = \""
                                     << kDemo.string() << "\"\n";
    std::ofstream(dir / "game_options.toml") << "[[option]]\nname = \"difficulty\"\naddr = \"80100000\"\nsize = 1\n"
                                                "[[option]]\nname = \"volume_level\"\naddr = \"80100001\"\nsize = 1\n"
                                                "max = 100\n";
    fs::create_directories(dir / "saves");
    std::ofstream(dir / "saves" / "game.options") << "format_version=1\ndifficulty=abc\nvolume_level=150\n";
    std::string out;
    const int status = cvx_test::run_command(
        "cd " + cvx_test::shell_quote(dir.path()) + " && PSX_FAST_FORWARD_SPEED=abc timeout 60 " +
            cvx_test::shell_quote(exe) + " --no-launcher --headless --exit-at-frame 3 --game " +
            cvx_test::shell_quote(dir / "game.toml") + " --memcard-dir " + cvx_test::shell_quote(dir / "saves") + " 2>&1",
        &out);
    EXPECT_EQ(status, 0) << out;
    const std::string options = (dir / "saves" / "game.options").string();
    const char* const lines[] = {
        "corvantix: settings.toml [video] vsync: \"sometimes\" is not one of on, vsync, off, immediate, adaptive, vrr; "
        "the default is used\n",
        "corvantix: settings.toml [video] aspect_ratio: \"banana\" is not a ratio such as \"4:3\" or \"16:9\"; the "
        "default is used\n",
        "corvantix: settings.toml [video] renderer: \"vulkanx\" is not one of software, opengl, vulkan; the default is "
        "used\n",
        "corvantix: settings.toml [video] frame_interpolation_fps: 30 is neither 0 (the display's rate) nor 90 or "
        "more; the default is used\n",
        "corvantix: settings.toml [hotkeys] fast_forward_mode: \"forever\" is not one of hold, toggle; the default is "
        "used\n",
        "corvantix: settings.toml [hotkeys] rewind_pad: 99999999 is outside 0-2098151; the default is used\n",
        "corvantix: settings.toml [controller] p1_mode: \"sideways\" is not one of analog, digital, negcon, hybrid; "
        "analog is used\n",
        "corvantix: settings.toml [controller] p1_device: \"toaster\" is not one of keyboard, mouse, guncon, gamepad, "
        "none or a controller's key; the default is used\n",
        "corvantix: settings.toml [controller] mouse_sensitivity: 500 is outside 0.05-10; the default is used\n",
        "corvantix: PSX_FAST_FORWARD_SPEED=abc is not a speed from 1 to 16 (or max); the player's speed is used\n",
        "corvantix: game.toml [game] region: \"MARS\" is not NTSC-U, NTSC-J or PAL; ignored\n",
        // The keys it might have meant follow, and a misspelt one is named.
        "corvantix: game.toml [game] colour: not a key of this table; ignored (known keys: disc, disc_crc, ",
        // The port keeps its default device, not the word it was given.
        "corvantix: port 1 device keyboard, ",
    };
    for (const char* line : lines) EXPECT_TRUE(cvx_test::contains(out, line)) << line << "\n" << out;
    EXPECT_TRUE(cvx_test::contains(out, "corvantix: game options " + options +
                                            ": difficulty = abc is not a number; the game's default is kept\n"))
        << out;
    EXPECT_TRUE(cvx_test::contains(out, "corvantix: game options " + options +
                                            ": volume_level = 150 is outside 0-100; the game's default is kept\n"))
        << out;
    EXPECT_FALSE(cvx_test::contains(out, "toaster, ")) << out;
}


// Environment values the program takes over a choice, or does not take at all, are each said in a
// line: PSX_LANG over the player's language, a PSX_DEBUG_SERVER that is neither 0 nor 1. And the
// WAV file --capture-wav makes is 0644 under umask 000, as every file the program makes.
TEST(DroppedValuesProgram, EnvironmentValuesAreSaidAndTheWavIsThePlayersAlone) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const fs::path wav = dir / "out.wav";
    std::string out;
    const int status = cvx_test::run_command(
        "cd " + cvx_test::shell_quote(dir.path()) + " && umask 000 && PSX_LANG=xx PSX_DEBUG_SERVER=2 timeout 60 " +
            cvx_test::shell_quote(exe) + " --no-launcher --headless --exit-at-frame 3 --disc " +
            cvx_test::shell_quote(kDemo) + " --capture-wav " + cvx_test::shell_quote(wav) + " 2>&1",
        &out);
    EXPECT_EQ(status, 0) << out;
    for (const char* line : {"corvantix: translation language xx from PSX_LANG",
                             "corvantix: PSX_DEBUG_SERVER=2 is neither 0 nor 1; not taken (the debug server follows "
                             "--debug-server and the settings)\n"}) {
        EXPECT_TRUE(cvx_test::contains(out, line)) << line << "\n" << out;
    }
    size_t said = 0;
    for (size_t at = out.find("PSX_DEBUG_SERVER=2"); at != std::string::npos; at = out.find("PSX_DEBUG_SERVER=2", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << out;
    struct stat st {};
    ASSERT_EQ(::stat(wav.c_str(), &st), 0) << out;
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
