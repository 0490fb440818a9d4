// A guest whose loads stand right before the instruction that reads them, in branch and jump delay
// slots (taken, not taken, nested, a call's, a return's, a loop's closing branch) and whose
// branches stand in other branches' slots, run by the real program from a disc with the
// interpreter's fast path off, on and verified: the instruction after each load reads the old
// value wherever it is, and the counters built along the chain of transfers in delay slots are
// the R3000A's.
#include <gtest/gtest.h>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

TEST(LoadDelayOrderProgram, LoadsAndBranchesLandInTheConsolesOrder) {
    for (const char* mode : {"PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0",
                             "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
        const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("load_delay_order", mode);
        EXPECT_EQ(r.status, 0) << mode << "\n" << r.output;
        EXPECT_TRUE(cvx_test::contains(
            r.output, "order plain 12/14 taken 12/14 nottaken 12/14 nested 12/14 call 12/14 ret 12/14\n"))
            << mode << "\n" << r.output;
        // loop: the sum of arr[0..197] = 1000 + k, and arr[198]; chain: 40 rounds of 3 + 7 less the
        // last round's 3, and 39 rounds of 2 plus the last round's 1.
        EXPECT_TRUE(cvx_test::contains(r.output, "order loop 217503/1198 chain 397/79\n")) << mode << "\n" << r.output;
        EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << mode << "\n" << r.output;
    }
}

// The same loads made 20,000 times in each shape (a JAL's and a JALR's slot, then the callee's
// first instruction; a taken branch's; a return's; the next word): however the dispatcher splits
// the run into entries, every destination reads the old value.
TEST(LoadDelayOrderProgram, EveryRepeatedTransferKeepsTheLoadPending) {
    for (const char* mode : {"PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0",
                             "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
        const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("load_delay_repeat", mode);
        EXPECT_EQ(r.status, 0) << mode << "\n" << r.output;
        EXPECT_TRUE(cvx_test::contains(r.output, "repeat jal 20000 jalr 20000 beq 20000 jr 20000 plain 20000 of 20000\n"))
            << mode << "\n" << r.output;
        EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << mode << "\n" << r.output;
    }
}

}  // namespace
