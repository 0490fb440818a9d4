// Decisions of the textured path that need no GL context: the batch classifier, the UV limits
// and UV offset of triangles and rectangles, the depth code and the settings clamps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"

namespace {

TEST(GlBatchClassify, HlePolicyTable) {
    struct Row {
        int semi, mask_check, batchable, cls, alone;
    };
    const Row rows[] = {
        {-1, 0, 0, 4, 0},  // opaque shares the dual-source class
        {0, 0, 0, 4, 0},  {1, 0, 1, 4, 0}, {3, 0, 0, 4, 0},
        {2, 0, 0, 2, 1},  // subtract: its own passes, drawn alone
        {2, 0, 1, 2, 0},  // ... unless the bank layer lets it batch
        {1, 1, 0, 1, 1},  // semi-transparent under mask checking is drawn alone
        {-1, 1, 0, -1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.semi << "," << r.mask_check << "," << r.batchable);
        const uint64_t c = gl_batch_classify(r.semi, r.mask_check, r.batchable);
        EXPECT_EQ(static_cast<int32_t>(c & 0xFFFFFFFFu), r.cls);
        EXPECT_EQ(static_cast<int>(c >> 32), r.alone);
    }
    EXPECT_STREQ(gl_batch_policy_name(), "HLE");
}

TEST(GlUvLimits, TrianglesTable) {
    struct Row {
        int xs[3], ys[3], us[3], vs[3], persp;
        int limits[4];  // u-min, v-min, u-max, v-max
        int us_out[3], vs_out[3];
    };
    const Row rows[] = {
        // u grows with x only: the far edge texel is excluded (u-max lowered)
        {{0, 64, 0}, {0, 0, 32}, {0, 64, 0}, {0, 0, 32}, 0, {0, 0, 63, 31}, {0, 64, 0}, {0, 0, 32}},
        // u falls as x grows: u-min raised and 1 added to every u (the mirrored case)
        {{0, 64, 0}, {0, 0, 32}, {64, 0, 64}, {0, 0, 32}, 0, {1, 0, 64, 31}, {65, 1, 65}, {0, 0, 32}},
        // zero area: only the 256-block fold
        {{0, 10, 20}, {0, 10, 20}, {3, 9, 12}, {1, 2, 3}, 0, {3, 1, 12, 3}, {3, 9, 12}, {1, 2, 3}},
        // a perspective triangle: only the fold
        {{0, 64, 0}, {0, 0, 32}, {0, 64, 0}, {0, 0, 32}, 1, {0, 0, 64, 32}, {0, 64, 0}, {0, 0, 32}},
        // u and v each change along both axes: limits stay
        {{0, 64, 0}, {0, 10, 32}, {0, 64, 9}, {0, 0, 32}, 0, {0, 0, 64, 32}, {0, 64, 9}, {0, 0, 32}},
        // a u range spanning 250..260 crosses a 256 block: limits 0..255
        {{0, 10, 0}, {0, 0, 10}, {250, 260, 250}, {0, 0, 10}, 0, {0, 0, 255, 9}, {250, 260, 250}, {0, 0, 10}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.us[0] << "," << r.us[1] << "," << r.us[2] << " persp " << r.persp);
        int us[3], vs[3], lim[4];
        std::memcpy(us, r.us, sizeof us);
        std::memcpy(vs, r.vs, sizeof vs);
        glr::tex_uv_limits(r.xs, r.ys, us, vs, r.persp, lim);
        EXPECT_EQ(std::memcmp(lim, r.limits, sizeof lim), 0)
            << lim[0] << " " << lim[1] << " " << lim[2] << " " << lim[3];
        EXPECT_EQ(std::memcmp(us, r.us_out, sizeof us), 0) << us[0] << " " << us[1] << " " << us[2];
        EXPECT_EQ(std::memcmp(vs, r.vs_out, sizeof vs), 0);
    }
}

TEST(GlUvLimits, RectanglesTable) {
    struct Row {
        int u0, u1, v0, v1;
        int limits[4];
    };
    const Row rows[] = {
        {10, 26, 0, 16, {10, 0, 25, 15}},      // far edge excluded
        {26, 10, 16, 0, {11, 1, 26, 16}},      // mirrored: lower limit raised by 1
        {250, 260, 0, 1, {0, 0, 255, 0}},      // crosses a 256 block
        {5, 5, 7, 7, {5, 7, 5, 7}},            // single texel
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.u0 << ".." << r.u1);
        int lim[4];
        glr::rect_uv_limits(r.u0, r.u1, r.v0, r.v1, lim);
        EXPECT_EQ(std::memcmp(lim, r.limits, sizeof lim), 0)
            << lim[0] << " " << lim[1] << " " << lim[2] << " " << lim[3];
    }
}

TEST(GlDepthCode, NegativeBelow65536AndBitTaggedAbove) {
    EXPECT_EQ(glr::pgxp_depth_code(0.0f, 1), 1.0f);
    EXPECT_EQ(glr::pgxp_depth_code(65535.0f, 0), -65535.0f);
    EXPECT_EQ(glr::pgxp_depth_code(100.0f, 1), -(100.0f + 65536.0f));
    for (int cp = 0; cp < 2; ++cp) {
        const float code = glr::pgxp_depth_code(65536.0f, cp);
        uint32_t bits;
        std::memcpy(&bits, &code, 4);
        EXPECT_GT(code, 1.5f);
        EXPECT_EQ((bits >> 1) & 1u, static_cast<uint32_t>(cp));
        bits &= ~7u;
        float back;
        std::memcpy(&back, &bits, 4);
        EXPECT_NEAR(back - 2.0f, 65536.0f, 0.01f);
    }
}

TEST(GlSettings, ClampsWithoutAContext) {
    gl_renderer_set_texture_lod(1, 40);
    EXPECT_EQ(gl_renderer_anisotropy(), 16);
    EXPECT_EQ(gl_renderer_texture_lod(), 1);
    gl_renderer_set_texture_lod(0, 0);
    EXPECT_EQ(gl_renderer_anisotropy(), 1);
    EXPECT_EQ(gl_renderer_texture_lod(), 0);
    gl_renderer_set_dithering(3);
    EXPECT_EQ(gl_renderer_dithering(), 0);
    gl_renderer_set_dithering(2);
    EXPECT_EQ(gl_renderer_dithering(), 2);
    gl_renderer_set_dithering(1);
    gl_renderer_set_accurate_blending(5);
    EXPECT_EQ(gl_renderer_accurate_blending(), 1);
    gl_renderer_set_texture_window_batching(7);
    EXPECT_EQ(gl_renderer_get_texture_window_batching(), 1);
    gl_renderer_set_texture_window_batching(0);
}

}  // namespace
