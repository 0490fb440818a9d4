// The bezel artwork a mod chooses is outside input: the OpenGL game window reads its header
// first and refuses a side beyond the GL texture limit, a decoded size above 256 MiB, a missing
// or undecodable file with one line, and opens without a bezel; a small image is loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gl/gl_renderer.h"
#include "host/cmdline.h"
#include "host/game_window.h"
#include "host/video_live.h"

namespace fs = std::filesystem;

namespace {

uint32_t crc32_of(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void put32(std::vector<uint8_t>* v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v->push_back(static_cast<uint8_t>(x >> s));
}

/* A PNG signature and IHDR (RGBA, 8 bits) claiming width x height, and nothing after it: only
 * the header may be read. */
void write_png_header(const fs::path& p, uint32_t width, uint32_t height) {
    std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put32(&v, 13);
    const size_t type_at = v.size();
    for (char c : {'I', 'H', 'D', 'R'}) v.push_back(static_cast<uint8_t>(c));
    put32(&v, width);
    put32(&v, height);
    for (uint8_t b : {8, 6, 0, 0, 0}) v.push_back(b);
    put32(&v, crc32_of(&v[type_at], v.size() - type_at));
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(v.data(), 1, v.size(), f);
    std::fclose(f);
}

/* Opens the game window with `path` as the mod's bezel: the start's output and whether the
 * renderer holds a bezel. */
std::string open_with_bezel(const fs::path& path, int* has_bezel) {
    EXPECT_EQ(psx_mod_set_bezel_artwork(path.c_str()), 1);
    testing::internal::CaptureStdout();
    const int rc = psx_game_window_open("cvx-bezel", "corvantix", 0);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << out;
    *has_bezel = gl_renderer_has_bezel();
    psx_game_window_close();
    return out;
}

TEST(BezelArtwork, OversizedOrUnreadableImagesAreRefusedAndASmallOneLoads) {
    g_hidden_window = 1;  // never mapped: tests that look at the screen run beside this one
    const fs::path dir = fs::temp_directory_path() / ("cvx_bezel_" + std::to_string(getpid()));
    fs::create_directories(dir);
    write_png_header(dir / "huge.png", 16000, 16000);  // inside the texture limit, 1 GiB decoded
    write_png_header(dir / "wide.png", 1000000, 1);    // a side past any texture limit
    write_png_header(dir / "cut.png", 4, 4);           // a good header, no pixel data
    {
        const uint8_t rgb[4 * 4 * 3] = {};
        std::FILE* f = std::fopen((dir / "ok.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(png_write_channels(f, rgb, 4, 4), 1);
        std::fclose(f);
    }
    for (const char* name : {"huge.png", "wide.png", "cut.png", "missing.png"}) {
        SCOPED_TRACE(name);
        int has = -1;
        const std::string out = open_with_bezel(dir / name, &has);
        EXPECT_NE(out.find("corvantix: bezel artwork not loaded: " + (dir / name).string() + "\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find("GL GPU pipeline ready"), std::string::npos) << "the start goes on: " << out;
        EXPECT_EQ(has, 0);
    }
    int has = 0;
    const std::string out = open_with_bezel(dir / "ok.png", &has);
    EXPECT_NE(out.find("corvantix: bezel artwork 4x4 from " + (dir / "ok.png").string()), std::string::npos) << out;
    EXPECT_EQ(has, 1);
    fs::remove_all(dir);
}

}  // namespace
