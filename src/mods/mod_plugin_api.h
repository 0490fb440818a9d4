/* The plugin C interface: guest memory access that keeps the netplay rules, mod memory
 * allocation, the disc-request provider, the game and display state, feature, option and
 * resource queries of the running plugin, and HD texture control. Answers follow the plugin
 * convention: 1 success, 0 failure; output buffers are cleared first and filled only when the
 * whole value fits. */
#ifndef CVX_MODS_MOD_PLUGIN_API_H
#define CVX_MODS_MOD_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint8_t psx_mod_read_byte(uint32_t address);
uint16_t psx_mod_read_half(uint32_t address);
uint32_t psx_mod_read_word(uint32_t address);
void psx_mod_write_byte(uint32_t address, uint8_t value);
void psx_mod_write_half(uint32_t address, uint16_t value);
void psx_mod_write_word(uint32_t address, uint32_t value);
/* Writes an instruction word and marks its pages as code written at run time. */
void psx_mod_write_code_word(uint32_t address, uint32_t word);
uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment);
uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment);

/* The provider receives a request record whose first 32-bit field it fills. */
typedef int (*psx_mod_disc_request_fn)(void* request);
void psx_mod_set_disc_request_provider(psx_mod_disc_request_fn provider);
int mod_runtime_disc_request(void* request);

int psx_mod_game_started(void);
int psx_mod_display_width(void);
int psx_mod_display_height(void);

int psx_mod_feature_selected(const char* package_id, const char* feature_id);
int psx_mod_feature_active(const char* package_id, const char* feature_id);
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* key, char* buffer, size_t size);
int psx_mod_current_option_value(const char* key, char* buffer, size_t size);
int psx_mod_current_resource_path(const char* resource_id, char* buffer, size_t size);
int psx_mod_current_resource_bytes(const char* resource_id, const uint8_t** data, size_t* size);

int psx_mod_set_hd_texture_pack(const char* resource_id, int replacements, int dumping);
/* Whether the session's renderer draws HD replacements (the OpenGL renderer does, the software
 * renderer does not); the host says so before plugins activate, so the pack's line tells the
 * player what will be seen. 1 until said otherwise. */
void psx_mod_set_hd_replacements_drawn(int drawn);
int psx_mod_set_hd_texture_dump(int on);
int psx_mod_reload_hd_texture_pack(void);

/* The GTE's presentation capture: on, the last three projected vertices are kept (switching
 * clears them); a query answers 1 and (x_focal, focal, ofx, ofy, near) of record `index` (0
 * oldest .. 2 newest) when that record was made for exactly (sxy, sz), else 0. The
 * "psx.gte-capture" plugin switches it on for a session. */
int psx_mod_set_presentation_capture(int on);
int psx_mod_presentation_projection(int index, uint32_t sxy, uint32_t sz, double* out5);

/* Forwards to the widescreen layer, arguments and answers unchanged. */
int32_t psx_mod_widescreen_x_margin(void);
int32_t psx_mod_widescreen_view_x_margin(void);
void psx_mod_set_widescreen_view_anchor(int on, int32_t anchor);
void psx_mod_tag_hud_primitive(uint32_t packet, int32_t value);
void psx_mod_anchor_hud_primitive(uint32_t packet, int32_t value);
void psx_mod_anchor_hud_primitive_projected(uint32_t packet, int32_t value);
void psx_mod_tag_world_primitive(uint32_t packet, int32_t value);
void psx_mod_tag_screen_mask_quad(uint32_t packet);
void psx_mod_tag_reveal_edge_quad(uint32_t packet, uint32_t edges);
void psx_mod_tag_radial_screen_mask_quad(uint32_t packet, float value);
void psx_mod_tag_feedback_rect(uint32_t packet);
int psx_mod_set_gte_sxy_tracking(int on);
int psx_mod_gte_sxy_recent(int32_t x, int32_t y);
void psx_mod_set_adaptive_backdrop_preload(int on);

#ifdef __cplusplus
}
#endif

#endif
