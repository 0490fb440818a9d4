// Native-wide surfaces of the OpenGL renderer, driven through the backend's wide slots as the
// widescreen layer would: slots and the GPU limit, the wide pass of untextured batches with the
// fast-centre skip and ablation, and the geometry helpers (backdrop stretch, centre test, aspect fit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/gl_session.h"
#include "gl/gl_wide.h"

namespace {

/* The wide surface of `key` as RGBA rows (row 0 = VRAM row 0). */
std::vector<uint8_t> read_wide(int key, int* w_out) {
    GLuint fbo = glr::wide_fbo_for(key);
    const int s = glr::s_out_scale, w = glr::g_wide_w * s, h = 512 * s;
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    *w_out = w;
    return px;
}

/* The draw-area commands make the (inactive) widescreen layer drop the target, so it is picked
 * again after them, as the layer would when active. */
/* 0x0000FF reaches the surfaces as 5-bit red 31, that is 248. */
void red_rect(int x, int y, int w, int h) {
    GlSession::gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000});
    GL_BACKEND.wide_set_target(0);
    GlSession::gp0({0x600000FF, GlSession::xy(x, y), GlSession::xy(w, h)});
    glr::flush_all_batches();
}

TEST(GlWide, SlotsTargetsAndTheGpuLimit) {
    GlSession s;
    ASSERT_EQ(s.open(1), 1);
    const GpuRenderBackend& b = GL_BACKEND;
    ASSERT_NE(b.wide_configure, nullptr);
    b.wide_configure(426, 53);
    for (int k = 0; k < 4; ++k) {
        b.wide_set_target(k * 320);
        EXPECT_NE(glr::g_wide_cur, 0u) << k;
    }
    b.wide_set_target(320);  // an existing key keeps its surface
    EXPECT_EQ(glr::g_wide_cur, glr::s_wide_fbo[1]);
    b.wide_set_target(999);  // a fifth key gets none
    EXPECT_EQ(glr::g_wide_cur, 0u);
    b.wide_configure(426, 60);  // same width: surfaces kept, offset follows
    EXPECT_NE(glr::s_wide_fbo[3], 0u);
    EXPECT_EQ(glr::g_wide_off, 60);
    b.wide_configure(0, 0);
    b.wide_set_target(0);
    EXPECT_EQ(glr::g_wide_cur, 0u);
    for (int i = 0; i < glr::kWideSlots; ++i) EXPECT_EQ(glr::s_wide_base[i], -1);

    // A surface wider than the GPU allows: one message per configuration, no target.
    const int saved = glr::s_gl_max_dim;
    glr::s_gl_max_dim = 400;
    b.wide_configure(426, 53);
    testing::internal::CaptureStdout();
    b.wide_set_target(0);
    b.wide_set_target(0);
    const std::string out = testing::internal::GetCapturedStdout();
    glr::s_gl_max_dim = saved;
    EXPECT_EQ(glr::g_wide_cur, 0u);
    EXPECT_EQ(out, "corvantix: GL native-wide surface 426x512 at 1x exceeds the GPU limit 400; presenting 4:3\n");
}

TEST(GlWide, UntexturedBatchesReachTheWideSurfaceShiftedUnlessCentreOnly) {
    for (int scale : {1, 2}) {
        GlSession s;
        ASSERT_EQ(s.open(scale), 1);
        GL_BACKEND.wide_configure(426, 53);
        GL_BACKEND.wide_set_target(0);
        ASSERT_NE(glr::g_wide_cur, 0u);
        red_rect(10, 10, 40, 10);    // wholly inside the 4:3 centre: skipped under fast centre
        red_rect(300, 30, 40, 10);   // crosses into the right margin: drawn shifted by 53
        int w = 0;
        std::vector<uint8_t> px = read_wide(0, &w);
        auto at = [&](int c, int r) { return &px[(static_cast<size_t>(r * scale) * w + c * scale) * 4]; };
        EXPECT_EQ(at(63, 15)[0], 0) << scale;
        EXPECT_EQ(at(353, 35)[0], 248) << scale;
        EXPECT_EQ(at(392, 35)[0], 248) << scale;
        EXPECT_EQ(at(352, 35)[0], 0) << scale;
        EXPECT_EQ(at(393, 35)[0], 0) << scale;

        gl_renderer_set_wide_fast(0);  // without the fast centre every batch is mirrored
        red_rect(10, 50, 40, 10);
        gl_renderer_set_ws_ablate(2);  // set up but not drawn
        red_rect(10, 70, 40, 10);
        gl_renderer_set_ws_ablate(0);
        gl_renderer_set_wide_fast(1);
        px = read_wide(0, &w);
        EXPECT_EQ(at(63, 55)[0], 248) << scale;
        EXPECT_EQ(at(63, 75)[0], 0) << scale;
    }
}

