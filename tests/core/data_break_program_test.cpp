// A COP0 data-write breakpoint set by a guest run in the real program: one debug exception at
// the store to the watched word, with the console's Cause, EPC and DCIC, with the interpreter's
// fast path off, on and verified.
#include <gtest/gtest.h>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

TEST(DataBreakProgram, StoreToTheWatchedWordRaisesOneDebugException) {
    for (const char* mode : {"PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0",
                             "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
        const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("cop0_data_break_tty", mode);
        EXPECT_EQ(r.status, 0) << mode << "\n" << r.output;
        EXPECT_TRUE(cvx_test::contains(
            r.output, "break hits 1 cause 9 epc store dcic 15 watched 11113333 other 5 read 11111111\n"))
            << mode << "\n" << r.output;
    }
}

}  // namespace
