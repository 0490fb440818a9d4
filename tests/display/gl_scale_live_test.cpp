// Live internal-scale change on GL in a hidden window: the 1x picture through 1 -> 2 -> 1, the
// display and drawing-area rectangles carried at high resolution, a refused upscale, a downscale
// inside the larger surface presenting like a plain render, the live setting's limits, native-wide
// surfaces rebuilt at the new scale, and dynamic resolution's switch and ceiling.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "machine/slow_features.h"
#include "gl/gl_hiw.h"
#include "gl/gl_rt.h"
#include "gl/gl_rt_ring.h"
#include "gl/gl_scale_live.h"
#include "gl/gl_wide.h"
#include "gl_session.h"
#include "debug/debug_json_client.h"
#include "host/video_live.h"
#include "host/video_options.h"
#include "host/telemetry.h"
#include "host/video_resolution.h"
#include "core/fntrace.h"
#include "machine/psx_cycles.h"
#include "present/dynres_controllers.h"
#include "gl/present_cadence.h"
#include "state/frontend_hooks.h"

namespace {

using S = GlSession;

struct Win : GlWindow {
    int open(int W, int H, int scale) { return GlWindow::open("scale test", W, H, scale); }
    ~Win() {
        gl_renderer_set_dynamic_resolution(0);
        gl_renderer_testing_fail_alloc_at(0);
    }
};

/* A 320x240 display at (0, 0), enabled. */
void show_display() {
    gpu_write_gp1(0x03000000);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x06C60260);
    gpu_write_gp1(0x07040010);
    gpu_write_gp1(0x08000001);
}

void draw_area(int x1, int y1, int x2, int y2) {
    S::gp0({0xE3000000u | (static_cast<uint32_t>(y1) << 10) | static_cast<uint32_t>(x1),
            0xE4000000u | (static_cast<uint32_t>(y2) << 10) | static_cast<uint32_t>(x2)});
}

/* Thin shaded triangles and a semi-transparent rectangle: edges with detail below one native
 * pixel in every 32x32 cell of (x0, y0, w, h). */
void scene(int x0, int y0, int w, int h) {
    S::gp0({0x02102030, S::xy(x0, y0), S::xy(w, h)});
    for (int cy = y0; cy + 32 <= y0 + h; cy += 32)
        for (int cx = x0; cx + 32 <= x0 + w; cx += 32)
            S::gp0({0x300000F8, S::xy(cx, cy), 0x0000F800, S::xy(cx + 31, cy + 5), 0x00F80000, S::xy(cx + 3, cy + 29)});
    S::gp0({0x62808080, S::xy(x0 + 7, y0 + 9), S::xy(w / 3, h / 4)});
    glr::flush_all_batches();
}

std::vector<uint8_t> read_scaled_now() {
    const int s = gl_renderer_internal_scale();
    std::vector<uint8_t> px(static_cast<size_t>(1024 * s) * (512 * s) * 4);
    EXPECT_EQ(gl_renderer_read_scaled(px.data(), static_cast<int>(px.size())), s);
    return px;
}

std::vector<uint16_t> gl_vram() {
    std::vector<uint16_t> v(1024 * 512);
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, v.data()), 1);
    return v;
}

/* The RGBA of scaled-surface pixel (x, y) of a surface at scale s. */
const uint8_t* at(const std::vector<uint8_t>& px, int s, int x, int y) {
    return &px[(static_cast<size_t>(y) * 1024 * s + x) * 4];
}

/* The held window image (RGBA rows as GL holds them). */
std::vector<uint8_t> held(int* w, int* h) {
    std::vector<uint8_t> px(2048u * 2048u * 4u);
    if (!gl_renderer_testing_read_hold(px.data(), px.size(), w, h)) return {};
    px.resize(static_cast<size_t>(*w) * *h * 4);
    return px;
}

