/* The widescreen layer's operations that mod plugins reach through the plugin interface; all of
 * them are the layer's own (src/widescreen/). Taggers take the address of a packet's node. */
#ifndef CVX_GPU_EXT_WIDESCREEN_PLUGIN_OPS_H
#define CVX_GPU_EXT_WIDESCREEN_PLUGIN_OPS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t psx_ws_x_margin(void);
int32_t gpu_ws_configured_x_reveal(void);
void gpu_ws_set_manual_view_anchor(int on, int32_t anchor);
void gpu_ws_tag_hud_primitive(uint32_t packet, int32_t value);
void gpu_ws_tag_hud_prim(uint32_t packet, int32_t value);
void gpu_ws_tag_hud_prim_projected(uint32_t packet, int32_t value);
void gpu_ws_tag_world_primitive(uint32_t packet, int32_t value);
void gpu_ws_tag_screen_mask_quad(uint32_t packet);
void gpu_ws_tag_reveal_edge_quad(uint32_t packet, uint32_t edges);
void gpu_ws_tag_radial_screen_mask_quad(uint32_t packet, float value);
void gpu_ws_tag_feedback_rect(uint32_t packet);
int gpu_ws_set_gte_sxy_tracking(int on);
int gpu_ws_gte_sxy_recent(int32_t x, int32_t y);
void gpu_ws_set_adaptive_backdrop_preload(int on);
/* The scene predicate a plugin arms for native-wide rendering; null clears it. */
void gpu_ws_set_native_scene_predicate(int (*fn)(void));

#ifdef __cplusplus
}
#endif

#endif
