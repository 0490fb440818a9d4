// Loads from an on-die I/O register timed by a guest in the real program, with the fast path
// on, off and in verify mode: the figures a console gives for 32 loads from I_STAT followed by
// nops, and with a use of the loaded register, and counter 2 read right after the mode write
// that restarts it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

// The numbers after `key` up to the end of its line.
std::vector<int> numbers(const std::string& text, const std::string& key) {
    std::vector<int> out;
    const size_t at = text.find(key);
    if (at == std::string::npos) return out;
    std::istringstream line(text.substr(at + key.size(), text.find('\n', at) - at - key.size()));
    for (int v; line >> v;) out.push_back(v);
    return out;
}

TEST(IoLoadOverlapProgram, LoadsOverlapWhatFollowsAsOnTheConsole) {
    // Counter 2 cycles of each block on a console: s = 0..7 nops after each load, then the use
    // of the register in slot s = 1..7 after the load's delay slot.
    const std::vector<int> console_nops = {164, 196, 228, 228, 228, 260, 292, 324};
    const std::vector<int> console_use = {420, 388, 356, 356, 356, 356, 356};
    for (const char* mode : {"PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0",
                             "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
        SCOPED_TRACE(mode);
        const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("io_load_overlap", mode);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::vector<int> nops = numbers(r.output, "\nnops"), use = numbers(r.output, "\nuse");
        ASSERT_EQ(nops.size(), console_nops.size()) << r.output;
        ASSERT_EQ(use.size(), console_use.size()) << r.output;
        // Every block carries the same few cycles of the counter reads around it, which depend
        // on the code there (not known for the console's program): the blocks differ from one
        // another by what the console shows, 32 loads at a time.
        const int around = nops[0] - console_nops[0];
        EXPECT_GE(around, 0) << r.output;
        EXPECT_LE(around, 2) << r.output;
        for (size_t s = 0; s < nops.size(); ++s) EXPECT_EQ(nops[s] - around, console_nops[s]) << "nops " << s;
        for (size_t s = 0; s < use.size(); ++s) EXPECT_EQ(use[s] - around, console_use[s]) << "use " << s + 1;
        // The mode write restarts the counter; the read after it counts the refill of the line
        // that holds it (cold) but not its own bus time: below 10 as on the console.
        const std::vector<int> cold = numbers(r.output, "restart cold"), warm = numbers(r.output, " warm");
        ASSERT_EQ(cold.size(), 1u) << r.output;
        ASSERT_EQ(warm.size(), 1u) << r.output;
        EXPECT_GE(cold[0], 7) << r.output;
        EXPECT_LT(cold[0], 10) << r.output;
        EXPECT_LT(warm[0], cold[0]) << r.output;
    }
}

}  // namespace
