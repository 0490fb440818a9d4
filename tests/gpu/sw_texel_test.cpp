// Software rasteriser texture sampling and the pixel write sequence: texel depths and CLUTs,
// texture window, bilinear fetch, modulation, semi-transparency modes and mask bits.
#include "gpu/sw_fixture.h"

namespace {

using SwTexel = SwTest;

constexpr uint16_t kDepth4 = 0 << 7, kDepth8 = 1 << 7, kDepth15 = 2 << 7;

TEST_F(SwTexel, DepthsPagesAndCluts) {
    // Page x 1 (column 64), page y 0; 4-bit word at column 65 for u = 4..7.
    px(65, 3) = 0x0A50;  // u = 6 takes bits 8-11: index 0xA
    px(0 + 0xA, 500) = rgb15(3, 4, 5);
    // 8-bit: u = 9 reads column 64 + 4, high byte.
    px(68, 3) = 0x2100;  // index 0x21
    px(16 + 0x21, 501) = rgb15(6, 7, 8);
    // 15-bit: page 2 (column 128) and page y 1 (row 256 + v).
    px(128 + 5, 256 + 3) = rgb15(9, 10, 11);

    struct Case {
        uint16_t texpage;
        int u;
        uint16_t clut_x, clut_y;
        uint16_t expect;
    } cases[] = {
        {(uint16_t)(1 | kDepth4), 6, 0, 500, rgb15(3, 4, 5)},
        {(uint16_t)(1 | kDepth8), 9, 16, 501, rgb15(6, 7, 8)},
        {(uint16_t)(2 | 0x10 | kDepth15), 5, 0, 0, rgb15(9, 10, 11)},
        {(uint16_t)(2 | 0x10 | (3 << 7)), 5, 0, 0, rgb15(9, 10, 11)},  // depth 3 is 15-bit too
    };
    for (const Case& c : cases) {
        px(300, 300) = 0;
        sw_draw_textured_rect(300, 300, 1, 1, c.u, 3, c.clut_x, c.clut_y, c.texpage);
        EXPECT_EQ(px(300, 300), c.expect) << "texpage " << std::hex << c.texpage;
        EXPECT_EQ(swr::texel_fetch(c.u, 3, c.texpage, c.clut_x, c.clut_y), c.expect);
    }
}

TEST_F(SwTexel, TextureWindowRemapsCoordinates) {
    for (int u = 0; u < 32; ++u) px(u, 0) = (uint16_t)(u + 1);
    sw_set_texture_window(0x1F | (3 << 10));  // mask x 0x1F, offset x 3
    sw_draw_textured_rect(0, 100, 32, 1, 0, 0, 0, 0, kDepth15);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(px(i, 100), ((i & 7) | 24) + 1) << i;
    // Vertical window: mask y 0x1F, offset y 1 maps every v to (v & 7) | 8.
    px(40, 9) = 0x0055;
    sw_set_texture_window((0x1F << 5) | (1 << 15));
    EXPECT_EQ(swr::texel_fetch(40, 1, kDepth15, 0, 0), 0x0055);
}

TEST_F(SwTexel, TransparentAndSemiTransparentTexels) {
    px(0, 0) = 0x0000;  // transparent
    px(1, 0) = 0x8000;  // black, semi-transparent
    px(2, 0) = rgb15(4, 4, 4);
    for (int x = 0; x < 3; ++x) px(100 + x, 50) = rgb15(20, 20, 20);
    sw_set_semi_transparency(1, 2);
    sw_draw_textured_rect(100, 50, 3, 1, 0, 0, 0, 0, kDepth15);
    EXPECT_EQ(px(100, 50), rgb15(20, 20, 20));           // never drawn
    EXPECT_EQ(px(101, 50), 0x8000 | rgb15(20, 20, 20));  // blended (B - 0), keeps the texel's bit 15
    EXPECT_EQ(px(102, 50), rgb15(4, 4, 4));               // opaque texel: no blend
    sw_set_semi_transparency(0, 0);
    sw_draw_textured_rect(100, 51, 3, 1, 0, 0, 0, 0, kDepth15);
    EXPECT_EQ(px(101, 51), 0x8000);                       // drawn black
}

TEST_F(SwTexel, ModulationIsNeutralAt16AndSaturates) {
    px(0, 0) = rgb15(20, 10, 2);
    struct Case {
        int r, g, b, raw;
        uint16_t expect;
    } cases[] = {
        {0x80, 0x80, 0x80, 0, rgb15(20, 10, 2)},
        {0xFF, 0xFF, 0xFF, 0, rgb15(31, 19, 3)},
        {0x40, 0x20, 0x00, 0, rgb15(10, 2, 0)},
        {0x00, 0x00, 0x00, 1, rgb15(20, 10, 2)},
    };
    for (const Case& c : cases) {
        sw_set_color_modulation(c.r, c.g, c.b, c.raw);
        sw_draw_textured_rect(10, 10, 1, 1, 0, 0, 0, 0, kDepth15);
        EXPECT_EQ(px(10, 10), c.expect) << c.r;
    }
}

TEST_F(SwTexel, SemiTransparencyModes) {
    struct Case {
        int mode;
        uint16_t back, front, expect;
    } cases[] = {
        {0, rgb15(10, 20, 30), rgb15(20, 11, 0), rgb15(15, 15, 15)},
        {1, rgb15(20, 20, 20), rgb15(20, 5, 31), rgb15(31, 25, 31)},
        {2, rgb15(5, 10, 15), rgb15(10, 5, 20), rgb15(0, 5, 0)},
        {3, rgb15(0, 10, 30), rgb15(31, 31, 31), rgb15(7, 17, 31)},
        {3, rgb15(0, 0, 0), rgb15(3, 4, 8), rgb15(0, 1, 2)},
    };
    for (const Case& c : cases) {
        // Bit 15 of the background does not survive a blend of an untextured pixel.
        px(0, 0) = c.back | 0x8000;
        sw_set_semi_transparency(1, c.mode);
        sw_draw_flat_rect(0, 0, 1, 1, c.front);
        EXPECT_EQ(px(0, 0), c.expect) << "mode " << c.mode;
        // The same through a textured primitive with a semi-transparent texel.
        px(5, 5) = c.front | 0x8000;
        px(1, 0) = c.back;
        sw_draw_textured_rect(1, 0, 1, 1, 5, 5, 0, 0, kDepth15);
        EXPECT_EQ(px(1, 0), c.expect | 0x8000) << "mode " << c.mode;
    }
}

TEST_F(SwTexel, MaskBitsSetAndProtect) {
    sw_set_mask_bits(1, 1);
    sw_draw_flat_rect(0, 0, 2, 1, rgb15(1, 2, 3));
    EXPECT_EQ(px(0, 0), 0x8000 | rgb15(1, 2, 3));
    sw_draw_flat_rect(0, 0, 2, 1, rgb15(9, 9, 9));
    EXPECT_EQ(px(1, 0), 0x8000 | rgb15(1, 2, 3));
    // Check alone: protected pixels survive lines and triangles; the rest is drawn without bit 15.
    sw_set_mask_bits(0, 1);
    sw_draw_line(0, 0, 3, 0, rgb15(5, 5, 5));
    EXPECT_EQ(px(0, 0), 0x8000 | rgb15(1, 2, 3));
    EXPECT_EQ(px(2, 0), rgb15(5, 5, 5));
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, rgb15(6, 6, 6));
    EXPECT_EQ(px(1, 0), 0x8000 | rgb15(1, 2, 3));
    EXPECT_EQ(px(3, 0), rgb15(6, 6, 6));
}

