/* Debug commands over the mod runtime (named commands, counters, launch timings, resident
 * packs), the game options, the in-game save-state and rewind overlays, and netplay. */
#ifndef CVX_DEBUG_DEBUG_STATUS_CMDS_H
#define CVX_DEBUG_DEBUG_STATUS_CMDS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void handle_mod_cmd(int id, const char* line);
void handle_mod_counters(int id, const char* line);
void handle_host_launch_timings(int id, const char* line);
void handle_resident_status(int id, const char* line);
void handle_resident_events(int id, const char* line);
void handle_game_options(int id, const char* line);
void handle_overlay_status(int id, const char* line);
void handle_overlay_image(int id, const char* line);
void handle_netplay_status(int id, const char* line);

#ifdef __cplusplus
}

#include <string>

/* The escaping of a mod command's reply: quotes and backslashes get a backslash, a line feed
 * becomes \n, other control characters are dropped; the whole text however long. */
std::string debug_escape_mod_reply(const char* text);
#endif

#endif
