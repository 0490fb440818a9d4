// The GPU DMA channel's registers read back by a guest run in the real program: BCR after a
// block transfer, MADR and DICR after linked lists ended by each terminator (and after the
// guest's acknowledge), MADR of a disabled channel; the console's values, with the interpreter's
// fast path off, on and verified.
#include <gtest/gtest.h>

#include "support/guest_disc_run.h"
#include "support/program_run.h"

namespace {

TEST(DmaGpuRegsProgram, RegistersReadBackAsOnTheConsole) {
    for (const char* mode : {"PSX_INTERP_FAST=0 PSX_INTERP_FAST_VERIFY=0", "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=0",
                             "PSX_INTERP_FAST=1 PSX_INTERP_FAST_VERIFY=1"}) {
        const cvx_test::GuestDiscRun r = cvx_test::run_guest_disc("dma_gpu_regs", mode);
        EXPECT_EQ(r.status, 0) << mode << "\n" << r.output;
        for (const char* line : {"block bcr 00000001\n", "list ffffff madr 00ffffff dicr 84840000 ack 00840000\n",
                                 "list fffff0 madr 00fffff0 dicr 84848000 ack 80848000\n",
                                 "list 800000 madr 00800000 dicr 84848000 ack 80848000\n",
                                 "list 800001 madr 00800001 dicr 84848000 ack 80848000\n", "madr 001ffef0\n"})
            EXPECT_TRUE(cvx_test::contains(r.output, line)) << mode << "\n" << line << "\n" << r.output;
    }
}

}  // namespace
