// The gr_ dispatch: backend selection and the HD texture bookkeeping around drawing calls.
#include <gmock/gmock.h>

#include "gpu/ext/hd_texture_hooks.h"
#include "gpu/gpu_fixture.h"

namespace {

// Drives the gr_ drawing calls over the recording backend and checks which HD texture hook calls
// they cause, in what order and with which arguments. SetUp installs a listener that appends each
// hook call to one static list; the tests filter that list by kind and clear it between phases, so
// a count covers only the draws since the last clear. Tests outside the fixture check how an
// unavailable renderer falls back to software and what the Vulkan stub returns.
struct HdCall {
    GpuHdHookCall call;
    std::vector<int> args;
    GpuUvBounds bounds;
};

std::vector<HdCall>& hd_calls() {
    static std::vector<HdCall> c;
    return c;
}

// Copies the arguments and bounds, so a record stays valid after the hook returns. A call without
// bounds is stored with default-built ones.
void listener(GpuHdHookCall call, const int* args, int count, const GpuUvBounds* bounds) {
    hd_calls().push_back({call, std::vector<int>(args, args + count), bounds ? *bounds : GpuUvBounds{}});
}

class GrTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        gpu_hd_textures_testing_configure(1, 1, listener);
        // The list is static and outlives a test, so calls left by an earlier test must be dropped
        // here.
        hd_calls().clear();
    }
    void TearDown() override {
        gpu_hd_textures_testing_configure(0, 0, nullptr);
        GpuTest::TearDown();
    }
    static std::vector<HdCall> of(GpuHdHookCall kind) {
        std::vector<HdCall> out;
        for (const auto& c : hd_calls())
            if (c.call == kind) out.push_back(c);
        return out;
    }
};

TEST(GrSelection, UnavailableRenderersFallBackToSoftware) {
    testing::internal::CaptureStdout();
    gr_set_backend(2);
    std::string out = testing::internal::GetCapturedStdout();
    // The three escaped bytes are the UTF-8 em dash; the message is compared byte for byte.
    EXPECT_EQ(out, "corvantix: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n");
    EXPECT_EQ(gr_backend(), 0);
    EXPECT_STREQ(gr_backend_table()->name, "software");

    testing::internal::CaptureStdout();
    gr_set_backend(1);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr("opengl requested but unavailable"));

    testing::internal::CaptureStdout();
    // A number that names no renderer ends at software as well, but without a message.
    gr_set_backend(7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(gr_backend(), 0);
}

TEST_F(GrTest, ZeroSizedRectangleDrawsButInvalidatesNothing) {
    gr_draw_flat_rect(10, 10, 0, 5, 0);
    EXPECT_EQ(calls_named("draw_flat_rect").size(), 1u);
    EXPECT_TRUE(of(GPU_HD_CALL_INVALIDATE).empty());
    gr_draw_flat_rect(10, 10, 4, 5, 0);
    auto inv = of(GPU_HD_CALL_INVALIDATE);
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0].args, (std::vector<int>{10, 10, 4, 5}));
}

TEST_F(GrTest, DrawOutsideTheAreaInvalidatesNothingAndInsideIsClipped) {
    gr_set_draw_area(100, 100, 199, 199);
    // The line ends at (50, 50), above and left of the area that starts at (100, 100), so no pixel
    // can change.
    gr_draw_line(0, 0, 50, 50, 0);
    EXPECT_TRUE(of(GPU_HD_CALL_INVALIDATE).empty());
    // The corners span x 90 to 120 and y 150 to 250. Clipped to the inclusive area, that leaves x
    // 100 to 120 and y 150 to 199, hence 21 by 50.
    gr_draw_flat_triangle(90, 150, 120, 150, 90, 250, 0);
    auto inv = of(GPU_HD_CALL_INVALIDATE);
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0].args, (std::vector<int>{100, 150, 21, 50}));
}

