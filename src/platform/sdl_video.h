/* Our thin layer over SDL2's video: the game window, its display, the 2D renderer with one
 * streaming texture, read-back and the event queue. The host speaks in the names of the newer
 * SDL interface it was written against (logical presentation, render vsync, pixel density,
 * display of a window, full-screen modes); this file maps each onto its SDL2 form, so the
 * callers above never include SDL themselves.
 *
 * Test seam: sdl_video_test_* replaces the display answers (bounds, refresh, modes) so decisions
 * built on them can be checked without a display. */
#ifndef CVX_PLATFORM_SDL_VIDEO_H
#define CVX_PLATFORM_SDL_VIDEO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Window SDL_Window;
typedef struct SDL_Renderer SDL_Renderer;
typedef struct SDL_Texture SDL_Texture;

/* SDL's last error text (never null). */
const char* sdl_video_error(void);
/* Sets a hint (hints SDL2 on Linux does not know are stored and ignored); override = priority
 * over the environment. */
void sdl_video_set_hint(const char* name, const char* value, int override_env);

/* SDL_WasInit(video | gamecontroller) != 0. */
int sdl_video_was_init(void);
/* SDL_Init of video, plus the game controllers unless video_only. 0 on success. */
int sdl_video_init(int video_only);
/* sdl_video_init for a window the player is to see: while SDL falls back to a driver that shows
 * nothing (sdl_video_invisible_fallback), it waits and tries again for about two seconds. The
 * caller still checks sdl_video_invisible_fallback afterwards. */
int sdl_video_init_for_window(int video_only);
void sdl_video_quit(void);
/* When no display answers, SDL2 falls back to its "offscreen" driver (or "dummy"), whose windows
 * nobody can see. Returns that driver's name when it was such a fallback, null when the driver
 * shows its windows or the user chose it through SDL_VIDEODRIVER. A visible window opened on it
 * would leave a game running that the player can neither see nor close. */
const char* sdl_video_invisible_fallback(void);

enum {
    SDL_VIDEO_WINDOW_RESIZABLE = 1,
    SDL_VIDEO_WINDOW_HIDDEN = 2,
    SDL_VIDEO_WINDOW_OPENGL = 4,
    SDL_VIDEO_WINDOW_HIGH_PIXEL_DENSITY = 8,
    SDL_VIDEO_WINDOW_VULKAN = 16,
};
/* A centred window of w x h (points) with the flags above; null on failure. */
SDL_Window* sdl_video_create_window(const char* title, int w, int h, unsigned flags);
/* Asks the next OpenGL window for a 3.3 core context, double-buffered with 8 stencil bits. */
void sdl_video_gl_core_attributes(void);
/* Asks the next OpenGL window for the context SDL's OpenGL 2D renderer draws with (2.1, no
 * profile), so that renderer keeps the window instead of making it again; the other attributes
 * stay as they are. */
void sdl_video_gl_2d_renderer_attributes(void);
/* The drawable size of an OpenGL window in pixels. */
void sdl_video_gl_drawable_size(SDL_Window* window, int* w, int* h);
void sdl_video_destroy_window(SDL_Window* window);
/* Size in points and in pixels; any pointer may be null. */
void sdl_video_window_size(SDL_Window* window, int* w, int* h);
void sdl_video_window_size_in_pixels(SDL_Window* window, int* w, int* h);
/* Pixels per point of the window (1 when unknown). */
float sdl_video_window_pixel_density(SDL_Window* window);
int sdl_video_window_shown(SDL_Window* window);
/* The window's icon from 8-bit RGBA pixels (red byte first), rows of w * 4 bytes. */
int sdl_video_set_window_icon(SDL_Window* window, const uint8_t* rgba, int w, int h);

