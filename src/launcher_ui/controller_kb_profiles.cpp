// The keyboard profiles row under a seat's keyboard table: load a named set of keys onto the
// seat, save the seat's keys under a name, rename or delete a profile, and load keys from any
// INI file. One row state serves every seat; the library writes the files at once.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "bindings/kb_profiles.h"
#include "bindings/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/controller_screens.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/pick_requests.h"

namespace cvx::launcher_ui {

namespace {

// Capacity of KbProfiles::names and also the limit passed to launcher_binds_kb_profile_list, so
// the array and the call must keep using the same constant.
constexpr int kMaxProfiles = 64;
constexpr double kNoteSeconds = 3.0;

// The row's state and that of its three dialogs. The list, in_use and keys_stamp are a snapshot
// taken by kb_profile_read; draw_kb_profile_row retakes it when needs_refresh is set, the seat
// differs from last_seat or the seat's stamp has moved. Each name buffer is 33 bytes, 32
// characters and the terminator, which is the size copy33 and trimmed write to.
struct KbProfiles {
  int last_seat = -1;
  uint32_t keys_stamp = 0;
  bool needs_refresh = true;
  char selection[33] = "Default";
  char names[kMaxProfiles][33] = {};
  int count = 0;
  // Empty means the keys on the seat match no saved profile, and the row then says so.
  char in_use[33] = {};
  char edit[33] = {};
  bool save_open = false, rename_open = false, delete_open = false;
  char note[200] = {};
  bool note_warning = false;
  // On the ImGui::GetTime clock. The clock starts at zero, so -1 is already past and no note shows
  // at first.
  double note_until = -1;
};

KbProfiles g_kb_profiles;
// The outcome of a file load has its own flag and timer apart from the profile note, so both
// messages can be on screen together.
bool s_kb_profile_load_ok = false;
double s_kb_profile_loaded_until = -1;
// The name field takes the focus once per dialog opening.
bool s_name_focus_pending = false;

const char* T(const char* s) { return launcher_i18n_text(s); }

bool ieq(const char* a, const char* b) { return lps_streq_ci(a, b) != 0; }

// The output must hold 33 bytes and must not overlap the input. Longer text is cut to 32
// characters and null becomes an empty string.
void copy33(char* out, const char* in) { std::snprintf(out, 33, "%s", in ? in : ""); }

// The listed name matching `name` without regard to case, or null.
const char* listed(const char* name) {
  // The result points into g_kb_profiles.names, so it holds only until the next kb_profile_read
  // rewrites that array. Copy it if it must last longer.
  for (int i = 0; i < g_kb_profiles.count; ++i)
    if (ieq(g_kb_profiles.names[i], name)) return g_kb_profiles.names[i];
  return nullptr;
}

bool selection_is_default() { return ieq(g_kb_profiles.selection, "Default"); }

// Strips spaces only, not tabs, from both ends: "  My keys " gives "My keys", and a string of
// spaces gives an empty one.
void trimmed(const char* in, char* out) {
  while (*in == ' ') ++in;
  std::string s(in);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.size() > 32) s.resize(32);
  std::snprintf(out, 33, "%s", s.c_str());
}

// Runs on each frame while a dialog's flag is set. It must come directly before the matching
// BeginPopupModal, because the position applies to the next window begun, and under the same ID
// stack, or the modal would not find its popup. The 0.5 pivot centers the window on that point;
// the Appearing condition lets the user drag it afterwards.
void open_centered(const char* title) {
  ImGui::OpenPopup(title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// The name currently being renamed (the rename dialog's own profile never counts as taken).
const char* s_renaming = nullptr;

}  // namespace

// The default state carries needs_refresh, so the next draw reads the profiles again, and cleared
// open flags, so no dialog is asked for.
void kb_profiles_reset() {
  g_kb_profiles = KbProfiles{};
  s_kb_profile_load_ok = false;
  s_kb_profile_loaded_until = -1;
}

// Retakes the snapshot. For the same seat the user's selection survives if it is still listed;
// after a seat change, or when the selected profile is gone, the selection moves to the profile in
// use, or to "Default" if there is none.
void kb_profile_read(LauncherModel* m, int seat) {
  KbProfiles& k = g_kb_profiles;
  // Seats count from 0 and the binding calls take players from 1, so seat 0 is player 1.
  const int player = seat + 1;
  k.count = launcher_binds_kb_profile_list(m, k.names, kMaxProfiles);
  // A negative result counts as an empty list.
  if (k.count < 0) k.count = 0;
  k.in_use[0] = '\0';
  launcher_binds_kb_profile_in_use(m, player, k.in_use, sizeof k.in_use);
  const char* match = (seat == k.last_seat) ? listed(k.selection) : nullptr;
  if (match) {
    // Taking the listed spelling matters: if "racing" was selected and the list says "Racing", the
    // exact comparison in the combo would otherwise highlight nothing.
    char keep[33];
    copy33(keep, match);
    copy33(k.selection, keep);
  } else {
    copy33(k.selection, k.in_use[0] ? k.in_use : "Default");
  }
  k.last_seat = seat;
  k.keys_stamp = launcher_binds_kb_keys_stamp(m, player);
  k.needs_refresh = false;
}

// Turns a library result code into the timed note. Zero is success and names the profile; every
// other code is a warning, with unknown codes falling to the read or write message.
void kb_profile_note(int result, const char* action, const char* name) {
  KbProfiles& k = g_kb_profiles;
  switch (result) {
    case 0:
      std::snprintf(k.note, sizeof k.note, "%s: %s", T(action ? action : ""), name ? name : "");
      break;
    case 1:
      std::snprintf(k.note, sizeof k.note, "%s", T("Not a profile name."));
      break;
    case 2:
      std::snprintf(k.note, sizeof k.note, "%s", T("Default is built in. It cannot be replaced, renamed or deleted."));
      break;
    case 3:
      std::snprintf(k.note, sizeof k.note, "%s", T("A profile of that name exists."));
      break;
    case 4:
      std::snprintf(k.note, sizeof k.note, "%s", T("That profile is no longer in the folder."));
      break;
    case 5:
      std::snprintf(k.note, sizeof k.note, "%s", T("That file holds no keys; keys unchanged."));
      break;
    default:
      std::snprintf(k.note, sizeof k.note, "%s", T("The profile could not be read or written."));
      break;
  }
  k.note_warning = result != 0;
  // Set on failure too: a result such as 4 means the shown list is stale. The reread happens at
  // the next row draw, so callers set the new selection before that.
  k.needs_refresh = true;
  k.note_until = ImGui::GetTime() + kNoteSeconds;
}

void draw_kb_profile_notes(const LauncherTheme& th) {
  const double now = ImGui::GetTime();
  const KbProfiles& k = g_kb_profiles;
  if (now < k.note_until) ImGui::TextColored(to_imvec4(k.note_warning ? th.warn : th.accent2), "%s", T(k.note));
  if (now < s_kb_profile_loaded_until) {
    if (s_kb_profile_load_ok) ImGui::TextColored(to_imvec4(th.accent2), "%s", T("Input Profile Loaded!"));
    else ImGui::TextColored(to_imvec4(th.warn), "%s", T("Not a keybinds profile; keys unchanged."));
  }
}

// Returns whether the dialog may be confirmed. The trimmed name goes to out even when refused,
// while the edit buffer keeps what was typed.
bool kb_profile_name_box(const LauncherTheme& th, const char* id, char* out, const char* exists_message,
                         bool replace_allowed) {
  KbProfiles& k = g_kb_profiles;
  if (s_name_focus_pending) {
    // Focus goes to the next widget, so this must precede InputText. Clearing the flag keeps the
    // field from seizing the focus on every frame.
    ImGui::SetKeyboardFocusHere();
    s_name_focus_pending = false;
  }
  ImGui::SetNextItemWidth(320);
  ImGui::InputText(id, k.edit, sizeof k.edit);
  char name[33];
  trimmed(k.edit, name);
  if (out) copy33(out, name);
  const char* hint = "";
  bool warn = false, ok = true;
  if (!name[0]) {
    ok = false;
  } else {
    const int check = tui_kbp_check_name(name);
    const char* match = listed(name);
    // During a rename the profile's own name is exempt, so changing "racing" to "Racing" is
    // allowed.
    const bool taken = match && !(s_renaming && ieq(match, s_renaming));
    if (check == 2) {
      hint = "Default is built in and cannot be replaced.";
      warn = true;
      ok = false;
    } else if (check != 0) {
      hint = "Use letters, digits, spaces and - _ . ( ) +  (32 at most).";
      warn = true;
      ok = false;
    } else if (taken) {
      hint = exists_message;
      // A taken name is a muted hint in the save dialog, which may replace, and a refusal with a
      // warning in the rename dialog.
      warn = !replace_allowed;
      ok = replace_allowed;
    }
  }
  // Without a hint a blank text line is drawn, so the buttons below do not jump while typing.
  if (*hint) ImGui::TextColored(to_imvec4(warn ? th.warn : th.text_muted), "%s", T(hint));
  else ImGui::TextUnformatted(" ");
  return ok;
}

void draw_kb_profile_row(LauncherModel* m, const LauncherTheme& th, int seat) {
  KbProfiles& k = g_kb_profiles;
  const int player = seat + 1;
  // Must run before anything below reads the state. The stamp check notices keys changed
  // elsewhere, which may alter the profile in use.
  if (k.needs_refresh || seat != k.last_seat || launcher_binds_kb_keys_stamp(m, player) != k.keys_stamp)
    kb_profile_read(m, seat);
  // Taken before the combo, so a new pick enables or disables Rename and Delete from the next
  // frame.
  const bool is_default = selection_is_default();
  ImGui::PushID("kb_profiles");
  const ImGuiStyle& st = ImGui::GetStyle();
  const float pad = st.FramePadding.x * 2;
  // Width of the whole row: label, 220 for the combo, four button texts with padding on both
  // sides, and the five gaps between these six items. If it does not fit after the preceding item,
  // the row starts on a new line.
  const float width = ImGui::CalcTextSize(T("Profile")).x + 220 + 5 * st.ItemSpacing.x +
                      ImGui::CalcTextSize(T("Load")).x + ImGui::CalcTextSize(T("Save as...")).x +
                      ImGui::CalcTextSize(T("Rename")).x + ImGui::CalcTextSize(T("Delete")).x + 4 * pad;
  ImGui::SameLine(0, 18);
  if (ImGui::GetContentRegionAvail().x < width) ImGui::NewLine();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("Profile"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(220);
  if (ImGui::BeginCombo("##kb_profile", T(k.selection))) {
    // Rereads once as the list opens, not on each frame it stays open.
    if (ImGui::IsWindowAppearing()) {
      tui_kbp_invalidate();
      kb_profile_read(m, seat);
    }
    for (int i = 0; i < k.count; ++i) {
      const bool sel = std::strcmp(k.names[i], k.selection) == 0;
      // Picking only changes the selection; the seat's keys stay as they are until Load is
      // pressed.
      if (ImGui::Selectable(T(k.names[i]), sel)) copy33(k.selection, k.names[i]);
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Load"))) {
    char name[33];
    copy33(name, k.selection);
    kb_profile_note(launcher_binds_kb_profile_load(m, player, name), "Profile loaded", name);
  }
  // The translated text is itself the format string, so a translation must keep %s and then %d in
  // this order.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip(T("Put the keys of \"%s\" on Player %d."), k.selection, player);
  ImGui::SameLine();
  if (ImGui::Button(T("Save as..."))) {
    // Default cannot be replaced, so the field starts empty for it; any other selection is offered
    // as the name.
    copy33(k.edit, is_default ? "" : k.selection);
    k.save_open = true;
    s_name_focus_pending = true;
  }
  if (ImGui::IsItemHovered()) {
    const char* dir = launcher_binds_kb_profiles_dir(m);
    ImGui::SetTooltip(T("Save Player %d's keys under a name. Every game lists it.\n%s"), player, dir ? dir : "");
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(is_default);
  // The group makes both buttons one item, so the single hover test below covers the pair.
  ImGui::BeginGroup();
  if (ImGui::Button(T("Rename"))) {
    copy33(k.edit, k.selection);
    k.rename_open = true;
    s_name_focus_pending = true;
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Delete"))) k.delete_open = true;
  ImGui::EndGroup();
  ImGui::EndDisabled();
  // Disabled items report no hover unless this flag is given.
  if (is_default && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", T("Default is built in. It cannot be renamed or deleted."));
  char in_use[80];
  if (k.in_use[0]) std::snprintf(in_use, sizeof in_use, T("Keys in use: %s"), k.in_use);
  else std::snprintf(in_use, sizeof in_use, "%s", T("Keys in use: not saved as a profile"));
  ImGui::SameLine(0, 18);
  if (ImGui::GetContentRegionAvail().x < ImGui::CalcTextSize(in_use).x) ImGui::NewLine();
  ImGui::TextColored(to_imvec4(th.text_muted), "%s", in_use);

  // Save dialog.
  if (k.save_open) open_centered("Save keyboard profile");
  if (ImGui::BeginPopupModal("Save keyboard profile", &k.save_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text(T("Save Player %d's keys as a profile. Every game lists it."), player);
    char name[33];
    s_renaming = nullptr;
    const bool ok =
        kb_profile_name_box(th, "##kb_profile_save", name, "A profile of that name exists. Saving replaces its keys.", true);
    const char* match = ok ? listed(name) : nullptr;
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
      k.save_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!ok);
    if (ImGui::Button(T(match ? "Replace" : "Save"), ImVec2(120, 0)) && ok) {
      char target[33];
      // Replacing uses the listed spelling: typing "racing" while "Racing" exists saves over
      // "Racing", with the replace argument set to 1.
      copy33(target, match ? match : name);
      const int r = launcher_binds_kb_profile_save_as(m, player, target, match ? 1 : 0);
      if (r == 0) copy33(k.selection, target);
      kb_profile_note(r, "Profile saved", target);
      k.save_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
  }

  // Rename dialog.
  if (k.rename_open) open_centered("Rename keyboard profile");
  if (ImGui::BeginPopupModal("Rename keyboard profile", &k.rename_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text(T("New name for the profile \"%s\":"), k.selection);
    char name[33];
    char old_name[33];
    copy33(old_name, k.selection);
    // Points at a local buffer, so it has to be null again before this block ends.
    s_renaming = old_name;
    const bool ok = kb_profile_name_box(th, "##kb_profile_rename", name, "A profile of that name exists.", false);
    s_renaming = nullptr;
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
      k.rename_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!ok);
    if (ImGui::Button(T("Rename"), ImVec2(120, 0)) && ok) {
      const int r = launcher_binds_kb_profile_rename(m, old_name, name);
      if (r == 0) copy33(k.selection, name);
      kb_profile_note(r, "Profile renamed", name);
      k.rename_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
  }

  // Delete dialog.
  if (k.delete_open) open_centered("Delete keyboard profile?");
  if (ImGui::BeginPopupModal("Delete keyboard profile?", &k.delete_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text(T("Delete the profile \"%s\"? Every game loses it."), k.selection);
    ImGui::TextColored(to_imvec4(th.text_muted), "%s", T("The keys in use do not change."));
    if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
      k.delete_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(T("Delete"), ImVec2(120, 0))) {
      char name[33];
      copy33(name, k.selection);
      // The selection still holds the deleted name here. The refresh requested by the note no
      // longer finds it listed and falls back to the profile in use or "Default".
      kb_profile_note(launcher_binds_kb_profile_delete(m, name), "Profile deleted", name);
      k.delete_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
}

void draw_kb_load_file_button(LauncherModel* m, int seat) {
  // Right-aligns the 140 wide button: a content edge at 900 puts it at 760.
  const float x = std::max(0.0f, ImGui::GetWindowContentRegionMax().x - 140);
  ImGui::SameLine();
  // On a line of its own when the row already reaches past its place.
  if (ImGui::GetCursorPosX() > x) ImGui::NewLine();
  ImGui::SetCursorPosX(x);
  if (ImGui::Button(T("Load from file"), ImVec2(140, 0))) {
    const int player = seat + 1;
    // The callback captures the model pointer and player by value, since it may run after this
    // function returns; the model must still exist then. A null or empty path leaves keys and
    // messages alone.
    ui_pick_file(m, "Load keyboard profile", {"*.ini"}, "Keybinds profile (*.ini)", [m, player](const char* path) {
      if (!path || !*path) return;
      s_kb_profile_load_ok = launcher_binds_load_keyboard_file(m, player, path) != 0;
      s_kb_profile_loaded_until = ImGui::GetTime() + kNoteSeconds;
      g_kb_profiles.needs_refresh = true;
    });
  }
}

}  // namespace cvx::launcher_ui
