// The dump PNG writer: exact layout, stored-block split, and standard readers as oracles.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "hd/texture_dump_png.h"
#include "hd_fixture.h"

namespace {

namespace fs = std::filesystem;
using hd_test::py;

bool write_png(const fs::path& p, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h) {
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) return false;
    bool ok;
    {
        std::lock_guard<std::mutex> lock(cvx::hd::png_writer_mutex);
        ok = cvx::hd::png_write_channels(f, rgba.data(), w, h, 4);
    }
    return std::fclose(f) == 0 && ok;
}

TEST(TextureDumpPng, LayoutBlocksAndReaders) {
    cvx_test::TempDir tmp;
    std::mt19937 rng(3);
    // Sizes around the stored-block limit: R = h * (1 + 4w) is 65,533, 65,535 and 65,538 bytes.
    struct Case {
        uint32_t w, h;
    };
    const std::vector<Case> all = {{1, 1}, {40, 17}, {16383, 1}, {1, 13107}, {2, 7282}};
    for (const Case& c : all) {
        std::vector<uint8_t> rgba(size_t(c.w) * c.h * 4);
        for (auto& b : rgba) b = uint8_t(rng());
        rgba[3] = 0;  // a transparent texel stays as it is
        const fs::path p = tmp / ("i" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
        ASSERT_TRUE(write_png(p, rgba, c.w, c.h));
        const uint64_t raw = uint64_t(c.h) * (1 + uint64_t(c.w) * 4);
        const uint64_t pieces = (raw + 65534) / 65535;
        EXPECT_EQ(fs::file_size(p), 4 * uint64_t(c.w) * c.h + c.h + 5 * pieces + 63) << p;
        std::string out;
        EXPECT_EQ(cvx_test::run_command("pngcheck -v '" + p.string() + "' >/dev/null", &out), 0) << p;
        EXPECT_EQ(hd_test::pillow_rgba(p), rgba) << p;
    }
    std::vector<uint8_t> one = {1, 2, 3, 0};
    ASSERT_TRUE(write_png(tmp / "one.png", one, 1, 1));
    EXPECT_EQ(fs::file_size(tmp / "one.png"), 73u);
}

// The split at 65,535: R of exactly 65,535 bytes is one final block; 65,536 bytes are a non-final
// block of 65,535 and a final block of 1. Python reads the stored-block headers from the IDAT.
TEST(TextureDumpPng, StoredBlockBoundary) {
    cvx_test::TempDir tmp;
    // R = h * (1 + 4w) is odd times h, so exactly 65,536 bytes cannot occur with RGBA rows; 65,538
    // (w 2, h 7282) shows the split just past the limit.
    struct Case {
        uint32_t w, h;
        const char* expect;
    } cases[] = {{1, 13107, "[(1, 65535)]"}, {2, 7282, "[(0, 65535), (1, 3)]"}};
    for (const Case& c : cases) {
        std::vector<uint8_t> rgba(size_t(c.w) * c.h * 4, 0x5A);
        const fs::path p = tmp / "b.png";
        fs::remove(p);
        ASSERT_TRUE(write_png(p, rgba, c.w, c.h));
        const std::string got = py(
            "import struct, zlib\nd = open('" + p.string() +
            "','rb').read()\nL = struct.unpack('>I', d[33:37])[0]\nz = d[41:41+L]\nassert z[:2] == b'\\x78\\x01'\n"
            "zlib.decompress(z)\nout = []\ni = 2\nwhile True:\n  f = z[i]; n = z[i+1] | z[i+2] << 8\n"
            "  assert (n ^ 0xFFFF) == (z[i+3] | z[i+4] << 8)\n  out.append((f, n)); i += 5 + n\n  if f: break\n"
            "print(out)\n");
        EXPECT_EQ(got, std::string(c.expect) + "\n") << c.w << "x" << c.h;
    }
}

}  // namespace
