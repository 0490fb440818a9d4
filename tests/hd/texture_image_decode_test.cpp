// Replacement image decoding: the header checks before any pixel allocation, and pixels equal to
// Pillow's reading of the same files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <zlib.h>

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

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// One chunk; `claimed` replaces the true length in the length field when non-zero.
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data, uint32_t claimed = 0) {
    put_be32(out, claimed ? claimed : uint32_t(data.size()));
    const size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put_be32(out, uint32_t(crc32(0, out.data() + at, uInt(out.size() - at))));
}

std::vector<uint8_t> png_start(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> ihdr;
    put_be32(ihdr, width);
    put_be32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
    put_chunk(png, "IHDR", ihdr);
    return png;
}

// zlib stream of `bytes` zero bytes: a few hundred KiB for hundreds of MiB.
std::vector<uint8_t> deflated_zeros(size_t bytes) {
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> in(1 << 20, 0), out;
    std::vector<uint8_t> chunk(1 << 16);
    size_t left = bytes;
    int flush = Z_NO_FLUSH;
    do {
        const size_t n = std::min(left, in.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in.data();
        z.avail_in = uInt(n);
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

long peak_rss_kib() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Numbers inside a PNG (a chunk's length, the size its zlib stream inflates to) must not decide
// how much memory the decoder takes: both hostile files fail as payloads at a small cost.
TEST(TextureImageDecode, HostileLengthsCostNoMemory) {
    // 89 bytes: a true IDAT, then one whose length field claims 1 GiB that the file does not hold.
    std::vector<uint8_t> claims = png_start(16, 16);
    put_chunk(claims, "IDAT", std::vector<uint8_t>(36, 0x78));
    put_be32(claims, 1u << 30);
    claims.insert(claims.end(), {'I', 'D', 'A', 'T'});
    ASSERT_EQ(claims.size(), 89u);
    // A 16 x 16 picture whose data inflates to 512 MiB.
    std::vector<uint8_t> bomb = png_start(16, 16);
    put_chunk(bomb, "IDAT", deflated_zeros(size_t(512) << 20));
    put_chunk(bomb, "IEND", {});

    for (const std::vector<uint8_t>* file : {&claims, &bomb}) {
        const long before = peak_rss_kib();
        TextureImageProbe probe;
        std::string error;
        EXPECT_TRUE(texture_image_probe(file->data(), file->size(), kTextureImageLimit, probe, error)) << error;
        EXPECT_EQ(probe.width, 16);
        DecodedTextureImage img;
        EXPECT_FALSE(texture_image_decode(file->data(), file->size(), kTextureImageLimit, img, error));
        EXPECT_EQ(error, "malformed PNG/JPEG texture image payload");
        EXPECT_LT(peak_rss_kib() - before, 64 * 1024) << file->size();
    }
}

}  // namespace
