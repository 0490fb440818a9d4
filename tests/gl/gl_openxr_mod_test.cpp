// The mod VR interface without a runtime: what it refuses, what it forwards, and the desktop
// mirror choice.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl/gl_openxr.h"
#include "gl/gl_pass.h"
#include "gl/gl_pass_internal.h"
#include "support/machine_fixture.h"

namespace {

struct ModVr : ::testing::Test {
    void TearDown() override {
        glr::s_pass_active = 0;
        psx_openxr_test_set_frame(0, 0, 0, nullptr, nullptr);
        psx_openxr_enable(0);
    }
};

TEST_F(ModVr, EnableAnswersAsTheFrontEndWithoutARuntime) {
    EXPECT_EQ(psx_mod_openxr_enable(1), 0);
    OpenXrStats st;
    psx_openxr_stats(&st);
    EXPECT_STREQ(st.stage, "not_compiled");
    EXPECT_EQ(st.enabled, 0u);
    EXPECT_EQ(psx_mod_openxr_enable(0), 1);
    // Not while a frame is open or a pass runs.
    psx_openxr_test_set_frame(1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
    psx_openxr_test_set_frame(0, 0, 0, nullptr, nullptr);
    glr::s_pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_enable(0), 0);
}

TEST_F(ModVr, RefusalsAndForwarding) {
    const uint64_t before = s_xr_begin_pair;
    EXPECT_EQ(psx_mod_openxr_begin(1025, 240, 1), 0);
    EXPECT_EQ(psx_mod_openxr_begin(320, 0, 1), 0);
    EXPECT_EQ(psx_mod_openxr_begin(320, 240, 1), 0);  // no stereo rendering to pair with
    EXPECT_EQ(s_xr_begin_pair, before);
    EXPECT_EQ(psx_mod_openxr_native_surface(0, 0, 0), 0);
    EXPECT_EQ(psx_mod_openxr_native_surface(2, 1, 100), 0);
    EXPECT_EQ(s_native_surface_enabled, 0);
    EXPECT_EQ(psx_mod_openxr_quad(2, 1, 0.75), 0);
    EXPECT_EQ(psx_mod_openxr_end(1), 0);
    RenderPose v;
    std::memset(&v, 0x11, sizeof v);
    EXPECT_EQ(psx_mod_openxr_view(0, &v), 0);
    EXPECT_EQ(v.struct_size, 0x11111111u);

    std::vector<uint8_t> px(4 * 4 * 4, 0xFF);
    OpenXrSurface s;
    std::memset(&s, 0, sizeof s);
    s.size = sizeof s;
    s.width = s.height = 4;
    s.orientation[3] = 1;
    s.width_m = s.height_m = 1;
    s.pixels = px.data();
    ASSERT_EQ(psx_openxr_surface_valid(&s), 1);
    EXPECT_EQ(psx_mod_openxr_surface(&s), 0);  // no session
    OpenXrSurface got;
    EXPECT_EQ(psx_openxr_surface_get(0, &got), 0);

    // Forwarded: input, hands and recentring reach the front end.
    OpenXrInput in;
    std::memset(&in, 0, sizeof in);
    in.size = sizeof in;
    ASSERT_EQ(psx_mod_openxr_input(&in), 1);
    const uint64_t seq = in.sequence;
    OpenXrHands h;
    std::memset(&h, 0, sizeof h);
    h.size = sizeof h;
    ASSERT_EQ(psx_mod_openxr_hands(&h), 1);
    const uint64_t recentred = psx_mod_openxr_recenter();
    EXPECT_GT(recentred, h.sequence);
    ASSERT_EQ(psx_mod_openxr_hands(&h), 1);
    EXPECT_EQ(h.sequence, recentred);

    // During a pass the entry points that would feed the frame refuse.
    glr::s_pass_active = 1;
    EXPECT_EQ(psx_mod_openxr_input(&in), 0);
    EXPECT_EQ(in.sequence, seq);
    psx_openxr_test_set_frame(1, 1, 0, nullptr, nullptr);
    EXPECT_EQ(psx_mod_openxr_surface(&s), 0);
    glr::s_pass_active = 0;
    EXPECT_EQ(psx_mod_openxr_surface(&s), 1);  // the same surface, into an open frame
    EXPECT_EQ(psx_openxr_surface_get(0, &got), 1);
}

// Run in a fresh process per value: the choice is read once.
TEST(ModVrMirror, DISABLED_PrintsTheChoice) {
    std::printf("mirror mode %d active %d\n", xr_mirror_mode(), xr_mirror_active());
}

TEST(ModVrMirror, DesktopMirrorChoice) {
    const struct {
        const char* env;
        int mode;
    } cases[] = {{"", 1},         {"PSX_VR_DESKTOP_MIRROR=both", 2}, {"PSX_VR_DESKTOP_MIRROR=sbs", 2},
                 {"PSX_VR_DESKTOP_MIRROR=2", 2}, {"PSX_VR_DESKTOP_MIRROR=Right", 1}, {"PSX_VR_DESKTOP_MIRROR=right", 3},
                 {"PSX_VR_DESKTOP_MIRROR=r", 3}, {"PSX_VR_DESKTOP_MIRROR=0x", 0}, {"PSX_VR_DESKTOP_MIRROR=", 1},
                 {"PSX_VR_DESKTOP_MIRROR=bothx", 1}};
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(cvx_test::run_in_fresh_process("ModVrMirror.DISABLED_PrintsTheChoice", c.env, &out), 0) << out;
        // No session runs, so the mirror is never active.
        EXPECT_NE(out.find("mirror mode " + std::to_string(c.mode) + " active 0"), std::string::npos) << c.env << out;
    }
}

}  // namespace
