// Values of game.toml and settings.toml that must reach the running session, checked on the
// built program: the players' devices and pad modes at the serial port (tests/guest/pad_types.c
// prints the status and id bytes the kernel's pad driver read from both ports: 0x41 digital pad,
// 0x73 analog pad, status ff none), the title's site tables, the high-quality SPU mix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program in a folder of its own: what a run writes beside the program never lands
// in the build's folder.
std::string exe() {
    static const cvx_test::TempDir dir;
    static const std::string copy = cvx_test::install_program(dir / "bin").string();
    return copy;
}

std::string q(const fs::path& p) { return cvx_test::shell_quote(p); }

bool has(const std::string& text, const std::string& what) { return cvx_test::contains(text, what); }

TEST(SessionValuesProgram, TitleAndPlayerDevicesReachTheSerialPort) {
    cvx_test::TempDir tmp;
    ASSERT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(tmp / "disc") +
                                    " --file-from ABCD_123.45=" + q(CVX_GUEST_DIR "/pad_types.exe") + " >/dev/null"),
              0);
    cvx_test::install_program(tmp / "bin");
    std::ofstream(tmp / "game.toml") << "[game]\nname = \"Pads\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                        "load_address = \"80010000\"\ntext_size = \"1000\"\n[reriduiler]\n"
                                        "seeds = \"seeds.txt\"\n[controller]\np1_device = \"gamepad\"\n"
                                        "p1_mode = \"digital\"\np2_device = \"keyboard\"\np2_mode = \"analog\"\n"
                                        "deadzone = 5000\n";
    const std::string run = "cd " + q(tmp.path()) + " && timeout 60 " + q(tmp / "bin" / "corvantix") +
                            " --headless --game " + q(tmp / "game.toml") + " --disc " + q(tmp / "disc" / "disc.cue") +
                            " 2>&1";
    struct Case {
        const char* settings;  // settings.toml beside the program, "" for none
        const char* guest;     // what the guest read
        const char* port1;     // the start-up's line for port 1
    };
    const Case cases[] = {
        {"", "pad_types p1 0 41 p2 0 73\n", "corvantix: port 1 device gamepad, digital pad, deadzone 5000\n"},
        {"[controller]\np1_mode = \"analog\"\np1_deadzone = 1234\np2_device = \"none\"\n", "pad_types p1 0 73 p2 ff",
         "corvantix: port 1 device gamepad, analog pad, deadzone 1234\n"},
    };
    for (const Case& c : cases) {
        fs::remove(tmp / "bin" / "settings.toml");
        if (*c.settings) std::ofstream(tmp / "bin" / "settings.toml") << c.settings;
        std::string out;
        EXPECT_EQ(cvx_test::run_command(run, &out), 0) << out;
        EXPECT_TRUE(has(out, c.guest)) << out;
        EXPECT_TRUE(has(out, c.port1)) << out;
    }
}

// game.toml's widescreen, draw-distance and immediate-patch tables reach their owners' setters
// (the start-up line counts what each kept).
TEST(SessionValuesProgram, TitleSiteTablesReachTheirOwners) {
    cvx_test::TempDir tmp;
    ASSERT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(tmp / "disc") +
                                    " --file-from ABCD_123.45=" + q(CVX_GUEST_DIR "/pad_types.exe") + " >/dev/null"),
              0);
    std::ofstream(tmp / "game.toml") << "[game]\nname = \"Sites\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                        "load_address = \"80010000\"\ntext_size = \"1000\"\n[reriduiler]\n"
                                        "seeds = \"seeds.txt\"\n[widescreen.cull]\nbias_sites = [\"80030000\", "
                                        "\"80030010\"]\n[[draw_distance.clamp]]\naddress=\"80012340\"\n"
                                        "expected=\"24420010\"\nreg=2\nmax=100\n[[mod_immediate.sites]]\n"
                                        "address=\"80012344\"\nexpected=\"24420010\"\ngroup=1\nvalues=[5, 6]\n";
    std::string out;
    EXPECT_EQ(cvx_test::run_command("cd " + q(tmp.path()) + " && timeout 60 " + q(exe()) + " --headless --game " +
                                        q(tmp / "game.toml") + " --disc " + q(tmp / "disc" / "disc.cue") + " 2>&1",
                                    &out),
              0)
        << out;
    EXPECT_TRUE(has(out, "corvantix: site tables: 2 widescreen, 0 dome, 1 draw-distance clamp, 1 immediate patch\n"))
        << out;
}

// The high-quality SPU mix follows the title's spu_hq, and the player's [audio] spu_hq over it.
TEST(SessionValuesProgram, HighQualitySpuMixFromTitleAndPlayer) {
    cvx_test::TempDir tmp;
    ASSERT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(tmp / "disc") +
                                    " --file-from ABCD_123.45=" + q(CVX_GUEST_DIR "/pad_types.exe") + " >/dev/null"),
              0);
    cvx_test::install_program(tmp / "bin");
    const char* line = "corvantix: SPU float-shadow enabled (verified-enhancement)";
    struct Case {
        const char* title;     // game.toml's [audio] lines
        const char* settings;  // settings.toml
        bool on;
    };
    const Case cases[] = {
        {"", "", false},
        {"[audio]\nspu_hq = true\n", "", true},
        {"[audio]\nspu_hq = true\n", "[audio]\nspu_hq = false\n", false},
        {"", "[audio]\nspu_hq = true\n", true},
    };
    for (const Case& c : cases) {
        std::ofstream(tmp / "game.toml") << "[game]\nname = \"Hq\"\nid = \"ABCD-12345\"\nexe = \"x.exe\"\n"
                                            "load_address = \"80010000\"\ntext_size = \"1000\"\n[reriduiler]\n"
                                            "seeds = \"seeds.txt\"\n"
                                         << c.title;
        std::ofstream(tmp / "bin" / "settings.toml") << c.settings;
        std::string out;
        EXPECT_EQ(cvx_test::run_command("cd " + q(tmp.path()) + " && timeout 60 " + q(tmp / "bin" / "corvantix") +
                                            " --headless --game " + q(tmp / "game.toml") + " --disc " +
                                            q(tmp / "disc" / "disc.cue") + " 2>&1",
                                        &out),
                  0)
            << out;
        EXPECT_EQ(has(out, line), c.on) << c.title << " / " << c.settings << "\n" << out;
    }
}

}  // namespace
