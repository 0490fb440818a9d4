/* The widescreen layer as the GPU consults it on every primitive; all of it is the layer's own
 * (src/widescreen/). With widescreen off every adjustment answers after one test. */
#ifndef CVX_GPU_EXT_WIDESCREEN_HOOKS_H
#define CVX_GPU_EXT_WIDESCREEN_HOOKS_H

#include <stdint.h>

#include "gte/ws_gte_notes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 off, 1 projection widescreen, 2 native wide (set by gpu_ws_configure). */
extern int ws_mode;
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

/* 1 while native wide draws the displayed picture. */
int ws_native_wide_active(void);
/* 1 and the local viewport's x when the drawing area lies in its half of a split screen. */
int ws_local_viewport_draw_target(int* out_x);

/* Cull bounds: the drawing area, widened by the margins while native wide draws the picture. */
void draw_area_host_x_bounds(int* left, int* right);
/* 1 when the inclusive box lies entirely outside the drawing area. */
int draw_area_out_bbox(int x_min, int y_min, int x_max, int y_max);
/* 1 when the rectangle is outside the drawing area or has w <= 0 or h <= 0. */
int draw_area_out_rect(int x, int y, int w, int h);
/* 1 when triangle (i, 1, j) spans 1024+ in x or 512+ in y, unless native-wide projection
 * correction vouches for every vertex. */
int gpu_triangle_rejected(const int32_t* x, const int32_t* y, int i, int j);
/* Native-wide projection correction applies to the triangle being prepared (correction on,
 * native wide shown, a positive offset). */
extern int s_native_wide_projection_correction;
int ws_nw_projection_rescue_active(void);
/* A vertex the game clamped at x = -1024 or 1023: 1 and its precise 16.16 x when the precise
 * value of its word at `source` (same y) lies beyond the clamp; counted as a corrected vertex. */
int ws_nw_rescue_clamped_vertex(uint32_t source, uint32_t word, int32_t raw_x, int32_t raw_y, int32_t* exact_x);

/* Vertex adjustments (HUD squash, screen tags, backdrop stretch, native-wide corners). */
void ws_auto_ui_transform_part(int32_t* x, int32_t* y);
void ws_auto_ui_transform_quad(int32_t* x, int32_t* y);
void ws_screen_transform_quad(int32_t* x, int32_t* y);
/* Stretches a full-screen backdrop quad (x in place, u its texture x) to the widened picture. */
void ws_nw_backdrop_stretch_quad(int32_t* x, const int32_t* u);
void ws_nw_hud_shift_vertices(int32_t* x, int32_t* y, int count);
int ws_auto_ui_transform_rect(int* x, int* y, int* w, int* h);
int ws_sprt_fixed_transform(int* x, int* y, int n, int* h);
int ws_nw_hud_shift(int x, int w);
int ws_tagged_anchor(int* anchor);
int ws_nw_radial_mask_transform(int32_t* x, int32_t* y);
int ws_nw_reveal_edges(int words);
/* Native-wide margin width for the current drawing area: the offset while native wide draws
 * the displayed picture, else 0. */
int ws_nw_margin_width(void);
/* Margin pieces (x, y, w, h in vertex coordinates, left first) of a reveal-edge quad with the
 * answered sides, or of a tagged screen-mask quad; returns their number (0 to 2). */
int ws_nw_reveal_pieces(const int32_t* x, const int32_t* y, int sides, int32_t* out);
int ws_nw_screen_mask_tagged(void);
/* Native wide draws the displayed picture and the executing rectangle carries a black-reveal tag. */
int ws_nw_black_reveal_tagged(void);
/* The executing packet's prepass item is drawn once per half of a split screen. */
int ws_shared_ui_packet(void);
extern int ws_shared_ui_copy;
/* Set by the first tiled-strip tag: until then no packet is asked for its strip copies. */
extern int ws_tiled_strip_tags_used;
/* The executing packet's tiled-strip copies (projection widescreen under squash, fresh strip tag
 * with matching words): the x offsets n * period (n != 0) of every copy whose tile
 * [xmin + n * period, + tile width) overlaps the span that squashes onto the whole display, at
 * most cap of them; 0 when the packet is no tiled strip. */
int ws_tiled_strip_offsets(int32_t xmin, int32_t* dx, int cap);
/* While copies are drawn from shifted packet words, the tag lookups keep proving the packet by
 * the fingerprint of its words as sent. */
void ws_tiled_strip_copy_begin(void);
void ws_tiled_strip_copy_end(void);
/* Native wide: the executing packet's view to the wide surface (a zero view for HUD-anchored and
 * left-HUD packets without a world role). */
void ws_nw_apply_packet_view(void);
/* Size of the host 2D-background arena (0: none) and whether the executing packet's x is read
 * as 16 bits (a column packet of the arena, or a world-role packet in native wide). */
extern uint32_t g_bg2d_host_size;
int ws_wide_x_packet(void);
/* After a textured rectangle: its native-wide feedback extension when it carries a feedback tag. */
void ws_nw_feedback_after_rect(int x, int y, int w, int h, int u, int v);
/* The backdrop detector's per-command bookkeeping (mode 2 only). */
void ws_bdx_note_command(uint32_t opcode);
int ws_nw_screen_mask_pieces(const int32_t* x, const int32_t* y, int32_t* out);
/* After a textured rectangle (drawing coordinates): its repeats in the native-wide margins when
 * it carries a repeat tag. */
void ws_repeat_textured_rect_reveal(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y);
/* Non-zero when the four vertices form an axis-aligned rectangle. */
int ws_axis_aligned_quad(const int32_t* x, const int32_t* y);
int native_wide_projective_draw(void);
int ws_local_viewport_divider(int x0, int y0, int x1, int y1, uint16_t colour, int semi);
void ws_nw_sync_target(void);
void split_trace_note_draw_area(void);
int psx_ws_prim_is_tagged(void);
int psx_ws_prim_in_backdrop(void);
uint32_t ws_bg2d_host_packet(void);
/* The texture bank a host backdrop packet of the second kind names (upper half of its word at
 * offset 16), else 0. */
int ws_bg2d_host_packet_bank(void);
int ws_disp_w(void);
int ws_disp_x(void);
int ws_nw_offset(void);
int ws_nw_configured_offset(void);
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
