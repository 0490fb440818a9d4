// The OpenGL renderer core in a hidden window on Mesa's software GL: bring-up and fallback,
// pixels of the scaled surface, blending and the mask bit, batching, and coherence between the
// CPU copy of VRAM and GL at several scales.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/gl_session.h"

namespace {


TEST(GlBringUp, ReportsContextAndPipelineAndOffersTheTable) {
    testing::internal::CaptureStdout();
    GlSession s;
    const int ok = s.open(1);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1) << out;
    EXPECT_NE(out.find("corvantix: OpenGL context created ("), std::string::npos) << out;
    EXPECT_NE(out.find("corvantix: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, GPU "
                       "copy/upload)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    EXPECT_EQ(gr_backend(), 1);
    EXPECT_EQ(gl_renderer_vendor_is_nvidia(), 0);
    gl_renderer_shutdown();
    EXPECT_EQ(gl_backend_get(), nullptr);
}

TEST(GlBringUp, MissingRequiredEntryPointFallsBackOptionalOneDoesNot) {
    {
        gl_entry_testing_hide("glBlendFuncSeparate");
        testing::internal::CaptureStdout();
        GlSession s;
        const int ok = s.open(1);
        const std::string out = testing::internal::GetCapturedStdout();
        gl_entry_testing_hide(nullptr);
        EXPECT_EQ(ok, 0);
        EXPECT_NE(out.find("corvantix: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(gl_backend_get(), nullptr);
    }
    gl_entry_testing_hide("glFenceSync");
    GlSession s;
    EXPECT_EQ(s.open(1), 1);
    gl_entry_testing_hide(nullptr);
}

TEST(GlBringUp, AllocationFailureSteps4xDownTo3x) {
    gl_renderer_testing_fail_alloc_at(4);
    testing::internal::CaptureStdout();
    GlSession s;
    const int ok = s.open(4);
    const std::string out = testing::internal::GetCapturedStdout();
    gl_renderer_testing_fail_alloc_at(0);
    ASSERT_EQ(ok, 1) << out;
    const std::string msg = "corvantix: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n";
    const size_t at = out.find(msg);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(msg, at + 1), std::string::npos);
    EXPECT_EQ(gl_renderer_internal_scale(), 3);
    EXPECT_EQ(gl_renderer_scale_alloc_retries(), 1);
    EXPECT_EQ(gr_scale(), 3);
}

class GlScaled : public ::testing::TestWithParam<int> {};

// One native pixel is exactly the S x S block of the scaled surface, for rectangles and for a
// zero-length line; blending and the mask bit act on the whole block.
TEST_P(GlScaled, PixelsBlendingAndMaskOnTheScaledSurface) {
    const int S = GetParam();
    GlSession s;
    ASSERT_EQ(s.open(S), 1);
    ASSERT_EQ(gl_renderer_internal_scale(), S);
    auto px = [&](const std::vector<uint8_t>& img, int x, int y) { return &img[(static_cast<size_t>(y) * 1024 * S + x) * 4]; };
    auto covered = [&](const std::vector<uint8_t>& img, int nx, int ny) {
        // Every sample of the native pixel, and nothing just outside it, is red.
        int inside = 0, outside = 0;
        for (int j = -1; j <= S; ++j)
            for (int i = -1; i <= S; ++i) {
                const bool red = px(img, nx * S + i, ny * S + j)[0] == 248;
                const bool in = i >= 0 && i < S && j >= 0 && j < S;
                (in ? inside : outside) += red ? 1 : 0;
            }
        EXPECT_EQ(inside, S * S) << "native " << nx << "," << ny;
        EXPECT_EQ(outside, 0) << "native " << nx << "," << ny;
    };
    GlSession::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    GlSession::gp0({0x680000FF, GlSession::xy(10, 20)});               // 1x1 rectangle
    GlSession::gp0({0x400000FF, GlSession::xy(40, 30), GlSession::xy(40, 30)});  // zero-length line
    {
        const std::vector<uint8_t> img = GlSession::scaled();
        covered(img, 10, 20);
        // Above 1x a line is a quad one native pixel thick; at 1x it is a GL line, and a GL line
        // of zero length draws nothing.
        if (S > 1) covered(img, 40, 30);
    }
    // Mode 2 (B - F) over white with a quarter-grey fragment.
    GlSession::gp0({0x02FFFFFF, GlSession::xy(64, 64), GlSession::xy(16, 16)});
    GlSession::gp0({0xE1000600 | (2 << 5), 0x62404040, GlSession::xy(64, 64), GlSession::xy(8, 8)});
    {
        const std::vector<uint8_t> img = GlSession::scaled();
        for (int k = 0; k < 3; ++k) EXPECT_EQ(px(img, 64 * S, 64 * S)[k], 248 - 64);
        EXPECT_EQ(px(img, 72 * S, 64 * S)[0], 248);
    }
    // Check and set: the second semi-transparent add over the same pixels writes nothing.
    GlSession::gp0({0x02101010, GlSession::xy(128, 128), GlSession::xy(16, 16)});
    GlSession::gp0({0xE6000003, 0xE1000600 | (1 << 5)});
    GlSession::gp0({0x62080808, GlSession::xy(128, 128), GlSession::xy(4, 4)});
    GlSession::gp0({0x62080808, GlSession::xy(128, 128), GlSession::xy(4, 4)});
    GlSession::gp0({0xE6000000});
    {
        const std::vector<uint8_t> img = GlSession::scaled();
        EXPECT_EQ(px(img, 128 * S + S - 1, 128 * S + S - 1)[0], 16 + 8);
        EXPECT_EQ(px(img, 128 * S, 128 * S)[3], 255);
    }
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[128 * 1024 + 128], 0x8000 | 3 | (3 << 5) | (3 << 10));
    EXPECT_EQ(vram[20 * 1024 + 10], 31);
}

// Scripted scenes through every VRAM path; afterwards the CPU copy and GL's 1x picture agree
// word for word.
TEST_P(GlScaled, CpuCopyAndGlAgreeAfterSync) {
    const int S = GetParam();
    GlSession s;
    ASSERT_EQ(s.open(S), 1);
    GlSession::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000, 0x02304050, 0, GlSession::xy(1008, 511)});
    GlSession::gp0({0x3000FF00, GlSession::xy(10, 10), 0x00FF0000, GlSession::xy(300, 40), 0x000000FF, GlSession::xy(90, 250)});
    GlSession::gp0({0xE6000001, 0x600000FF, GlSession::xy(400, 100), GlSession::xy(60, 40), 0xE6000002});
    GlSession::gp0({0x6000FF00, GlSession::xy(380, 90), GlSession::xy(100, 80), 0xE6000000});
    GlSession::gp0({0x4000FFFF, GlSession::xy(0, 400), GlSession::xy(600, 460)});
    GlSession::gp0({0x80000000, GlSession::xy(0, 0), GlSession::xy(700, 300), GlSession::xy(200, 100)});
    GlSession::gp0({0x80000000, GlSession::xy(1000, 500), GlSession::xy(20, 20), GlSession::xy(50, 30)});
    GlSession::gp0({0x02FF00FF, GlSession::xy(1008, 500), GlSession::xy(32, 20)});
    GlSession::gp0({0xA0000000, GlSession::xy(1020, 510), GlSession::xy(8, 4)});
    for (int i = 0; i < 16; ++i) gpu_write_gp0(0x80017C1Fu + static_cast<uint32_t>(i) * 0x00210021u);
    GlSession::gp0({0xE1000600 | (3 << 5), 0x2240C0FF, GlSession::xy(500, 0), GlSession::xy(900, 80), GlSession::xy(620, 330)});
    gl_renderer_sync_cpu();
    int count = -1, box[4] = {0, 0, 0, 0};
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(box[0], 1024);
    EXPECT_EQ(box[3], -1);
    // The transfer's wrapped words and the GL fill are in the CPU copy.
    EXPECT_EQ(vram[510 * 1024 + 1020], 0x7C1F);
    EXPECT_EQ(vram[(500) * 1024 + 1010], 0x7C1F);
    // A word changed on the CPU side alone shows up as one difference in the probe.
    vram[5 * 1024 + 5] ^= 1;
    int xy[16];
    uint32_t values[8];
    EXPECT_EQ(gl_renderer_vram_diff(&count, box, xy, values), 2);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(xy[0], 5);
    EXPECT_EQ(values[0] >> 16, vram[5 * 1024 + 5]);
}

