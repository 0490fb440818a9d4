/* Present cadence: the pacing period, the guest's own period, the host display's refresh as
 * probed from SDL, the swap interval handed to the presenters and the lines that state the
 * resulting cadence. Main thread only.
 * Declared here for the OpenGL presenter, which the present step sits above; defined in
 * present/present_cadence.cpp. */
#ifndef CVX_GL_PRESENT_CADENCE_H
#define CVX_GL_PRESENT_CADENCE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;

#define PSX_NTSC_FRAME_PERIOD_MS 16.683350016683352
#define PSX_PAL_FRAME_PERIOD_MS 20.0

/* The player's vsync mode: 1 on (default), 0 immediate, -1 adaptive, 2 variable refresh. */
extern int g_video_vsync;
/* The guest video standard's period (0 = uncapped) and the pacing period actually used. */
extern double g_guest_frame_period_ms;
extern double g_frame_period_ms;
/* Refresh of the window's display (0 = not measured), the highest same-size full-screen
 * refresh, the display probed last and when (SDL ticks, 0 = never). */
extern double g_host_refresh_hz;
extern double g_host_refresh_max_hz;
extern int g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
/* The GPU's video-timing generation last acted on; a mod fixed the guest rate. */
extern int g_video_timing_generation_seen;
extern int g_mod_native_vblank_rate;
/* Frame interpolation (an OpenGL feature; never on here) and the renderer preference
 * (0 software, 1 OpenGL, 2 Vulkan) with what actually runs. */
extern int g_frame_interpolation;
extern int g_video_renderer;
extern int g_gl_active;
extern int g_vk_active;

/* The window and SDL renderer the cadence is applied to (null when there is none). */
void present_cadence_set_window(SDL_Window* window);
void present_cadence_set_sdl_renderer(SDL_Renderer* renderer);
/* The window's full-screen mode (0 windowed, 1 borderless, 2 exclusive). */
void present_cadence_set_fullscreen_mode(int mode);

/* Called every frame: follows a change of the guest's video standard (NTSC/PAL). */
void sync_guest_cadence_to_video_standard(void);
/* Probes the display's refresh (at most once a second unless force_probe) and settles the
 * pacing period; prints the line that says how it paces. */
void refresh_host_display_cadence(int force, int force_probe);
int present_effective_swap_interval(void);
void apply_present_cadence(void);
void log_present_cadence(void);
int present_should_wall_pace(void);
int host_driver_vsync_unreliable(void);
int psx_present_vsync_owns_cadence(void);
/* Back to the process start values (tests and a new process). */
void present_cadence_reset(void);

#ifdef __cplusplus
}
#endif

#endif
