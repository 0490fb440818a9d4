// Screenshots on the software path, in a real window: a fixed VRAM picture (320x240 colour
// bars) presented letterboxed into a 1000x600 window, then checked three ways: pngcheck, the
// zlib stream of stored blocks inflated by Python, and the pixels against both the expected
// bars and what ImageMagick's import reads from the X server.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "gpu/gpu_render.h"
#include "host/netplay_session.h"
#include "platform/sdl_video.h"
#include "gl/present_shot.h"
#include "gl/sw_present.h"

namespace fs = std::filesystem;

namespace {

// Eight bars of 40 columns, each channel fully on or off so the 5-to-8-bit expansion is exact.
constexpr uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};

uint16_t to15(uint32_t rgb) {
    const uint16_t r = (rgb >> 16) & 0xFF ? 31 : 0, g = (rgb >> 8) & 0xFF ? 31 : 0, b = rgb & 0xFF ? 31 : 0;
    return static_cast<uint16_t>(r | g << 5 | b << 10);
}

int bars_display(GpuDisplayInfo* d) {
    *d = GpuDisplayInfo{};
    d->width = 320;
    d->height = 240;
    d->frame_height = 240;
    return 1;
}

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
};

Image load(const std::string& path) {
    Image img;
    int n = 0;
    uint8_t* px = stbi_load(path.c_str(), &img.w, &img.h, &n, 3);
    if (px) img.rgb.assign(px, px + static_cast<size_t>(img.w) * img.h * 3);
    stbi_image_free(px);
    return img;
}

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    const int st = pclose(p);
    return st == 0 ? out : "FAILED(" + std::to_string(st) + "): " + out;
}

// The window 1000x600 holds the 640x480 logical area scaled by 1.25: 800x600 from x = 100.
uint32_t expected_at(int x, int y) {
    (void)y;
    if (x < 100 || x >= 900) return 0;
    const int col = (x - 100) * 320 / 800;
    return kBars[col / 40];
}

// Pixels of a 1000x600 picture (every seventh row) that differ from the letterboxed bars.
int pixels_off_the_bars(const Image& shot) {
    int wrong = 0;
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 1000; ++x) wrong += shot.at(x, y) != expected_at(x, y);
    return wrong;
}

