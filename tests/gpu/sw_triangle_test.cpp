// Software rasteriser triangles: coverage rule, clipping, Gouraud and texture interpolation,
// per-triangle extras and the scaled pass.
#include <climits>

#include "gpu/sw_fixture.h"

namespace {

using SwTriangle = SwTest;
using Rows = std::vector<std::string>;

constexpr uint16_t kDepth15 = 2 << 7;

TEST_F(SwTriangle, RightAngleTriangleCoversTopLeftInclusive) {
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x7FFF);
    EXPECT_EQ(coverage(0, 0, 6, 6), (Rows{"####..", "###...", "##....", "#.....", "......", "......"}));
}

TEST_F(SwTriangle, HandComputedEdgeCases) {
    struct Case {
        int x0, y0, x1, y1, x2, y2;
        Rows expect;
    } cases[] = {
        // A left edge through pixel centres includes them; the right and bottom edges do not.
        {0, 0, 2, 0, 2, 2, {"##..", ".#..", "....", "...."}},
        // Edges between pixel centres round up: the long edge at row 1 is at x = 4/3.
        {0, 0, 1, 3, 4, 3, {".....", ".#...", ".##..", "....."}},
        // Vertex order and winding do not matter.
        {4, 3, 0, 0, 1, 3, {".....", ".#...", ".##..", "....."}},
        // Degenerate: all on one row, or a vertical sliver of zero width.
        {0, 1, 5, 1, 9, 1, {"....", "....", "....", "...."}},
        {2, 0, 2, 3, 2, 1, {"....", "....", "....", "...."}},
    };
    for (const Case& c : cases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_flat_triangle(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, 1);
        const int w = (int)c.expect[0].size(), h = (int)c.expect.size();
        EXPECT_EQ(coverage(0, 0, w, h), c.expect) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    }
}

TEST_F(SwTriangle, FanAroundAnInnerPointCoversEachPixelExactlyOnce) {
    // Additive blending makes any pixel drawn twice show up as 2.
    sw_set_semi_transparency(1, 1);
    const int cx = 7, cy = 9;
    const int corners[5][2] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}, {0, 0}};
    for (int i = 0; i < 4; ++i)
        sw_draw_flat_triangle(corners[i][0], corners[i][1], corners[i + 1][0], corners[i + 1][1], cx, cy, 1);
    // A skewed quad split the way the GPU core splits quads.
    sw_draw_flat_triangle(103, 1, 117, 4, 101, 13, 1);
    sw_draw_flat_triangle(117, 4, 101, 13, 115, 16, 1);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(px(x, y), (x < 16 && y < 16) ? 1 : 0) << x << "," << y;
    int covered = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 95; x < 125; ++x) {
            ASSERT_LE(px(x, y), 1) << x << "," << y;
            covered += px(x, y);
        }
    EXPECT_GT(covered, 150);
}

TEST_F(SwTriangle, ClipsToDrawAreaAndVramWithoutWrapping) {
    sw_set_draw_area(2, 2, 1023, 511);
    sw_draw_flat_triangle(-4, -4, 10, -4, -4, 10, 1);  // x + y < 6
    EXPECT_EQ(coverage(0, 0, 5, 5), (Rows{".....", ".....", "..##.", "..#..", "....."}));
    // Past the right and bottom edges nothing wraps to column 0 or row 0.
    sw_set_draw_area(0, 0, 1023, 511);
    std::fill(vram.begin(), vram.end(), 0);
    sw_draw_flat_triangle(1020, 508, 1040, 508, 1020, 530, 1);
    EXPECT_EQ(px(1023, 508), 1);
    EXPECT_EQ(px(1020, 511), 1);
    for (int x = 0; x < 20; ++x) EXPECT_EQ(px(x, 508), 0);
    for (int y = 0; y < 20; ++y) EXPECT_EQ(px(1020, y), 0);
}

TEST_F(SwTriangle, AbsurdCoordinatesDoNotOverflow) {
    sw_draw_flat_triangle(INT_MIN, INT_MIN, INT_MAX, 0, 0, INT_MAX, 1);
    sw_draw_textured_triangle(INT_MIN, 0, 0, 0, INT_MAX, 0, 255, 0, 0, INT_MAX, 0, 255, 0, 0, kDepth15);
    for (uint16_t p : vram) ASSERT_EQ(p, 0);
    // Large but sane coordinates still draw their visible part.
    sw_draw_flat_triangle(-(1 << 20), -10, 1 << 20, -10, 0, 1 << 20, 1);
    EXPECT_EQ(px(0, 0), 1);
    EXPECT_EQ(px(1023, 511), 1);
}

