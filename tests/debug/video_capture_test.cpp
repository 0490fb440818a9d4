// Screenshots, the display ring and the capture mark of the debug server against a GPU the test
// drives with GP0/GP1 words (software rasteriser); pictures are decoded and checked by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <nlohmann/json.hpp>

#include "machine/debug_hooks.h"
#include "debug/display_ring.h"
#include "debug_client.h"
#include "gpu/gpu.h"
#include "gpu/gpu_ports.h"
#include "gpu/gpu_render.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

using cvx_test::ask;
using cvx_test::test_server_port;

// Holds rows top to bottom, three bytes a pixel and no padding: in a 320-wide picture, pixel (70,
// 40) starts at byte (40 * 320 + 70) * 3 = 38610. at() does no bounds check, so a test has to
// assert the picture size before it probes.
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

Picture decode(const fs::path& p) {
    Picture pic;
    int n = 0;
    // The last argument forces three channels whatever the PNG stores; n receives the file's own
    // count and is not used. If loading fails, rgb stays empty.
    unsigned char* d = stbi_load(p.c_str(), &pic.w, &pic.h, &n, 3);
    if (d) {
        pic.rgb.assign(d, d + size_t(pic.w) * pic.h * 3);
        stbi_image_free(d);
    }
    return pic;
}

// 15-bit channel to 8 bits the way the raw screen expands it.
uint8_t c8(uint32_t c5) { return uint8_t(c5 << 3 | c5 >> 2); }

// Puts the GPU into a known 320 x 240 mode and moves the process into a temporary folder, so the
// dump folder named by relative paths lands under dir. The old folder is read while the fixture is
// constructed, before SetUp() changes it, and TearDown() goes back there.
struct VideoCapture : ::testing::Test {
    cvx_test::TempDir dir;
    fs::path old = fs::current_path();
    int port = 0;
    void SetUp() override {
        fs::current_path(dir.path());
        port = test_server_port();
        gr_set_backend(0);
        gpu_init();
        gpu_set_screen_kind(0);
        // 320 x 240, 15-bit, display at (0, 0), range 0x260..0xC60 and lines 16..256.
        gpu_write_gp1(0x03000000u);
        // Horizontal mode 320, 240 lines, 15-bit colour.
        gpu_write_gp1(0x08000001u);
        // The range counts video clocks, not pixels: 0xC60 - 0x260 = 2560, and at 8 clocks a pixel
        // that is 320 pixels.
        gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u);
        gpu_write_gp1(0x07000000u | (256u << 10) | 16u);
        gpu_write_gp1(0x05000000u);
    }
    void TearDown() override { fs::current_path(old); }
    // Three words make one VRAM fill: command with colour, then position, then size, with y and h
    // in the upper halves. Red is the low byte of the colour, so 0x0000F8 is red; its top five
    // bits give 31, which c8() expands to 248 | 7 = 255.
    static void fill(uint32_t rgb, int x, int y, int w, int h) {
        gpu_write_gp0(0x02000000u | rgb);
        gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
        gpu_write_gp0(uint32_t(h) << 16 | uint32_t(w));
    }
    std::string req(const std::string& body) { return ask(port, body + "\n"); }
};

TEST_F(VideoCapture, DisplayRingOffUntilAsked) {
    // Runs first in this binary's order for the ring: with "0" nothing is recorded or allocated.
    setenv("PSX_DISPLAY_RING", "0", 1);
    // The ring is reset after the variable is set, so the frames below meet an empty ring under
    // the new setting.
    display_ring_reset_for_test();
    for (int i = 0; i < 3; ++i) {
        // The test advances the frame counter itself; its value at the time of recording is the
        // number a client later asks for.
        ++s_frame_count;
        debug_server_record_display_frame();
    }
    EXPECT_EQ(req("{\"cmd\":\"display_ring_get\",\"id\":1,\"frame\":1,\"path\":\"a.png\"}"),
              "{\"id\":1,\"ok\":false,\"error\":\"display ring not started\"}\n");
    // Stats still succeed without a started ring: the capacity is reported, and both frame numbers
    // are 0.
    EXPECT_EQ(req("{\"cmd\":\"display_ring_stats\",\"id\":2}"),
              "{\"id\":2,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n");
    // The environment belongs to the whole process, so the setting would otherwise carry over into
    // later tests.
    unsetenv("PSX_DISPLAY_RING");
}

