// The few newer Dear ImGui pieces the launcher's screens use, written over the packaged 1.86 in
// one place: auto-height children, text links, the always-visible navigation cursor, hover
// delays, fonts rasterised at the display density and the indeterminate progress bar.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

inline ImVec4 to_imvec4(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// A child whose height follows its content: sized from the height the content took last frame
// (stored in the window's state storage under the child's id).
bool begin_child_auto_height(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void end_child_auto_height();

// A link-looking selectable in the theme's second accent; true when clicked.
bool text_link(const char* label, const LngColor& accent2);

// Keeps the navigation highlight visible even after mouse use.
void keep_nav_cursor_visible();

// A pad's input shows the navigation highlight on the focused item (the screen's default item, or
// its first one, when nothing has the focus), as a directional move does. Dear ImGui activates
// only a highlighted item and only a move restores the highlight, so a player pressing A on a
// screen whose focus was never shown would otherwise press in vain.
void nav_show_focus_for_pad();

// Hover delays: true once the last item has been hovered for `seconds` (short 0.15 s, normal
// 0.40 s).
bool item_hovered_for(float seconds);

// A text field over a std::string that grows as the player types: a path in it is held whole,
// however long, where a fixed buffer would cut it into another path.
bool input_text_string(const char* label, std::string* text, ImGuiInputTextFlags flags = 0);

// An indeterminate progress bar animated by hand.
void progress_bar_indeterminate(const ImVec2& size, float time);

}  // namespace cvx::launcher_ui
