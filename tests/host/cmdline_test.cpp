// The command line: option table order, path values with blanks, values that look like options,
// positional BIOS arguments.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/capture.h"
#include "host/cmdline.h"
#include "support/machine_fixture.h"

namespace {

using CorvantixV4::NetplayOptions;
using CorvantixV4::StartOptions;
using CorvantixV4::TakenValues;

// Holds what one parse leaves behind. The tests read C strings such as opt.bios_path after parse
// has returned and its argument words are gone, so taken stays here beside the options, where
// taken values can outlive the words.
struct Parsed {
    StartOptions opt;
    NetplayOptions net;
    TakenValues taken;
    std::string err;
};

// Runs the real parser on words as main would get them: the program name goes in front, so the
// caller lists just the options. The words are taken by value because argv needs writable
// characters.
void parse(Parsed& p, std::vector<std::string> words) {
    words.insert(words.begin(), "corvantix");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    // The closing null is not counted: argc is words.size(), and argv has one entry more, as in
    // main.
    argv.push_back(nullptr);
    // Room for one entry per word is made before parsing; a container that grew halfway would move
    // its strings, and pointers already stored in the options could go stale.
    p.taken.reserve(words.size());
    // These flags are globals, and some tests parse more than once; without the reset, a flag set
    // by the first command line would still be seen after the second.
    g_headless = g_hidden_window = g_headless_opengl = 0;
    testing::internal::CaptureStderr();
    CorvantixV4::parse_command_line(static_cast<int>(words.size()), argv.data(), p.opt, p.net, p.taken);
    p.err = testing::internal::GetCapturedStderr();
}

class CommandLine : public ::testing::Test {
protected:
    // The last parse of a test may leave flags at 1, so they are cleared for whichever test runs
    // next in this process.
    void TearDown() override { g_headless = g_hidden_window = g_headless_opengl = 0; }
};

TEST_F(CommandLine, DefaultsAndSimpleOptions) {
    Parsed p;
    parse(p, {});
    EXPECT_STREQ(p.opt.bios_path, PSX_DEFAULT_BIOS_PATH);
    EXPECT_FALSE(p.opt.bios_given);
    EXPECT_EQ(p.opt.disc_path, nullptr);
    // -1 means that no renderer was asked for; "software" below gives 0.
    EXPECT_EQ(p.opt.renderer_request, -1);

    Parsed q;
    // The 80-letter peer name is cut to 63 characters, and the unknown last option does not count
    // as a usage error: usage_error stays empty.
    parse(q, {"--renderer", "software", "--debug-port", "12", "--no-game-mode", "--headless", "--net-peer",
              std::string(80, 'p'), "--unknown"});
    EXPECT_EQ(q.opt.renderer_request, 0);
    EXPECT_EQ(q.opt.debug_port, 12);
    EXPECT_EQ(q.opt.usage_error, "");
    EXPECT_EQ(q.opt.game_mode_override, 0);
    EXPECT_EQ(g_headless, 1);
    EXPECT_TRUE(q.opt.launcher_suppressed);
    EXPECT_TRUE(q.net.enabled);
    EXPECT_EQ(std::string(q.net.peer), std::string(63, 'p'));
}

// A port is a whole number from 1 to 65535: "12x" is not 12, and 99999999999 is no port at all.
TEST_F(CommandLine, ADebugPortIsAWholeNumberInRange) {
    // 0 and 65536 lie just outside the range on either side. "-1" starts with a dash and is still
    // taken as the value, then refused, and the empty word is quoted back as "".
    for (const char* bad : {"12x", "0", "-1", "65536", "abc", "99999999999", ""}) {
        Parsed p;
        parse(p, {"--debug-port", bad});
        EXPECT_EQ(p.opt.debug_port, -1) << bad;
        EXPECT_EQ(p.opt.usage_error, std::string("--debug-port takes a port from 1 to 65535, not \"") + bad + "\"") << bad;
    }
    Parsed top;
    parse(top, {"--debug-port", "65535"});
    EXPECT_EQ(top.opt.debug_port, 65535);
    EXPECT_EQ(top.opt.usage_error, "");
}

TEST_F(CommandLine, ValuesAreTakenEvenWhenTheyLookLikeOptions) {
    Parsed p;
    // The title swallows the word after it, so "--headless" is text here and neither sets the flag
    // nor suppresses the launcher.
    parse(p, {"--window-title", "--headless"});
    EXPECT_STREQ(p.opt.window_title, "--headless");
    EXPECT_EQ(g_headless, 0);
    EXPECT_FALSE(p.opt.launcher_suppressed);

    Parsed r;
    // An unknown renderer name leaves the request at -1 but is still used up as the value, and
    // parsing goes on: --hidden-window after it takes effect.
    parse(r, {"--renderer", "metal", "--hidden-window"});
    EXPECT_EQ(r.opt.renderer_request, -1);
    EXPECT_EQ(g_hidden_window, 1);

    Parsed b;  // a trailing --bios has no value: the BIOS stays unchosen and start-up must end
    parse(b, {"--no-launcher", "--bios"});
    EXPECT_FALSE(b.opt.bios_given);
    EXPECT_TRUE(b.opt.launcher_suppressed);
    // The fault appears twice: kept in usage_error without a prefix, and printed to stderr with
    // the program name and a newline.
    EXPECT_EQ(b.opt.usage_error, "--bios needs a value");
    EXPECT_EQ(b.err, "corvantix: --bios needs a value\n");
}

TEST_F(CommandLine, MissingOrRefusedValuesAreReportedNotPassedOver) {
    struct Case {
        std::vector<std::string> words;
        const char* error;  // the kept fault, "" for none
    };
    // A capture option's fault is kept as one general text that points to the message already
    // printed. "63x480" shows that a value which is present can be refused too, and the last row
    // must leave no fault.
    const Case cases[] = {
        {{"--headless", "--disc"}, "--disc needs a value"},
        {{"--memcard-dir"}, "--memcard-dir needs a value"},
        {{"--net-delay"}, "--net-delay needs a value"},
        {{"--capture-out"}, "a capture option was refused (see the message above)"},
        {{"--capture-size", "63x480"}, "a capture option was refused (see the message above)"},
        {{"--game", "a.toml", "--window-title"}, "--window-title needs a value"},
        {{"--replay-fast", "--headless"}, ""},
    };
    for (const Case& c : cases) {
        // Capture settings outlive a parse, so they are reset before each case, and once more
        // after the loop for later tests.
        psx_capture_reset();
        Parsed p;
        parse(p, c.words);
        EXPECT_EQ(p.opt.usage_error, c.error) << c.words[0];
    }
    psx_capture_reset();
}

TEST_F(CommandLine, PathValuesWithBlanks) {
    cvx_test::TempDir tmp;
    const std::string dir = tmp.path().string();
    std::ofstream(tmp / "my disc.cue") << "x";
    Parsed p;
    // A path with a blank arrives as two words. The parser joins them because the joined file
    // exists on disk; bios_given staying false shows that "disc.cue" was not also read as a
    // positional BIOS.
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
    // x.cue does not exist, yet it is kept as given. Without --renderer or --hidden-window on the
    // line, the renderer request still becomes 1 and the window is hidden.
    parse(p, {"--exit-at-frame", "5", "--disc", "x.cue"});
    EXPECT_STREQ(p.opt.disc_path, "x.cue");
    EXPECT_EQ(p.opt.renderer_request, 1);
    EXPECT_TRUE(p.opt.launcher_suppressed);
    EXPECT_EQ(g_hidden_window, 1);
}

}  // namespace

