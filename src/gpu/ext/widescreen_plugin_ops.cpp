// Least versions: the widescreen layer these belong to is not built (see the header).
#include "gpu/ext/widescreen_plugin_ops.h"

extern "C" {

int32_t psx_ws_x_margin(void) { return 0; }
int32_t gpu_ws_configured_x_reveal(void) { return 0; }
void gpu_ws_set_manual_view_anchor(int, int32_t) {}
void gpu_ws_tag_hud_primitive(uint32_t, int32_t) {}
void gpu_ws_tag_hud_prim(uint32_t, int32_t) {}
void gpu_ws_tag_hud_prim_projected(uint32_t, int32_t) {}
void gpu_ws_tag_world_primitive(uint32_t, int32_t) {}
void gpu_ws_tag_screen_mask_quad(uint32_t) {}
void gpu_ws_tag_reveal_edge_quad(uint32_t, uint32_t) {}
void gpu_ws_tag_radial_screen_mask_quad(uint32_t, float) {}
void gpu_ws_tag_feedback_rect(uint32_t) {}
int gpu_ws_set_gte_sxy_tracking(int) { return 0; }  // tracking cannot be switched on
int gpu_ws_gte_sxy_recent(int32_t, int32_t) { return 0; }
void gpu_ws_set_adaptive_backdrop_preload(int) {}

}  // extern "C"
