// Textured drawing on GL: the texel rules of the textured program on synthetic textures at 1x,
// 2x and 4x, and how the textured batch breaks.
#include <gtest/gtest.h>

#include "gl_session.h"

namespace {

using S = GlSession;

/* A raw textured rectangle (GP0 65h) at (x, y), size w x h, texels from (u, v), CLUT (cx, cy). */
void raw_rect(int x, int y, int w, int h, int u, int v, int cx = 0, int cy = 0) {
    const uint32_t clut = static_cast<uint32_t>((cx / 16) | (cy << 6));
    S::gp0({0x65808080, S::xy(x, y), (clut << 16) | static_cast<uint32_t>((v << 8) | u), S::xy(w, h)});
}

uint32_t e1(int page_x, int page_y, int depth, int semi = 0) {
    return 0xE1000400u | static_cast<uint32_t>(page_x / 64) | static_cast<uint32_t>((page_y / 256) << 4) |
           static_cast<uint32_t>(semi << 5) | static_cast<uint32_t>(depth << 7);
}

class GlTexScaled : public ::testing::TestWithParam<int> {};

// Bilinear filtering above 1x: never across the primitive's UV limits, never with transparent
// neighbours, and a sample whose nearest texel is transparent is discarded.
TEST_P(GlTexScaled, BilinearKeepsLimitsTransparencyAndTheNearestTexel) {
    const int sc = GetParam();
    S s;
    ASSERT_EQ(s.open(sc), 1);
    S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    S::gp0({0x02404040, S::xy(0, 64), S::xy(64, 16)});
    // Texels on row 0 at (512, 0): red, blue, transparent, green, then two greys.
    S::upload(512, 0, 6, 1, {0x001F, 0x7C00, 0x0000, 0x03E0, 0x1084, 0x4210});
    GL_BACKEND.set_texture_filter(1);
    gr_set_texture_filter(1);
    S::gp0({e1(512, 0, 2)});
    raw_rect(0, 64, 1, 1, 0, 0);   // red alone: its limits are u 0..0
    raw_rect(4, 64, 2, 1, 1, 0);   // blue, then the transparent texel
    raw_rect(8, 64, 2, 1, 4, 0);   // two greys: blended inside the limits
    const std::vector<uint8_t> img = S::scaled();
    auto px = [&](int x, int y) { return &img[(static_cast<size_t>(y) * 1024 * sc + x) * 4]; };
    int red = 0, blue = 0, bg = 0, mixed = 0;
    for (int j = 0; j < sc; ++j)
        for (int i = 0; i < sc; ++i) {
            const uint8_t* r = px(i, 64 * sc + j);
            red += (r[0] == 248 && r[1] == 0 && r[2] == 0);
            const uint8_t* b = px(4 * sc + i, 64 * sc + j);
            blue += (b[0] == 0 && b[1] == 0 && b[2] == 248);
            const uint8_t* c = px(5 * sc + i, 64 * sc + j);
            bg += (c[0] == 64 && c[1] == 64 && c[2] == 64);
            const uint8_t* g = px(8 * sc + i, 64 * sc + j);
            mixed += (g[0] > 32 && g[0] < 128);
        }
    EXPECT_EQ(red, sc * sc);   // no blend with the blue texel beyond the limits
    EXPECT_EQ(blue, sc * sc);  // no blend with the transparent neighbour
    EXPECT_EQ(bg, sc * sc);    // nearest texel transparent: nothing drawn
    if (sc > 1) EXPECT_GT(mixed, 0);  // and filtering does blend where it may
    GL_BACKEND.set_texture_filter(0);
    gr_set_texture_filter(0);
}

// Word 0 is transparent in every colour mode (also through a CLUT); 0x8000 is opaque black with
// the mask bit.
TEST_P(GlTexScaled, WordZeroTransparentAndBlackWithStpOpaque) {
    const int sc = GetParam();
    S s;
    ASSERT_EQ(s.open(sc), 1);
    S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    S::gp0({0x02F80000, S::xy(0, 100), S::xy(64, 8)});  // blue background
    S::upload(512, 0, 2, 1, {0x0000, 0x8000});              // 15-bit texels
    S::upload(576, 0, 2, 1, {0x0110, 0x0000});              // 4-bit: indices 0, 1 / 8-bit: 16, 1
    S::upload(0, 511, 32, 1, std::vector<uint16_t>(32, 0));
    S::upload(0, 510, 2, 1, {0x0000, 0x8000});              // CLUT: entry 0 transparent, 1 black+STP
    S::upload(16, 510, 1, 1, {0x0000});                      // 8-bit CLUT entry 16 transparent
    S::gp0({e1(512, 0, 2)});
    raw_rect(0, 100, 2, 1, 0, 0);
    S::gp0({e1(576, 0, 0)});
    raw_rect(8, 100, 2, 1, 0, 0, 0, 510);
    S::gp0({e1(576, 0, 1)});
    raw_rect(16, 100, 2, 1, 0, 0, 0, 510);
    S::gp0({e1(512, 0, 3)});  // colour mode 3 reads as 15-bit
    raw_rect(24, 100, 2, 1, 0, 0);
    gl_renderer_sync_cpu();
    for (int x : {0, 8, 16, 24}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(vram[100 * 1024 + x], 0x7C00);      // transparent: background stays
        EXPECT_EQ(vram[100 * 1024 + x + 1], 0x8000);  // black with STP written, mask bit kept
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, GlTexScaled, ::testing::Values(1, 2, 4));

// Batch breaks: a semi-transparent primitive under mask checking is drawn alone; the 2,731st
// triangle of one state first draws the 2,730 before it; a class change flushes.
TEST(GlTexBatch, DrawAloneFullBatchAndKeyChange) {
    S s;
    ASSERT_EQ(s.open(1), 1);
    S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    S::upload(512, 0, 2, 2, {0x001F, 0x03E0, 0x7C00, 0x7FFF});
    // Drawn at row 300, away from the page they sample (a draw over it would flush to pack).
    auto tri = [&](uint32_t cmd, int x, uint32_t semi_mode = 0) {
        const uint32_t page = 8u | (semi_mode << 5) | (2u << 7);  // (512, 0), 15-bit
        S::gp0({cmd, S::xy(x, 300), 0, S::xy(x + 2, 300), (page << 16) | 1u, S::xy(x, 302), 0x0100});
    };
    const uint64_t alone0 = gl_renderer_testing_batch_site(1, 5096);
    const uint64_t full0 = gl_renderer_testing_batch_site(1, 5036);
    const uint64_t key0 = gl_renderer_testing_batch_site(1, 5034);
    S::gp0({0xE6000002});
    tri(0x26808080, 100);  // semi-transparent, mask checking on: alone
    tri(0x26808080, 110);
    EXPECT_EQ(gl_renderer_testing_batch_site(1, 5096), alone0 + 2);
    S::gp0({0xE6000000});
    for (int i = 0; i < 2731; ++i) tri(0x25808080, (i % 300) * 3);
    EXPECT_EQ(gl_renderer_testing_batch_site(1, 5036), full0 + 1);
    tri(0x25808080, 0);
    tri(0x27808080, 0, 3);  // mode 3 shares the opaque class: no break
    EXPECT_EQ(gl_renderer_testing_batch_site(1, 5034), key0);
    tri(0x27808080, 0, 2);  // mode 2 (subtract) needs its own passes: key change, drawn alone
    EXPECT_EQ(gl_renderer_testing_batch_site(1, 5034), key0 + 1);
    uint64_t diag[9];
    EXPECT_GE(gl_renderer_batch_diag(diag), 2u);
    EXPECT_GE(diag[1 + 6], 1u);  // the capacity reason
    // The site table read-out: each occupied entry once, with the counts above.
    uint32_t ids[128];
    uint64_t counts[128];
    const int n = gl_renderer_batch_sites(0, ids, counts, 128);
    int seen = 0;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(counts[i], gl_renderer_testing_batch_site(1, static_cast<int>(ids[i]))) << ids[i];
        seen += ids[i] == 5096 || ids[i] == 5036 || ids[i] == 5034;
    }
    EXPECT_EQ(seen, 3);
    const uint32_t first = ids[0];
    EXPECT_EQ(gl_renderer_batch_sites(0, ids, counts, 0), 0);
    EXPECT_EQ(gl_renderer_batch_sites(0, ids, counts, 1), 1);
    EXPECT_EQ(ids[0], first);
}

}  // namespace
