// The textured program's filtering modes on synthetic textures: stable bilinear (sub-pixel
// vertices) blends only opaque texels of the base texel's STP class, xBR smooths a diagonal
// staircase under magnification while texel centres keep their colour, and the LOD footprint
// averages a minified texture without ever taking in transparent texels.
#include <gtest/gtest.h>

#include <array>

#include "gl_session.h"

namespace {

using S = GlSession;

constexpr uint32_t kPage15 = 8u | (2u << 7);  // texture page (512, 0), 15-bit

/* A raw textured quad (x, y)-(x + w, y + h) mapping u0..u1, v0..v1, as two triangles with
 * sub-pixel (precise) vertices, so the filters reserved for such geometry apply. */
void precise_quad(int x, int y, int w, int h, int u0, int v0, int u1, int v1) {
    GL_BACKEND.set_color_modulation(128, 128, 128, 1);
    const int xs[4] = {x, x + w, x, x + w}, ys[4] = {y, y, y + h, y + h};
    const int us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
    for (const auto& t : {std::array<int, 3>{0, 1, 2}, std::array<int, 3>{1, 2, 3}}) {
        GL_BACKEND.set_precise_triangle(1, xs[t[0]] << 16, ys[t[0]] << 16, xs[t[1]] << 16, ys[t[1]] << 16,
                                        xs[t[2]] << 16, ys[t[2]] << 16);
        GL_BACKEND.draw_textured_triangle(xs[t[0]], ys[t[0]], us[t[0]], vs[t[0]], xs[t[1]], ys[t[1]], us[t[1]],
                                          vs[t[1]], xs[t[2]], ys[t[2]], us[t[2]], vs[t[2]], 0, 0, kPage15);
    }
}

struct Px {
    int r, g, b;
};

/* The scaled surface and its colour at scaled pixel (x, y). */
struct Surface {
    int sc;
    std::vector<uint8_t> img;
    Surface() : sc(gl_renderer_internal_scale()), img(S::scaled()) {}
    Px at(int x, int y) const {
        const uint8_t* p = &img[(static_cast<size_t>(y) * 1024 * sc + x) * 4];
        return Px{p[0], p[1], p[2]};
    }
};

void open_plain(S& s, int scale) {
    ASSERT_EQ(s.open(scale), 1);
    S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    S::gp0({0x02404040, S::xy(0, 64), S::xy(256, 96)});  // grey background (64, 64, 64)
}

void filter(int mode) {
    GL_BACKEND.set_texture_filter(mode);
    gr_set_texture_filter(mode);
}

class GlSampling : public ::testing::TestWithParam<int> {};

// Stable bilinear: texels red, blue, green with STP, transparent, white, each 8 pixels wide.
// Red and blue (both without STP) blend; green never mixes with them; over the transparent texel
// nothing is drawn; white stays white (its only neighbours are transparent or past the limits).
TEST_P(GlSampling, StableBilinearKeepsTheStpClassAndSkipsTransparentTexels) {
    const int sc = GetParam();
    S s;
    open_plain(s, sc);
    S::upload(512, 0, 6, 1, {0x001F, 0x7C00, 0x83E0, 0x0000, 0x7FFF, 0x7FFF});
    filter(2);
    precise_quad(0, 64, 40, 8, 0, 0, 5, 1);
    filter(0);
    const Surface f;
    int red_blue = 0, green = 0;
    for (int y = 65 * sc; y < 71 * sc; ++y) {
        for (int x = 0; x < 40 * sc; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            const Px p = f.at(x, y);
            const bool bg = p.r == 64 && p.g == 64 && p.b == 64, white = p.r == 248 && p.g == 248 && p.b == 248;
            if (!bg && !white && p.g > 0 && !(p.r == 0 && p.g == 248 && p.b == 0))
                ADD_FAILURE() << "green mixed with another texel: " << p.r << "," << p.g << "," << p.b;
            red_blue += p.r > 0 && p.b > 0 && p.g == 0;
            green += p.r == 0 && p.g == 248 && p.b == 0;
            const int native_x = x / sc;
            if (native_x >= 25 && native_x <= 28) {  // well inside the transparent texel
                EXPECT_EQ(p.r, 64);
                EXPECT_EQ(p.g, 64);
                EXPECT_EQ(p.b, 64);
            }
            if (native_x >= 35) {  // the white texels: nothing to blend with
                EXPECT_EQ(p.r, 248);
                EXPECT_EQ(p.g, 248);
                EXPECT_EQ(p.b, 248);
            }
        }
    }
    EXPECT_GT(red_blue, 0) << "red and blue blend";
    EXPECT_GT(green, 0);
}

// xBR on a 4x4 staircase of red and blue texels magnified eight times: pixels along the
// diagonal mix red and blue, texel centres keep their own colour; nearest sampling of the same
// quad mixes nothing.
TEST_P(GlSampling, XbrSmoothsADiagonalAndKeepsTexelCentres) {
    const int sc = GetParam();
    S s;
    open_plain(s, sc);
    const uint16_t R = 0x001F, B = 0x7C00;
    S::upload(512, 0, 4, 4, {R, R, R, B, R, R, B, B, R, B, B, B, B, B, B, B});
    filter(3);
    precise_quad(0, 64, 32, 32, 0, 0, 4, 4);
    filter(0);
    precise_quad(64, 64, 32, 32, 0, 0, 4, 4);
    const Surface f;
    int mixed_xbr = 0, mixed_nearest = 0;
    for (int y = 64 * sc; y < 96 * sc; ++y)
        for (int x = 0; x < 32 * sc; ++x) {
            const Px a = f.at(x, y), n = f.at(x + 64 * sc, y);
            mixed_xbr += a.r > 0 && a.b > 0;
            mixed_nearest += n.r > 0 && n.b > 0;
        }
    EXPECT_GT(mixed_xbr, 0);
    EXPECT_EQ(mixed_nearest, 0);
    const uint16_t tex[16] = {R, R, R, B, R, R, B, B, R, B, B, B, B, B, B, B};
    for (int ty = 0; ty < 4; ++ty)
        for (int tx = 0; tx < 4; ++tx) {
            const Px c = f.at((tx * 8 + 4) * sc, (64 + ty * 8 + 4) * sc);
            SCOPED_TRACE(testing::Message() << "texel " << tx << "," << ty);
            EXPECT_EQ(c.r, tex[ty * 4 + tx] == R ? 248 : 0);
            EXPECT_EQ(c.b, tex[ty * 4 + tx] == B ? 248 : 0);
        }
}

// The LOD footprint on a texture minified eight times (native pixels): alternating white and red texels average
// to pink, while nearest sampling shows only the two colours; alternating white and transparent
// texels give white or nothing, never a blend with the transparent texels.
TEST_P(GlSampling, LodAveragesMinifiedTexelsWithoutTransparentOnes) {
    const int sc = GetParam();
    S s;
    open_plain(s, sc);
    std::vector<uint16_t> stripes(64), holes(64);
    for (int i = 0; i < 64; ++i) {
        stripes[i] = (i & 1) ? 0x001F : 0x7FFF;
        holes[i] = (i & 1) ? 0x0000 : 0x7FFF;
    }
    S::upload(512, 0, 64, 1, stripes);
    S::upload(512, 1, 64, 1, holes);
    gl_renderer_set_texture_lod(1, 8);
    precise_quad(0, 64, 8, 8, 0, 0, 64, 1);    // row 0: white and red
    precise_quad(0, 80, 8, 8, 0, 1, 64, 2);    // row 1: white and transparent
    gl_renderer_set_texture_lod(0, 1);
    precise_quad(32, 64, 8, 8, 0, 0, 64, 1);   // nearest
    const Surface f;
    int pink = 0, two_colours = 0, white = 0;
    for (int y = 65 * sc; y < 71 * sc; ++y)
        for (int x = 0; x < 8 * sc; ++x) {
            const Px a = f.at(x, y), n = f.at(x + 32 * sc, y);
            pink += a.r == 248 && a.g > 40 && a.g < 208 && a.g == a.b;
            two_colours += n.r == 248 && (n.g == 0 || n.g == 248) && n.g == n.b;
            const Px h = f.at(x, y + 16 * sc);
            const bool is_white = h.r == 248 && h.g == 248 && h.b == 248;
            const bool is_bg = h.r == 64 && h.g == 64 && h.b == 64;
            EXPECT_TRUE(is_white || is_bg) << h.r << "," << h.g << "," << h.b;
            white += is_white;
        }
    EXPECT_GT(pink, 0);
    EXPECT_EQ(two_colours, 8 * sc * 6 * sc);
    EXPECT_GT(white, 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, GlSampling, ::testing::Values(2, 4));

}  // namespace
