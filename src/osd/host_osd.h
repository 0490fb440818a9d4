/* The on-screen display and the in-game menu. Not built yet: this is their least form. A
 * message meant for the screen is written to standard output instead, no image is drawn and no
 * menu is ever open. */
#ifndef CVX_OSD_HOST_OSD_H
#define CVX_OSD_HOST_OSD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Shows `text` for `ms` milliseconds: here one line "corvantix: osd: <text>" on standard output. */
void host_osd_push(const char* text, int ms);
/* Draws the OSD over the SDL 2D renderer's frame: nothing to draw here. */
void host_osd_draw_sdl(void* sdl_renderer, int out_w, int out_h);
/* The OSD text image as 32-bit pixels: 0 here, no image is drawn. */
int host_osd_image(const uint32_t** pixels, int* width, int* height);
/* 0: no menu is open. */
int host_menu_open(void);

#ifdef __cplusplus
}
#endif

#endif
