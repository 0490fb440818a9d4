// HD movie images on the GL presenter, in a hidden window: a 24-bit picture that matches a frame
// of the test movie is replaced on screen by that frame's HD image (pillarboxed to its own
// aspect), and the next 15-bit present shows the ordinary picture again and drops the match.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "gl_session.h"
#include "hd/fixtures/fmv_movie.h"
#include "hd/gpu_fmv_hd.h"
#include "support/machine_fixture.h"
#include "platform/sdl_video.h"

namespace {

constexpr int kW = cvx_test::kFmvPictureW, kH = cvx_test::kFmvPictureH;
constexpr int kWinW = 640, kWinH = 480;

struct Window {
    SDL_Window* window = nullptr;
    int open() {
        if (sdl_video_init_for_window(1) != 0) return 0;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("fmv hd test", 0, 0, kWinW, kWinH, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return 0;
        gl_renderer_request_scale(1);
        gl_renderer_set_swap_interval(0);
        if (!gl_renderer_init_context(window)) return 0;
        gr_set_backend(1);
        gpu_init();
        return 1;
    }
    ~Window() {
        gl_renderer_note_present_depth24(0);
        gl_renderer_shutdown();
        gr_set_backend(0);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    /* The window as last presented, top row first, RGBA. */
    static std::vector<uint8_t> shown(int* w, int* h) {
        std::vector<uint8_t> px(size_t(kWinW) * kWinH * 4 * 4);
        if (!gl_renderer_testing_read_hold(px.data(), px.size(), w, h)) return {};
        std::vector<uint8_t> top(size_t(*w) * *h * 4);
        for (int y = 0; y < *h; ++y)
            std::memcpy(&top[size_t(y) * *w * 4], &px[size_t(*h - 1 - y) * *w * 4], size_t(*w) * 4);
        return top;
    }
};

std::string debug_json() {
    char buf[1024];
    gpu_fmv_hd_debug_json(buf, sizeof buf);
    return buf;
}

using FmvHdPresent = cvx_test::FmvMovieTest;

// Frame 10 of the movie, delivered up to LBA 200, is HD image 20 (first of the frame's two).
TEST_F(FmvHdPresent, MatchingMoviePictureShowsTheHdImageAndA15BitPictureTheOrdinaryOne) {
    Window win;
    if (!win.open()) GTEST_SKIP() << "no OpenGL 3.3 window";

    int hd_w = 0, hd_h = 0, n = 0;
    stbi_uc* hd = stbi_load((tmp / "hd" / "movie1" / "frames" / "000020.png").c_str(), &hd_w, &hd_h, &n, 4);
    ASSERT_NE(hd, nullptr);
    const std::vector<uint8_t> hd_px(hd, hd + size_t(hd_w) * hd_h * 4);
    stbi_image_free(hd);
    ASSERT_EQ(hd_w, hd_h) << "the fixture's HD frames are square";

    FmvHdTimeline t{};
    t.guest_cycle = 1000000;
    t.frame_count = 1000;
    t.stream_start_lba = 100;
    t.delivered_lba = 200;
    t.decode_serial = 7;
    const std::vector<uint32_t> src = cvx_test::fmv_movie_picture(10);

    // A square image in a 640 x 480 window: 480 x 480 from x = 80, black beside it.
    auto hd_at = [&](int x, int y) {
        const int u = (x - 80) * hd_w / 480, v = y * hd_h / 480;
        return &hd_px[(size_t(v) * hd_w + u) * 4];
    };
    const int probes[][2] = {{81, 1}, {320, 240}, {558, 478}, {100, 400}, {500, 60}};
    // Neighbouring images differ by one step of red and each is one flat colour, which scaling
    // keeps exact: compare exactly so the wrong sub-image cannot pass.
    auto shows_hd = [&](const std::vector<uint8_t>& img) {
        for (const auto& p : probes) {
            const uint8_t* got = &img[(size_t(p[1]) * kWinW + p[0]) * 4];
            const uint8_t* want = hd_at(p[0], p[1]);
            for (int c = 0; c < 3; ++c)
                if (got[c] != want[c]) return false;
        }
        return true;
    };

    // The decode workers fill the images behind the lookup, so present until the image is there.
    gl_renderer_note_present_depth24(1);
    int w = 0, h = 0;
    std::vector<uint8_t> img;
    bool matched = false;
    for (int i = 0; i < 400 && !matched; ++i) {
        gl_renderer_present(src.data(), kW, kH, 0, 1, 0, &t);
        img = Window::shown(&w, &h);
        ASSERT_EQ(w, kWinW);
        ASSERT_EQ(h, kWinH);
        matched = shows_hd(img);
        if (!matched) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(matched) << "HD image 20 never shown; " << debug_json();
    EXPECT_EQ(hd_at(320, 240)[0], 20) << "the fixture's image number is its red channel";
    for (int y : {0, 240, 479})
        for (int x : {0, 79, 560, 639}) {
            const uint8_t* p = &img[(size_t(y) * kWinW + x) * 4];
            EXPECT_EQ(p[0] + p[1] + p[2], 0) << "pillarbox at " << x << "," << y;
        }
    EXPECT_EQ(debug_json().find("\"cur_src\":-1"), std::string::npos) << "a match is being followed";

    // A 15-bit present of the same pixels: no lookup, the match dropped, the grey cells shown at 2x.
    uint64_t queries_before = 0, queries_after = 0;
    gpu_fmv_hd_stats(nullptr, &queries_before, nullptr);
    gl_renderer_note_present_depth24(0);
    gl_renderer_present(src.data(), kW, kH, 0, 1, 0, &t);
    gpu_fmv_hd_stats(nullptr, &queries_after, nullptr);
    EXPECT_EQ(queries_after, queries_before);
    EXPECT_NE(debug_json().find("\"cur_src\":-1"), std::string::npos) << debug_json();
    img = Window::shown(&w, &h);
    ASSERT_EQ(w, kWinW);
    for (const auto& c : {std::pair{0, 0}, std::pair{7, 3}, std::pair{15, 15}, std::pair{3, 12}}) {
        const int g = cvx_test::fmv_movie_grey(10, c.first, c.second);
        const uint8_t* p = &img[(size_t(c.second * 30 + 15) * kWinW + c.first * 40 + 20) * 4];
        EXPECT_EQ(p[0], g) << "cell " << c.first << "," << c.second;
        EXPECT_EQ(p[1], g);
        EXPECT_EQ(p[2], g);
    }
}

}  // namespace
