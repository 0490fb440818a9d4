// Software rasteriser rectangles and lines: clipping, sprite texel stepping and wrap, stretched
// and mirrored sprites, Bresenham lines and shaded lines.
#include "gpu/sw_fixture.h"

namespace {

using SwRectLine = SwTest;
using Rows = std::vector<std::string>;

// Texture page word with page base 0 and direct 15-bit texels, so the tests place texel (u, v) by
// writing px(u, v).
constexpr uint16_t kDepth15 = 2 << 7;

TEST_F(SwRectLine, FlatRectClipsAndNeverWraps) {
    sw_draw_flat_rect(10, 10, 0, 5, 1);
    sw_draw_flat_rect(10, 10, 5, 0, 1);
    for (uint16_t p : vram) ASSERT_EQ(p, 0);

    // Unlike a fill, a drawn rectangle is cut at the VRAM edge: columns 1024..1027 and rows 512
    // and 513 are dropped, not wrapped to 0.
    sw_draw_flat_rect(1020, 510, 8, 4, 1);
    EXPECT_EQ(px(1020, 510), 1);
    EXPECT_EQ(px(1023, 511), 1);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(px(x, 510), 0);
        EXPECT_EQ(px(x, 0), 0);
    }
    EXPECT_EQ(px(1020, 0), 0);

    // Both corners belong to the draw area, so 3..5 by 3..4 leaves three columns and two rows.
    sw_set_draw_area(3, 3, 5, 4);
    sw_draw_flat_rect(0, 0, 10, 10, 2);
    EXPECT_EQ(coverage(0, 0, 7, 6), (Rows{".......", ".......", ".......", "...###.", "...###.", "......."}));
    // Flat untextured pixels keep the bit 15 they were given when not blended.
    sw_draw_flat_rect(4, 4, 1, 1, 0x8003);
    EXPECT_EQ(px(4, 4), 0x8003);
}

TEST_F(SwRectLine, SpriteWrapsTexelsAtThe256Boundary) {
    for (int u = 0; u < 256; ++u) px(u, 7) = (uint16_t)(u + 1);
    // u runs from 248 and returns to 0 after 255: pixel 108 shows texel 0, whose value is 1.
    sw_draw_textured_rect(100, 50, 16, 1, 248, 7, 0, 0, kDepth15);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px(100 + i, 50), ((248 + i) & 255) + 1) << i;
}

TEST_F(SwRectLine, StretchedAndMirroredSprites) {
    for (int u = 0; u < 64; ++u) px(u, 0) = (uint16_t)(u + 1);
    // Mirrored: u from 31 down to 16 over 16 pixels.
    sw_draw_textured_rect_scaled(0, 20, 16, 1, 31, 0, 15, 1, 0, 0, kDepth15);
    // The end coordinate is exclusive: 31 to 15 is 16 steps of -1, so the last pixel reads texel
    // 16.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px(i, 20), 31 - i + 1) << i;
    // Doubled: 8 texels over 16 pixels.
    sw_draw_textured_rect_scaled(0, 21, 16, 1, 0, 0, 8, 1, 0, 0, kDepth15);
    // The texel position advances by 8 / 16 and its fraction is dropped: pixel 5 is at 2.5 and
    // reads texel 2, value 3.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px(i, 21), i / 2 + 1) << i;
    // Halved: 32 texels over 16 pixels.
    sw_draw_textured_rect_scaled(0, 22, 16, 1, 0, 0, 32, 1, 0, 0, kDepth15);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(px(i, 22), 2 * i + 1) << i;
    // Empty sizes draw nothing.
    sw_draw_textured_rect_scaled(0, 23, 0, 1, 0, 0, 32, 1, 0, 0, kDepth15);
    EXPECT_EQ(px(0, 23), 0);
}

TEST_F(SwRectLine, FilteredSpritesSetTexelBounds) {
    struct Case {
        int u0, u1;
        // Lowest and highest u the sprite may sample, with the end coordinate left out: 31 down to
        // 15 gives 16..31. 200 to 300 runs past 255 and wraps, so the whole 0..255 is allowed.
        // Equal ends still leave one texel.
        int lo, hi;
    } cases[] = {{16, 32, 16, 31}, {31, 15, 16, 31}, {200, 300, 0, 255}, {5, 5, 5, 5}};
    sw_set_texture_filter(1);
    for (const Case& c : cases) {
        sw_draw_textured_rect_scaled(0, 0, 4, 4, c.u0, 0, c.u1, 4, 0, 0, kDepth15);
        EXPECT_EQ(swr::g_uv_lim[0], c.lo) << c.u0 << ".." << c.u1;
        EXPECT_EQ(swr::g_uv_lim[2], c.hi) << c.u0 << ".." << c.u1;
        EXPECT_EQ(swr::g_uv_lim[1], 0);
        EXPECT_EQ(swr::g_uv_lim[3], 3);
    }
    sw_draw_textured_rect(0, 0, 16, 16, 16, 0, 0, 0, kDepth15);
    EXPECT_EQ(swr::g_uv_lim[0], 16);
    EXPECT_EQ(swr::g_uv_lim[2], 31);
    // A filtered sprite of one texel colour stays that colour, edges included.
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) px(u, v) = rgb15(9, 9, 9);
    // The texels next to the 16 x 16 block are 0, so a filter reaching over the sprite's edge
    // would change its border pixels.
    sw_draw_textured_rect(100, 100, 16, 16, 0, 0, 0, 0, kDepth15);
    for (int y = 100; y < 116; ++y)
        for (int x = 100; x < 116; ++x) ASSERT_EQ(px(x, y), rgb15(9, 9, 9));
}

