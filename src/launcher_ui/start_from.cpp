// The start-from list, the set-up wizard and the Memory Card Manager (empty until written).
#include "launcher_ui/launcher_views.h"

namespace cvx::launcher_ui {

void draw_start_from(LauncherModel*, const LauncherTheme*) {}

}  // namespace cvx::launcher_ui
