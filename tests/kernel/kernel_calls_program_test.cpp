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

// The set-up calls and the rest of the library: each line is the console kernel's answers (see
// tests/guest/nk_kernel_setup.c for the calls behind each).
TEST(KernelCallsProgram, SetupAndInputCallsReturnAsOnTheConsole) {
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("nk_kernel_setup");
    EXPECT_EQ(r.status, 0) << r.output;
    struct Line {
        const char* what;
        const char* text;
    };
    for (const Line& l : {
             Line{"atob: value, the character after the digits, its offset", "atob -42 x 5\n"},
             Line{"lsearch: the first equal element after 2 calls; none after all 6 more", "lsearch 1 2 -1 8\n"},
             Line{"getc/getchar in both tables: no input; gets: an empty line", "input -1 -1 -1 -1 1 0 1\n"},
             Line{"SetConf: 8 events, 2 threads, the stack; CD events first; one thread free",
                  "setconf 224 384 801fff00 5 f1000005 ff000001 ffffffff\n"},
             Line{"the opened event takes the free slot", "after 6\n"},
             Line{"SetConf that does not fit changes nothing", "unfit 224 384\n"},
             Line{"SetMemSize 8, a bad size refused, back to 2; GetSystemInfo as A0:9D",
                  "memsize 0 8192 -1 8 0 2048 1\n"},
             Line{"exception vector and call vector put back", "vectors 3c1a8001 0 0\n"},
             Line{"devices, card find mode, bare-return C0 entries", "devices 1 0 0\n"},
         })
        EXPECT_TRUE(cvx_test::contains(r.output, l.text)) << l.what << "\n" << r.output;
    EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << r.output;
}

}  // namespace
