// The GL frame probes: with frame tracing asked for, each present is measured by timer queries
// read four presents later into a ring of frame records that the aggregate and the latest-GPU
// read-outs summarise; without it the probes stay off and report no data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "../debug/debug_client.h"
#include "gl_session.h"

namespace {

using S = GlSession;

/* One frame: a textured and an untextured triangle inside the displayed area, then a present. */
void frame() {
    S::gp0({0x25808080, S::xy(10, 10), 0, S::xy(40, 10), (((2u << 7) | 8u) << 16) | 1u, S::xy(10, 40), 0x0100});
    S::gp0({0x20FF0000, S::xy(50, 10), S::xy(80, 10), S::xy(50, 40)});
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
}

TEST(GlPerf, FrameRecordsFromTheFifthPresentOnAndTheirAggregate) {
    setenv("PSX_FRAME_TRACE", "1", 1);
    unsetenv("PSX_GL_PERF");
    S s;
    ASSERT_EQ(s.open(1), 1);
    ASSERT_EQ(gl_renderer_perf_probes_on(), 1);
    double ratio = -1.0;
    const uint64_t prims0 = gl_renderer_perf_prim_split(&ratio);
    S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
    double out[18];
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, out), 0) << "the first four presents give no record";
    EXPECT_EQ(out[0], 0.0);
    double scene = -1, present = -1;
    int age = -2;
    EXPECT_EQ(gl_renderer_perf_latest_gpu(&scene, &present, &age), 0);
    frame();
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, out), 1);
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_EQ(gl_renderer_perf_aggregate(-1, out), 6);
    EXPECT_EQ(out[0], 6.0);
    EXPECT_GT(out[1], 0.0);                      // time between presents
    EXPECT_GE(out[2], out[1]);                   // max >= mean
    EXPECT_GE(out[5], 0.0);                      // scene GPU time
    EXPECT_GE(out[6], out[5]);
    EXPECT_GE(out[8], out[7]);
    EXPECT_EQ(out[9], 2.0);                      // two primitives a frame
    EXPECT_GE(out[14], 1.0);                     // at least one textured-batch flush a frame
    EXPECT_EQ(gl_renderer_perf_aggregate(1, out), 0) << "no native-wide presents";
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(gl_renderer_perf_aggregate(0, out), 6);
    EXPECT_EQ(gl_renderer_perf_latest_gpu(&scene, &present, &age), 1);
    EXPECT_GE(scene, 0.0);
    EXPECT_GE(present, 0.0);
    EXPECT_GE(age, 0);
    uint64_t all = 0, tex = 0;
    gl_renderer_scene_prim_counts(&all, &tex);
    EXPECT_EQ(all - prims0, 20u);
    EXPECT_EQ(gl_renderer_perf_prim_split(&ratio), all);
    EXPECT_GT(ratio, 0.0);
    EXPECT_LT(ratio, 1.0);
    // The debug server's read-outs of the same data.
    const int port = cvx_test::test_server_port();
    const std::string perf = cvx_test::ask(port, "{\"cmd\":\"frame_perf\",\"id\":7}\n");
    EXPECT_EQ(perf.rfind("{\"id\":7,\"ok\":true,\"samples\":6,\"wide_frames\":0,\"frames_4_3\":6,\"tex_frac\":0.", 0), 0u)
        << perf;
    EXPECT_NE(perf.find(",\"prims_avg\":2},\"wide_16_9\":{\"n\":0,"), std::string::npos) << perf;
    EXPECT_NE(perf.find(",\"a4_3\":{\"n\":6,"), std::string::npos) << perf;
    EXPECT_EQ(perf.substr(perf.size() - 3), "}}\n") << perf;
    const std::string sites = cvx_test::ask(port, "{\"cmd\":\"batch_sites\",\"id\":8}\n");
    EXPECT_NE(sites.find("[9984,"), std::string::npos) << sites;  // the present's textured-batch flush
}

TEST(GlPerf, OffWithoutFrameTracingOrWithPerfZero) {
    for (const char* perf : {"", "0"}) {
        SCOPED_TRACE(perf);
        if (*perf) {
            setenv("PSX_FRAME_TRACE", "1", 1);
            setenv("PSX_GL_PERF", perf, 1);
        } else {
            unsetenv("PSX_FRAME_TRACE");
            unsetenv("PSX_GL_PERF");
        }
        S s;
        ASSERT_EQ(s.open(1), 1);
        EXPECT_EQ(gl_renderer_perf_probes_on(), 0);
        S::gp0({0xE1000600, 0xE3000000, 0xE407FFFF, 0xE5000000});
        for (int i = 0; i < 6; ++i) frame();
        double out[18];
        EXPECT_EQ(gl_renderer_perf_aggregate(-1, out), 0);
        EXPECT_EQ(gl_renderer_perf_latest_gpu(nullptr, nullptr, nullptr), 0);
    }
    unsetenv("PSX_FRAME_TRACE");
    unsetenv("PSX_GL_PERF");
}

}  // namespace
