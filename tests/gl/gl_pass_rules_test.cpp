// Render-pass rules that need no GL context: the desktop mirror choice, and a GL side without a
// context refusing every pass kind and every stage operation.
#include <gtest/gtest.h>

#include "gl/gl_pass.h"
#include "gl/gl_pass_internal.h"

// Checks how the desktop mirror text maps to a choice, and that the render-pass entry points
// refuse cleanly when no GL context exists. The first test feeds plain strings to one function.
// The second walks one sequence of calls, so its later presentation checks depend on the values
// set just before them.
TEST(GlPassRules, DesktopMirrorChoice) {
    struct Case {
        const char* value;
        int choice;
    };
    // A leading 0 alone selects 0, as "0x" shows. Other words must match whole and in lower case,
    // so "R" and "sbs " fall back to 1.
    const Case cases[] = {{nullptr, 1}, {"", 1},     {"0", 0},     {"0x", 0}, {"sbs", 2}, {"both", 2},
                          {"2", 2},     {"right", 3}, {"r", 3},    {"3", 3},  {"left", 1}, {"1", 1},
                          {"R", 1},     {"sbs ", 1}};
    for (const Case& c : cases) EXPECT_EQ(glr::stereo_mirror_choice(c.value), c.choice) << (c.value ? c.value : "null");
}

TEST(GlPassRules, WithoutAContextNothingOpensOrPublishes) {
    EXPECT_EQ(gl_renderer_stereo_unavailable(), GL_PASS_CANNOT);
    EXPECT_EQ(gl_renderer_local_pair_unavailable(), GL_PASS_CANNOT);
    EXPECT_EQ(gl_renderer_local_view_unavailable(), GL_PASS_CANNOT);
    EXPECT_EQ(gl_renderer_stereo_begin(0, 0, 8, 8, 0), 0);
    // The diagnostics describe the begin refused just above, so that call must come first.
    RenderPassBeginDiag d;
    gl_renderer_pass_begin_diag(&d);
    EXPECT_STREQ(d.reason, "gl_status");
    EXPECT_EQ(d.status, static_cast<uint32_t>(GL_PASS_CANNOT));
    EXPECT_EQ(pass_refuse_write("fill", 0, 0, 8, 8), 0) << "no pass: every write goes ahead";
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 0);
    EXPECT_EQ(gl_renderer_stereo_stage_park(), 0u);
    EXPECT_EQ(gl_renderer_stereo_publish(1, 0, nullptr), 0);
    int x = 5, y = 6, w = 7, h = 8;
    local_pair_present_shared(&x, &y, &w, &h);
    EXPECT_EQ(x + y + w + h, 26) << "the rectangle is left alone";
    EXPECT_EQ(stereo_present(320, 240), 0);
    EXPECT_EQ(gl_renderer_local_pair_set_presentation(1), 1);
    EXPECT_EQ(gl_renderer_local_pair_presentation_active(), 1);
    // Both setters act on shared state: stereo mode 0 also ends the local pair's presentation, and
    // the refused 3 returns 0.
    EXPECT_EQ(gl_renderer_stereo_set_presentation(0), 1);
    EXPECT_EQ(gl_renderer_local_pair_presentation_active(), 0);
    EXPECT_EQ(gl_renderer_stereo_set_presentation(3), 0);
}