TEST(GlScaleLive, OneToTwoToOneKeepsTheOneXVramAndCarriesTheDisplayDetail) {
    Win w;
    ASSERT_EQ(w.open(64, 64, 1), 1);
    show_display();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.height, 240);
    ASSERT_EQ(info.disabled, 0);
    scene(0, 0, 320, 240);
    scene(400, 300, 256, 128);
    const std::vector<uint8_t> one = read_scaled_now();
    const std::vector<uint16_t> vram1 = gl_vram();

    EXPECT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    EXPECT_EQ(gl_renderer_internal_scale(), 2);
    DynresStats st{};
    gl_renderer_dynres_stats(&st);
    const uint64_t refused_before = st.refused;  // the count runs for the process
    EXPECT_EQ(st.current_scale, 2);
    EXPECT_EQ(st.last_from, 1);
    EXPECT_EQ(st.last_to, 2);
    EXPECT_EQ(st.rects, 2) << "the drawing area (all of VRAM) reaches outside the display";
    EXPECT_EQ(gl_renderer_set_internal_scale_live(1), 1);
    EXPECT_EQ(read_scaled_now(), one);
    EXPECT_EQ(gl_vram(), vram1);

    // At 2x with real sub-pixel detail: 2 -> 4 -> 2 gives the display rectangle back exactly
    // (carried at high resolution); outside both rectangles only the 1x picture survives.
    ASSERT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    draw_area(0, 0, 319, 239);
    scene(0, 0, 320, 240);
    scene(400, 300, 256, 128);  // clipped away: outside the drawing area
    draw_area(0, 0, 1023, 511);
    scene(400, 300, 256, 128);
    draw_area(0, 0, 319, 239);  // drawing area inside the display: one rectangle
    const std::vector<uint8_t> two = read_scaled_now();
    ASSERT_EQ(gl_renderer_set_internal_scale_live(4), 4);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.rects, 1);
    ASSERT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    const std::vector<uint8_t> back = read_scaled_now();
    int inside_diff = 0, outside_not_1x = 0, outside_detail_lost = 0;
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 2048; ++x) {
            const bool in_disp = x < 640 && y < 480;
            if (in_disp) {
                inside_diff += std::memcmp(at(back, 2, x, y), at(two, 2, x, y), 4) != 0;
            } else {
                const uint8_t* base = at(two, 2, x & ~1, y & ~1);
                outside_not_1x += std::memcmp(at(back, 2, x, y), base, 4) != 0;
                outside_detail_lost += std::memcmp(at(two, 2, x, y), base, 4) != 0;
            }
        }
    EXPECT_EQ(inside_diff, 0);
    EXPECT_EQ(outside_not_1x, 0);
    EXPECT_GT(outside_detail_lost, 0) << "the scene had sub-pixel detail outside the display";

    // A drawing area beside the display: two rectangles carried.
    draw_area(320, 0, 639, 239);
    ASSERT_EQ(gl_renderer_set_internal_scale_live(3), 3);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.rects, 2);
    EXPECT_GE(st.steps, 6u);
    EXPECT_EQ(st.refused, refused_before);
}

TEST(GlScaleLive, RefusedUpscaleStaysAtTwo) {
    Win w;
    ASSERT_EQ(w.open(64, 64, 4), 1);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0) << "not prepared";
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
    scene(0, 0, 320, 240);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(gl_renderer_dynres_level(), 2);
    GlScaleInfo info{};
    gl_renderer_scale_info(&info);
    EXPECT_EQ(info.fbo_w, 2048) << "a new 2x surface";
    const std::vector<uint8_t> before = read_scaled_now();
    DynresStats st{};
    gl_renderer_dynres_stats(&st);
    const uint64_t refused_before = st.refused;  // the count runs for the process
    gl_renderer_testing_fail_alloc_at(4);
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvantix: dynamic resolution 2x -> 4x refused (the surface could not be allocated)\n");
    EXPECT_EQ(gl_renderer_dynres_level(), 2);
    EXPECT_EQ(read_scaled_now(), before);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.refused, refused_before + 1);
    EXPECT_EQ(st.ceiling, 4);
    // The same scale again, and above the ceiling: nothing counted; 0 asks for 1.
    gl_renderer_testing_fail_alloc_at(0);
    const uint64_t steps = st.steps;
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.steps, steps);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(40), 1) << "the ceiling";
    EXPECT_EQ(gl_renderer_dynres_level(), 4);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(0), 1);
    EXPECT_EQ(gl_renderer_dynres_level(), 1);
    // During a render pass the change waits for the next present.
    DynresStats d0{};
    gl_renderer_dynres_stats(&d0);
    g_psx_render_pass_active = 1;
    psx_slow_features_refresh();
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    g_psx_render_pass_active = 0;
    psx_slow_features_refresh();
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.deferred, d0.deferred + 1);
    EXPECT_EQ(st.pending, 2);
    EXPECT_EQ(gl_renderer_dynres_level(), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_dynres_level(), 2);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    // Switching off returns to the ceiling after the next present.
    gl_renderer_set_dynamic_resolution(0);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0);
    EXPECT_EQ(gl_renderer_dynres_level(), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(gl_renderer_dynres_level(), 4);
}