TEST_F(SwRectLine, BresenhamLines) {
    struct Case {
        int x0, y0, x1, y1;
        // Rows from y 0, four columns wide; their number sets how many are read back. The first
        // two cases are one line drawn from either end and must match, and the third, with equal
        // ends, still sets one pixel.
        Rows expect;
    } cases[] = {
        {0, 0, 3, 1, {"##..", "..##"}},
        {3, 1, 0, 0, {"##..", "..##"}},
        {2, 1, 2, 1, {"....", "..#."}},
        {0, 0, 1, 3, {"#...", "#...", ".#..", ".#.."}},
    };
    for (const Case& c : cases) {
        std::fill(vram.begin(), vram.end(), 0);
        sw_draw_line(c.x0, c.y0, c.x1, c.y1, 1);
        EXPECT_EQ(coverage(0, 0, 4, (int)c.expect.size()), c.expect) << c.x0 << "," << c.y0 << "->" << c.x1;
    }
}

TEST_F(SwRectLine, ShadedLineEndsOnItsEndColour) {
    sw_draw_shaded_line(0, 0, rgb15(0, 31, 0), 4, 0, rgb15(31, 0, 0));
    // Red rises by 31 / 4 per pixel with the fraction dropped: 7.75, 15.5 and 23.25 give 7, 15 and
    // 23.
    const int reds[5] = {0, 7, 15, 23, 31};
    const int greens[5] = {31, 24, 16, 8, 0};  // a falling channel truncates toward the start
    for (int i = 0; i < 5; ++i) EXPECT_EQ(px(i, 0), rgb15(reds[i], greens[i], 0)) << i;
    // Shaded pixels never keep bit 15.
    sw_draw_shaded_line(0, 1, 0x8001, 0, 1, 0x8001);
    EXPECT_EQ(px(0, 1), 1);
}

TEST_F(SwRectLine, PolylineBlendsTheSharedVertexTwice) {
    // This blend mode adds source to destination. Each line draws both of its end pixels, so (2,
    // 0) becomes 1 + 1 = 2.
    sw_set_semi_transparency(1, 1);
    sw_draw_line(0, 0, 2, 0, 1);
    sw_draw_line(2, 0, 2, 2, 1);
    EXPECT_EQ(px(1, 0), 1);
    EXPECT_EQ(px(2, 0), 2);
    EXPECT_EQ(px(2, 1), 1);
}

TEST_F(SwRectLine, LinesClipToDrawAreaAndVram) {
    sw_set_draw_area(0, 0, 1023, 511);
    // Columns 1024..1030 must vanish; wrapped, they would show up in columns 0..6 of the same row.
    sw_draw_line(1020, 511, 1030, 511, 1);
    EXPECT_EQ(px(1023, 511), 1);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(px(x, 511), 0);
    sw_set_draw_area(5, 0, 1023, 511);
    sw_draw_line(0, 3, 9, 3, 1);
    EXPECT_EQ(coverage(0, 3, 10, 1), (Rows{".....#####"}));
}

TEST_F(SwRectLine, ScaledPassDrawsBlocks) {
    sw_renderer_set_scale(3);
    auto hr = [&](int x, int y) { return swr::g_hr[(size_t)y * 3072 + x]; };
    // One 1x pixel becomes the 3 x 3 block 3..5, and the loop also checks a border of one scaled
    // pixel around it.
    sw_draw_line(1, 1, 1, 1, 5);
    for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x) EXPECT_EQ(hr(x, y), (x >= 3 && x <= 5 && y >= 3 && y <= 5) ? 5 : 0);
    // px writes 1x VRAM only, so the scaled pass must take its texels from there and repeat each
    // over three columns: 30..32, then 33..35.
    for (int u = 0; u < 2; ++u) px(u, 0) = (uint16_t)(u + 10);
    sw_draw_textured_rect(10, 10, 2, 1, 0, 0, 0, 0, kDepth15);
    EXPECT_EQ(hr(30, 30), 10);
    EXPECT_EQ(hr(32, 32), 10);
    EXPECT_EQ(hr(33, 30), 11);
    EXPECT_EQ(hr(36, 30), 0);
    sw_set_draw_area(0, 0, 20, 20);
    // Column 20 is the last inside the area, so its whole block is drawn, up to 20 * 3 + 2 = 62.
    sw_draw_flat_rect(20, 20, 4, 4, 7);
    EXPECT_EQ(hr(62, 62), 7);
    EXPECT_EQ(hr(63, 62), 0);
    EXPECT_EQ(hr(62, 63), 0);
}

}  // namespace
