/* Debug commands for making mods: the texture-pack keys of what is drawn, the GTE's projection
 * capture, and the state of the game's clamp and immediate sites. */
#ifndef CVX_DEBUG_DEBUG_MODDER_CMDS_H
#define CVX_DEBUG_DEBUG_MODDER_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_hd_draw_keys(int id, const char* line);
void handle_gte_presentation(int id, const char* line);
void handle_mod_sites(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