TEST(PresentShot, SoftwarePathWritesTheLetterboxedPictureAndCompletesEveryRequest) {
    ASSERT_EQ(sdl_video_init_for_window(1), 0) << sdl_video_error();
    SDL_Window* win = sdl_video_create_window("cvx-shot", 1000, 600, 0);
    ASSERT_NE(win, nullptr) << sdl_video_error();
    for (int i = 0; i < 20; ++i) {
        sdl_video_drain_events(nullptr, nullptr);
        usleep(20000);
    }
    g_video_scale = 1;
    g_video_aa = 0;
    sw_present_set_window(win);
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[y * GPU_VRAM_WIDTH + x] = to15(kBars[x / 40]);
    present_set_display_source(bars_display);

    const fs::path dir = fs::temp_directory_path() / ("cvx-shot-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    // Refused requests change nothing.
    const unsigned seq0 = present_shot_seq();
    EXPECT_EQ(present_shot_request(""), 0);
    EXPECT_EQ(present_shot_request(nullptr), 0);
    EXPECT_EQ(present_shot_seq(), seq0);

    // Two requests before one present: one file, at the second path, one step.
    const std::string first = (dir / "first.png").string(), second = (dir / "second.png").string();
    EXPECT_EQ(present_shot_request(first.c_str()), 1);
    EXPECT_EQ(present_shot_request(second.c_str()), 1);
    psx_present_frame();
    EXPECT_EQ(present_shot_seq(), seq0 + 1);
    EXPECT_EQ(present_shot_ok(), 1u);
    EXPECT_FALSE(fs::exists(first));
    ASSERT_TRUE(fs::exists(second));

    EXPECT_EQ(run("pngcheck -v " + second + " 2>&1").find("FAILED"), std::string::npos);
    const std::string py = run("/usr/bin/python3 -c \"import sys,zlib,struct\n"
                               "d=open(sys.argv[1],'rb').read(); p=8; idat=b''\n"
                               "while p<len(d):\n"
                               "  n=struct.unpack('>I',d[p:p+4])[0]; t=d[p+4:p+8]\n"
                               "  idat+=d[p+8:p+8+n] if t==b'IDAT' else b''; p+=12+n\n"
                               "assert idat[:2]==b'\\x78\\x01', idat[:2]\n"
                               "assert idat[2]&6==0, 'stored blocks'\n"
                               "raw=zlib.decompress(idat); print(len(raw))\" " +
                               second);
    EXPECT_EQ(py, std::to_string((1000 * 3 + 1) * 600) + "\n") << "IDAT inflates to rows with their filter bytes";

    const Image shot = load(second);
    ASSERT_EQ(shot.w, 1000);
    ASSERT_EQ(shot.h, 600);
    const int wrong = pixels_off_the_bars(shot);
    EXPECT_EQ(wrong, 0) << "bars at their letterboxed place, black beside them";

    // The same picture as the X server shows it (it may take the server a moment to show the
    // swapped frame, so look a few times).
    const std::string id = run("xwininfo -name cvx-shot | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
    ASSERT_FALSE(id.empty());
    const std::string seen = (dir / "seen.png").string();
    Image x;
    for (int attempt = 0; attempt < 40 && x.rgb != shot.rgb; ++attempt) {
        psx_present_frame();
        sdl_video_drain_events(nullptr, nullptr);
        usleep(50000);
        EXPECT_EQ(run("import -window " + id.substr(0, id.size() - 1) + " " + seen).find("FAILED"), std::string::npos);
        x = load(seen);
    }
    ASSERT_EQ(x.w, 1000);
    ASSERT_EQ(x.h, 600);
    EXPECT_EQ(x.rgb, shot.rgb);

    // A missing folder: the request still completes, with ok 0; no folder is made.
    const unsigned seq1 = present_shot_seq();
    const std::string missing = (dir / "no-such-folder" / "x.png").string();
    EXPECT_EQ(present_shot_request(missing.c_str()), 1);
    psx_present_frame();
    EXPECT_EQ(present_shot_seq(), seq1 + 1);
    EXPECT_EQ(present_shot_ok(), 0u);
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));

    // A folder deeper than any buffer the path once passed through: the picture lands at the
    // path named, whole.
    fs::path deep = dir;
    while (deep.string().size() < 1100) deep /= std::string(200, 'd');
    fs::create_directories(deep);
    EXPECT_EQ(present_shot_request((deep / "long.png").c_str()), 1);
    psx_present_frame();
    EXPECT_EQ(present_shot_seq(), seq1 + 2);
    EXPECT_EQ(present_shot_ok(), 1u);
    EXPECT_EQ(load((deep / "long.png").string()).w, 1000);

    // A symbolic link planted at the path is not followed: its target stays as it was.
    const fs::path victim = dir / "victim.txt", link = dir / "link.png";
    { std::ofstream(victim) << "keep"; }
    fs::create_symlink(victim, link);
    EXPECT_EQ(present_shot_request(link.string().c_str()), 1);
    psx_present_frame();
    EXPECT_EQ(present_shot_seq(), seq1 + 3);
    EXPECT_EQ(present_shot_ok(), 0u);
    std::ifstream in(victim);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");

    present_set_display_source(nullptr);
    sw_present_release();
    sdl_video_destroy_window(win);
    sdl_video_quit();
    fs::remove_all(dir);
}

// At scale 2 the picture comes from the software rasteriser's high-resolution surface and the
// logical area doubles (1280x960); letterboxed into the same window it lands at the same place.
// A stand-in netplay library that reports a running session, so held presents are due.
NetplayLibraryOps active_session() {
    NetplayLibraryOps o{};
    o.active = [] { return 1; };
    o.now_ms = [] {
        static uint64_t t = 1000;
        return t += 100;
    };
    return o;
}

