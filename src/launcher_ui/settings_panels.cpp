// The Settings view's frame (the PS1 tab bar, or the composed layout of the other consoles'
// registry panels), the hotkeys panel and the panels only other consoles' profiles list:
// video, identity and the cartridge solar sensor.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/settings_pages.h"

namespace cvx::launcher_ui {

// Draws the Settings view each frame in immediate mode: draw_settings picks the PS1 tab bar or the
// composed layout by profile id, and the panels edit the LauncherModel directly or through its
// setters. Which hotkeys appear, clash or get a warning is decided by one bit mask from
// hotkey_offered_mask, so those functions agree with each other. The composed layout must set this
// flag before it draws the video panel, which reads it to choose its child's sizing. The solar
// text rows keep their drafts in file-level buffers between frames.
bool g_settings_two_col = true;

namespace {

// The display rows, the shader row or the aspect data: anything the "video" panel would show
// beyond the always-present Fullscreen row.
bool video_capability_any(const LauncherModel* m) {
  // Tested both by draw_composed, to choose a fixed or automatic height, and by panel_video_draw,
  // to choose the matching child. A new row in the video panel needs its condition here too, or it
  // may be laid out in the fixed 240-pixel box.
  return m->window_size_offered || m->renderer_offered || m->internal_resolution_offered ||
         m->automatic_quality_offered || m->antialiasing_offered || m->texture_filter_offered ||
         m->screen_kind_offered || m->scanlines_offered || m->fmv_filter_offered || m->frame_interpolation_offered ||
         m->skip_fmv_offered || m->rewind_offered || m->shader_offered || (m->aspect_labels && m->aspect_label_count > 0) ||
         m->aspect_mask != 0;
}

}  // namespace

// ---- Hotkeys ----

unsigned hotkey_offered_mask(const LauncherModel* m) {
  if (!m) return 0;
  // Without a profile the mask is 0x7FF, that is actions 0 to 10. The bits added below depend on
  // model flags, not on the profile's own mask.
  unsigned mask = m->profile ? static_cast<unsigned>(m->profile->hotkey_mask) : 0x7FFu;
  if (m->solar_offered) mask |= (1u << 11) | (1u << 12) | (1u << 13);
  if (m->open_launcher_hotkey_offered) mask |= 1u << 16;
  if (m->screenshot_hotkey_offered) mask |= 1u << 20;
  // Drops bits at or above the action count, so callers can index hotkey_text with any set bit.
  // The shift needs a count below 32.
  return mask & ((1u << LAUNCHER_HOTKEY_COUNT) - 1);
}

const char* hotkey_label(const LauncherModel* m, int action) {
  // The PlayStation game's [KeyMap] OpenLauncher opens its in-game menu (the launcher is one of
  // that menu's choices).
  if (action == 16 && m && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0)
    return "In-game menu";
  return launcher_hotkey_name(action);
}

// Compares the whole binding text, exactly and with case. "F5" matches another "F5" but not
// "F5,Ctrl+F", so a key shared inside a longer list is not reported here. Empty and "(unbound)"
// texts return -1, otherwise all unbound actions would count as sharing a key.
int hotkey_shared_with(const LauncherModel* m, int action) {
  if (!m || action < 0 || action >= LAUNCHER_HOTKEY_COUNT) return -1;
  const char* cap = m->hotkey_text[action];
  if (!cap[0] || std::strcmp(cap, "(unbound)") == 0) return -1;
  const unsigned mask = hotkey_offered_mask(m);
  for (int k = 0; k < LAUNCHER_HOTKEY_COUNT; ++k)
    if (k != action && (mask & (1u << k)) && std::strcmp(m->hotkey_text[k], cap) == 0) return k;
  return -1;
}

namespace {

// Folds only A to Z, so the result does not depend on the locale, and other bytes must match
// exactly.
bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Whether the hotkey's [KeyMap] text holds `key` alone (no Ctrl, Alt or Shift before it): that key
// then fires the hotkey whenever it presses the pad's button.
bool hotkey_takes_plain_key(const char* hotkey, const char* key) {
  // Walks the comma-separated list. With key "f5", "Ctrl+F, F5" gives "Ctrl+F", which is skipped
  // as modified, then "F5" after trimming, which matches. With key "Return", "Alt+Return,Ctrl+F"
  // gives false. The pointer must not be null, as string_view measures it.
  const std::string_view text(hotkey);
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view element = text.substr(start, end - start);
    while (!element.empty() && (element.front() == ' ' || element.front() == '\t')) element.remove_prefix(1);
    while (!element.empty() && (element.back() == ' ' || element.back() == '\t')) element.remove_suffix(1);
    // Checking the start of the element is enough for combinations: "Ctrl+Shift+F" is already
    // caught by "ctrl+". The size test needs at least one character after the prefix.
    const bool modified = [&] {
      for (std::string_view prefix : {"ctrl+", "alt+", "shift+"})
        if (element.size() > prefix.size() && ascii_ieq(element.substr(0, prefix.size()), prefix)) return true;
      return false;
    }();
    if (!modified && ascii_ieq(element, key)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> hotkey_pad_key_conflicts(const LauncherModel* m, int seat) {
  std::vector<std::string> out;
  if (!m || !m->profile || !m->profile->pad_buttons) return out;
  const unsigned mask = hotkey_offered_mask(m);
  // Caps the profile's count at 24 before b indexes the key text arrays.
  const int buttons = std::min(24, static_cast<int>(m->profile->pad_button_count));
  // The players the game has: the other seats' keys press nothing in it.
  const int players = launcher_model_visible_player_count(m);
  // Seat -1 runs over the visible players, while a given seat makes the range one long: seat 1
  // checks index 1 alone and is reported as Player 2. The s < 8 bound holds in both cases.
  for (int s = seat < 0 ? 0 : seat; s < (seat < 0 ? players : seat + 1) && s < 8; ++s) {
    for (int b = 0; b < buttons; ++b) {
      // A button has two key slots and both are checked. Each match adds its own line, so one key
      // taken by two hotkeys yields two warnings.
      for (const char* key : {m->key_bind_text[s][b], m->key_bind_text2[s][b]}) {
        if (!key[0] || std::strcmp(key, "(unbound)") == 0 || std::strcmp(key, "-") == 0) continue;
        for (int h = 0; h < LAUNCHER_HOTKEY_COUNT; ++h) {
          if (!(mask & (1u << h)) || !hotkey_takes_plain_key(m->hotkey_text[h], key)) continue;
          const char* button = m->profile->pad_buttons[b].name ? m->profile->pad_buttons[b].name : "?";
          char line[192];
          // The translated text is itself the format string, so a translation must keep the
          // placeholders in the order %s, %d, %s, %s. Text beyond the 192-byte buffer is cut off.
          std::snprintf(line, sizeof line, T("%s is Player %d's %s key and the %s hotkey: one press does both."),
                        key, s + 1, T(button), T(hotkey_label(m, h)));
          out.emplace_back(line);
        }
      }
    }
  }
  return out;
}

void draw_hotkey_pad_key_conflicts(const LauncherModel* m, const LauncherTheme* th, int seat) {
  const std::vector<std::string> lines = hotkey_pad_key_conflicts(m, seat);
  // Returning before the push keeps the style stack balanced and adds no empty space to the panel.
  if (lines.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->warn));
  for (const std::string& line : lines) ImGui::TextWrapped("%s", line.c_str());
  ImGui::PopStyleColor();
}

// One column per full 280 pixels: 600 gives 2, 900 gives 3, and 200 would give 0 but is raised to
// 1, since a table needs at least one column.
int hotkey_columns(float width) { return std::clamp(static_cast<int>(width / 280.0f), 1, 3); }

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (begin_child_auto_height("hotkeys", 0, true)) {
    eyebrow_tracked("HOTKEYS");
    const unsigned mask = hotkey_offered_mask(m);
    const int cols = hotkey_columns(ImGui::GetContentRegionAvail().x);
    // Measures the widest offered label in its translated form, so that the key buttons line up
    // within each column whatever the language.
    float label_w = 0;
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i)
      if (mask & (1u << i)) label_w = std::max(label_w, ImGui::CalcTextSize(T(hotkey_label(m, i))).x);
    label_w += 16;
    if (ImGui::BeginTable("hk", cols)) {
      for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i) {
        if (!(mask & (1u << i))) continue;
        ImGui::TableNextColumn();
        // Several rows can carry the same button label, such as "(unbound)##bind". The pushed
        // index keeps their ImGui ids apart.
        ImGui::PushID(i);
        const char* name = T(hotkey_label(m, i));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(to_imvec4(th->text_muted), "%s", name);
        // Relative spacing: inside a table cell the absolute SameLine offset would count the
        // column's start twice.
        ImGui::SameLine(0, std::max(0.0f, label_w - ImGui::CalcTextSize(name).x));
        const char* cap = m->hotkey_text[i];
        // Held in a local because the button below may start a capture. The pops then test the
        // same value as the pushes, even if the model changes in between.
        const bool capturing = m->hotkey_capture_active && m->hotkey_capture_index == i;
        const bool unbound = !cap[0] || std::strcmp(cap, "(unbound)") == 0;
        // A row being captured looks for no clash, so the accent and warning colours are never
        // pushed together.
        const int other = capturing || unbound ? -1 : hotkey_shared_with(m, i);
        char label[64];
        std::snprintf(label, sizeof label, "%s##bind",
                      capturing ? T("[ press... ]") : (unbound ? T("(unbound)") : cap));
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, to_imvec4(th->accent));
        if (other >= 0) ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->warn));
        // Wide enough for every key that acts ("Alt+Return,Ctrl+F"), never narrower than the rest.
        const float key_w = ImGui::CalcTextSize(label, nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
        if (ImGui::Button(label, ImVec2(std::max(130.0f, key_w), 0))) launcher_model_begin_hk_capture(m, i);
        if (other >= 0) {
          // Popped before the tooltip is drawn, so the tooltip text keeps its normal colour.
          ImGui::PopStyleColor();
          if (ImGui::IsItemHovered()) {
            char tip[160];
            std::snprintf(tip, sizeof tip, T("Also assigned to %s"), T(hotkey_label(m, other)));
            ImGui::SetTooltip("%s", tip);
          }
        }
        if (capturing) ImGui::PopStyleColor();
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    // The PS1 host's one fixed key: named here, as it cannot be rebound.
    if (m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0)
      ImGui::TextColored(to_imvec4(th->text_muted), "%s", T("Ctrl+C reinserts the current disc (a fixed key)."));
    draw_hotkey_pad_key_conflicts(m, th, -1);
  }
  // Called even when the begin call returned false, as in the other panels here.
  end_child_auto_height();
}

