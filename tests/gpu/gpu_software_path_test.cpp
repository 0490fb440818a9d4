// The GPU core over the real software rasteriser: commands reach VRAM and come back through
// GPUREAD, and guest-sized copies at the VRAM edges stay inside VRAM.
#include <gtest/gtest.h>

#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"

namespace {

struct SoftwarePath : ::testing::Test {
    void SetUp() override {
        gr_set_backend(0);
        gpu_init();
    }
};

TEST_F(SoftwarePath, FillThenReadBack) {
    ASSERT_STREQ(gr_backend_table()->name, "software");
    gpu_write_gp0(0x02F8F8F8u);
    gpu_write_gp0(0x00000010u);
    gpu_write_gp0(0x00020010u);
    gpu_write_gp0(0xC0000000u);
    gpu_write_gp0(0x00000010u);
    gpu_write_gp0(0x00010002u);
    EXPECT_EQ(gpu_read_gpuread(), 0x7FFF7FFFu);
    EXPECT_EQ(gpu_vram_peek(16, 1), 0x7FFFu);
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0u);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0u);
}

TEST_F(SoftwarePath, EdgeCopiesWrapInsideVram) {
    vram[0] = 0x1234u;
    // Source at the last pixel, full-size rectangle: every access wraps at 1024 x 512.
    for (uint32_t w : {0x80000000u, 0x01FF03FFu, 0x01FF03FFu, 0u}) gpu_write_gp0(w);
    for (uint32_t w : {0x80000000u, 0u, 0x01FF03FFu, 0x00020002u}) gpu_write_gp0(w);
    EXPECT_EQ(gpu_vram_peek(1023, 511), 0x1234u);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_vram_peek(1023, 511), 0x1234u);
}

}  // namespace
