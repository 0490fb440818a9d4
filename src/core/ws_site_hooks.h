/* The widescreen layer's guest-code sites as the interpreter consults them: the per-instruction
 * gate and site filter, the site queries of each table, the margins and the evaluators that give
 * a site's widened result, the aspect-cone, angle and cull-scale sites, the local viewport width,
 * and the interpreted backdrop sites' rules and record ring. The widescreen layer defines them
 * (src/widescreen/), with its configuration in widescreen/widescreen.h. */
#ifndef CVX_CORE_WS_SITE_HOOKS_H
#define CVX_CORE_WS_SITE_HOOKS_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Site queries ---- */
int psx_ws_auto_cull_on(void);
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
int psx_ws_angle_site(uint32_t pc, uint32_t word, uint32_t* out);
int psx_ws_cull_scale_site(uint32_t pc, uint32_t word, uint32_t rs, uint32_t rt, uint32_t* out);
int psx_ws_aspect_cone_site(const CPUState* cpu, uint32_t pc, uint32_t word, uint32_t vanilla, uint32_t* out);

/* ---- Local viewports ---- */
int32_t psx_ws_local_viewport_width(int32_t value);

/* ---- Backdrop: the value rules, the adaptive preload and the record ring of the interpreted
 * backdrop sites (ws_backdrop.cpp) ---- */
extern int32_t g_ws_bd_from_interp;
extern uint32_t g_ws_backdrop_lo, g_ws_backdrop_hi;
int psx_ws_backdrop_preload(void);
int32_t psx_ws_backdrop_x(int32_t value);
int32_t psx_ws_backdrop_value(int32_t value, int right, int32_t width);
void psx_ws_backdrop_ring_note(uint32_t pc, int kind, int32_t magnitude, int32_t operand, int32_t result,
                               int32_t s7, uint32_t cam_half, uint32_t s0_byte3, uint32_t s4, uint32_t s0);

#ifdef __cplusplus
}
#endif

#endif
