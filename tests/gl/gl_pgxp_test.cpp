// PGXP geometry and bookkeeping of the OpenGL renderer that needs no GL context: which triangles
// use depth and when the depth is cleared, seam widening and the attributes it re-derives, and the
// five-plane clipping of projected triangles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>

#include "gl/gl_internal.h"
#include "gl/gl_pgxp.h"

namespace {

void precise(float z0, float z1, float z2) {
    glr::s_pc_valid = 1;
    glr::s_pz_valid = 1;
    glr::s_pz[0] = z0;
    glr::s_pz[1] = z1;
    glr::s_pz[2] = z2;
}

TEST(GlPgxpDepth, ModeNearValueAndClearReasons) {
    // The triangle log (read once per process): written while path + ".on" exists.
    const std::string log = ::testing::TempDir() + "pgxp_tri_log_" + std::to_string(::getpid());
    ::setenv("PSX_PGXP_TRI_LOG", log.c_str(), 1);
    std::fclose(std::fopen((log + ".on").c_str(), "wb"));
    gl_renderer_set_pgxp_depth(1);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 1);
    struct Row {
        float z0, z1, z2;
        int semi, mode;
    } rows[] = {{15.9f, 5000, 5000, -1, 0}, {16, 5000, 5000, -1, 1}, {250, 300, 650, -1, 1}, {2000, 2000, 2000, 0, 0}};
    for (const Row& r : rows) {
        precise(r.z0, r.z1, r.z2);
        EXPECT_EQ(glr::pgxp_tri_depth_mode(r.semi), r.mode) << r.z0 << " " << r.semi;
    }

    // A scripted sequence: the first depth triangle clears (the setting switched), a rise of
    // 4095.9 does not, 4096 does (reason 3), a fall never; lazy requests clear once depth is used.
    uint64_t before[5], after[5];
    gl_renderer_pgxp_depth_clear_reasons(before);
    auto tri = [](float avg) {
        precise(avg, avg, avg);
        glr::depth_before_tri();
    };
    tri(2000);
    tri(2000 + 4095.9f);
    tri(2000 + 4095.9f + 4096);
    tri(100);
    glr::depth_request_clear(glr::DCR_AREA);
    tri(100);
    glr::depth_request_clear(glr::DCR_FILL);
    glr::depth_request_clear(glr::DCR_PRESENT);  // the last request names the clear
    tri(100);
    gl_renderer_set_pgxp_depth_threshold(0);
    tri(100000);
    gl_renderer_set_pgxp_depth_threshold(4096);
    gl_renderer_pgxp_depth_clear_reasons(after);
    const uint64_t want[5] = {1, 1, 0, 1, 1};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(after[i] - before[i], want[i]) << "reason " << i;
    uint64_t tris = 0, clears = 0;
    gl_renderer_pgxp_render_stats(&tris, &clears, nullptr);
    EXPECT_GE(tris, 7u);
    gl_renderer_set_pgxp_depth(0);
    EXPECT_EQ(glr::s_pz_valid, 0);
    glr::s_pc_valid = 0;
    std::remove((log + ".on").c_str());
    EXPECT_EQ(glr::pgxp_tri_log(), nullptr);  // closed once the switch file is gone
    std::FILE* f = std::fopen(log.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buf[64] = {0};
    const size_t got = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, got), "C\nC\nC\nC\n");
    std::remove(log.c_str());
}

