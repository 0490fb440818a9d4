// The vblank tick and the deferred present.
#include <string>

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

// The host frame asks the hold at every vblank and presents nothing while it answers 1.
std::string g_presents;
void holding_host_frame() { g_presents += gpu_depth24_present_hold_tick() ? '-' : 'P'; }

TEST_F(GpuTest, Depth24HeightChangeHoldsThreePresents) {
    gpu_set_vblank_callback(holding_host_frame);
    const auto vrange = [](uint32_t y1, uint32_t y2) { gpu_write_gp1(0x07000000u | y2 << 10 | y1); };
    struct Case {
        uint32_t mode;      // GP1 08h
        uint32_t second_h;  // height of the second vertical range
        const char* want;   // presents of the five vblanks after it
    } cases[] = {
        {0x10u, 224, "---PP"},  // 24-bit, the height changes: three frames held
        {0x10u, 240, "PPPPP"},  // 24-bit, same height: nothing held
        {0x00u, 224, "PPPPP"},  // 15-bit: the hold is for 24-bit displays only
    };
    for (const Case& c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        vrange(16, 16 + 240);
        for (int i = 0; i < 4; ++i) gpu_vblank_tick();  // outlasts a hold the previous case left
        g_presents.clear();
        vrange(16, 16 + c.second_h);
        for (int i = 0; i < 5; ++i) gpu_vblank_tick();
        EXPECT_EQ(g_presents, c.want) << "mode " << c.mode << " height " << c.second_h;
    }
    gpu_set_vblank_callback(nullptr);
}

TEST_F(GpuTest, InterlaceFieldFollowsTheLineFlag) {
    gpu_write_gp1(0x08000020u);
    gpu_vblank_tick();
    EXPECT_EQ(interlace_field, 1u - (lcf & 1u));
}

}  // namespace
