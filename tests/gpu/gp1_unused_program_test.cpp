// GP1 commands the console's GPU does not use, written by a guest run in the real program: the
// program goes on to the guest's end and GPUSTAT reads the same.
#include <gtest/gtest.h>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

TEST(Gp1UnusedProgram, UnusedCommandsDoNotEndTheProgram) {
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("gp1_unused");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(cvx_test::contains(r.output, "gp1 unused taken, gpustat same\n")) << r.output;
    EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << r.output;
}

}  // namespace
