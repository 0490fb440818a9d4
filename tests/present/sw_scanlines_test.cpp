#include "present/sw_scanlines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SwScanlines, RowsPerLineFollowTheWindowWithinTwoToSix) {
    const struct {
        int lines, out, want;
    } cases[] = {{240, 720, 3}, {240, 480, 2}, {240, 240, 2}, {240, 1080, 5}, {224, 2160, 6}, {0, 720, 2}, {240, 0, 2}};
    for (const auto& c : cases) EXPECT_EQ(sw_scanline_rows_per_line(c.lines, c.out), c.want) << c.lines << " " << c.out;
}

TEST(SwScanlines, FirstRowOfEachLineIsTheDarkGap) {
    // Two lines of two pixels, composed at two rows per line: each output line takes its own
    // source rows, the first output row of a line is darkened by the strength, alpha is kept.
    const std::vector<uint32_t> src = {0xFFC8C8C8u, 0xFF646464u, 0xFFC8C8C8u, 0xFF646464u,
                                       0x80FF0000u, 0x80FF0000u, 0x80FF0000u, 0x80FF0000u};
    std::vector<uint32_t> out;
    ASSERT_EQ(sw_scanlines_build(src.data(), 2, 4, 2, 3, 0.5f, &out), 6);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out[0], 0xFF646464u);  // 200 at half strength
    EXPECT_EQ(out[1], 0xFF323232u);
    EXPECT_GT(out[2] & 0xFFu, 0xB0u);  // the beam rows stay nearly lit
    EXPECT_EQ(out[6], 0x807F0000u);    // the second line's gap, its alpha untouched
    EXPECT_EQ(out[6 + 2] >> 24, 0x80u);
    // Strength 0 changes nothing; a height that is not whole lines is refused.
    ASSERT_EQ(sw_scanlines_build(src.data(), 2, 4, 2, 2, 0.0f, &out), 4);
    EXPECT_EQ(out[0], src[0]);
    EXPECT_EQ(out[4], src[4]);
    EXPECT_EQ(sw_scanlines_build(src.data(), 2, 4, 3, 2, 0.5f, &out), 0);
    EXPECT_EQ(sw_scanlines_build(src.data(), 2, 4, 2, 1, 0.5f, &out), 0);
}

}  // namespace
