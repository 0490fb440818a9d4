/* The game window: opening the normal frontend of a session (SDL video, the window, the
 * renderer and the picture surfaces), its full-screen modes, the quit rule of the event drain
 * and the close at shutdown. A failure to create any of them refuses the start with the kind
 * "video_init"; nothing falls back to a windowless run. Main thread only. */
#ifndef CVX_HOST_GAME_WINDOW_H
#define CVX_HOST_GAME_WINDOW_H

#include "platform/sdl_video.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the frontend. Returns 0, or 1 after a "video_init" refusal was recorded. */
int psx_game_window_open(const char* title, const char* argv0, int fullscreen);
/* The game window, null when none is open. */
SDL_Window* psx_game_window(void);
/* After the OpenGL context came up: the GPU draws through the OpenGL backend with the session's
 * renderer settings. */
void psx_gl_adopt_backend(void);
/* --headless-opengl: a hidden OpenGL window whose context drives the GPU (nothing presented).
 * 1 when it came up; 0 with a line on standard output, the software renderer staying. */
int psx_hidden_gl_open(void);
/* Destroys the renderer and the window and shuts SDL's video down (session shutdown). */
void psx_game_window_close(void);

/* The window's full-screen state (one per process). */
typedef struct PsxWindowFullscreen {
    int mode; /* 0 windowed, 1 borderless full-screen, 2 exclusive full-screen */
    int x, y, w, h;
    unsigned char maximized, bordered, resizable, cursor_visible;
} PsxWindowFullscreen;
PsxWindowFullscreen* psx_window_fullscreen_state(void);
/* 0 on success or when already in that mode; -1 on a bad argument or a failing SDL call (the
 * mode stays as it was). */
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int mode);

/* The exclusive full-screen mode for a desktop mode: the closest mode SDL offers with the
 * desktop's size and refresh, replaced by the closest mode with `wanted_hz` (when 30..1000)
 * only when it has the desktop's size and lies within 0.2% of that refresh. 0 and *out filled,
 * or -1 when no mode fits the desktop. */
int psx_exclusive_mode_choose(const SdlDisplayMode* desktop, const SdlDisplayMode* modes, int count,
                              double wanted_hz, SdlDisplayMode* out);

/* Drains the window's events; a quit request (window closed, SIGINT or SIGTERM) ends the
 * program in order: exit origin "sdl_window_close", the registered shutdown, status 0. */
void psx_game_window_pump_events(void);
void psx_game_window_set_shutdown(void (*shutdown)(void));
/* Runs the installed shutdown (the orderly end of the runtime before an exit or a relaunch). */
void psx_game_window_run_shutdown(void);
/* The quit rule itself: exit origin "sdl_window_close" (or the signal's that sent the event),
 * the registered shutdown, status 0 (psx_host_end_run). */
void psx_game_window_quit(void);

#ifdef __cplusplus
}
#endif

#endif
