/* The draw callbacks the presenters run over the picture they present: the in-game menu's
 * overlay and a mod's head-up display, and the flag that says the in-game UI holds the input.
 * Mods install the HUD here and the OpenGL presenters draw both; the host keeps the registry and
 * defines it (host/host_pause.cpp), and host/host_pause.h includes this header. */
#ifndef CVX_MODS_HOST_DRAW_HOOKS_H
#define CVX_MODS_HOST_DRAW_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Overlay draw callback (the in-game menu's picture). Once the setter returns, no draw runs the
 * old callback any more, unless the setter is called from inside that callback, where it
 * returns at once (and the replaced record stays allocated). */
typedef void (*PsxHostDrawFn)(int width, int height, void* user);
void psx_host_overlay_set_draw_cb(PsxHostDrawFn fn, void* user);
int psx_host_overlay_has_draw(void);
void psx_host_overlay_draw(int width, int height);

/* HUD draw callback (a mod's head-up display), with the same guarantee. */
void psx_host_set_hud_draw_cb(PsxHostDrawFn fn, void* user);
void psx_host_hud_draw(int width, int height);

void psx_host_set_ui_capture(int on);
int psx_host_ui_capture_active(void);

#ifdef __cplusplus
}
#endif

#endif
