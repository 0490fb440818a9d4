// The data cache run as a cache (cache control bit 7 without bit 3) by a guest in the real
// program: loads from cached RAM fill the scratchpad's lines as on the console.
#include <gtest/gtest.h>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

TEST(DcacheFillProgram, CachedLoadsFillTheScratchpadLines) {
    // Every interpreter mode gives the one answer: the default (the fast path), the plain path, the
    // fast path named, and verify mode, which compares the lines each road fills.
    for (const char* mode : {"env -u PSX_INTERP_FAST -u PSX_INTERP_FAST_VERIFY", "PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0",
                             "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
        const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("dcache_fill", mode);
        EXPECT_EQ(r.status, 0) << mode << "\n" << r.output;
        EXPECT_TRUE(cvx_test::contains(r.output, "dcache full 256 stride16 64 uncached 0\n")) << mode << "\n" << r.output;
    }
}

}  // namespace
