// The vertical-split detection, the local viewport's layout and width sites, and GTE screen
// tracking. The local viewport is only switched on by a netplay session, which this edition does
// not have, so these tests switch it on directly.
#include <cstring>

#include "gpu/gpu_vblank.h"
#include "ws_fixture.h"

using ws_test::WsTest;

namespace {

void draw_area(int left, int right) {
    draw_area_left = left;
    draw_area_right = right;
    draw_area_top = 0;
    draw_area_bottom = 239;
    split_trace_note_draw_area();
}

// The GPU core's vblank roll of the trace into the ages.
void vblank() { gpu_vblank_tick(); }

}  // namespace

TEST_F(WsTest, SplitIsRecognisedAtTheFirstVblankAndForgottenAtTheNinth) {
    draw_area(0, 159);
    draw_area(160, 319);
    vblank();
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 0);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    for (int frame = 1; frame <= 9; ++frame) {
        draw_area(0, 159);  // only the left half from now on
        vblank();
        EXPECT_EQ(split_recent_right_age, frame);
        EXPECT_EQ(gpu_last_frame_vertical_split_screen(), frame <= 8 ? 1 : 0) << frame;
    }
}

TEST_F(WsTest, HalfToleranceAndSizeChange) {
    struct Case {
        const char* name;
        int left, right;
        uint8_t left_seen, right_seen;
    } cases[] = {
        {"0..150 is the left half (tolerance 10)", 0, 150, 1, 0},
        {"170..319 is the right half", 170, 319, 0, 1},
        {"0..140 is not", 0, 140, 0, 0},
        {"the whole display is neither", 0, 319, 0, 0},
    };
    for (const Case& c : cases) {
        std::memset(&split_trace_this, 0, sizeof split_trace_this);
        draw_area(c.left, c.right);
        EXPECT_EQ(split_trace_this.left_seen, c.left_seen) << c.name;
        EXPECT_EQ(split_trace_this.right_seen, c.right_seen) << c.name;
    }
    // A size change: both ages 255, then 0 for the half drawn in that frame.
    std::memset(&split_trace_this, 0, sizeof split_trace_this);
    draw_area(0, 159);
    draw_area(160, 319);
    vblank();
    hres1 = 3;  // 640 wide
    draw_area(0, 319);
    vblank();
    EXPECT_EQ(split_recent_left_age, 0);
    EXPECT_EQ(split_recent_right_age, 255);
    // A 24-bit display notes nothing.
    display_depth = 1;
    std::memset(&split_trace_this, 0, sizeof split_trace_this);
    draw_area(0, 319);
    EXPECT_EQ(split_trace_this.display_w, 0);
}

TEST_F(WsTest, LocalViewportLayoutAt169) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    int x = -1, w = 0, total = 0, off = 0;
    EXPECT_EQ(ws_local_viewport_layout(&x, &w, &total, &off), 0) << "off until a session switches it on";
    gpu_ws_set_netplay_local_viewport(1, 1);
    EXPECT_EQ(ws_local_viewport_layout(&x, &w, &total, &off), 0) << "no split seen yet";
    draw_area(0, 159);
    draw_area(160, 319);
    vblank();
    ASSERT_EQ(ws_local_viewport_layout(&x, &w, &total, &off), 1);
    EXPECT_EQ(ws_widened_width(320), 427);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(off, 133);
    EXPECT_EQ(total, 426);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 160);
    EXPECT_EQ(ws_disp_w(), 160);
    EXPECT_EQ(ws_disp_x(), 160);
    EXPECT_EQ(ws_nw_configured_offset(), 133);
    EXPECT_EQ(ws_cull_half_width(), 80);
    gpu_ws_set_netplay_local_viewport(1, 0);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);
    // A state gate with values: the split counts only for them.
    const int32_t values[] = {1, 2, 3};
    gpu_ws_set_local_viewport_state_gate(0x80003000u, values, 3);
    psx_write_word(0x80003000u, 4);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    psx_write_word(0x80003000u, 2);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    gpu_ws_set_local_viewport_state_gate(0x80003000u, values, 0);
    psx_write_word(0x80003000u, 4);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1) << "a gate without values is off";
}

TEST_F(WsTest, LocalViewportWidthSiteInProjectionMode) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160) << "not configured";
    gpu_ws_set_netplay_local_viewport(1, 0);
    draw_area(0, 159);
    draw_area(160, 319);
    vblank();
    EXPECT_EQ(psx_ws_local_viewport_width(160), 214);  // ceil(160 * 4 / 3)
    EXPECT_EQ(psx_ws_local_viewport_width(150), 150);
    EXPECT_EQ(psx_ws_local_viewport_width(0), 0);
}

TEST_F(WsTest, GteScreenPointsAreRecentForEightFrames) {
    projection_16_9();
    gpu_ws_note_gte_sxy(10, 20);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(10, 20), 0) << "tracking off";
    EXPECT_EQ(gpu_ws_set_gte_sxy_tracking(5), 1);
    gpu_ws_note_gte_sxy(10, 20);
    gpu_ws_note_gte_sxy(-512, -256);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-512, -256), 1);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(512, 256), 1) << "the grid wraps";
    next_frame(8);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(10, 20), 1);
    next_frame();
    EXPECT_EQ(gpu_ws_gte_sxy_recent(10, 20), 0);
    // Not stamped while the frame is presented at 4:3.
    gpu_ws_set_full_2d(0);
    gpu_ws_note_gte_sxy(30, 40);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(30, 40), 0);
}
