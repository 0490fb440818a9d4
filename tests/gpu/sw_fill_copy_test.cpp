// Software rasteriser VRAM access: fills, copies, single pixels, transfers and dirty rows.
#include <algorithm>

#include "gpu/sw_fixture.h"

namespace {

using SwFillCopy = SwTest;

TEST_F(SwFillCopy, FillWrapsAtTheRightEdgeAndIgnoresDrawAreaAndMask) {
    // The fill below lies wholly outside this area, so clipping to it would leave every checked
    // pixel at 0.
    sw_set_draw_area(100, 100, 200, 200);
    sw_set_mask_bits(1, 1);
    px(1010, 3) = 0x8001;  // protected pixel: fills replace it anyway
    // Columns 1008..1039 wrap to 1008..1023 and 0..15 of the same rows; columns 16 and 1007 and
    // rows 1 and 4 are the nearest pixels that must stay 0.
    sw_fill_rect(1008, 2, 32, 2, 0x0123);
    for (int y = 2; y < 4; ++y) {
        for (int x = 1008; x < 1024; ++x) ASSERT_EQ(px(x, y), 0x0123) << x;
        for (int x = 0; x < 16; ++x) ASSERT_EQ(px(x, y), 0x0123) << x;
        EXPECT_EQ(px(16, y), 0);
        EXPECT_EQ(px(1007, y), 0);
    }
    EXPECT_EQ(px(1008, 1), 0);
    EXPECT_EQ(px(1008, 4), 0);
}

TEST_F(SwFillCopy, FillWrapsAtTheBottomAndReducesCoordinates) {
    // x is 3056, which is 1008 modulo 1024, and y is 1022, which is 510 modulo 512; four rows from
    // there are 510, 511, 0 and 1.
    sw_fill_rect(-16 + 1024 * 3, 510 + 512, 16, 4, 0x7FFF);
    EXPECT_EQ(px(1008, 510), 0x7FFF);
    EXPECT_EQ(px(1023, 511), 0x7FFF);
    EXPECT_EQ(px(1008, 0), 0x7FFF);
    EXPECT_EQ(px(1008, 1), 0x7FFF);
    EXPECT_EQ(px(1008, 2), 0);
    // A zero width or a negative height fills nothing, so the pixel keeps the colour of the first
    // fill.
    sw_fill_rect(1008, 0, 0, 5, 0x1111);
    sw_fill_rect(1008, 0, 5, -1, 0x1111);
    EXPECT_EQ(px(1008, 0), 0x7FFF);
}

TEST_F(SwFillCopy, CopyObeysMaskCheckAndSet) {
    for (int i = 0; i < 4; ++i) px(i, 0) = (uint16_t)(0x100 + i);
    px(101, 0) = 0x8000;  // protected destination
    // The second argument turns on the check, which keeps destination pixels that have bit 15 set.
    // The first, used further down, sets bit 15 in each pixel the copy writes.
    sw_set_mask_bits(0, 1);
    sw_copy_rect(0, 0, 100, 0, 4, 1);
    EXPECT_EQ(px(100, 0), 0x100);
    EXPECT_EQ(px(101, 0), 0x8000);
    EXPECT_EQ(px(102, 0), 0x102);
    sw_set_mask_bits(1, 0);
    sw_copy_rect(0, 0, 200, 0, 4, 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px(200 + i, 0), 0x8000 | (0x100 + i));
}

TEST_F(SwFillCopy, OverlappingCopiesMoveWithinARowAndRepeatDownwards) {
    for (int i = 0; i < 4; ++i) px(i, 0) = (uint16_t)(1 + i);
    // Source and destination share columns 1..3. Storing pixel by pixel from the left would repeat
    // the 1 across the row, so the source pixels must be read before they are overwritten.
    sw_copy_rect(0, 0, 1, 0, 4, 1);
    EXPECT_EQ(px(0, 0), 1);
    EXPECT_EQ(px(1, 0), 1);
    EXPECT_EQ(px(2, 0), 2);
    EXPECT_EQ(px(3, 0), 3);
    EXPECT_EQ(px(4, 0), 4);

    for (int i = 0; i < 4; ++i) px(i, 10) = (uint16_t)(1 + i), px(i, 11) = 9;
    // Rows are copied from the top down, each seeing the result of the one before: row 10 replaces
    // the 9s in row 11, then that new row 11 goes to 12, and 12 to 13. The 9s must not appear
    // anywhere.
    sw_copy_rect(0, 10, 0, 11, 4, 3);
    for (int y = 11; y <= 13; ++y)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(px(i, y), 1 + i) << y;
}

TEST_F(SwFillCopy, CopyWrapsSourceAndDestination) {
    px(1023, 511) = 0x1111;
    px(0, 0) = 0x2222;
    // Destination x 2047 reduces to 1023, so the second column lands in column 0. The second
    // source row is 512, which wraps to row 0, and its second pixel (0, 0) arrives at (0, 6).
    sw_copy_rect(1023, 511, 1023 + 1024, 5, 2, 2);
    EXPECT_EQ(px(1023, 5), 0x1111);
    EXPECT_EQ(px(0, 5), 0);  // source (0, 511)
    EXPECT_EQ(px(0, 6), 0x2222);
}

TEST_F(SwFillCopy, SinglePixelsWrapAndIgnoreMask) {
    sw_set_mask_bits(1, 1);
    px(5, 5) = 0x8000;
    // Reduces to (5, 5). The pixel there is protected and both mask bits are on, yet the value is
    // stored, and without bit 15 added.
    sw_vram_write(1024 + 5, 512 + 5, 0x0042);
    EXPECT_EQ(px(5, 5), 0x0042);
    EXPECT_EQ(sw_vram_read(5 - 1024, 5 + 1024), 0x0042);
}

TEST_F(SwFillCopy, TransfersWrapAndWholeVramIsOneBlock) {
    std::vector<uint16_t> src(1024 * 512);
    // The factor 7 is odd, so values repeat only after 65536 entries, or 64 rows; a transfer
    // shifted by a column or a row would not compare equal.
    for (size_t i = 0; i < src.size(); ++i) src[i] = (uint16_t)(i * 7 + 1);
    sw_vram_transfer_in(0, 0, 1024, 512, src.data());
    EXPECT_EQ(vram, src);

    // The same size one column to the right wraps the last column to column 0.
    sw_vram_transfer_in(1, 0, 1024, 512, src.data());
    EXPECT_EQ(px(1, 0), src[0]);
    // Source column 1023 goes to 1023 + 1 = 1024, which wraps to column 0 of the same row and not
    // of the next one.
    EXPECT_EQ(px(0, 0), src[1023]);
    EXPECT_EQ(px(0, 511), src[511 * 1024 + 1023]);

    const uint16_t block[6] = {1, 2, 3, 4, 5, 6};
    // Columns 1022, 1023 and 0 of rows 511 and 0: block[4] is the second column of the second row,
    // so 5 lands at (1023, 0).
    sw_vram_transfer_in(1022, 511, 3, 2, block);
    EXPECT_EQ(px(1022, 511), 1);
    EXPECT_EQ(px(0, 511), 3);
    EXPECT_EQ(px(1023, 0), 5);
    uint16_t back[6] = {};
    // -1026 is also column 1022, so the read finds the block again through a negative coordinate.
    sw_vram_transfer_out(1022 - 2048, 511, 3, 2, back);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back[i], block[i]);

