// A guest whose moves out of the GTE (MFC2, CFC2) stand right after a command still running, in a
// load's delay slot, before a load in their own slot, in another move's slot and before a branch
// that reads the moved register, each in a loop that runs from the instruction cache, run by the
// real program from a disc with the interpreter's fast path off, on and verified: the instruction
// after each move reads the register's old value and the one after it the new one, and the cycles
// counter 2 counts across the loop are the same in all three runs.
#include <gtest/gtest.h>

#include <string>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

std::string line_of(const std::string& out, const std::string& start) {
    const size_t at = out.find(start);
    if (at == std::string::npos) return "";
    return out.substr(at, out.find('\n', at) - at);
}

TEST(GteMoveSlotsProgram, MovesLandASlotLateOnEveryRoad) {
    std::string cycles;
    for (const char* mode : {"PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0",
                             "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
        const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("gte_move_slots", mode);
        EXPECT_EQ(r.status, 0) << mode << "\n" << r.output;
        // Round k moves 10k (or 3k from H) over a register holding 7 (5 for the other register a
        // load or a second move writes; the load brings 14): see the guest's cases.
        EXPECT_EQ(line_of(r.output, "moves busy"),
                  "moves busy 112/468 loadslot 168/360 loadin 400/112 twice 400/108 branch 8/360")
            << mode << "\n" << r.output;
        const std::string c = line_of(r.output, "moves cycles ");
        EXPECT_NE(c, "") << mode << "\n" << r.output;
        if (cycles.empty()) cycles = c;
        EXPECT_EQ(c, cycles) << mode;
        EXPECT_FALSE(cvx_test::contains(r.output, "FATAL")) << mode << "\n" << r.output;
        EXPECT_FALSE(cvx_test::contains(r.output, "differs")) << mode << "\n" << r.output;
    }
}

}  // namespace