TEST(PresentShot, HeldPresentShowsTheLastFrameNotTheCurrentVram) {
    ASSERT_EQ(sdl_video_init_for_window(1), 0) << sdl_video_error();
    SDL_Window* win = sdl_video_create_window("cvx-held", 1000, 600, 0);
    ASSERT_NE(win, nullptr) << sdl_video_error();
    g_video_scale = 1;
    g_video_aa = 0;
    sw_present_set_window(win);
    present_session_reset();
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    // Nothing presented yet: nothing to hold.
    EXPECT_EQ(sw_present_hold_last(), 0);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[y * GPU_VRAM_WIDTH + x] = to15(kBars[x / 40]);
    present_set_display_source(bars_display);
    psx_present_frame();
    // The guest has drawn something else since; the held present still shows the bars.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) vram[y * GPU_VRAM_WIDTH + x] = to15(0xFF0000);

    const fs::path dir = fs::temp_directory_path() / ("cvx-held-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string direct = (dir / "direct.png").string(), session = (dir / "session.png").string();
    ASSERT_EQ(present_shot_request(direct.c_str()), 1);
    EXPECT_EQ(sw_present_hold_last(), 1);
    ASSERT_EQ(present_shot_ok(), 1u);
    const Image a = load(direct);
    ASSERT_EQ(a.w, 1000);
    EXPECT_EQ(pixels_off_the_bars(a), 0);

    // The session's held-present tick reaches the same presenter.
    const NetplayLibraryOps lib = active_session();
    netplay_session_set_library(&lib);
    netplay_session_reset();
    ASSERT_EQ(present_shot_request(session.c_str()), 1);
    netplay_hold_last_present_tick();
    netplay_session_set_library(nullptr);
    ASSERT_TRUE(fs::exists(session));
    EXPECT_EQ(pixels_off_the_bars(load(session)), 0);

    present_set_display_source(nullptr);
    sw_present_release();
    EXPECT_EQ(sw_present_hold_last(), 0);
    sdl_video_destroy_window(win);
    sdl_video_quit();
    fs::remove_all(dir);
}

TEST(PresentShot, ScaleTwoComposesFromTheHighResolutionSurface) {
    ASSERT_EQ(sdl_video_init_for_window(1), 0) << sdl_video_error();
    SDL_Window* win = sdl_video_create_window("cvx-shot2", 1000, 600, 0);
    ASSERT_NE(win, nullptr) << sdl_video_error();
    gr_set_backend(0);
    gr_init(vram);
    gr_set_scale(2);
    ASSERT_EQ(gr_scale(), 2);
    for (int i = 0; i < 8; ++i) gr_fill_rect(i * 40, 0, 40, 240, to15(kBars[i]));
    // Blank the first bar in the 1x VRAM only: a picture read from VRAM instead of the
    // high-resolution surface would show it black.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 40; ++x) vram[y * GPU_VRAM_WIDTH + x] = 0;
    g_video_scale = 2;
    g_video_aa = 0;
    sw_present_set_window(win);
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    EXPECT_EQ(g_logical_w, 1280);
    present_set_display_source(bars_display);
    const fs::path dir = fs::temp_directory_path() / ("cvx-shot2-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "s2.png").string();
    const unsigned seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(path.c_str()), 1);
    psx_present_frame();
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1u);
    const Image shot = load(path);
    ASSERT_EQ(shot.w, 1000);
    ASSERT_EQ(shot.h, 600);
    const int wrong = pixels_off_the_bars(shot);
    EXPECT_EQ(wrong, 0);
    present_set_display_source(nullptr);
    sw_present_release();
    gr_set_scale(1);
    g_video_scale = 1;
    sdl_video_destroy_window(win);
    sdl_video_quit();
    fs::remove_all(dir);
}

}  // namespace
