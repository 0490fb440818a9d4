// Modes, aspect and display geometry.
#include "mods/mod_plugin_api.h"
#include "ws_fixture.h"

using ws_test::WsTest;

// The fixture resets the layer once per test, not per row, so each row also checks that a new
// configuration fully replaces the ratio and offset left by the row before.
TEST_F(WsTest, ConfigureSquashAndOffsets) {
    struct Case {
        const char* name;
        int num, den, mode;
        // The squash is 4:3 divided by the aspect, in lowest terms: 16:9 gives (4 * 9) / (3 * 16)
        // = 36/48 = 3/4.
        int xnum, xden, offset;
    } cases[] = {
        {"16:9 projection squashes 3/4", 16, 9, 1, 3, 4, 0},
        {"21:9 projection: 36/63 reduced", 21, 9, 1, 4, 7, 0},
        {"4:3 projection: no squash", 4, 3, 1, 1, 1, 0},
        {"16:9 native wide keeps 1/1, offset 53", 16, 9, 2, 1, 1, 53},
        {"0:0 behaves as 4:3", 0, 0, 2, 1, 1, 0},
        {"negative terms behave as 4:3", -16, -9, 2, 1, 1, 0},
    };
    for (const Case& c : cases) {
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_xnum, c.xnum) << c.name;
        EXPECT_EQ(ws_xden, c.xden) << c.name;
        EXPECT_EQ(ws_nw_configured_offset(), c.offset) << c.name;
    }
    // The fallback reaches the stored aspect terms too, not only the ratio derived from them.
    gpu_ws_configure(0, 0, 0, 0, 2);
    EXPECT_EQ(ws_cfg_num, 4);
    EXPECT_EQ(ws_cfg_den, 3);
}

TEST_F(WsTest, DisplayWidthFromTheGp1State) {
    struct Case {
        const char* name;
        uint32_t hres1, hres2, x1, x2;
        int width;
    } cases[] = {
        {"368 mode, empty range", 0, 1, 0, 0, 368},
        {"368 mode, a range", 0, 1, 100, 100 + 7 * 366, 368},
        {"divider 8, 2560 clocks", 1, 0, 500, 3060, 320},
        {"divider 10, empty range: nominal 256", 0, 0, 5, 5, 256},
        {"divider 4, nominal 640", 3, 0, 0, 0, 640},
        {"capped at 640", 3, 0, 0, 4000, 640},
        {"a computed 0 becomes 4", 1, 0, 100, 101, 4},
    };
    // The width is the clock range over the mode's divider: (3060 - 500) / 8 = 320. 4000 / 4 =
    // 1000 hits the cap, and 1 / 8 truncates to 0. In the 368 mode 7 * 366 clocks divide to 366,
    // yet 368 must come back, so the bare quotient is not the answer.
    for (const Case& c : cases) {
        hres1 = c.hres1;
        hres2 = c.hres2;
        h_display_x1 = c.x1;
        h_display_x2 = c.x2;
        EXPECT_EQ(ws_disp_w(), c.width) << c.name;
        EXPECT_EQ(gpu_ws_display_width(), c.width) << c.name;
    }
}

TEST_F(WsTest, NativeWideExtraFollowsThe43Decision) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    // No gameplay evidence: the frame is presented at 4:3, the offset still answers.
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // At 4:3 height, 16:9 widens 320 to about 426.7, which leaves 53 whole columns on each side.
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(gpu_ws_configured_x_reveal(), 53);
    EXPECT_EQ(ws_nw_offset(), 0);
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
    // No state gate is set, so this switch alone turns the frame into gameplay and lets the
    // configured offset take effect.
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(ws_nw_offset(), 53);
    EXPECT_EQ(ws_nw_extra(), 106);
    EXPECT_EQ(ws_native_wide_active(), 1);
    // Twice the truncated offset is added, 320 + 2 * 53, so the result is 426 and not 427.
    EXPECT_EQ(ws_nw_present_width(), 426);
    WsView v;
    ws_view_current(&v);
    EXPECT_EQ(v.left, 53);
    EXPECT_EQ(v.right, 53);
    EXPECT_EQ(v.shift, 0);
}

TEST_F(WsTest, ManualViewAnchor) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    struct Case {
        int shift;
        WsView want;
    } cases[] = {{100, {106, 0, 53, 0, 0}}, {-20, {33, 73, -20, 0, 0}}, {-500, {0, 106, -53, 0, 0}}};
    // The shift is clamped to the offset, -53 to 53, then added to the left margin and taken from
    // the right: -20 gives 53 - 20 = 33 and 53 + 20 = 73, while 100 becomes 53 and gives 106 and
    // 0.
    for (const Case& c : cases) {
        gpu_ws_set_manual_view_anchor(1, c.shift);
        WsView v;
        ws_view_current(&v);
        EXPECT_EQ(v.left, c.want.left) << c.shift;
        EXPECT_EQ(v.right, c.want.right) << c.shift;
        EXPECT_EQ(v.shift, c.want.shift) << c.shift;
        EXPECT_EQ(v.left + v.right + v.pad_left + v.pad_right, 2 * ws_nw_configured_offset());
    }
    // Stale after a frame without sampling: the default view again.
    next_frame(2);
    WsView v;
    ws_view_current(&v);
    EXPECT_EQ(v.shift, 0);
    EXPECT_EQ(v.left, 53);
    // The manual view also doubles the cull margin.
    EXPECT_EQ(psx_ws_x_margin(), 106);
}

TEST_F(WsTest, SettersNormaliseAndClamp) {
    EXPECT_EQ(gpu_ws_set_nw_hud_tag_rects(7), 1);
    // A range whose minimum exceeds its maximum is refused, while a single-point range is
    // accepted.
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 10, 5), 0);
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 5, 5), 1);
    int32_t values[20];
    for (int i = 0; i < 20; ++i) values[i] = i;
    // Only the first 16 values of a gate count: word 17 is not gameplay.
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Both 17 and 15 are in the list passed in, so only the cut after value 15 can tell them
    // apart. Full 2D stays off because it would make every frame count as gameplay.
    gpu_ws_set_gameplay_state_gate(0x80001000u, values, 20);
    psx_write_word(0x80001000u, 17);
    EXPECT_EQ(ws_game_mode(), 0);
    psx_write_word(0x80001000u, 15);
    EXPECT_EQ(ws_game_mode(), 1);
}

// The mod interface reaches the same state: its view anchor moves the view the presenter sees.
TEST_F(WsTest, ModEntryPointsForwardToTheLayer) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    psx_mod_set_widescreen_view_anchor(1, -20);
    WsView v;
    ws_view_current(&v);
    EXPECT_EQ(v.shift, -20);
    EXPECT_EQ(psx_mod_widescreen_view_x_margin(), 53);
    EXPECT_EQ(psx_mod_widescreen_x_margin(), 106) << "a manual view counts the offset twice";
    EXPECT_EQ(psx_mod_set_gte_sxy_tracking(1), 1);
    // Switching tracking on stamps nothing by itself, so a point that was never noted is not
    // recent.
    EXPECT_EQ(psx_mod_gte_sxy_recent(1, 1), 0);
}
