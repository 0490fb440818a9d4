// Native-wide surfaces of the OpenGL renderer, driven through the backend's wide slots as the
// widescreen layer would: slots and the GPU limit, the wide pass of untextured batches with the
// fast-centre skip and ablation, and the geometry helpers (backdrop stretch, centre test, aspect fit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/gl_session.h"
#include "gl/gl_hiw.h"
#include "gl/gl_wide.h"

namespace {

/* The wide surface of `key` as RGBA rows (row 0 = VRAM row 0). */
std::vector<uint8_t> read_wide(int key, int* w_out) {
    glr::hiw_flush_queue();  // wide redraws are deferred to the queue (PSX_GL_WIDE_QUEUE)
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

TEST(GlWideStencil, FootprintsClipAndMarginsOnlyRebuild) {
    GlSession s;
    ASSERT_EQ(s.open(2), 1);
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    const GLuint fbo = glr::g_wide_cur;
    ASSERT_NE(fbo, 0u);
    const int slot = 0;
    const float v[] = {10.2f, 5.0f, 0, 20.7f, 9.5f, 0, 15.0f, 7.0f, 0};
    glr::wst_note_draw(fbo, v, 3, 3, 53.0f, 1.0f, 0.0f);
    EXPECT_EQ(glr::s_wst_x0[slot], 61);
    EXPECT_EQ(glr::s_wst_x1[slot], 77);
    EXPECT_EQ(glr::s_wst_y0[slot], 3);
    EXPECT_EQ(glr::s_wst_y1[slot], 13);
    glr::wst_note_draw(fbo + 1000, v, 3, 3, 53.0f, 1.0f, 0.0f);  // unknown surface: ignored
    glr::wst_add(slot, -40, -5, -1, 10);                           // wholly left of 0: ignored
    EXPECT_EQ(glr::s_wst_x0[slot], 61);
    glr::wst_add(slot, 400, 0, 900, 600);  // clipped to the surface
    EXPECT_EQ(glr::s_wst_x1[slot], 426);
    EXPECT_EQ(glr::s_wst_y1[slot], 512);

    glr::wst_clear(slot);
    glr::wst_add(slot, 0, 0, 426, 240);
    const uint64_t px = glr::s_wst_px;
    const int deferred = glr::s_wst_deferred;
    glr::wst_rebuild(slot, 1);
    EXPECT_EQ(glr::s_wst_px - px, 2u * 53u * 240u);
    EXPECT_EQ(glr::s_wst_deferred, deferred + 1);
    EXPECT_EQ(glr::s_wst_x0[slot], 53);
    EXPECT_EQ(glr::s_wst_x1[slot], 373);
    EXPECT_EQ(glr::s_wst_y1[slot], 240);
    const int rebuilds = glr::s_wst_rebuilds;
    glr::wst_rebuild(slot, 0);
    EXPECT_EQ(glr::s_wst_rebuilds, rebuilds + 1);
    EXPECT_EQ(glr::s_wst_x1[slot], 0);

    // Mask bit drawn at 2x in the margin, then stencil rebuilt from alpha before a checked draw:
    // a later mask-checked rectangle leaves the masked pixels alone.
    GlSession::gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000, 0xE6000001});
    GL_BACKEND.wide_set_target(0);
    GlSession::gp0({0x600000FF, GlSession::xy(300, 300), GlSession::xy(40, 10)});
    glr::flush_all_batches();
    gl_renderer_set_wide_fast(0);
    GlSession::gp0({0xE6000002});
    GL_BACKEND.wide_set_target(0);
    GlSession::gp0({0x60FF0000, GlSession::xy(300, 300), GlSession::xy(40, 20)});
    glr::flush_all_batches();
    gl_renderer_set_wide_fast(1);
    int w = 0;
    const std::vector<uint8_t> img = read_wide(0, &w);
    auto at = [&](int c, int r) { return &img[(static_cast<size_t>(r * 2) * w + c * 2) * 4]; };
    EXPECT_EQ(at(380, 305)[0], 248);  // masked red kept
    EXPECT_EQ(at(380, 305)[2], 0);
    EXPECT_EQ(at(380, 315)[2], 248);  // unmasked row below turned blue
}

