// Replacement image decoding: the header checks before any pixel allocation, and pixels equal to
// Pillow's reading of the same files.
#include <gtest/gtest.h>

#include "hd/texture_image_decode.h"
#include "hd_fixture.h"

namespace {

using namespace cvx::hd;
using namespace hd_test;

TEST(TextureImageDecode, HeaderTable) {
    cvx_test::TempDir tmp;
    make_image(tmp / "big.png", 8192, 2048, "PNG");
    make_image(tmp / "bigger.png", 8192, 2049, "PNG");
    make_image(tmp / "anim.webp", 4, 4, "WEBP", true);
    make_image(tmp / "small.png", 5, 3, "PNG");
    const std::vector<uint8_t> big = bytes_of(tmp / "big.png"), bigger = bytes_of(tmp / "bigger.png");
    const std::vector<uint8_t> anim = bytes_of(tmp / "anim.webp"), small = bytes_of(tmp / "small.png");
    const std::vector<uint8_t> jpeg7 = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J'};
    const std::vector<uint8_t> png7 = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A};
    std::vector<uint8_t> riff11 = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'};
    const struct {
        const std::vector<uint8_t>* data;
        uint64_t budget;
        const char* error;  // "" passes the probe
    } rows[] = {
        {&jpeg7, kTextureImageLimit, "malformed JPEG texture image header"},
        {&png7, kTextureImageLimit, "texture image must be PNG, JPEG, or WebP"},
        {&riff11, kTextureImageLimit, "texture image must be PNG, JPEG, or WebP"},
        {&big, kTextureImageLimit, ""},
        {&bigger, kTextureImageLimit, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {&small, 0, "texture image exceeds decoded RGBA budget (maximum 64 MiB)"},
        {&anim, kTextureImageLimit, "animated WebP texture images are unsupported"},
    };
    for (const auto& r : rows) {
        TextureImageProbe probe;
        std::string error = "stale";
        EXPECT_EQ(texture_image_probe(r.data->data(), r.data->size(), r.budget, probe, error), *r.error == '\0');
        EXPECT_EQ(error, r.error);
    }
    TextureImageProbe probe;
    std::string error;
    EXPECT_FALSE(texture_image_probe(nullptr, 0, kTextureImageLimit, probe, error));
    EXPECT_EQ(error, "texture image is empty");
    DecodedTextureImage img;
    EXPECT_FALSE(texture_image_decode(anim.data(), anim.size(), kTextureImageLimit, img, error));
    EXPECT_EQ(error, "animated WebP texture images are unsupported");
}

TEST(TextureImageDecode, PixelsEqualPillowAndFailuresLeaveNothing) {
    cvx_test::TempDir tmp;
    const struct {
        const char* name;
        const char* format;
        int tolerance;  // JPEG: the two decoders' IDCT and upsampling may differ by a few steps
    } rows[] = {{"a.png", "PNG", 0}, {"a.webp", "WEBP", 0}, {"a.jpg", "JPEG", 12}};
    for (const auto& r : rows) {
        make_image(tmp / r.name, 37, 21, r.format);
        const std::vector<uint8_t> file = bytes_of(tmp / r.name), ref = pillow_rgba(tmp / r.name);
        DecodedTextureImage img;
        std::string error;
        ASSERT_TRUE(texture_image_decode(file.data(), file.size(), kTextureImageLimit, img, error)) << error;
        EXPECT_EQ(img.width, 37);
        EXPECT_EQ(img.height, 21);
        ASSERT_EQ(img.pixels.size(), ref.size()) << r.name;
        int worst = 0;
        for (size_t i = 0; i < ref.size(); ++i) worst = std::max(worst, std::abs(int(img.pixels[i]) - int(ref[i])));
        EXPECT_LE(worst, r.tolerance) << r.name;
    }
    // A truncated PNG fails with the payload text and leaves a record that held an image empty.
    std::vector<uint8_t> png = bytes_of(tmp / "a.png");
    DecodedTextureImage img;
    std::string error;
    ASSERT_TRUE(texture_image_decode(png.data(), png.size(), kTextureImageLimit, img, error));
    png.resize(png.size() / 2);
    EXPECT_FALSE(texture_image_decode(png.data(), png.size(), kTextureImageLimit, img, error));
    EXPECT_EQ(error, "malformed PNG/JPEG texture image payload");
    EXPECT_EQ(img.width, 0);
    EXPECT_TRUE(img.pixels.empty());
}

}  // namespace