/* The window image of the scene presented at 2x, from a plain 2x session or from a 4x one that
 * stepped to 2x with the new surface failing. */
std::vector<uint8_t> picture(bool via_four, GlScaleInfo* info) {
    Win w;
    if (!w.open(640, 480, via_four ? 4 : 2)) return {};
    show_display();
    if (via_four) {
        gl_renderer_set_dynamic_resolution(1);
        gl_renderer_testing_fail_alloc_at(2);
        scene(0, 0, 320, 240);
        testing::internal::CaptureStdout();
        EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    gl_renderer_scale_info(info);
    scene(0, 0, 320, 240);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    int W = 0, H = 0;
    std::vector<uint8_t> img = held(&W, &H);
    EXPECT_EQ(W, 640);
    EXPECT_EQ(H, 480);
    return img;
}

TEST(GlScaleLive, DownscaleInsideTheLargerSurfacePresentsLikeAPlainRender) {
    GlScaleInfo plain{}, kept{};
    const std::vector<uint8_t> a = picture(false, &plain);
    const std::vector<uint8_t> b = picture(true, &kept);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(kept.fbo_w, 4096);
    EXPECT_EQ(kept.fbo_h, 2048);
    EXPECT_EQ(kept.hr_scale, 2);
    EXPECT_EQ(plain.fbo_w, 2048);
    EXPECT_TRUE(a == b) << "the presented pictures differ";
}

// The scale read-out of a plain 2x renderer: what was asked and drawn, the surface, the window's
// drawable and the dynamic-resolution ceiling once live scaling is prepared; then the largest
// scale the limits allow, where the size limit may be raised for the high-resolution window's
// half-height tiles but the budget is not.
TEST(GlScaleLive, ScaleInfoOfAPlainTwoTimesRenderer) {
    Win w;
    ASSERT_EQ(w.open(640, 480, 2), 1);
    show_display();
    scene(0, 0, 320, 240);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    GlScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.requested_scale, 2);
    EXPECT_EQ(info.out_scale, 2);
    EXPECT_EQ(info.hr_scale, 2);
    EXPECT_EQ(info.fbo_w, 2048);
    EXPECT_EQ(info.fbo_h, 1024);
    EXPECT_EQ(info.drawable_w, 640);
    EXPECT_EQ(info.drawable_h, 480);
    EXPECT_EQ(info.max_dim, glr::s_gl_max_dim);
    EXPECT_EQ(info.windowed, 0);
    EXPECT_EQ(info.hires_window_tiles, 0);
    EXPECT_EQ(info.hires_fbo_w, 0);
    EXPECT_EQ(info.hires_window_mib, 0);
    EXPECT_EQ(info.ceiling, 0) << "live scaling not prepared";
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ(info.ceiling, 2);
    EXPECT_EQ(info.out_scale, 1);
    EXPECT_EQ(info.hr_scale, 1);
    EXPECT_EQ(info.fbo_w, 1024) << "a new 1x surface";
    EXPECT_EQ(info.requested_scale, 2) << "dynamic steps leave the player's request alone";

    const int dim = glr::s_gl_max_dim;
    const uint64_t budget = glr::s_vram_budget;
    struct Case {
        int max_dim;
        uint64_t budget_mib;
        int max_scale;
    } cases[] = {
        {0, 0, 32},        // no limits
        {16384, 0, 32},    // 16 for the full surface, 32 for half-height tiles
        {2048, 0, 4},
        {0, 36, 3},        // 9 x 4 MiB fits, 16 x 4 does not
        {4096, 16, 8},     // the budget gives 2, the size limit raises it
        {40000, 64, 32},   // raised no further than 32
    };
    for (const Case& c : cases) {
        glr::s_gl_max_dim = c.max_dim;
        glr::s_vram_budget = c.budget_mib * 1024 * 1024;
        ASSERT_EQ(gl_renderer_scale_info(&info), 1);
        EXPECT_EQ(info.max_scale, c.max_scale) << c.max_dim << " " << c.budget_mib;
        EXPECT_EQ(info.budget_mib, static_cast<int>(c.budget_mib));
    }
    glr::s_gl_max_dim = dim;
    glr::s_vram_budget = budget;
}

