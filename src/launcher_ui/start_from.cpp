// The start-from list, the set-up wizard and the Memory Card Manager (empty until written).
#include "launcher_ui/launcher_views.h"

namespace cvx::launcher_ui {

void draw_setup_wizard_modal(LauncherModel*, const LauncherTheme*) {}
void card_manager_draw(LauncherModel*) {}
void card_manager_shutdown() {}

}  // namespace cvx::launcher_ui
