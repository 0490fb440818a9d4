// Least version of the widescreen layer: widescreen is off, so every adjustment leaves the
// primitive as the game drew it and every classification answers "not tagged, not backdrop".
#include "gpu/ext/widescreen_hooks.h"

#include <algorithm>
#include <cstring>

#include "debug/debug_hooks.h"
#include "gpu/gpu.h"

extern "C" {

int ws_mode = 0;
int ws_xnum = 1, ws_xden = 1;
int ws_clear_reveal = 0;
int s_bg_phase_frame = -1, s_bg_phase_over = 0;
int64_t ws_last_3d_stamp = -1000;
int64_t ws_ovh_frame = -1, ws_ovh_prev = -1, ws_last_ovh_stamp = -1000, ws_sust_ovh_stamp = -1000;
int ws_ovh_count = 0;
SplitTrace split_trace_this = {0, 0, 0, 0}, split_trace_last = {0, 0, 0, 0};
uint16_t split_recent_display_w = 0, split_recent_display_h = 0;
uint8_t split_recent_left_age = 255, split_recent_right_age = 255;

void draw_area_host_x_bounds(int* left, int* right) {
    *left = (int)draw_area_left;
    *right = (int)draw_area_right;
}

int draw_area_out_bbox(int x_min, int y_min, int x_max, int y_max) {
    int l, r;
    draw_area_host_x_bounds(&l, &r);
    return x_max < l || x_min > r || y_max < (int)draw_area_top || y_min > (int)draw_area_bottom;
}

int draw_area_out_rect(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return 1;
    return draw_area_out_bbox(x, y, x + w - 1, y + h - 1);
}

int gpu_triangle_rejected(const int32_t* x, const int32_t* y, int i, int j) {
    int32_t xs[3] = {x[i], x[1], x[j]}, ys[3] = {y[i], y[1], y[j]};
    int32_t w = *std::max_element(xs, xs + 3) - *std::min_element(xs, xs + 3);
    int32_t h = *std::max_element(ys, ys + 3) - *std::min_element(ys, ys + 3);
    return w >= 1024 || h >= 512;
}

void ws_auto_ui_transform_part(int32_t*, int32_t*) {}
void ws_auto_ui_transform_quad(int32_t*, int32_t*) {}
void ws_screen_transform_quad(int32_t*, int32_t*) {}
void ws_nw_backdrop_stretch_quad(int32_t*, int32_t*) {}
void ws_nw_hud_shift_vertices(int32_t*, int32_t*, int) {}
int ws_auto_ui_transform_rect(int*, int*, int*, int*) { return 0; }
int ws_sprt_fixed_transform(int*, int*, int, int*) { return 0; }
int ws_nw_hud_shift(int, int) { return 0; }
int ws_tagged_anchor(int*) { return 0; }
int ws_nw_radial_mask_transform(int32_t*, int32_t*) { return 0; }
int ws_nw_reveal_edges(int) { return 0; }

int ws_axis_aligned_quad(const int32_t* x, const int32_t* y) {
    // P0-P1 and P2-P3 horizontal edges, P0-P2 and P1-P3 vertical ones, or the transposed form.
    bool a = x[0] == x[2] && x[1] == x[3] && y[0] == y[1] && y[2] == y[3];
    bool b = y[0] == y[2] && y[1] == y[3] && x[0] == x[1] && x[2] == x[3];
    return a || b;
}

int native_wide_projective_draw(void) { return 0; }
int ws_local_viewport_divider(int, int, int, int, uint16_t, int) { return 0; }
void ws_nw_sync_target(void) {}
void split_trace_note_draw_area(void) {}
int psx_ws_prim_is_tagged(void) { return 0; }
int psx_ws_prim_in_backdrop(void) { return 0; }
uint32_t ws_bg2d_host_packet(void) { return 0; }

int ws_disp_w(void) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width;
}

int ws_disp_x(void) { return 0; }
int ws_nw_offset(void) { return 0; }
int ws_nw_configured_offset(void) { return 0; }
static int s_present_native_43 = 1;
int gpu_ws_present_native_43(void) { return s_present_native_43; }
void gpu_ws_set_present_native_43(int native) { s_present_native_43 = native != 0; }

void gpu_ws_reset_frame_state(void) {
    int64_t stamp = (int64_t)s_frame_count - 1000;
    ws_last_3d_stamp = ws_last_ovh_stamp = ws_sust_ovh_stamp = stamp;
    ws_ovh_frame = ws_ovh_prev = -1;
    s_bg_phase_frame = -1;
    s_bg_phase_over = 0;
    ws_ovh_count = 0;
    std::memset(&split_trace_this, 0, sizeof split_trace_this);
    split_recent_left_age = split_recent_right_age = 255;
}

}  // extern "C"
