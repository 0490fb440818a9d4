// Software rasteriser state: draw area, mode interplay with faithful authority, scale, display
// conversion and the backend table.
#include <cstdlib>
#include <cstring>

#include "gpu/gpu_render.h"
#include "gpu/sw_fixture.h"

namespace {

using SwState = SwTest;

TEST_F(SwState, DrawAreaIsClampedToVramWithoutReordering) {
    // Each edge is clamped on its own: -5 becomes 0, 2000 becomes 1023, 600 becomes 511 and 3
    // stays, so the top edge (511) ends up below the bottom one (3).
    sw_set_draw_area(-5, 600, 2000, 3);
    int x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(y1, 511);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 3);
    // An inverted area draws nothing.
    sw_draw_flat_rect(0, 0, 16, 16, 0x7FFF);
    for (uint16_t p : vram) ASSERT_EQ(p, 0);
}

TEST_F(SwState, FaithfulAuthorityMasksFilterPreciseAndPerspective) {
    sw_set_faithful_authority(1);
    sw_set_texture_filter(1);
    EXPECT_EQ(sw_texture_filter(), 0);
    // The filter requested under faithful authority was stored, not dropped: the getter answers 0
    // only while authority is on, and the 1 shows again here.
    sw_set_faithful_authority(0);
    EXPECT_EQ(sw_texture_filter(), 1);

    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(swr::g_precise_valid, 1);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(swr::g_perspective_valid, 1);
    // Turning authority on also clears triangle data that was already armed, so the order matters:
    // both flags must be 1 before this call for the zeros below to mean anything.
    sw_set_faithful_authority(1);
    EXPECT_EQ(swr::g_precise_valid, 0);
    EXPECT_EQ(swr::g_perspective_valid, 0);
    EXPECT_EQ(sw_faithful_authority(), 1);
    // Counted but not used while faithful.
    const uint32_t before = sw_perspective_triangle_count();
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
    EXPECT_EQ(swr::g_perspective_valid, 0);
}

TEST_F(SwState, PerspectiveWeightsNeedAllThreePositive) {
    const uint32_t before = sw_perspective_triangle_count();
    // One zero weight is enough to refuse the triangle and leave the counter alone. The weights
    // are stored all the same (entry 1 reads 0.5), so g_perspective_q means something only while
    // g_perspective_valid is 1.
    sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.0f);
    EXPECT_EQ(swr::g_perspective_valid, 0);
    EXPECT_EQ(sw_perspective_triangle_count(), before);
    EXPECT_FLOAT_EQ(swr::g_perspective_q[1], 0.5f);
    sw_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
    EXPECT_EQ(swr::g_perspective_valid, 1);
    EXPECT_EQ(sw_perspective_triangle_count(), before + 1);
}

TEST_F(SwState, ScaleIsClampedAndSizesTheScaledSurface) {
    // 9 is clamped to 4, which gives 4 * 1024 = 4096 columns and 4 * 512 = 2048 rows.
    sw_renderer_set_scale(9);
    EXPECT_EQ(sw_renderer_scale(), 4);
    EXPECT_EQ(swr::g_hr_w, 4096);
    EXPECT_EQ(swr::g_hr_h, 2048);
    ASSERT_NE(swr::g_hr, nullptr);
    // 0 is clamped to 1, where there is no scaled surface: g_hr is null although g_hr_w still
    // reads 1024, so the pointer, not the width, tells whether one exists.
    sw_renderer_set_scale(0);
    EXPECT_EQ(sw_renderer_scale(), 1);
    EXPECT_EQ(swr::g_hr, nullptr);
    EXPECT_EQ(swr::g_hr_w, 1024);
}

