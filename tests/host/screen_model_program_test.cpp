// The player's [video] crt_filter reaches what the program captures: the demo disc recorded
// headless twice, once raw and once with crt_filter = "crt" in settings.toml; every pixel of the
// crt frame is the colour table's entry for the raw frame's 15-bit colour (three distinct colours
// at least are checked), and the raw frame is untouched by the model.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "gpu/color_lut.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;


std::string q(const fs::path& p) { return cvx_test::shell_quote(p); }

std::vector<uint8_t> capture(const fs::path& bin, const fs::path& frames, const char* settings) {
    fs::remove(bin / "settings.toml");
    if (*settings) std::ofstream(bin / "settings.toml") << settings;
    std::string out;
    EXPECT_EQ(cvx_test::run_command("cd " + q(bin) + " && timeout 60 ./corvantix --headless --disc " +
                                        q(fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso") + " --capture-out " +
                                        q(frames) + " --capture-from 20 --capture-to 20 2>&1",
                                    &out),
              0)
        << out;
    int w = 0, h = 0, n = 0;
    uint8_t* d = stbi_load((frames / "frame_000020.png").c_str(), &w, &h, &n, 3);
    EXPECT_NE(d, nullptr) << out;
    if (!d) return {};
    std::vector<uint8_t> rgb(d, d + static_cast<size_t>(w) * h * 3);
    stbi_image_free(d);
    return rgb;
}

TEST(ScreenModelProgram, CrtFilterSettingColoursTheCapturedFrames) {
    cvx_test::TempDir tmp;
    cvx_test::install_program(tmp / "bin");
    const std::vector<uint8_t> raw = capture(tmp / "bin", tmp / "raw", "");
    const std::vector<uint8_t> crt = capture(tmp / "bin", tmp / "crt", "[video]\ncrt_filter = \"crt\"\n");
    ASSERT_FALSE(raw.empty());
    ASSERT_EQ(raw.size(), crt.size());

    ColorLutParams params{1, -1.0, 0};
    ColorLut* lut = color_lut_create(&params);
    ASSERT_NE(lut, nullptr);
    std::map<uint16_t, int> seen;  // 15-bit colour -> pixels checked
    int wrong = 0;
    for (size_t i = 0; i + 2 < raw.size(); i += 3) {
        // The raw capture widens 5-bit channels as c << 3 | c >> 2, so the colour comes back.
        const uint16_t c = static_cast<uint16_t>(raw[i] >> 3 | (raw[i + 1] >> 3) << 5 | (raw[i + 2] >> 3) << 10);
        uint8_t r, g, b;
        color_lut_map555(lut, c, &r, &g, &b);
        wrong += crt[i] != r || crt[i + 1] != g || crt[i + 2] != b;
        ++seen[c];
    }
    color_lut_destroy(lut);
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(seen.size(), 3u) << "the frame must show at least three colours to be a check";
    EXPECT_NE(raw, crt);
}

}  // namespace
