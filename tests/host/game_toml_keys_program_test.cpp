// A game.toml key a reader takes is not called ignored on the player's start nor by
// game_config_check: [video] fov_scale, read by the projection scale after the file's own load,
// is applied without a line; a misspelling of it is said, with the guess.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(GameTomlKeysProgram, FovScaleIsTakenWithoutALineAndAMisspellingIsSaid) {
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const std::string demo_toml = slurp(fs::path(cvx_test::program_as_built()).parent_path() / "game.toml");
    ASSERT_NE(demo_toml.find("[game]"), std::string::npos);
    const fs::path checker = fs::path(cvx_test::program_exe()).parent_path() / "game_config_check";
    const struct {
        const char* video;
        const char* said;  // empty: no line about [video]
    } cases[] = {
        {"fov_scale = 1.25\n", ""},
        {"fov_scael = 1.25\n", "[video] fov_scael: not a key of this table; ignored (did you mean fov_scale? "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        std::ofstream(dir / "bin" / "game.toml") << demo_toml << "\n[video]\n" << c.video;
        std::string run, check;
        EXPECT_EQ(cvx_test::run_command("cd " + cvx_test::shell_quote(dir.path()) + " && SDL_AUDIODRIVER=dummy timeout 60 " +
                                            cvx_test::shell_quote(exe) + " --no-launcher --headless --disc " +
                                            cvx_test::shell_quote(kDemo) + " --exit-at-frame 3 2>&1",
                                        &run),
                  0)
            << run;
        EXPECT_EQ(cvx_test::run_command(cvx_test::shell_quote(checker) + " " +
                                            cvx_test::shell_quote(dir / "bin" / "game.toml") + " 2>&1 >/dev/null",
                                        &check),
                  0)
            << check;
        for (const std::string* out : {&run, &check}) {
            if (*c.said) EXPECT_NE(out->find(c.said), std::string::npos) << *out;
            else if (out == &run) EXPECT_EQ(out->find("[video]"), std::string::npos) << *out;
        }
        // The checker shows the scale as the program reads it.
        if (!*c.said) EXPECT_NE(check.find("[video] fov_scale 1.25: the program's field-of-view scale"), std::string::npos) << check;
    }
}
