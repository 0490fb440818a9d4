// PNG export of the software rasteriser's VRAM: decoded back, every pixel is the display colour.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include "gpu/sw/sw_vram_png.h"
#include "gpu/sw_fixture.h"
#include "support/machine_fixture.h"

namespace {

using SwVramPng = SwTest;
using cvx_test::TempDir;

TEST_F(SwVramPng, WritesVramAsRgb) {
    px(0, 0) = 0x001F;
    px(1023, 0) = 0x83E0;  // the mask bit does not show
    px(5, 511) = rgb15(1, 16, 2);
    TempDir dir;
    const std::string path = (dir / "vram.png").string();
    std::string error;
    ASSERT_TRUE(sw_write_vram_png(path.c_str(), &error)) << error;
    int w = 0, h = 0, n = 0;
    unsigned char* rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    auto at = [&](int x, int y, int c) { return rgb[((size_t)y * 1024 + x) * 3 + c]; };
    EXPECT_EQ(at(0, 0, 0), 255);
    EXPECT_EQ(at(0, 0, 1), 0);
    EXPECT_EQ(at(1023, 0, 1), 255);
    EXPECT_EQ(at(1023, 0, 0), 0);
    EXPECT_EQ(at(5, 511, 0), 0x08);
    EXPECT_EQ(at(5, 511, 1), 0x84);
    EXPECT_EQ(at(5, 511, 2), 0x10);
    EXPECT_EQ(at(6, 511, 2), 0);
    stbi_image_free(rgb);
}

TEST_F(SwVramPng, ReportsFailures) {
    std::string error;
    EXPECT_FALSE(sw_write_vram_png(nullptr, &error));
    EXPECT_FALSE(error.empty());
    // The file and the system's reason, for the open and for a write the disk cannot take.
    EXPECT_FALSE(sw_write_vram_png("/nonexistent-dir/x/vram.png", &error));
    EXPECT_EQ(error, "cannot write /nonexistent-dir/x/vram.png: No such file or directory");
    EXPECT_FALSE(sw_write_vram_png("/dev/full", &error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
    sw_renderer_init(nullptr);
    TempDir dir;
    EXPECT_FALSE(sw_write_vram_png((dir / "v.png").string().c_str(), nullptr));
    EXPECT_FALSE(std::filesystem::exists(dir / "v.png"));
}

}  // namespace