TEST_F(SwTriangle, GouraudTruncatesAtEachStep) {
    sw_draw_gouraud_triangle(0, 0, rgb15(0, 0, 0), 4, 0, rgb15(31, 0, 0), 0, 4, rgb15(31, 0, 31));
    EXPECT_EQ(px(0, 0), rgb15(0, 0, 0));
    EXPECT_EQ(px(1, 0), rgb15(7, 0, 0));
    EXPECT_EQ(px(2, 0), rgb15(15, 0, 0));
    EXPECT_EQ(px(3, 0), rgb15(23, 0, 0));
    // Row 2: long edge at t = 0.5 gives red 15, blue 15; short edge at t = 0.5 gives red 31,
    // blue 15; pixel x = 1 of a span of 2 adds trunc(16 * 0.5) = 8 red.
    EXPECT_EQ(px(0, 2), rgb15(15, 0, 15));
    EXPECT_EQ(px(1, 2), rgb15(23, 0, 15));
    // Blended Gouraud pixels and unblended ones both come out without bit 15.
    sw_set_semi_transparency(1, 1);
    sw_draw_gouraud_triangle(0, 10, 0x8000, 4, 10, 0x8000, 0, 14, 0x8000);
    EXPECT_EQ(px(0, 10), 0);
}

TEST_F(SwTriangle, TexturedHalfQuadMapsTexelsOneToOne) {
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) px(u, v) = rgb15(u + 1, v + 1, 0);
    sw_draw_textured_triangle(100, 100, 0, 0, 108, 100, 8, 0, 100, 108, 0, 8, 0, 0, kDepth15);
    sw_draw_textured_triangle(108, 100, 8, 0, 100, 108, 0, 8, 108, 108, 8, 8, 0, 0, kDepth15);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(px(100 + x, 100 + y), rgb15(x + 1, y + 1, 0)) << x << "," << y;
    EXPECT_EQ(px(108, 100), 0);
    EXPECT_EQ(px(100, 108), 0);
}

TEST_F(SwTriangle, TexturedDepthsClutAndShading) {
    // 8-bit texture on page 1 (column 64): index u + 1 for u = 0..7; CLUT at (32, 480).
    for (int u = 0; u < 8; u += 2) px(64 + u / 2, 0) = (uint16_t)((u + 1) | ((u + 2) << 8));
    for (int i = 0; i < 16; ++i) px(32 + i, 480) = rgb15(i, 2 * i % 32, 20);
    const uint16_t page8 = 1 | (1 << 7);
    sw_draw_textured_triangle(0, 10, 0, 0, 8, 10, 8, 0, 0, 11, 0, 1, 32, 480, page8);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 10), rgb15(x + 1, 2 * (x + 1), 20)) << x;

    // Shaded textured: per-vertex modulation (0x40 halves), and raw ignores it.
    sw_draw_shaded_textured_triangle(0, 20, 0, 0, 0x404040, 8, 20, 8, 0, 0x404040, 0, 21, 0, 1, 0x404040, 32,
                                     480, page8, 0);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 20), rgb15((x + 1) / 2, x + 1, 10)) << x;
    sw_draw_shaded_textured_triangle(0, 30, 0, 0, 0x404040, 8, 30, 8, 0, 0x404040, 0, 31, 0, 1, 0x404040, 32,
                                     480, page8, 1);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, 30), rgb15(x + 1, 2 * (x + 1), 20)) << x;
    // A falling modulation is interpolated per pixel: 0xF8 (31) to 0x00.
    sw_draw_shaded_textured_triangle(0, 40, 0, 0, 0xF8, 8, 40, 8, 0, 0x00, 0, 41, 0, 1, 0xF8, 32, 480, page8, 0);
    EXPECT_EQ(px(0, 40) & 31, 1 * 31 >> 4);
    EXPECT_EQ(px(4, 40) & 31, (5 * 15) >> 4);  // trunc(31 - 31 * 0.5) = 15
}

TEST_F(SwTriangle, FourBitWindowedSemiTransparentTriangle) {
    // 4-bit page 0: index u & 15 along row 0; CLUT at (0, 500): odd entries semi-transparent.
    for (int w = 0; w < 8; ++w) px(w, 0) = (uint16_t)(((4 * w) & 15) | (((4 * w + 1) & 15) << 4) |
                                                        (((4 * w + 2) & 15) << 8) | (((4 * w + 3) & 15) << 12));
    for (int i = 1; i < 16; ++i) px(i, 500) = (uint16_t)(rgb15(2 * i, 0, 0) | ((i & 1) ? 0x8000 : 0));
    for (int x = 0; x < 16; ++x) px(100 + x, 100) = rgb15(10, 0, 0);
    sw_set_texture_window(0x01);  // mask x 1 (8 texels), offset 0: u becomes u & ~8
    sw_set_semi_transparency(1, 0);
    sw_draw_textured_triangle(100, 100, 0, 0, 116, 100, 16, 0, 100, 102, 0, 2, 0, 500, 0);
    for (int x = 0; x < 16; ++x) {
        const int i = x & ~8;
        uint16_t expect = rgb15(10, 0, 0);                          // index 0: transparent
        if (i & 1) expect = 0x8000 | rgb15((10 + 2 * i) >> 1, 0, 0);  // blended, keeps bit 15
        else if (i) expect = rgb15(2 * i, 0, 0);
        EXPECT_EQ(px(100 + x, 100), expect) << x;
    }
}