/* Window state for full-screen changes. */
typedef struct SdlWindowFlags {
    int maximized, bordered, resizable, fullscreen;
} SdlWindowFlags;
SdlWindowFlags sdl_video_window_flags(SDL_Window* window);
int sdl_video_window_position(SDL_Window* window, int* x, int* y);
/* Each 0 on success, -1 on failure. */
int sdl_video_restore_window(SDL_Window* window);
int sdl_video_maximize_window(SDL_Window* window);
int sdl_video_set_window_bordered(SDL_Window* window, int on);
int sdl_video_set_window_resizable(SDL_Window* window, int on);
int sdl_video_set_window_position(SDL_Window* window, int x, int y);
int sdl_video_set_window_size(SDL_Window* window, int w, int h);
/* Resizes a window to w x h and places it centred in the usable area of the display it is on;
 * a size larger than that area is scaled down, keeping its shape, to fit. The size given is
 * stored in *out_w / *out_h (either may be null). 0 on success. */
int sdl_video_resize_window_on_display(SDL_Window* window, int w, int h, int* out_w, int* out_h);
/* SDL2 has no synchronisation call: pumps events so the window manager's answer arrives. */
void sdl_video_sync_window(SDL_Window* window);
/* Leaves (on = 0) or enters exclusive full-screen with the mode set before. */
int sdl_video_set_window_fullscreen(SDL_Window* window, int on);
int sdl_video_show_cursor(int on);
int sdl_video_cursor_visible(void);

/* Displays. */
typedef struct SdlDisplayMode {
    int w, h;
    float refresh_hz;
} SdlDisplayMode;
/* The window's display index, the primary display (0) for a null window; -1 when unknown. */
int sdl_video_window_display(SDL_Window* window);
/* Bounds of a display, its usable bounds (without panels); 0 on success. */
int sdl_video_display_bounds(int display, int* x, int* y, int* w, int* h);
int sdl_video_display_usable_bounds(int display, int* x, int* y, int* w, int* h);
/* Current and desktop mode; 0 on success. */
int sdl_video_current_mode(int display, SdlDisplayMode* mode);
int sdl_video_desktop_mode(int display, SdlDisplayMode* mode);
/* The display's full-screen modes into out (at most cap); returns how many there are. */
int sdl_video_fullscreen_modes(int display, SdlDisplayMode* out, int cap);
/* Makes `mode` the window's full-screen mode (the closest SDL offers); null = desktop mode. */
int sdl_video_set_window_fullscreen_mode(SDL_Window* window, const SdlDisplayMode* mode);

/* 2D renderer. driver_vsync asks for vsync at creation. */
SDL_Renderer* sdl_video_create_renderer(SDL_Window* window, int driver_vsync);
void sdl_video_destroy_renderer(SDL_Renderer* renderer);
/* Letterboxed logical presentation of w x h. */
int sdl_video_set_logical_presentation(SDL_Renderer* renderer, int w, int h);
/* Before drawing a frame: an output whose shape is the logical size's to within one logical
 * pixel is filled (SDL2 letterboxes any shape difference, so 853 x 480, 16:9 at 480 lines, left a
 * 1600 x 900 window's last column black); other outputs keep SDL's letterbox. */
void sdl_video_fill_logical_presentation(SDL_Renderer* renderer);
int sdl_video_set_render_vsync(SDL_Renderer* renderer, int on);
int sdl_video_render_output_size(SDL_Renderer* renderer, int* w, int* h);
/* A streaming ARGB8888 texture; null on failure. */
SDL_Texture* sdl_video_create_texture(SDL_Renderer* renderer, int w, int h);
void sdl_video_destroy_texture(SDL_Texture* texture);
/* 0 nearest, 1 linear. */
int sdl_video_set_texture_scale_mode(SDL_Texture* texture, int linear);
/* Uploads w x h ARGB pixels at (x, y); pitch in bytes. */
int sdl_video_update_texture(SDL_Texture* texture, int x, int y, int w, int h, const void* pixels, int pitch);
int sdl_video_clear_black(SDL_Renderer* renderer);
typedef struct SdlRect {
    int x, y, w, h;
} SdlRect;
int sdl_video_render_texture(SDL_Renderer* renderer, SDL_Texture* texture, const SdlRect* src, const SdlRect* dst);
/* 0 on success. */
int sdl_video_render_present(SDL_Renderer* renderer);
/* The whole render target as tightly packed RGB24 rows (top first) in a malloc'd buffer the
 * caller frees; null on failure. */
