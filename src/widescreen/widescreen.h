/* The widescreen layer: modes and display geometry, the per-frame 4:3 decision, the guest-code
 * cull-site tables and their evaluators, the aspect cone, local viewports and GTE screen
 * tracking. Everything runs on the emulation thread. The GPU-facing queries it also answers are
 * declared in gpu/ext/widescreen_hooks.h and gpu/ext/ws_gte_notes.h, what the interpreter asks of
 * the guest-code sites in core/ws_site_hooks.h. */
#ifndef CVX_WIDESCREEN_WIDESCREEN_H
#define CVX_WIDESCREEN_WIDESCREEN_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "core/ws_site_hooks.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/ext/widescreen_plugin_ops.h"
#include "gte/ws_gte_notes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Modes, options and geometry ---- */
typedef struct WsView {
    int32_t left, right, shift, pad_left, pad_right;
} WsView;

extern int ws_cfg_num, ws_cfg_den;
extern int ws_margin_override;
extern int g_ws_tex_edge_pct;

void gpu_ws_configure(int num, int den, int anchor, int hud_sprt, int mode);
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_auto_ui_in_place(int on);
void gpu_ws_set_auto_ui_proportional(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_gte_game_mode(int on);
void gpu_ws_set_nw_hud_corners(int on);
int gpu_ws_set_nw_hud_tag_rects(int on);
void gpu_ws_set_gameplay_state_gate(uint32_t address, const int32_t* values, int count);
void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active);
int gpu_ws_set_view_bounds_override(int on, int min, int max);
void gpu_ws_set_manual_view_anchor(int on, int shift);
void gpu_ws_set_margin_override(int pixels);
void gpu_ws_set_nw_textured_edges(int on, int percentage);
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi);
int gpu_ws_display_width(void);
int gpu_ws_configured_x_reveal(void);
int ws_nw_extra(void);
int ws_nw_present_width(void);
void ws_view_current(WsView* out);
void ws_view_packet(WsView* out);
int ws_display_viewport_draw_target(int* out_x);
/* Widened width of a display width: W scaled by (num/den)/(4/3), rounded to nearest. */
int ws_widened_width(int w);

/* ---- Scene classification ---- */
int ws_game_mode(void);
/* Sprite tagging's stamp (written by the tagger, read by the gameplay rule). */
void ws_note_sprite_tag(void);
/* The scene evidence the debug record shows: last frame's GTE vertices, sustained 3D, sprite tag. */
void ws_scene_debug_stamps(int64_t* gte_prev_verts, int64_t* sust_world3d, int64_t* last_tag);

/* ---- Cull-site tables ---- */
int gpu_ws_set_cull_screen_x_sites(const uint32_t* addresses, int count);
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_count, const uint32_t* slti, int slti_count,
                                   const uint32_t* range, int range_count);
int gpu_ws_set_bias_lower_cull_sites(const uint32_t* addresses, int count);
int gpu_ws_set_slti_lower_cull_sites(const uint32_t* addresses, int count);
int gpu_ws_set_negsub_cull_sites(const uint32_t* addresses, int count);
int gpu_ws_set_vxrange_cull_sites(const uint32_t* addresses, int count);
int gpu_ws_set_depth_cull_sites(const uint32_t* addresses, int count);
int gpu_ws_set_plane_nx_sites(const uint32_t* addresses, int count);
int gpu_ws_set_xclip_load_sites(const uint32_t* addresses, int count);
int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_count, const uint32_t* bgez, int bgez_count,
                                 const uint32_t* keep, int keep_count);
int gpu_ws_set_clip_edge_x_load_sites(const uint32_t* addresses, int count, int clip_edge_width);
void gpu_ws_set_cull_imms(const uint32_t* w_imms, int w_count, const uint32_t* h_imms, int h_count);
void gpu_ws_set_cull_guard_pixels(int n);
void gpu_ws_set_activation_guard_pixels(int n);
void gpu_ws_set_auto_hooks(int auto_cull, int auto_backdrop);
int psx_ws_auto_backdrop_on(void);
void gpu_ws_set_local_viewport_width_sites(const uint32_t* addresses, int count);
void psx_ws_set_backdrop_sites(const uint32_t* addresses, int count);
void gpu_ws_set_masked_reject_sites(const uint32_t* addresses, const uint32_t* expected, const uint32_t* masks,
                                    int count);
