// PGXP drawing on the OpenGL renderer: the depth buffer keeps a nearer opaque 3D triangle in front
// of a farther one drawn later, on the scaled surface and in a native-wide surface's margins, and
// a projected triangle reaches the native-wide surface clipped and shifted like any other textured
// batch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "display/gl_session.h"
#include "gl/gl_hiw.h"
#include "gl/gl_pgxp.h"
#include "gl/gl_wide.h"

namespace {

constexpr uint16_t kPage = 0x10A;  // 15-bit texels at x 640

void setup_texels() {
    std::vector<uint16_t> t(32 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) t[y * 32 + x] = x < 16 ? 0x001F : 0x7C00;  // red, then blue
    GlSession::upload(640, 0, 32, 16, t);
    GlSession::gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000});
}

/* An opaque raw textured triangle at precise depth sz, sampling the red (u0 0) or blue (u0 16) half. */
void depth_tri(float sz, int u0) {
    const int xs[3] = {100, 140, 100}, ys[3] = {100, 100, 140};
    const int us[3] = {u0, u0 + 15, u0}, vs[3] = {0, 0, 15};
    const float col[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < 3; ++i) {
        glr::s_pc_x[i] = static_cast<float>(xs[i]);
        glr::s_pc_y[i] = static_cast<float>(ys[i]);
    }
    glr::s_pc_valid = 1;
    GL_BACKEND.set_depth_triangle(1, sz, sz, sz);
    glr::gpu_textured_triangle(xs, ys, us, vs, col, kPage, 0, 0, 1, -1, nullptr);
    glr::s_pc_valid = 0;
    glr::s_pz_valid = 0;
}

TEST(GlPgxpDraw, DepthKeepsTheNearerTriangle) {
    for (int depth : {0, 1}) {
        GlSession s;
        ASSERT_EQ(s.open(2), 1);
        setup_texels();
        gl_renderer_set_pgxp_depth(depth);
        depth_tri(2000, 0);  // near, red
        // A batch resolves against the depth of earlier batches (its own depth is written after
        // its colour), so the two triangles go in separate batches.
        glr::flush_all_batches();
        depth_tri(5000, 16);  // far (a jump under the 4096 that clears), blue, drawn later
        glr::flush_all_batches();
        const std::vector<uint8_t> px = GlSession::scaled();
        const size_t at = (static_cast<size_t>(110 * 2) * 2048 + 110 * 2) * 4;
        EXPECT_EQ(px[at + 0] > 0, depth == 1) << depth;
        EXPECT_EQ(px[at + 2] > 0, depth == 0) << depth;
        gl_renderer_set_pgxp_depth(0);
    }
}

/* The same for flat untextured triangles (red near, blue far). */
void flat_depth_tri(float sz, uint16_t colour) {
    const int xs[3] = {100, 140, 100}, ys[3] = {100, 100, 140};
    for (int i = 0; i < 3; ++i) {
        glr::s_pc_x[i] = static_cast<float>(xs[i]);
        glr::s_pc_y[i] = static_cast<float>(ys[i]);
    }
    glr::s_pc_valid = 1;
    GL_BACKEND.set_depth_triangle(1, sz, sz, sz);
    GL_BACKEND.draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], colour);
    glr::s_pc_valid = 0;
    glr::s_pz_valid = 0;
    glr::flush_all_batches();
}

TEST(GlPgxpDraw, DepthKeepsTheNearerUntexturedTriangleAndSeamsWiden) {
    for (int depth : {0, 1}) {
        GlSession s;
        ASSERT_EQ(s.open(2), 1);
        GlSession::gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000});
        gl_renderer_set_pgxp_depth(depth);
        flat_depth_tri(2000, 0x001F);
        flat_depth_tri(5000, 0x7C00);
        const std::vector<uint8_t> px = GlSession::scaled();
        const size_t at = (static_cast<size_t>(110 * 2) * 2048 + 110 * 2) * 4;
        EXPECT_EQ(px[at + 0] > 0, depth == 1) << depth;
        EXPECT_EQ(px[at + 2] > 0, depth == 0) << depth;
        // Seams at scale 2 (fine: 0.5 pixel) reach the output column just left of x 100.
        gl_renderer_set_pgxp_depth(1);
        gl_renderer_set_pgxp_seam(depth ? 1 : 0);
        GlSession::gp0({0x02000000, GlSession::xy(0, 200), GlSession::xy(256, 100)});  // black fill
        uint64_t seams0 = 0, seams1 = 0;
        gl_renderer_pgxp_render_stats(nullptr, nullptr, &seams0);
        const int xs[3] = {100, 140, 100}, ys[3] = {210, 210, 250};
        for (int i = 0; i < 3; ++i) {
            glr::s_pc_x[i] = static_cast<float>(xs[i]);
            glr::s_pc_y[i] = static_cast<float>(ys[i]);
        }
        glr::s_pc_valid = 1;
        GL_BACKEND.set_depth_triangle(1, 3000, 3000, 3000);
        GL_BACKEND.draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], 0x001F);
        glr::s_pc_valid = 0;
        glr::flush_all_batches();
        gl_renderer_pgxp_render_stats(nullptr, nullptr, &seams1);
        EXPECT_EQ(seams1 - seams0, depth ? 1u : 0u);
        const std::vector<uint8_t> p2 = GlSession::scaled();
        const size_t left = (static_cast<size_t>(220 * 2) * 2048 + 100 * 2 - 1) * 4;
        EXPECT_EQ(p2[left] > 0, depth == 1) << depth;
        gl_renderer_set_pgxp_seam(0);
        gl_renderer_set_pgxp_depth(0);
    }
}

