// The "Setup progress" modal shown while one of the model's set-up jobs runs, and its status line
// rule (kept apart so it can be checked without drawing).
#pragma once

#include <functional>
#include <string>

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme* theme);

// The modal's title: the job's, else the host's prepare-step label, else "Setup".
const char* setup_progress_title(const LauncherModel* model);

struct SetupStatusLine {
  std::string text;  // what is shown: the status, or its longest fitting prefix + "…"
  bool warn = false; // drawn in `warn` (warning or emphasised), else in `accent`
};
// Fits `status` (empty: "Working…") into `max_height`; `height_of` measures a text's wrapped height.
SetupStatusLine setup_status_line(const char* status, float max_height,
                                  const std::function<float(const std::string&)>& height_of);

}  // namespace cvx::launcher_ui