TEST_F(SwState, SurfacesStartZeroedEvenWhereTheirMemoryWasUsedBefore) {
    // Scaled and native-wide surfaces come from memory just given back dirty (surfaces of every
    // size, the huge-page ones and the small ones), and must still start all zero: a stale
    // picture would show through wherever the game has not drawn yet.
    for (int round = 0; round < 3; ++round) {
        // The list begins and ends with 4, so the next round sets the scale already in force; that
        // too must give a zeroed surface, not the one filled with 0xA5.
        for (int s : {4, 2, 3, 4}) {
            sw_renderer_set_scale(s);
            const size_t n = (size_t)swr::g_hr_w * swr::g_hr_h;
            ASSERT_NE(swr::g_hr, nullptr);
            for (size_t p = 0; p < n; p += 509)
                ASSERT_EQ(swr::g_hr[p], 0) << "scale " << s << " round " << round << " pixel " << p;
            // Steps of 509 need not land on the last pixel, so the end of the surface is checked
            // separately.
            ASSERT_EQ(swr::g_hr[n - 1], 0) << "scale " << s;
            std::memset(swr::g_hr, 0xA5, n * sizeof(uint16_t));
        }
        // Counts are in 16-bit pixels: 2 bytes, 8 KiB, 2 MiB, and 6 MiB plus 14 bytes, the last
        // not a whole number of pages.
        for (size_t count : {(size_t)1, (size_t)4096, (size_t)1 << 20, ((size_t)3 << 20) + 7}) {
            uint16_t* p = swr::alloc_surface(count);
            ASSERT_NE(p, nullptr) << count;
            for (size_t i = 0; i < count; i += 97) ASSERT_EQ(p[i], 0) << count << " at " << i;
            ASSERT_EQ(p[count - 1], 0) << count;
            std::memset(p, 0x5A, count * sizeof(uint16_t));
            // The caller owns the surface and releases it with std::free, so alloc_surface must
            // return a pointer that free accepts, whatever the size.
            std::free(p);
        }
    }
    sw_renderer_set_scale(1);
}

TEST_F(SwState, InitResetsDrawingStateButKeepsScale) {
    sw_renderer_set_scale(2);
    sw_set_draw_area(1, 2, 3, 4);
    sw_set_semi_transparency(1, 7);
    EXPECT_EQ(swr::g_semi_trans_mode, 3);
    sw_set_mask_bits(1, 1);
    sw_set_texture_window(0xFFFFF);
    // Modulation is given in 8 bits and kept in 5: 255 >> 3 is 31 and 8 >> 3 is 1. The 16 expected
    // after init is likewise 128 >> 3.
    sw_set_color_modulation(255, 8, 0, 1);
    EXPECT_EQ(swr::g_mod_r, 31);
    EXPECT_EQ(swr::g_mod_g, 1);
    sw_renderer_init(vram.data());
    int x1, y1, x2, y2;
    sw_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(x2, 1023);
    EXPECT_EQ(y2, 511);
    EXPECT_EQ(swr::g_semi_trans_enabled, 0);
    EXPECT_EQ(swr::g_mask_set_bit, 0);
    EXPECT_EQ(swr::g_tw_mask_x, 0);
    EXPECT_EQ(swr::g_mod_r, 16);
    EXPECT_EQ(swr::g_raw_texture, 0);
    EXPECT_EQ(sw_renderer_scale(), 2);
}

TEST_F(SwState, DisplayConversionWidensChannelsAndIgnoresMaskBit) {
    struct Case {
        uint16_t pixel;
        uint32_t out;
    } cases[] = {{0x7FFF, 0xFFFFFFFF}, {0x8000, 0xFF000000}, {0x001F, 0xFFFF0000},
                 {0x03E0, 0xFF00FF00}, {0x7C00, 0xFF0000FF}, {rgb15(1, 16, 2), 0xFF088410}};
    // A 5-bit channel c widens to c << 3 | c >> 2, so 31 reaches 255. In the last case 1 gives
    // 0x08, 16 gives 0x84 and 2 gives 0x10, with red in the higher byte and alpha always 0xFF.
    for (const Case& c : cases) {
        px(1023, 511) = c.pixel;
        px(0, 511) = 0x7FFF;
        uint32_t out[4] = {1, 1, 1, 1};
        // Two pixels per row from column 1023, wrapping to column 0; a stride of 3 words.
        EXPECT_EQ(sw_render_display(out, 12, 1023, 511, 2, 1), 2);
        EXPECT_EQ(out[0], c.out) << std::hex << c.pixel;
        EXPECT_EQ(out[1], 0xFFFFFFFFu);
        // The third word of the stride is padding and must keep its old value.
        EXPECT_EQ(out[2], 1u);
    }
    uint32_t o = 7;
    EXPECT_EQ(sw_render_display(&o, 4, 0, 0, 0, 1), 0);
    EXPECT_EQ(o, 7u);
}

