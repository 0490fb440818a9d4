// A guest run in the real program times word loads from the BIOS ROM against loads from RAM:
// the ROM's 8-bit bus costs more on the console.
#include <gtest/gtest.h>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

TEST(RomLoadCostProgram, BiosRomLoadsCostMoreThanRamLoads) {
    const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("rom_load_cost");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(cvx_test::contains(r.output, "rom load costs more")) << r.output;
}

}  // namespace