TEST(GlWideOps, ClearsReadOutsAndFeedback) {
    for (int scale : {1, 2}) {
        GlSession s;
        ASSERT_EQ(s.open(scale), 1);
        const GpuRenderBackend& b = GL_BACKEND;
        ASSERT_NE(b.wide_clear, nullptr);
        b.wide_configure(426, 53);

        // Row clear keeps bit 15 in alpha and stencil.
        b.wide_clear(0, 0, 240, 0x8000);
        const GLuint fbo = glr::wide_fbo_for(0);
        ASSERT_NE(fbo, 0u);
        const int w = 426 * scale;
        std::vector<uint8_t> rgba(static_cast<size_t>(w) * 512 * scale * 4);
        std::vector<uint8_t> st(static_cast<size_t>(w) * 512 * scale);
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, w, 512 * scale, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, 512 * scale, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const int last = 240 * scale - 1;
        EXPECT_EQ(rgba[(static_cast<size_t>(last) * w + w - 1) * 4 + 3], 255) << scale;
        EXPECT_EQ(rgba[(static_cast<size_t>(last) * w + w - 1) * 4 + 0], 0) << scale;
        EXPECT_EQ(st[static_cast<size_t>(last) * w], 1) << scale;
        EXPECT_EQ(rgba[(static_cast<size_t>(last + 1) * w) * 4 + 3], 0) << scale;
        EXPECT_EQ(st[static_cast<size_t>(last + 1) * w], 0) << scale;
        const int clears = glr::s_cw_wide_clears;
        glr::g_wide_off = 0;
        b.wide_clear_margins(0, 0, 10, 0x7FFF, 3);  // no margins: nothing
        glr::g_wide_off = 53;
        EXPECT_EQ(glr::s_cw_wide_clears, clears);

        // Read-out: the centre comes from VRAM under the fast centre, the margins from the surface.
        std::vector<uint16_t> pattern(320 * 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) pattern[y * 320 + x] = static_cast<uint16_t>((x & 31) | ((y & 31) << 5) | 0x4000);
        GlSession::upload(0, 0, 320, 240, pattern);
        b.wide_clear_margins(0, 0, 240, 0x001F, 1);
        std::vector<uint32_t> out(static_cast<size_t>(w) * 240 * scale);
        ASSERT_EQ(b.render_wide_display(out.data(), w * 4, 0, 0, 240), w * 240 * scale);
        std::vector<uint32_t> ref(320 * 240);
        ASSERT_GT(b.render_display(ref.data(), 320 * 4, 0, 0, 320, 240), 0);
        // Both read-outs widen a 5-bit k to k*8 + k/4: the surface's centre is the display's picture
        // to the byte, and a full channel reads ff, not the f8 the surface holds.
        int diffs = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                diffs += (out[static_cast<size_t>(y * scale) * w + (x + 53) * scale] & 0xFFFFFFu) !=
                         (ref[y * 320 + x] & 0xFFFFFFu);
        EXPECT_EQ(diffs, 0) << scale << std::hex << " " << out[53 * scale + 5 * scale] << " " << ref[5];
        const uint32_t full = 0xFFu;
        EXPECT_EQ(out[static_cast<size_t>(10 * scale) * w], 0xFF000000u | full << 16) << scale;  // red margin, opaque
        EXPECT_EQ(out[static_cast<size_t>(10 * scale) * w + w - 1], 0xFF000000u) << scale;  // right margin black
        if (scale == 1) EXPECT_EQ(b.render_wide_display(out.data(), w * 4, 0, 500, 20), w * 12);
        EXPECT_EQ(b.render_wide_display(out.data(), w * 4, 77, 0, 10), 0);  // no surface for the key
        int dw = 0, dh = 0;
        EXPECT_EQ(b.wide_dump_full(out.data(), w - 1, &dw, &dh, 0), 0);
        EXPECT_EQ(b.wide_dump_full(out.data(), w * 3, &dw, &dh, 0), w * 3);
        EXPECT_EQ(dh, 3);

        // Feedback from surface 0 into surface 320: word 0 skipped, black with bit 15 drawn,
        // modulation doubles (clamped).
        b.wide_clear(0, 300, 10, 0x0010);
        b.wide_clear(0, 310, 10, 0x0000);
        b.wide_clear(0, 320, 10, 0x8000);
        b.wide_clear(320, 0, 512, 0x03E0);
        gl_renderer_set_wide_fast(0);  // the read-out keeps the centre as drawn
        b.wide_set_target(320);
        b.wide_feedback_rect(0, 0, 300, 320, 300, 10, 30, 255, 255, 255, 0, -1);
        b.wide_feedback_rect(320, 0, 300, 330, 300, 10, 30, 255, 255, 255, 0, -1);  // onto itself: nothing
        b.wide_feedback_rect(0, 0, 300, 330, 300, 10, 10, 128, 128, 128, 0, -1);
        ASSERT_EQ(b.render_wide_display(out.data(), w * 4, 320, 300, 30), w * 30 * scale);
        gl_renderer_set_wide_fast(1);
        auto px = [&](int c, int r) { return out[static_cast<size_t>(r * scale) * w + c * scale] & 0xFFFFFFu; };
        const uint32_t green = full << 8;
        EXPECT_EQ(px(53, 0), 0xFF0000u) << scale;  // 16/31 doubled, clamped
        EXPECT_EQ(px(62, 9), 0xFF0000u) << scale;
        EXPECT_EQ(px(53, 15), green) << scale;     // word 0 skipped
        EXPECT_EQ(px(53, 25), 0x000000u) << scale; // black with bit 15 drawn
        EXPECT_EQ(px(65, 25), green) << scale;     // the copy onto itself drew nothing
        // 16 units times 256/255: 16 * 8 = 128 -> 128.5 (accurate) or 16/31 -> 132.1, both read
        // as the 5-bit 16 widened, 132.
        EXPECT_EQ(static_cast<int>(px(65, 5) >> 16), 132) << scale;
        EXPECT_EQ(px(52, 5), green) << scale;
    }
}

}  // namespace
