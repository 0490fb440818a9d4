// The small drawing functions every launcher screen shares, the launcher's pictures (loaded by
// the main loop while its window runs), the asset path service and the window background.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <string>

#include "launcher/launcher_platform.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

// The translation lookup every shown text passes through.
const char* T(const char* text);
// A theme colour as ImGui's packed colour, its alpha scaled by `alpha_scale` (and the style's alpha).
ImU32 col32(const LngColor& c, float alpha_scale = 1.0f);

// The assets folder the host handed over (empty when none); set by the main loop's entry points.
void set_assets_directory(const char* dir);
// A centred, self-sizing modal that is open while `flag` is set: opens it when the flag comes
// up, closes it when the flag goes down. True when the caller draws its contents (and then
// calls ImGui::EndPopup).
bool popup_for_flag(const char* name, bool flag);
const std::string& assets_directory();

// The path of a launcher file: absolute names unchanged (backslashes made slashes), "assets/..."
// under the resolved assets folder, other names beside it; without an assets folder, beside the
// program.
std::string asset(const char* name);

// Pictures of the running window, loaded and freed by the main loop; zero textures when missing
// (every drawing site checks).
extern LauncherTexture g_boxart, g_fixed_controller, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark,
    g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
extern LauncherTexture g_cart[5];

void state_mark(bool ok, const LauncherTheme* theme, const LngColor* colour);
void kv_row(const char* key, const char* value, const LauncherTheme* theme, bool mark, bool ok,
            const LngColor* colour);
void eyebrow_tracked(const char* text);
void draw_dot(bool on, const LngColor& on_colour, const LngColor& off_colour);
bool corner_button(const char* id, bool enabled, int icon, const LauncherTheme* theme);
// The call-to-action button: true only when enabled and clicked.
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool arrow);
void row_label(const char* text, const LauncherTheme* theme);
// `text` cut at its start ("…" + tail) so that it fits `width` in the current font.
void elide_left(const char* text, float width, char* out, std::size_t size);
bool begin_container(const char* id, const ImVec2& size, bool border, ImGuiWindowFlags window_flags = 0);
void image_fit(const LauncherTexture& texture, float box_width, float box_height);
void image_fit_centered(const LauncherTexture& texture, float box_width, float box_height, float avail_width);
// The viewport background: gradients and the accent haze, scanlines over the UI when the theme
// asks for them.
void draw_crt_background(const ImVec2& pos, const ImVec2& size);

}  // namespace cvx::launcher_ui
