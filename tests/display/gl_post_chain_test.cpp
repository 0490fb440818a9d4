// The post-effect chain in a real present (hidden window, OpenGL 3.3 core): a player's preset
// replacing the picture area and leaving the bars, passes running in order with their inputs, a
// pass reading its own previous output, FXAA smoothing a hard edge, and bloom brightening the
// surroundings of a bright additive sprite but never opaque 2D drawing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gl/gl_debug_knobs.h"
#include "gl/gl_post.h"
#include "gl_session.h"
#include "platform/sdl_video.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

using S = GlSession;

struct Win {
    SDL_Window* window = nullptr;
    int W = 0, H = 0;
    int open(int w, int h) {
        W = w;
        H = h;
        if (sdl_video_init_for_window(1) != 0) return 0;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window = SDL_CreateWindow("post test", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window) return 0;
        gl_renderer_request_scale(1);
        gl_renderer_set_swap_interval(0);
        gl_renderer_set_dithering(0);
        if (!gl_renderer_init_context(window)) return 0;
        gr_set_backend(1);
        gpu_init();
        S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
        return 1;
    }
    ~Win() {
        gl_renderer_set_post_shader(nullptr);
        gl_renderer_set_post_aa(0);
        gl_renderer_set_bloom(0.0f);
        gl_renderer_shutdown();
        gr_set_backend(0);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
    /* Presents the 320 x 240 display area (drawn, never skipped) and returns the window image
     * as composed before the swap, top row first, RGBA. */
    std::vector<uint8_t> present() {
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        std::vector<uint8_t> px(4096u * 4096u * 4u);
        int w = 0, h = 0;
        if (!gl_renderer_testing_read_hold(px.data(), px.size(), &w, &h) || w != W || h != H) return {};
        std::vector<uint8_t> top(static_cast<size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            std::copy_n(&px[static_cast<size_t>(h - 1 - y) * w * 4], static_cast<size_t>(w) * 4,
                        &top[static_cast<size_t>(y) * w * 4]);
        return top;
    }
    const uint8_t* at(const std::vector<uint8_t>& img, int x, int y) const {
        return &img[(static_cast<size_t>(y) * W + x) * 4];
    }
};

fs::path preset_dir() {
    // One private folder for the process's presets, removed when the process ends.
    static const cvx_test::TempDir presets;
    return presets.path();
}
fs::path write(const std::string& name, const std::string& text) {
    const fs::path p = preset_dir() / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

void fill(uint32_t bgr, int x, int y, int w, int h) { S::gp0({0x02000000u | bgr, S::xy(x, y), S::xy(w, h)}); }

}  // namespace

// One pass writing red with blend "replace": the picture area turns red, the bars stay black.
TEST(GlPostChainWindow, UserPresetReplacesThePictureAreaOnly) {
    unsetenv("PSX_POST_SHADER");
    Win w;
    ASSERT_EQ(w.open(800, 480), 1);
    write("red.glsl", "void main() { o = vec4(1.0, 0.0, 0.0, 1.0); }\n");
    gl_renderer_set_post_shader(write("red.pfx", "pfx 1\npass red\nshader red.glsl\nblend replace\n").string().c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    fill(0x00FF00, 0, 0, 320, 240);
    const std::vector<uint8_t> img = w.present();
    ASSERT_FALSE(img.empty());
    // 4:3 in 800 x 480: the picture is columns 80..719.
    for (int x : {80, 400, 719}) {
        const uint8_t* p = w.at(img, x, 240);
        EXPECT_EQ(p[0], 255) << x;
        EXPECT_EQ(p[1], 0) << x;
    }
    for (int x : {0, 79, 720, 799}) {
        const uint8_t* p = w.at(img, x, 240);
        EXPECT_EQ(p[0] + p[1] + p[2], 0) << x;
    }
}

// Three passes: a quarter-size constant, a pass reading it through "previous", and a last pass
// reading that one by name and the picture through "source". Each sees its predecessor's result.
TEST(GlPostChainWindow, PassesRunInOrderWithTheirInputs) {
    unsetenv("PSX_POST_SHADER");
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    write("a.glsl", "void main() { o = vec4(0.2, 0.0, 0.0, 1.0); }\n");
    write("b.glsl", "void main() { o = vec4(texture(u_in, v_uv).r * 2.0, u_g, 0.0, 1.0); }\n");
    write("c.glsl", "void main() { o = vec4(texture(u_b, v_uv).rg, texture(u_src, v_uv).b, 1.0); }\n");
    gl_renderer_set_post_shader(write("order.pfx",
                                      "pfx 1\r\n"
                                      "pass a\nshader a.glsl\nscale 0.25\n"
                                      "pass b\nshader b.glsl\ninput u_in previous\nuniform u_g 0.25\n"
                                      "pass c\nshader c.glsl\ninput u_b b\ninput u_src source\n")
                                    .string()
                                    .c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    fill(0xFF0000, 0, 0, 320, 240);  // blue picture
    std::vector<uint8_t> img = w.present();
    ASSERT_FALSE(img.empty());
    const uint8_t* p = w.at(img, 320, 240);
    EXPECT_NEAR(p[0], 102, 2);  // 0.2 doubled by the second pass
    EXPECT_NEAR(p[1], 64, 2);
    EXPECT_EQ(p[2], 255);  // the picture, from "source"
    // A live override reaches the pass uniform of that name on the next present.
    psx_host_set_post_uniform("u_g", 0.75f, 0.0f, 0.0f, 0.0f);
    img = w.present();
    EXPECT_NEAR(w.at(img, 320, 240)[1], 191, 2);
}

// "history" holds zeros on the first present and the pass's own previous output afterwards.
TEST(GlPostChainWindow, HistoryFeedsThePreviousOutputBack) {
    unsetenv("PSX_POST_SHADER");
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    write("h.glsl", "void main() { o = vec4(texture(u_h, v_uv).r + 0.25, 0.0, 0.0, 1.0); }\n");
    gl_renderer_set_post_shader(write("hist.pfx", "pfx 1\npass h\nshader h.glsl\ninput u_h history\n").string().c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    const int want[3] = {64, 128, 191};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> img = w.present();
        ASSERT_FALSE(img.empty());
        EXPECT_NEAR(w.at(img, 100, 100)[0], want[i], 2) << "present " << i;
    }
}

// A hard diagonal edge, scaled up without filtering, has only pure black and white pixels; FXAA
// blends along it, and counts its runs.
TEST(GlPostChainWindow, FxaaSmoothsAHardEdge) {
    unsetenv("PSX_POST_SHADER");
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    fill(0x000000, 0, 0, 320, 240);
    S::gp0({0x20FFFFFF, S::xy(20, 20), S::xy(300, 60), S::xy(20, 220)});
    auto blended = [&](const std::vector<uint8_t>& img) {
        int n = 0;
        for (int y = 0; y < w.H; ++y)
            for (int x = 0; x < w.W; ++x) {
                const uint8_t v = w.at(img, x, y)[0];
                if (v > 24 && v < 231) ++n;
            }
        return n;
    };
    gl_renderer_set_post_aa(0);
    const std::vector<uint8_t> off = w.present();
    ASSERT_FALSE(off.empty());
    EXPECT_EQ(blended(off), 0);
    const uint64_t runs = gl_renderer_post_aa_passes();
    for (int mode : {1, 2}) {
        gl_renderer_set_post_aa(mode);
        const std::vector<uint8_t> on = w.present();
        ASSERT_FALSE(on.empty());
        EXPECT_GT(blended(on), 200) << "mode " << mode;
        // Away from the edges nothing changes.
        EXPECT_EQ(w.at(on, 5, 5)[0], 0);
        EXPECT_EQ(w.at(on, 100, 240)[0], 255);
    }
    EXPECT_EQ(gl_renderer_post_aa_passes(), runs + 2);
}

// A large dim additive sprite with a small white one on it: with bloom on, the dim pixels next
// to the white one are brightened by its glow; the background (not a bloom source) is not. The
// same frame drawn with opaque sprites gives a mask of zeros: bloom changes nothing.
TEST(GlPostChainWindow, BloomGlowsAroundAdditiveSpritesOnly) {
    unsetenv("PSX_POST_SHADER");
    unsetenv("PSX_BLOOM");
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    std::vector<uint16_t> grey(128 * 128, static_cast<uint16_t>(0x8000 | (12 << 10) | (12 << 5) | 12));
    std::vector<uint16_t> white(16 * 16, 0xFFFF);
    S::upload(512, 0, 128, 128, grey);
    S::upload(640, 0, 16, 16, white);
    auto frame = [&](int semi) {
        fill(0x000000, 0, 0, 320, 240);
        const uint32_t cmd = semi ? 0x67000000u : 0x65000000u;
        S::gp0({0xE1000128});  // page at x 512, 15-bit texels, additive
        S::gp0({cmd, S::xy(100, 70), 0x00000000u, S::xy(120, 100)});
        S::gp0({cmd, S::xy(150, 110), 0x00000080u, S::xy(16, 16)});
    };
    const int nx = 2 * 146, ny = 2 * 118;  // dim, 4 native pixels left of the white sprite
    const int bx = 2 * 60, by = 2 * 118;   // background
    for (int semi : {1, 0}) {
        SCOPED_TRACE(semi ? "additive" : "opaque");
        gl_renderer_set_bloom(0.0f);
        frame(semi);
        const std::vector<uint8_t> off = w.present();
        gl_renderer_set_bloom(2.0f);
        frame(semi);  // drawn again with the classification on
        const std::vector<uint8_t> on = w.present();
        ASSERT_FALSE(off.empty());
        ASSERT_FALSE(on.empty());
        EXPECT_EQ(w.at(on, bx, by)[0], w.at(off, bx, by)[0]);
        if (semi) {
            EXPECT_GT(w.at(on, nx, ny)[0], w.at(off, nx, ny)[0] + 10);
        } else {
            EXPECT_EQ(on, off);
        }
    }
    GlBloomReport r{};
    gl_renderer_bloom_debug(-1.0f, -1.0f, 0, &r);
    EXPECT_EQ(r.passes, 2u);
    EXPECT_FLOAT_EQ(r.strength, 2.0f);
}

// A preset reading "mask" sees 1 exactly where an additive sprite landed, upright in the output
// (the top output row is the first displayed row), and 0 under opaque drawing.
TEST(GlPostChainWindow, MaskMarksAdditiveDrawingInOutputSpace) {
    unsetenv("PSX_POST_SHADER");
    unsetenv("PSX_BLOOM");
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    write("m.glsl", "void main() { o = vec4(texture(u_m, v_uv).r, 0.0, 0.0, 1.0); }\n");
    gl_renderer_set_post_shader(write("mask.pfx", "pfx 1\npass m\nshader m.glsl\ninput u_m mask\n").string().c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    std::vector<uint16_t> white(64 * 48, 0xFFFF);
    S::upload(512, 0, 64, 48, white);
    fill(0x000000, 0, 0, 320, 240);
    S::gp0({0xE1000128});
    S::gp0({0x67000000u, S::xy(40, 30), 0x00000000u, S::xy(64, 48)});   // additive
    S::gp0({0x65000000u, S::xy(200, 30), 0x00000000u, S::xy(64, 48)});  // opaque
    const std::vector<uint8_t> img = w.present();
    ASSERT_FALSE(img.empty());
    struct Probe {
        int x, y, red;
    } probes[] = {
        {2 * 40, 2 * 30, 255}, {2 * 103 + 1, 2 * 77 + 1, 255}, {2 * 70, 2 * 50, 255},  // inside, both corners
        {2 * 40 - 1, 2 * 50, 0}, {2 * 104, 2 * 50, 0}, {2 * 70, 2 * 30 - 1, 0}, {2 * 70, 2 * 78, 0},
        {2 * 70, 480 - 2 * 50, 0},  // the mirror row: no vertical flip
        {2 * 230, 2 * 50, 0},       // the opaque sprite
    };
    for (const Probe& p : probes) EXPECT_EQ(w.at(img, p.x, p.y)[0], p.red) << p.x << "," << p.y;
}

namespace {

// A native-wide present under the fast centre: the mask of the centre span comes from the scaled
// VRAM surface, where the centre was drawn (the wide surface's own centre never was).
TEST(GlPostChainWindow, WidePresentTakesTheCentreMaskFromVram) {
    unsetenv("PSX_POST_SHADER");
    unsetenv("PSX_BLOOM");
    Win w;
    ASSERT_EQ(w.open(640, 480), 1);
    write("mw.glsl", "void main() { o = vec4(texture(u_m, v_uv).r, 0.0, 0.0, 1.0); }\n");
    gl_renderer_set_post_shader(write("maskw.pfx", "pfx 1\npass m\nshader mw.glsl\ninput u_m mask\n").string().c_str());
    ASSERT_EQ(gl_renderer_post_shader_loaded(), 1);
    std::vector<uint16_t> white(64 * 48, 0xFFFF);
    S::upload(512, 0, 64, 48, white);
    GL_BACKEND.wide_configure(426, 53);
    S::gp0({0xE3000000, 0xE407FFFF, 0xE5000000});
    GL_BACKEND.wide_set_target(0);
    fill(0x000000, 0, 0, 320, 240);
    S::gp0({0xE1000128});
    S::gp0({0x67000000u, S::xy(40, 30), 0x00000000u, S::xy(64, 48)});  // additive, wholly in the centre
    gl_renderer_invalidate_present();
    ASSERT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    std::vector<uint8_t> px(4096u * 4096u * 4u);
    int hw = 0, hh = 0;
    ASSERT_EQ(gl_renderer_testing_read_hold(px.data(), px.size(), &hw, &hh), 1);
    ASSERT_EQ(hw, 640);
    // Output column of wide column c: c * 640 / 426; the sprite spans wide columns 93..157, rows
    // 30..78 (x2 on the output, counted from the top; the hold image is bottom-up).
    auto red = [&](int x, int y) { return px[(static_cast<size_t>(479 - y) * 640 + x) * 4]; };
    EXPECT_EQ(red(125 * 640 / 426, 2 * 50), 255);
    EXPECT_EQ(red(60 * 640 / 426, 2 * 50), 0);
    EXPECT_EQ(red(125 * 640 / 426, 2 * 100), 0);
}

}  // namespace
