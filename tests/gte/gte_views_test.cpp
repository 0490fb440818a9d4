// Render poses of extra views, the presentation capture and the post-effect publication.
#include <gtest/gtest.h>

#include "gte/gte_views.h"
#include "gte_test_util.h"

using namespace gte_test;

namespace {

// Checks three pieces of state that the GTE keeps beside its registers: the render pose, the
// capture of recent projections and the published projection triple. Each test changes a switch or
// pose, runs RTPS on a fresh Gte and compares the screen position or the recorded values. That
// state outlives the Gte objects, so each test puts its pose or switches back before it ends.
GteRenderPose pose_with(const int32_t (&m)[9], uint32_t size) {
    GteRenderPose p{};
    p.size = size;
    for (int i = 0; i < 9; ++i) p.m[i] = m[i];
    return p;
}

// 4096 is 1.0 in the matrix format, so the 2048 in kHalfX halves x: 100 becomes 50.
constexpr int32_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
constexpr int32_t kHalfX[9] = {2048, 0, 0, 0, 4096, 0, 0, 0, 4096};

// Projects TR = (x, 0, 1000) with n = 1.0 and returns SX.
int project_x(int x) {
    Gte g;
    g.rot(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
    g.tr(x, 0, 1000);
    // The vertex stays at the origin, so only the translation counts. With projection distance and
    // depth both 1000 the ratio is 1, and SX equals the view-space x.
    g.c(26, 1000);
    g.run(cmd(kRTPS));
    return g.sx2();
}

void reset_pose() {
    GteRenderPose p{};
    gte_render_pose_set(&p);
}

}  // namespace

TEST(GteViews, PoseRotationAndViewOffset) {
    GteRenderPose p = pose_with(kIdentity, 176);
    p.vx = 50;
    gte_render_pose_set(&p);
    EXPECT_EQ(project_x(100), 150);  // identity: no rotation, the offset still applies

    p = pose_with(kHalfX, 0);  // size 0: rotation stays off
    p.vx = 0;
    gte_render_pose_set(&p);
    EXPECT_EQ(project_x(100), 100);

    p = pose_with(kHalfX, 176);
    gte_render_pose_set(&p);
    EXPECT_EQ(project_x(100), 50);
    gte_render_view_set(20, 0, 0);  // keeps rotating, now with the offset added after it
    // The halved x is 50 and the offset brings it to 70. Adding the offset before the rotation
    // would give (100 + 20) / 2 = 60, so this value pins the order.
    EXPECT_EQ(project_x(100), 70);
    int32_t vx, vy, vz;
    gte_render_view_get(&vx, &vy, &vz);
    EXPECT_EQ(vx, 20);
    GteRenderPose out{};
    gte_render_pose_get(&out);
    EXPECT_EQ(out.vx, 20);
    EXPECT_EQ(out.m[0], 2048);
    reset_pose();
    EXPECT_EQ(project_x(100), 100);
}

TEST(GteViews, PresentationCapture) {
    double out[5];
    EXPECT_EQ(gte_presentation_capture(1), 0);
    Gte g;
    g.rot(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
    g.tr(10, 20, 1000);
    g.c(26, 1000);
    // Screen offsets are 16.16 fixed point; the capture hands them back as 160.0 and 120.0.
    g.c(24, 160u << 16);
    g.c(25, 120u << 16);
    g.run(cmd(kRTPS));
    const uint32_t sxy = g.d(14);
    ASSERT_EQ(gte_presentation_projection(2, sxy, 1000, out), 1);
    EXPECT_EQ(out[0], 1000.0);
    EXPECT_EQ(out[1], 1000.0);
    EXPECT_EQ(out[2], 160.0);
    EXPECT_EQ(out[3], 120.0);
    EXPECT_EQ(out[4], 500.0);
    // A lookup must match the depth as well as the slot and the screen word; 999 instead of 1000
    // is enough to refuse it.
    EXPECT_EQ(gte_presentation_projection(2, sxy, 999, out), 0);
    EXPECT_EQ(gte_presentation_projection(1, sxy, 1000, out), 0);
    EXPECT_EQ(gte_presentation_projection(3, sxy, 1000, out), 0);
    EXPECT_EQ(gte_presentation_projection(2, sxy, 1000, nullptr), 0);
    // The second projection moves the first from slot 2 to slot 1. It takes slot 2 itself but is
    // refused there, while the older entry is still found.
    g.run(cmd(kRTPS, true, true));  // lm: recorded, not valid
    EXPECT_EQ(gte_presentation_projection(2, g.d(14), 1000, out), 0);
    EXPECT_EQ(gte_presentation_projection(1, sxy, 1000, out), 1);
    gte_presentation_capture(0);
    EXPECT_EQ(gte_presentation_projection(1, sxy, 1000, out), 0);
}

TEST(GteViews, PostEffectPublication) {
    int32_t t[3] = {0, 0, 0};
    EXPECT_EQ(gte_postfx_projection_read(t), 0);  // off
    gte_postfx_projection_enable(1);
    EXPECT_EQ(gte_postfx_projection_read(t), 0);  // nothing published under this switch
    Gte g;
    g.c(26, 0x155);
    g.c(24, 0x00A00000u);
    g.c(25, 0x00780000u);
    // Matrix and translation are zero, so the depth is 0 and the division overflows; the triple is
    // published all the same.
    g.run(cmd(kRTPS));
    ASSERT_EQ(gte_postfx_projection_read(t), 1);
    EXPECT_EQ(t[0], 0x155);
    EXPECT_EQ(t[1], 0x00A00000);
    EXPECT_EQ(t[2], 0x00780000);
    // Toggling makes the old triple unacceptable until the next projection.
    gte_postfx_projection_enable(0);
    gte_postfx_projection_enable(1);
    EXPECT_EQ(gte_postfx_projection_read(t), 0);
    g.run(cmd(kRTPS));
    EXPECT_EQ(gte_postfx_projection_read(t), 1);
    EXPECT_EQ(gte_postfx_projection_read(nullptr), 0);
    gte_postfx_projection_enable(0);
}