TEST(GlScaleLive, LiveSettingFollowsTheGpuLimits) {
    Win w;
    ASSERT_EQ(w.open(64, 64, 1), 1);
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    // The choice only (no 16x surface is made): a 16384 limit and no budget give 16. With the
    // high-resolution window forbidden the full surface is all there is.
    setenv("PSX_GL_HIRES_WINDOW", "0", 1);
    const int dim = glr::s_gl_max_dim;
    const uint64_t budget = glr::s_vram_budget;
    struct Case {
        int scale, max_dim;
        uint64_t budget_mib;
        int chosen;
    } cases[] = {
        {40, 16384, 0, 16},
        {3, 2048, 0, 2},
        {4, 0, 36, 3},   // 9 x 4 MiB fits, 16 x 4 does not
        {0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        glr::s_gl_max_dim = c.max_dim;
        glr::s_vram_budget = c.budget_mib * 1024 * 1024;
        gl_renderer_testing_fail_alloc_at(c.chosen);  // refused where it would allocate
        testing::internal::CaptureStdout();
        const int got = gl_renderer_set_internal_scale_live(c.scale);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.chosen == 1) {
            EXPECT_EQ(got, 1);
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(out, "corvantix: dynamic resolution 1x -> " + std::to_string(c.chosen) +
                               "x refused (the surface could not be allocated)\n")
                << c.scale;
        }
        EXPECT_EQ(gl_renderer_internal_scale(), 1);
    }
    glr::s_gl_max_dim = dim;
    glr::s_vram_budget = budget;
    unsetenv("PSX_GL_HIRES_WINDOW");
    gl_renderer_testing_fail_alloc_at(0);
    gl_renderer_set_dynamic_resolution(1);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 1) << "the live change's ceiling stays";
}

// Above what the full surface can take, a live change goes into the high-resolution window, as a
// start at that scale does (VRAM at 1x, the display's tiles at the scale); a scale the full
// surface can take leaves it again. Nothing large is made: tiles come with the next present.
TEST(GlScaleLive, LiveSettingAboveTheFullSurfaceUsesTheWindow) {
    Win w;
    ASSERT_EQ(w.open(64, 64, 2), 1);
    const int dim = glr::s_gl_max_dim;
    const uint64_t budget = glr::s_vram_budget;
    struct Case {
        int scale, max_dim;
        uint64_t budget_mib;
        int chosen, windowed;
    } cases[] = {
        {40, 16384, 0, 32, 1},  // the full surface stops at 16, half-height tiles at 32
        {8, 4096, 0, 8, 1},     // full 4, tiles 8
        {3, 2048, 0, 3, 1},
        {5, 0, 64, 5, 1},       // 25 x 4 MiB does not fit, 25 x 1.25 MiB does
        {6, 4096, 0, 6, 1},     // within the window, to another scale
        {4, 4096, 0, 4, 0},     // the full surface takes 4x: out of the window
        {8, 4096, 0, 8, 1},
        {1, 4096, 0, 1, 0},
    };
    for (const Case& c : cases) {
        glr::s_gl_max_dim = c.max_dim;
        glr::s_vram_budget = c.budget_mib * 1024 * 1024;
        EXPECT_EQ(gl_renderer_set_internal_scale_live(c.scale), c.chosen) << c.scale << " " << c.max_dim;
        EXPECT_EQ(glr::s_hiw, c.windowed) << c.scale;
        EXPECT_EQ(gl_renderer_internal_scale(), c.chosen) << c.scale;
        EXPECT_EQ(glr::s_hr_scale, c.windowed ? 1 : c.chosen) << "VRAM stays at 1x in the window";
        EXPECT_EQ(glr::s_hiw_n, 0) << "the old tiles are gone";
        EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    }
    glr::s_gl_max_dim = dim;
    glr::s_vram_budget = budget;
}

