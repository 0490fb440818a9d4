// Kernel entries from guest programs run by the built program (native kernel, headless, under
// `timeout`): kernel calls made with work in the calling JAL's delay slot, system calls with
// the codes the kernel handles itself, and a CPU exception the kernel has no handler for.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

struct GuestRun {
    int status = -1;
    std::string out;
};

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

GuestRun run_guest(const std::string& name) {
    cvx_test::TempDir tmp;
    // A copy of its own: what a run writes beside the program stays in the test's folder.
    const std::string exe = cvx_test::install_program(tmp / "bin").string();
    GuestRun r;
    EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(tmp / "disc") +
                                        " --file-from ABCD_123.45=" + q(CVX_GUEST_DIR "/" + name + ".exe") +
                                        " >/dev/null"),
              0);
    r.status = cvx_test::run_command("cd " + q(tmp.path()) + " && timeout 60 " + q(exe) +
                                         " --no-launcher --headless --disc " + q(tmp / "disc" / "disc.cue") +
                                         " --capture-out " + q(tmp / "frames") + " --capture-to 2 2>&1",
                                     &r.out);
    return r;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Four hand-written functions set s0 around their first kernel call, the low half in the JAL's
// delay slot; each must answer 0x13572468 in either call order.
TEST(KernelEntryProgram, KernelCallWithWorkInTheJalDelaySlot) {
    const GuestRun r = run_guest("kcall_delay_slot");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "shapes 13572468 13572468 13572468 13572468\n")) << r.out;
    EXPECT_TRUE(has(r.out, "reversed 13572468 13572468 13572468 13572468\n")) << r.out;
}

// SYSCALL 0 and 9 come back with the registers kept (9 delivering the unknown-system-call
// event); they used to end the run with "native exception entry without an active TCB". The
// address error at the end stops the run with status 1, naming the exception.
TEST(KernelEntryProgram, SystemCallsComeBackAndCpuExceptionsStopNamed) {
    const GuestRun r = run_guest("nk_syscall");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(has(r.out, "syscall 0 kept 1 event 0\nsyscall 9 kept 1 event 1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "native kernel: guest address error on a load or an instruction fetch (cause code 4) at "
                           "EPC=")) << r.out;
    EXPECT_TRUE(has(r.out, "BadVAddr=80100001: no handler for it")) << r.out;
    EXPECT_FALSE(has(r.out, "without an active TCB")) << r.out;
    EXPECT_FALSE(has(r.out, "execution completed")) << r.out;
}

}  // namespace
