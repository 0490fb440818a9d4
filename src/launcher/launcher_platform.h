/* The launcher's window: SDL initialisation, the OpenGL 3.3 context, first size and placement on
 * the desktop, the metrics the UI scales by, and the small picture path (PNG, JPEG and TGA files
 * to RGBA pixels and GL textures). */
#ifndef CVX_LAUNCHER_LAUNCHER_PLATFORM_H
#define CVX_LAUNCHER_LAUNCHER_PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SDL_Window SDL_Window;

typedef struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    int logical_width, logical_height; /* window size in logical UI units */
    int pixel_width, pixel_height;     /* drawable size */
    float display_scale;               /* framebuffer pixels per logical unit */
    float pixel_ratio;                 /* window points per logical unit */
    uint8_t quit;                      /* set when the window is to close */
} LauncherPlatform;

typedef struct LauncherTexture {
    unsigned int id; /* GL name, 0 = none */
    int width, height;
} LauncherTexture;

void launcher_platform_set_hidden_window(int hidden);
void launcher_platform_set_quit_sdl(int quit);
int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_set_icon(LauncherPlatform* p, const char* path);
void launcher_platform_present(LauncherPlatform* p);
void launcher_platform_close(LauncherPlatform* p);

/* The first fit of a wanted logical size into a usable desktop area (64 units kept free on each
 * axis, minimums 820 x 600 where the area allows). Returns 1 and the fitted size when the window
 * must shrink, 0 when the wanted size is kept. */
int launcher_platform_fit(int want_w, int want_h, int usable_w, int usable_h, int* out_w, int* out_h);
/* The metrics of step 2..5 as a pure function: window points w x h, drawable pixels, SDL's display
 * scale d and the LNG_FORCE_SCALE text (null when unset). */
void launcher_platform_compute_metrics(LauncherPlatform* p, int w, int h, int pixel_w, int pixel_h,
                                       float d, const char* force_scale);

uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(uint8_t* pixels);
LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
LauncherTexture launcher_texture_from_rgba(const uint8_t* pixels, int width, int height);
void launcher_texture_free(LauncherTexture* texture);

/* Test seams of the picture path: the texture size limit used when no context is current, and a
 * count of full decodes (so a refused header is seen to skip the decoder). */
void launcher_image_test_set_max_texture(int size);
int launcher_image_test_decode_count(void);
/* Decodes to RGBA after the header probe and size limits, and applies the colour key (tolerance
 * -1: none). Exposed for the probe and key tests; the texture loaders use it. */
uint8_t* launcher_image_decode_limited(const char* path, int tolerance, int* width, int* height);

#ifdef __cplusplus
}
#endif

#endif