TEST_F(SwTexel, BilinearTransparentBaseLeavesPixelAndNeighboursRenormalise) {
    // Base (10, 10); u = v = 10.25 picks the neighbours at column 9 and row 9 with weight 64.
    px(9, 10) = rgb15(31, 31, 31);
    px(10, 9) = rgb15(31, 31, 31);
    px(9, 9) = rgb15(31, 31, 31);
    EXPECT_EQ(swr::texel_fetch_bilinear(10.25f, 10.25f, kDepth15, 0, 0), 0);

    px(10, 10) = rgb15(16, 0, 0);
    px(9, 10) = rgb15(8, 0, 0);
    px(10, 9) = 0;       // transparent neighbour: weight 0
    px(9, 9) = 0x8000;   // black, semi-transparent, weight 64 * 64
    // (192*192*16 + 64*192*8) / (192*192 + 64*192 + 64*64) = 12; semi weight below half.
    EXPECT_EQ(swr::texel_fetch_bilinear(10.25f, 10.25f, kDepth15, 0, 0), rgb15(12, 0, 0));
    // At the texel centre the base has all the weight.
    EXPECT_EQ(swr::texel_fetch_bilinear(10.5f, 10.5f, kDepth15, 0, 0), rgb15(16, 0, 0));
    // Bit 15 when semi-transparent texels hold at least half the weight.
    px(10, 10) = 0x8000 | rgb15(16, 0, 0);
    EXPECT_EQ(swr::texel_fetch_bilinear(10.25f, 10.25f, kDepth15, 0, 0), 0x8000 | rgb15(12, 0, 0));
}