// The mask stencil rebuilt from the alpha channel when it can no longer be trusted: switching
// mask checking on rebuilds it, and a checked draw then spares the mask-set pixels.
TEST_P(GlScaled, MaskCheckRebuildsAStaleStencil) {
    const int S = GetParam();
    GlSession s;
    ASSERT_EQ(s.open(S), 1);
    GlSession::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    GlSession::gp0({0xE6000001, 0x600000FF, GlSession::xy(100, 100), GlSession::xy(10, 10), 0xE6000000});
    gl_renderer_flush_cpu_uploads();
    // Lose stencil bit 0 everywhere, as a pass that does not maintain it would.
    p_glBindFramebuffer(GL_FRAMEBUFFER, glr::s_hr_fbo);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glr::s_stencil_valid = 0;
    if (S > 1) {
        ASSERT_EQ(glr::s_stencil_stale.valid, 1);
    }
    GlSession::gp0({0xE6000002, 0x6000FC00, GlSession::xy(95, 95), GlSession::xy(30, 30), 0xE6000000});
    EXPECT_EQ(glr::s_stencil_valid, 1);
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[105 * 1024 + 105], 0x801F);       // spared
    EXPECT_EQ(vram[96 * 1024 + 96], 31 << 5);        // drawn
    EXPECT_EQ(vram[115 * 1024 + 115], 31 << 5);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlScaled, ::testing::Values(1, 2, 4));

