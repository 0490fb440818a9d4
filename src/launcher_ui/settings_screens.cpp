// The settings, controller and mod screens (empty until they are written).
#include "launcher_ui/launcher_views.h"

namespace cvx::launcher_ui {

void panel_controller_draw(LauncherModel*, const LauncherTheme*) {}
void panel_tpak_draw(LauncherModel*, const LauncherTheme*) {}
void panel_input_draw(LauncherModel*, const LauncherTheme*) {}
void panel_controller_config_draw(LauncherModel*, const LauncherTheme*) {}
int avail_tpak(const LauncherModel*) { return 1; }
int avail_input(const LauncherModel*) { return 1; }
bool try_capture(LauncherModel*, const SDL_Event*) { return false; }

bool automap_running() { return false; }

}  // namespace cvx::launcher_ui