    uint16_t untouched[2] = {9, 9};
    // A zero width stores nothing in the caller's buffer, and a null source must be accepted
    // without being read.
    sw_vram_transfer_out(0, 0, 0, 1, untouched);
    sw_vram_transfer_in(0, 0, 1, 1, nullptr);
    EXPECT_EQ(untouched[0], 9);
}

TEST_F(SwFillCopy, DisplayReadOutWidensEveryColourAndWrapsAtTheEdges) {
    // Every 16-bit value once (rows 0..63), then areas starting anywhere in a row, of widths
    // that leave partial groups, crossing the right edge and the bottom.
    for (size_t i = 0; i < 65536; ++i) vram[i] = (uint16_t)i;
    // Fills the rows below 64 with values that differ from pixel to pixel, so areas further down
    // also show a wrong column or row.
    for (size_t i = 65536; i < vram.size(); ++i) vram[i] = (uint16_t)(i * 40503u >> 3);
    struct Area {
        int x, y, w, h;
    };
    for (const Area a : {Area{0, 0, 1024, 64}, Area{1017, 3, 13, 5}, Area{1000, 509, 31, 7}, Area{5, 100, 1, 2},
                         Area{-3, -2, 9, 3}, Area{513, 200, 1023, 1}}) {
        SCOPED_TRACE(::testing::Message() << a.x << "," << a.y << " " << a.w << "x" << a.h);
        // One extra element behind the area holds a marker that a group store running past the
        // last pixel would overwrite.
        std::vector<uint32_t> out((size_t)a.w * a.h + 1, 0xDEADBEEFu);
        // The pitch is given in bytes, four per pixel, and the return value is the number of
        // pixels converted.
        ASSERT_EQ(sw_render_display(out.data(), a.w * 4, a.x, a.y, a.w, a.h), a.w * a.h);
        for (int j = 0; j < a.h; ++j)
            for (int i = 0; i < a.w; ++i)
                ASSERT_EQ(out[(size_t)j * a.w + i], swr::to_display(px(a.x + i, a.y + j))) << i << "," << j;
        EXPECT_EQ(out.back(), 0xDEADBEEFu) << "nothing past the area";
    }
}

