/* The OpenGL renderer and its presentation. Not built yet: this is its least form, so the
 * window code can make the calls it will answer. The context never comes up, so the host takes
 * the SDL software present path; every setter is accepted and does nothing. */
#ifndef CVX_GL_GL_RENDERER_H
#define CVX_GL_GL_RENDERER_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when an OpenGL context was created on the window. Always 0 here. */
int gl_renderer_init_context(void* sdl_window);
void gl_renderer_shutdown(void);
void gl_renderer_set_swap_interval(int interval);
/* The highest internal scale dynamic resolution may reach: 1 (no OpenGL renderer). */
int gl_renderer_dynamic_resolution_ceiling(void);
/* Steps the internal scale now: 0 (no renderer to step). The current level: 1. */
int gl_renderer_step_internal_scale_now(int level);
int gl_renderer_dynres_level(void);
/* Test seam: a renderer double's ceiling (0 = back to the answer above). */
void gl_renderer_test_set_ceiling(int ceiling);
/* A live internal-scale change: 0 (cannot change live). */
int gl_renderer_set_internal_scale_live(int scale);
void gl_renderer_invalidate_display_rate(void);
void gl_renderer_set_frame_generation(int on);
/* 0: the render thread never runs; 0: the vendor is not the one whose vsync is distrusted. */
int gl_renderer_render_thread_active(void);
int gl_renderer_vendor_is_nvidia(void);
int gl_renderer_interpolation_owns_cadence(void);
/* Slow-present bookkeeping of the presenters: a count of slow presents and the switch that
 * turns vsync off for the rest of the session. */
int psx_present_note_slow(void);
int psx_present_vsync_disabled(void);
void psx_present_disable_vsync(void);
void psx_present_vsync_reset(void);

#ifdef __cplusplus
}
#endif

#endif