TEST_F(SwTexel, TriangleTexelBoundsTrimTheGrowingEnd) {
    const int xs[3] = {0, 15, 0}, ys[3] = {0, 0, 15};
    const int us[3] = {16, 31, 16}, vs[3] = {0, 0, 15};
    swr::sw_tri_uv_limits(xs, ys, us, vs);
    EXPECT_EQ(swr::g_uv_lim[0], 16);
    EXPECT_EQ(swr::g_uv_lim[1], 0);
    EXPECT_EQ(swr::g_uv_lim[2], 30);
    EXPECT_EQ(swr::g_uv_lim[3], 14);
    // Mirrored u (decreasing to the right) raises the minimum instead.
    const int mu[3] = {31, 16, 31};
    swr::sw_tri_uv_limits(xs, ys, mu, vs);
    EXPECT_EQ(swr::g_uv_lim[0], 17);
    EXPECT_EQ(swr::g_uv_lim[2], 31);
    // A rotated mapping (u changes along both axes) is not trimmed; a range crossing a
    // 256-texel block becomes the whole page.
    const int ru[3] = {250, 260, 255};
    swr::sw_tri_uv_limits(xs, ys, ru, vs);
    EXPECT_EQ(swr::g_uv_lim[0], 0);
    EXPECT_EQ(swr::g_uv_lim[2], 255);
    const int rot[3] = {16, 31, 20};
    swr::sw_tri_uv_limits(xs, ys, rot, vs);
    EXPECT_EQ(swr::g_uv_lim[0], 16);
    EXPECT_EQ(swr::g_uv_lim[2], 31);
    // Perspective-correct triangles keep the full range.
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    swr::sw_tri_uv_limits(xs, ys, us, vs);
    EXPECT_EQ(swr::g_uv_lim[2], 30 + 1);
}

TEST_F(SwTexel, FilteredTriangleNeverSamplesOutsideItsTexels) {
    for (int v = 0; v < 20; ++v) {
        for (int u = 16; u <= 30; ++u) px(u, v) = rgb15(10, 0, 0);
        px(31, v) = rgb15(0, 31, 0);
        px(15, v) = rgb15(0, 0, 31);
    }
    sw_set_texture_filter(1);
    sw_draw_textured_triangle(100, 100, 16, 0, 115, 100, 31, 0, 100, 115, 16, 15, 0, 0, kDepth15);
    sw_draw_textured_triangle(115, 100, 31, 0, 100, 115, 16, 15, 115, 115, 31, 15, 0, 0, kDepth15);
    int drawn = 0;
    for (int y = 100; y < 116; ++y)
        for (int x = 100; x < 116; ++x) {
            const uint16_t p = px(x, y);
            if (!p) continue;
            ++drawn;
            EXPECT_EQ(p & ~0x1F, 0) << x << "," << y;
        }
    EXPECT_EQ(drawn, 15 * 15);
}

}  // namespace
