// A guest whose branches and jumps stand in other branches' delay slots, run by the real program
// with the interpreter's fast path off, on and verified: the R3000A's result in each, and the
// program runs the guest to its end.
#include <gtest/gtest.h>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

TEST(BranchInSlotProgram, TransfersInDelaySlotsRunAsOnTheConsole) {
    for (const char* mode : {"PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0",
                             "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
        const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("branch_in_slot", mode);
        EXPECT_EQ(r.status, 0) << mode << "\n" << r.output;
        EXPECT_TRUE(cvx_test::contains(r.output, "slots jj 1010 bj 101 jb 1010 jbn 110 jal 112 jrj 1010 link 8\n"))
            << mode << "\n" << r.output;
        EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << mode << "\n" << r.output;
    }
}

}  // namespace
