// The dashboard's layout, the footer with PLAY and the player tab strip.
#pragma once

#include <imgui.h>

#include <cstdint>

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

struct TuiPlayerTabsLook {
  ImU32 tab, tab_hovered, tab_selected, tab_border, text, text_selected, underline, dot_on, dot_off;
  float height, gap, rounding;
};

TuiPlayerTabsLook dash_tabs_look(const LauncherTheme* theme);
int tui_tab_rows(const char* id, int count, int selected, const char* const* labels, const bool* dots, float width,
                 const TuiPlayerTabsLook& look, int max_columns, int step);

// Set by the dashboard before the panels draw: the window's height, and whether the game panel
// and the save panel fill the height they are given.
extern float g_game_visible_h;
extern bool g_game_fill_h;
extern bool g_save_fill_h;

// What the last dashboard frame laid out (read by the tests): the column count and where the
// start-from list went (0 not drawn, 1 below the panels, 3 a third column).
struct DashLayoutRecord {
  int columns = 0;
  int start_from = 0;
  int tabs_drawn = 0;  // tabs drawn by the last tui_tab_rows call
  unsigned focus_tab_id = 0;  // the tab that asked for keyboard focus
  float right_avail = 0;      // width available right of the game column (two-column layouts)
  ImVec2 play_min{}, play_max{};  // the PLAY button's rectangle
};
extern DashLayoutRecord g_dash_layout;

// Whether the dashboard at `width` lays the start-up notice itself, atop its right column (the
// frame then leaves it out above the views): there it never takes the disc picture's height.
bool dashboard_holds_notice(const LauncherModel* model, float width);

// The PLAY button's hover text for a disabled button (empty when it is enabled or none applies).
// `buf` receives formatted texts.
const char* play_block_reason(const LauncherModel* model, char* buf, size_t size);

}  // namespace cvx::launcher_ui
