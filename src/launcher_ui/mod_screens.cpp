// The Mods view: the packages screen, the features screen, Quick Mods and package groups.
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/mod_option_controls.h"

namespace cvx::launcher_ui {

void draw_mods_view(LauncherModel*, const LauncherTheme*) {}

}  // namespace cvx::launcher_ui