TEST_F(SwFillCopy, DirtyRowsFollowEveryWriter) {
    gpu_vram_dirty_set_tracking(1);
    // Switching tracking on leaves all rows dirty, so the counts mean something only after a
    // clear; the same clear separates the steps below.
    gpu_vram_dirty_clear();
    sw_draw_flat_rect(0, 10, 4, 3, 0x1F);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
    EXPECT_EQ(gpu_vram_dirty_mask()[0], 0x7ull << 10);

    gpu_vram_dirty_clear();
    // The triangle spans y 100 to 104, but its bottom row is not drawn, which leaves rows
    // 100..103.
    sw_draw_flat_triangle(0, 100, 4, 100, 0, 104, 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);

    gpu_vram_dirty_clear();
    // The destination rows are 510, 511, 0 and 1; the source rows, 0..3, are not marked for being
    // read.
    sw_copy_rect(0, 0, 0, 510, 1, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    EXPECT_TRUE(gpu_vram_dirty_mask()[0] & 3ull);

    gpu_vram_dirty_clear();
    std::vector<uint16_t> src(1024 * 512, 1);
    sw_vram_transfer_in(0, 0, 1024, 512, src.data());
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);

    // A draw into the scaled surface only marks nothing of its own.
    gpu_vram_dirty_clear();
    // With a draw area one row high, the 2x pass still writes two scaled rows. A count of 1 shows
    // that rows are counted in 1x units.
    sw_set_draw_area(0, 0, 1023, 0);
    sw_renderer_set_scale(2);
    sw_draw_flat_rect(0, 0, 1, 1, 0x1F);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 1);
}

TEST_F(SwFillCopy, ScaledSurfaceFollowsFillsCopiesWritesAndWholeTransfers) {
    sw_renderer_set_scale(2);
    // Fetched after the scale is set, because the surface size depends on it: at scale 2 a row is
    // 1024 * 2 = 2048 pixels.
    uint16_t* hr = swr::g_hr;
    auto hp = [&](int x, int y) { return hr[(size_t)y * 2048 + x]; };
    sw_fill_rect(1008, 0, 32, 1, 0x0011);
    EXPECT_EQ(hp(2016, 0), 0x0011);
    EXPECT_EQ(hp(2047, 1), 0x0011);
    EXPECT_EQ(hp(31, 1), 0x0011);
    EXPECT_EQ(hp(32, 1), 0);

    sw_vram_write(3, 3, 0x0022);
    EXPECT_EQ(hp(6, 6), 0x0022);
    EXPECT_EQ(hp(7, 7), 0x0022);

    // Bit 15 is set in the copy at both sizes. The setting stays on for the transfers below, whose
    // values arrive without bit 15, so transfers do not apply it.
    sw_set_mask_bits(1, 0);
    sw_copy_rect(3, 3, 10, 10, 1, 1);
    EXPECT_EQ(px(10, 10), 0x8022);
    EXPECT_EQ(hp(20, 20), 0x8022);
    EXPECT_EQ(hp(21, 21), 0x8022);

    std::vector<uint16_t> src(1024 * 512, 0);
    src[5 * 1024 + 7] = 0x0333;
    // A whole-VRAM transfer replaces the scaled surface too: source pixel (7, 5) becomes the block
    // from (14, 10) to (15, 11), and the copy left at (20, 20) is gone.
    sw_vram_transfer_in(0, 0, 1024, 512, src.data());
    EXPECT_EQ(hp(14, 10), 0x0333);
    EXPECT_EQ(hp(15, 11), 0x0333);
    EXPECT_EQ(hp(20, 20), 0);

    const uint16_t one = 0x0444;
    sw_vram_transfer_in(1023, 0, 1, 1, &one);
    EXPECT_EQ(hp(2046, 0), 0x0444);
    EXPECT_EQ(hp(2047, 1), 0x0444);
}

