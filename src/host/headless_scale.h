/* The scale a headless software run draws at. Nobody sees its drawing but its capture, which
 * reads the 1x VRAM, so it draws at 1x (a native-wide title's widened surface excepted) until
 * PSX_INTERNAL_RESOLUTION asks for a scale or a debug client asks for a scaled picture; from then
 * on it draws at the player's scale. One decision serves the start and the live change. */
#ifndef CVX_HOST_HEADLESS_SCALE_H
#define CVX_HOST_HEADLESS_SCALE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The drawing scale for the player's `player_scale`. */
int headless_draw_scale(int player_scale, int internal_res_env, int scaled_pictures_asked);
/* At the start of a headless software run: remembers the player's scale and returns the one to
 * draw at. */
int headless_scale_start(int player_scale, int internal_res_env);
/* A debug client asks for a picture at the drawing scale: a headless run that draws below the
 * player's scale switches to it now, its scaled surface filled from the 1x VRAM, and returns 1
 * (0 when nothing changed: a window, or the scale already in force). Main thread only. */
int headless_scale_want_scaled_pictures(void);

#ifdef __cplusplus
}
#endif

#endif