void gpu_ws_set_packed_x_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_cull_keep_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* results,
                                int count);
void gpu_ws_set_signed_x_bound_sites(const uint32_t* addresses, const uint32_t* expected, int count);
/* Four entries per input in each of the three fold arrays. */
void gpu_ws_set_sxy_cull_sites(const int32_t* kinds, const uint32_t* fold_addresses, const uint32_t* fold_expected,
                               const uint32_t* vertex_regs, const uint32_t* consumer_addresses,
                               const uint32_t* consumer_expected, int count);
int psx_mod_set_native_wide_nclip_sites(const uint32_t* addresses, const uint32_t* instructions, int count);
int psx_mod_set_native_wide_nclip_previous_site(uint32_t address, uint32_t instruction);
int psx_mod_set_native_wide_nclip_zero_sites(const uint32_t* addresses, const uint32_t* instructions, int count);
uint64_t gpu_ws_native_wide_nclip_rescues(void);


/* ---- Margin and evaluators: core/ws_site_hooks.h ---- */

/* ---- Aspect cone, angle widening and cull scale ---- */
void gpu_ws_set_angle_sites(const uint32_t* addresses, const uint32_t* expected, int count);
void gpu_ws_set_cull_scale_sites(const uint32_t* addresses, const uint32_t* expected, const int32_t* operand_flags,
                                 const int32_t* half_extents, int count);
void gpu_ws_set_aspect_cone(const uint32_t* addresses, const uint32_t* expected, const int32_t* cosines,
                            const int32_t* object_regs, const int32_t* x_regs, const int32_t* z_regs,
                            const int32_t* y_regs, const uint8_t* queue_guards, int count, uint32_t forward_addr,
                            const int32_t* forward_offsets, int32_t object_type_offset, int32_t hysteresis_pixels,
                            int32_t queue_reserve, const uint32_t* queue_count_addrs,
                            const int32_t* queue_capacities, const uint32_t* queue_type_masks);
int32_t psx_ws_widen_angle_q12(int32_t a, int32_t m);
int32_t psx_ws_angle_widen(int32_t a);
int32_t psx_ws_cull_scale(int32_t x, int32_t e);
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t cos_q10, int32_t extra);
uint32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t vanilla, uint32_t object, int32_t x, int32_t z, int32_t y);
typedef struct WsAspectConeSiteDebug {
    uint32_t address;
    uint64_t counters[8];  /* calls, 4:3 identity, vanilla, visible, guard, hysteresis, outside, queue */
} WsAspectConeSiteDebug;
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out);
/* Global aspect-cone and angle counters, in the per-site order; angle: calls, 4:3 identity. */
void gpu_ws_aspect_cone_counters(uint64_t out[8]);
void gpu_ws_aspect_cone_queue_highwater(uint32_t out[3]);
void gpu_ws_angle_counters(uint64_t* calls, uint64_t* identity, uint32_t* max_vanilla, uint32_t* max_widened);

/* ---- Local viewports, vertical split, GTE screen tracking ---- */
void gpu_ws_set_netplay_local_viewport(int enable, int slot);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_local_view_only(int on);
void gpu_ws_set_local_view_scope(int on);
int gpu_ws_local_view_only(void);
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const int32_t* values, int count);
int ws_local_viewport_layout(int* out_x, int* out_width, int* out_total, int* out_offset);
int gpu_ws_netplay_local_viewport_width(void);
int gpu_ws_netplay_local_viewport_base_x(void);
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int* out_split, int* out_left_age, int* out_right_age);
int gpu_ws_set_gte_sxy_tracking(int on);
int gpu_ws_gte_sxy_recent(int x, int y);



