// Display description, displayed pixels and the 24-bit scanout.
#include <cstdlib>

#include "gpu/gpu_fixture.h"

namespace {

// Checks how display registers, the screen kind and VRAM contents turn into a picture description
// and into output pixels. Most tests write GP1 commands first and then call info(), which takes a
// fresh snapshot, so a description fetched before a write says nothing about it. That snapshot is
// then handed to the pixel, row and scanout readers, which fetch from the global vram array.
GpuDisplayInfo info() {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d;
}

TEST_F(GpuTest, DisplayWidthFromTheHorizontalRange) {
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u);
    EXPECT_EQ(info().width, 320);
    gpu_write_gp1(0x08000040u);
    // The range is 2560 clocks as before, but this mode takes 7 clocks a pixel: 2560 / 7 = 365,
    // and the width comes out as 364, a multiple of four.
    gpu_write_gp1(0x06000000u | (3072u << 12) | 512u);
    EXPECT_EQ(info().width, 364);
    struct Case {
        uint32_t mode;
        int width;
    } cases[] = {{0x00, 256}, {0x01, 320}, {0x02, 512}, {0x03, 640}, {0x40, 368}};
    gpu_write_gp1(0x06000000u | (100u << 12) | 100u);  // empty range: nominal widths
    for (const Case& c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        EXPECT_EQ(info().width, c.width);
    }
}

TEST_F(GpuTest, DisplayHeightAndOffset) {
    struct Case {
        uint32_t mode, y1, y2;
        int height, frame_height, offset;
    } cases[] = {
        {0x00, 16, 256, 240, 240, 0},
        {0x00, 24, 264, 232, 232, 4},
        {0x08, 100, 100, 240, 240, 0},   // PAL, empty range: 240
        {0x24, 16, 272, 480, 480, 0},    // interlaced 480: min(2*240, 512)
        {0x00, 300, 400, 0, 0, 0},       // outside the visible lines, 15-bit
        {0x10, 300, 400, 0, 240, 0},     // the same, 24-bit
    };
    for (const Case& c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        gpu_write_gp1(0x07000000u | c.y2 << 10 | c.y1);
        GpuDisplayInfo d = info();
        EXPECT_EQ(d.height, c.height) << c.y1 << "-" << c.y2;
        EXPECT_EQ(d.frame_height, c.frame_height) << c.y1 << "-" << c.y2;
        EXPECT_EQ(d.screen_offset_y, c.offset) << c.y1 << "-" << c.y2;
    }
}

TEST_F(GpuTest, RawPixelsExpandFiveBitChannels) {
    gpu_set_screen_kind(9);  // unknown kinds count as raw
    vram[0] = 0x001Fu | 0x10u << 5;
    GpuDisplayInfo d = info();
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 255);
    // Five bits widen by repeating their top bits: 16 gives 16 << 3 | 16 >> 2 = 132, and 31 gives
    // 255.
    EXPECT_EQ(g, 132);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFFF8400u);
}

TEST_F(GpuTest, ScreenEnvironmentPicksTheTable) {
    setenv("PSX_SCREEN", "crt", 1);
    // Going through kind 2 makes the next call a change whatever kind an earlier test left.
    gpu_set_screen_kind(2);
    gpu_set_screen_kind(0);  // a change: the table is rebuilt from the environment
    GpuDisplayInfo d = info();
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&d, 0, 0, &r, &g, &b);
    EXPECT_EQ(r, 13);  // the crt black lift
    unsetenv("PSX_SCREEN");
}

TEST_F(GpuTest, Depth24PixelsStopAtTheRowEnd) {
    gpu_write_gp1(0x08000010u);
    gpu_write_gp1(0x05000000u | 1020u);
    // Display x counts 16-bit units, so x 1020 is byte 2040 and 8 bytes remain in the row: two
    // whole pixels and two bytes of a third.
    uint8_t* row = reinterpret_cast<uint8_t*>(vram);
    row[2040] = 1;
    row[2041] = 2;
    row[2042] = 3;
    GpuDisplayInfo d = info();
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF010203u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 2, 0), 0xFF000000u | (uint32_t)row[2046] << 16 | (uint32_t)row[2047] << 8 | 0u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 3, 0), 0xFF000000u);
    uint32_t line[8];
    gpu_depth24_present_row(&d, 0, line, 8);
    EXPECT_EQ(line[0], 0xFF010203u);
    EXPECT_EQ(line[2], 0xFF000000u);  // (2045 - 2040) / 3 + 1 = 2 pixels fit
    EXPECT_EQ(line[7], 0xFF000000u);
}

TEST_F(GpuTest, Depth24UploadSpanLimitsTheScanout) {
    gpu_write_gp1(0x08000010u);
    gp0({0xA0000000u, 0, 0x00010006u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    EXPECT_EQ(s_d24_upload_x1, 6u);
    // Six halfwords are 12 bytes, hence 4 pixels of 3 bytes.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 4u);
    EXPECT_EQ(gpu_depth24_rgb_limit(6, 100), 0u);
    GpuDisplayInfo d = info();
    // Filled with 0, so the opaque black expected at out[4] must have been written by the scanout.
    std::vector<uint32_t> out(16 * d.frame_height, 0);
    unsigned rows = gpu_depth24_stage_scanout(&d, out.data(), 16, 4);
    EXPECT_EQ(rows, 240u);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[3], 0xFFFFFFFFu);
    EXPECT_EQ(out[4], 0xFF000000u);  // right of the uploaded span stays black
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, nullptr, 16, 0), 0u);
}

}  // namespace
