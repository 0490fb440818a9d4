// The command line: option table order, path values with blanks, values that look like options,
// positional BIOS arguments.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/cmdline.h"
#include "support/machine_fixture.h"

namespace {

using CorvantixV4::NetplayOptions;
using CorvantixV4::StartOptions;
using CorvantixV4::TakenValues;

struct Parsed {
    StartOptions opt;
    NetplayOptions net;
    TakenValues taken;
    std::string err;
};

void parse(Parsed& p, std::vector<std::string> words) {
    words.insert(words.begin(), "corvantix");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    p.taken.reserve(words.size());
    g_headless = g_hidden_window = g_headless_opengl = 0;
    testing::internal::CaptureStderr();
    CorvantixV4::parse_command_line(static_cast<int>(words.size()), argv.data(), p.opt, p.net, p.taken);
    p.err = testing::internal::GetCapturedStderr();
}

class CommandLine : public ::testing::Test {
protected:
    void TearDown() override { g_headless = g_hidden_window = g_headless_opengl = 0; }
};

TEST_F(CommandLine, DefaultsAndSimpleOptions) {
    Parsed p;
    parse(p, {});
    EXPECT_STREQ(p.opt.bios_path, PSX_DEFAULT_BIOS_PATH);
    EXPECT_FALSE(p.opt.bios_given);
    EXPECT_EQ(p.opt.disc_path, nullptr);
    EXPECT_EQ(p.opt.renderer_request, -1);

    Parsed q;
    parse(q, {"--renderer", "software", "--debug-port", "12x", "--no-game-mode", "--headless", "--net-peer",
              std::string(80, 'p'), "--unknown"});
    EXPECT_EQ(q.opt.renderer_request, 0);
    EXPECT_EQ(q.opt.debug_port, 12);
    EXPECT_EQ(q.opt.game_mode_override, 0);
    EXPECT_EQ(g_headless, 1);
    EXPECT_TRUE(q.opt.launcher_suppressed);
    EXPECT_TRUE(q.net.enabled);
    EXPECT_EQ(std::string(q.net.peer), std::string(63, 'p'));
}

TEST_F(CommandLine, ValuesAreTakenEvenWhenTheyLookLikeOptions) {
    Parsed p;
    parse(p, {"--window-title", "--headless"});
    EXPECT_STREQ(p.opt.window_title, "--headless");
    EXPECT_EQ(g_headless, 0);
    EXPECT_FALSE(p.opt.launcher_suppressed);

    Parsed r;
    parse(r, {"--renderer", "metal", "--hidden-window"});
    EXPECT_EQ(r.opt.renderer_request, -1);
    EXPECT_EQ(g_hidden_window, 1);

    Parsed b;  // a trailing --bios has no value and changes nothing
    parse(b, {"--no-launcher", "--bios"});
    EXPECT_FALSE(b.opt.bios_given);
    EXPECT_TRUE(b.opt.launcher_suppressed);
}

TEST_F(CommandLine, PathValuesWithBlanks) {
    cvx_test::TempDir tmp;
    const std::string dir = tmp.path().string();
    std::ofstream(tmp / "my disc.cue") << "x";
    Parsed p;
    parse(p, {"--disc", dir + "/my", "disc.cue", "--headless"});
    EXPECT_EQ(std::string(p.opt.disc_path), dir + "/my disc.cue");
    EXPECT_EQ(g_headless, 1);
    EXPECT_FALSE(p.opt.bios_given);

    // No joined run exists: the first word alone, the second becomes the positional BIOS.
    Parsed q;
    parse(q, {"--disc", dir + "/none", "other.bin", "third.bin"});
    EXPECT_EQ(std::string(q.opt.disc_path), dir + "/none");
    EXPECT_STREQ(q.opt.bios_path, "other.bin");
    EXPECT_TRUE(q.opt.bios_given);
    EXPECT_NE(q.err.find("corvantix: ignoring unexpected positional argument after BIOS selection: third.bin"),
              std::string::npos);
}

TEST_F(CommandLine, CaptureOptionsReachTheCaptureAndSuppressTheLauncher) {
    Parsed p;
    parse(p, {"--exit-at-frame", "5", "--disc", "x.cue"});
    EXPECT_STREQ(p.opt.disc_path, "x.cue");
    EXPECT_EQ(p.opt.renderer_request, 1);
    EXPECT_TRUE(p.opt.launcher_suppressed);
    EXPECT_EQ(g_hidden_window, 1);
}

}  // namespace
