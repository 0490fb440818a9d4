// GP1, GPUSTAT, GPUREAD and the reset they rely on.
#include <cstdlib>

#include "gpu/ext/neighbour_defaults.h"
#include "gpu/gpu_fixture.h"
#include "machine/interrupts.h"

namespace {

TEST_F(GpuTest, PowerOnStateAndStatusWord) {
    for (size_t i = 0; i < 1024 * 512; i += 4099) EXPECT_EQ(vram[i], 0);
    EXPECT_EQ(display_disabled, 1u);
    EXPECT_EQ(h_display_x1, 512u);
    EXPECT_EQ(h_display_x2, 3072u);
    EXPECT_EQ(v_display_y1, 16u);
    EXPECT_EQ(v_display_y2, 256u);
    gpu_reset_state(0);
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u);
    // A pending VRAM-to-CPU read adds bit 27; DMA direction 2 adds bits 25 and 30.
    gp0({0xC0000000u, 0, 0x00010001u});
    gpu_write_gp1(0x04000002u);
    EXPECT_EQ(gpu_read_gpustat(), 0x14800000u | 1u << 27 | 1u << 25 | 1u << 30);
}

TEST_F(GpuTest, GpuInfoSelectorsIntoGpuread) {
    gpu_write_gp1(0x10000007u);
    EXPECT_EQ(gpu_read_gpuread(), 2u);
    gpu_write_gp1(0x10000008u);
    EXPECT_EQ(gpu_read_gpuread(), 0u);
    gpuread_latch = 0x1234u;
    gpu_write_gp1(0x10000000u);  // selector 0 changes nothing
    EXPECT_EQ(gpu_read_gpuread(), 0x1234u);

    // Selector 2 keeps bits 20-31 of the last GPUREAD value.
    vram[0] = 0x1234u;
    vram[1] = 0xABCDu;
    gp0({0xC0000000u, 0, 0x00010002u});
    EXPECT_EQ(gpu_read_gpuread(), 0xABCD1234u);
    gp0({0xE2000000u | 0x12345u});
    gpu_write_gp1(0x10000002u);
    EXPECT_EQ(gpu_read_gpuread(), 0xABC12345u);

    gpuread_data_last = 0;
    gp0({0xE5000000u | 0x3FFFFFu});  // offsets -1, -1
    gpu_write_gp1(0x10000005u);
    EXPECT_EQ(gpu_read_gpuread() & 0x3FFFFFu, 0x3FFFFFu);
}

TEST_F(GpuTest, OnePixelReadTakesTheNeighbourAndEndsTheTransfer) {
    vram[5 * 1024 + 10] = 0x1111u;
    vram[5 * 1024 + 11] = 0x2222u;
    gp0({0xC0000000u, (5u << 16) | 10u, 0x00010001u});
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), gpuread_latch);  // once ended, GPUREAD answers the latch
}

TEST_F(GpuTest, SoftResetKeepsVramAndCountersButDropsDrawingState) {
    gp0({0xE5000000u | 5u, 0xE3000000u | 10u, 0xE1000000u | 0x1FFu, 0xE6000003u});
    vram[100] = 0x7FFFu;
    gp0({0x2C000000u, 0});  // half a textured quad
    uint64_t writes = gp0_write_count;
    uint32_t e1 = gp0_opcode_count[0xE1];
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(vram[100], 0x7FFFu);
    EXPECT_EQ(draw_offset_x, 0);
    EXPECT_EQ(draw_area_left, 0);
    EXPECT_EQ(draw_area_right, 0);
    EXPECT_EQ(texpage_x, 0);
    EXPECT_EQ(set_mask_bit, 0);
    EXPECT_EQ(check_mask_bit, 0);
    EXPECT_EQ(gp0_state, 0);
    EXPECT_EQ(gp0_write_count, writes);
    EXPECT_EQ(gp0_opcode_count[0xE1], e1);
}