TEST_F(VideoCapture, ScreenshotShowsTheFilledRectangles) {
    fill(0x0000F8, 0, 0, 320, 240);    // red
    fill(0x00F800, 64, 32, 16, 16);    // green square
    fill(0xF80000, 304, 224, 16, 16);  // blue corner
    const std::string r = req("{\"cmd\":\"screenshot_file\",\"id\":3,\"path\":\"shots/a.png\"}");
    EXPECT_EQ(r, "{\"id\":3,\"ok\":true,\"path\":\"shots/a.png\",\"width\":320,\"height\":240}\n");
    const Picture p = decode(dir / "debug_dumps" / "shots" / "a.png");
    ASSERT_EQ(p.w, 320);
    ASSERT_EQ(p.h, 240);
    // Probes sit on both sides of the edges: x = 63 is the last red column before the green square
    // at 64, x = 303 the last before the blue corner, and (319, 239) is the final pixel.
    struct Probe {
        int x, y;
        uint8_t r, g, b;
    } probes[] = {{0, 0, c8(31), 0, 0}, {70, 40, 0, c8(31), 0}, {63, 40, c8(31), 0, 0}, {319, 239, 0, 0, c8(31)},
                  {303, 239, c8(31), 0, 0}};
    for (const Probe& q : probes) {
        EXPECT_EQ(p.at(q.x, q.y)[0], q.r) << q.x << "," << q.y;
        EXPECT_EQ(p.at(q.x, q.y)[1], q.g) << q.x << "," << q.y;
        EXPECT_EQ(p.at(q.x, q.y)[2], q.b) << q.x << "," << q.y;
    }
    // Client paths stay in the dump folder.
    for (const char* bad : {"../x.png", "/tmp/x.png", "a/../../x.png"})
        EXPECT_EQ(req(std::string("{\"cmd\":\"screenshot_file\",\"id\":4,\"path\":\"") + bad + "\"}"),
                  "{\"id\":4,\"ok\":false,\"error\":\"path outside the dump folder\"}\n")
            << bad;
    // Both "../x.png" and "a/../../x.png" would resolve to this file.
    EXPECT_FALSE(fs::exists(dir / "x.png"));
    // A backslash in the name comes back escaped: the reply parses to the file's real name.
    const std::string bs = req("{\"cmd\":\"screenshot_file\",\"id\":5,\"path\":\"back\\\\slash.png\"}");
    const auto j = nlohmann::json::parse(bs.substr(0, bs.find('\n')));
    // The request carries two backslash characters and the parsed reply has two as well: the name
    // is used as sent, without undoing JSON escapes.
    EXPECT_EQ(j["path"], "back\\\\slash.png");
    EXPECT_TRUE(fs::exists(dir / "debug_dumps" / j["path"].get<std::string>()));
}

TEST_F(VideoCapture, TwentyFourBitAndDisabledDisplays) {
    // 24-bit scanout: the 1x screenshot works, the internal-resolution one is refused.
    gpu_write_gp1(0x08000013u);
    // The same 2560 clocks at 4 clocks a pixel give the 640 width expected below.
    gpu_write_gp1(0x06000000u | (0xC60u << 12) | 0x260u);
    EXPECT_EQ(req("{\"cmd\":\"screenshot_hires\",\"id\":7}"), "{\"id\":7,\"ok\":false,\"error\":\"24bpp scanout (unsupported)\"}\n");
    // Without a path the default file name is used.
    EXPECT_NE(req("{\"cmd\":\"screenshot_file\",\"id\":8}").find("\"ok\":true,\"path\":\"psx_screenshot.png\",\"width\":640"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir / "debug_dumps" / "psx_screenshot.png"));
    // A disabled display has no picture.
    gpu_write_gp1(0x03000001u);
    EXPECT_EQ(req("{\"cmd\":\"screenshot_file\",\"id\":9}"), "{\"id\":9,\"ok\":false,\"error\":\"display disabled\"}\n");
}

