// Presentation on GL in a hidden window: skipping unchanged frames, the CPU-image fit, the
// screenshot burst, the vsync fallback after blocked swaps, the renderer's PNG writer, and the
// present record ring as the debug server lists it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "debug/debug_json_client.h"
#include "gl_session.h"
#include "gl/present_shot.h"
#include "platform/sdl_video.h"

namespace fs = std::filesystem;

namespace {

using S = GlSession;

/* A hidden OpenGL window of W x H with the renderer on it. */
struct Win {
    SDL_Window* window = nullptr;
    int open(int W, int H, int scale = 1) {
        if (sdl_video_init_for_window(1) != 0) return 0;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("present test", 0, 0, W, H, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return 0;
        gl_renderer_request_scale(scale);
        gl_renderer_set_swap_interval(0);
        if (!gl_renderer_init_context(window)) return 0;
        gr_set_backend(1);
        gpu_init();
        S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
        return 1;
    }
    ~Win() {
        gl_renderer_shutdown();
        gr_set_backend(0);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    /* The held window image, top row first, RGBA. */
    static std::vector<uint8_t> held(int* w, int* h) {
        std::vector<uint8_t> px(4096u * 4096u * 4u);
        if (!gl_renderer_testing_read_hold(px.data(), px.size(), w, h)) return {};
        std::vector<uint8_t> top(static_cast<size_t>(*w) * *h * 4);
        for (int y = 0; y < *h; ++y)
            std::copy_n(&px[static_cast<size_t>(*h - 1 - y) * *w * 4], static_cast<size_t>(*w) * 4,
                        &top[static_cast<size_t>(y) * *w * 4]);
        return top;
    }
};

uint64_t take_skips(uint64_t* swaps = nullptr, int* forced = nullptr) {
    uint64_t skips = 0, sw = 0;
    gl_renderer_present_probe_take(&skips, &sw, nullptr, forced);
    if (swaps) *swaps = sw;
    return skips;
}

// Unchanged display: the second present is skipped; drawing outside the rectangle keeps the
// skip, one pixel inside it does not; invalidation forces exactly 8 drawn presents.
TEST(GlPresent, SkipsUnchangedFramesAndInvalidationForcesEight) {
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // forced: the context start marks everything
    for (int i = 0; i < 10; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_reset();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    uint64_t swaps = 0;
    EXPECT_EQ(take_skips(&swaps), 2u);
    EXPECT_EQ(swaps, 0u);
    S::gp0({0x02FF0000, S::xy(400, 300), S::xy(16, 16)});  // outside the displayed rectangle
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(take_skips(&swaps), 1u);
    S::gp0({0x680000FF, S::xy(319, 239)});  // one pixel inside
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(take_skips(&swaps), 0u);
    EXPECT_EQ(swaps, 1u);
    gl_renderer_invalidate_present();
    int forced = -1;
    take_skips(nullptr, &forced);
    EXPECT_EQ(forced, 8);
    for (int i = 0; i < 9; ++i) gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(take_skips(&swaps, &forced), 1u);
    EXPECT_EQ(swaps, 8u);
    EXPECT_EQ(forced, 0);
}

// Every present that reaches the window leaves one record (a skipped one none): its path, the
// source rectangle and where it landed in the window (top-left origin).
TEST(GlPresent, PresentRecordRingThroughTheDebugServer) {
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    const uint64_t base = gl_renderer_present_ring_total();
    gl_renderer_set_display_aspect(4, 3);
    gl_renderer_present_vram(16, 8, 320, 240, 0, 0);  // forced after the context start
    gl_renderer_present_vram(16, 8, 320, 240, 0, 0);  // unchanged: skipped, no record
    std::vector<uint32_t> cpu(256 * 224, 0xFF204060u);
    gl_renderer_present(cpu.data(), 256, 224, 0, 1, 200, nullptr);
    gl_renderer_present_blank();
    const nlohmann::json j = cvx_test::request("{\"cmd\":\"gl_present_ring\",\"n\":3}");
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["total"], base + 3);
    EXPECT_GE(j["now_ms"].get<uint32_t>(), j["events"][2][3].get<uint32_t>());
    ASSERT_EQ(j["events"].size(), 3u);
    struct Want {
        const char* path;
        std::vector<int> src, dst;
    } want[] = {
        {"vram", {16, 8, 320, 240}, {0, 0, 640, 480}},
        // 200 of 256 columns shown: the picture is cut to 200/256 of the 4:3 fit.
        {"cpu", {0, 0, 200, 224}, {0, 0, 500, 480}},
        {"blank", {0, 0, 0, 0}, {0, 0, 640, 480}},
    };
    for (size_t i = 0; i < 3; ++i) {
        const nlohmann::json& e = j["events"][i];
        SCOPED_TRACE(want[i].path);
        EXPECT_EQ(e[0], base + i);
        EXPECT_EQ(e[2], want[i].path);
        EXPECT_EQ(e[4], nlohmann::json(want[i].src));
        EXPECT_EQ(e[5], nlohmann::json(want[i].dst));
        EXPECT_EQ(e[6], nlohmann::json::array({0, 0, 0})) << "no present probe reads pixels back";
    }
    // n 0 lists the newest record only.
    const nlohmann::json one = cvx_test::request("{\"cmd\":\"gl_present_ring\",\"n\":0}");
    ASSERT_EQ(one["events"].size(), 1u);
    EXPECT_EQ(one["events"][0][2], "blank");
}

// The window shows the displayed VRAM words: a 15-bit colour k is shown as k*8 + k/4, pixel
// for pixel at 2x nearest.
TEST(GlPresent, VramPictureAtTwiceNearest) {
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    S::gp0({0x02000000, S::xy(0, 0), S::xy(320, 240)});
    S::gp0({0x680000F8, S::xy(0, 0)});       // red 31 at (0, 0)
    S::gp0({0x68004000, S::xy(1, 0)});       // green 8 at (1, 0)
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    int W = 0, H = 0;
    const std::vector<uint8_t> img = Win::held(&W, &H);
    ASSERT_EQ(W, 640);
    ASSERT_EQ(H, 480);
    auto px = [&](int x, int y) { return &img[(static_cast<size_t>(y) * W + x) * 4]; };
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(px(i, j)[0], 255);
            EXPECT_EQ(px(2 + i, j)[1], 8 * 8 + 2);
            EXPECT_EQ(px(4 + i, j)[1], 0);
        }
}

// The output quad drawn in pieces (its interior without the sample clamp, the border strips
// with it) shows the same window image as the quad in one piece, byte for byte: VRAM of random
// words, so the texels beyond the displayed rectangle differ from its edge, at integer and
// uneven magnifications, minified, nearest and filtered, and from scaled surfaces.
TEST(GlPresent, OutputQuadInPiecesEqualsOnePiece) {
    struct Case {
        int W, H, scale, x, y, w, h, smooth;
    } cases[] = {
        {960, 720, 1, 0, 240, 320, 240, 1}, {960, 720, 1, 0, 240, 320, 240, 0}, {640, 480, 1, 16, 8, 320, 240, 1},
        {1000, 700, 1, 7, 3, 256, 224, 1},  {300, 250, 1, 5, 3, 368, 240, 1},  {641, 479, 2, 0, 0, 320, 240, 1},
        {1280, 960, 4, 3, 5, 320, 240, 1},  {500, 500, 2, 100, 50, 512, 480, 0},
    };
    uint32_t seed = 12345u;
    std::vector<uint16_t> words(1024u * 512u);
    for (uint16_t& v : words) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<uint16_t>(seed >> 16);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << c.scale << "x, rect " << c.x << "," << c.y
                                        << " " << c.w << "x" << c.h << " smooth " << c.smooth);
        Win w;
        ASSERT_EQ(w.open(c.W, c.H, c.scale), 1);
        S::upload(0, 0, 1024, 512, words);
        std::vector<uint8_t> img[2];
        for (int split = 0; split < 2; ++split) {
            gl_renderer_testing_set_quad_split(split);
            gl_renderer_invalidate_present();
            gl_renderer_present_vram(c.x, c.y, c.w, c.h, c.smooth, 0);
            int W = 0, H = 0;
            img[split] = Win::held(&W, &H);
            ASSERT_EQ(W, c.W);
            ASSERT_EQ(H, c.H);
        }
        gl_renderer_testing_set_quad_split(1);
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < img[0].size(); ++i)
            if (img[0][i] != img[1][i] && differ++ == 0) first = i / 4;
        EXPECT_EQ(differ, 0u) << "first at (" << first % c.W << ", " << first / c.W << ")";
        // The picture itself is there: many colours, not one.
        int distinct = 0;
        for (size_t i = 4; i < img[1].size() && distinct < 64; i += 4 * 97)
            distinct += img[1][i] != img[1][i - 4] || img[1][i + 1] != img[1][i - 3];
        EXPECT_GE(distinct, 32);
    }
}