// ---- Video, identity, solar ----

void panel_video_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  // The negation of this test is the condition for the fixed container in draw_composed. With only
  // the Fullscreen row in two columns, the child fills the 240-pixel parent; otherwise both parent
  // and child size themselves to the content. Change the two together.
  if (video_capability_any(m) || !g_settings_two_col) {
    if (begin_child_auto_height("disp", 0, true)) draw_display_controls(m, th);
    end_child_auto_height();
  } else {
    if (ImGui::BeginChild("disp", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
      draw_display_controls(m, th);
    ImGui::EndChild();
  }
}

int avail_identity(const LauncherModel* m) { return m && m->identity_offered ? 1 : 0; }

void panel_identity_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (begin_child_auto_height("identity", 0, true)) {
    eyebrow_tracked("ONLINE");
    ImGui::TextUnformatted(T("Player name"));
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Edits the model's buffer in place, with no save step. The sizeof works as the limit only
    // while player_name stays an array.
    ImGui::InputTextWithHint("##identity_name", T("console default"), m->settings.player_name,
                             sizeof m->settings.player_name);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("The name other players see online (the console nickname). Leave empty for the default."));
    if (m->identity_text && *m->identity_text) {
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(th->text_muted));
      ImGui::TextWrapped("%s", T(m->identity_text));
      ImGui::PopStyleColor();
    }
  }
  end_child_auto_height();
}

