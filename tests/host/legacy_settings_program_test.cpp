// An upgrading player's enhancement choices, kept by earlier versions as built-in mod selections in
// mods/state.toml, become settings.toml values at the first start of the installed program, once;
// a state file that cannot be read is named in one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <toml.hpp>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LegacySettingsProgram : public ::testing::Test {
protected:
    cvx_test::TempDir dir;
    fs::path exe;
    void SetUp() override {
        ASSERT_TRUE(fs::exists(kDemo));
        exe = cvx_test::install_program(dir / "bin");
        fs::create_directories(dir / "bin" / "mods");
    }
    int run(std::string* out) {
        return cvx_test::run_command("cd " + cvx_test::shell_quote(dir.path()) + " && SDL_AUDIODRIVER=dummy timeout 60 " +
                                         cvx_test::shell_quote(exe) + " --no-launcher --headless --disc " +
                                         cvx_test::shell_quote(kDemo) + " --exit-at-frame 3 2>&1",
                                     out);
    }
};

TEST_F(LegacySettingsProgram, OldSelectionsBecomeSettingsOnceAndTheGameUsesThem) {
    std::ofstream(dir / "bin" / "mods" / "state.toml")
        << "format_version = 2\n\n"
           "[[package]]\nid = \"psx.enhancement.internal-resolution\"\nenabled = true\n\n"
           "[[feature]]\npackage_id = \"psx.enhancement.internal-resolution\"\nid = \"internal-resolution\"\n"
           "enabled = true\n[feature.values]\nresolution = \"6x\"\n\n"
           "[[feature]]\npackage_id = \"psx.enhancement.enhanced-audio\"\nid = \"enhanced-audio\"\nenabled = true\n";
    // The player's own choice of another setting stays.
    std::ofstream(dir / "bin" / "settings.toml") << "[video]\nrenderer = \"software\"\n";
    std::string out;
    ASSERT_EQ(run(&out), 0) << out;
    EXPECT_NE(out.find("corvantix: player settings: Internal resolution 6x\n"), std::string::npos) << out;
    const fs::path settings = dir / "bin" / "settings.toml";
    std::istringstream text(slurp(settings));
    const toml::value doc = toml::parse(text, "settings.toml");
    EXPECT_TRUE(toml::find<bool>(doc, "legacy_builtin_settings_migrated"));
    EXPECT_EQ(toml::find<std::string>(doc, "video", "internal_resolution"), "6x");
    EXPECT_EQ(toml::find<std::string>(doc, "video", "renderer"), "software");
    EXPECT_TRUE(toml::find<bool>(doc, "audio", "spu_hq"));
    EXPECT_EQ(out.find("not preserved"), std::string::npos) << out;

    // The mark keeps a second start from carrying anything over again, even a changed choice.
    const std::string first = slurp(settings);
    std::string again;
    ASSERT_EQ(run(&again), 0) << again;
    EXPECT_EQ(slurp(settings), first);
    EXPECT_NE(again.find("corvantix: player settings: Internal resolution 6x\n"), std::string::npos) << again;
}

TEST_F(LegacySettingsProgram, ABrokenStateFileIsNamedInOneLineAndSettingsStayAsTheyWere) {
    std::ofstream(dir / "bin" / "mods" / "state.toml") << "format_version = 2\n[[package\n";
    const std::string before = "[video]\ninternal_resolution = \"2x\"\n";
    std::ofstream(dir / "bin" / "settings.toml") << before;
    std::string out;
    ASSERT_EQ(run(&out), 0) << out;
    const std::string line = "corvantix: " + (dir / "bin" / "mods" / "state.toml").string() + " cannot be read (";
    const size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string said = out.substr(at, out.find('\n', at) - at);
    EXPECT_NE(said.find("); the enhancement choices it may hold from an earlier version are not carried into "
                        "settings.toml"),
              std::string::npos)
        << said;
    EXPECT_EQ(out.find("legacy player settings were not preserved"), std::string::npos) << out;
    // Named once: the mods start that finds the same file unreadable says nothing more, and
    // nothing of the parser's picture of the file is shown.
    const std::string path = (dir / "bin" / "mods" / "state.toml").string();
    size_t named = 0;
    for (size_t p = out.find(path); p != std::string::npos; p = out.find(path, p + 1)) ++named;
    EXPECT_EQ(named, 1u) << out;
    EXPECT_EQ(out.find(" --> "), std::string::npos) << out;
    EXPECT_EQ(slurp(dir / "bin" / "settings.toml"), before);
}

}  // namespace
