/* The launcher's look: sixteen named colours, the scanline colour, the spacing and rounding
 * steps and the two background switches, chosen by the running system's id with the player's
 * theme_game.ini colours laid over them. The in-game menu draws with the same theme.
 * Declared here, below the launcher, for the in-game menu's drawing; defined in
 * launcher/launcher_theme.cpp. */
#ifndef CVX_OSD_LAUNCHER_THEME_H
#define CVX_OSD_LAUNCHER_THEME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LngColor {
    float r, g, b, a;
} LngColor;

enum { LAUNCHER_THEME_COLOR_COUNT = 16 };

typedef struct LauncherTheme {
    LngColor background;
    LngColor background2;
    LngColor panel;
    LngColor panel_hovered;
    LngColor control;
    LngColor control_hovered;
    LngColor border;
    LngColor accent;
    LngColor accent_dim;
    LngColor accent_text;
    LngColor accent2;
    LngColor text;
    LngColor text_muted;
    LngColor good;
    LngColor warn;
    LngColor focus_ring;
    LngColor scanline;
    float space_xs, space_sm, space_md, space_lg;
    float radius_sm, radius_lg;
    float row_height;
    float font_size;
    float unused_34, unused_13; /* carried in the record, read by nothing */
    float focus_ring_width;
    int32_t background_style; /* 0 CRT backdrop, 1 PS2 start-up backdrop */
    int32_t scanlines;
} LauncherTheme;

typedef struct LauncherThemeOverrides {
    uint32_t mask; /* bit i: colour i (background .. focus_ring) is overridden */
    LngColor colors[LAUNCHER_THEME_COLOR_COUNT];
} LauncherThemeOverrides;

LauncherTheme* launcher_theme_for_game(LauncherTheme* theme, const char* system_id);
int launcher_theme_load_game_overrides(const char* path);
int launcher_theme_game_overrides_loaded(void);
const LauncherThemeOverrides* launcher_theme_game_overrides(void);
int launcher_theme_overrides_parse(const char* text, LauncherThemeOverrides* out);
uint32_t launcher_theme_overrides_apply(const LauncherThemeOverrides* overrides, LngColor* colors);
uint32_t launcher_theme_apply_game_overrides(LngColor* colors);

#ifdef __cplusplus
}
#endif

#endif
