// Guest programs that hold the GPU for ever, run through the built program: drawing costs guest
// time, so --exit-at-frame ends a CPU loop of full-VRAM copies or of the largest triangles
// within seconds (each frame of guest time holds only a few of them), and the host watchdog on
// one guest frame ends a run whose frame still takes too long on the host (a linked list of
// full-VRAM fills that links to itself) with a clear message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

struct RunResult {
    int status;
    std::string out;
};

// Boots the guest program `name` from a disc of its own, with `env` before the command; the
// timeout is far beyond what a bounded run needs.
RunResult run_hog(const cvx_test::TempDir& tmp, const std::string& name, const std::string& env,
                  const std::string& args) {
    const fs::path dir = tmp / name;
    EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(dir / "disc") +
                                    " --file-from ABCD_123.45=" + q(fs::path(CVX_GUEST_DIR) / (name + ".exe")) +
                                    " >/dev/null"),
              0);
    // A copy of its own: what a run writes beside the program stays in the test's folder.
    const fs::path exe = cvx_test::install_program(dir / "bin");
    RunResult r;
    r.status = cvx_test::run_command("cd " + q(dir) + " && " + env + " timeout 120 " + q(exe) +
                                         " --headless --disc " + q(dir / "disc" / "disc.cue") + " " + args + " 2>&1",
                                     &r.out);
    return r;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

TEST(GpuHogRun, ExitAtFrameBoundsACpuLoopOfHeavyDrawing) {
    cvx_test::TempDir tmp;
    for (const char* name : {"gpu_hog_copy", "gpu_hog_tri"}) {
        const RunResult r = run_hog(tmp, name, "", "--exit-at-frame 30");
        EXPECT_EQ(r.status, 0) << name << "\n" << r.out;
        EXPECT_TRUE(has(r.out, "corvantix runtime: execution completed")) << name << "\n" << r.out;
        EXPECT_FALSE(has(r.out, "host watchdog")) << name << "\n" << r.out;
    }
}

TEST(GpuHogRun, WatchdogEndsAFrameThatHoldsTheHost) {
    cvx_test::TempDir tmp;
    const RunResult r = run_hog(tmp, "gpu_hog_list", "PSX_FRAME_WATCHDOG_SECONDS=2", "--exit-at-frame 1000");
    EXPECT_EQ(r.status, 1) << r.out;  // 124 would be the test's own timeout: the run hung
    EXPECT_TRUE(has(r.out, "FATAL: host watchdog: guest frame ")) << r.out;
    EXPECT_TRUE(has(r.out, "took more than 2 s of host time")) << r.out;
}

TEST(GpuHogRun, AWatchdogSettingThatIsNotANumberIsReportedAndTheDefaultKept) {
    cvx_test::TempDir tmp;
    const RunResult r = run_hog(tmp, "gpu_hog_copy", "PSX_FRAME_WATCHDOG_SECONDS=soon", "--exit-at-frame 3");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "PSX_FRAME_WATCHDOG_SECONDS='soon' is not a number of seconds; using 60")) << r.out;
}

}  // namespace
