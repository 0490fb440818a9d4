/* Live video settings and video services: the settings record the in-game menu, the debug
 * server and plugins exchange, its live application (as far as the running renderer allows),
 * the save to the player's settings file, the relaunch bits, and the small setters plugins
 * call. Main thread, except the readers noted below. */
#ifndef CVX_HOST_VIDEO_LIVE_H
#define CVX_HOST_VIDEO_LIVE_H

#include "host/host_pause.h"
#include "mods/video_plugin_setters.h" /* the setters plugins call */

#ifdef __cplusplus
extern "C" {
#endif

/* Result bits of psx_video_apply_live. A caller shows any of them as "needs a relaunch"
 * (bit 3: refused during netplay). */
#define PSX_VIDEO_RELAUNCH_RENDERER 0x1u     /* renderer differs from the boot one */
#define PSX_VIDEO_RELAUNCH_RESOLUTION 0x2u   /* window scale or resolution not applied live */
#define PSX_VIDEO_RELAUNCH_THREADS 0x4u      /* render or present thread differs */
#define PSX_VIDEO_REFUSED_NETPLAY 0x8u       /* a change other than full-screen or vsync in netplay */
#define PSX_VIDEO_RELAUNCH_FRAME_GEN 0x10u   /* frame generation switched on: only a new start does it */

/* Fills `out` (nothing for null); also readable from the debug server's thread. */
void psx_video_current(PsxHostVideoSettings* out);
/* Applies `req` live and saves it; returns the bits above (0 for null). */
unsigned psx_video_apply_live(const PsxHostVideoSettings* req);
void psx_video_resolution_info(int* code, int* ref_lines, int* requested_scale, int* hidpi_window, int* win_w,
                               int* win_h, int* px_w, int* px_h);
int psx_video_resolution_applied(int* code, int* supersample, int* live_capable, int* live_failed);
/* Where the live changes are saved (the player's settings.toml); empty = not known. */
void psx_video_set_settings_path(const char* path);
/* That path as set ("" when not known). */
const char* psx_video_settings_path(void);

int psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);

/* The bezel artwork a mod selected ("" when none). */
const char* psx_bezel_artwork_path(void);

/* Session start: the adaptive view off (its limit back to 16:9) and the host's own aspect. */
void psx_host_display_aspect_session_reset(int num, int den);

/* The aspect the adaptive view gives a window of w x h (4:3 for one not wider than 4:3). */
void psx_adaptive_display_aspect_for(int w, int h, int* num, int* den);
/* The host frame's step: while the adaptive view is on and a window exists, the display aspect
 * follows the window. */
void psx_host_adaptive_display_aspect_frame(void);

/* Values the setters store, for the host frame and tests. */
int psx_video_auto_skip_fmv(void);
void psx_video_display_aspect(int* num, int* den, int* adaptive, int* max_num, int* max_den);

#ifdef __cplusplus
}
#endif

#endif
