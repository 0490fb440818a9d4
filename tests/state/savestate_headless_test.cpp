// The built program end to end: a headless run saves a slot at frame 120 (through the test
// hook), and later runs started from that slot (PSX_LOAD_SLOT, --load-state) capture exactly the
// frames the uninterrupted run captured after frame 120.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/program_run.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program as built, in a folder of its own: what a run writes beside the program
// never lands in the build's folder.
std::string exe() { return cvx_test::program_as_built(); }
const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

int run(const std::string& env, const fs::path& states, const std::string& extra, const fs::path& frames,
        int from, int to) {
    const std::string cmd = env + " " + exe() + " --no-launcher --headless --memcard-dir " + states.string() +
                            " --disc " + kDemo.string() + " --capture-out " + frames.string() + " --capture-from " +
                            std::to_string(from) + " --capture-to " + std::to_string(to) + " --exit-at-frame " +
                            std::to_string(to) + " " + extra + " >/dev/null 2>&1";
    return cvx_test::run_command(cmd);
}

std::string frame(const fs::path& dir, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.png", n);
    return (dir / name).string();
}

TEST(SavestateHeadless, RunsStartedFromASavedSlotCaptureTheSameFrames) {
    cvx_test::TempDir dir;
    const fs::path states = dir / "states";
    ASSERT_EQ(run("CORVANTIX_TEST_SAVE_AT=120:2", states, "", dir / "a", 121, 160), 0);
    const fs::path slot = cvx_test::slot_file_in(states / "openbios", 2);
    ASSERT_TRUE(fs::exists(slot));
    fs::copy_file(slot, dir / "start.pst");

    ASSERT_EQ(run("PSX_LOAD_SLOT=2", states, "", dir / "b", 1, 40), 0);
    ASSERT_EQ(run("", dir / "other", "--load-state " + (dir / "start.pst").string(), dir / "c", 1, 40), 0);
    for (int k = 1; k <= 40; ++k) {
        ASSERT_TRUE(fs::exists(frame(dir / "a", 120 + k))) << k;
        EXPECT_EQ(cvx_test::run_command("cmp -s " + frame(dir / "a", 120 + k) + " " + frame(dir / "b", k)), 0)
            << "PSX_LOAD_SLOT, frame " << k;
        EXPECT_EQ(cvx_test::run_command("cmp -s " + frame(dir / "a", 120 + k) + " " + frame(dir / "c", k)), 0)
            << "--load-state, frame " << k;
    }

    // A start state the checker refuses stops the start instead of recording another run.
    std::FILE* f = std::fopen((dir / "start.pst").c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fputs("XXXX", f);
    std::fclose(f);
    EXPECT_EQ(run("", dir / "other", "--load-state " + (dir / "start.pst").string(), dir / "d", 1, 5), 2);

    // PSX_LOAD_SLOT values outside 0..11 are reported and the run starts normally.
    for (const char* v : {"12", "-1", "3x"}) {
        std::string out;
        EXPECT_EQ(cvx_test::run_command("PSX_LOAD_SLOT=" + std::string(v) + " " + exe() +
                                            " --no-launcher --headless --memcard-dir " + states.string() + " --disc " +
                                            kDemo.string() + " --exit-at-frame 3 2>&1",
                                        &out),
                  0);
        EXPECT_NE(out.find("corvantix: PSX_LOAD_SLOT=" + std::string(v) + " ignored (expected 0..11)\n"), std::string::npos)
            << out;
    }
}

}  // namespace