namespace {

TEST(CommandLineHelp, AskedOnlyAsAWordOfItsOwn) {
    // A help word counts when it stands where an option may stand: after the complete pair "--disc
    // a.iso" it does, as the value of --window-title it does not. "--helpful" shows that a
    // matching beginning is not enough.
    const struct {
        std::vector<std::string> words;
        bool help;
    } cases[] = {
        {{"--help"}, true},
        {{"-h"}, true},
        {{"--no-launcher", "--disc", "a.iso", "-h"}, true},
        {{"--window-title", "--help"}, false},  // the title's value
        {{"--capture-out", "-h"}, false},
        {{"--helpful"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "corvantix");
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        EXPECT_EQ(CorvantixV4::command_line_asks_help(static_cast<int>(words.size()), argv.data()), c.help)
            << (c.words.empty() ? "(none)" : c.words.back());
    }
    // Every option the loop takes is in the list.
    const std::string text = CorvantixV4::command_line_help_text();
    // This list is kept by hand, so a new option needs its name added here to be checked against
    // the help text.
    for (const char* o : {"--disc", "--bios", "--game", "--memcard-dir", "--replay", "--launcher", "--no-launcher",
                          "--renderer", "--window-title", "--headless", "--headless-opengl", "--hidden-window",
                          "--debug-port", "--capture-out", "--capture-wav", "--input-script", "--load-state",
                          "--exit-at-frame", "--net-peer", "--launcher-disc-check", "--audit-mod-plugins"})
        EXPECT_NE(text.find(o), std::string::npos) << o;
}

}  // namespace
