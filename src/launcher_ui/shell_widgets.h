// The small drawing helpers the launcher's screens share: marks, key/value rows, section titles,
// the call-to-action button, corner icon buttons, transparent containers and fitted pictures.
#pragma once

#include <imgui.h>

#include "launcher/launcher_platform.h"
#include "launcher/launcher_theme.h"

namespace cvx::launcher_ui {

const char* T(const char* text);  // the translation lookup every shown text passes through
ImU32 col32(const LngColor& c, float alpha_scale = 1.0f);

void state_mark(bool ok, const LauncherTheme* th, const LngColor* colour);
void kv_row(const char* key, const char* value, const LauncherTheme* th, bool mark, bool ok, const LngColor* colour);
void eyebrow_tracked(const char* text);
void draw_dot(bool on, const LngColor& on_colour, const LngColor& off_colour);
bool corner_button(const char* id, bool enabled, int icon, const LauncherTheme* th);
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow);
void elide_left(const char* text, float width, char* out, size_t size);
bool begin_container(const char* id, ImVec2 size, bool border, ImGuiWindowFlags flags = 0);
void image_fit(const LauncherTexture& tex, float box_w, float box_h);
void image_fit_centered(const LauncherTexture& tex, float box_w, float box_h, float avail_w);

}  // namespace cvx::launcher_ui