/* ---- Packet tags and primitive roles ---- */
typedef struct WsTagStats {
    uint64_t tag_calls, tag_rejected, hit, stale, guard_mismatch;
    uint32_t last_tag_frame, last_hit_frame;
} WsTagStats;
extern WsTagStats ws_hud_tag_stats, ws_background_tag_stats;
extern int ws_reveal_edge_tags_used;
/* Taggers take the guest address of a packet's node (its header word). */
void gpu_ws_tag_hud_prim(uint32_t node, int32_t side);
void gpu_ws_tag_hud_prim_projected(uint32_t node, int32_t side);
void gpu_ws_tag_screen_prim(uint32_t node, int32_t anchor);
void gpu_ws_tag_tiled_strip(uint32_t node, int32_t anchor, int32_t period, int32_t tile_width);
void gpu_ws_tag_stretched_prim(uint32_t node, int32_t x0, int32_t x1, int32_t anchor0, int32_t anchor1);
void psx_ws_sprite_tag(CPUState* cpu);
/* game.toml's sprite-tag functions: the interpreter and the dispatcher run psx_ws_sprite_tag at
 * each entry of these guest functions (compiled code calls it itself through its callback table).
 * Replaces the previous list; an empty list arms nothing. */
void gpu_ws_set_sprite_tag_funcs(const uint32_t* addresses, int count);
void gpu_ws_tag_black_reveal_rect(uint32_t node);
void gpu_ws_tag_repeat_rect(uint32_t node, int32_t period);
void gpu_ws_tag_feedback_rect(uint32_t node);
void gpu_ws_tag_screen_mask_quad(uint32_t node);
void gpu_ws_tag_reveal_edge_quad(uint32_t node, uint32_t sides);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t node, float scale);
void gpu_ws_tag_hud_primitive(uint32_t node, int32_t side);
void gpu_ws_tag_world_primitive(uint32_t node, int32_t flag);
int ws_explicit_hud_anchor_ex(int* side, int* projected);
void gpu_ws_get_tag_stats(WsTagStats* hud, WsTagStats* background);
void gpu_ws_get_role_stats(WsTagStats* hud, WsTagStats* world);
void ws_bg_phase_note(uint32_t opcode);

/* ---- UI prepass and HUD squash ---- */
typedef struct WsUiGroupRecord {
    int32_t family_key, x, w, y, h, anchor, group;
} WsUiGroupRecord;
extern uint32_t ws_ui_prepass_rank;
extern int ws_auto_ui_dense;
extern int ws_shared_ui_copy;
extern uint64_t ws_auto_ui_candidate_count, ws_auto_ui_transform_count;
int ws_ui_anchor_for_bounds(int x, int w, int width);
void ws_ui_group_assign(WsUiGroupRecord* records, int count, int width, int dense, int in_place);
/* The prepass as the members of a JSON object (no braces); returns the length written. */
int psx_ws_ui_groups_json(char* buffer, int size);
int ws_projection_hud_anchor_ex(int* x, int* projected);
int32_t ws_projected_hud_shift(int32_t anchor);
int32_t ws_shared_ui_delta(void);
int gpu_ws_copy_presented_ui(uint32_t address, const uint32_t* words, int word_count, int32_t* xs, int32_t* ys, int n,
                             int rect);

/* ---- Native-wide drawing ---- */
extern int s_native_wide_projection_correction;
extern uint64_t s_native_wide_projection_vertices;
void psx_mod_set_native_wide_projection_correction(int flag);
int gpu_ws_native_wide_projection_correction(uint64_t* count);
/* Does nothing: near clipping is not a native-wide option here. */
void psx_mod_set_native_wide_near_clip(int flag);
/* Whether a host 2D-background arena is installed. */
int gpu_ws_bg2d_host_arena_installed(void);

/* ---- Native-wide backdrop ---- */
extern int32_t g_ws_bd_margin;
extern int ws_nw_backdrop, ws_nw_flat_backdrop, ws_nw_phase_backdrop;
extern int ws_background_tags_used;
extern int g_dbg_mode;
extern uint32_t g_dbg_lo, g_dbg_hi, g_dbg_clut;
extern uint64_t g_dbg_match_n, g_dbg_match_tagged;
extern uint32_t g_ws_bd_src_lo, g_ws_bd_src_hi;
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_nw_phase_backdrop(int on);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_adaptive_backdrop_preload(int on);
int psx_ws_backdrop_ring_json(char* buffer, int size);
void gpu_ws_tag_background_prim(uint32_t node);
int gpu_ws_background_stretch_active(void);
int gpu_ws_background_requires_full_composite(void);
/* Once per host frame: publishes the last frame's debug-gate matches and backdrop-pass counts
 * (g_dbg_match_n, g_dbg_match_tagged, g_bdg_applied, g_bdg_prims) and starts counting anew. */
