// Row helpers every settings-like screen shares: the label and control width of a row, the
// settings group of a built-in mod package, the PS2-host test and the audio-buffer slider.
#pragma once

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

namespace cvx::launcher_ui {

// True while the PS1 settings pages draw their card table: rows use a fixed label column.
extern bool g_psx_compact_settings;

// Draws a row label and leaves the cursor where the row's control starts.
void row_label_right(const char* label, const LauncherTheme* theme, float control_width);
// Width of a control whose widest content is `content_width`.
float settings_fit_w(const char* label, const LauncherTheme* theme, float content_width, bool with_arrow);
// The settings page heading a built-in mod package is configured under; null for other packages.
const char* launcher_settings_group(const char* package_id);
bool is_ps2_host(const LauncherModel* model);
// The audio-buffer slider (20..180 ms in 5 ms steps) and its reset button; true when changed.
bool draw_audio_buffer_slider(const char* id, int* milliseconds);

}  // namespace cvx::launcher_ui
