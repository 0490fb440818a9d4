// State shared by the widescreen layer's source files. All of it lives for the process and is
// touched only on the emulation thread.
#pragma once

#include <cstdint>

#include "widescreen/widescreen.h"

namespace cvx_ws {

// Options of the layer.
struct Options {
    int full_2d = 0, auto_ui_squash = 0, auto_ui_in_place = 0, auto_ui_proportional = 0;
    int gte_game_mode = 0, nw_hud_corners = 0, nw_hud_tag_rects = 0, nw_textured_edges = 0;
    uint32_t gameplay_addr = 0;
    int32_t gameplay_values[16] = {};
    int gameplay_count = 0;
    int (*native_scene)(void) = nullptr;
    int (*world_scene)(void) = nullptr;
    int (*retained_scene)(void) = nullptr;
    uint32_t anchor_addr = 0;
    int hud_sprt = 0;
    uint32_t nw_left_hud_lo = 0, nw_left_hud_hi = 0;
    // view
    WsView view{};
    int64_t view_frame = -1;
    int view_manual = 0;
    uint32_t view_camera = 0, view_min = 0, view_max = 0, view_active = 0;
    int view_bounds_override = 0, view_bounds_min = 0, view_bounds_max = 0;
};
extern Options g_opt;

struct LocalViewport {
    int cfg = 0, slot = 0, native = 0;
    uint32_t state_addr = 0;
    int32_t state_values[16] = {};
    int state_count = 0;
    int view_only = 0, view_scope = 0;
};
extern LocalViewport g_lv;

// Tables read by the evaluators.
extern int32_t g_cull_guard_pixels, g_activation_guard_pixels;
extern int g_precise_nclip_cfg;

// A 32-bit guest word read without side effects: RAM (mirrors folded) and the scratchpad
// answer their contents, any other address 0. Configured addresses come from game.toml and
// mods, so a wrong one must never reach a device register.
uint32_t peek_word(uint32_t address);
uint16_t peek_half(uint32_t address);
uint8_t peek_byte(uint32_t address);

// The frame clock (the host's vblank counter).
int64_t frame_now();

// Display width from the GP1 range and resolution bits: 368 for the 368 mode without a range,
// the nominal width for an empty range, 4 for a computed 0, capped at 640.
int gp1_display_width();
bool wide_aspect();
bool local_gate_passes();
bool local_split_in_force();
// Usable half viewport: writes W (the display-info width) and the display x.
bool half_viewport_usable(int* w, int* display_x);

}  // namespace cvx_ws