// After a state load the whole CPU copy is pushed to GL, mask bits and all.
TEST(GlCoherence, RestageAfterStateLoadBringsGlToTheCpuCopy) {
    GlSession s;
    ASSERT_EQ(s.open(2), 1);
    gl_renderer_flush_cpu_uploads();  // the set-up's whole-VRAM upload goes out now
    for (int i = 0; i < 1024 * 512; i += 7) vram[i] = static_cast<uint16_t>(i * 2654435761u >> 7);
    int count = 0;
    ASSERT_EQ(gl_renderer_vram_diff(&count, nullptr, nullptr, nullptr) >= 1, true);
    EXPECT_GT(count, 0);
    gl_renderer_restage_vram_after_savestate();
    EXPECT_EQ(gl_renderer_vram_diff(&count, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0);
    // The stencil follows the uploaded mask bits: a checked draw spares exactly the set words.
    GlSession::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000, 0xE6000002});
    const std::vector<uint16_t> before(vram, vram + 1024 * 64);
    GlSession::gp0({0x60000000, GlSession::xy(0, 0), GlSession::xy(512, 64), 0xE6000000});
    gl_renderer_sync_cpu();
    int spared = 0, drawn = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 512; ++x) {
            const uint16_t was = before[static_cast<size_t>(y) * 1024 + x], now = vram[y * 1024 + x];
            if (was & 0x8000) spared += now == was;
            else drawn += now == 0;
        }
    int set = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 512; ++x) set += (before[static_cast<size_t>(y) * 1024 + x] & 0x8000) != 0;
    EXPECT_GT(set, 0);
    EXPECT_EQ(spared, set);
    EXPECT_EQ(drawn, 512 * 64 - set);
}