TEST_F(SwState, HiresDisplayReadsTheScaledSurface) {
    uint32_t out[4 * 4];
    px(0, 0) = 0x001F;
    // Without a scaled surface it is the 1x conversion.
    EXPECT_EQ(sw_render_display_hires(out, 8, 0, 0, 2, 1), 2);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    sw_renderer_set_scale(2);
    // A new scaled surface starts black, not copied from VRAM.
    EXPECT_EQ(sw_render_display_hires(out, 16, 0, 0, 2, 2), 16);
    EXPECT_EQ(out[0], 0xFF000000u);
    // At scale 2 this pixel covers columns 2 and 3 of rows 0 and 1. A 16-byte stride is four
    // words, so index 4 + 2 lies in its second row and 8 + 2 just below it.
    sw_draw_flat_rect(1, 0, 1, 1, 0x7C00);
    EXPECT_EQ(sw_render_display_hires(out, 16, 0, 0, 2, 2), 16);
    EXPECT_EQ(out[1], 0xFF000000u);
    EXPECT_EQ(out[2], 0xFF0000FFu);
    EXPECT_EQ(out[3], 0xFF0000FFu);
    EXPECT_EQ(out[4 + 2], 0xFF0000FFu);
    EXPECT_EQ(out[8 + 2], 0xFF000000u);
}

TEST(SwBackendTable, OffersEveryOperationButDitherDepthAndNotes) {
    EXPECT_STREQ(SW_BACKEND.name, "software");
    // Slot 0 is the name and the operations follow from 1. The size assertion catches an added or
    // removed member but not a reordered one, which would shift the indices in absent.
    const void* const* slots = reinterpret_cast<const void* const*>(&SW_BACKEND);
    static_assert(sizeof(GpuRenderBackend) == 46 * sizeof(void*), "46 pointer-sized slots");
    const int absent[] = {12, 41, 42, 43, 45};
    for (int i = 1; i <= 45; ++i) {
        bool expect_null = false;
        for (int a : absent) expect_null |= (a == i);
        EXPECT_EQ(slots[i] == nullptr, expect_null) << "slot " << i;
    }
}

TEST_F(SwState, BackendTableDrawsIntoTheBoundVram) {
    SW_BACKEND.init(vram.data());
    SW_BACKEND.draw_flat_rect(10, 10, 2, 1, 0x1234);
    EXPECT_EQ(SW_BACKEND.vram_read(11, 10), 0x1234);
    EXPECT_EQ(SW_BACKEND.vram_read(12, 10), 0);
}

TEST_F(SwState, NothingBoundMeansNothingHappens) {
    // The fixture's VRAM still exists after this, so the final loop also shows that no call went
    // on using the pointer bound earlier.
    sw_renderer_init(nullptr);
    uint16_t buf[4] = {1, 2, 3, 4};
    sw_fill_rect(0, 0, 16, 16, 1);
    sw_copy_rect(0, 0, 1, 1, 4, 4);
    sw_vram_write(0, 0, 1);
    EXPECT_EQ(sw_vram_read(0, 0), 0);
    sw_vram_transfer_in(0, 0, 2, 2, buf);
    sw_vram_transfer_out(0, 0, 2, 2, buf);
    // With nothing bound, the transfer out leaves the caller's buffer as it was instead of filling
    // it with zeros.
    EXPECT_EQ(buf[0], 1);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, 1);
    sw_draw_textured_rect(0, 0, 4, 4, 0, 0, 0, 0, 0x100);
    sw_draw_line(0, 0, 4, 4, 1);
    uint32_t out = 5;
    EXPECT_EQ(sw_render_display(&out, 4, 0, 0, 1, 1), 0);
    for (uint16_t p : vram) ASSERT_EQ(p, 0);
}

}  // namespace