// A 176-line CPU image in a 1280 x 960 window fitted 4:3 is 704 pixels high at y 128.
TEST(GlPresent, ShortCpuImageKeepsItsShareOfA240LineFrame) {
    Win w;
    ASSERT_EQ(w.open(1280, 960), 1);
    std::vector<uint32_t> white(320u * 176u, 0xFFFFFFFFu);
    gl_renderer_present(white.data(), 320, 176, 0, 1, 0, nullptr);
    int W = 0, H = 0;
    const std::vector<uint8_t> img = Win::held(&W, &H);
    ASSERT_EQ(H, 960);
    int first = -1, last = -1;
    for (int y = 0; y < H; ++y)
        if (img[(static_cast<size_t>(y) * W + 640) * 4] == 255) {
            if (first < 0) first = y;
            last = y;
        }
    EXPECT_EQ(first, 128);
    EXPECT_EQ(last - first + 1, 704);
}

std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// PSX_PRESENT_SHOT_BURST=3: P_00_r_f0.png .. P_02_r_f0.png, written on the second swap after
// the request; each file passes pngcheck. The stem lies deeper than any buffer it once passed
// through: the names are joined whole.
TEST(GlPresent, ScreenshotBurstOfThree) {
    setenv("PSX_PRESENT_SHOT_BURST", "3", 1);
    Win w;
    ASSERT_EQ(w.open(320, 240), 1);
    const fs::path top = fs::temp_directory_path() / ("cvx_burst_" + std::to_string(getpid()));
    fs::path dir = top;
    while (dir.string().size() < 1100) dir /= std::string(200, 'b');
    fs::create_directories(dir);
    const std::string base = (dir / "P").string();
    const unsigned seq0 = present_shot_seq();
    ASSERT_EQ(present_shot_request(base.c_str()), 1);
    gl_renderer_present_blank();  // first frame read here
    gl_renderer_present_blank();
    EXPECT_EQ(present_shot_seq(), seq0);
    EXPECT_FALSE(fs::exists(base + "_00_r_f0.png"));
    gl_renderer_present_blank();  // the second swap after the request writes the files
    EXPECT_EQ(present_shot_seq(), seq0 + 1);
    EXPECT_EQ(present_shot_ok(), 1u);
    for (int i = 0; i < 3; ++i) {
        const std::string f = base + "_0" + std::to_string(i) + "_r_f0.png";
        ASSERT_TRUE(fs::exists(f)) << f;
        EXPECT_EQ(std::system(("pngcheck -q " + f + " >/dev/null").c_str()), 0) << f;
    }
    EXPECT_FALSE(fs::exists(base + "_03_r_f0.png"));
    fs::remove_all(top);
    unsetenv("PSX_PRESENT_SHOT_BURST");
}