uint8_t* sdl_video_read_pixels_rgb(SDL_Renderer* renderer, int* w, int* h);

/* Event queue: drains every pending event; returns 1 when one of them asked the program to quit
 * (the window was closed or the process got SIGINT/SIGTERM). `sink` (may be null) sees each
 * event first (an SDL_Event*); a non-zero answer consumes it. */
/* Queues a quit request (what closing the window sends); any thread may call it. 1 when it was
 * queued, 0 while SDL's video is not running. */
int sdl_video_push_quit(void);
/* Events the drain above has taken from the queue so far (the pause loops present again after
 * any of them). */
uint64_t sdl_video_drained_event_count(void);
int sdl_video_drain_events(int (*sink)(const void* event, void* ctx), void* ctx);

/* Milliseconds since SDL started (SDL_GetTicks64). */
uint64_t sdl_video_ticks_ms(void);

/* ---- The launcher's OpenGL window ---- */
/* SDL_SetMainReady, the PS5 HIDAPI hint and SDL_Init of video, game controllers and sensors;
 * unless the window is to be hidden, retried like sdl_video_init_for_window. */
int sdl_video_init_launcher(int hidden);
/* Shuts down only those three subsystems (the host keeps the rest of SDL). */
void sdl_video_quit_launcher_subsystems(void);
/* Linked SDL version as major * 1000000 + minor * 1000 + patch, and its revision text. */
int sdl_video_linked_version(void);
const char* sdl_video_revision(void);
/* Asks the next window for the launcher's context: 3.3 core, double-buffered, no depth. */
void sdl_video_gl_launcher_attributes(void);
void* sdl_video_gl_create_context(SDL_Window* window);
void sdl_video_gl_delete_context(void* context);
int sdl_video_gl_make_current(SDL_Window* window, void* context);
/* The calling thread's current GL context (null when none). */
void* sdl_video_gl_current_context(void);
int sdl_video_gl_set_swap_interval(int interval);
void sdl_video_gl_swap(SDL_Window* window);
/* Window decoration sizes; 0 on success. */
int sdl_video_window_borders(SDL_Window* window, int* top, int* left, int* bottom, int* right);
/* The window's id for synthetic events. */
uint32_t sdl_video_window_id(SDL_Window* window);
void sdl_video_warp_mouse(SDL_Window* window, int x, int y);
/* Synthetic input into the event queue (the UI script driver): key press and release by key
 * name ("escape" or an SDL key name; -1 when unknown), mouse click at window point (x, y) with
 * button 1..5, text input split at UTF-8 boundaries into SDL2's 32-byte events, a controller
 * button press and release and one axis motion for `instance`. */
int sdl_video_push_key(SDL_Window* window, const char* name);
void sdl_video_push_click(SDL_Window* window, float x, float y, int button);
void sdl_video_push_text(SDL_Window* window, const char* text);
void sdl_video_push_pad_button(int32_t instance, int button);
void sdl_video_push_pad_axis(int32_t instance, int axis, int value);

/* ---- Test seam ---- */
/* Replaces the display answers: usable bounds w x h (0 = none), the current refresh (0 = none)
 * and the list of full-screen modes. */
void sdl_video_test_set_display(int usable_w, int usable_h, float refresh_hz, const SdlDisplayMode* modes,
                                int count);
void sdl_video_test_end(void);

#ifdef __cplusplus
}
#endif

#endif
