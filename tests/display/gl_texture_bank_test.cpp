// Mod texture banks drawn by the OpenGL renderer: shaded textured triangle packets from a mod's
// packet arena sample the bank their packet names instead of VRAM, forgotten banks are never drawn
// from stale GL copies, and banks are refused while GL is not the VRAM authority.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl_session.h"
#include "widescreen/widescreen.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "mods/mod_plugin_api.h"
#include "gpu/mod_texture_banks.h"
#include "support/machine_fixture.h"

namespace {

using S = GlSession;

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;
constexpr int kRow = 300;  // drawn well away from the page at (0, 0) the triangles sample

class GlTextureBanks : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        psx_mod_memory_reset_session();
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
        ASSERT_EQ(s.open(1), 1);
        arena = psx_mod_alloc_texture_packet_memory(256, 4);
        ASSERT_NE(arena, 0u);
        S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
        S::gp0({0x02404040, S::xy(0, kRow), S::xy(512, 32)});          // grey background
        S::upload(0, 0, 16, 16, std::vector<uint16_t>(16 * 16, kRed));  // VRAM texels: red
    }
    void TearDown() override {
        gpu_set_gp0_source(0xFFFFFFFFu);
        mod_texture_banks_reset_session();
    }

    /* A 16 x 16 right triangle at (x, kRow), texels (0, 0)-(16, 16) of the 15-bit page at (0, 0),
     * sent as a packet whose source is `source`, naming `bank` in its colour words. */
    static void triangle(uint32_t source, int bank, int x, const float* trailer = nullptr) {
        const uint32_t page = 2u << 7;  // page (0, 0), 15-bit
        const uint32_t words[9] = {0x34808080u,
                                   S::xy(x, kRow),
                                   0,
                                   0x00808080u | static_cast<uint32_t>(bank & 0xFF) << 24,
                                   S::xy(x + 16, kRow),
                                   page << 16 | 16u,
                                   0x00808080u | static_cast<uint32_t>((bank >> 8) & 0xFF) << 24,
                                   S::xy(x, kRow + 16),
                                   16u << 8};
        for (int i = 0; i < 9; ++i) psx_mod_write_word(source + 4u * i, words[i]);
        psx_mod_write_word(source + 36, trailer ? 0x48545031u : 0);
        for (int i = 0; trailer && i < 9; ++i) {
            uint32_t bits;
            std::memcpy(&bits, &trailer[i], 4);
            psx_mod_write_word(source + 40 + 4u * i, bits);
        }
        gpu_set_gp0_source(source);
        for (uint32_t w : words) gpu_write_gp0(w);
        gpu_set_gp0_source(0xFFFFFFFFu);
    }
    /* The 15-bit colour drawn at native (x, y). */
    static uint16_t at(const std::vector<uint8_t>& img, int x, int y) {
        const uint8_t* p = &img[(static_cast<size_t>(y) * 1024 + x) * 4];
        return static_cast<uint16_t>((p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
    }
    static std::vector<uint16_t> solid(int w, int h, uint16_t c) { return std::vector<uint16_t>(w * h, c); }

    S s;
    uint32_t arena = 0;
};

constexpr uint16_t kGrey = 0x2108;  // 0x40 in each channel

// Which texels a triangle samples, by where its packet comes from and what it names: the bank's
// texels, VRAM's, or nothing when the bank cannot be bound. A bank smaller than the coordinates
// reads as transparent beyond its edge.
TEST_F(GlTextureBanks, PacketsDrawTheirBankOrVram) {
    ASSERT_EQ(gl_renderer_texture_banks_supported(), 1);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 1);
    ASSERT_EQ(psx_mod_define_texture_bank(7, 16, 16, solid(16, 16, kGreen).data()), 1);
    ASSERT_EQ(psx_mod_define_texture_bank(0x0203, 16, 16, solid(16, 16, kBlue).data()), 1);
    ASSERT_EQ(psx_mod_define_texture_bank(5, 4, 4, solid(4, 4, kGreen).data()), 1);
    struct Case {
        const char* what;
        uint32_t source;
        int bank;
        uint16_t inside, far;  // at texel (2, 2) and at texel (10, 2)
    } cases[] = {
        {"bank 7", arena, 7, kGreen, kGreen},
        {"two-byte bank id", arena + 80, 0x0203, kBlue, kBlue},
        {"no bank", arena + 160, 0, kRed, kRed},
        {"bank id outside any arena", 0x00010000u, 7, kRed, kRed},
        {"undefined bank: dropped", arena, 99, kGrey, kGrey},
        {"4 x 4 bank", arena + 80, 5, kGreen, kGrey},
    };
    int x = 0;
    for (const Case& c : cases) triangle(c.source, c.bank, (x++) * 32);
    const std::vector<uint8_t> img = S::scaled();
    x = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(at(img, x * 32 + 2, kRow + 2), c.inside);
        EXPECT_EQ(at(img, x * 32 + 10, kRow + 2), c.far);
        ++x;
    }
}

