// The controller configuration view of one seat: its input device, the saved identity of its
// gamepad, the deadzone, the mouse, motion and camera regions of profiles that offer them, the
// binding tables and the shortcut region.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bindings/launcher_binds.h"
#include "bindings/snes_pad_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/controller_capture.h"
#include "launcher_ui/controller_screens.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "mods/launcher_mod_provider.h"

namespace cvx::launcher_ui {

// Lays out the configuration view of the seat named in the model as a column of child regions that
// grow with their content. draw_controller_config_view limits the seat to a valid index and calls
// the regions from top to bottom, and those that do not apply to the profile or source draw
// nothing. Values are read from the model's settings into locals, and changes go back through
// launcher_model and launcher_binds calls. What lasts between frames here is small: the rename
// dialogs' buffers and flags, the time of the N64 saved notice, and whether the camera region was
// showing.
extern double s_profile_saved_until;

namespace {

// Each family has its own buffer and open flag, which must outlive the frame because the dialog
// stays up over many of them. They are not kept per seat: the button fills the buffer with the
// current seat's pad name.
char s_rename_buf[64];
bool s_rename_open = false;
char s_snes_rename_buf[64];
bool s_snes_rename_open = false;
char s_n64_rename_buf[64];
bool s_n64_rename_open = false;
// In ImGui's clock, which starts at 0, so the initial -1 shows no notice.
double s_n64_saved_until = -1;


bool is_profile(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// The position is the index into mouse_bind, so the order must not change on its own.
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};
// The position is the camera action index used for capture and for camera_key_text. kPadDefaults
// runs parallel to it: row 0 pairs "Look up" with "Right stick up", and a dash marks an action
// with no pad default.
const char* const kActionLabels[12] = {"Look up",   "Look down", "Look left",       "Look right",
                                       "Roll left", "Roll right", "Zoom in",        "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};

void heading(const LauncherTheme& th, const char* text) { ImGui::TextColored(to_imvec4(th.accent2), "%s", T(text)); }

// Ends with the cursor still on the label's line, so the widget drawn next sits beside it.
void row_label_text(const LauncherTheme& th, const char* text) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(th.text_muted), "%s", T(text));
  ImGui::SameLine();
}

// One family's rename popup: opened on the frame after its button, closed on Cancel, a
// successful rename or its own close control.
void rename_popup(LauncherModel* m, const char* title, const char* prompt, const char* field, char* buf, bool& open,
                  void (*rename)(LauncherModel*, int, const char*), int player) {
  // The flag stays set while the dialog is up, so the second test keeps it from being opened again
  // on each frame.
  if (open && !ImGui::IsPopupOpen(title)) {
    ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  }
  // Gathers the ways to close: ImGui clears it for the title bar's close control, and Cancel and a
  // rename clear it below. The caller's flag is then updated once, at the end.
  bool keep = open;
  if (ImGui::BeginPopupModal(title, &keep, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(T(prompt));
    ImGui::SetNextItemWidth(320);
    // The 64 is the size of the three rename buffers; a smaller buffer passed in would be overrun.
    const bool enter = ImGui::InputText(field, buf, 64, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
      keep = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(buf[0] == '\0');
    const bool ok = ImGui::Button(T("OK"), ImVec2(120, 0));
    ImGui::EndDisabled();
    // Enter in the text field bypasses the disabled OK button, so the empty name has to be ruled
    // out here again.
    if ((ok || enter) && buf[0]) {
      rename(m, player, buf);
      keep = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  open = keep;
}

// Moves the next item to the right edge, but never back over what is already on the line. With the
// edge at 600 and a width of 130 the target is 470: a cursor at 400 jumps there, one at 500 stays.
void right_aligned(float width) {
  const float x = ImGui::GetWindowContentRegionMax().x - width;
  ImGui::SameLine();
  if (ImGui::GetCursorPosX() < x) ImGui::SetCursorPosX(x);
}

void source_region(LauncherModel* m, const LauncherTheme& th, int seat) {
  // The launcher_binds gamepad calls count players from 1, while the model calls and arrays use
  // the seat from 0.
  const int player = seat + 1;
  begin_child_auto_height("cfg_src", 0, true);
  ImGui::TextColored(to_imvec4(th.accent2), "%s %d", T("CONTROLLER - PLAYER"), player);
  row_label_text(th, "Input source");
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", T(launcher_model_player_src_label(m, seat)))) {
    draw_source_selectables(m, seat);
    ImGui::EndCombo();
  }
  // Saving, renaming and deleting work on a pad's stored identity, so the buttons are greyed out
  // unless the seat uses a gamepad with a GUID.
  const bool identified = m->settings.player_source[seat] == 2 && m->settings.pad_key[seat][0];
  if (is_profile(m, "psx")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!identified);
    if (ImGui::Button(T("Rename Gamepad"))) {
      std::snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_device_name[seat]);
      s_rename_open = true;
    }
    right_aligned(130);
    if (ImGui::Button(T("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_psx_gamepad(m, player);
    ImGui::EndDisabled();
  } else if (is_profile(m, "snes")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!identified);
    if (ImGui::Button(T("Save Profile"))) launcher_binds_save_snes_gamepad(m, player);
    if (identified && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Store this controller's mapping, name and deadzone so it comes back next time it is selected"));
    ImGui::SameLine();
    if (ImGui::Button(T("Rename"))) {
      std::snprintf(s_snes_rename_buf, sizeof s_snes_rename_buf, "%s", m->pad_device_name[seat]);
      s_snes_rename_open = true;
    }
    right_aligned(130);
    if (ImGui::Button(T("Delete Profile"), ImVec2(130, 0))) launcher_binds_delete_snes_gamepad(m, player);
    if (identified && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Forget this controller's saved profile. The mapping in use is not changed."));
    ImGui::EndDisabled();
  } else if (is_profile(m, "n64")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!identified);
    if (ImGui::Button(T("Save Profile"))) {
      launcher_binds_save_n64_gamepad(m, player);
      // Keeps the notice up for two and a half seconds: a save at 10.0 shows it until 12.5.
      s_n64_saved_until = ImGui::GetTime() + 2.5;
    }
    if (identified && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Store this controller's mapping, name and deadzone so it comes back next time it is selected"));
    ImGui::SameLine();
    if (ImGui::Button(T("Rename Gamepad"))) {
      std::snprintf(s_n64_rename_buf, sizeof s_n64_rename_buf, "%s", m->pad_device_name[seat]);
      s_n64_rename_open = true;
    }
    right_aligned(130);
    if (ImGui::Button(T("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_n64_gamepad(m, player);
    if (identified && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Forget this controller's saved mapping, name and deadzone."));
    ImGui::EndDisabled();
    if (ImGui::GetTime() < s_n64_saved_until) ImGui::TextColored(to_imvec4(th.accent2), "%s", T("Input Profile Saved!"));
  }
  // All three dialogs are called whatever the profile is; one whose flag is clear does not open.
  // They are drawn outside the disabled blocks, so their own buttons stay usable.
  rename_popup(m, "Rename Gamepad", "Display name for this gamepad:", "##rename_pad", s_rename_buf, s_rename_open,
               launcher_binds_rename_psx_gamepad, player);
  // The part after ## is not shown; it gives this dialog an id of its own, as the PS1 one has the
  // same visible title.
  rename_popup(m, "Rename Gamepad##n64", "Display name for this gamepad:", "##n64_rename_pad", s_n64_rename_buf,
               s_n64_rename_open, launcher_binds_rename_n64_gamepad, player);
  rename_popup(m, "Rename Controller", "Display name for this controller:", "##snes_rename_pad", s_snes_rename_buf,
               s_snes_rename_open, launcher_binds_rename_snes_gamepad, player);
  row_label_text(th, "Deadzone");
  int dz = m->settings.player_deadzone[seat];
  ImGui::SetNextItemWidth(240);
  // The range normally ends at 50, but a stored value above that widens it to 100. Otherwise
  // AlwaysClamp could pull a stored 70 down to 50 on an edit. Once the value is 50 or less, the
  // next frame is back to the short range.
  if (ImGui::SliderInt("##dz", &dz, 0, dz > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
    launcher_model_set_deadzone(m, seat, dz);
  end_child_auto_height();
}

void pak_region(LauncherModel* m, const LauncherTheme& th, int seat) {
  // Seats beyond the pak ports have no pak: with 4 ports, the seats with index 4 and up draw
  // nothing.
  if (seat >= launcher_model_pak_ports(m)) return;
  begin_child_auto_height("cfg_pak", 0, true);
  eyebrow_tracked("CONTROLLER PAK");
  pak_kind_picker(m, seat, ImGui::GetContentRegionAvail().x);
  // Kind 1 is the one with a body of its own, drawn below the picker.
  if (launcher_model_n64_pak_kind(m, seat) == 1) {
    ImGui::Dummy(ImVec2(0, 8));
    pak_body_transfer(m, th, seat);
  }
  end_child_auto_height();
}

void mouse_region(LauncherModel* m, const LauncherTheme& th, int seat) {
  // The mouse works together with the keyboard source, so the region is hidden for any other
  // source.
  if (!m->mouse_offered || m->settings.player_source[seat] != 1) return;
  begin_child_auto_height("cfg_mouse", 0, true);
  eyebrow_tracked("MOUSE");
  row_label_text(th, "Sensitivity");
  float sens = m->settings.mouse_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  // The checkboxes change local copies; the toggle calls take no value and flip the model's
  // setting, so call them just once per click.
  bool inv_x = m->settings.mouse_invert_x != 0, inv_y = m->settings.mouse_invert_y != 0;
  if (ImGui::Checkbox(T("Invert X"), &inv_x)) launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine();
  if (ImGui::Checkbox(T("Invert Y"), &inv_y)) launcher_model_toggle_mouse_invert_y(m);
  const LauncherSystemProfile* p = m->profile;
  // Zero without a profile or button list, and then no index passes the tests below and the list
  // is not read. At most 24 buttons are offered.
  const int buttons = p && p->pad_buttons ? std::min(p->pad_button_count, 24) : 0;
  for (int r = 0; r < 3; ++r) {
    ImGui::PushID(r);
    row_label_text(th, kMouseRows[r]);
    const int bound = m->settings.mouse_bind[r];
    // Any index outside the list reads as "None", not just the -1 that picking None stores.
    const char* preview = (bound >= 0 && bound < buttons) ? p->pad_buttons[bound].name : "None";
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##mbtn", T(preview))) {
      if (ImGui::Selectable(T("None"), bound < 0 || bound >= buttons)) launcher_model_set_mouse_bind(m, r, -1);
      for (int b = 0; b < buttons; ++b) {
        ImGui::PushID(b);
        if (ImGui::Selectable(T(p->pad_buttons[b].name), bound == b)) launcher_model_set_mouse_bind(m, r, b);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  end_child_auto_height();
}

void motion_region(LauncherModel* m, const LauncherTheme& th) {
  begin_child_auto_height("cfg_motion", 0, true);
  eyebrow_tracked("MOTION");
  row_label_text(th, "Gyro sensitivity");
  float g = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##gyrosens", &g, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, g);
  // The meter follows Player 1's pad. A known instance decides alone, and the GUID is compared
  // only when the instance is 0, so of two pads with one GUID the selected one is shown.
  const LauncherGamepadInfo* pad = nullptr;
  if (m->settings.player_source[0] == 2) {
    for (int i = 0; i < g_pad_count && i < 8 && !pad; ++i) {
      if (m->pad_device_index[0] != 0) {
        if (g_pads[i].instance_id == static_cast<uint32_t>(m->pad_device_index[0])) pad = &g_pads[i];
      } else if (m->settings.pad_key[0][0] && std::strcmp(g_pads[i].guid, m->settings.pad_key[0]) == 0) {
        pad = &g_pads[i];
      }
    }
  }
  // Without a usable sensor the rate is taken as 0 and the meter is still drawn, with its needle
  // at the centre in the warning colour.
  const bool sensor = pad && pad->gyro_valid;
  if (sensor) ImGui::TextUnformatted(pad->name);
  else ImGui::TextUnformatted(T(pad ? "Selected controller has no gyro sensor" : "No gyro controller detected"));
  const float rate = sensor ? pad->gyro_z : 0.0f;
  // This figure feeds the meter and the text below it and is not stored. The sign is reversed: a
  // rate of 1.5 at sensitivity 2 gives -384, and a rate of -8 gives 2048, which is cut to 1536.
  float out = rate * -128.0f * m->settings.gyro_sensitivity;
  out = std::clamp(out, -1536.0f, 1536.0f);
  const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Draw list calls take up no layout space, so this item reserves the meter's area and keeps the
  // text below from landing on it.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(w, 26));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + w, p.y + 26);
  dl->AddRectFilled(p, q, col32(th.control), 4);
  dl->AddRect(p, q, col32(th.border), 4);
  const float cx = p.x + w / 2;
  // Tick positions in percent of the full width from the centre: at a width of 360, the 20 mark is
  // 72 pixels to the right.
  for (int t : {-40, -20, 0, 20, 40}) {
    const float x = cx + w * static_cast<float>(t) / 100.0f;
    dl->AddLine(ImVec2(x, p.y + 3), ImVec2(x, q.y - 3), col32(t == 0 ? th.text_muted : th.border), t == 0 ? 2.0f : 1.0f);
  }
  // Full output reaches half the width, so the clamp above keeps the needle inside the frame. At a
  // width of 360, an output of -384 puts it 45 pixels left of the centre.
  const float ox = cx + (out / 1536.0f) * (w / 2);
  // The rectangle's first corner must be the left one, whichever side of the centre the needle is
  // on.
  if (out != 0) dl->AddRectFilled(ImVec2(std::min(cx, ox), p.y + 8), ImVec2(std::max(cx, ox), q.y - 8), col32(th.accent));
  dl->AddLine(ImVec2(ox, p.y + 2), ImVec2(ox, q.y - 2), col32(sensor ? th.good : th.warn), 3.0f);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", out, rate);
  ImGui::TextColored(to_imvec4(th.text_muted), "%s",
                     T("A compatible controller motion sensor is used automatically. Mouse drag remains available as a "
                       "fallback."));
  end_child_auto_height();
}

// Asks the mod provider for an enabled feature that takes camera input. A missing provider or
// callback counts as none, and a feature that cannot be read is passed over.
bool camera_offered(const LauncherModel* m) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->feature_count || !p->feature_get) return false;
  const int n = p->feature_count(p->user);
  for (int i = 0; i < n; ++i) {
    TessilLauncherCModFeature f{};
    if (!p->feature_get(p->user, i, &f)) continue;
    if (f.enabled && f.camera_input) return true;
  }
  return false;
}

void camera_region(LauncherModel* m, const LauncherTheme& th) {
  // Remembers that the region was already showing, so the bindings are refreshed when it appears
  // and not on every frame. Clearing it when no feature is offered makes the refresh run again the
  // next time one is.
  static bool s_camera_open = false;
  if (!camera_offered(m)) {
    s_camera_open = false;
    return;
  }
  if (!s_camera_open) launcher_binds_refresh_camera(m);
  s_camera_open = true;
  begin_child_auto_height("cfg_camera", 0, true);
  eyebrow_tracked("3D CAMERA");
  ImGui::TextColored(to_imvec4(th.text_muted), "%s",
                     T("Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                       "keyboard actions use the numpad."));
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(T("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int r = 0; r < 12; ++r) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(T(kActionLabels[r]));
      ImGui::TableNextColumn();
      // Two actions may show the same key text, so the row index keeps their buttons apart.
      ImGui::PushID(r);
      const bool on = m->camera_capture_active && m->camera_capture_index == r;
      if (on) ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(th.accent));
      if (ImGui::Button(on ? T("[ press a key... ]") : m->camera_key_text[r], ImVec2(-FLT_MIN, 0)))
        launcher_model_begin_camera_capture(m, r);
      if (on) ImGui::PopStyleColor();
      ImGui::PopID();
      ImGui::TableNextColumn();
      // Shown for reference only; the pad defaults cannot be changed in this table.
      ImGui::TextColored(to_imvec4(th.text_muted), "%s", T(kPadDefaults[r]));
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(T("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->camera_capture_active)
    ImGui::TextColored(to_imvec4(th.warn), "%s", T("Listening... (Esc cancels, Backspace unbinds)"));
  end_child_auto_height();
}

}  // namespace

// Seats are limited to 0..7 because the per-seat arrays below are indexed without a further check.
void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  const int seat = m->config_seat < 0 ? 0 : (m->config_seat > 7 ? 7 : m->config_seat);
  // Fetches the names when the seat's PS1 pad is known by GUID but still has none. It comes before
  // the source region, which copies the name into the rename dialog.
  if (is_profile(m, "psx") && m->settings.player_source[seat] == 2 && m->settings.pad_key[seat][0] &&
      !m->pad_device_name[seat][0])
    launcher_binds_hydrate_psx_pad_names(m);
  source_region(m, th, seat);
  pak_region(m, th, seat);
  mouse_region(m, th, seat);
  // Motion and camera settings belong to the whole launcher and not to a seat, so they appear with
  // the first player alone.
  if (seat == 0) {
    if (m->gyro_offered) motion_region(m, th);
    camera_region(m, th);
  }
  // Leaves out all that follows, the Zapper and shortcut regions included, and not just the
  // binding tables.
  if (m->binding_list_hidden) return;
  const bool ps2 = is_profile(m, "ps2");
  // A PS2 seat on a gamepad ends here too, with neither binding tables nor shortcuts.
  if (ps2 && m->settings.player_source[seat] == 2) return;
  begin_child_auto_height("cfg_binds", 0, true);
  if (ps2)
    ImGui::TextWrapped("%s", T("Escape opens settings. While rebinding, Escape cancels and Backspace clears the binding."));
  draw_binding_tables(m, th);
  end_child_auto_height();
  if (m->zapper_offered) {
    begin_child_auto_height("cfg_zapper", 0, true);
    ImGui::TextColored(to_imvec4(th.accent), "%s", T("ZAPPER (LIGHT GUN)"));
    ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("The mouse is the Zapper: move to aim, left-click to fire."));
    ImGui::Dummy(ImVec2(0, 4));
    bool mouse = m->settings.zapper_mouse != 0, cross = m->settings.zapper_crosshair != 0;
    if (ImGui::Checkbox(T("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(T("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
    end_child_auto_height();
  }
  // Drawn for whichever seat is shown, though the shortcuts are common to all and their PS1
  // controller column depends on Player 1's pad.
  draw_assist_region(m, th);
}

// Draws nothing without a theme; a null model is caught by the view itself.
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th) {
  if (th) draw_controller_config_view(m, *th);
}

}  // namespace cvx::launcher_ui
