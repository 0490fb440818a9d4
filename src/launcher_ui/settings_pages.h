// The launcher's Settings view: the display, audio and system rows, the PS1 pages with their
// runtime option rows and picture presets, the hotkeys panel and the other consoles' panels.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"
#include "mods/launcher_mod_provider.h"

namespace cvx::launcher_ui {

// ---- Display rows ----
void draw_display_controls(LauncherModel* model, const LauncherTheme* theme);
void row_fullscreen(LauncherModel* model, const LauncherTheme* theme);
void row_window_scale(LauncherModel* model, const LauncherTheme* theme);
void row_run_ahead(LauncherModel* model, const LauncherTheme* theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme* theme);
bool draw_vsync_overridden_row(LauncherModel* model, const LauncherTheme* theme);
void draw_render_pipeline_controls(LauncherModel* model, const LauncherTheme* theme);

// ---- Audio rows ----
void draw_audio_controls(LauncherModel* model, const LauncherTheme* theme);
void draw_audio_buffer_setting(LauncherModel* model, const LauncherTheme* theme);

// ---- System rows ----
void draw_system_controls(LauncherModel* model, const LauncherTheme* theme);
void draw_named_system_file(LauncherModel* model, const LauncherTheme* theme);

// ---- Runtime option rows of "psx.runtime.settings" ----
extern const char kPsxSettingsPackage[];
bool psx_feature(const LauncherModel* model, const char* package_id, const char* feature_id,
                 TessilLauncherCModFeature* out);
bool psx_has_pgxp_page(const LauncherModel* model);
// The value of one of the feature's options ("general", "memcard.dir"); empty when there is none.
std::string psx_option_value(const LauncherModel* model, const char* feature_id, const char* key);
std::vector<std::string> psx_page_headings(const LauncherModel* model, const char* feature_id);
// The card an option of the feature belongs to when it has no heading of its own.
const char* psx_option_card(const LauncherModel* model, const char* feature_id, const char* key);
int psx_runtime_rows(LauncherModel* model, const LauncherTheme* theme, const char* feature_id, const char* card,
                     const char* heading, bool draw);

// ---- PS1 pages and picture presets ----
struct PsxPresetSwitch {
  const char* package;
  const char* feature;
  bool enabled;
};
struct PsxPresetValue {
  const char* package;
  const char* feature;  // null: any feature of the package
  const char* key;
  const char* faithful;
  const char* best;
};
extern const PsxPresetSwitch kPsxPresetSwitches[3];
extern const PsxPresetSwitch kPsxPresetModResolutionSwitch;
extern const PsxPresetValue kPsxPreset[14];
extern const PsxPresetValue kPsxPresetModResolution;

bool psx_preset_entry(const LauncherModel* model, const PsxPresetValue& value, TessilLauncherCModFeature* feature,
                      TessilLauncherCModOption* option);
bool psx_preset_available(const LauncherModel* model);
// "Faithful", "Best" or "Custom".
const char* psx_current_preset(const LauncherModel* model);
void psx_apply_preset(LauncherModel* model, bool best);
// Table columns of a page for an available width.
int psx_page_columns(float width);
void draw_psx_settings_page(LauncherModel* model, const LauncherTheme* theme, int page);
void psx_settings_card(LauncherModel* model, const LauncherTheme* theme, const char* title);
// Whether a page's card has rows to show (a card made of one package group does not when the
// group does not ship).
bool psx_settings_card_shown(const LauncherModel* model, const char* title);

// ---- Hotkeys ----
// The actions the hotkeys panel offers, one bit each (0..LAUNCHER_HOTKEY_COUNT - 1).
unsigned hotkey_offered_mask(const LauncherModel* model);
int hotkey_columns(float width);
// The first other offered action bound to the same key as `action`, or -1.
int hotkey_shared_with(const LauncherModel* model, int action);
// The name the hotkeys panel gives the action on this console.
const char* hotkey_label(const LauncherModel* model, int action);
// One warning per pad key that an offered hotkey also takes alone (the game then does both on one
// press), for one seat or, with seat -1, every seat.
std::vector<std::string> hotkey_pad_key_conflicts(const LauncherModel* model, int seat);
void draw_hotkey_pad_key_conflicts(const LauncherModel* model, const LauncherTheme* theme, int seat);

// ---- Settings frame ----
// Set by the last composed (non-PS1) layout: two columns.
extern bool g_settings_two_col;

}  // namespace cvx::launcher_ui
