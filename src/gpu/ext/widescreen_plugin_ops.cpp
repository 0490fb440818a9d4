// Least versions of the plugin operations whose widescreen parts are not built yet (see the
// header); the margins, the view anchor and GTE screen tracking are the layer's own
// (src/widescreen/).
#include "gpu/ext/widescreen_plugin_ops.h"

extern "C" {

void gpu_ws_tag_hud_primitive(uint32_t, int32_t) {}
void gpu_ws_tag_hud_prim(uint32_t, int32_t) {}
void gpu_ws_tag_hud_prim_projected(uint32_t, int32_t) {}
void gpu_ws_tag_world_primitive(uint32_t, int32_t) {}
void gpu_ws_tag_screen_mask_quad(uint32_t) {}
void gpu_ws_tag_reveal_edge_quad(uint32_t, uint32_t) {}
void gpu_ws_tag_radial_screen_mask_quad(uint32_t, float) {}
void gpu_ws_tag_feedback_rect(uint32_t) {}
void gpu_ws_set_adaptive_backdrop_preload(int) {}

}  // extern "C"
