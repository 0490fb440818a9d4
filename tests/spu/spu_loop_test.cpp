// The sample loop: lazy catch-up, chunking, the output ring, the final mix and the hooks.
#include "spu_fixture.h"

#include "spu/spu_cd_input.h"
#include "spu/spu_cd_mix.h"
#include "spu/spu_debug.h"

using namespace spu_test;

namespace {

TEST_F(SpuTest, CatchUpRendersWholeFramesInChunks) {
    const uint64_t b0 = g_spu_render_blocks;
    psx_cycle_count = 767;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    psx_cycle_count = 768;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
    EXPECT_EQ(g_spu_render_blocks, b0 + 1);
    spu_output_flush();
    psx_cycle_count = 768 + 5000ull * 768 + 700;  // the remainder waits
    spu_catch_up();
    EXPECT_EQ(g_spu_render_blocks, b0 + 4);  // 2048 + 2048 + 904
    EXPECT_EQ(spu_output_available(), 5000u);
    psx_cycle_count += 68;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 5001u);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.render_frames, 5002u);
}

TEST_F(SpuTest, GuestTimeMovingBackOnlyReanchorsTheClock) {
    frames(10);
    spu_output_flush();
    psx_cycle_count = 768 * 3 + 5;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    psx_cycle_count += 767;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    psx_cycle_count += 1;
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 1u);
}

TEST_F(SpuTest, OutputRingDropsTheOldestFrame) {
    const uint64_t drops0 = spu_output_overflow_drops();
    // Distinguishable frames: main volume fixed, CD-free, a reverb-free voice mix is overkill;
    // the ring only needs ordering, so count frames by position instead of content.
    frames(16385);
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops(), drops0 + 1);
    std::vector<int16_t> buf(2 * 10);
    EXPECT_EQ(spu_output_pop(buf.data(), 10), 10u);
    EXPECT_EQ(spu_output_available(), 16374u);
    spu_output_drop(100000);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(spu_output_pop(buf.data(), 10), 0u);
    // spu_init keeps the drop count.
    spu_init();
    EXPECT_EQ(spu_output_overflow_drops(), drops0 + 1);
}

TEST_F(SpuTest, OutputRingKeepsOrderAcrossOverflow) {
    // A sweeping main volume makes each frame's output different: key a voice at a constant
    // level and let the main volume rise by 14 per frame.
    int16_t smp[28];
    for (int i = 0; i < 28; ++i) smp[i] = 0x4000;
    const int16_t hist[3] = {0x4000, 0x4000, 0x4000};
    wr(0x1AA, 0x8000);
    wr(0x00, 0x3FFF);
    wr(0x02, 0x3FFF);
    place_voice(0, smp, hist, 3, 0, 0x7FFF);
    wr(0x180, 0x8000 | 0x28);
    wr(0x182, 0x8000 | 0x28);
    frames(16385);
    std::vector<int16_t> buf(2 * 2);
    ASSERT_EQ(spu_output_pop(buf.data(), 2), 2u);
    // Frame k (0-based) uses main level 14*k; the oldest retained frame is k = 1.
    EXPECT_GT(buf[2], buf[0]);
    EXPECT_NE(buf[0], 0);
}

TEST_F(SpuTest, MainVolumeOfMinus32768OnAFullNegativeSumGives7FFF) {
    int16_t smp[28];
    for (int i = 0; i < 28; ++i) smp[i] = -32768;
    const int16_t hist[3] = {-32768, -32768, -32768};
    wr(0x1AA, 0x8000);
    wr(0x180, 0x4000);
    wr(0x182, 0x4000);
    for (int v : {0, 2}) {
        wr(v * 16 + 0, 0x3FFF);
        wr(v * 16 + 2, 0x3FFF);
        place_voice(v, smp, hist, 3, 0, 0x7FFF);
    }
    frames(1);
    int16_t f[2];
    ASSERT_EQ(spu_output_pop(f, 1), 1u);
    EXPECT_EQ(f[0], 0x7FFF);
    EXPECT_EQ(f[1], 0x7FFF);
}

int s_gate_answer = 0;
int s_gate_calls = 0;
int gate() {
    ++s_gate_calls;
    return s_gate_answer;
}
int s_overlay_frames = 0;
void overlay(int16_t* f, int32_t n) {
    s_overlay_frames += n;
    for (int32_t i = 0; i < n; ++i) f[2 * i] = 123;
}

TEST_F(SpuTest, GateWithholdsFramesButRenderingGoesOn) {
    s_gate_answer = 1;
    s_gate_calls = 0;
    spu_set_output_gate(gate);
    const uint64_t tap0 = audio_trace_tap_total(0);
    frames(3000);
    EXPECT_EQ(s_gate_calls, 1);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(audio_trace_tap_total(0), tap0 + 3000);
    s_gate_answer = 0;
    frames(5);
    EXPECT_EQ(spu_output_available(), 5u);
    // The overlay sees every chunk and what it leaves is what is queued and traced.
    s_overlay_frames = 0;
    spu_set_pcm_overlay(overlay);
    spu_output_flush();
    frames(2100);
    EXPECT_EQ(s_overlay_frames, 2100);
    int16_t f[2];
    spu_output_pop(f, 1);
    EXPECT_EQ(f[0], 123);
    // Both survive spu_init.
    spu_init();
    frames(1);
    EXPECT_EQ(s_overlay_frames, 2101);
}

TEST_F(SpuTest, DisabledSpuRendersSilenceAndLeavesCdFramesQueued) {
    std::vector<int16_t> cd(2 * 100, 1000);
    spu_cd_audio_push(cd.data(), 100);
    wr(0x1AA, 0x0001);
    frames(50);
    EXPECT_EQ(spu_cd_audio_queued(), 100u);
    int16_t f[2];
    spu_output_pop(f, 1);
    EXPECT_EQ(f[0], 0);
}

TEST_F(SpuTest, CdInputMixesAndDrains) {
    std::vector<int16_t> cd(2 * 10);
    for (int i = 0; i < 10; ++i) {
        cd[2 * i] = static_cast<int16_t>(1000 * (i + 1));
        cd[2 * i + 1] = static_cast<int16_t>(-1000 * (i + 1));
    }
    // Bit 0 clear: the ring drains, nothing is heard, no underflow counted.
    wr(0x1AA, 0x8000);
    wr(0x180, 0x3FFF);
    wr(0x182, 0x3FFF);
    wr(0x1B0, 0x7FFF);
    wr(0x1B2, 0x7FFF);
    spu_cd_audio_push(cd.data(), 10);
    frames(12);
    EXPECT_EQ(spu_cd_audio_queued(), 0u);
    EXPECT_EQ(spu_cd_audio_underflow(), 0u);
    // Bit 0 set: heard at the CD volume, captured raw, underflow counted once the ring is dry.
    spu_output_flush();
    wr(0x1AA, 0x8001);
    spu_cd_audio_push(cd.data(), 10);
    frames(12);
    int16_t f[2];
    ASSERT_EQ(spu_output_pop(f, 1), 1u);
    EXPECT_EQ(f[0], static_cast<int16_t>((((1000 * 0x7FFF) >> 15) * 0x7FFE) >> 15));
    EXPECT_EQ(spu_cd_audio_underflow(), 2u);
}

}  // namespace
