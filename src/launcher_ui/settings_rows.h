// The small pieces every settings-like screen shares: the label and control width of a settings
// row, the settings group of a built-in mod package, the PS2 host test, the audio-buffer slider
// and the texts of gamepad binding codes.
//
// Pad binding codes (shortcuts and direct-code bindings): 0 or less unbound; 1..99 one button
// (SDL button code - 1); 100..999 an axis direction (axis code / 2 - 50, positive when the code is
// odd); 1000 and above a chord whose buttons are the set bits of code - 1000.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_settings.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

// True only while the PS1 settings pages draw their table of cards: rows then use a fixed label
// column (compact layout).
extern bool g_psx_compact_settings;

// Draws a row label (muted) and leaves the cursor where the row's control of `control_width`
// must start, so the control ends at the right edge (normal layout) or at the label column's
// end (compact layout).
void row_label_right(const char* label, const LauncherTheme& theme, float control_width);
// Width for a control whose widest content is `content_width` (plus a combo arrow when
// `with_arrow`): at least 150, shrunk to the room the label leaves but never below 150.
float settings_fit_w(const char* label, const LauncherTheme& theme, float content_width, bool with_arrow);
// Width for a cycle button: the widest caption the model's cycle can show, measured on a scratch
// copy of the model.
float settings_cycle_w(const LauncherModel* model, const char* label, const LauncherTheme& theme,
                       LauncherCycleFn cycle, LauncherLabelFn label_of);
// Visitor of launcher_model_each_cycle_label: raises *(float*)max_width to the text's width.
void settings_measure_label(const char* text, void* max_width);

// The settings heading under which the mod screens show a built-in package ("Display",
// "General", "Runtime"), or null for any other package.
const char* launcher_settings_group(const char* package_id);
// True when the model's system profile is the PS2's.
bool is_ps2_host(const LauncherModel* model);

// The audio-buffer slider (20..180 ms in 5 ms notches) and its reset button; true when
// *milliseconds changed.
bool draw_audio_buffer_slider(const char* id, int* milliseconds);

// The short name of an SDL gamepad button ("select", "l1", "r3", ... ; "button" when none).
const char* settings_pad_button_label(int button);
// The text of a pad binding code, cut to `size`.
void settings_pad_label(int code, char* buffer, std::size_t size);

}  // namespace cvx::launcher_ui