TEST(GlWide, TexturedBatchesReachTheWideSurfaceToo) {
    GlSession s;
    ASSERT_EQ(s.open(2), 1);
    GL_BACKEND.wide_configure(426, 53);
    GlSession::upload(640, 0, 16, 16, std::vector<uint16_t>(256, 0x001F));  // 15-bit red texels
    GlSession::gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000, 0xE100010A});
    GL_BACKEND.wide_set_target(0);
    GlSession::gp0({0x65000000, GlSession::xy(310, 100), 0, GlSession::xy(16, 16)});
    glr::flush_all_batches();
    int w = 0;
    const std::vector<uint8_t> px = read_wide(0, &w);
    auto red = [&](int c, int r) { return px[(static_cast<size_t>(r * 2) * w + c * 2) * 4]; };
    EXPECT_EQ(red(363, 105), 248);
    EXPECT_EQ(red(378, 115), 248);
    EXPECT_EQ(red(362, 105), 0);
    EXPECT_EQ(red(379, 105), 0);
}

TEST(GlWide, StretchCentreTestSettersAndAspectFit) {
    GlSession s;
    ASSERT_EQ(s.open(1), 1);
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(64);
    float sc = 0, ce = 0;
    glr::wide_bd_scale(1, &sc, &ce);
    EXPECT_FLOAT_EQ(sc, 426.0f / 320.0f);
    EXPECT_FLOAT_EQ(ce, 64.0f + 160.0f);
    glr::wide_bd_scale(0, &sc, &ce);
    EXPECT_FLOAT_EQ(sc, 1.0f);
    EXPECT_EQ(glr::mirror_x_center_only(64, 64 + 319), 1);
    EXPECT_EQ(glr::mirror_x_center_only(64, 64 + 320), 0);
    EXPECT_EQ(glr::mirror_x_center_only(63, 100), 0);

    gl_renderer_set_ws_ablate(7);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0);
    gl_renderer_set_ws_ablate(3);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 3);
    gl_renderer_set_ws_ablate(0);
    EXPECT_EQ(gl_renderer_set_wide_fast(5), 1);

    const int saved_dim = glr::s_gl_max_dim, saved_scale = glr::s_out_scale;
    struct Row {
        int scale, lim, a, num, den, answer, out_num, out_den;
    } rows[] = {
        {8, 8192, 640, 21, 9, 1, 341, 160},  // needs 1120 columns, 1024 fit
        {1, 8192, 320, 16, 9, 0, 16, 9},     // 426 fit
        {16, 8192, 320, 16, 9, 0, 16, 9},    // M = 512 >= 426
        {16, 4096, 320, 16, 9, 1, 4, 3},     // 512 x 16 over the limit: M = 1, back to 4:3
    };
    for (const Row& r : rows) {
        glr::s_out_scale = r.scale;
        glr::s_gl_max_dim = r.lim;
        int num = r.num, den = r.den;
        EXPECT_EQ(gl_renderer_fit_wide_aspect(r.a, &num, &den), r.answer) << r.scale << " " << r.lim;
        EXPECT_EQ(num, r.out_num);
        EXPECT_EQ(den, r.out_den);
    }
    glr::s_gl_max_dim = saved_dim;
    glr::s_out_scale = saved_scale;

    const uint64_t before = gl_renderer_wide_triangle_recovery_count();
    gl_renderer_note_wide_triangle_recovery(1);
    gl_renderer_note_wide_triangle_recovery(0);
    GL_BACKEND.wide_disable_target();
    gl_renderer_note_wide_triangle_recovery(1);
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), before + 1);
}

}  // namespace
