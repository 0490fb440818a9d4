// A player breaks settings.toml twice (two starts of the built program, each after a bad edit):
// both broken files are kept, under the names the warnings give, and neither start fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

TEST(BrokenSettingsProgram, EachBrokenFileIsKeptUnderTheNameItsWarningGives) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const fs::path settings = dir / "bin" / "settings.toml";
    const std::string edits[] = {"[video]\nwindow_width = 1920\nrenderer = \n", "[audio\nvolume = 50\n",
                                 "[video]\nrenderer = \"opengl\"\n\"unterminated\n"};
    const fs::path kept[] = {dir / "bin" / "settings.toml.bad", dir / "bin" / "settings.toml.bad.1",
                             dir / "bin" / "settings.toml.bad.2"};
    for (size_t i = 0; i < 3; ++i) {
        cvx_test::write_text(settings, edits[i]);
        std::string out;
        const int status = cvx_test::run_command("timeout 60 " + cvx_test::shell_quote(exe) +
                                                     " --no-launcher --headless --exit-at-frame 3 --disc " +
                                                     cvx_test::shell_quote(kDemo) + " 2>&1",
                                                 &out);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("The broken file was preserved as:\n" + kept[i].string() + "\n"), std::string::npos) << out;
        for (size_t k = 0; k <= i; ++k) EXPECT_EQ(cvx_test::read_text(kept[k]), edits[k]) << kept[k];
    }
}

}  // namespace
