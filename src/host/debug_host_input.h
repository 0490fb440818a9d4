/* Synthetic host input for debug tools: SDL events pushed into the host's event queue, handled
 * at its next poll like the player's own input. */
#ifndef CVX_HOST_DEBUG_HOST_INPUT_H
#define CVX_HOST_DEBUG_HOST_INPUT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Why no host input can be pushed in this run (no game window: a headless run), or null. */
const char* psx_debug_host_input_unavailable(void);
/* 1 when SDL knows the key name ("Return", "F7") / the controller button name ("a", "start"). */
int psx_debug_host_key_known(const char* name);
int psx_debug_host_button_known(const char* name);
/* Key by SDL name ("Return"); 1 when the event was queued, 0 for an unknown name or a failed
 * push. */
int psx_debug_push_host_key(const char* name, int down, int mod);
/* Game controller button by SDL name ("a", "start") for player 1's pad. */
int psx_debug_push_host_button(const char* name, int down);
/* Motion to (x, y), then a wheel step or a left click there. */
int psx_debug_push_host_mouse(float x, float y, int wheel);
/* The host's debug-key toggle: no debug tools are built, so it always answers that. */
int psx_debug_toggle_key(int code, char* text, size_t size);

#ifdef __cplusplus
}
#endif

#endif