// What is on screen survives the trip: a rectangle drawn at 2x is still there in the window's
// tile at 8x and back on the full surface at 2x.
TEST(GlScaleLive, DisplayKeepsItsPictureIntoTheWindowAndBack) {
    Win w;
    ASSERT_EQ(w.open(64, 64, 2), 1);
    const int dim = glr::s_gl_max_dim;
    glr::s_gl_max_dim = 4096;
    S::gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000});
    S::gp0({0x6000FF00, S::xy(40, 30), S::xy(20, 10)});  // green
    glr::flush_all_batches();
    ASSERT_EQ(gl_renderer_set_internal_scale_live(8), 8);
    ASSERT_EQ(glr::s_hiw, 1);
    std::vector<uint32_t> px(static_cast<size_t>(64 * 8) * 64 * 8);
    int gw = 0, gh = 0;
    ASSERT_GT(gl_renderer_read_display_hires(0, 0, 64, 64, px.data(), static_cast<int>(px.size()), &gw, &gh), 0);
    EXPECT_EQ(gw, 512);
    auto green_at = [&](int s, int x, int y) { return (px[static_cast<size_t>(y * s) * (64 * s) + x * s] >> 8 & 0xFF); };
    EXPECT_EQ(green_at(8, 45, 35), 248u) << "inside the rectangle";
    EXPECT_EQ(green_at(8, 10, 10), 0u) << "outside";
    ASSERT_EQ(gl_renderer_set_internal_scale_live(2), 2);
    ASSERT_EQ(glr::s_hiw, 0);
    std::fill(px.begin(), px.end(), 0u);
    ASSERT_GT(gl_renderer_read_display_hires(0, 0, 64, 64, px.data(), static_cast<int>(px.size()), &gw, &gh), 0);
    EXPECT_EQ(gw, 128);
    EXPECT_EQ(green_at(2, 45, 35), 248u);
    EXPECT_EQ(green_at(2, 10, 10), 0u);
    glr::s_gl_max_dim = dim;
}

TEST(GlScaleLive, NativeWideSurfacesFollowTheScale) {
    Win w;
    ASSERT_EQ(w.open(64, 64, 2), 1);
    GL_BACKEND.wide_configure(426, 53);
    GL_BACKEND.wide_set_target(0);
    ASSERT_NE(glr::g_wide_cur, 0u);
    S::gp0({0xE3000000, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000});
    GL_BACKEND.wide_set_target(0);
    S::gp0({0x600000FF, S::xy(300, 30), S::xy(40, 10)});  // crosses into the right margin
    glr::flush_all_batches();
    glr::hiw_flush_queue();
    auto wide_px = [](int s, int x, int y) {
        uint8_t px[4] = {};
        p_glBindFramebuffer(GL_FRAMEBUFFER, glr::g_wide_cur);
        glReadPixels(x * s, y * s, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return static_cast<int>(px[0]);
    };
    const int red_before = wide_px(2, 380, 35);
    ASSERT_EQ(red_before, 248);
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    EXPECT_EQ(glr::s_wide_as[0], 1);
    ASSERT_NE(glr::g_wide_cur, 0u);
    EXPECT_EQ(wide_px(1, 380, 35), red_before);
    DynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.wide_reallocs, 1u);
    // A present of the wide surface works at the new scale and after returning to 2x.
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(glr::s_wide_as[0], 2);
    EXPECT_EQ(wide_px(2, 380, 35), red_before);
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 1);
}

