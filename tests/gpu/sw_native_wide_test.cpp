// Software rasteriser native-wide surfaces: lifetime, coordinate mapping, paddings, clears,
// backdrop stretch, feedback copies, tiles and their conversion to 32-bit pixels.
#include "gpu/sw_fixture.h"

namespace {

constexpr uint16_t kDepth15 = 2 << 7;

class SwWide : public SwTest {
protected:
    static constexpr int kW = 424, kOff = 52;
    uint16_t wp(int x, int y) const { return swr::g_wide_cur[(size_t)y * swr::g_scale * kW + x]; }
};

int g_probe_calls = 0;
int backdrop_yes() {
    ++g_probe_calls;
    return 1;
}

TEST_F(SwWide, SurfaceMappingAndLifetime) {
    sw_wide_configure(kW, kOff);
    sw_wide_set_target(0);
    ASSERT_NE(swr::g_wide_cur, nullptr);
    EXPECT_EQ(sw_wide_width(), kW);
    sw_draw_flat_rect(0, 3, 1, 1, 0x001F);
    EXPECT_EQ(wp(52, 3), 0x001F);
    EXPECT_EQ(wp(51, 3), 0);
    EXPECT_EQ(px(0, 3), 0x001F);

    std::vector<uint32_t> out((size_t)kW * 512, 1);
    int w = 0, h = 0;
    EXPECT_EQ(sw_wide_dump_full(out.data(), (int)out.size(), &w, &h, 0), kW * 512);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(out[3 * kW + 52], 0xFFFF0000u);
    EXPECT_EQ(out[0], 0xFF000000u);

    // Same width, new offset: the surface stays; a new width releases it.
    sw_wide_configure(kW, 60);
    EXPECT_EQ(sw_wide_dump_full(out.data(), (int)out.size(), nullptr, nullptr, 0), kW * 512);
    sw_wide_configure(432, kOff);
    EXPECT_EQ(swr::g_wide_cur, nullptr);
    EXPECT_EQ(sw_wide_dump_full(out.data(), (int)out.size(), nullptr, nullptr, 0), 0);
    sw_wide_configure(0, 99);
    EXPECT_EQ(sw_wide_width(), 0);
    EXPECT_EQ(swr::g_wide_off, 0);
}

TEST_F(SwWide, DisabledViewStoresZeros) {
    sw_wide_set_view(0, 10, 5, 5);
    EXPECT_EQ(swr::view_shift, 0);
    EXPECT_EQ(swr::view_pad_left, 0);
    EXPECT_EQ(swr::view_pad_right, 0);
    sw_wide_set_view(1, 10, 5, 6);
    EXPECT_EQ(swr::view_shift, 10);
    EXPECT_EQ(swr::view_pad_right, 6);
}

TEST_F(SwWide, ClearsAndMargins) {
    sw_wide_configure(kW, kOff);
    sw_wide_clear(0, 0, 512, 0x7FFF);
    sw_wide_set_target(0);
    sw_wide_clear_margins(0, 0, 240, 0, 3);
    EXPECT_EQ(wp(0, 0), 0);
    EXPECT_EQ(wp(51, 239), 0);
    EXPECT_EQ(wp(52, 239), 0x7FFF);
    EXPECT_EQ(wp(371, 100), 0x7FFF);
    EXPECT_EQ(wp(372, 100), 0);
    EXPECT_EQ(wp(423, 100), 0);
    EXPECT_EQ(wp(0, 240), 0x7FFF);
    // Clears past the bottom stop at the surface.
    sw_wide_clear(0, 500, 100, 0x0001);
    EXPECT_EQ(wp(10, 511), 0x0001);
    EXPECT_EQ(wp(10, 0), 0);
}

TEST_F(SwWide, DisplayConversionRepeatsEdgeRowsAndDumpChecksCapacity) {
    sw_wide_configure(kW, kOff);
    sw_wide_clear(0, 511, 1, 0x001F);
    sw_wide_clear(0, 503, 1, 0x03E0);
    std::vector<uint32_t> out((size_t)kW * 20, 0);
    EXPECT_EQ(sw_render_wide_display(out.data(), kW * 4, 0, 500, 20), kW * 20);
    EXPECT_EQ(out[3 * kW], 0xFF00FF00u);
    for (int r = 11; r < 20; ++r) EXPECT_EQ(out[(size_t)r * kW + 7], 0xFFFF0000u) << r;
    EXPECT_EQ(sw_render_wide_display(out.data(), kW * 4, 123, 0, 20), 0);  // no surface, none made
    EXPECT_EQ(swr::g_wide_base[1], -1);

    std::vector<uint32_t> dump((size_t)kW * 512 - 1, 5);
    int w = -1;
    EXPECT_EQ(sw_wide_dump_full(dump.data(), (int)dump.size(), &w, nullptr, 0), 0);
    EXPECT_EQ(w, -1);
    for (uint32_t p : dump) ASSERT_EQ(p, 5u);
}

TEST_F(SwWide, FifthBaseGetsNoSurface) {
    sw_wide_configure(kW, kOff);
    for (int base : {0, 320, 640, 960}) {
        sw_wide_set_target(base);
        EXPECT_NE(swr::g_wide_cur, nullptr) << base;
    }
    sw_wide_set_target(100);
    EXPECT_EQ(swr::g_wide_cur, nullptr);
    EXPECT_EQ(swr::g_wide_cur_base, 100);
    sw_draw_flat_rect(100, 0, 4, 4, 1);  // only the 1x pass
    EXPECT_EQ(px(100, 0), 1);
    sw_wide_set_target(640);
    EXPECT_EQ(swr::g_wide_cur, swr::g_wide_surf[2]);
    sw_wide_disable_target();
    EXPECT_EQ(swr::g_wide_cur, nullptr);
    EXPECT_EQ(swr::g_wide_cur_base, 640);
}

TEST_F(SwWide, PaddingsShiftAndFullWidthRectangles) {
    sw_wide_configure(kW, kOff);
    sw_wide_set_view(1, 4, 10, 20);
    sw_wide_set_target(320);
    // D = 4 + 52 - 320: VRAM column 320 lands in wide column 56.
    sw_draw_flat_rect(320, 0, 2, 1, 1);
    EXPECT_EQ(wp(55, 0), 0);
    EXPECT_EQ(wp(56, 0), 1);
    EXPECT_EQ(wp(57, 0), 1);
    // A rectangle covering the whole 1x picture fills the wide row between the paddings.
    sw_draw_flat_rect(320, 5, 320, 1, 2);
    EXPECT_EQ(wp(9, 5), 0);
    EXPECT_EQ(wp(10, 5), 2);
    EXPECT_EQ(wp(403, 5), 2);
    EXPECT_EQ(wp(404, 5), 0);
    // A smaller one is mapped, then clipped to the paddings.
    sw_draw_flat_rect(260, 6, 100, 1, 3);
    EXPECT_EQ(wp(9, 6), 0);
    EXPECT_EQ(wp(10, 6), 3);
    EXPECT_EQ(wp(95, 6), 3);
    EXPECT_EQ(wp(96, 6), 0);
    // Triangles and lines follow the same mapping.
    sw_draw_flat_triangle(320, 10, 324, 10, 320, 14, 4);
    EXPECT_EQ(wp(56, 10), 4);
    EXPECT_EQ(wp(59, 10), 4);
    EXPECT_EQ(wp(60, 10), 0);
    sw_draw_line(320, 20, 321, 20, 5);
    EXPECT_EQ(wp(57, 20), 5);
}

TEST_F(SwWide, BackdropPrimitivesAreStretchedInTheWidePassOnly) {
    swr::g_backdrop_probe = backdrop_yes;
    g_probe_calls = 0;
    sw_wide_configure(kW, kOff);
    sw_wide_set_target(0);
    // k = 424 / 320 about column 160: x 160..320 becomes 160..372, then moved by D = 52.
    sw_draw_flat_rect(160, 0, 160, 1, 1);
    EXPECT_EQ(g_probe_calls, 1);
    EXPECT_EQ(wp(211, 0), 0);
    EXPECT_EQ(wp(212, 0), 1);
    EXPECT_EQ(wp(423, 0), 1);
    EXPECT_EQ(px(319, 0), 1);
    EXPECT_EQ(px(320, 0), 0);
    sw_draw_flat_triangle(160, 10, 320, 10, 160, 20, 2);
    EXPECT_EQ(g_probe_calls, 2);
    EXPECT_EQ(wp(212, 10), 2);
    EXPECT_EQ(wp(423, 10), 2);
    // A covering rectangle still asks once, and fills between the paddings.
    sw_draw_flat_rect(0, 30, 320, 1, 3);
    EXPECT_EQ(g_probe_calls, 3);
    EXPECT_EQ(wp(0, 30), 3);
    EXPECT_EQ(wp(423, 30), 3);
    // Lines are not stretched and do not ask.
    sw_draw_line(160, 40, 160, 40, 4);
    EXPECT_EQ(g_probe_calls, 3);
    EXPECT_EQ(wp(212, 40), 4);
    // Without a wide target nobody asks.
    sw_wide_disable_target();
    sw_draw_flat_rect(0, 50, 1, 1, 1);
    EXPECT_EQ(g_probe_calls, 3);
}

TEST_F(SwWide, BackdropSpritesAreResampledAcrossTheStretchedSpan) {
    for (int u = 0; u < 200; ++u) px(u, 0) = (uint16_t)(u + 1);
    swr::g_backdrop_probe = backdrop_yes;
    sw_wide_configure(kW, kOff);
    sw_wide_set_target(0);
    // Columns 160..320 stretch to wide 212..423: 212 pixels sampling texels 0..159.
    sw_draw_textured_rect(160, 10, 160, 1, 0, 0, 0, 0, kDepth15);
    EXPECT_EQ(wp(211, 10), 0);
    EXPECT_EQ(wp(212, 10), 1);
    EXPECT_EQ(wp(213, 10), 1);  // 1 * 160 / 212 = 0
    EXPECT_EQ(wp(423, 10), 160);
    EXPECT_EQ(px(160, 10), 1);
    EXPECT_EQ(px(319, 10), 160);
    // The stretched-span sprite does the same with its own span.
    sw_draw_textured_rect_scaled(160, 11, 160, 1, 10, 0, 90, 1, 0, 0, kDepth15);
    EXPECT_EQ(wp(212, 11), 11);
    EXPECT_EQ(wp(423, 11), 10 + (211 * 80) / 212 + 1);
    // Without the backdrop answer the sprite is only moved.
    swr::g_backdrop_probe = []() { return 0; };
    sw_draw_textured_rect(160, 12, 160, 1, 0, 0, 0, 0, kDepth15);
    EXPECT_EQ(wp(212, 12), 1);
    EXPECT_EQ(wp(371, 12), 160);
    EXPECT_EQ(wp(372, 12), 0);
}

TEST_F(SwWide, FeedbackCopiesBetweenSurfaces) {
    sw_wide_configure(kW, kOff);
    sw_wide_set_target(0);
    sw_draw_flat_rect(10, 5, 1, 1, rgb15(16, 8, 4));
    sw_wide_set_target(320);
    sw_wide_clear(320, 0, 512, rgb15(10, 10, 10));
    sw_set_semi_transparency(1, 2);
    // Source column 10 + 52 - 0 = 62; destination column 330 + 52 - 320 = 62.
    sw_wide_feedback_rect(0, 10, 5, 330, 7, 1, 1, 0x40, 0x80, 0xFF, 0, -1);
    EXPECT_EQ(wp(62, 7), 0x8000 | rgb15(8, 8, 7));
    sw_wide_feedback_rect(0, 10, 5, 330, 8, 1, 1, 0, 0, 0, 1, 1);
    EXPECT_EQ(wp(62, 8), 0x8000 | rgb15(26, 18, 14));
    // Transparent source pixels are skipped; the caller's blend state comes back.
    sw_wide_feedback_rect(0, 11, 5, 331, 9, 1, 1, 0, 0, 0, 1, 1);
    EXPECT_EQ(wp(63, 9), rgb15(10, 10, 10));
    EXPECT_EQ(swr::g_semi_trans_enabled, 1);
    EXPECT_EQ(swr::g_semi_trans_mode, 2);
    // Copying a surface onto itself does nothing.
    sw_wide_feedback_rect(320, 10, 5, 330, 10, 1, 1, 0, 0, 0, 1, -1);
    EXPECT_EQ(wp(62, 10), rgb15(10, 10, 10));
}

TEST_F(SwWide, TilesDrawIntoTheWideSurfaceOnly) {
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) px(u, v) = rgb15(10, 4, 2);
    sw_wide_emit_tile(0, 0, 0, 0, 0, 0, 0, kDepth15, 0x808080, 0, 0, 0);  // no target: nothing
    EXPECT_EQ(swr::g_mod_r, 16);
    sw_wide_configure(kW, kOff);
    sw_wide_set_target(0);
    sw_wide_emit_tile(0, 100, 0, 0, 0, 0, 0, kDepth15, 0x400040, 0, 0, 0);
    EXPECT_EQ(wp(152, 0), rgb15(5, 0, 1));
    EXPECT_EQ(wp(167, 15), rgb15(5, 0, 1));
    EXPECT_EQ(wp(168, 15), 0);
    EXPECT_EQ(px(100, 0), 0);
    EXPECT_EQ(swr::g_mod_g, 0);  // the modulation stays as the tile set it
    // Rows past top + 239 are left alone.
    sw_wide_emit_tile(0, 100, 232, 0, 0, 0, 0, kDepth15, 0x808080, 0, 0, 1);
    EXPECT_EQ(wp(152, 239), rgb15(10, 4, 2));
    EXPECT_EQ(wp(152, 240), 0);
}

TEST_F(SwWide, ScaleChangeReleasesSurfacesAndScalesThem) {
    sw_wide_configure(kW, kOff);
    sw_wide_set_target(0);
    sw_renderer_set_scale(2);
    EXPECT_EQ(swr::g_wide_cur, nullptr);
    EXPECT_EQ(swr::g_wide_base[0], -1);
    sw_wide_set_target(0);
    sw_draw_flat_rect(1, 1, 1, 1, 9);
    EXPECT_EQ(wp(106, 2), 9);
    EXPECT_EQ(wp(107, 3), 9);
    EXPECT_EQ(wp(108, 3), 0);
    std::vector<uint32_t> out((size_t)2 * kW * 1024);
    int w = 0, h = 0;
    EXPECT_EQ(sw_wide_dump_full(out.data(), (int)out.size(), &w, &h, 0), 2 * kW * 1024);
    EXPECT_EQ(w, 2 * kW);
    EXPECT_EQ(h, 1024);
}

}  // namespace
