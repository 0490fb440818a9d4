// The dashboard, its game panel and the footer (drawn by the next stage of the launcher; empty
// until then).
#include "launcher_ui/launcher_views.h"

namespace cvx::launcher_ui {

void draw_dashboard(LauncherModel*, const LauncherTheme*, float) {}
void draw_footer(LauncherModel*, const LauncherTheme*) {}
void panel_game_draw(LauncherModel*, const LauncherTheme*) {}
void panel_save_draw(LauncherModel*, const LauncherTheme*) {}
int avail_save(const LauncherModel*) { return 1; }
bool launch_play_now(LauncherModel*) { return false; }
void draw_builtin_picker_modal(LauncherModel*, const LauncherTheme*) {}

}  // namespace cvx::launcher_ui