// The host's set-up with the real renderer: the ceiling comes from the renderer once dynamic
// resolution is switched on with a context; PSX_DYNRES_FORCE=3 steps to 3x at once even with the
// floor at the ceiling; a forced level goes through the same step; the live setting reaches the
// renderer and the set-up runs again over the new ceiling.
TEST(GlScaleLive, HostSetUpForceAndLiveResolution) {
    Win w;
    ASSERT_EQ(w.open(64, 64, 4), 1);
    CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    const CorvantixV4::HostVideoSwitches saved = v;
    g_gl_active = 1;
    v.ref_lines = 240;
    v.dynres = true;
    v.dynres_min = -104;  // floor 4x: inert without the force
    testing::internal::CaptureStdout();
    dynres_setup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "corvantix: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution window, or "
              "dual raster)\n")
        << "no ceiling before the switch reaches the renderer";
    gl_renderer_set_dynamic_resolution(1);
    setenv("PSX_DYNRES_FORCE", "3", 1);
    testing::internal::CaptureStdout();
    dynres_setup();
    unsetenv("PSX_DYNRES_FORCE");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvantix: dynamic resolution on: 4x..4x (960..960 lines)\n");
    EXPECT_EQ(gl_renderer_dynres_level(), 3);
    EXPECT_EQ(gl_renderer_internal_scale(), 3);
    int floor_scale = 0, ceiling_scale = 0;
    EXPECT_EQ(dynres_enabled(&floor_scale, &ceiling_scale), 1);
    EXPECT_EQ(ceiling_scale, 4);

    // Floor 2x: a forced level is stepped and timed; the tick then carries on without stepping.
    v.dynres_min = -102;
    testing::internal::CaptureStdout();
    dynres_setup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvantix: dynamic resolution on: 2x..4x (480..960 lines)\n");
    EXPECT_EQ(psx_dynres_force(2), 2);
    EXPECT_EQ(gl_renderer_dynres_level(), 2);
    DynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.last_to, 2);
    dynres_tick();
    dynres_tick();
    EXPECT_EQ(gl_renderer_dynres_level(), 2) << "forced";

    // The player's live resolution: 2x exactly, dynamic resolution switched off.
    EXPECT_EQ(gl_renderer_internal_scale_live_capable(), 1);
    v.internal_res_env = 0;
    v.scale_applies = 1;
    PsxHostVideoSettings cur{};
    psx_video_current(&cur);
    PsxHostVideoSettings req = cur;
    req.internal_resolution = -102;
    testing::internal::CaptureStdout();
    psx_video_apply_live(&req);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvantix: internal scale 2x (live)\n"), std::string::npos) << out;
    EXPECT_EQ(gl_renderer_internal_scale(), 2);
    EXPECT_EQ(gl_renderer_dynamic_resolution_ceiling(), 0) << "dynamic resolution is off now";
    EXPECT_EQ(dynres_enabled(nullptr, nullptr), 0);

    v = saved;
    g_gl_active = 0;
    dynres_off();
}

// Frames before the game has started are not representative: fully busy frames there never
// step the scale (the same frames after game entry would step down within two windows).
TEST(GlScaleLive, BootFramesNeverStepTheScale) {
    Win w;
    ASSERT_EQ(w.open(64, 64, 4), 1);
    // A test before this one in the same process may have started the game.
    const int started = fntrace_restore_game_started(0);
    ASSERT_EQ(fntrace_is_game_started(), 0);
    CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    const CorvantixV4::HostVideoSwitches saved = v;
    g_gl_active = 1;
    v.ref_lines = 240;
    v.dynres = true;
    v.dynres_min = -101;
    show_display();
    gl_renderer_set_dynamic_resolution(1);
    testing::internal::CaptureStdout();
    dynres_setup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvantix: dynamic resolution on: 1x..4x (240..960 lines)\n");
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    for (int i = 0; i < 100; ++i) {
        next += std::chrono::microseconds(16683);
        while (Clock::now() < next) {
        }
        dynres_tick();
    }
    EXPECT_EQ(gl_renderer_dynres_level(), 4);
    v = saved;
    g_gl_active = 0;
    dynres_off();
    fntrace_restore_game_started(started);
}

