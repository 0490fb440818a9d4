// The whole program run twice on the demo disc, interpreter fast path off and on: the captured
// frames, the WAV, the console output and the per-vblank log of cycles, instruction count and
// the hashes of the CPU record and RAM must be byte-identical.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

std::string without_paths(const std::string& text, const std::string& dir) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        for (size_t at; (at = line.find(dir)) != std::string::npos;) line.erase(at, dir.size());
        out += line + "\n";
    }
    return out;
}

TEST(InterpFastRun, DemoDiscRunsTheSameWithTheFastPathOffAndOn) {
    const fs::path disc = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";
    ASSERT_TRUE(fs::exists(disc));
    cvx_test::TempDir dir;
    std::string console[2];
    for (int fast = 0; fast < 2; ++fast) {
        const fs::path out = dir / std::to_string(fast);
        fs::create_directories(out);
        const std::string cmd = "PSX_INTERP_FAST=" + std::to_string(fast) + " PSX_VBLANK_STATE_LOG=" +
                                (out / "vblank.log").string() + " " + cvx_test::program_as_built() +
                                " --no-launcher --headless --disc " + disc.string() + " --capture-out " +
                                (out / "frames").string() + " --capture-to 300 --capture-every 25 --capture-wav " +
                                (out / "sound.wav").string() + " 2>&1";
        ASSERT_EQ(cvx_test::run_command(cmd, &console[fast]), 0) << console[fast];
        console[fast] = without_paths(console[fast], out.string());
    }
    EXPECT_EQ(console[0], console[1]);
    const fs::path a = dir / "0", b = dir / "1";
    const auto log = cvx_test::read_file(a / "vblank.log");
    EXPECT_GT(log.size(), 300u * 40u) << "one line per vblank";
    EXPECT_EQ(log, cvx_test::read_file(b / "vblank.log"));
    EXPECT_EQ(cvx_test::read_file(a / "sound.wav"), cvx_test::read_file(b / "sound.wav"));
    int frames = 0;
    for (const auto& e : fs::directory_iterator(a / "frames")) {
        EXPECT_EQ(cvx_test::read_file(e.path()), cvx_test::read_file(b / "frames" / e.path().filename()))
            << e.path().filename();
        ++frames;
    }
    EXPECT_EQ(frames, 13);
}

}  // namespace
