/* The save-state menu's picture: 640x480 ARGB, redrawn only when the menu state or the slots
 * changed. */
#ifndef CVX_STATE_SAVESTATE_MENU_IMAGE_H
#define CVX_STATE_SAVESTATE_MENU_IMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 with null and zero sizes while the menu is closed; else 1 with the picture. */
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