int avail_solar(const LauncherModel* m) { return m && m->solar_offered ? 1 : 0; }

namespace {

// Drafts and editing flags must outlive a frame, because the rows are redrawn from scratch each
// time. The sizes allow 15 characters for the postal code and 7 for the country, plus the
// terminator.
char s_zip_buf[16];
bool s_zip_editing = false;
char s_cc_buf[8];
bool s_cc_editing = false;

// One of the two text rows (postal code, country): the stored text with "Edit", or the field with
// "Save" and "Cancel". Enter in the field saves like "Save".
void solar_text_row(LauncherModel* m, const LauncherTheme* th, const char* label, const char* stored,
                    const char* empty_text, char* buf, std::size_t size, bool* editing, const char* edit_id,
                    const char* field_id, const char* save_id, const char* cancel_id, float min_field,
                    void (*store)(LauncherModel*, const char*)) {
  const float small = th->space_sm;
  row_label(label, th);
  if (!*editing) {
    ImGui::AlignTextToFramePadding();
    if (stored[0])
      ImGui::TextColored(to_imvec4(th->text), "%s", stored);
    else
      ImGui::TextColored(to_imvec4(th->text_muted), "%s", T(empty_text));
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 78);
    // Opening the editor copies the stored text into the draft, which also discards whatever a
    // cancelled edit left there. The field itself appears on the next frame.
    if (ImGui::Button(T(edit_id), ImVec2(78, 28))) {
      std::snprintf(buf, size, "%s", stored);
      *editing = true;
    }
    return;
  }
  // The 156 is the two 78-pixel buttons, and two gaps are added to it. On a narrow panel min_field
  // wins, so the field stays usable.
  ImGui::SetNextItemWidth(std::max(min_field, ImGui::GetContentRegionAvail().x - 156 - 2 * small));
  const bool enter = ImGui::InputText(field_id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine(0, small);
  const bool save = ImGui::Button(T(save_id), ImVec2(78, 28));
  ImGui::SameLine(0, small);
  const bool cancel = ImGui::Button(T(cancel_id), ImVec2(78, 28));
  // Both buttons are drawn before either result is acted on, so the row stays complete in the
  // frame of the click. Only this branch calls the setter; Cancel leaves the stored value
  // untouched.
  if (enter || save) {
    store(m, buf);
    *editing = false;
  } else if (cancel) {
    *editing = false;
  }
}

void draw_solar_controls(LauncherModel* m, const LauncherTheme* th) {
  TessilLauncherCSettings& s = m->settings;
  const float small = th->space_sm;
  eyebrow_tracked("SOLAR SENSOR");
  row_label("Light source", th);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 96 * 2 - small);
  if (ImGui::Button(s.solar_source == 0 ? T("Live \xE2\x9C\x93") : T("Live"), ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 0);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Read the current sunlight where you are."));
  ImGui::SameLine(0, small);
  if (ImGui::Button(s.solar_source == 1 ? T("Fixed \xE2\x9C\x93") : T("Fixed"), ImVec2(96, 28)))
    launcher_model_set_solar_source(m, 1);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Hold a chosen level. Makes no network request."));
  ImGui::Dummy(ImVec2(0, 4));
  // A fixed level needs neither a place nor a full-sun value, so the remaining rows are left out.
  // The slider works on a local copy and reaches the model through the setter.
  if (s.solar_source == 1) {
    row_label("Level", th);
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 200);
    ImGui::SetNextItemWidth(200);
    int level = s.solar_manual_step;
    if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, level);
    return;
  }
  solar_text_row(m, th, "Postal code", s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", s_zip_buf,
                 sizeof s_zip_buf, &s_zip_editing, "Edit", "##solarzip", "Save", "Cancel", 80,
                 launcher_model_set_solar_zip);
  ImGui::Dummy(ImVec2(0, 4));
  // The "##cc" suffixes are not displayed but keep these buttons' ids distinct from the postal
  // row's, as both rows share one window.
  solar_text_row(m, th, "Country", s.solar_country, "us", s_cc_buf, sizeof s_cc_buf, &s_cc_editing, "Edit##cc",
                 "##solarcc", "Save##cc", "Cancel##cc", 60, launcher_model_set_solar_country);
  ImGui::Dummy(ImVec2(0, 4));
  row_label("Full sun", th);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 200);
  ImGui::SetNextItemWidth(200);
  // A stored 0 (never set) shows the default without writing it until the slider moves.
  int full = s.solar_full_sun <= 0 ? 900 : s.solar_full_sun;
  if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", T("Irradiance that reads as a full gauge. Lower it in winter or at high latitude."));
}

}  // namespace

