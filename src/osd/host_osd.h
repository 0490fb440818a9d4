/* The on-screen display: a transient message, a persistent status line, two diagnostic lines and
 * the vertical volume bar, each composed into a small ARGB8888 image that the presenters lay over
 * the frame they present (the OpenGL presenter through the image getters and the
 * needs-present / present-done handshake, the SDL renderer through host_osd_draw_sdl). It also
 * holds the host output volume that the audio pump applies.
 *
 * Threads: the setters and the SDL drawing run on the main thread; the OpenGL presenter may call
 * the image getters, host_osd_needs_present and host_osd_present_done from its render thread.
 * All state sits behind one lock; the image getters hand each calling thread its own copy, valid
 * until that thread's next call of the same getter. Times are SDL milliseconds compared by
 * signed 32-bit difference, so the counter's wrap-around is harmless. */
#ifndef CVX_OSD_HOST_OSD_H
#define CVX_OSD_HOST_OSD_H

#include <stdint.h>

#include "state/osd_message.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Texture SDL_Texture;

/* host_osd_push, the message line, is declared with the layers below that call it. */
/* A non-empty text becomes the status line (cut at 255); answers its length. Null or empty
 * clears it and answers whether one was shown. */
int host_osd_set_status(const char* text);
/* The two diagnostic lines (each cut at 63, null = empty); 0 and no change when both equal the
 * current lines, else 1. */
int host_osd_set_diagnostics(const char* line_a, const char* line_b);
/* Shows the volume bar at `percent` (0..100) for `duration_ms` (<= 0: 2000). */
void host_osd_show_volume(int percent, int duration_ms);

int host_volume_get(void);
void host_volume_set(int volume);
/* Adds `delta`, clamps to 0..100, shows the bar for 2000 ms; answers the new volume. */
int host_volume_adjust(int delta);

/* Whether the next present must composite the overlays (also once more after one disappeared). */
int host_osd_needs_present(void);
/* The presenter's acknowledgement after compositing: answers whether an element is still shown. */
int host_osd_present_done(void);
/* The composed text image: 1 while a message, the status line or diagnostics are shown. */
int host_osd_image(const uint32_t** pixels, int* width, int* height);
/* The 32 x 240 volume bar: 1 while it is shown. */
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);

/* Draws the text image, the volume bar, the rewind browser and the menu image onto the renderer,
 * scaled to its logical size (else its output size). */
void host_osd_draw_sdl(SDL_Renderer* renderer);
/* Uploads an ARGB8888 image into a cached streaming texture (made again when its size or the
 * renderer changed) and draws it at (x, y) in dst_w x dst_h (w x h when <= 0). 0 when the texture
 * could not be made. */
int sdl_blit_argb(SDL_Renderer* renderer, SDL_Texture** texture, int* tex_w, int* tex_h, const uint32_t* pixels, int w,
                  int h, int x, int y, int dst_w, int dst_h);

/* 0: no menu is open. */
int host_menu_open(void);

/* Tests: the clock the OSD reads (null: SDL's ticks), and everything back to the start. */
void host_osd_set_clock(uint32_t (*now_ms)(void));
void host_osd_reset(void);

#ifdef __cplusplus
}
#endif

#endif