// The precision trailer after a banked packet places the triangle at its float positions.
TEST_F(GlTextureBanks, PrecisionTrailerPlacesTheBankedTriangle) {
    ASSERT_EQ(psx_mod_define_texture_bank(7, 16, 16, solid(16, 16, kGreen).data()), 1);
    const float trailer[9] = {1.0f, 1.0f, 1.0f, 200.0f, 300.0f, 216.0f, 300.0f, 200.0f, 316.0f};
    triangle(arena, 7, 100, trailer);
    const std::vector<uint8_t> img = S::scaled();
    EXPECT_EQ(at(img, 202, kRow + 2), kGreen);
    EXPECT_EQ(at(img, 102, kRow + 2), kGrey);
}

// Forgetting a bank draws out what is queued with it first, then no longer draws it; a bank
// defined again under the same id is drawn from its new pixels, not the old GL copy.
TEST_F(GlTextureBanks, ForgottenBanksFallBack) {
    ASSERT_EQ(psx_mod_define_texture_bank(9, 16, 16, solid(16, 16, kGreen).data()), 1);
    const uint64_t sites0 = gl_renderer_testing_batch_site(1, 6605);
    triangle(arena, 9, 0);  // still queued in the textured batch
    ASSERT_EQ(psx_mod_forget_texture_bank_range(9, 1), 1);
    EXPECT_EQ(gl_renderer_testing_batch_site(1, 6605), sites0 + 1);
    triangle(arena, 9, 32);  // the bank is gone: dropped
    ASSERT_EQ(psx_mod_define_texture_bank(9, 16, 16, solid(16, 16, kBlue).data()), 1);
    triangle(arena, 9, 64);
    gl_renderer_forget_texture_bank_range(9, 1);  // the renderer's copy alone: uploaded again
    triangle(arena, 9, 96);
    const std::vector<uint8_t> img = S::scaled();
    EXPECT_EQ(at(img, 2, kRow + 2), kGreen);
    EXPECT_EQ(at(img, 34, kRow + 2), kGrey);
    EXPECT_EQ(at(img, 66, kRow + 2), kBlue);
    EXPECT_EQ(at(img, 98, kRow + 2), kBlue);
}

// While HD texture mode makes the CPU copy the authority, banks are refused and banked packets
// are dropped; with the mode off again they draw.
TEST_F(GlTextureBanks, RefusedUnderHdTextureMode) {
    ASSERT_EQ(psx_mod_define_texture_bank(7, 16, 16, solid(16, 16, kGreen).data()), 1);
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1) << "deselecting always succeeds";
    triangle(arena, 7, 0);
    gl_renderer_set_hd_texture_mode(0);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    triangle(arena, 7, 32);
    const std::vector<uint8_t> img = S::scaled();
    EXPECT_EQ(at(img, 2, kRow + 2), kGrey);
    EXPECT_EQ(at(img, 34, kRow + 2), kGreen);
}

