// Kernel calls that programs built with the console's SDKs make (qsort and bsearch calling back
// into the program, strncat, the string searches and conversions, the A0 table's console
// output, entries the console answers with a bare return), from a guest run in the real
// program: the console's answers, and the guest runs to its end.
#include <gtest/gtest.h>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

TEST(KernelCallsProgram, SdkLibraryCallsAnswerAsTheConsoleKernel) {
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("nk_lib_more");
    EXPECT_EQ(r.status, 0) << r.output;
    for (const char* line : {"qsort -250 -7 0 2 3 5 17 19 42 64 88 1000 calls yes\n", "bsearch 9 -1\n",
                             "cat native-kernel\n", "search 3 7 3 3 3 5\n", "absent 1 1\n", "tok one two three 1\n",
                             "conv 123 -31 493 Q q 7 15 9999999\n", "end !\n", "p\nputs line\n", "plain 0 0\n",
                             "rcnt 1 58 1000 low 1 40 0 0\n"})
        EXPECT_TRUE(cvx_test::contains(r.output, line)) << line << "\n" << r.output;
    EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << r.output;
}

}  // namespace
