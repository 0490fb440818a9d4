/* The standard in-game settings pages: a fixed catalogue of common settings, chosen by a bit
 * set, followed by the host's own items, built into a runtime UI. The host answers the
 * callbacks by item id. */
#ifndef CVX_OSD_TESSIL_RUNTIME_SETTINGS_H
#define CVX_OSD_TESSIL_RUNTIME_SETTINGS_H

#include "osd/tessil_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Catalogue bits of `options`. Bits 22 to 63 name no entry and add nothing. */
enum {
    TESSIL_RUNTIME_SETTING_FULLSCREEN = 0,
    TESSIL_RUNTIME_SETTING_WINDOW_SCALE = 1,
    TESSIL_RUNTIME_SETTING_VIEW_MODE = 2,
    TESSIL_RUNTIME_SETTING_WIDESCREEN_HUD = 3,
    TESSIL_RUNTIME_SETTING_INTEGER_SCALE = 4,
    TESSIL_RUNTIME_SETTING_LINEAR_FILTER = 5,
    TESSIL_RUNTIME_SETTING_TEXTURE_FILTER = 6,
    TESSIL_RUNTIME_SETTING_RESOLUTION_SCALE = 7,
    TESSIL_RUNTIME_SETTING_COLOR_CORRECTION = 8,
    TESSIL_RUNTIME_SETTING_LCD_GHOSTING = 9,
    TESSIL_RUNTIME_SETTING_AUDIO_ENABLED = 10,
    TESSIL_RUNTIME_SETTING_VOLUME = 11,
    TESSIL_RUNTIME_SETTING_RESUME = 12,
    TESSIL_RUNTIME_SETTING_SAVE_STATE = 13,
    TESSIL_RUNTIME_SETTING_LOAD_STATE = 14,
    TESSIL_RUNTIME_SETTING_RESET = 15,
    TESSIL_RUNTIME_SETTING_FMV_FILTER = 16,
    TESSIL_RUNTIME_SETTING_RETURN_TO_LAUNCHER = 17,
    TESSIL_RUNTIME_SETTING_QUIT = 18,
    TESSIL_RUNTIME_SETTING_MENU_LOOK = 19, /* two items: menu dim and menu opacity */
    TESSIL_RUNTIME_SETTING_PAUSE_IN_MENU = 20,
    TESSIL_RUNTIME_SETTING_STATE_SLOT = 21,
    TESSIL_RUNTIME_SETTING_CATALOGUE_BITS = 22
};

typedef struct TessilRuntimeUiStandardDesc {
    TessilRuntimeUiDesc base;       /* its items and item_count are ignored */
    uint64_t options;               /* one bit per catalogue entry */
    uint32_t view_modes;            /* bit 1: "16:9 fixed", bit 2: "Adaptive" ("Native" always) */
    const char* view_mode_labels[3]; /* replacement captions; null keeps the default */
    int32_t window_scale_max;       /* <= 0: 8 */
    int32_t resolution_scale_max;   /* <= 0: 8 */
    const TessilRuntimeUiItem* extra_items; /* appended after the catalogue (copied) */
    size_t extra_count;
    int32_t state_slot_max;         /* <= 0: 10 */
} TessilRuntimeUiStandardDesc;

TessilRuntimeUi* tessil_runtime_ui_create_standard(const TessilRuntimeUiStandardDesc* desc);

#ifdef __cplusplus
}
#endif

#endif