// While the render thread runs the host feeds the render-thread controller from the thread's own
// frame costs (measurement switched on for it), and a level it forces reaches the renderer as a
// scale command through the ring, without holding the thread; when the thread stops, the
// frame-time controller takes over at that level and measurement is off again.
TEST(GlScaleLive, RenderThreadControllerDrivesWhileTheThreadRuns) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 4), 1);
    show_display();
    CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    const CorvantixV4::HostVideoSwitches saved = v;
    g_gl_active = 1;
    v.ref_lines = 240;
    v.dynres = true;
    v.dynres_min = -102;
    gl_renderer_set_dynamic_resolution(1);
    testing::internal::CaptureStdout();
    dynres_setup();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvantix: dynamic resolution on: 2x..4x (480..960 lines)\n");
    const int started = fntrace_restore_game_started(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    dynres_tick();  // the baselines
    EXPECT_EQ(dynres_render_thread_controller(), nullptr);
    dynres_tick();  // the render thread runs: its controller takes over
    const DynrtState* rt = dynres_render_thread_controller();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(glr::s_rthf_want.load(), 1) << "the render thread measures its frames";
    EXPECT_EQ(rt->level, 4);
    using Clock = std::chrono::steady_clock;
    auto next = Clock::now();
    for (int f = 0; f < 90; ++f) {
        next += std::chrono::microseconds(16683);
        scene(0, 0, 320, 240);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        while (Clock::now() < next) {
        }
        dynres_tick();
    }
    EXPECT_GT(rt->windows, 0u) << "windows were evaluated after the game-entry hold of 0.5 s";
    EXPECT_GT(rt->load, 0.0) << "from the render thread's costs";
    EXPECT_GT(rt->guest_hz, 20.0);
    // Whatever the controller chose meanwhile, a forced level goes through it and the ring.
    const int target = gl_renderer_dynres_level() == 3 ? 2 : 3;
    RtStats before{}, after{};
    rt_get_stats(&before);
    EXPECT_EQ(psx_dynres_force(target), target);
    rt_get_stats(&after);
    EXPECT_EQ(rt->forced, target);
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(after.acquires, before.acquires) << "the step is recorded, not made under a hold";
    EXPECT_EQ(gl_renderer_dynres_level(), target);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(gl_renderer_internal_scale(), target) << "the render thread made the step";
    DynresStats st{};
    gl_renderer_dynres_stats(&st);
    EXPECT_EQ(st.last_to, target);
    gl_renderer_render_thread_frame_boundary();
    dynres_tick();
    EXPECT_EQ(gl_renderer_dynres_level(), target) << "forced";

    gl_renderer_render_thread_stop();
    dynres_tick();
    EXPECT_EQ(dynres_render_thread_controller(), nullptr);
    EXPECT_EQ(glr::s_rthf_want.load(), 0);
    for (int i = 0; i < 3; ++i) dynres_tick();
    EXPECT_EQ(gl_renderer_dynres_level(), target) << "the frame-time controller keeps the forced level";
    EXPECT_EQ(psx_dynres_force(0), target) << "a release continues from the level in force";

    fntrace_restore_game_started(started);
    v = saved;
    g_gl_active = 0;
    dynres_off();
}

