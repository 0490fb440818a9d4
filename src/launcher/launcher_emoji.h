/* Emoji in the launcher's text: finding emoji sequences in UTF-8 and drawing country flags from
 * the launcher's flag sheet into small RGBA bitmaps the main loop places in its font atlas. */
#ifndef CVX_LAUNCHER_LAUNCHER_EMOJI_H
#define CVX_LAUNCHER_LAUNCHER_EMOJI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherEmojiBitmap {
    int width, height;
    uint8_t* pixels; /* width * height * 4, RGBA, straight alpha, top row first */
} LauncherEmojiBitmap;

int tessil_emoji_scan(const char* text, size_t length, size_t start, size_t* pos, size_t* len);
int tessil_emoji_render(const char* text, size_t length, int pixel_size, LauncherEmojiBitmap* out);
void tessil_emoji_free(LauncherEmojiBitmap* bitmap);
int tessil_emoji_backend_available(void);
const char* tessil_emoji_backend_name(void);

/* The colour renderer: HarfBuzz and FreeType over the colour emoji font. */
int tessil_emoji_render_freetype(const char* text, size_t length, int pixel_size, LauncherEmojiBitmap* out);
const char* tessil_emoji_freetype_name(void);
/* Points the renderer at another font file (null: the system's colour emoji font) and forgets
 * the backend probe, so the next render probes again. Only the tests change it. */
void tessil_emoji_set_font_path(const char* path);
void tessil_emoji_freetype_set_font(const char* path);

int tessil_emoji_flags_load(const char* path);
int tessil_emoji_flags_available(void);
int tessil_emoji_flags_has(char first, char second);
int tessil_emoji_flags_code(const char* text, size_t length, char* first, char* second);
int tessil_emoji_flags_render(char first, char second, int pixel_size, LauncherEmojiBitmap* out);

#ifdef __cplusplus
}
#endif

#endif
