/* Debug commands that tune and inspect the widescreen layer and the geometry coprocessor's
 * widescreen rules (dome expansion, far threshold, display aspect) while the game runs. */
#ifndef CVX_DEBUG_DEBUG_WS_CMDS_H
#define CVX_DEBUG_DEBUG_WS_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_ws_dome(int id, const char* line);
void handle_ws_dome_probe(int id, const char* line);
void handle_ws_far_threshold(int id, const char* line);
void handle_ws_aspect(int id, const char* line);
void handle_ws_nw(int id, const char* line);
void handle_ws_margin(int id, const char* line);
void handle_ws_hud_mode(int id, const char* line);
void handle_ws_tag_stats(int id, const char* line);
void handle_ws_aspect_cone_site(int id, const char* line);
void handle_ws_backdrop_margin(int id, const char* line);
void handle_ws_backdrop_stretch(int id, const char* line);
void handle_ws_dbg_stretch(int id, const char* line);
void handle_ws_backdrop_ring(int id, const char* line);
void handle_ws_ui_groups(int id, const char* line);
void handle_ws_census(int id, const char* line);
void handle_kvx2_freshfix(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
