// The game panel's artwork sources and the PlayStation hero's corner buttons.
#include <imgui.h>

#include "launcher_ui/game_panel.h"
#include "launcher_ui/shell_widgets.h"

namespace cvx::launcher_ui {

std::vector<std::string> artwork_scan_paths(const std::string&, const std::string&) { return {}; }

bool game_panel_hero_extras(LauncherModel*, const LauncherTheme*, ImVec2, float) { return false; }

}  // namespace cvx::launcher_ui