void psx_ws_dbg_gate_frame_snapshot(void);
void ws_bdx_evaluate(void);
typedef struct WsBackdropDebug {
    int32_t veto;
    uint32_t eval_frame, rects, last_short;
    int32_t full, short_, x[2], reveal;
    uint32_t canon_pct, left_pct, right_pct;
    uint64_t evaluations, short_frames;
} WsBackdropDebug;
int gpu_ws_get_backdrop_debug(WsBackdropDebug* out);

/* ---- Camera view, view layers, 2D background streaming ---- */
extern uint32_t g_bg2d_host_base, g_bg2d_host_size;
extern uint64_t g_bg2d_host_generation;
extern int g_bg2d_native_cols;
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           uint32_t ring_cols, uint32_t layer_count, uint32_t layer_struct_stride, uint32_t packet_cap);
int gpu_ws_bg2d_set_parent_links(int on);
int gpu_ws_kvx2_set_freshfix(int on);
int gpu_ws_kvx2_freshfix_get(void);
int gpu_ws_kvx2_refill_cols(void);
void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size);
void ws_view_sample(void);
void gpu_ws_bg2d_begin_view_layer(int index, uint32_t address, uint32_t independent_mask);
void gpu_ws_bg2d_end_view_layer(int index, uint32_t end_address);
int gpu_ws_bg2d_get_view(int index, WsView* out);
int psx_ws_bg2d_cols(int n);
int psx_ws_bg2d_startcol(int start, int mask);
int psx_ws_bg2d_startx(int x);
int psx_ws_bg2d_stream_left(int x);
int psx_ws_bg2d_stream_right(int x);
int psx_ws_bg2d_undercap(int count, int cap);
int psx_ws_kvx2_bg_cols(int n);
int psx_ws_kvx2_bg_startcol(int start, int mask);
int psx_ws_kvx2_bg_startx(int x);
int psx_ws_kvx2_bg_stream_left(int x);
int psx_ws_kvx2_bg_stream_right(int x);
int psx_ws_kvx2_bg_undercap(int count);
uint32_t psx_ws_kvx2_bg_bufbase(uint32_t base);
void psx_ws_kvx2_bg_refill_all(void);
void psx_ws_kvx2_bg_stage_init(void);
/* Compares the native ring columns with the block map: cells compared; differences out. */
int gpu_ws_kvx2_validate(int* mismatches);

/* ---- Census and debug record ---- */
int gpu_ws_census_set(int on);
uint64_t gpu_ws_census_seq(void);
/* Writes the census rows of frames [first, last] as CSV to `path`: rows written, 0 when the
 * ring was never allocated (no file is created), -1 when the file cannot be opened. The path
 * is taken as given: its only caller, the debug server's census command, confines client paths
 * to its dump folder before calling. */
long long gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char* path);
typedef struct WsDebugInfo {
    int32_t configured, active, game_mode, present_native_43, x_margin, activation_margin;
    int32_t squash[2];
    int32_t mode, nw_extra, view_anchor, view_left, view_right, view_shift, view_padding[2];
    uint64_t cur_frame;
    uint64_t bg2d_generations;
    int64_t last_tag_frame, last_3d_frame, gte_verts, last_world3d_frame, ovh_prims, last_ovh_frame;
    struct {
        int32_t configured, in_place, dense, ot_rank;
        uint64_t candidates, transforms;
    } auto_ui;
    struct {
        uint64_t calls, identity_43, vanilla_keep, visible_keep, guard_keep, hysteresis_keep, outside_reject,
            queue_reject;
        uint32_t queue_highwater[3];
    } aspect_cone;
    struct {
        uint64_t calls, identity_43;
        uint32_t max_vanilla, max_widened;
    } terrain_angle;
    WsBackdropDebug backdrop;
} WsDebugInfo;
void gpu_ws_get_debug(WsDebugInfo* out);

/* Resets every setting and table to power-on values (tests and a new configuration). */
void gpu_ws_reset_all(void);

#ifdef __cplusplus
}
#endif

#endif