// A bank selected with the live CLUT holds CLUT indices looked up in VRAM; with its own CLUT the
// palette is read from the bank itself.
TEST_F(GlTextureBanks, LiveClutReadsThePaletteFromVram) {
    std::vector<uint16_t> px(16 * 16, 0x1111);  // 4-bit indices, all 1
    px[1] = kGreen;                              // own CLUT at (0, 0): entry 1
    ASSERT_EQ(psx_mod_define_texture_bank(12, 16, 16, px.data()), 1);
    S::upload(0, 480, 2, 1, {0x0000, kBlue});  // live CLUT at (0, 480): entry 1 blue
    const uint16_t page4 = 0;                  // page (0, 0), 4-bit
    auto draw = [&](int x, int clut_y) {
        gr_set_semi_transparency(0, 0);
        gr_draw_shaded_textured_triangle(x, kRow, 0, 0, 0x808080, x + 16, kRow, 16, 0, 0x808080, x, kRow + 16, 0, 16,
                                         0x808080, 0, static_cast<uint16_t>(clut_y), page4, 0);
    };
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(12), 1);
    draw(0, 480);
    ASSERT_EQ(gl_renderer_select_texture_bank(12), 1);
    draw(32, 0);
    ASSERT_EQ(gl_renderer_select_texture_bank(0), 1);
    const std::vector<uint8_t> img = S::scaled();
    EXPECT_EQ(at(img, 2, kRow + 2), kBlue);
    EXPECT_EQ(at(img, 34, kRow + 2), kGreen);
}

// A host backdrop sprite of the second kind names a bank in its packet; its indices come from
// the bank and its colours from the live CLUT. Without a bank id it samples VRAM as usual.
TEST_F(GlTextureBanks, HostBackdropSpriteDrawsItsBankThroughTheLiveClut) {
    ASSERT_EQ(psx_mod_define_texture_bank(12, 16, 16, std::vector<uint16_t>(16 * 16, 0x1111).data()), 1);
    S::upload(0, 480, 2, 1, {0x0000, kBlue});                  // live CLUT at (0, 480): entry 1 blue
    S::upload(0, 0, 4, 16, std::vector<uint16_t>(64, 0x2222));  // VRAM page at (0, 0): index 2
    S::upload(2, 480, 1, 1, {kRed});                             // entry 2 red
    constexpr uint32_t kBase = 0x00100000u;
    gpu_ws_bg2d_set_host_arena(kBase, 64);
    auto sprite = [&](uint32_t slot, int bank, int x) {
        psx_write_word(slot + 4, 0x7C808080u);
        psx_write_word(slot + 8, S::xy(x, kRow));
        psx_write_word(slot + 12, (480u << 6) << 16);
        psx_write_word(slot + 16, static_cast<uint32_t>(bank) << 16 | static_cast<uint32_t>(x));
        psx_write_word(slot + 28, 0x58324248u);
        gpu_set_gp0_source(slot + 4);
        for (uint32_t a = slot + 4; a < slot + 16; a += 4) gpu_write_gp0(psx_read_word(a));
        gpu_set_gp0_source(0xFFFFFFFFu);
    };
    S::gp0({0xE1000600});  // 4-bit page at (0, 0)
    sprite(kBase, 12, 0);
    sprite(kBase + 32, 0, 32);
    sprite(kBase, 99, 64);  // a bank without pixels: dropped
    gpu_ws_bg2d_set_host_arena(0, 0);
    const std::vector<uint8_t> img = S::scaled();
    EXPECT_EQ(at(img, 2, kRow + 2), kBlue);
    EXPECT_EQ(at(img, 34, kRow + 2), kRed);
    EXPECT_EQ(at(img, 66, kRow + 2), kGrey);
}

}  // namespace
