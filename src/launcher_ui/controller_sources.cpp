// The input source list of a seat (no device, the keyboard, the pointer devices and the
// gamepads, connected ones and, for the PS1, saved ones) and the controller modes a seat may use.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "bindings/launcher_binds.h"
#include "bindings/snes_pad_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/controller_capture.h"
#include "launcher_ui/controller_screens.h"

namespace cvx::launcher_ui {

namespace {

// Fills a seat's open input source list and tells which controller modes the seat may use. After
// the entries for no device and the keyboard, NES and PS2 get a plain list of connected pads,
// while other profiles go on to the pointer devices and a gathered gamepad list. For the PS1 that
// list merges saved and connected pads by GUID in psx_entries; elsewhere it holds one entry per
// connected pad. A pick is written to the model through assign first, and only then are pad
// profiles applied and bindings refreshed, because those calls work on the seat's new source.
constexpr int kMaxEntries = 32;

// One gamepad line of the list. A saved pad that is not connected is added with instance 0 and is
// known by its GUID alone.
struct SourceEntry {
  char guid[40];
  char name[64];
  uint32_t instance;
  bool connected;
};

const char* T(const char* s) { return launcher_i18n_text(s); }

bool is_profile(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// "Gamepad" counts as no name, so it neither replaces a saved name nor stays in the finished PS1
// list.
bool no_name(const char* n) { return !n || !*n || std::strcmp(n, "Gamepad") == 0; }

// The result points into g_pads, so use it at once and do not keep it across frames. A null or
// empty GUID matches nothing.
const LauncherGamepadInfo* connected_guid(const char* guid) {
  for (int i = 0; i < g_pad_count && i < 8; ++i)
    if (guid && *guid && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  return nullptr;
}

bool listed(const SourceEntry* list, int n, const char* guid) {
  for (int i = 0; i < n; ++i)
    if (std::strcmp(list[i].guid, guid) == 0) return true;
  return false;
}

// The first entry with a GUID wins and later ones are dropped, so the order of the calls in
// psx_entries decides which name and instance are kept. Empty GUIDs and entries beyond the list's
// capacity are dropped as well.
void add(SourceEntry* list, int& n, const char* guid, const char* name, uint32_t instance, bool connected) {
  if (!guid || !*guid || n >= kMaxEntries || listed(list, n, guid)) return;
  SourceEntry& e = list[n++];
  std::snprintf(e.guid, sizeof e.guid, "%s", guid);
  std::snprintf(e.name, sizeof e.name, "%s", name ? name : "");
  e.instance = instance;
  e.connected = connected;
}

// The first seat has its own setter while the mouse pair is available; other seats, and the first
// one without the pair, use the general one.
void assign(LauncherModel* m, int seat, int kind, int instance, const char* name, const char* guid) {
  if (seat == 0 && launcher_model_mouse_pair_available(m)) launcher_model_set_primary_source(m, kind, instance, name, guid);
  else launcher_model_set_source(m, seat, kind, instance, name, guid);
}

// The PS1 list: saved pads, the seat's own pad, then connected pads not yet listed.
int psx_entries(const LauncherModel* m, int seat, SourceEntry* list) {
  int n = 0;
  const int known = launcher_binds_psx_known_count();
  for (int k = 0; k < known && n < kMaxEntries; ++k) {
    char guid[40] = {}, name[64] = {};
    if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name)) continue;
    const LauncherGamepadInfo* pad = connected_guid(guid);
    // A connected pad's own name replaces the saved one, unless the user chose the saved name or
    // the pad reports nothing useful.
    if (pad && !launcher_binds_psx_name_is_custom(guid) && !no_name(pad->name))
      std::snprintf(name, sizeof name, "%s", pad->name);
    add(list, n, guid, name, pad ? pad->instance_id : 0, pad != nullptr);
  }
  const char* own = m->settings.pad_key[seat];
  // The seat's pad may be neither saved nor connected. Adding it here keeps the current choice
  // visible, marked as disconnected.
  if (m->settings.player_source[seat] == 2 && *own) {
    const LauncherGamepadInfo* pad = connected_guid(own);
    add(list, n, own, m->pad_device_name[seat], static_cast<uint32_t>(m->pad_device_index[seat]), pad != nullptr);
  }
  for (int i = 0; i < g_pad_count && i < 8; ++i) add(list, n, g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);
  // Runs last so that entries from all three sources get the fallback name.
  for (int i = 0; i < n; ++i)
    if (no_name(list[i].name)) std::snprintf(list[i].name, sizeof list[i].name, "%s", "Controller");
  return n;
}

// The gamepad of another visible seat with this GUID text.
bool held_by_other_seat(const LauncherModel* m, int seat, const char* guid) {
  // Just the visible seats count, so a choice left in a hidden seat does not block a pad.
  const int seats = launcher_model_visible_player_count(m);
  for (int s = 0; s < seats && s < 8; ++s)
    if (s != seat && m->settings.player_source[s] == 2 && std::strcmp(m->settings.pad_key[s], guid) == 0) return true;
  return false;
}

bool other_seat_uses_pointer(const LauncherModel* m, int seat) {
  const int seats = launcher_model_visible_player_count(m);
  for (int s = 0; s < seats && s < 8; ++s)
    if (s != seat && launcher_model_source_is_pointer(m->settings.player_source[s])) return true;
  return false;
}

}  // namespace

// `out` needs room for 8 entries, and the return value tells how many were filled. The labels are
// pointers, those of a listed mode belonging to the profile. Without a profile list there are two
// defaults, so NeGcon makes three.
int pad_mode_options(const LauncherModel* m, PadModeOpt* out) {
  if (!out) return 0;
  int n = 0;
  int from_list = 0;
  const LauncherSystemProfile* p = m ? m->profile : nullptr;
  if (p && p->pad_modes && p->pad_mode_count > 0) {
    for (int i = 0; i < p->pad_mode_count && n < 8; ++i) out[n++] = {p->pad_modes[i].mode, p->pad_modes[i].label};
    from_list = n;
  } else {
    out[n++] = {1, "Analog"};
    out[n++] = {2, "D-Pad"};
  }
  // A profile list that already fills all 8 places leaves no room for this entry; with 7 listed
  // modes it becomes the eighth.
  if (launcher_model_negcon_mode_available(m) && from_list < 8) out[n++] = {3, "NeGcon"};
  return n;
}

void draw_source_selectables(LauncherModel* m, int seat) {
  if (!m) return;
  seat = seat < 0 ? 0 : (seat > 7 ? 7 : seat);
  const int source = m->settings.player_source[seat];
  const bool psx = is_profile(m, "psx");
  int drawn = 0;
  if (ImGui::Selectable(T("None"), source == 0)) {
    assign(m, seat, 0, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  // Both entries are source 1 and are told apart by keyboard_mouse alone, so they go through the
  // mouse setter instead of assign.
  if (seat == 0 && m->mouse_offered) {
    if (ImGui::Selectable(T("Keyboard + Mouse"), source == 1 && m->settings.keyboard_mouse))
      launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(T("Keyboard"), source == 1 && !m->settings.keyboard_mouse)) launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(T("Keyboard"), source == 1)) {
    assign(m, seat, 1, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  if (is_profile(m, "nes") || is_profile(m, "ps2")) {
    for (int i = 0; i < g_pad_count && i < 8; ++i) {
      ImGui::PushID(i);
      // pad_index holds the instance plus one: instance 3 is stored as 4, and a stored 0 is not
      // taken for instance 0.
      const bool sel = source == 2 && m->settings.pad_index[seat] == static_cast<int>(g_pads[i].instance_id) + 1;
      if (ImGui::Selectable(T(g_pads[i].name), sel))
        assign(m, seat, 2, static_cast<int>(g_pads[i].instance_id), g_pads[i].name, g_pads[i].guid);
      ImGui::PopID();
    }
    if (g_pad_count == 0) {
      ImGui::BeginDisabled();
      ImGui::Selectable(T("(no gamepad connected)"), false);
      ImGui::EndDisabled();
    }
    return;
  }
  // Pointer devices: one seat at a time.
  const bool mouse = launcher_model_mouse_source_available(m) != 0;
  const bool guncon = launcher_model_guncon_source_available(m) != 0;
  if (mouse || guncon) {
    // While another visible seat has a pointer device, the entries stay in view but cannot be
    // picked.
    const bool taken = other_seat_uses_pointer(m, seat);
    ImGui::BeginDisabled(taken);
    if (mouse) {
      if (ImGui::Selectable(T("PS1 Mouse"), source == 3)) {
        assign(m, seat, 3, 0, nullptr, nullptr);
        launcher_binds_refresh(m);
      }
    }
    if (guncon) {
      if (ImGui::Selectable(T("GunCon"), source == 4)) {
        assign(m, seat, 4, 0, nullptr, nullptr);
        launcher_binds_refresh(m);
      }
    }
    ImGui::EndDisabled();
    // The flag is needed because a disabled item otherwise reports no hover.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", T("Native pointer device. GunCon buttons use keybinds.ini [guncon]; W defaults to an "
                                "off-screen shot."));
  }
  // Gamepads.
  SourceEntry list[kMaxEntries];
  int n = 0;
  if (psx) {
    n = psx_entries(m, seat, list);
  } else {
    for (int i = 0; i < g_pad_count && i < 8 && n < kMaxEntries; ++i) {
      SourceEntry& e = list[n++];
      std::snprintf(e.guid, sizeof e.guid, "%s", g_pads[i].guid);
      int same = 1;
      // Counts earlier pads with the same GUID: of two identical pads the first keeps its plain
      // name and the second gets " (2)".
      for (int j = 0; j < i; ++j) same += std::strcmp(g_pads[j].guid, g_pads[i].guid) == 0 ? 1 : 0;
      if (same > 1) std::snprintf(e.name, sizeof e.name, "%s (%d)", g_pads[i].name, same);
      else std::snprintf(e.name, sizeof e.name, "%s", g_pads[i].name);
      e.instance = g_pads[i].instance_id;
      e.connected = true;
    }
  }
  const bool snes = is_profile(m, "snes");
  for (int i = 0; i < n; ++i) {
    const SourceEntry& e = list[i];
    char label[96];
    if (e.connected) std::snprintf(label, sizeof label, "%s", e.name);
    else std::snprintf(label, sizeof label, "%s %s", e.name, T("(disconnected)"));
    bool selected, disabled = false, moves = false;
    if (psx) {
      // The PS1 compares GUIDs, so a disconnected pad can still show as selected; the other
      // profiles compare instances.
      selected = source == 2 && std::strcmp(m->settings.pad_key[seat], e.guid) == 0;
      disabled = held_by_other_seat(m, seat, e.guid);
    } else {
      selected = source == 2 && m->settings.pad_index[seat] == static_cast<int>(e.instance) + 1;
      bool other = false;
      const int seats = launcher_model_visible_player_count(m);
      for (int s = 0; s < seats && s < 8; ++s)
        if (s != seat && m->settings.player_source[s] == 2 && m->settings.pad_index[s] == static_cast<int>(e.instance) + 1)
          other = true;
      // SNES lets a pad in use be picked and moved to this seat, while the other profiles grey it
      // out.
      if (snes) moves = other;
      else disabled = other;
    }
    ImGui::PushID(i);
    ImGui::BeginDisabled(disabled);
    const bool chosen = ImGui::Selectable(T(label), selected);
    ImGui::EndDisabled();
    if (moves && ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", T("Move this controller to this player. Its current player will be unassigned."));
    ImGui::PopID();
    ++drawn;
    if (!chosen || disabled) continue;
    assign(m, seat, 2, static_cast<int>(e.instance), e.name, e.guid);
    if (psx) {
      // The bindings calls take the player number from 1, hence seat + 1. The profile is applied
      // before the refresh so that the refresh sees its result.
      launcher_binds_apply_psx_pad_profile(m, seat + 1);
      launcher_binds_refresh(m);
    } else if (snes) {
      launcher_binds_apply_snes_pad_profile(m, seat + 1);
      launcher_binds_refresh(m);
    } else if (is_profile(m, "n64")) {
      launcher_binds_refresh(m);
    }
  }
  if (n == 0) {
    ImGui::BeginDisabled();
    ImGui::Selectable(T("(no gamepad connected)"), false);
    ImGui::EndDisabled();
  }
  (void)drawn;
}

}  // namespace cvx::launcher_ui