void panel_solar_draw(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (begin_child_auto_height("solar", 0, true)) draw_solar_controls(m, th);
  end_child_auto_height();
}

// ---- The Settings view ----

namespace {

void draw_psx_tabs(LauncherModel* m, const LauncherTheme* th) {
  static int last_settings_frame = -2;
  const int frame = ImGui::GetFrameCount();
  // True when the tabs were not drawn in the previous frame. Drawn in frames 10 and 11, they are
  // not fresh in 11; drawn again in 50, they are, and General is selected. Starting at -2 makes
  // the first draw fresh. Forcing the selection in every frame would keep the user from changing
  // tabs.
  const bool fresh = last_settings_frame != frame - 1;
  last_settings_frame = frame;
  if (!ImGui::BeginTabBar("Settings tabs")) return;
  if (ImGui::BeginTabItem(T("General"), nullptr, fresh ? ImGuiTabItemFlags_SetSelected : 0)) {
    draw_psx_settings_page(m, th, 0);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem(T("Display"))) {
    draw_psx_settings_page(m, th, 1);
    ImGui::EndTabItem();
  }
  // The page test comes first so that the tab is not submitted at all when there is no such page.
  if (psx_has_pgxp_page(m) && ImGui::BeginTabItem(T("PGXP"))) {
    draw_psx_settings_page(m, th, 2);
    ImGui::EndTabItem();
  }
  if (ImGui::BeginTabItem(T("Hotkeys"))) {
    panel_hotkeys_draw(m, th);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

void draw_composed(LauncherModel* m, const LauncherTheme* th) {
  const float s = th->space_md;
  if (m->settings_defaults_present) {
    ImGui::TextDisabled("%s", T("Changes are saved when you press Play or close the launcher."));
    ImGui::Spacing();
  }
  const float W = ImGui::GetContentRegionAvail().x;
  const float half = (W - s) * 0.5f;
  // Each column must hold this label plus 150 pixels and three gaps. With s at 16 and a label 200
  // wide that is 398, so two columns need a width of at least 812.
  const bool two = half >= ImGui::CalcTextSize(T("Affine background smoothing")).x + 150 + 3 * s;
  g_settings_two_col = two;
  const float col_w = two ? half : W;
  const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
  const LauncherPanel* video = find_composed(list, "video", m);
  const LauncherPanel* audio = find_composed(list, "audio", m);
  const ImVec2 origin = ImGui::GetCursorPos();
  float left_bottom = origin.y, right_bottom = origin.y;
  float right_x = origin.x;
  float right_y = origin.y;
  if (video) {
    const bool fixed = two && !video_capability_any(m);
    if (fixed) {
      if (begin_container("set_l", ImVec2(col_w, 240), false)) video->draw(m, th);
      ImGui::EndChild();
    } else {
      if (begin_child_auto_height("set_l", col_w, false)) video->draw(m, th);
      end_child_auto_height();
    }
    left_bottom = ImGui::GetCursorPosY();
    if (two) {
      right_x = origin.x + col_w + s;
      right_y = origin.y;
    } else {
      // After a child the cursor already stands one ItemSpacing.y below it. Subtracting that makes
      // the gap exactly s: with s at 16 and a spacing of 8, only 8 more are added.
      right_y = left_bottom + s - ImGui::GetStyle().ItemSpacing.y;
    }
  }
  if (audio) {
    ImGui::SetCursorPos(ImVec2(right_x, right_y));
    // Audio gets the 240-pixel box only in two columns with none of these extra rows, the same
    // height as a bare video panel beside it.
    const bool fits = !two || m->spu_hq_offered || (m->language_labels && m->language_count > 0) ||
                      (m->audio_devices && m->audio_device_count > 0);
    if (fits) {
      if (begin_child_auto_height("set_r", col_w, false)) audio->draw(m, th);
      end_child_auto_height();
    } else {
      if (begin_container("set_r", ImVec2(col_w, 240), false)) audio->draw(m, th);
      ImGui::EndChild();
    }
    right_bottom = ImGui::GetCursorPosY();
  }
  bool further = false;
  // The list ends with a null pointer, and a null list draws nothing here. Only panels with column
  // 1 are stacked, in list order, beneath audio; without an audio panel they are drawn at the
  // current cursor.
  for (const char* const* it = list; it && *it; ++it) {
    const char* id = *it;
    if (!std::strcmp(id, "video") || !std::strcmp(id, "audio") || !std::strcmp(id, "hotkeys")) continue;
    const LauncherPanel* p = find_composed(list, id, m);
    if (!p || p->column != 1) continue;
    if (audio) {
      ImGui::SetCursorPos(ImVec2(right_x, right_bottom + s - ImGui::GetStyle().ItemSpacing.y));
      char cid[64];
      // Each stacked panel needs its own child id, or ImGui would treat them as the same child
      // window.
      std::snprintf(cid, sizeof cid, "set_r_%s", id);
      if (begin_child_auto_height(cid, col_w, false)) p->draw(m, th);
      end_child_auto_height();
      right_bottom = ImGui::GetCursorPosY();
      further = true;
    } else {
      p->draw(m, th);
    }
  }
  // The cursor was moved into the right column, so it is brought back to the left edge below the
  // taller column. Otherwise the hotkeys panel could overlap the video panel.
  if (audio && further) ImGui::SetCursorPos(ImVec2(origin.x, std::max(left_bottom, right_bottom) + s));
  // Drawn last whatever its place in the list, since the loop above skips it.
  if (const LauncherPanel* hk = find_composed(list, "hotkeys", m)) hk->draw(m, th);
}

}  // namespace

void draw_settings(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  if (m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0) {
    draw_psx_tabs(m, th);
    return;
  }
  draw_composed(m, th);
}

}  // namespace cvx::launcher_ui
