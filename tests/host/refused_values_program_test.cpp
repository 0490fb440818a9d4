// Values the installed program refuses rather than bend into something else: a --debug-port that
// is no whole number from 1 to 65535, an --input-script that is a folder, documented numeric
// variables with bad values, and a settings key of megabytes (its line alone). Each is said in one
// line; the command-line ones end the start with the usage status, the others keep their default
// and play.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class RefusedValuesProgram : public ::testing::Test {
protected:
    cvx_test::TempDir dir;
    fs::path exe;
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kDemo));
        exe = cvx_test::install_program(dir / "bin");
    }
    int run(const std::string& env, const std::string& args, std::string* out) {
        return cvx_test::run_command("cd " + cvx_test::shell_quote(dir.path()) + " && " + env + " timeout 60 " +
                                         cvx_test::shell_quote(exe) + " --no-launcher --headless --disc " +
                                         cvx_test::shell_quote(kDemo) + " --exit-at-frame 3 " + args + " 2>&1",
                                     out);
    }
};

TEST_F(RefusedValuesProgram, ABadPortOrAFolderScriptEndsTheStartWithItsReason) {
    struct Case {
        std::string args, said;
    } const cases[] = {
        {"--debug-port 0", "corvantix: --debug-port takes a port from 1 to 65535, not \"0\"\n"},
        {"--debug-port -1", "corvantix: --debug-port takes a port from 1 to 65535, not \"-1\"\n"},
        {"--debug-port 65536", "corvantix: --debug-port takes a port from 1 to 65535, not \"65536\"\n"},
        {"--debug-port abc", "corvantix: --debug-port takes a port from 1 to 65535, not \"abc\"\n"},
        {"--debug-port 4370x", "corvantix: --debug-port takes a port from 1 to 65535, not \"4370x\"\n"},
        {"--debug-port 99999999999", "corvantix: --debug-port takes a port from 1 to 65535, not \"99999999999\"\n"},
        {"--input-script " + dir.path().string(),
         "corvantix capture: cannot open --input-script " + dir.path().string() + ": is not a regular file"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(run("", c.args, &out), 2) << c.args << "\n" << out;
        EXPECT_EQ(count(out, c.said), 1u) << c.args << "\n" << out;
        EXPECT_EQ(out.find("frames_written"), std::string::npos) << c.args << ": no frame was played\n" << out;
    }
}

TEST_F(RefusedValuesProgram, BadNumbersInTheEnvironmentAndAHugeSettingsKeyAreSaidAndPlayGoesOn) {
    {
        std::ofstream settings(dir / "bin" / "settings.toml");
        settings << "[video]\n" << std::string(4u << 20, 'k') << " = 1\naspect_ratio = \"banana\"\n";
    }
    std::string out;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run("PSX_REPLAY_RECORD_FRAMES=abc PSX_PRESENT_THREAD_SLOTS=9 PSX_RENDER_THREAD_FRAMES=0", "", &out), 0)
        << out;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const char* const lines[] = {
        "corvantix: PSX_REPLAY_RECORD_FRAMES=\"abc\" ignored: not a whole number from 0 to 9223372036854775807; "
        "using 0\n",
        "corvantix: PSX_PRESENT_THREAD_SLOTS=\"9\" ignored: not a whole number from 2 to 4; using 3\n",
        "corvantix: PSX_RENDER_THREAD_FRAMES=\"0\" ignored: not a whole number from 1 to 8; using 2\n",
    };
    for (const char* line : lines) EXPECT_EQ(count(out, line), 1u) << line << "\n" << out;
    // The key's line is left out before the parser, which took seconds over it; the rest is read.
    EXPECT_EQ(count(out, "corvantix: settings.toml line 2: a key or table name of more than 4096 bytes; that line is "
                         "not read\n"),
              1u)
        << out.substr(0, 4000);
    EXPECT_NE(out.find("corvantix: settings.toml [video] aspect_ratio: \"banana\" is not a ratio"), std::string::npos)
        << out.substr(0, 4000);
    EXPECT_EQ(out.find("Settings file ignored"), std::string::npos) << out.substr(0, 4000);
    EXPECT_LT(seconds, 20.0);
}

}  // namespace