// A loaded state holds the render-thread controller for the next frame (briefly, as its windows
// verify its own steps) and arms its fast descent; the debug server's dynres report shows the
// controller driving, its hold and its counters.
TEST(GlScaleLive, StateLoadHoldsTheRenderThreadControllerAndArmsFastDescent) {
    Win w;
    ASSERT_EQ(w.open(320, 240, 4), 1);
    show_display();
    CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    const CorvantixV4::HostVideoSwitches saved = v;
    g_gl_active = 1;
    v.ref_lines = 240;
    v.dynres = true;
    v.dynres_min = -101;
    gl_renderer_set_dynamic_resolution(1);
    testing::internal::CaptureStdout();
    dynres_setup();
    testing::internal::GetCapturedStdout();
    const int started = fntrace_restore_game_started(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    dynres_tick();
    dynres_tick();
    const DynrtState* rt = dynres_render_thread_controller();
    ASSERT_NE(rt, nullptr);
    auto frames = [](int n) {
        using Clock = std::chrono::steady_clock;
        auto next = Clock::now();
        for (int f = 0; f < n; ++f) {
            next += std::chrono::microseconds(16683);
            scene(0, 0, 320, 240);
            gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
            gl_renderer_render_thread_frame_boundary();
            while (Clock::now() < next) {
            }
            dynres_tick();
        }
    };
    frames(45);  // past the game entry's hold
    const double t = static_cast<double>(psx_telemetry_counter()) / static_cast<double>(psx_telemetry_frequency());
    ASSERT_LT(rt->hold_until, t);
    const_cast<DynrtState*>(rt)->descent_armed = 0;  // as after a step up
    nlohmann::json j = cvx_test::request("{\"cmd\":\"dynres\",\"id\":1}");
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["mode"], "render_thread");
    EXPECT_EQ(j["enabled"], 1);
    EXPECT_EQ(j["hold"], "");
    EXPECT_EQ(j["hold_s"], 0.0);
    EXPECT_EQ(j["descent_armed"], 0);
    EXPECT_NEAR(j["budget"].get<double>(), 0.85, 1e-9);
    EXPECT_EQ(j["windows"], rt->windows);
    EXPECT_EQ(j["level"], gl_renderer_dynres_level());
    EXPECT_EQ(j["internal_lines"], gl_renderer_dynres_level() * 240);
    EXPECT_GT(j["frames_measured"].get<uint64_t>(), 0u);
    EXPECT_TRUE(j["up_blocked"].is_object());
    for (const char* k : {"load", "bp_share", "guest_hz", "cpu_ms", "gpu_ms", "scaled_share", "down_blocked_s"})
        EXPECT_TRUE(j[k].is_number()) << k;
    for (const char* k : {"forced", "guest_bound", "over", "downs", "ups", "undos", "relapses", "held_windows",
                          "guest_bound_windows", "thin_windows", "gpu_frames", "frames_dropped", "fast_downs",
                          "refused", "last_to"})
        EXPECT_TRUE(j[k].is_number_integer()) << k;

    psx_frontend_on_savestate_loaded();
    EXPECT_EQ(rt->descent_armed, 0) << "the controller hears of the load at the next tick";
    dynres_tick();
    EXPECT_EQ(rt->descent_armed, 1);
    ASSERT_NE(rt->last_reason, nullptr);
    EXPECT_STREQ(rt->last_reason, "savestate load");
    const double until = rt->hold_until;
    j = cvx_test::request("{\"cmd\":\"dynres\",\"id\":2}");
    EXPECT_EQ(j["hold"], "savestate load");
    EXPECT_EQ(j["last_reason"], "savestate load");
    EXPECT_GT(j["hold_s"].get<double>(), 0.2);
    EXPECT_LE(j["hold_s"].get<double>(), 0.5) << "a representative frame holds this controller briefly";
    EXPECT_EQ(j["descent_armed"], 1);
    dynres_tick();
    EXPECT_EQ(rt->hold_until, until) << "one load, one hold";

    gl_renderer_render_thread_stop();
    fntrace_restore_game_started(started);
    v = saved;
    g_gl_active = 0;
    dynres_off();
    j = cvx_test::request("{\"cmd\":\"dynres\",\"id\":3}");
    EXPECT_FALSE(j.contains("mode")) << "no render-thread controller drives";
}

}  // namespace
