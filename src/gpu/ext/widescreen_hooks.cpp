// The drawing side of the widescreen layer that is not built yet: HUD squash, native-wide
// pieces, packet tags and the backdrop. Every adjustment leaves the primitive as the game drew it
// and every classification answers "not tagged, not backdrop". The layer's modes, geometry,
// 4:3 decision and split detection live in src/widescreen/.
#include "gpu/ext/widescreen_hooks.h"

#include <algorithm>
#include <cstring>

#include "debug/debug_hooks.h"
#include "gpu/gpu.h"

extern "C" {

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
int psx_ws_prim_is_tagged(void) { return 0; }
int psx_ws_prim_in_backdrop(void) { return 0; }
uint32_t ws_bg2d_host_packet(void) { return 0; }

}  // extern "C"