TEST(GlCoherence, DualRasterDrawsBothAndNeverReadsBack) {
    GlSession s;
    ASSERT_EQ(s.open(2), 1);
    gl_renderer_sync_cpu();
    gl_renderer_set_cpu_auth_dual(1);
    EXPECT_EQ(gl_renderer_cpu_auth_dual(), 1);
    GlSession::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    GlSession::gp0({0x02F80000, GlSession::xy(32, 32), GlSession::xy(16, 16)});
    GlSession::gp0({0x200000FF, GlSession::xy(200, 10), GlSession::xy(260, 10), GlSession::xy(200, 70)});
    EXPECT_EQ(glr::s_gpu_dirty, 0);
    EXPECT_EQ(vram[40 * 1024 + 40], 31 << 10);  // the software rasteriser drew into the CPU copy
    EXPECT_EQ(vram[20 * 1024 + 210], 31);
    // GL drew too: its picture agrees with the CPU copy without any read-back.
    const uint64_t before = gl_renderer_coh_total();
    int count = -1;
    EXPECT_EQ(gl_renderer_vram_diff(&count, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(count, 0);
    for (uint64_t i = before; i < gl_renderer_coh_total(); ++i) {
        CohRecord r{};
        ASSERT_EQ(gl_renderer_coh_get(i, &r), 1);
        EXPECT_NE(r.kind, glr::COH_ENSURE);
    }
    gl_renderer_set_cpu_auth_dual(0);
}

TEST(GlBatch, OneCallPerStateAndBreaksCountedBySite) {
    GlSession s;
    ASSERT_EQ(s.open(1), 1);
    GlSession::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    gl_renderer_flush_cpu_uploads();
    const uint64_t calls0 = gl_renderer_testing_draw_calls();
    auto tri = [](uint32_t cmd, int x) { GlSession::gp0({cmd, GlSession::xy(x, 0), GlSession::xy(x + 3, 0), GlSession::xy(x, 3)}); };
    tri(0x200000FF, 0);
    tri(0x200000FF, 10);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(gl_renderer_testing_draw_calls() - calls0, 1u);
    const uint64_t breaks0 = gl_renderer_testing_batch_site(0, 4867);
    tri(0x200000FF, 20);
    tri(0x220000FF, 30);  // semi-transparent: another state
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(gl_renderer_testing_draw_calls() - calls0, 3u);
    EXPECT_EQ(gl_renderer_testing_batch_site(0, 4867) - breaks0, 1u);
    // 2,731 triangles of one state: the first 2,730 (8,190 vertices) go out as one call.
    const uint64_t calls1 = gl_renderer_testing_draw_calls();
    for (int i = 0; i < 2731; ++i) tri(0x200000FF, i % 1000);
    EXPECT_EQ(gl_renderer_testing_draw_calls() - calls1, 1u);
    EXPECT_EQ(gl_renderer_testing_batch_site(0, 4869), 1u);
    gl_renderer_flush_cpu_uploads();
    EXPECT_EQ(gl_renderer_testing_draw_calls() - calls1, 2u);
}

TEST(GlCoherence, ReadsTransfersProbesAndTheTwentyFourBitRule) {
    GlSession s;
    ASSERT_EQ(s.open(2), 1);
    GlSession::gp0({0x02F80000, GlSession::xy(32, 32), GlSession::xy(16, 16)});  // blue fill on GL
    // Reads come back from GL: the CPU copy is read back first.
    EXPECT_EQ(gr_vram_read(40, 40), 31 << 10);
    uint16_t out[4] = {0, 0, 0, 0};
    gr_vram_transfer_out(46, 40, 4, 1, out);
    EXPECT_EQ(out[1], 31 << 10);
    EXPECT_EQ(out[2], 0);
    // Peeks refuse rectangles outside VRAM and answer GL's words inside it.
    uint16_t peek[30];
    EXPECT_EQ(gl_renderer_fbo_peek(1000, 0, 30, 1, peek), 0);
    EXPECT_EQ(gl_renderer_fbo_peek(-1, 0, 2, 1, peek), 0);
    ASSERT_EQ(gl_renderer_fbo_peek(30, 40, 4, 1, peek), 1);
    EXPECT_EQ(peek[1], 0);
    EXPECT_EQ(peek[2], 31 << 10);
    EXPECT_EQ(gl_renderer_present_rect_dirty(-5, -5, 10, 10), 1);  // everything dirty after set-up
    // With the pipeline ready a seventeenth unmergeable rectangle sends the sixteen out first.
    gl_renderer_flush_cpu_uploads();
    for (int i = 0; i < 16; ++i) gr_vram_write(i * 10, 300 + i * 10, 0x801F);
    ASSERT_EQ(glr::s_up_nrects, 16);
    gr_vram_write(500, 500, 0x7C00);
    ASSERT_EQ(glr::s_up_nrects, 1);
    EXPECT_EQ(glr::s_up_rects[0].x0, 500);
    uint16_t up[2];
    ASSERT_EQ(gl_renderer_fbo_peek(150, 450, 2, 1, up), 1);
    EXPECT_EQ(up[0], 0x801F);
    // 24-bit display of 320x240 at (0, 0): frame-sized transfers stay off GL, blocks go up.
    gpu_write_gp1(0x06C60260);  // horizontal range 608..3168: 320 pixels at this clock
    gpu_write_gp1(0x07049010);  // vertical range 16..256: 240 lines
    gpu_write_gp1(0x08000011);  // 320 wide, 24-bit
    gpu_write_gp1(0x05000000);
    gr_display_mode_changed();
    ASSERT_EQ(gpu_display_is_depth24(), 1);
    ASSERT_EQ(glr::s_depth24_skip_up, 1);
    std::vector<uint16_t> frame(480 * 240, 0x1234);
    glr::s_up_nrects = 0;
    gr_vram_transfer_in(0, 0, 480, 240, frame.data());
    EXPECT_EQ(glr::s_up_nrects, 0);
    gr_vram_transfer_in(0, 0, 16, 16, frame.data());
    EXPECT_EQ(glr::s_up_nrects, 1);
    gr_vram_transfer_in(100, 0, 24, 240, frame.data());  // a column: neither side above 256
    EXPECT_EQ(glr::s_up_nrects, 2);
    EXPECT_EQ(glr::s_d24_skip_fb.valid, 1);
    EXPECT_EQ(glr::s_d24_skip_fb.x1, 479);
    EXPECT_EQ(glr::s_d24_skip_fb.y1, 239);
}

}  // namespace
