// The command-line tools people use to look at what the runtime does.
#include <gtest/gtest.h>

#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#include "disc/disc_fixture.h"
#include "support/machine_fixture.h"

namespace {

std::string tool(const char* name) { return std::string(CVX_BINARY_DIR) + "/src/" + name; }

TEST(GpuReplay, DrawsTheSampleStreamIntoAPng) {
    cvx_test::TempDir dir;
    const std::string png = (dir / "vram.png").string();
    std::string out;
    ASSERT_EQ(cvx_test::run_command(tool("gpu_replay") + " " + CVX_SOURCE_DIR + "/tools/samples/shaded_triangle.gpu " + png,
                                    &out),
              0)
        << out;
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    auto at = [&](int x, int y) { return px + 3 * (y * w + x); };
    // The fill (command colour 0xFF0000 is blue) covers 320x240 at the origin; outside it VRAM is black.
    EXPECT_EQ(at(300, 230)[2], 255);
    EXPECT_EQ(at(300, 230)[0], 0);
    EXPECT_EQ(at(400, 300)[2], 0);
    // Near the red corner of the triangle the picture is mostly red.
    const unsigned char* red = at(24, 18);
    EXPECT_GT(red[0], 200);
    EXPECT_LT(red[2], 60);
    stbi_image_free(px);
}

TEST(GpuReplay, RejectsAMalformedWord) {
    cvx_test::TempDir dir;
    const auto cmds = dir / "bad.gpu";
    cvx_test::write_file(cmds, {'z', 'z', '\n'});
    std::string out;
    EXPECT_EQ(cvx_test::run_command(tool("gpu_replay") + " " + cmds.string() + " " + (dir / "o.png").string() + " 2>&1",
                                    &out),
              1);
    EXPECT_NE(out.find("bad.gpu:1: not a 32-bit hexadecimal word"), std::string::npos) << out;
}

TEST(GameConfigCheck, PrintsTheLoadErrorText) {
    cvx_test::TempDir dir;
    const auto cfg = dir / "game.toml";
    const std::string text = "[runtime]\n";
    cvx_test::write_file(cfg, std::vector<uint8_t>(text.begin(), text.end()));
    std::string out;
    EXPECT_EQ(cvx_test::run_command(tool("game_config_check") + " " + cfg.string(), &out), 1);
    EXPECT_NE(out.find("missing [game] (or [program]) block"), std::string::npos) << out;
}

// The shard folder the configuration's hash names, as autocompile and the cache scan use it; the
// hash follows what enters it (here the mod immediate sites).
TEST(GameConfigCheck, NamesTheOverlayShardFolder) {
    cvx_test::TempDir dir;
    const std::string base = "[game]\nname = \"G\"\nexe = \"x.exe\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n"
                             "[reriduiler]\nseeds = \"seeds.txt\"\n";
    auto folder_of = [&](const std::string& text) {
        const auto cfg = dir / "game.toml";
        cvx_test::write_file(cfg, std::vector<uint8_t>(text.begin(), text.end()));
        std::string out;
        EXPECT_EQ(cvx_test::run_command(tool("game_config_check") + " " + cfg.string() + " 2>&1 >/dev/null", &out), 0)
            << out;
        const size_t at = out.find("overlay shard folder: cg19_f401f067_gc");
        EXPECT_NE(at, std::string::npos) << out;
        return at == std::string::npos ? std::string() : out.substr(at + 22, 27);
    };
    const std::string plain = folder_of(base);
    EXPECT_EQ(plain.size(), 27u);
    EXPECT_EQ(plain.substr(24), "_f4") << plain;
    EXPECT_EQ(folder_of(base), plain);
    EXPECT_NE(folder_of(base + "[[mod_immediate.sites]]\naddress = \"80010000\"\nexpected = \"24020001\"\n"
                               "group = 1\nvalues = [2]\n"),
              plain);
}

TEST(DiscInfo, RawImagesListTheSameRootAsTheIso) {
    // The user data of a raw sector follows the header of its own mode: a MODE1/2352 and a
    // MODE2/2352 cue/bin of one ISO both list its root directory.
    for (const char* mode : {"--mode1", ""}) {
        cvx_test::TempDir dir;
        ASSERT_GT(disc_test::make_disc(dir.path(), std::string("--file DATA/LEVEL.DAT=5000 ") + mode), 0u);
        std::string iso, cue;
        ASSERT_EQ(cvx_test::run_command(tool("discinfo") + " " + (dir / "disc.iso").string() + " 2>&1", &iso), 0) << iso;
        ASSERT_EQ(cvx_test::run_command(tool("discinfo") + " " + (dir / "disc.cue").string() + " 2>&1", &cue), 0) << cue;
        auto root = [](const std::string& text) {
            const size_t at = text.find("root:");
            return at == std::string::npos ? std::string() : text.substr(at);  // root, boot file, SYSTEM.CNF
        };
        ASSERT_NE(root(iso).find("dir  DATA"), std::string::npos) << iso;
        EXPECT_EQ(root(cue), root(iso)) << mode << "\n" << cue;
    }
}

}  // namespace
