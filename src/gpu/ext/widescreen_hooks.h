/* The widescreen layer as the GPU consults it on every primitive. Modes, geometry, the 4:3
 * decision and the split detection are the layer's own (src/widescreen/); the vertex transforms,
 * tags and native-wide pieces are not built yet and leave primitives as drawn. */
#ifndef CVX_GPU_EXT_WIDESCREEN_HOOKS_H
#define CVX_GPU_EXT_WIDESCREEN_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 off, 1 projection widescreen, 2 native wide (set by gpu_ws_configure). */
extern int ws_mode;
/* Horizontal squash ratio of the auto-UI layer (equal: no squash). */
extern int ws_xnum, ws_xden;
/* Clear-on-reveal option consulted by GP1 03h. */
extern int ws_clear_reveal;
/* Scene stamps the GPU's command bookkeeping writes. */
extern int s_bg_phase_frame, s_bg_phase_over;
extern int64_t ws_last_3d_stamp;
extern int64_t ws_ovh_frame, ws_ovh_prev, ws_last_ovh_stamp, ws_sust_ovh_stamp;
extern int ws_ovh_count;

/* This frame's split-screen trace and the ages of its two sides. */
typedef struct SplitTrace {
    uint8_t left_seen, right_seen;
    uint16_t display_w, display_h;
} SplitTrace;
extern SplitTrace split_trace_this, split_trace_last;
extern uint16_t split_recent_display_w, split_recent_display_h;
extern uint8_t split_recent_left_age, split_recent_right_age;

/* Cull bounds: draw_area_left / draw_area_right (not widened: no native-wide layout). */
void draw_area_host_x_bounds(int* left, int* right);
/* 1 when the inclusive box lies entirely outside the drawing area. */
int draw_area_out_bbox(int x_min, int y_min, int x_max, int y_max);
/* 1 when the rectangle is outside the drawing area or has w <= 0 or h <= 0. */
int draw_area_out_rect(int x, int y, int w, int h);
/* 1 when triangle (i, 1, j) spans 1024+ in x or 512+ in y (no native-wide rescue here). */
int gpu_triangle_rejected(const int32_t* x, const int32_t* y, int i, int j);

/* Vertex adjustments: identity here. */
void ws_auto_ui_transform_part(int32_t* x, int32_t* y);
void ws_auto_ui_transform_quad(int32_t* x, int32_t* y);
void ws_screen_transform_quad(int32_t* x, int32_t* y);
void ws_nw_backdrop_stretch_quad(int32_t* x, int32_t* y);
void ws_nw_hud_shift_vertices(int32_t* x, int32_t* y, int count);
int ws_auto_ui_transform_rect(int* x, int* y, int* w, int* h);
int ws_sprt_fixed_transform(int* x, int* y, int n, int* h);
int ws_nw_hud_shift(int x, int w);
int ws_tagged_anchor(int* anchor);
int ws_nw_radial_mask_transform(int32_t* x, int32_t* y);
int ws_nw_reveal_edges(int words);
/* Non-zero when the four vertices form an axis-aligned rectangle. */
int ws_axis_aligned_quad(const int32_t* x, const int32_t* y);
int native_wide_projective_draw(void);
int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint16_t colour, int semi);
void ws_nw_sync_target(void);
void split_trace_note_draw_area(void);
int psx_ws_prim_is_tagged(void);
int psx_ws_prim_in_backdrop(void);
uint32_t ws_bg2d_host_packet(void);
int ws_disp_w(void);
int ws_disp_x(void);
int ws_nw_offset(void);
int ws_nw_configured_offset(void);
/* 0 in mode 0; otherwise 1 when this frame is presented at plain 4:3 (not gameplay, a menu, a
 * movie, a scene a mod marks native), 0 when it is widened. */
int gpu_ws_present_native_43(void);
/* Resets the layer's frame evidence as a GPU reset or a state load does (stamps to frame count
 * - 1000, latch and hold cleared, split traces cleared and ages 255). */
void gpu_ws_reset_frame_state(void);
/* Keeps and puts back the layer's scene evidence (projection counts, stamps, latch, hold) around
 * a render pass that replays the frame. */
void gpu_ws_scene_checkpoint_save(void);
void gpu_ws_scene_checkpoint_restore(void);

#ifdef __cplusplus
}
#endif

#endif
