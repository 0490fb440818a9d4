// The netplay screens and their dialogs (empty until they are written).
#include "launcher_ui/controller_screens.h"
#include "launcher_ui/launcher_views.h"

namespace cvx::launcher_ui {

void draw_netplay(LauncherModel*, const LauncherTheme*) {}
void draw_lobby(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_mode_page(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_signin_page(LauncherModel*, const LauncherTheme*) {}
void draw_netplay_modals(LauncherModel*, const LauncherTheme*) {}

// Without a netplay session this machine holds the first seat.
int np_guess_local_seat(const LauncherModel*) { return 0; }

}  // namespace cvx::launcher_ui
