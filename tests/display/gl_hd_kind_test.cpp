// HD replacement sampling on GL at 2x, for a 4-bit texture whose texels all name CLUT entry 1:
// an index-keyed replacement (kind 5) holds palette indices, so each pixel shows the CLUT entry
// the replacement names; a replacement keyed with the CLUT's hash (kind 1) holds colours, shown
// as they are.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "../hd/hd_fixture.h"
#include "gl_session.h"
#include "hd/gpu_hd_textures.h"
#include "hd/hd_texture_pack.h"

namespace {

using S = GlSession;

uint16_t clut_entry(int i) { return static_cast<uint16_t>(0x0400 | i); }  // never word 0

/* Draws the texture with a replacement keyed by `clut_key` (HD_TEXTURE_CLUT_INDEX, or 0 for
 * the CLUT's own hash) until it shows; then `want(u, v)` must be every texel's 15-bit colour. */
template <typename Want>
void replaced_rect(uint32_t clut_key, Want want) {
    cvx_test::TempDir tmp;
    S s;
    ASSERT_EQ(s.open(2), 1);
    S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    std::vector<uint16_t> clut(256);
    for (int i = 0; i < 256; ++i) clut[i] = clut_entry(i);
    S::upload(0, 480, 256, 1, clut);
    // The 4-bit texture at (640, 256): index 1 everywhere. Its replacement, 32 x 16 like the
    // texture, is hd_fixture's picture: red (7 x) & 255, green (5 y) & 255, blue x + y.
    const std::vector<uint16_t> tex(8 * 16, 0x1111);
    const uint32_t crc = hd_texture_crc32_words_le(tex.data(), tex.size());
    if (clut_key == 0) clut_key = hd_texture_hash_clut(vram, 1024 * 512, 0, 480, 0);
    char name[40];
    std::snprintf(name, sizeof name, "%08X-%08X.png", crc, clut_key);
    const hd_test::fs::path root = tmp / "pack-texture-replacements";
    hd_test::make_image(root / name, 32, 16, "PNG");
    char err[128];
    gpu_hd_textures_bind_vram(vram);
    ASSERT_EQ(gpu_hd_textures_configure(root.c_str(), 1, 0, err, sizeof err), 1) << err;
    S::upload(640, 256, 8, 16, tex);
    gl_renderer_set_hd_texture_mode(1);
    const uint32_t page = 10u | 16u;  // (640, 256), 4-bit
    S::gp0({0xE1000000u | 0x600u | page});
    const int sc = gl_renderer_internal_scale();
    std::vector<uint8_t> img;
    auto texel_colour = [&](int u, int v) {
        const uint8_t* p = &img[((static_cast<size_t>(64 + v) * sc + sc / 2) * 1024 * sc + (u * sc + sc / 2)) * 4];
        return static_cast<uint16_t>((p[0] >> 3) | ((p[1] >> 3) << 5) | ((p[2] >> 3) << 10));
    };
    // The replacement decodes off the drawing thread: draw until it shows (a draw never waits).
    bool replaced = false;
    for (int i = 0; i < 400 && !replaced; ++i) {
        S::gp0({0x65808080, S::xy(0, 64), (static_cast<uint32_t>(480 << 6) << 16) | 0u, S::xy(32, 16)});
        img = S::scaled();
        replaced = texel_colour(1, 1) == want(1, 1);
        if (!replaced) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(replaced) << "the replacement never showed; the native texel gives " << texel_colour(1, 1);
    for (int v = 0; v < 16 && replaced; ++v)
        for (int u = 0; u < 32; ++u)
            ASSERT_EQ(texel_colour(u, v), want(u, v)) << "texel " << u << "," << v;
    gl_renderer_set_hd_texture_mode(0);
    gpu_hd_textures_shutdown();
    gpu_hd_textures_bind_vram(nullptr);
}

TEST(GlHdKind, IndexReplacementPicksTheClutEntryItNames) {
    replaced_rect(HD_TEXTURE_CLUT_INDEX, [](int u, int) { return clut_entry((7 * u) & 255); });
}

TEST(GlHdKind, ClutKeyedReplacementShowsItsColours) {
    replaced_rect(0, [](int u, int v) {
        return static_cast<uint16_t>((((7 * u) & 255) >> 3) | ((((5 * v) & 255) >> 3) << 5) | (((u + v) >> 3) << 10));
    });
}

}  // namespace
