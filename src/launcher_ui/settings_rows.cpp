// Settings row functions shared by the settings pages, the controller screens and the mod screens.
#include "launcher_ui/settings_rows.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"

namespace cvx::launcher_ui {

// Chooses between two row layouts in row_label_right, settings_fit_w and settings_cycle_w. All
// three have to see the same value within a row, as the label column and the control width are
// computed separately.
bool g_psx_compact_settings = false;

namespace {

// Lower limit in the normal layout only; the compact widths may fall below it.
constexpr float kMinControlWidth = 150.0f;
constexpr float kCompactLabelMax = 190.0f;
constexpr float kCompactControlMax = 230.0f;

struct LabelTip {
  const char* label;
  const char* tip;
};
// Looked up by the untranslated label, so the tips work in every language, but a label renamed at
// its caller loses its tip without any error. The tip is translated when it is shown.
const LabelTip kTips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language", "The language of the game's text where a translation is installed; it applies from PLAY."},
};

// 48 percent of the row up to the cap, which is reached at a width of about 396. A row of 300 gets
// a label column of 144, a row of 500 gets 190.
float compact_label_column(float avail) { return std::min(0.48f * avail, kCompactLabelMax); }

// What the label column leaves, up to the cap. A row of 300 leaves 156; a row of 500 would leave
// 310 and is held at 230.
float compact_control_width(float avail) {
  return std::min(avail - compact_label_column(avail), kCompactControlMax);
}

// The exact test for 20 comes first, since 20 would also pass the test for below 70. So 20 is
// unstable, 25 to 65 experimental, 70 recommended and 75 upwards more reserve.
const char* buffer_tag(int ms) {
  if (ms == 20) return "Experimental / Unstable";
  if (ms < 70) return "Experimental";
  if (ms == 70) return "Recommended";
  return "More reserve";
}

// The text in lines no wider than `width`, broken at spaces; a word wider than the width keeps a
// line of its own.
std::vector<std::string> wrap_at_spaces(const char* text, float width) {
  std::vector<std::string> lines;
  std::string line;
  const char* p = text;
  while (*p) {
    const char* end = std::strchr(p, ' ');
    const std::string word = end ? std::string(p, end) : std::string(p);
    const std::string longer = line.empty() ? word : line + " " + word;
    // The test for an empty line keeps a single word that is too wide from pushing an empty line
    // in front of it.
    if (!line.empty() && ImGui::CalcTextSize(longer.c_str()).x > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    if (!end) break;
    p = end + 1;
  }
  // An empty text still gives one empty line, so the caller always has an item to place the
  // control beside.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// Draws the label and leaves the cursor where the control goes, so the control must be the next
// item. In the normal layout the control has to be drawn with the width passed here to end at the
// right edge; the compact layout ignores that width.
void row_label_right(const char* label, const LauncherTheme& th, float control_width) {
  const char* text = launcher_i18n_text(label ? label : "");
  const ImVec4 muted = to_imvec4(th.text_muted);
  if (g_psx_compact_settings) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float column = compact_label_column(avail);
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::AlignTextToFramePadding();
    const float first_line_y = ImGui::GetCursorPosY();
    ImGui::PushStyleColor(ImGuiCol_Text, muted);
    // Broken at spaces only: ImGui's own wrap also breaks after a full stop, which split the
    // ranges in the labels ("(0." / "05-10)").
    ImGui::BeginGroup();
    // Without vertical spacing the wrapped lines read as one label and not as separate rows.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    for (const std::string& line : wrap_at_spaces(text, column - th.space_sm)) ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::PopStyleColor();
    // Back onto the label's first line at the column's end; the wrapped lines below still
    // count towards the row's height. The control's frame starts on the row's top, as the label's
    // frame-padded first line does: a frame lifted above it reached into the row before, and two
    // checkboxes stacked that way touched.
    ImGui::SameLine();
    ImGui::SetCursorPos(ImVec2(start.x + column, first_line_y));
    return;
  }
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(muted, "%s", text);
  if (ImGui::IsItemHovered()) {
    for (const LabelTip& t : kTips) {
      // Compares the label as passed in, not the translated text that is on screen.
      if (label && std::strcmp(label, t.label) == 0) {
        ImGui::SetTooltip("%s", launcher_i18n_text(t.tip));
        break;
      }
    }
  }
  // The space left after the label decides the gap. In a row of 500 with a label of 120 and a
  // control of 200, 380 is left and the gap becomes 180, so the control ends at 500. A label that
  // is too long still keeps the theme's medium gap.
  const float left = avail - ImGui::GetItemRectSize().x;
  ImGui::SameLine(0, std::max(th.space_md, left - control_width));
}

// Call it before the label is drawn, since it measures the whole row from the current cursor and
// subtracts the label itself. The width follows the content, but never drops below the minimum:
// content of 100 with a padding of 8 makes 116 and is raised to 150.
float settings_fit_w(const char* label, const LauncherTheme& th, float content_width, bool with_arrow) {
  const float avail = ImGui::GetContentRegionAvail().x;
  if (g_psx_compact_settings) return compact_control_width(avail);
  const ImGuiStyle& style = ImGui::GetStyle();
  float want = content_width + 2.0f * style.FramePadding.x;
  // A square of one frame height is added for the arrow button.
  if (with_arrow) want += ImGui::GetFrameHeight();
  want = std::max(want, kMinControlWidth);
  const float room = avail - ImGui::CalcTextSize(launcher_i18n_text(label ? label : "")).x - th.space_md;
  // Too wide for the row: shrink to the room beside the label, but not below the minimum, even if
  // the row is then wider than the region.
  if (want > room) return std::max(room, kMinControlWidth);
  return want;
}

// Callback for launcher_model_each_cycle_label. The untyped pointer must lead to a float that the
// caller has initialised; it grows to the widest translated text seen.
void settings_measure_label(const char* text, void* max_width) {
  if (!max_width) return;
  float* widest = static_cast<float*>(max_width);
  *widest = std::max(*widest, ImGui::CalcTextSize(launcher_i18n_text(text ? text : "")).x);
}

// Measures each label the setting can cycle through, so the control keeps its width when the value
// changes.
float settings_cycle_w(const LauncherModel* model, const char* label, const LauncherTheme& th,
                       LauncherCycleFn cycle, LauncherLabelFn label_of) {
  if (g_psx_compact_settings) return compact_control_width(ImGui::GetContentRegionAvail().x);
  float widest = 0.0f;
  launcher_model_each_cycle_label(model, cycle, label_of, settings_measure_label, &widest);
  return settings_fit_w(label, th, widest, false);
}

// Maps a package id to the settings group its options belong to. Null means that the package is
// not one of those listed here.
const char* launcher_settings_group(const char* id) {
  if (!id) return nullptr;
  static const char* const kDisplay[] = {"psx.enhancement.crt-filter", "psx.enhancement.image-filtering",
                                         "psx.enhancement.internal-resolution", "psx.enhancement.pgxp"};
  static const char* const kGeneral[] = {"psx.enhancement.enhanced-audio", "psx.feature.rewind"};
  for (const char* p : kDisplay)
    if (std::strcmp(id, p) == 0) return "Display";
  for (const char* p : kGeneral)
    if (std::strcmp(id, p) == 0) return "General";
  if (std::strcmp(id, "psx.runtime.settings") == 0) return "Runtime";
  return nullptr;
}

bool is_ps2_host(const LauncherModel* m) {
  return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "ps2") == 0;
}

// The slider works on positions 0 to 32, not on milliseconds: position p stands for 20 + 5p, so 0
// is 20 ms and 32 is 180 ms. Returns true only if the value really changed, through the slider or
// the reset button.
bool draw_audio_buffer_slider(const char* id, int* milliseconds) {
  if (!milliseconds) return false;
  const int ms = *milliseconds;
  // Adding 2 rounds to the nearest step: 72 gives 54 / 5 = 10, which is 70 ms, and 73 gives 55 / 5
  // = 11, which is 75 ms. Values outside the range are put at the ends.
  int pos = ms < 20 ? 0 : (ms > 180 ? 32 : (ms - 20 + 2) / 5);
  char fmt[96];
  // Shows the stored value, not the rounded position, so 72 is displayed as 72 until the slider is
  // moved.
  std::snprintf(fmt, sizeof fmt, "%d ms - %s", ms, launcher_i18n_text(buffer_tag(ms)));
  // The caption is a finished text: a literal '%' must not reach the slider's formatter.
  std::string shown;
  for (const char* c = fmt; *c; ++c) {
    shown += *c;
    if (*c == '%') shown += '%';
  }
  bool changed = false;
  ImGui::PushID(id ? id : "audio_buffer");
  // The caption stands in for the number format, because ImGui would otherwise print the position.
  // Typed input is off for the same reason: a typed 70 would be taken as a position.
  if (ImGui::SliderInt("##audio_buffer", &pos, 0, 32, shown.c_str(),
                       ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoInput)) {
    pos = std::clamp(pos, 0, 32);
    const int next = 20 + 5 * pos;
    if (next != *milliseconds) {
      *milliseconds = next;
      changed = true;
    }
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", launcher_i18n_text(
                                "20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. "
                                "Below 70 ms: Experimental; 20 ms: unstable. Above 70 ms: more buffer reserve. "
                                "This is not measured speaker latency."));
  }
  if (ImGui::SmallButton(launcher_i18n_text("Reset to Defaults"))) {
    // Pressing reset at 70 ms reports no change.
    if (*milliseconds != 70) {
      *milliseconds = 70;
      changed = true;
    }
  }
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    ImGui::SetTooltip("%s", launcher_i18n_text(
                                "Reset Audio Buffer to 70 ms. Applies at the next game start; other settings are "
                                "unchanged."));
  }
  ImGui::PopID();
  return changed;
}