void slow_swap() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }
int s_interval = 1;
int fake_set_interval(int v) {
    s_interval = v;
    return 0;
}

// Three swaps of 300 ms with vsync on: vsync goes off on the third, with one message.
TEST(GlPresent, BlockedSwapsDisableVsyncOnce) {
    psx_present_vsync_reset();
    Win w;
    ASSERT_EQ(w.open(160, 120), 1);
    // Xvfb's GLX may not offer swap control at all: a fake driver that accepts the interval.
    gl_renderer_testing_set_interval_fn(fake_set_interval);
    gl_renderer_set_swap_interval(1);
    gl_renderer_testing_set_swap_hook(slow_swap);
    testing::internal::CaptureStderr();
    gl_renderer_present_blank();
    gl_renderer_present_blank();
    EXPECT_EQ(psx_present_vsync_disabled(), 0);
    gl_renderer_present_blank();
    EXPECT_EQ(psx_present_vsync_disabled(), 1);
    gl_renderer_present_blank();
    const std::string err = testing::internal::GetCapturedStderr();
    gl_renderer_testing_set_swap_hook(nullptr);
    const std::string msg = "corvantix: OpenGL swap blocked repeatedly; disabled driver vsync\n";
    const size_t at = err.find(msg);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(msg, at + 1), std::string::npos);
    EXPECT_EQ(s_interval, 0);
    gl_renderer_set_swap_interval(1);  // stays off once the fallback took effect
    EXPECT_EQ(s_interval, 0);
    gl_renderer_testing_set_interval_fn(nullptr);
    psx_present_vsync_reset();
}

