/* The widescreen layer: modes and display geometry, the per-frame 4:3 decision, the guest-code
 * cull-site tables and their evaluators, the aspect cone, local viewports and GTE screen
 * tracking. Everything runs on the emulation thread. The GPU-facing queries it also answers are
 * declared in gpu/ext/widescreen_hooks.h and gpu/ext/ws_gte_notes.h (their long-standing home). */
#ifndef CVX_WIDESCREEN_WIDESCREEN_H
#define CVX_WIDESCREEN_WIDESCREEN_H

#include <stdint.h>

#include "core/cpu_state.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/ext/ws_gte_notes.h"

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
void gpu_ws_set_native_scene_predicate(int (*fn)(void));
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
int ws_native_wide_active(void);
void ws_view_current(WsView* out);
void ws_view_packet(WsView* out);
int ws_display_viewport_draw_target(int* out_x);
/* Widened width of a display width: W scaled by (num/den)/(4/3), rounded to nearest. */
int ws_widened_width(int w);

/* ---- Scene classification ---- */
int ws_game_mode(void);
/* Sprite tagging's stamp (written by the tagger, read by the gameplay rule). */
void ws_note_sprite_tag(void);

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
int psx_ws_auto_cull_on(void);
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

int psx_ws_is_cull_screen_x_site(uint32_t pc);
int psx_ws_is_cull_bias_site(uint32_t pc);
int psx_ws_is_cull_slti_site(uint32_t pc);
int psx_ws_is_cull_range_site(uint32_t pc);
int psx_ws_is_cull_bias_lower_site(uint32_t pc);
int psx_ws_is_cull_slti_lower_site(uint32_t pc);
int psx_ws_is_cull_negsub_site(uint32_t pc);
int psx_ws_is_cull_vxrange_site(uint32_t pc);
int psx_ws_is_cull_depth_site(uint32_t pc);
int psx_ws_is_cull_plane_nx_site(uint32_t pc);
int psx_ws_is_cull_xclip_load_site(uint32_t pc);
int psx_ws_is_cull_bltz_site(uint32_t pc);
int psx_ws_is_cull_bgez_site(uint32_t pc);
int psx_ws_is_cull_branch_keep_site(uint32_t pc);
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc);
int psx_ws_is_local_viewport_width_site(uint32_t pc);
int psx_ws_is_backdrop_site(uint32_t pc);
int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t word);
int psx_ws_is_cull_w_imm(uint32_t value);
int psx_ws_clip_edge_width(void);
int psx_ws_masked_reject_site(uint32_t pc, uint32_t word, uint32_t value, int taken);
int psx_ws_cull_packed_x_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t* out);
int psx_ws_cull_keep_site(uint32_t pc, uint32_t word, uint32_t plain, uint32_t* out);
uint32_t psx_ws_sxy_cull_vertex_reg(uint32_t pc, uint32_t word, uint32_t (*read_word)(uint32_t));
int psx_ws_func_has_screen_cull(const uint32_t* words, int count);
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index);
/* Number of SXY fold records (the interpreter's AND test asks it first). */
extern int32_t g_psx_ws_sxy_cull_n;
/* Non-zero while any site table, automatic detection or the backdrop preload can change what an
 * interpreted instruction does: the interpreter's per-instruction gate. */
extern int32_t g_psx_ws_interp_live;
/* One bit per word-address hash ((physical address >> 2) mod 65536), set for every address of
 * every site table: a clear bit means no configured site of any kind at that PC, so the
 * interpreter skips the table lookups with one test. */
extern uint32_t g_psx_ws_site_filter[2048];
static inline int psx_ws_pc_may_be_site(uint32_t pc) {
    const uint32_t h = (pc >> 2) & 0xFFFFu;
    return (g_psx_ws_site_filter[h >> 5] >> (h & 31u)) & 1u;
}

/* ---- Margin and evaluators ---- */
int ws_cull_half_width(void);
int32_t psx_ws_x_margin(void);
int32_t psx_ws_activation_margin(void);
int32_t psx_ws_x_margin_320(void);
uint32_t psx_ws_cull_slti(uint32_t v, uint32_t imm);
uint32_t psx_ws_cull_slti_lower(uint32_t v, uint32_t word);
uint32_t psx_ws_cull_bltz(uint32_t v);
uint32_t psx_ws_cull_bgez(uint32_t v);
uint32_t psx_ws_cull_bltz_hi(uint32_t v);
uint32_t psx_ws_cull_bgez_hi(uint32_t v);
uint32_t psx_ws_cull_sltiu(uint32_t v, uint32_t imm);
uint32_t psx_ws_cull_vxrange(uint32_t v, uint32_t word);
uint32_t psx_ws_cull_sltu_band(uint32_t rs, uint32_t rt);
uint32_t psx_ws_cull_lui_hi(uint32_t word);
int32_t psx_ws_screen_x_bound(int32_t x);
int32_t psx_ws_player_x_bound(int32_t x);
int32_t psx_ws_clip_edge_x(int32_t x, int32_t width);
int32_t psx_ws_xclip_bound(int32_t bound);
int32_t psx_ws_depth_bound(int32_t z);
int32_t psx_ws_plane_nx(int32_t n);
uint32_t psx_ws_cull_sxy_and(uint32_t other, uint32_t vertex);
uint32_t psx_ws_masked_reject(uint32_t value, uint32_t mask);
uint32_t psx_ws_cull_keep_result(uint32_t plain, uint32_t configured);
int psx_ws_nclip_branch(uint32_t pc, uint32_t word, uint32_t value, int taken);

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
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out);
int32_t psx_ws_angle_widen(int32_t a);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t* out);
int32_t psx_ws_cull_scale(int32_t x, int32_t e);
int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t cos_q10, int32_t extra);
int psx_ws_aspect_cone_site(const CPUState* cpu, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out);
uint32_t psx_ws_aspect_cone_result(uint32_t pc, uint32_t vanilla, uint32_t object, int32_t x, int32_t z, int32_t y);
typedef struct WsAspectConeSiteDebug {
    uint32_t address;
    uint64_t counters[8];  /* calls, 4:3 identity, vanilla, visible, guard, hysteresis, outside, queue */
} WsAspectConeSiteDebug;
int gpu_ws_get_aspect_cone_site_debug(uint32_t address, WsAspectConeSiteDebug* out);
/* Global aspect-cone and angle counters, in the per-site order; angle: calls, 4:3 identity. */
void gpu_ws_aspect_cone_counters(uint64_t out[8]);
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
int ws_local_viewport_draw_target(int* out_x);
int32_t psx_ws_local_viewport_width(int32_t value);
int gpu_last_frame_vertical_split_screen(void);
void gpu_vertical_split_debug(int* out_split, int* out_left_age, int* out_right_age);
int gpu_ws_set_gte_sxy_tracking(int on);
int gpu_ws_gte_sxy_recent(int x, int y);

/* ---- Backdrop (its values, preload and ring belong to the backdrop work; least answers) ---- */
extern int32_t g_ws_bd_from_interp;
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;
int psx_ws_backdrop_preload(void);
int32_t psx_ws_backdrop_x(int32_t value);
int32_t psx_ws_backdrop_value(int32_t value, int right, int32_t width);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t magnitude, int32_t operand, int32_t result,
                               int32_t s7, uint32_t cam_half, uint32_t s0_byte3, uint32_t s4, uint32_t s0);

/* Resets every setting and table to power-on values (tests and a new configuration). */
void gpu_ws_reset_all(void);

#ifdef __cplusplus
}
#endif

#endif