TEST_F(VideoCapture, DisplayRingKeepsTheLast64FramesAndTheirPictures) {
    setenv("PSX_DISPLAY_RING", "1", 1);
    display_ring_reset_for_test();
    // The first increment makes 130, and 130 to 193 is exactly 64 frames, so the ring fills
    // without dropping any.
    s_frame_count = 129;
    // Frame 130 shows a red screen with a green square; later frames are blue.
    fill(0x0000F8, 0, 0, 320, 240);
    // The console fills in 16-pixel steps across, so this may cover x 0 to 15; row 0 stays red and
    // (9, 9) is green either way.
    fill(0x00F800, 8, 8, 8, 8);
    ++s_frame_count;
    debug_server_record_display_frame();
    fill(0xF80000, 0, 0, 320, 240);
    for (int f = 131; f <= 193; ++f) {
        ++s_frame_count;
        debug_server_record_display_frame();
    }
    // The live screen is blue by now, so red and green pixels can come only from what was stored
    // with frame 130.
    const std::string got = req("{\"cmd\":\"display_ring_get\",\"id\":10,\"frame\":130,\"path\":\"f130.png\"}");
    EXPECT_EQ(got, "{\"id\":10,\"ok\":true,\"frame\":130,\"path\":\"f130.png\",\"width\":320,\"height\":240,\"depth24\":0}\n");
    const Picture p = decode(dir / "debug_dumps" / "f130.png");
    ASSERT_EQ(p.w, 320);
    EXPECT_EQ(p.at(0, 0)[0], c8(31));
    EXPECT_EQ(p.at(9, 9)[1], c8(31));
    EXPECT_EQ(p.at(9, 9)[0], 0);
    EXPECT_EQ(req("{\"cmd\":\"display_ring_aux\",\"id\":11,\"frame\":130,\"path\":\"f130.vram\"}"),
              "{\"id\":11,\"ok\":true,\"frame\":130,\"path\":\"f130.vram\",\"vram_words\":524288}\n");
    std::ifstream in(dir / "debug_dumps" / "f130.vram", std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(raw.size(), 1048576u);
    // VRAM is 1024 words wide, low byte first. The uint8_t casts keep a negative char from
    // sign-extending into the other byte.
    auto word = [&](int x, int y) { return uint16_t(uint8_t(raw[(y * 1024 + x) * 2]) | uint8_t(raw[(y * 1024 + x) * 2 + 1]) << 8); };
    EXPECT_EQ(word(0, 0), 0x001Fu);
    // Green occupies bits 5 to 9: 31 << 5 = 0x03E0.
    EXPECT_EQ(word(9, 9), 0x03E0u);
    EXPECT_EQ(req("{\"cmd\":\"display_ring_stats\",\"id\":12}"),
              "{\"id\":12,\"ok\":true,\"capacity\":64,\"valid\":64,\"oldest_frame\":130,\"newest_frame\":193}\n");
    ++s_frame_count;  // 194 takes frame 130's slot
    debug_server_record_display_frame();
    EXPECT_EQ(req("{\"cmd\":\"display_ring_get\",\"id\":13,\"frame\":130,\"path\":\"f130.png\"}"),
              "{\"id\":13,\"ok\":false,\"error\":\"frame not in display ring\"}\n");

    // The capture mark freezes recording: one mark however often asked, a new one after release.
    auto mark = [&](int id, const char* op) {
        // A null op leaves the key out, which below reads the state while frozen.
        const std::string r = req("{\"cmd\":\"capture_mark\",\"id\":" + std::to_string(id) + (op ? std::string(",\"op\":\"") + op + "\"" : "") + "}");
        return nlohmann::json::parse(r.substr(0, r.find('\n')));
    };
    const auto m1 = mark(14, "mark");
    const auto m2 = mark(15, "mark");
    EXPECT_EQ(m1["frozen"], 1);
    EXPECT_EQ(m1["mark_frame"], 194);
    EXPECT_EQ(m1["wide_path"], "capture_mark_194_wide.png");
    EXPECT_EQ(m2["count"], m1["count"]) << "a second mark while frozen marks nothing";
    ++s_frame_count;
    debug_server_record_display_frame();  // frozen: frame 195 is not recorded
    // 194 pushed out 130, and 195 never entered, so the range stands at 131 to 194.
    EXPECT_EQ(mark(16, nullptr)["display_ring"], nlohmann::json::parse("[131,194]"));
    EXPECT_EQ(mark(17, "release")["frozen"], 0);
    // Compared with the earlier count, not a fixed number, so marks made before this test do not
    // matter.
    EXPECT_EQ(mark(18, "mark")["count"].get<unsigned>(), m1["count"].get<unsigned>() + 1);
    // Left frozen, the ring would ignore frames recorded afterwards.
    req("{\"cmd\":\"capture_mark\",\"id\":19,\"op\":\"release\"}");
    unsetenv("PSX_DISPLAY_RING");
    display_ring_reset_for_test();
}

}  // namespace