TEST_F(SwTriangle, CollinearTexturedTriangleDrawsNothingAndEndsTheExtras) {
    px(0, 0) = 0x7FFF;
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_textured_triangle(10, 10, 0, 0, 20, 20, 0, 0, 30, 30, 0, 0, 0, 0, kDepth15);
    EXPECT_EQ(px(15, 15), 0);
    EXPECT_EQ(swr::g_precise_valid, 0);
    EXPECT_EQ(swr::g_perspective_valid, 0);
    // Untextured triangles end them too.
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_draw_flat_triangle(0, 0, 1, 0, 0, 1, 1);
    EXPECT_EQ(swr::g_precise_valid, 0);
}

TEST_F(SwTriangle, UnitPerspectiveWeightsEqualAffineAndFaithfulIgnoresExtras) {
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) px(u, v) = rgb15(u, v, 1);
    auto draw = [&](int y) {
        sw_draw_textured_triangle(100, y, 0, 0, 130, y + 3, 31, 2, 104, y + 25, 3, 31, 0, 0, kDepth15);
    };
    draw(100);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    draw(200);
    EXPECT_EQ(swr::g_perspective_valid, 0);
    for (int y = 0; y < 30; ++y)
        for (int x = 100; x < 132; ++x) ASSERT_EQ(px(x, 100 + y), px(x, 200 + y)) << x << "," << y;

    // Faithful authority: sub-pixel positions, perspective weights and the filter request
    // leave the 1x result alone.
    sw_set_faithful_authority(1);
    sw_set_texture_filter(1);
    sw_set_precise_triangle(1, 5 << 16, 5 << 16, 9 << 16, 0, 0, 7 << 16);
    sw_set_perspective_triangle(1, 1.0f, 0.25f, 0.5f);
    draw(300);
    for (int y = 0; y < 30; ++y)
        for (int x = 100; x < 132; ++x) ASSERT_EQ(px(x, 100 + y), px(x, 300 + y)) << x << "," << y;

    // Unequal weights outside faithful mode do change the mapping.
    sw_set_faithful_authority(0);
    sw_set_texture_filter(0);
    sw_set_perspective_triangle(1, 1.0f, 0.25f, 0.5f);
    draw(400);
    bool differs = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 100; x < 132; ++x) differs |= px(x, 100 + y) != px(x, 400 + y);
    EXPECT_TRUE(differs);
}

TEST_F(SwTriangle, ScaledPassUsesSubPixelPositionsWhenGiven) {
    sw_renderer_set_scale(2);
    auto hr = [&](int x, int y) { return swr::g_hr[(size_t)y * 2048 + x]; };
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 1);
    EXPECT_EQ(hr(7, 0), 1);
    EXPECT_EQ(hr(8, 0), 0);
    EXPECT_EQ(hr(0, 7), 1);

    // 100.75 * 2 = 201.5 rounds to 202, 104.75 * 2 to 210.
    const int q = 3 << 14;  // 0.75 in 16.16
    sw_set_precise_triangle(1, 100 * 65536 + q, 10 * 65536, 104 * 65536 + q, 10 * 65536, 100 * 65536 + q, 14 * 65536);
    sw_draw_flat_triangle(100, 10, 104, 10, 100, 14, 2);
    EXPECT_EQ(hr(201, 20), 0);
    EXPECT_EQ(hr(202, 20), 2);
    EXPECT_EQ(hr(209, 20), 2);
    EXPECT_EQ(hr(210, 20), 0);
    // The 1x pass is unaffected.
    EXPECT_EQ(px(100, 10), 2);
    sw_set_precise_triangle(1, -q, 30 * 65536, 4 * 65536 - q, 30 * 65536, -q, 34 * 65536);
    sw_draw_flat_triangle(0, 30, 4, 30, 0, 34, 3);
    // 3.25 * 2 = 6.5 rounds away from zero to 7.
    EXPECT_EQ(hr(6, 60), 3);
    EXPECT_EQ(hr(7, 60), 0);
}

}  // namespace
