// The overlay shard cache's game folder when game.toml names no id: a folder of its own ("game"),
// not an empty path component, through the built program on the demo disc.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

TEST(OverlayCacheFolder, AGameWithoutAnIdGetsAGameFolder) {
    cvx_test::TempDir tmp;
    const fs::path exe = cvx_test::install_program(tmp / "bin");
    const fs::path demo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";
    std::ofstream(tmp / "bin" / "game.toml") << "[game]\nname = \"Demo\"\nexe = \"DEMO.EXE\"\nload_address = \"80010000\"\n"
                                                "text_size = \"1000\"\ndisc = \"" << demo.string() << "\"\n"
                                                "[reriduiler]\nseeds = \"seeds.txt\"\n[runtime]\noverlay_cache = true\n";
    std::string out;
    EXPECT_EQ(cvx_test::run_command(exe.string() + " --no-launcher --headless --disc " + demo.string() +
                                        " --exit-at-frame 5 2>&1",
                                    &out),
              0)
        << out;
    EXPECT_NE(out.find("corvantix: overlay shard cache " + (tmp / "bin" / "cache").string() + "/game/{gcc,tcc}/"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("cache//"), std::string::npos) << out;
}