/* A depth triangle at x 330..370 (the right margin of a 320-wide picture), textured (red near
 * texels or blue) or flat. */
void margin_tri(bool textured, float sz, bool red) {
    const int xs[3] = {330, 370, 330}, ys[3] = {100, 100, 140};
    for (int i = 0; i < 3; ++i) {
        glr::s_pc_x[i] = static_cast<float>(xs[i]);
        glr::s_pc_y[i] = static_cast<float>(ys[i]);
    }
    glr::s_pc_valid = 1;
    GL_BACKEND.set_depth_triangle(1, sz, sz, sz);
    if (textured) {
        const int u0 = red ? 0 : 16, us[3] = {u0, u0 + 15, u0}, vs[3] = {0, 0, 15};
        const float col[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        glr::gpu_textured_triangle(xs, ys, us, vs, col, kPage, 0, 0, 1, -1, nullptr);
    } else {
        GL_BACKEND.draw_flat_triangle(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], red ? 0x001F : 0x7C00);
    }
    glr::s_pc_valid = 0;
    glr::s_pz_valid = 0;
    glr::flush_all_batches();
}

/* The wide surface's pixel at VRAM (340, 110), shifted by the margin of 53: 1 red, 2 blue, 0 other. */
int margin_colour(int scale) {
    glr::hiw_flush_queue();
    std::vector<uint8_t> px(4);
    p_glBindFramebuffer(GL_FRAMEBUFFER, glr::wide_fbo_for(0));
    glReadPixels((340 + 53) * scale, 110 * scale, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return px[0] > 128 && px[2] < 64 ? 1 : px[2] > 128 && px[0] < 64 ? 2 : 0;
}

TEST(GlPgxpDraw, WideMarginsKeepTheNearerTriangleAndClearWithTheFrame) {
    // Every road into the wide surface: its redraws queued (the default) or drawn at once, of
    // textured and untextured batches, at 1x and 2x.
    for (const char* queue : {"1", "0"})
        for (bool textured : {true, false})
            for (int scale : {1, 2}) {
                SCOPED_TRACE(std::string("queue ") + queue + (textured ? " textured" : " flat") + " scale " +
                             std::to_string(scale));
                setenv("PSX_GL_WIDE_QUEUE", queue, 1);
                GlSession s;
                ASSERT_EQ(s.open(scale), 1);
                setup_texels();
                GL_BACKEND.wide_configure(426, 53);
                GL_BACKEND.wide_set_target(0);
                gl_renderer_set_pgxp_depth(1);
                margin_tri(textured, 2000, true);   // near
                margin_tri(textured, 5000, false);  // far, drawn later
                EXPECT_EQ(margin_colour(scale), 1) << "the far triangle was drawn over the near one";
                // The next frame: its first depth triangle clears the depth, the margins' too.
                glr::depth_request_clear(glr::DCR_PRESENT);
                margin_tri(textured, 5000, false);
                EXPECT_EQ(margin_colour(scale), 2) << "the last frame's depth hid the new triangle";
                gl_renderer_set_pgxp_depth(0);
            }
    unsetenv("PSX_GL_WIDE_QUEUE");
}

TEST(GlPgxpDraw, ProjectedTriangleReachesTheWideSurface) {
    GlSession s;
    ASSERT_EQ(s.open(1), 1);
    setup_texels();
    EXPECT_EQ(gl_renderer_projective_supported(), 0);  // no wide target yet
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    ASSERT_EQ(gl_renderer_projective_supported(), 1);
    // x 300..340 at W = 2 (homogeneous X = x * W), one vertex behind W = 1 clipped away.
    const double v[3][8] = {{300 * 2.0, 100 * 2.0, 2, 0, 0, 1, 1, 1},
                            {340 * 2.0, 100 * 2.0, 2, 15, 0, 1, 1, 1},
                            {300 * 2.0, 140 * 2.0, 2, 0, 15, 1, 1, 1}};
    gl_renderer_draw_projected_triangle(v, kPage, 0, 0, 1, -1, 1);
    glr::flush_all_batches();
    glr::hiw_flush_queue();  // the wide redraw is deferred to the queue (PSX_GL_WIDE_QUEUE)
    EXPECT_EQ(glr::s_pc_valid, 0);
    const GLuint fbo = glr::wide_fbo_for(0);
    std::vector<uint8_t> px(426 * 512 * 4);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, 426, 512, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    auto red = [&](int c, int r) { return px[(static_cast<size_t>(r) * 426 + c) * 4]; };
    EXPECT_GT(red(355, 102), 0);   // x 302 + 53
    EXPECT_GT(red(385, 102), 0);   // x 332 + 53, in the right margin
    EXPECT_EQ(red(352, 102), 0);
    EXPECT_EQ(red(355, 98), 0);
}

}  // namespace