// The renderer's PNG writer: a 1x1 picture is one final stored block 01 04 00 FB FF, and the
// file passes pngcheck -v.
TEST(GlPresent, PngWriterStoredBlock) {
    const fs::path f = fs::temp_directory_path() / ("cvx_png1_" + std::to_string(getpid()) + ".png");
    FILE* fp = std::fopen(f.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    const uint8_t rgb[3] = {10, 20, 30};
    EXPECT_EQ(png_write_channels(fp, rgb, 1, 1), 1);
    std::fclose(fp);
    const std::vector<uint8_t> b = slurp(f);
    const uint8_t block[] = {0x01, 0x04, 0x00, 0xFB, 0xFF, 0x00, 10, 20, 30};
    EXPECT_NE(std::search(b.begin(), b.end(), std::begin(block), std::end(block)), b.end());
    EXPECT_EQ(std::system(("pngcheck -v " + f.string() + " >/dev/null").c_str()), 0);
    fs::remove(f);
}

}  // namespace

namespace {

void write_raw(const fs::path& p, const void* data, size_t n) {
    std::ofstream out(p, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

// The output quad against PIL: a 160 x 240 CPU image drawn into a 640 x 480 window with the
// bicubic filter matches Image.resize(BICUBIC) within 2/255 away from the picture's border.
TEST(GlPresent, OutputQuadBicubicMatchesPil) {
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    const fs::path dir = fs::temp_directory_path() / ("cvx_quad_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<uint32_t> src(160u * 240u);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 160; ++x) {
            const uint32_t r = static_cast<uint32_t>(128 + 100 * std::sin(x * 0.35) * std::cos(y * 0.2));
            const uint32_t g = static_cast<uint32_t>(y);
            const uint32_t b = static_cast<uint32_t>(((x / 8 + y / 8) & 1) ? 200 : 40);
            src[static_cast<size_t>(y) * 160 + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    gl_renderer_set_fmv_filter(3);
    gl_renderer_present(src.data(), 160, 240, 1, 1, 0, nullptr);
    gl_renderer_set_fmv_filter(0);
    int W = 0, H = 0;
    std::vector<uint8_t> out = Win::held(&W, &H);
    ASSERT_EQ(W, 640);
    ASSERT_EQ(H, 480);
    write_raw(dir / "src.bgra", src.data(), src.size() * 4);
    write_raw(dir / "out.rgba", out.data(), out.size());
    const std::string py = R"PY(
import sys
from PIL import Image, ImageChops
d = sys.argv[1]
src = Image.frombytes("RGBA", (160, 240), open(d + "/src.bgra", "rb").read(), "raw", "BGRA").convert("RGB")
ref = src.resize((640, 480), Image.BICUBIC)
out = Image.frombytes("RGBA", (640, 480), open(d + "/out.rgba", "rb").read()).convert("RGB")
box = (8, 8, 632, 472)
diff = ImageChops.difference(ref.crop(box), out.crop(box))
worst = max(hi for lo, hi in diff.getextrema())
print(worst)
if worst > 2:
    ref.save(d + "/ref.png"); out.save(d + "/out.png")
sys.exit(0 if worst <= 2 else 1)
)PY";
    write_raw(dir / "bicubic.py", py.data(), py.size());
    EXPECT_EQ(std::system(("/usr/bin/python3 " + (dir / "bicubic.py").string() + " " + dir.string()).c_str()), 0);
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace

namespace {

// Area resolve: the VRAM picture drawn at internal scale 2 (and 4) into its native size is the
// BOX reduction of the scaled surface (each native pixel the mean of its s x s samples, shown at
// full range) within 1/255.
TEST(GlPresent, AreaResolveIsTheBoxReduction) {
    for (int sc : {2, 4}) {
        SCOPED_TRACE(sc);
        Win w;
        ASSERT_EQ(w.open(160, 120, sc), 1);
        ASSERT_EQ(gl_renderer_internal_scale(), sc);
        S::gp0({0x02402010, S::xy(0, 0), S::xy(160, 120)});
        // Slanted edges give the scaled surface detail finer than a native pixel.
        S::gp0({0x2000F0F0, S::xy(3, 2), S::xy(150, 30), S::xy(40, 110)});
        S::gp0({0x20F02080, S::xy(100, 10), S::xy(158, 100), S::xy(20, 117)});
        gl_renderer_present_vram(0, 0, 160, 120, 0, 1);
        int W = 0, H = 0;
        const std::vector<uint8_t> out = Win::held(&W, &H);
        ASSERT_EQ(W, 160);
        std::vector<uint8_t> hr(static_cast<size_t>(1024 * sc) * (512 * sc) * 4);
        ASSERT_EQ(gl_renderer_read_scaled(hr.data(), static_cast<int>(hr.size())), sc);
        int worst = 0;
        for (int j = 0; j < 120; ++j)
            for (int i = 0; i < 160; ++i)
                for (int c = 0; c < 3; ++c) {
                    double m = 0;
                    for (int b = 0; b < sc; ++b)
                        for (int a = 0; a < sc; ++a)
                            m += hr[((static_cast<size_t>(j * sc + b)) * 1024 * sc + (i * sc + a)) * 4 + c];
                    m /= sc * sc;
                    const double k = m / 8.0, kr = std::round(k);
                    const double want = std::fabs(k - kr) < 0.02 ? kr * 8 + std::floor(kr / 4) : m * 255.0 / 248.0;
                    const int got = out[(static_cast<size_t>(j) * W + i) * 4 + c];
                    const int d = static_cast<int>(std::fabs(got - want) + 0.5);
                    worst = d > worst ? d : worst;
                }
        EXPECT_LE(worst, 1);
    }
}

}  // namespace

#include <SDL_syswm.h>

namespace {

// In a visible window the screenshot taken through present_shot_request in a frame equals what
// the window shows (ImageMagick's import -window) after that frame.
TEST(GlPresent, ScreenshotEqualsTheVisibleWindow) {
    if (sdl_video_init_for_window(1) != 0) GTEST_SKIP() << "no video";
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // The bottom-right corner of the 1920x1080 test screen: other tests' windows open at the
    // origin or centred, and the grab below reads whatever covers this one.
    SDL_Window* win = SDL_CreateWindow("shot test", 1600, 840, 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(win, nullptr);
    gl_renderer_request_scale(1);
    gl_renderer_set_swap_interval(0);
    ASSERT_EQ(gl_renderer_init_context(win), 1);
    gr_set_backend(1);
    gpu_init();
    S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    S::gp0({0x02203040, S::xy(0, 0), S::xy(320, 240)});
    S::gp0({0x2000F0F0, S::xy(10, 10), S::xy(300, 40), S::xy(60, 230)});
    S::gp0({0x6880F020, S::xy(200, 100)});
    for (int i = 0; i < 5; ++i) {
        SDL_PumpEvents();
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    }
    const fs::path dir = fs::temp_directory_path() / ("cvx_shotwin_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string shot = (dir / "shot.png").string(), grab = (dir / "grab.png").string();
    const unsigned seq = present_shot_seq();
    ASSERT_EQ(present_shot_request(shot.c_str()), 1);
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1u);
    glFinish();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(win, &info));
    const unsigned long xid = static_cast<unsigned long>(info.info.x11.window);
    const std::string py = "import sys\nfrom PIL import Image, ImageChops\n"
                           "a = Image.open(sys.argv[1]).convert('RGB'); b = Image.open(sys.argv[2]).convert('RGB')\n"
                           "print(a.size, b.size, ImageChops.difference(a, b).getbbox())\n"
                           "sys.exit(0 if a.size == b.size and ImageChops.difference(a, b).getbbox() is None else 1)\n";
    write_raw(dir / "cmp.py", py.data(), py.size());
    // The X server's read-back returns whatever covers the window: another test's window opened
    // on the shared display can sit over it for a moment. Such a grab is taken again after the
    // window is raised and presented once more (the same picture).
    int same = -1;
    for (int attempt = 0; attempt < 5 && same != 0; ++attempt) {
        if (attempt > 0) {
            SDL_RaiseWindow(win);
            SDL_PumpEvents();
            gl_renderer_invalidate_present();
            gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
            glFinish();
            SDL_Delay(200);
        }
        EXPECT_EQ(std::system(("import -window " + std::to_string(xid) + " " + grab).c_str()), 0);
        same = std::system(("/usr/bin/python3 " + (dir / "cmp.py").string() + " " + shot + " " + grab).c_str());
    }
    EXPECT_EQ(same, 0);
    gl_renderer_shutdown();
    gr_set_backend(0);
    SDL_DestroyWindow(win);
    SDL_Quit();
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace

namespace {

// A 1080-pixel window draws the status text at (16, 16) with each OSD pixel 2 x 2, over the
// picture, top row first.
TEST(GlPresent, OsdImageAtTheMarginWithScaledPixels) {
    Win w;
    ASSERT_EQ(w.open(1440, 1080), 1);
    int k = 0, m = 0;
    glr::osd_layout(1080, &k, &m);
    const uint32_t img[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};  // 2 x 2, ARGB
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 1440, 1080);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glr::gl_draw_osd_image(img, 2, 2, m, m, 2 * k, 2 * k, 1440, 1080);
    std::vector<uint8_t> px(1440u * 1080u * 4u);
    glReadPixels(0, 0, 1440, 1080, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    auto at = [&](int x, int y) { return &px[(static_cast<size_t>(1079 - y) * 1440 + x) * 4]; };
    EXPECT_EQ(m, 16);
    EXPECT_EQ(at(16, 16)[0], 255);  // red, top left, 2 x 2
    EXPECT_EQ(at(17, 17)[0], 255);
    EXPECT_EQ(at(18, 16)[1], 255);  // green to its right
    EXPECT_EQ(at(16, 18)[2], 255);  // blue below
    EXPECT_EQ(at(15, 16)[0], 0);    // nothing outside
    EXPECT_EQ(at(16, 20)[2], 0);
}

}  // namespace