TEST(GlPgxpSeams, WidthPerScaleAndWidening) {
    const int saved = glr::s_out_scale;
    struct Row {
        int scale, mode;
        float width;
    } rows[] = {{1, 1, 0}, {1, 2, 0}, {4, 1, 0.25f}, {4, 2, 0.5f}, {4, 0, 0}};
    for (const Row& r : rows) {
        glr::s_out_scale = r.scale;
        gl_renderer_set_pgxp_seam(r.mode);
        EXPECT_FLOAT_EQ(glr::pgxp_seam_width(), r.width) << r.scale << " " << r.mode;
    }
    gl_renderer_set_pgxp_seam(0);
    glr::s_out_scale = saved;

    // Both windings of a right triangle: the right-angle corner moves diagonally out by w on each
    // axis, and the barycentrics of each new vertex sum to 1.
    for (int flip = 0; flip < 2; ++flip) {
        float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10}, bary[9];
        if (flip) {
            std::swap(xs[1], xs[2]);
            std::swap(ys[1], ys[2]);
        }
        ASSERT_EQ(glr::seam_expand(xs, ys, 0.5f, bary), 1);
        EXPECT_NEAR(xs[0], -0.5f, 1e-5);
        EXPECT_NEAR(ys[0], -0.5f, 1e-5);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(bary[3 * i] + bary[3 * i + 1] + bary[3 * i + 2], 1.0f, 1e-5);
        // Re-deriving a linear attribute (here x itself) at the new positions gives the new x.
        float attr[3] = {0, flip ? 0.0f : 10.0f, flip ? 10.0f : 0.0f};
        glr::seam_attr(bary, attr, 1, 1, nullptr);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(attr[i], xs[i], 1e-4);
    }
    // A needle-sharp corner moves at most twice the width; degenerate triangles are left alone.
    float xs[3] = {0, 100, 100}, ys[3] = {0, 0, 0.01f}, bary[9];
    ASSERT_EQ(glr::seam_expand(xs, ys, 0.5f, bary), 1);
    EXPECT_LE(std::hypot(xs[0], ys[0]), 1.0f + 1e-4f);
    float dx[3] = {0, 1, 2}, dy[3] = {0, 1, 2};
    EXPECT_EQ(glr::seam_expand(dx, dy, 0.5f, bary), 0);
    float ok_x[3] = {0, 10, 0}, ok_y[3] = {0, 0, 10};
    EXPECT_EQ(glr::seam_expand(ok_x, ok_y, 0.0f, bary), 0);

    // Depths re-derived: the identity keeps them, and the result stays in [1, 65535].
    const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float sz[3] = {1000, 2000, 65535};
    glr::seam_sz(id, sz);
    EXPECT_FLOAT_EQ(sz[1], 2000);
    const float out[9] = {-2, 1.5f, 1.5f, 0, 1, 0, 0, 0, 1};
    float sz2[3] = {10, 65535, 65535};
    glr::seam_sz(out, sz2);
    EXPECT_GE(sz2[0], 1.0f);
    EXPECT_LE(sz2[0], 65535.0f);
}

TEST(GlPgxpProjected, FivePlaneClipping) {
    auto v = [](double x, double y, double w) {
        return std::array<double, 8>{x * w, y * w, w, 0, 0, 1, 1, 1};
    };
    auto run = [](std::array<std::array<double, 8>, 3> t) {
        double in[3][8], out[8][8];
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 8; ++c) in[i][c] = t[i][c];
        return glr::clip_projected(in, 0, 320, 0, 240, out);
    };
    // Wholly behind W = 1.
    EXPECT_EQ(run({v(10, 10, 0.5), v(20, 10, 0.5), v(10, 20, 0.5)}), 0);
    // Inside everything: unchanged.
    EXPECT_EQ(run({v(10, 10, 2), v(20, 10, 2), v(10, 20, 2)}), 3);
    // One vertex behind W = 1, the rest inside: a quadrilateral (2 triangles).
    EXPECT_EQ(run({v(10, 10, 0.5), v(20, 10, 2), v(10, 20, 2)}), 4);
    // A huge triangle over every side plane: at most 8 vertices, so at most 6 triangles.
    const int n = run({v(-1000, -1000, 2), v(3000, 120, 2), v(-1000, 2000, 2)});
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 8);
    const int n2 = run({v(-500, 120, 0.5), v(160, -800, 4), v(900, 900, 3)});
    EXPECT_LE(n2, 8);
}

}  // namespace
