/* The fallback in-game menu: a small runtime UI (disc change on multi-disc games, fullscreen
 * mode, window size, volume, resume) rendered in software into a 640 x 480 ARGB image that every
 * presenter stretches over its output. Sessions without a provider menu use it.
 *
 * Threads: everything runs on the main thread except the image getters, which a presenter may
 * call from its render thread. The main thread renders the image after every change into a
 * buffer published under a lock; the getters copy it, so they never read the model. */
#ifndef CVX_OSD_PSX_RUNTIME_MENU_H
#define CVX_OSD_PSX_RUNTIME_MENU_H

#include <stdint.h>

#include "osd/tessil_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Settings the host offers the menu: 0 fullscreen mode (0..2), 1 window scale (1..4), 2 volume
 * (0..100). get and set must both be present for the record to count. */
typedef struct RuntimeMenuHost {
    void* user;
    int (*setting_get)(void* user, int setting, int* value);
    int (*setting_set)(void* user, int setting, int value);
    int (*setting_enabled)(void* user, int setting);
} RuntimeMenuHost;

void psx_runtime_menu_set_host(const RuntimeMenuHost* host);
/* Called after the menu's rewind rows changed rewind (on/off, buffer depth), so the host can keep
 * the choice in the player's settings; null: not kept. */
void psx_runtime_menu_set_rewind_keeper(void (*keep)(int enabled, int depth));
/* Rewind on or off with a buffer depth (0 keeps the depth), at once, and kept through the keeper
 * when it took: both in-game menus' rewind rows. 1 when rewind is now as asked. Main thread. */
int psx_runtime_menu_rewind_set(int enabled, int depth);
TessilRuntimeUi* psx_runtime_menu_init(void);
int psx_runtime_menu_open(void);
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
TessilRuntimeUi* psx_runtime_menu_model(void);
int psx_runtime_menu_selected_disc(void);
/* What the menu says above its rows: the drive's state for a set of discs, else "Paused". */
const char* psx_runtime_menu_subtitle(void);
/* Inputs 0..6 (the runtime UI's input codes) as presses; others are ignored. */
void psx_runtime_menu_input(int input, int repeat);
int psx_runtime_menu_select_disc(int n);
int psx_runtime_menu_insert(void);
void psx_runtime_menu_set_fallback_enabled(int on);
int psx_runtime_menu_fallback_enabled(void);
/* Counts the status lifetime down (once per host frame) and renders the image again. */
void psx_runtime_menu_tick(uint32_t host_frame);

/* The 640 x 480 image (pitch 2560 bytes) while the menu is open; each calling thread gets its
 * own copy, valid until its next call. */
int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
/* The image every presenter composites: the runtime menu's when open, else the save-state
 * menu's. */
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);

/* The disc and netplay services the menu asks (tests replace them; null entries and a null
 * record mean the host's own). */
typedef struct RuntimeMenuServices {
    int (*disc_count)(void);
    int (*mounted_disc)(void);
    int (*tray_cycle)(int disc, int origin);
    int (*netplay_active)(void);
} RuntimeMenuServices;
void psx_runtime_menu_set_services(const RuntimeMenuServices* services);
/* Tests: destroys the menu and forgets host, flags and image. */
void psx_runtime_menu_reset(void);

#ifdef __cplusplus
}
#endif

#endif
