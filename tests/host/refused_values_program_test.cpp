// Values the installed program refuses rather than bend into something else: a --debug-port that
// is no whole number from 1 to 65535, an --input-script that is a folder, documented numeric
// variables with bad values, a settings key of megabytes (its line alone), settings values of the
// wrong type or word and unknown sections, and a settings file of too many tables or too long a
// text. Each is said in one line; the command-line ones end the start with the usage status, the
// others keep their default and play.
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

TEST_F(RefusedValuesProgram, SettingsValuesNotTakenAreSaidOneLineEach) {
    {
        std::ofstream settings(dir / "bin" / "settings.toml");
        settings << "[video]\naccurate_blending = \"yes\"\ninternal_resolution = 2.5\nbloom = \"lots\"\n"
                    "[flimbor_timing]\nmode = \"banana\"\n[vidoe]\nrenderer = \"software\"\n";
    }
    std::string out;
    EXPECT_EQ(run("", "", &out), 0) << out;
    const char* const lines[] = {
        "corvantix: settings.toml [video] accurate_blending: text where true or false is expected; the default is "
        "used\n",
        // A whole number there is a count of lines; a fraction is not.
        "corvantix: settings.toml [video] internal_resolution: a number where text is expected; the default is used\n",
        "corvantix: settings.toml [video] bloom: text where a number is expected; the default is used\n",
        "corvantix: settings.toml [flimbor_timing] mode: \"banana\" is not one of stock, off, medium, permissive, "
        "easy, custom; the default is used\n",
        "corvantix: settings.toml [vidoe]: not a section of settings.toml; its keys are ignored\n",
    };
    for (const char* line : lines) EXPECT_EQ(count(out, line), 1u) << line << "\n" << out;
    EXPECT_EQ(out.find("Settings file ignored"), std::string::npos) << out;
}

// A file that would cost the parser seconds is refused before it runs, in one line, and the start
// plays on the defaults at once.
TEST_F(RefusedValuesProgram, ASettingsFileOfTooManyTablesOrTooLongATextIsRefusedInOneLine) {
    std::string tables;
    for (int i = 0; i < 300000; ++i) tables += "[t" + std::to_string(i) + "]\n";
    struct Case {
        const char* name;
        std::string text, said;
    } const cases[] = {
        {"tables", tables, "settings.toml holds more than 1024 tables, more than a settings file may have; not read"},
        {"text", "[video]\npost_shader = \"" + std::string(7u << 20, 'x') + "\"\n",
         "settings.toml holds a text of more than 65536 bytes, more than a settings file may have; not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "bin" / "settings.toml.bad");
        std::ofstream(dir / "bin" / "settings.toml") << c.text;
        std::string out;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(run("", "", &out), 0) << out.substr(0, 4000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(count(out, c.said), 1u) << out.substr(0, 4000);
        EXPECT_EQ(count(out, "not read"), 1u) << out.substr(0, 4000);  // no second line from the migration
        EXPECT_TRUE(fs::exists(dir / "bin" / "settings.toml.bad"));
        EXPECT_LT(seconds, 5.0);
    }
}

}  // namespace