TEST_F(SwFillCopy, ScaledFillsCoverTheBlocksOfTheirPixelsAtEveryScale) {
    // Fills against the scaled surface each 1x pixel's s x s block would give, over fills that
    // wrap right, down, both, and fills wider or taller than VRAM, and the two screen clears of a
    // double-buffered 320 x 240 game (from 4x on, these and the whole-VRAM ones stream their
    // stores; at 2x and 3x the clears are cached).
    struct Case {
        int x, y, w, h;
    };
    const Case cases[] = {{10, 20, 7, 3},    {1020, 5, 9, 2},   {3, 509, 5, 6},     {1019, 510, 11, 4},
                          {-5, -3, 8, 4},    {0, 0, 1024, 512}, {700, 100, 1500, 2}, {5, 300, 3, 700},
                          {1023, 511, 1, 1}, {512, 0, 0, 4},     {1001, 499, 1024, 512}, {3, 7, 1030, 600},
                          {0, 0, 320, 240},  {0, 240, 320, 240}, {1, 241, 319, 239}};
    for (int s : {2, 3, 4}) {
        sw_renderer_set_scale(s);
        sw_renderer_init(vram.data());
        const int hw = swr::g_hr_w, hh = swr::g_hr_h;
        std::vector<uint16_t> expect((size_t)hw * hh, 0);
        // VRAM still holds the fills of the previous scale, so the scaled surface is zeroed by
        // hand to start equal to expect.
        std::fill(swr::g_hr, swr::g_hr + expect.size(), 0);
        uint16_t colour = 0x0101;
        for (const Case& c : cases) {
            sw_fill_rect(c.x, c.y, c.w, c.h, colour);
            // A fill larger than VRAM only covers its own pixels again with the same colour, so
            // the model may stop at 1024 x 512. Width 1500 from x 700 reaches every column.
            for (int j = 0; j < std::min(c.h, 512); ++j)
                for (int i = 0; i < std::min(c.w, 1024); ++i) {
                    // The masks also reduce negative starts: x -5 becomes 1019 and y -3 becomes
                    // 509.
                    const int vx = (c.x + i) & 1023, vy = (c.y + j) & 511;
                    for (int k = 0; k < s; ++k)
                        for (int k2 = 0; k2 < s; ++k2) expect[(size_t)(vy * s + k) * hw + vx * s + k2] = colour;
                }
            // The surface is not cleared between fills and is compared whole each time, so expect
            // holds the sum of all fills so far.
            for (size_t p = 0; p < expect.size(); ++p)
                ASSERT_EQ(swr::g_hr[p], expect[p]) << "scale " << s << " fill " << c.x << "," << c.y << " " << c.w
                                                   << "x" << c.h << " at (" << p % hw << ", " << p / hw << ")";
            // Each fill gets a new colour (0x0101, then 0x0708), so a pixel it misses still shows
            // an older one.
            colour = (uint16_t)(colour * 3 + 0x0405);
        }
    }
}

}  // namespace

namespace {

TEST(SwFillPixels, EveryStartAndLengthSetsExactlyItsPixelsCachedAndStreamed) {
    // The wide fill against the pixels it must set: every alignment of the first pixel, every
    // length around the 8- and 32-pixel steps and some long ones, with the pixels on both sides
    // left as they were.
    std::vector<uint16_t> buf(4096 + 64);
    for (int stream = 0; stream < 2; ++stream)
        for (int start = 0; start < 16; ++start)
            for (int n : [] {
                     std::vector<int> ns;
                     // Covers the empty fill and each remainder of the 8- and 32-pixel steps, with
                     // up to two whole 32-pixel groups.
                     for (int k = 0; k <= 80; ++k) ns.push_back(k);
                     for (int k : {127, 128, 129, 1000, 4000}) ns.push_back(k);
                     return ns;
                 }()) {
                std::fill(buf.begin(), buf.end(), 0xAAAA);
                // At least 8 untouched pixels stay in front. The furthest end is 8 + 15 + 4000 =
                // 4023 of 4160, which leaves room behind to see an overrun.
                uint16_t* p = buf.data() + 8 + start;
                if (stream) {
                    swr::fill_pixels<true>(p, n, 0x1234);
                    swr::fill_stream_done();
                } else {
                    swr::fill_pixels(p, n, 0x1234);
                }
                for (size_t i = 0; i < buf.size(); ++i) {
                    const bool inside = (int64_t)i >= 8 + start && (int64_t)i < 8 + start + n;
                    ASSERT_EQ(buf[i], inside ? 0x1234 : 0xAAAA)
                        << "stream " << stream << " start " << start << " length " << n << " at " << i;
                }
            }
}

}  // namespace
