// A COP0 data-write breakpoint set by a guest run in the real program: one debug exception at
// the store to the watched word, with the console's Cause, EPC and DCIC, with the interpreter's
// fast path off, on and verified.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/guest_disc_run.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

// A word store with the vector a jump, and an unaligned store (SWR) with the vector a k0 stub
// whose JR lies at 0x80000048, the word the kernel also uses as its exception-return sentinel:
// the program's own handler runs there and returns.
TEST(DataBreakProgram, StoreToTheWatchedWordRaisesOneDebugException) {
    for (const char* guest : {"cop0_data_break_tty", "cop0_data_break_unaligned"}) {
        for (const char* mode : {"PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0",
                                 "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
            const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc(guest, mode);
            EXPECT_EQ(r.status, 0) << guest << " " << mode << "\n" << r.output;
            EXPECT_TRUE(cvx_test::contains(
                r.output, "break hits 1 cause 9 epc store dcic 15 watched 11113333 other 5 read 11111111\n"))
                << guest << " " << mode << "\n" << r.output;
        }
    }
}

// A state saved while DCIC is armed, loaded into a fresh copy of the program: the store after
// the load still breaks once, on every interpreter path.
TEST(DataBreakProgram, StateSavedArmedBreaksAfterTheLoad) {
    cvx_test::TempDir dir;
    const std::string states = (dir / "states").string();
    const cvx_test::GuestDiscRun saved = cvx_test::run_guest_disc(
        "cop0_data_break_state", "CORVANTIX_TEST_SAVE_AT=45:1", "--memcard-dir " + states + " --exit-at-frame 46");
    ASSERT_EQ(saved.status, 0) << saved.output;
    ASSERT_FALSE(cvx_test::contains(saved.output, "break hits")) << "the state must be saved during the wait\n"
                                                                   << saved.output;
    std::string slot;
    for (const auto& e : std::filesystem::directory_iterator(states))
        if (e.is_directory() && slot.empty()) slot = cvx_test::slot_file_in(e.path(), 1).string();
    ASSERT_FALSE(slot.empty()) << saved.output;
    for (const char* mode : {"PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0",
                             "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
        const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc(
            "cop0_data_break_state", mode, "--memcard-dir " + (dir / "other").string() + " --load-state " + slot);
        EXPECT_EQ(r.status, 0) << mode << "\n" << r.output;
        EXPECT_TRUE(cvx_test::contains(
            r.output, "break hits 1 cause 9 epc store dcic 15 watched 11113333 other 5 read 11111111\n"))
            << mode << "\n" << r.output;
    }
}

}  // namespace
