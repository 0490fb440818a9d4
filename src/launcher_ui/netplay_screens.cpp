// The netplay screens and their dialogs (empty until they are written).
#include "launcher_ui/launcher_views.h"

namespace cvx::launcher_ui {

void draw_netplay(LauncherModel*, const LauncherTheme*) {}
void draw_lobby(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_mode_page(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_signin_page(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_modals(LauncherModel*, const LauncherTheme*) {}

}  // namespace cvx::launcher_ui
