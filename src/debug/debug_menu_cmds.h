/* Debug commands that reach the in-game menus: the menu host report and the fallback runtime
 * menu's operations (the same functions the player's keys and pads reach). */
#ifndef CVX_DEBUG_DEBUG_MENU_CMDS_H
#define CVX_DEBUG_DEBUG_MENU_CMDS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void handle_menu_host(int id, const char* line);
void handle_runtime_menu(int id, const char* line);

#ifdef __cplusplus
}

#include <string>

/* The menu host report's fields (without braces), whole. */
std::string psx_debug_menu_host_json();
#endif

#endif
