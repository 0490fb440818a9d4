/* The nested loops that hold the game still inside the host frame (the host pause, the fallback
 * runtime menu, the save-state menu and the rewind browser), the service pass that applies what
 * the in-game menu posted, and the in-game menu's set-up. All of it runs on the main thread,
 * inside the vblank callback; every loop keeps the window, the debug server and the presenter
 * alive and sleeps 8 ms per iteration (1 ms headless, except the save-state menu's loop). */
#ifndef CVX_HOST_HOST_PAUSE_LOOPS_H
#define CVX_HOST_HOST_PAUSE_LOOPS_H

#include <stdint.h>
#include <string>

#include "osd/psx_runtime_menu.h"
#include "platform/sdl_input.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Host pause ---- */
void host_pause_service(void);
void host_pause_loop(void);
/* The bookkeeping every pause loop ends with: pacing and presentation restart as after a
 * discontinuity, and the input guard is armed for 90 / 700 ms. */
void host_pause_resume_step(void);
int host_pause_refuse_netplay(const char* reason);
/* Installed with psx_disc_tray_set_host_hook; context is a HostDiscSession. */
/* Paths held whole: a path cut to fit a buffer would name another file (a long install folder's
 * "settings.toml" cut to "setting"). */
typedef struct HostDiscSession {
    int disc;
    std::string disc_path;
    std::string settings_path;
} HostDiscSession;
void host_disc_insert_hook(void* context, int disc, const char* path, int previous);
/* Session teardown: pops a held "overlay" pause, clears the pause wish and the exit request,
 * detaches the provider and enables the fallback menu again. */
void host_overlay_teardown(void);

/* Presents the paused picture counted so far (a present is skipped while nothing on screen
 * changed); forget makes the next paused present happen whatever it shows. */
extern uint64_t g_paused_presents;
void paused_present_forget(void);

/* ---- Fallback runtime menu ---- */
extern const RuntimeMenuHost kRuntimeMenuHost;
/* The settings.toml the fallback menu writes its changes into (empty: none). */
void runtime_menu_set_settings_path(const char* path);
/* Writes the host volume into the player's settings.toml (the menus' volume rows and the volume
 * keys); nothing without a settings path or when the file does not parse. */
void remember_host_volume(int volume);
/* The menus' window size (320 x scale wide, 1 to 4, windowed only): placed, shrunk if need be,
 * inside the display's usable area and written into the player's settings.toml. 0 when refused. */
int menu_window_scale_set(int scale);
/* The window scale both menus show for a window `width` wide: the scale last applied while the
 * window keeps the width it was given, otherwise the nearest multiple of 320. */
int menu_window_scale_for_width(int width);
extern int runtime_menu_chord_was;
/* What the menus last set: the window width, the post anti-aliasing and dithering modes. */
extern int g_video_win_w;
extern int g_video_post_aa;
extern int g_video_dithering;
void runtime_menu_host_loop(void);
/* One host-frame poll of the Back + left-stick chord: opens the fallback menu on its rising
 * edge (with focus, neither the save-state menu nor the rewind browser open). */
void runtime_menu_poll_chord(void);
/* Maps a key event of the runtime-menu loop: 1 = the OpenLauncher key closes, 0 = handled. */
int runtime_menu_loop_key(const SdlInputEvent* e);

/* ---- In-game menu set-up ---- */
void tessil_overlay_setup(const char* argv0, const char* disc_path, int lock_mode, int lock_device,
                          const int32_t locked_modes[2]);
int tessil_overlay_attached(void);
const char* tessil_overlay_provider_name(void);
int tessil_overlay_menu_open(void);
int tessil_overlay_pause_held(void);

/* ---- Save-state menu ---- */
int savestate_submit_slot(int slot, int save);
int savestate_menu_submit(int save);
void savestate_menu_sync_overlay(void);
void savestate_menu_host_pause_loop(void);
int savestate_menu_is_open(void);
int savestate_menu_selected(void);
/* The SaveStateMenu hotkey in the host frame (key = the key code that pressed it). */
void savestate_menu_toggle_key(int32_t key);
void savestate_menu_poll_toggle_buttons(void);
/* One key event of the save-state loop. */
void savestate_menu_loop_key(const SdlInputEvent* e);
/* One navigation and pad-action step of the save-state loop at time now (SDL ms). */
void savestate_menu_loop_step(uint32_t now);
void psx_mod_set_savestate_blocked(int blocked);

/* ---- Rewind ---- */
void rewind_poll_toggle_buttons(void);
void rewind_host_pause_loop(void);
void rewind_poll_nav(uint64_t now_ms);
void rewind_pause_present(void);
void psx_mod_set_rewind_blocked(int blocked);

/* ---- Test seams ---- */
/* Where the loops end the process (null: exit after shutting the runtime down). The function
 * may return; the loop then returns too. Before a relaunch it is called with status -1 in place
 * of the runtime's shutdown. */
void host_pause_loops_set_exit(void (*exit_fn)(const char* origin, int status));
/* Called at the start of every loop iteration (tests drive the loops from it). */
void host_pause_loops_set_iteration_hook(void (*hook)(void));
/* Forgets the loops' state (menus closed, chords released). */
void host_pause_loops_reset(void);

#ifdef __cplusplus
}

#include "host/launcher_game_info.h"

/* The title's launcher offers the next in-game menu set-up hands its launcher-style pages (start-up
 * gives launcher_title_offers of the session, the same the launcher window was given). */
void tessil_overlay_set_title_offers(const CorvantixV4::LauncherTitleOffers& offers);
#endif

#endif