TEST_F(GrTest, ObservedRectangleBounds) {
    // Bounds are inclusive: u 10 with width 16 gives 10 to 25. In the first case 200 + 100 passes
    // 255, so the whole u range is reported. For scaled rectangles u1/v1 are exclusive ends, so
    // the mirrored run from 31 towards 15 touches 31 down to 16.
    struct Case {
        bool scaled;
        int u0, v0, u1, v1;  // for plain rectangles u1/v1 are w/h
        GpuUvBounds want;
    } cases[] = {
        {false, 200, 0, 100, 10, {0, 0, 255, 9}},     // crosses the page
        {true, 31, 0, 15, 8, {16, 0, 31, 7}},         // mirrored
        {false, 10, 20, 16, 16, {10, 20, 25, 35}},
    };
    for (const Case& c : cases) {
        // Needed for front() and back() below to belong to this case's draw.
        hd_calls().clear();
        if (c.scaled) gr_draw_textured_rect_scaled(0, 0, 16, 8, c.u0, c.v0, c.u1, c.v1, 0, 0, 0);
        else gr_draw_textured_rect(0, 0, c.u1, c.v1, c.u0, c.v0, 0, 0, 0);
        auto obs = of(GPU_HD_CALL_OBSERVE);
        ASSERT_EQ(obs.size(), 1u);
        EXPECT_EQ(obs[0].bounds.u_min, c.want.u_min);
        EXPECT_EQ(obs[0].bounds.v_min, c.want.v_min);
        EXPECT_EQ(obs[0].bounds.u_max, c.want.u_max);
        EXPECT_EQ(obs[0].bounds.v_max, c.want.v_max);
        // Observation comes before the draw, invalidation after it.
        EXPECT_EQ(hd_calls().front().call, GPU_HD_CALL_OBSERVE);
        EXPECT_EQ(hd_calls().back().call, GPU_HD_CALL_INVALIDATE);
    }
}

TEST_F(GrTest, ObservedTriangleBoundsTrimOnlyAxisAlignedMappings) {
    // Upper-left half of a 16x16 quad, u growing right and v growing down.
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    // Rotated mapping: u grows along the diagonal.
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 8, 8, 0, 16, 8, 16, 0, 0, 0);
    // The first triangle's u follows x alone and v follows y alone, so the end value 16 is trimmed
    // to 15. In the second, u and v both change along both axes, so the corner values 8 and 16
    // stay.
    auto obs = of(GPU_HD_CALL_OBSERVE);
    ASSERT_EQ(obs.size(), 2u);
    EXPECT_EQ(obs[0].bounds.u_max, 15);
    EXPECT_EQ(obs[0].bounds.v_max, 15);
    EXPECT_EQ(obs[1].bounds.u_min, 0);
    EXPECT_EQ(obs[1].bounds.u_max, 8);
    EXPECT_EQ(obs[1].bounds.v_max, 16);
}

TEST_F(GrTest, NoObservationUnderOpenGlAndPerspectiveKeepsFullRange) {
    // The triangle below is the axis-aligned one that is otherwise trimmed to 15; with perspective
    // set its u_max stays 16.
    gr_set_perspective_triangle(1, 1.0f, 0.5f, 0.5f);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    auto obs = of(GPU_HD_CALL_OBSERVE);
    ASSERT_EQ(obs.size(), 1u);
    EXPECT_EQ(obs[0].bounds.u_max, 16);
    hd_calls().clear();
    // Installs the same recording table under number 1, OpenGL, so only the backend number differs
    // from the draws above.
    gr_set_backend_table(&rec::table(), 1);
    gr_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 0, 0);
    EXPECT_TRUE(of(GPU_HD_CALL_OBSERVE).empty());
    EXPECT_EQ(of(GPU_HD_CALL_INVALIDATE).size(), 1u);
}

TEST_F(GrTest, CopiesAndUploadsAreBracketed) {
    gr_copy_rect(1, 2, 3, 4, 5, 6);
    ASSERT_EQ(hd_calls().size(), 2u);
    EXPECT_EQ(hd_calls()[0].call, GPU_HD_CALL_BEGIN_COPY);
    EXPECT_EQ(hd_calls()[0].args, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(hd_calls()[1].call, GPU_HD_CALL_END_COPY);
    hd_calls().clear();
    // A 2x1 upload needs a single data word, so the transfer starts and finishes within this call
    // and both upload hooks fire.
    gp0({0xA0000000u, 0, 0x00010002u, 0x00010001u});
    ASSERT_EQ(hd_calls().size(), 2u);
    EXPECT_EQ(hd_calls()[0].call, GPU_HD_CALL_BEGIN_UPLOAD);
    EXPECT_EQ(hd_calls()[1].call, GPU_HD_CALL_TRACK_UPLOAD);
    EXPECT_EQ(calls_named("vram_upload_open").size(), 2u);
}

}  // namespace

#include "gpu/vk_stub.h"

namespace {

TEST(VulkanStub, OffersNothingAndReportsAnEmptyList) {
    EXPECT_EQ(vk_backend_get(), nullptr);
    EXPECT_EQ(vk_renderer_init_context(nullptr), 0);
    char buf[3] = {'x', 'x', 'x'};
    // "[]" needs three bytes with its terminator. A shorter buffer is left untouched and gives 0;
    // otherwise the result is the length without the terminator.
    EXPECT_EQ(vk_perf_json(buf, 2, 0), 0);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(vk_perf_json(buf, 3, 0), 2);
    EXPECT_STREQ(buf, "[]");
}

}  // namespace
