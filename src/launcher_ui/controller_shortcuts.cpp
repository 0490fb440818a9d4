// Shortcut bindings (the host's short list of keys and pad buttons or chords that act on the
// running game) and the fast-forward speed and mode.
#include <SDL.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/controller_capture.h"
#include "launcher_ui/controller_screens.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/settings_rows.h"

namespace cvx::launcher_ui {

namespace {

// Lets the player bind shortcuts to keys and pad buttons and set the speed and mode of fast
// forward. The configuration view enters through draw_assist_region, which either hands over to
// draw_assist_binding_editor or lays out its own compact table; both build their rows with
// shortcut_row. A click on a cell just asks the model to start a capture, and the prompt in the
// cell and the listening line then follow the model's capture fields on later frames. Whether
// there is a controller column is worked out afresh on each draw from Player 1's source and the
// connected pads.
const char* T(const char* s) { return launcher_i18n_text(s); }

bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// A non-zero value drops the keyboard column and makes draw_assist_region use the full editor in
// place of its compact table.
bool controller_only(const LauncherModel* m) { return m->assist_pad_offered != 0; }

const char* shortcut_label(const LauncherModel* m, int i) {
  return (m->assist_labels && m->assist_labels[i]) ? m->assist_labels[i] : "";
}

// Codes are SDL scancodes, so 4 reads "A". Zero, a negative or too large code, and a scancode SDL
// has no name for all read "(unbound)".
void key_text(int code, char* out, int size) {
  const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
  std::snprintf(out, static_cast<size_t>(size), "%s", n && *n ? n : T("(unbound)"));
}

// Reached only when the controller column is missing, which assist_pad_column_available allows for
// the PS1 alone. A source of 2 means that a gamepad is chosen but was not found among the
// connected ones, hence the two messages.
void hidden_controller_text(const LauncherModel* m, const LauncherTheme& th) {
  ImGui::TextColored(to_imvec4(th.text_muted), "%s",
                     T(m->settings.player_source[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                                         : "Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

// One shortcut row's key and pad buttons; `width` 0 fills the cell.
void shortcut_row(LauncherModel* m, const LauncherTheme& th, int i, bool keys, bool pads, float width, bool editor) {
  ImGui::TableNextRow();
  ImGui::TableNextColumn();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(T(shortcut_label(m, i)));
  // The button ids below are the same in all rows, so the row index has to be part of the id.
  ImGui::PushID(i);
  // The model holds one capture at a time, shared with other bindings. capture_assist marks it as
  // a shortcut's and capture_pad tells the column, so at most one cell shows a prompt.
  const bool capture = m->capture_active && m->capture_assist && m->capture_index == i;
  char text[96];
  if (keys) {
    ImGui::TableNextColumn();
    const bool on = capture && !m->capture_pad;
    if (on) std::snprintf(text, sizeof text, "%s", T(editor ? "[ press a key... ]" : "[ key... ]"));
    else key_text(m->settings.assist_key[i], text, sizeof text);
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(th.accent));
    // The part after ## is not displayed; it keeps the key and pad buttons of a row apart when
    // both read "(unbound)". A width of -FLT_MIN stretches the button to the cell's right edge.
    if (ImGui::Button((std::string(text) + "##key").c_str(), ImVec2(width > 0 ? width : -FLT_MIN, 0)))
      launcher_model_begin_assist_capture(m, i, 0);
    // Tests the same local as the push, not the model, because the click in between may start a
    // capture and the style stack must stay balanced.
    if (on) ImGui::PopStyleColor();
  }
  if (pads) {
    ImGui::TableNextColumn();
    const bool on = capture && m->capture_pad;
    if (on) std::snprintf(text, sizeof text, "%s", T(editor ? "[ press a button... ]" : "[ button... ]"));
    else assist_pad_cell_text(m, m->settings.assist_pad[i], text, sizeof text);
    if (on) ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(th.accent));
    if (ImGui::Button((std::string(text) + "##pad").c_str(), ImVec2(width > 0 ? width : -FLT_MIN, 0)))
      launcher_model_begin_assist_capture(m, i, 1);
    if (on) ImGui::PopStyleColor();
  }
  ImGui::PopID();
}

// The speed is stored as an integer, the multiplier times the model's scale: with a scale of 10, a
// stored 25 is shown as 2.5x. A scale of 1 or less draws nothing, which also keeps zero out of the
// divisions.
void fast_forward_rows(LauncherModel* m, const LauncherTheme& th) {
  const int scale = m->fast_forward_scale;
  if (scale <= 1) return;
  const float lo = static_cast<float>(m->fast_forward_min) / static_cast<float>(scale);
  const float hi = static_cast<float>(m->fast_forward_max) / static_cast<float>(scale);
  ImGui::Separator();
  ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("FAST FORWARD"));
  float speed = static_cast<float>(m->settings.fast_forward_speed) / static_cast<float>(scale);
  bool changed = false;
  ImGui::SetNextItemWidth(220);
  changed |= ImGui::SliderFloat("##ff_slider", &speed, lo, hi, "%.1fx");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", T("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains "
                              "at the original speed."));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(120);
  // Edits the same local as the slider, so a change made in either one goes through the single
  // range check and store below.
  changed |= ImGui::InputFloat(T("Speed"), &speed, 0.1f, 1.0f, "%.1f");
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", T("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC."));
  // A typed value can be out of range or not a number. The finite test must come first, since a
  // NaN fails both comparisons of the clamp and would pass through it.
  if (changed && std::isfinite(speed)) {
    speed = speed < lo ? lo : (speed > hi ? hi : speed);
    // Rounds instead of truncating, so that a product landing just under a whole number does not
    // lose a step.
    m->settings.fast_forward_speed = static_cast<int>(std::lround(speed * static_cast<float>(scale)));
  }
  for (int f = 2; f <= 5; ++f) {
    char label[8];
    std::snprintf(label, sizeof label, "%dx", f);
    if (f > 2) ImGui::SameLine();
    if (ImGui::Button(T(label))) m->settings.fast_forward_speed = f * scale;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Select this fast-forward speed preset."));
  }
  ImGui::SameLine();
  const char* modes[2] = {T("Hold"), T("Toggle")};
  // Any stored value other than 1 is shown as Hold; the setting itself changes only when an entry
  // is picked.
  int& mode = m->settings.fast_forward_toggle;
  ImGui::SetNextItemWidth(140);
  if (ImGui::BeginCombo(T("Shortcut mode"), modes[mode == 1 ? 1 : 0])) {
    for (int i = 0; i < 2; ++i)
      if (ImGui::Selectable(modes[i], (mode == 1 ? 1 : 0) == i)) mode = i;
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", T("Hold: fast-forward while pressed. Toggle: press once to start and again to stop."));
  ImGui::TextWrapped("%s", T("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward "
                             "Toggle always switches on/off independently."));
}

}  // namespace

// Outside the PS1 the column is there whether or not a pad is connected. For the PS1, Player 1
// must use a gamepad that is connected now.
bool assist_pad_column_available(const LauncherModel* m) {
  if (!m || !m->profile || !is_psx(m)) return true;
  if (m->settings.player_source[0] != 2) return false;
  const int instance = m->pad_device_index[0];
  const char* guid = m->settings.pad_key[0];
  for (int i = 0; i < g_pad_count && i < 8; ++i) {
    // An instance of 0 counts as unknown and matches nothing. Either test is enough, so a pad that
    // came back under a new instance is still found by its GUID.
    if (instance != 0 && g_pads[i].instance_id == static_cast<uint32_t>(instance)) return true;
    if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return true;
  }
  return false;
}

void assist_pad_cell_text(const LauncherModel* m, int code, char* out, int size) {
  char label[96];
  settings_pad_label(code, label, sizeof label);
  // A single PS1 button or axis fires with Select held, so the cell says so.
  if (m && is_psx(m) && code >= 1 && code <= 999) std::snprintf(out, static_cast<size_t>(size), "select + %s", label);
  else std::snprintf(out, static_cast<size_t>(size), "%s", label);
}

void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme& th) {
  if (!m || !is_psx(m)) return;
  for (int i = 0; i < m->assist_count && i < 16; ++i) {
    const int code = m->settings.assist_pad[i];
    // The same range as in assist_pad_cell_text; the two must change together, or the hint and the
    // "select +" cells would disagree. Returning after the first hit shows the hint once.
    if (code >= 1 && code <= 999) {
      ImGui::TextColored(to_imvec4(th.text_muted), "%s",
                         T("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                           "without Select."));
      return;
    }
  }
}

void draw_assist_binding_editor(LauncherModel* m, const LauncherTheme& th, const char* table_id) {
  if (!m) return;
  const bool only = controller_only(m);
  const bool pads = assist_pad_column_available(m);
  ImGui::TextColored(to_imvec4(th.accent2), "%s",
                     T(m->assist_controls ? "ASSIST CONTROLS" : (only ? "CONTROLLER SHORTCUTS" : "HOST SHORTCUTS")));
  const char* note = "Press a controller button or chord.";
  if (m->assist_controls) note = "Global controls; they only operate while Assist Tools is enabled.";
  else if (only && m->assist_description && *m->assist_description) note = m->assist_description;
  ImGui::TextColored(to_imvec4(th.text_muted), "%s", T(note));
  // Must agree with the columns set up below and the cells shortcut_row emits: 3 with keys and
  // pads, 2 with one of them, 1 when the keyboard column is dropped and no pad is available.
  const int columns = 1 + (only ? 0 : 1) + (pads ? 1 : 0);
  if (ImGui::BeginTable(table_id ? table_id : "assist_binds", columns, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
    if (!only) ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
    if (pads) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
    ImGui::TableHeadersRow();
    for (int i = 0; i < m->assist_count && i < 16; ++i) shortcut_row(m, th, i, !only, pads, 170, true);
    ImGui::EndTable();
  }
  if (pads) draw_assist_pad_chord_hint(m, th);
  else hidden_controller_text(m, th);
  if (ImGui::Button(T(m->assist_controls ? "Reset Assist Controls" : "Reset Host Shortcuts"))) {
    launcher_model_reset_assist_bindings(m);
    // The keys are read after the model's reset, so it is the restored values that are handed to
    // the bindings. This is skipped when no keyboard column is offered.
    if (!only)
      for (int i = 0; i < m->assist_count && i < 16; ++i) launcher_binds_set_assist_key(m, i, m->settings.assist_key[i]);
  }
  if (m->capture_active && m->capture_assist)
    ImGui::TextColored(to_imvec4(th.warn), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
}

void draw_assist_region(LauncherModel* m, const LauncherTheme& th) {
  // Checked before the child region is opened, so that without shortcuts no empty frame appears.
  if (!m || m->assist_count < 1 || !m->assist_labels) return;
  begin_child_auto_height("cfg_assist_binds", 0, true);
  if (controller_only(m)) {
    draw_assist_binding_editor(m, th, "controller_shortcuts");
    // The early return has to close the child opened above.
    end_child_auto_height();
    return;
  }
  ImGui::TextColored(to_imvec4(th.accent2), "%s", T(m->assist_controls ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(to_imvec4(th.text_muted), "%s",
                     T(m->assist_controls ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  fast_forward_rows(m, th);
  const bool pads = assist_pad_column_available(m);
  if (ImGui::BeginTable("controller_assist_binds", pads ? 3 : 2,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pads) ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    // Width 0 lets the buttons fill the stretched columns, and the last argument picks the short
    // prompts that fit them.
    for (int i = 0; i < m->assist_count && i < 16; ++i) shortcut_row(m, th, i, true, pads, 0, false);
    ImGui::EndTable();
  }
  if (pads) draw_assist_pad_chord_hint(m, th);
  else hidden_controller_text(m, th);
  if (m->capture_active && m->capture_assist)
    ImGui::TextColored(to_imvec4(th.warn), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
  end_child_auto_height();
}

}  // namespace cvx::launcher_ui