// Renames SDL's names for the back button, sticks and shoulders to the PlayStation terms; other
// names pass unchanged. The range is checked before the cast to SDL's enum, and an unknown button
// is called "button".
const char* settings_pad_button_label(int button) {
  const char* name = (button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX)
                         ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button))
                         : nullptr;
  if (!name || !*name) return "button";
  if (std::strcmp(name, "back") == 0) return "select";
  if (std::strcmp(name, "leftstick") == 0) return "l3";
  if (std::strcmp(name, "rightstick") == 0) return "r3";
  if (std::strcmp(name, "leftshoulder") == 0) return "l1";
  if (std::strcmp(name, "rightshoulder") == 0) return "r1";
  return name;
}

// Decodes a binding number by range: up to 0 unbound, 1 to 99 a button plus one, 100 to 999 an
// axis with a direction, from 1000 a button combination. Code 1 is therefore button 0.
void settings_pad_label(int code, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  char text[96] = {};
  if (code <= 0) {
    std::snprintf(text, sizeof text, "%s", "(unbound)");
  } else if (code < 100) {
    std::snprintf(text, sizeof text, "%s", settings_pad_button_label(code - 1));
  } else if (code < 1000) {
    // Two codes for each axis, the odd one being the positive direction: 100 is axis 0 minus, 101
    // axis 0 plus, 102 axis 1 minus.
    const int axis = code / 2 - 50;
    const char* name = (axis >= 0 && axis < SDL_CONTROLLER_AXIS_MAX)
                           ? SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis))
                           : nullptr;
    std::snprintf(text, sizeof text, "%s%c", name && *name ? name : "axis", (code & 1) ? '+' : '-');
  } else {
    // Above 1000 each bit stands for one button. Code 1003 leaves 3, bits 0 and 1, and reads "a +
    // b"; code 1000 leaves no bit and falls back to "(unbound)".
    const uint32_t bits = static_cast<uint32_t>(code - 1000);
    std::size_t used = 0;
    for (int b = 0; b < 32; ++b) {
      if (!(bits & (1u << b))) continue;
      const int n = std::snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "",
                                  settings_pad_button_label(b));
      if (n < 0) break;
      // snprintf returns the length the text would have had, which can exceed the room. The clamp
      // keeps the next offset inside the buffer and the remaining size at least 1; a longer
      // combination is cut off.
      used = std::min(used + static_cast<std::size_t>(n), sizeof text - 1);
    }
    if (used == 0) std::snprintf(text, sizeof text, "%s", "(unbound)");
  }
  // Cuts the text to the caller's size and terminates it.
  std::snprintf(buffer, size, "%s", text);
}

}  // namespace cvx::launcher_ui
