// The screens the launcher frame calls. Each lives in its owner's file; until a screen is
// written its function draws nothing.
#pragma once

#include <SDL.h>

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

// dashboard.cpp: the dashboard, its game panel and the footer.
void draw_dashboard(LauncherModel* model, const LauncherTheme* theme, float width);
void draw_footer(LauncherModel* model, const LauncherTheme* theme);
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
int avail_save(const LauncherModel* model);
// The built-in file browser's modal while a pick request is open without a native dialog.
void draw_builtin_picker_modal(LauncherModel* model, const LauncherTheme* theme);

// settings_screens.cpp: settings, controller and mod screens.
void draw_settings(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
int avail_identity(const LauncherModel* model);
int avail_tpak(const LauncherModel* model);
int avail_input(const LauncherModel* model);
int avail_system(const LauncherModel* model);
int avail_solar(const LauncherModel* model);
void draw_mods_view(LauncherModel* model, const LauncherTheme* theme);
// The controls screen's binding capture: true when it consumed the event.
bool try_capture(LauncherModel* model, const SDL_Event* event);
// Commits the player's mod choices for the effective game file, then checks the BIOS again; false
// (with the reason in the model's `mod_status`) when the game cannot start.
bool mod_commit_launch(LauncherModel* model);

// play_now.cpp: the last step before the launcher closes to start the game; true when the game
// may start now.
bool launch_play_now(LauncherModel* model);
// The main loop's launch step at the start of a frame: runs a requested launch once it is due.
void launch_step(LauncherModel* model);
// The controls screen's automatic mapping is running (gamepad navigation stays off meanwhile).
bool automap_running();

// netplay_screens.cpp.
void draw_netplay(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_signin_page(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_modals(LauncherModel* model, const LauncherTheme* theme);

// start_from.cpp: the start-from list, the set-up wizard and the Memory Card Manager.
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
// `panel_h`: the height the panel around it may take (0: no bound); the rows then scroll inside it
// and the notes on the chosen entry stay in sight below them.
void draw_start_from(LauncherModel* model, const LauncherTheme* theme, float panel_h = 0.0f);
// (The Memory Card Manager's two live in card_manager.cpp.)
void card_manager_draw(LauncherModel* model);
void card_manager_shutdown();

}  // namespace cvx::launcher_ui
