// Presentation decisions that need no GL context: the window fit, the output quad's area
// resolve choice and the clamps of the output settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gl/gl_internal.h"
#include "gl/gl_renderer.h"

namespace {

// Checks pure presentation arithmetic and settings against worked values, with no GL context. The
// first three tests are tables: each row holds inputs and expected outputs, and the glr functions
// return results through pointers. The last test drives the renderer's setters and getters, whose
// values persist between calls, so it puts gamma and aspect back to plain values as it goes.
TEST(GlWindowFit, LetterboxAndPillarboxTable) {
    struct Row {
        int W, H, num, den, x, y, w, h;
    };
    const Row rows[] = {
        {1280, 960, 4, 3, 0, 0, 1280, 960},    // exact
        {1920, 1080, 4, 3, 240, 0, 1440, 1080},  // pillarbox
        {640, 720, 4, 3, 0, 120, 640, 480},     // letterbox
        {1920, 1080, 16, 9, 0, 0, 1920, 1080},
        {641, 480, 4, 3, 0, 0, 641, 480},       // h = 480 (truncated) fits
    };
    // For 1920x1080 at 4:3 the height limits: 1080 * 4 / 3 = 1440 wide, leaving (1920 - 1440) / 2
    // = 240 on the left.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.W << "x" << r.H << " " << r.num << ":" << r.den);
        int x, y, w, h;
        glr::window_fit(r.W, r.H, r.num, r.den, &x, &y, &w, &h);
        EXPECT_EQ(x, r.x);
        EXPECT_EQ(y, r.y);
        EXPECT_EQ(w, r.w);
        EXPECT_EQ(h, r.h);
    }
}

TEST(GlOsdLayout, ScaleAndMarginByWindowHeight) {
    const struct {
        // The margin is 8 times the scale in these rows, and the scale stays within 1 to 8: height
        // 479 still gives 1, and 5000 gives 8.
        int H, k, m;
    } rows[] = {{1080, 2, 16}, {479, 1, 8}, {480, 1, 8}, {4320, 8, 64}, {5000, 8, 64}, {2160, 4, 32}};
    for (const auto& r : rows) {
        int k = 0, m = 0;
        glr::osd_layout(r.H, &k, &m);
        EXPECT_EQ(k, r.k) << r.H;
        EXPECT_EQ(m, r.m) << r.H;
    }
}

TEST(GlOutputQuad, AreaResolveChoiceTable) {
    struct Row {
        int scale, smooth, src_w, src_h, out_w, out_h, area, linear;
    };
    const Row rows[] = {
        {4, 0, 1024, 512, 1280, 720, 1, 1},  // 4 x 1024 / 1280 = 3.2: area, linear even without smoothing
        {1, 0, 1024, 512, 1280, 720, 0, 0},  // scale 1 never resolves
        {1, 1, 1024, 512, 1280, 720, 0, 1},
        {2, 0, 320, 240, 640, 480, 0, 0},    // exactly 1:1 at 2x
        {2, 0, 320, 240, 640, 360, 1, 1},    // only the vertical ratio exceeds 1.25
        {3, 1, 0, 240, 640, 480, 0, 1},      // a degenerate source keeps the plain choice
    };
    // The fifth row has 2 x 320 / 640 = 1 across but 2 x 240 / 360 = 1.33 down, so one axis over
    // the limit is enough.
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.scale << " " << r.src_w << "x" << r.src_h << " -> " << r.out_w << "x"
                                        << r.out_h);
        // Starting at -1, which no row expects, exposes an output that was never written.
        int area = -1, linear = -1;
        glr::present_area_choice(r.scale, r.smooth, r.src_w, r.src_h, r.out_w, r.out_h, &area, &linear);
        EXPECT_EQ(area, r.area);
        EXPECT_EQ(linear, r.linear);
    }
}

TEST(GlOutputSettings, GammaAspectFilterAndScanlineClamps) {
    const struct {
        // Values close to 1 snap to exactly 1, finite ones are held to 0.5..3, and NaN or infinity
        // falls back to 1 instead of a range end.
        float in, out;
    } gammas[] = {{0.997f, 1.0f}, {7.0f, 3.0f}, {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                  {0.2f, 0.5f},   {2.2f, 2.2f}, {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const auto& g : gammas) {
        gl_renderer_set_post_gamma(g.in);
        EXPECT_EQ(gl_renderer_get_post_gamma(), g.out) << g.in;
    }
    gl_renderer_set_post_gamma(1.0f);
    int num = 0, den = 0;
    // A zero term rejects the whole ratio, so the result is 4:3 and not a mix with the 9.
    gl_renderer_set_display_aspect(0, 9);
    gl_renderer_get_display_aspect(&num, &den);
    EXPECT_EQ(num, 4);
    EXPECT_EQ(den, 3);
    gl_renderer_set_display_aspect(16, 9);
    gl_renderer_get_display_aspect(&num, &den);
    EXPECT_EQ(num, 16);
    gl_renderer_set_display_aspect(4, 3);
    float strength = 0;
    // Mode 5 is stored as 1, and strength is limited to 0..1 at both ends.
    EXPECT_EQ(gl_renderer_set_scanlines(5, 1.7f), 1);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_EQ(strength, 1.0f);
    gl_renderer_set_scanlines(0, -2.0f);
    gl_renderer_get_scanlines(&strength);
    EXPECT_EQ(strength, 0.0f);
    EXPECT_EQ(gl_renderer_get_swap_interval(), -2);  // no context
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);    // nothing held, no context
}

}  // namespace
