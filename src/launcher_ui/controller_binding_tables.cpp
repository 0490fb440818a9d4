// The binding region of the controller view: which key, mouse button or gamepad input drives
// each console button of the configured seat. The tables only start captures (taken by
// try_capture); every binding is stored by the bindings library.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/controller_capture.h"
#include "launcher_ui/controller_screens.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/settings_pages.h"
#include "launcher_ui/settings_rows.h"

namespace cvx::launcher_ui {

// The PS1 "Save Profile" note's end on the frame clock (also read by the view).
double s_profile_saved_until = -1;

namespace {

// "Auto Map All" of the generic table: the next step (-1 idle) and the seat it runs for.
int s_automap_i = -1;
// Zero-based seat of the run. Both values go back to -1 together, and the run advances only while
// generic_table draws this seat; with another seat configured the step stays where it is.
int s_automap_player = -1;

const char* T(const char* s) { return launcher_i18n_text(s); }

// False when the model has no profile or the profile has no id, so draw_binding_tables sends such
// a model to generic_table.
bool is_profile(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// Zero-based and clamped to 0..7, so it can index the per-seat arrays: -1 gives 0 and 9 gives 7.
// The bindings library is called with seat + 1 instead.
int seat_of(const LauncherModel* m) { return m->config_seat < 0 ? 0 : (m->config_seat > 7 ? 7 : m->config_seat); }

// Never null: a missing profile, an id outside the profile's list or past 23, and a null name all
// give "?". The name comes back untranslated, so callers pass it through T.
const char* button_label(const LauncherModel* m, int id) {
  const LauncherSystemProfile* p = m->profile;
  if (!p || !p->pad_buttons || id < 0 || id >= p->pad_button_count || id > 23) return "?";
  const char* l = p->pad_buttons[id].name;
  return l ? l : "?";
}

// Both an empty text and the literal "(unbound)" mean no binding. Without the second test, empty
// slots would match one another as duplicates.
bool bound(const char* name) { return name[0] && std::strcmp(name, "(unbound)") != 0; }

// Measures the translated labels, so the column follows the current language. With extra 20 and
// floor 90, a widest label of 64 gives 90 and one of 85 gives 105.
float label_column(const LauncherModel* m, int count, float extra, float floor) {
  float w = 0;
  for (int i = 0; i < count; ++i) w = std::max(w, ImGui::CalcTextSize(T(button_label(m, i))).x);
  return std::max(w + extra, floor);
}

// Draws the label and leaves the cursor on the same line at the column's end. The first SameLine
// puts the cursor at the label's end so the rest can be measured: a start of 10, a column of 90
// and a label 50 wide leave a gap of 40, so the next item starts at 100. A label that fills the
// column still gets a gap of 6.
void cell_label(const LauncherTheme& th, const char* label, float column) {
  const float x0 = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(th.text_muted), "%s", T(label));
  ImGui::SameLine(0, 0);
  const float gap = std::max(6.0f, x0 + column - ImGui::GetCursorPosX());
  ImGui::SameLine(0, gap);
}

// The colour is pushed and popped by the same by-value flag, so a click that starts a capture
// cannot unbalance ImGui's style stack within the frame.
bool accent_button(const LauncherTheme& th, bool accent, const char* text, float width) {
  if (accent) ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(th.accent));
  const bool clicked = ImGui::Button(text, ImVec2(width, 0));
  if (accent) ImGui::PopStyleColor();
  return clicked;
}

// The seat's pad is held down: a capture started from it must first see it released.
void arm_wait_for_release(LauncherModel* m) {
  const int seat = seat_of(m);
  // With neither a device index nor a stored pad id for the seat there is nothing to wait for, and
  // the capture starts at once.
  if (m->pad_device_index[seat] == 0 && m->settings.pad_index[seat] <= 0) return;
  const int pad = selected_capture_pad_instance(m);
  // The selected pad comes as instance id + 1 with 0 for none, so 3 stands for instance 2.
  const uint32_t instance = pad > 0 ? static_cast<uint32_t>(pad - 1) : static_cast<uint32_t>(m->pad_device_index[seat]);
  // This only ever sets the flag, so callers clear it first. on_binding_pad or capture_frame_step
  // clears it again once the pad is at rest.
  if (!launcher_input_gamepad_at_rest(instance)) m->map_all_pad = 1;
}

const char* map_all_suffix(const LauncherModel* m) { return m->map_all_active ? " \xE2\x80\x94 Map All" : ""; }

// Lays the 24 PS1 buttons out as three columns of eight. A click only puts the model into capture
// mode; the cell's new text appears after the capture code has stored the input.
void psx_pad_table(LauncherModel* m, const LauncherTheme& th) {
  const int seat = seat_of(m);
  const int player = seat + 1;
  ImGui::TextColored(to_imvec4(th.accent2), T("GAMEPAD BINDINGS - PLAYER %d"), player);
  const float column = label_column(m, 24, 20, 90);
  // Shortcut captures share capture_active and capture_index with binding captures. Leaving them
  // out keeps a shortcut's index from lighting up a button of this table.
  const bool pad_capture = m->capture_active && m->capture_pad && !m->capture_assist;
  if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    // The 156 is the 140 wide button plus 16 of space before the next column.
    for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column + 156);
    for (int r = 0; r < 8; ++r) {
      ImGui::TableNextRow();
      for (int c = 0; c < 3; ++c) {
        ImGui::TableSetColumnIndex(c);
        // The order table is stored column by column while the cells are drawn row by row: column
        // 1, row 2 reads entry 10.
        const int b = kPsxGamepadBindOrder[c * 8 + r];
        // Cells often show the same text, such as "(unbound)", and ImGui derives a widget's id
        // from its label. The button number keeps the ids apart.
        ImGui::PushID(b);
        cell_label(th, button_label(m, b), column);
        const bool capturing = pad_capture && m->capture_index == b;
        const char* text;
        if (capturing) text = T(m->map_all_pad ? "[ release button... ]" : "[ press a button... ]");
        else text = T(m->pad_bind_text[seat][b][0] ? m->pad_bind_text[seat][b] : "(unbound)");
        if (accent_button(th, capturing, text, 140)) {
          // Picking a single button ends a Map All run; otherwise the capture's end would advance
          // to the run's next step.
          m->map_all_active = 0;
          m->map_all_pad = 0;
          launcher_model_begin_pad_capture(m, b);
          // Comes last because the click may have been made with the pad itself. Without the wait,
          // a D-pad direction still held would be bound by capture_frame_step straight away.
          arm_wait_for_release(m);
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(T("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    // Cleared before arming, so a flag left from an earlier capture cannot hold up a pad that is
    // already at rest.
    m->map_all_pad = 0;
    arm_wait_for_release(m);
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Reset to Defaults"))) launcher_binds_reset_player(m, player);
  // Right-aligns the 120 wide button: with the content edge at 700 it starts at 580.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120));
  if (ImGui::Button(T("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_gamepad(m, player);
    // Keeps the note on screen for 2.5 seconds of ImGui's clock. The initial -1 lies before any
    // frame time, so nothing shows until the first save.
    s_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  // pad_capture was read before the buttons were drawn, so the prompt of a capture started in this
  // frame appears with the next one.
  if (pad_capture) {
    if (m->map_all_pad)
      ImGui::TextColored(to_imvec4(th.warn), T("Release Button (Esc cancels, Backspace unbinds)%s"), map_all_suffix(m));
    else
      ImGui::TextColored(to_imvec4(th.warn), T("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                         T(button_label(m, m->capture_index)), map_all_suffix(m));
  }
  if (ImGui::GetTime() < s_profile_saved_until) ImGui::TextColored(to_imvec4(th.accent2), "%s", T("Input Profile Saved!"));
}

}  // namespace

// The labels of the seat's other slots that hold `name` (cut before 160 characters).
std::string kb_also_bound_text(const LauncherModel* m, int seat, int button, int slot, const char* name) {
  std::string out;
  for (int b = 0; b < 24; ++b) {
    for (int s = 0; s < 2; ++s) {
      // Skips only the slot that was asked about. The same button's other slot still counts, so a
      // key held in both slots of one button is reported against that button.
      if (b == button && s == slot) continue;
      const char* other = s == 0 ? m->key_bind_text[seat][b] : m->key_bind_text2[seat][b];
      if (!bound(other) || std::strcmp(other, name) != 0) continue;
      // The longer text is built first and dropped as a whole when it passes 159 bytes, so the
      // list never ends in the middle of a label.
      const std::string next = (out.empty() ? std::string() : out + ", ") + T(button_label(m, b));
      if (next.size() > 159) return out;
      out = next;
      // A button that holds the key in both slots is listed once.
      break;
    }
  }
  return out;
}

namespace {

// Same button grid as the gamepad table, but each cell has a primary and an alternate key, stored
// through the library by player number and slot.
void psx_key_table(LauncherModel* m, const LauncherTheme& th) {
  const int seat = seat_of(m);
  const int player = seat + 1;
  ImGui::TextColored(to_imvec4(th.accent2), T("KEYBOARD BINDINGS - PLAYER %d"), player);
  ImGui::SameLine();
  ImGui::TextColored(to_imvec4(th.text_muted), "%s",
                     T("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  const float column = label_column(m, 24, 20, 90);
  const bool key_capture = m->capture_active && !m->capture_pad && !m->capture_assist;
  // Three groups of a label and two keys share the panel's width: the keys narrow (down to 64)
  // rather than the last column running past the panel's edge.
  const float group = ImGui::GetContentRegionAvail().x / 3.0f;
  // The 6 is the gap between the two keys and the 16 the space after them. A group of 300 with a
  // column of 100 gives (300 - 122) / 2 = 89; a group of 200 would give 39 and is held at 64, one
  // of 400 would give 139 and is held at 112.
  const float key_w = std::clamp((group - column - 6.0f - 16.0f) / 2.0f, 64.0f, 112.0f);
  if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; ++c)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, column + 2 * key_w + 22);
    for (int r = 0; r < 8; ++r) {
      ImGui::TableNextRow();
      for (int c = 0; c < 3; ++c) {
        ImGui::TableSetColumnIndex(c);
        const int b = kPsxGamepadBindOrder[c * 8 + r];
        ImGui::PushID(b);
        cell_label(th, button_label(m, b), column);
        for (int slot = 0; slot < 2; ++slot) {
          if (slot == 1) ImGui::SameLine(0, 6);
          ImGui::PushID(slot);
          const char* name = slot == 0 ? m->key_bind_text[seat][b] : m->key_bind_text2[seat][b];
          const bool is_bound = bound(name);
          const bool capturing = key_capture && m->capture_index == b && m->capture_slot == slot;
          // Counts this slot too, so a key used once gives 1 and anything above 1 is a duplicate.
          // The same key in both slots of one button counts as 2 and is marked as well.
          int uses = 0;
          if (is_bound)
            for (int o = 0; o < 24; ++o)
              uses += (std::strcmp(m->key_bind_text[seat][o], name) == 0) + (std::strcmp(m->key_bind_text2[seat][o], name) == 0);
          const bool duplicate = uses > 1;
          const char* text = T(capturing ? "[ press... ]" : (is_bound ? name : (slot == 0 ? "(unbound)" : "-")));
          // Decided before the click is handled, so the push and the later pop agree. A capturing
          // slot keeps the normal text colour on its accent background.
          const bool colour = !capturing && (duplicate || (!is_bound && slot == 1));
          if (colour) ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(duplicate ? th.warn : th.text_muted));
          if (accent_button(th, capturing, text, key_w)) {
            m->map_all_active = 0;
            launcher_model_begin_capture_slot(m, b, slot);
          }
          // Popped before the tooltip, which would otherwise take over the warning or muted text
          // colour. The hover test still refers to the button, the last item drawn.
          if (colour) ImGui::PopStyleColor();
          const bool hovered = ImGui::IsItemHovered();
          // Clearing stores code 0 in the slot. It is barred while any capture runs, because a
          // right click may then be the input being captured.
          if (hovered && is_bound && !capture_any_active(m) && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
            launcher_binds_set_button_slot(m, player, b, slot, 0);
          if (hovered && !capturing) {
            const char* which = T(slot == 0 ? "Primary" : "Alternate");
            const char* shown = is_bound ? name : "(unbound)";
            if (duplicate)
              ImGui::SetTooltip(T("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click "
                                  "to clear"),
                                which, shown, kb_also_bound_text(m, seat, b, slot, name).c_str());
            else
              ImGui::SetTooltip(T("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"), which,
                                shown);
          }
          ImGui::PopID();
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  draw_hotkey_pad_key_conflicts(m, &th, seat);
  if (ImGui::Button(T("Map All Bindings"))) launcher_model_begin_map_all(m);
  ImGui::SameLine();
  if (ImGui::Button(T("Reset to Defaults"))) launcher_binds_reset_player(m, player);
  // Keyboard profiles need the library's keyboard adapter (a host with Assist Tools has none).
  if (launcher_binds_kb_profiles_supported(m, player)) {
    draw_kb_profile_row(m, th, seat);
    draw_kb_load_file_button(m, seat);
  }
  if (key_capture) {
    const int i = m->capture_index;
    ImGui::TextColored(to_imvec4(th.warn), T("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                       T(m->capture_slot == 1 ? "an alternate key / mouse button" : "a key"),
                       T(i > 23 ? "?" : button_label(m, i)), map_all_suffix(m));
  }
  draw_kb_profile_notes(th);
}

// Table for the profiles other than the PS1. It works on two stores: with binds_in_settings the
// codes come from the model's settings arrays, otherwise the texts come from the bindings
// library's side of the model. It also drives Auto Map All, which advances only while this
// function is drawn.
void generic_table(LauncherModel* m, const LauncherTheme& th) {
  const int seat = seat_of(m);
  const int player = seat + 1;
  launcher_binds_refresh(m);
  const LauncherSystemProfile* p = m->profile;
  const bool direct = m->binds_in_settings != 0;
  const bool pad_flag = p && p->flag_c;
  const bool gamepad_seat = m->settings.player_source[seat] == 2;
  // Player source 2 is a gamepad. When the codes are not direct and the profile lacks flag_c, a
  // gamepad seat still gets the keyboard cells.
  const bool show_pad = (direct || pad_flag) && gamepad_seat;
  // Direct mode has one slot because its arrays hold a single code per button. Otherwise the
  // profile decides, except that a gamepad seat of the gba profile gets two slots.
  int slots = direct ? 1 : capture_profile_slots(m);
  if (!direct && gamepad_seat && is_profile(m, "gba")) slots = 2;
  ImGui::TextColored(to_imvec4(th.accent2), T(direct || pad_flag ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"),
                     player);
  // Limited to 24, the number of buttons the table can label and index.
  const int count = std::min(24, launcher_model_active_button_count(m, seat));
  const float column = label_column(m, count, 20, 70);
  const float bw = slots == 1 ? 160.0f : 118.0f;
  // With a label column of 90, two slots need 90 + 236 + 16 + 6 = 348 and one slot needs 90 + 160
  // + 16 = 266.
  const float col_w = column + bw * static_cast<float>(slots) + 16 + (slots == 2 ? 6 : 0);
  const int32_t* layout = p ? p->gamepad_bind_order : nullptr;
  const int lc = p ? p->bind_order_params[0] : 0, lr = p ? p->bind_order_params[1] : 0;
  // The profile's order is used only if its columns times rows match the button count exactly.
  // Otherwise the buttons run in index order and the width decides the columns: 800 / 348 gives 2,
  // and a panel narrower than one column still gets 1.
  const bool has_layout = layout && lc > 0 && lr > 0 && lc * lr == count;
  int columns = has_layout ? lc : std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / col_w), 1, 4);
  // Maps a cell, counted row by row, to a button in an order stored column by column. With 3
  // columns of 4 rows, cell 4 is row 1, column 1 and reads entry 1 + 1 * 4 = 5. Auto Map All uses
  // the same mapping, so its steps follow the table as the player reads it.
  auto button_at = [&](int j) { return has_layout ? layout[(j / columns) + (j % columns) * lr] : j; };
  if (count > 0 && ImGui::BeginTable("generic_binds", columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col_w);
    for (int j = 0; j < count; ++j) {
      ImGui::TableNextColumn();
      const int b = button_at(j);
      // The column was already taken, so an entry outside 0..23 leaves an empty cell and the other
      // buttons keep their places.
      if (b < 0 || b > 23) continue;
      ImGui::PushID(b);
      cell_label(th, button_label(m, b), column);
      for (int slot = 0; slot < slots; ++slot) {
        if (slot > 0) ImGui::SameLine(0, 6);
        ImGui::PushID(slot);
        // With one slot the capture's slot number is ignored. The last test keeps a gamepad
        // capture from lighting up keyboard cells and the reverse.
        const bool capturing = m->capture_active && !m->capture_assist && m->capture_index == b &&
                               (slots == 1 || m->capture_slot == slot) && (m->capture_pad != 0) == show_pad;
        char text[96];
        if (show_pad) {
          if (capturing) std::snprintf(text, sizeof text, "%s", T("[ press a button... ]"));
          else if (direct) settings_pad_label(m->settings.pad_bind[seat][b], text, sizeof text);
          else {
            const char* n = slot == 0 ? m->pad_bind_text[seat][b] : m->pad_bind_text2[seat][b];
            std::snprintf(text, sizeof text, "%s", n[0] ? n : T("(unbound)"));
          }
          if (accent_button(th, capturing, text, bw)) {
            launcher_model_begin_pad_capture(m, b);
            // Set after the start because begin_pad_capture takes no slot; the capture code reads
            // it when it stores the input.
            m->capture_slot = slot;
          }
          if (slots == 2 && ImGui::IsItemHovered())
            ImGui::SetTooltip(T("%s binding. Both inputs can be used independently."), T(slot == 0 ? "Primary" : "Alternate"));
        } else {
          if (capturing) {
            std::snprintf(text, sizeof text, "%s",
                          T(slots == 1 && m->mouse_button_binds ? "Press key or click" : "[ press a key... ]"));
          } else if (direct) {
            // Code 0 is no binding. SDL returns an empty name for a scancode it has no name for,
            // and that is shown as "(unbound)" too.
            const int code = m->settings.key_bind[seat][b];
            const char* n = code > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
            std::snprintf(text, sizeof text, "%s", n && *n ? n : T("(unbound)"));
          } else {
            const char* n = slot == 0 ? m->key_bind_text[seat][b] : m->key_bind_text2[seat][b];
            std::snprintf(text, sizeof text, "%s", n[0] ? n : T("(unbound)"));
          }
          if (accent_button(th, capturing, text, bw)) {
            if (slots > 1) launcher_model_begin_capture_slot(m, b, slot);
            else launcher_model_begin_capture(m, b);
          }
        }
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // Auto Map All.
  const bool running = s_automap_i != -1 && s_automap_player == seat;
  const int pad = selected_capture_pad_instance(m);
  const bool pad_known = gamepad_seat && pad != 0;
  // Takes at most one step per frame, and only once the previous capture has ended and a known pad
  // is at rest. Otherwise a stick or trigger still on its way back could be taken for the next
  // button.
  if (running) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
      s_automap_i = s_automap_player = -1;
    } else if (!m->capture_active && (!pad_known || launcher_input_gamepad_at_rest(static_cast<uint32_t>(pad - 1)))) {
      // The step counter moves on when a capture starts, so with 12 buttons it is 12 while the
      // last one is being captured. The run ends here on a later frame, after that capture is
      // over.
      if (s_automap_i >= count) {
        s_automap_i = s_automap_player = -1;
      } else {
        const int b = button_at(s_automap_i);
        ++s_automap_i;
        if (gamepad_seat) launcher_model_begin_pad_capture(m, b);
        else launcher_model_begin_capture(m, b);
      }
    }
  }
  // Tested afresh instead of using running, because the block above may just have ended the run.
  if (s_automap_i != -1 && s_automap_player == seat) {
    if (ImGui::Button(T("Cancel Auto Map"))) s_automap_i = s_automap_player = -1;
  } else if (ImGui::Button(T("Auto Map All"))) {
    // The first capture starts on the next frame, since the stepping block has already been passed
    // in this one.
    s_automap_i = 0;
    s_automap_player = seat;
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Reset to Defaults"))) {
    if (direct) launcher_model_reset_player_bindings(m, seat);
    else launcher_binds_reset_player(m, player);
  }
  const bool profiles = launcher_binds_kb_profiles_supported(m, player) != 0;
  if (s_automap_i != -1 && s_automap_player == seat) {
    if (!gamepad_seat && profiles) draw_kb_profile_row(m, th, seat);
    if (gamepad_seat && pad_known && !m->capture_active && !launcher_input_gamepad_at_rest(static_cast<uint32_t>(pad - 1))) {
      ImGui::TextColored(to_imvec4(th.warn), "%s", T("Auto Map - release the controller to continue"));
    } else {
      // The counter already points past the button being captured, so its label is one step back.
      // During the first capture the counter is 1, which gives "1/12" with the label of cell 0;
      // before any capture cell 0 is named as well.
      const int prev = s_automap_i > 0 ? button_at(s_automap_i - 1) : button_at(0);
      ImGui::TextColored(to_imvec4(th.accent), T("Auto Map %d/%d - press %s%s"), s_automap_i, count,
                         T(button_label(m, prev)), gamepad_seat ? T(" on the controller") : "");
    }
  } else {
    if (!gamepad_seat && profiles) draw_kb_profile_row(m, th, seat);
    if (m->capture_active) ImGui::TextColored(to_imvec4(th.warn), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
    if (profiles) draw_kb_profile_notes(th);
  }
}

}  // namespace

// True for a run of any seat, not only the one being configured.
bool automap_running() { return s_automap_i != -1; }

void draw_binding_tables(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  const int seat = seat_of(m);
  if (is_profile(m, "psx")) {
    // The gamepad table needs both a gamepad source and a stored pad key. A gamepad seat without a
    // chosen pad gets the keyboard table.
    if (m->settings.player_source[seat] == 2 && m->settings.pad_key[seat][0]) psx_pad_table(m, th);
    else psx_key_table(m, th);
  } else {
    generic_table(m, th);
  }
}

}  // namespace cvx::launcher_ui
