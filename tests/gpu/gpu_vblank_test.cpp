// The vblank tick and the deferred present.
#include "gpu/gpu_fixture.h"
#include "gpu/gpu_vblank.h"
#include "machine/interrupts.h"

namespace {

int g_frames = 0;
void host_frame() { ++g_frames; }

TEST_F(GpuTest, TickWithoutCallbackStillAdvances) {
    gpu_set_vblank_callback(nullptr);
    i_stat = 0;
    uint32_t l = lcf;
    gpu_vblank_tick();
    EXPECT_NE(lcf, l);
    EXPECT_EQ(i_stat & 1u, 1u);
}

TEST_F(GpuTest, CallbackRunsOncePerTick) {
    g_frames = 0;
    gpu_set_vblank_callback(host_frame);
    gpu_vblank_tick();
    gpu_vblank_tick();
    EXPECT_EQ(g_frames, 2);
    EXPECT_FALSE(gpu_vblank_present_pending());
    gpu_set_vblank_callback(nullptr);
}

TEST_F(GpuTest, DeferredPresentRunsOnceAtTheNextFlush) {
    g_frames = 0;
    gpu_set_vblank_callback(host_frame);
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 1);
    gpu_vblank_flush_present();
    EXPECT_EQ(g_frames, 1);
    EXPECT_FALSE(gpu_vblank_present_pending());
    gpu_vblank_arm_deferred_present();
    gpu_vblank_clear_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(g_frames, 1);
    gpu_set_vblank_callback(nullptr);
}

TEST_F(GpuTest, DrawOffsetStatisticsRollOver) {
    gp0({0xE5000000u | (7u << 11)});
    gpu_vblank_tick();
    EXPECT_EQ(g_doff_min_last, 7);
    EXPECT_EQ(g_doff_cnt_last, 1);
    EXPECT_EQ(g_doff_cnt_this, 0);
    gpu_vblank_tick();  // a frame without E5h keeps the last values
    EXPECT_EQ(g_doff_max_last, 7);
    EXPECT_EQ(g_doff_cnt_last, 1);
}

TEST_F(GpuTest, Depth24HoldSkipsThreePresents) {
    s_d24_present_hold = 3;
    int skipped[4];
    for (int& s : skipped) {
        gpu_vblank_tick();
        s = gpu_depth24_present_hold_tick();
    }
    EXPECT_EQ(skipped[0] + skipped[1] + skipped[2], 3);
    EXPECT_EQ(skipped[3], 0);
}

TEST_F(GpuTest, InterlaceFieldFollowsTheLineFlag) {
    gpu_write_gp1(0x08000020u);
    gpu_vblank_tick();
    EXPECT_EQ(interlace_field, 1u - (lcf & 1u));
}

}  // namespace