TEST_F(GpuTest, ResetReturnsVideoTimingToNtsc) {
    gpu_write_gp1(0x08000008u);
    EXPECT_EQ(g_psx_vblank_cycles, PSX_VBLANK_CYCLES_PAL);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(g_psx_vblank_cycles, PSX_VBLANK_CYCLES_NTSC);
    EXPECT_EQ(video_mode, 0u);
}

// The console's GPU takes the GP1 commands it does not use (09h, the later GPUs' texture-disable
// permit; 0Ah-0Fh; 20h-3Fh) and goes on: nothing a program reads changes.
TEST_F(GpuTest, UnusedGp1CommandsAreTakenWithoutEffect) {
    gpu_write_gp1(0x08000009u);
    const uint32_t stat = gpu_peek_gpustat(), area_x = display_area_x;
    for (uint32_t word : {0x09000001u, 0x09000000u, 0x0A123456u, 0x0FFFFFFFu, 0x20000504u, 0x3F00FFFFu}) {
        gpu_write_gp1(word);
        EXPECT_EQ(gpu_peek_gpustat(), stat) << std::hex << word;
        EXPECT_EQ(display_area_x, area_x) << std::hex << word;
        EXPECT_EQ(video_mode, 1u) << std::hex << word;
    }
}

TEST_F(GpuTest, CommandBufferResetDropsOpenUpload) {
    gp0({0xA0000000u, 0, 0x00020002u, 0x11112222u});
    rec::calls().clear();
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(gp0_state, 0);
    EXPECT_EQ(vram_write_remaining, 0u);
    EXPECT_TRUE(calls_named("vram_transfer_in").empty());
    ASSERT_EQ(calls_named("vram_upload_open").size(), 1u);
    EXPECT_EQ(calls_named("vram_upload_open")[0].args[0], 0);
    EXPECT_EQ(vram[0], 0x2222u);  // pixels already stored stay
}

TEST_F(GpuTest, DisplayStartKeepsFourRecentFrameBuffers) {
    for (uint32_t x : {0u, 320u, 0u, 640u, 100u, 200u}) gpu_write_gp1(0x05000000u | x);
    ASSERT_EQ(ws_fb_n, 4);
    EXPECT_EQ(ws_fb_base[0], 320u);
    EXPECT_EQ(ws_fb_base[3], 200u);
    EXPECT_EQ(display_area_x, 200u);
}

TEST_F(GpuTest, VerticalRangeChangeHoldsDepth24Present) {
    gpu_write_gp1(0x08000010u);                     // 24-bit
    gpu_write_gp1(0x07000000u | (256u << 10) | 16u);  // height 240 becomes known
    EXPECT_EQ(s_d24_present_hold, 0);
    gpu_write_gp1(0x07000000u | (100u << 10) | 100u);  // y1 = y2
    EXPECT_EQ(s_d24_present_hold, 3);
    EXPECT_EQ(s_d24_prev_disp_h, 240u);
    EXPECT_EQ(s_d24_upload_x1, 0u);
}

TEST_F(GpuTest, PollDrivenVblankOnlyWhenSwitchedOn) {
    i_stat = 0;
    for (int i = 0; i < 1000; ++i) gpu_read_gpustat();
    EXPECT_EQ(i_stat & 1u, 0u);
}

// The switch is read once per process, as the console runtime does: this case needs its own
// process (ctest runs every case in one).
TEST_F(GpuTest, PollDrivenVblankRaisesOnThousandthRead) {
    // The switch is read once per process; earlier tests may have read it unset.
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    g_pollhack_env = -1;
    g_pollhack_vblank_count = 0;
    i_stat = 0;
    for (int i = 0; i < 999; ++i) gpu_read_gpustat();
    EXPECT_EQ(i_stat & 1u, 0u);
    uint32_t before = lcf;
    uint32_t stat = gpu_read_gpustat();
    EXPECT_EQ(i_stat & 1u, 1u);
    EXPECT_NE(lcf, before);
    EXPECT_EQ(stat >> 31, lcf & 1u);
    EXPECT_EQ(g_pollhack_vblank_count, 1u);
    unsetenv("PSX_POLLHACK_VBLANK");
    g_pollhack_env = -1;
}

}  // namespace
