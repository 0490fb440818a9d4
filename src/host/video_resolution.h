/* Internal and dynamic resolution: the requests of the player, the game, mods and the
 * environment turned into the integer internal scale, and the dynamic-resolution set-up. The
 * scale only reaches an OpenGL renderer; the software path presents at its own fixed scale. */
#ifndef CVX_HOST_VIDEO_RESOLUTION_H
#define CVX_HOST_VIDEO_RESOLUTION_H

#ifdef __cplusplus
extern "C" {
#endif

struct DynrtState;
struct DynresState;
typedef struct SDL_Window SDL_Window;

/* The code in force: the environment's, else a mod's, else the session's; automatic (-2) is
 * reported as match display (-1). */
int effective_internal_resolution(void);
/* The session's resolution choice from the player's settings (the host enhancement requests),
 * falling back to the game's defaults: code, dynamic flag, floor and supersample. */
void session_internal_resolution(void);
/* Computes the internal scale for a display of `display_lines` physical lines. */
void apply_internal_resolution(int display_lines);
/* The one decision of the internal scale, at start and on a live change: the code in force
 * (environment, else a mod, else the session) for the height of the window's display (the
 * primary display without a window), capped at the game's highest match height. Returns the
 * scale (also in g_video_scale); with no code set it is the game's own scale. */
int settle_internal_scale(SDL_Window* window);
/* Configures dynamic resolution for the session; prints the range it settled. */
void dynres_setup(void);
/* Once per frame; inert unless dynamic resolution is enabled with OpenGL active. */
void dynres_tick(void);
/* Applies a controller's level to the renderer, timing the step (its cost goes to the
 * frame-time controller and is left out of the next sample). */
void dynres_apply_level(int level);
/* A save state (or rewind snapshot) was loaded: the next tick holds the controller and lets the
 * render-thread controller descend several levels at once. */
void dynres_note_state_load(void);
/* Stops the controllers (dynamic resolution switched off live). */
void dynres_off(void);
/* Starts the controllers even with the floor equal to the ceiling (switched on live). */
void dynres_force_on(void);
/* Forces a level; -1 while dynamic resolution is off. */
int psx_dynres_force(int level);
/* Whether dynamic resolution is enabled, and its floor and ceiling scales. */
int dynres_enabled(int* floor_scale, int* ceiling_scale);
/* The render-thread controller while it drives (the render thread runs), else null. */
const struct DynrtState* dynres_render_thread_controller(void);
/* The frame-time controller while it drives (dynamic resolution on, the main thread renders),
 * else null; with it the interval of the frame that carried the last step, in ms. */
const struct DynresState* dynres_frame_time_controller(double* last_interval_ms);

#ifdef __cplusplus
}
#endif

#endif
