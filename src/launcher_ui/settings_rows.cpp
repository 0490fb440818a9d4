#include "launcher_ui/settings_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_widgets.h"

namespace cvx::launcher_ui {

bool g_psx_compact_settings = false;

namespace {

constexpr float kSpacing = 16.0f, kSpacingSmall = 8.0f;

const char* label_tooltip(const char* label) {
  static const char* const kTips[][2] = {
      {"Volume", "Adjust output volume without changing game speed."},
      {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
      {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
      {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game "
                "simulation speed."},
      {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
      {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
      {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
      {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
      {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
      {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
      {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
  };
  for (const auto& t : kTips) {
    if (std::strcmp(t[0], label) == 0) return t[1];
  }
  return nullptr;
}

float compact_label_column() { return std::min(0.48f * ImGui::GetContentRegionAvail().x, 190.0f); }

LngColor muted(const LauncherTheme* theme) {
  return theme ? theme->text_muted : LngColor{0.6f, 0.6f, 0.6f, 1.0f};
}

}  // namespace

void row_label_right(const char* label, const LauncherTheme* theme, float control_width) {
  const char* text = T(label ? label : "");
  if (g_psx_compact_settings) {
    const float column = compact_label_column();
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(muted(theme)));
    ImGui::PushTextWrapPos(start.x + std::max(1.0f, column - kSpacingSmall));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::SetCursorPos(ImVec2(start.x + column, start.y));
    return;
  }
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(muted(theme)));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) {
    if (const char* tip = label_tooltip(label ? label : "")) ImGui::SetTooltip("%s", T(tip));
  }
  ImGui::SameLine(0.0f, 0.0f);
  const float left = ImGui::GetContentRegionAvail().x;
  ImGui::SameLine(0.0f, std::max(kSpacing, left - control_width));
}

float settings_fit_w(const char* label, const LauncherTheme*, float content_width, bool with_arrow) {
  const float avail = ImGui::GetContentRegionAvail().x;
  if (g_psx_compact_settings) return std::min(avail - compact_label_column(), 230.0f);
  const ImGuiStyle& style = ImGui::GetStyle();
  float wanted = content_width + 2.0f * style.FramePadding.x + (with_arrow ? ImGui::GetFrameHeight() : 0.0f);
  wanted = std::max(wanted, 150.0f);
  const float room = avail - ImGui::CalcTextSize(T(label ? label : "")).x - kSpacing;
  if (wanted > room) wanted = std::max(room, 150.0f);
  return wanted;
}

const char* launcher_settings_group(const char* id) {
  if (!id) return nullptr;
  static const char* const kGroups[][2] = {
      {"psx.enhancement.crt-filter", "Display"},       {"psx.enhancement.image-filtering", "Display"},
      {"psx.enhancement.internal-resolution", "Display"}, {"psx.enhancement.pgxp", "Display"},
      {"psx.enhancement.enhanced-audio", "General"},   {"psx.feature.rewind", "General"},
      {"psx.runtime.settings", "Runtime"},
  };
  for (const auto& g : kGroups) {
    if (std::strcmp(g[0], id) == 0) return g[1];
  }
  return nullptr;
}

bool is_ps2_host(const LauncherModel* m) {
  return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "ps2") == 0;
}

bool draw_audio_buffer_slider(const char* id, int* ms) {
  if (!ms) return false;
  int position = *ms < 20 ? 0 : *ms > 180 ? 32 : (*ms - 20) / 5;
  const char* tag = *ms < 20 ? "Experimental" : *ms == 20 ? "Experimental / Unstable" : *ms < 70 ? "Experimental"
                    : *ms == 70 ? "Recommended" : "More reserve";
  char format[96];
  std::snprintf(format, sizeof format, "%d ms - %s", *ms, T(tag));
  // '%' in a tag would be read as a format directive by the slider.
  for (char* c = format; *c; ++c) {
    if (*c == '%') *c = ' ';
  }
  bool changed = false;
  if (ImGui::SliderInt(id, &position, 0, 32, format, ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
    const int value = 20 + 5 * position;
    if (value != *ms) {
      *ms = value;
      changed = true;
    }
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", T("20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. "
                              "Below 70 ms: Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. This "
                              "is not measured speaker latency."));
  }
  ImGui::PushID(id);
  if (ImGui::SmallButton(T("Reset to Defaults")) && *ms != 70) {
    *ms = 70;
    changed = true;
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", T("Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are "
                              "unchanged."));
  }
  ImGui::PopID();
  return changed;
}

}  // namespace cvx::launcher_ui
