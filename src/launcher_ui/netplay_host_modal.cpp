// The "Host Lobby" dialog and the local addresses offered for hosting. The dialog checks that the
// UDP port can be bound before it asks the host to create the room; the room password stays in
// the model only and is never written anywhere.
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_udp_port.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_browser.h"
#include "launcher_ui/netplay_screens.h"

namespace cvx::launcher_ui {

namespace {

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Null when netplay is unavailable. Single callbacks can be missing from a non-null table, so each
// is tested before it is called.
const TessilLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
  return (m && m->netplay_available) ? m->netplay : nullptr;
}

// The dialog's status line; emptied whenever the dialog is closed.
char host_create_status[160];

// Skips empty and repeated addresses and stops at eight entries. On a repeat the first label wins,
// so the order in which the host lists its addresses matters.
void add_address(LauncherModel* m, const char* address, const char* label) {
  if (!address[0] || m->np_host_address_count >= 8) return;
  for (int i = 0; i < m->np_host_address_count; ++i)
    if (std::strcmp(m->np_host_addresses[i].address, address) == 0) return;
  TessilLauncherCNetplayAddress& e = m->np_host_addresses[m->np_host_address_count++];
  std::memset(&e, 0, sizeof e);
  np_set_text(e.address, address);
  np_set_text(e.label, label);
}


// The format is translated first and then filled with the port, so each format passed here, and
// its translations, must contain exactly one %s.
void set_status(const char* format, const char* port) {
  std::snprintf(host_create_status, sizeof host_create_status, T(format), port);
}

// Must be called between BeginPopupModal and EndPopup, because CloseCurrentPopup acts on the popup
// being drawn.
void close_dialog(LauncherModel* m) {
  m->np_host_modal_open = 0;
  host_create_status[0] = '\0';
  ImGui::CloseCurrentPopup();
}

// Returns true when the room was created (the dialog then closes).
bool create_lobby(LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  // The name is checked before any connection or port work. An empty name skips the filter, since
  // a default name is used for the room below.
  if (t && t->name_filter_rejects && m->np_lobby_name[0] && t->name_filter_rejects(t->user, m->np_lobby_name) != 0) {
    np_set_text(m->np_host_error, T("That lobby name can't be used. Please rename the lobby."));
    return false;
  }
  // Fails without a message when the host cannot create rooms, and the dialog stays open.
  if (!t || !t->lobby_create) return false;
  const bool lan = m->np_host_lan != 0;
  // An online room needs the lobby server, so the connection is tried before creation. A LAN room
  // does without it.
  if (!lan) np_connect_and_list(m);

  char endpoint[96];
  std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_host_ip[0] ? m->np_host_ip : "127.0.0.1",
                m->np_host_port[0] ? m->np_host_port : "7777");
  const int port = launcher_endpoint_port(endpoint);
  if (lan) {
    // Others reach a LAN room at exactly this port: no other port will do.
    if (!launcher_udp_port_available(port)) {
      set_status("Port %s is already in use. Choose a different port for this LAN lobby.", m->np_host_port);
      return false;
    }
  } else {
    // An online room may move to another port. If 7777 is taken and 7778 is found free, the
    // endpoint text is rewritten to end in 7778. Failing to find a port or to rewrite the text
    // ends the attempt.
    const int free_port = launcher_udp_find_free_port(port, 32);
    if (free_port < 0 ||
        (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
      set_status("No free UDP port near %s. Try again.", m->np_host_port);
      return false;
    }
  }

  const char* name = m->np_lobby_name[0] ? m->np_lobby_name : "Netplay Lobby";
  int limit = launcher_model_netplay_room_max_players(m, lan);
  if (limit > 8) limit = 8;
  if (m->np_max_players < 2) m->np_max_players = 2;
  if (m->np_max_players > 8) m->np_max_players = 8;
  // Applied last so that the limit for this kind of room wins. A stored value of 9 with a limit of
  // 4 becomes 8 and then 4.
  if (m->np_max_players > limit) m->np_max_players = limit;

  // The room options are handed over before lobby_create, so the host already has them when the
  // room is made. Each setter is optional.
  if (t->lobby_set_rollback) t->lobby_set_rollback(t->user, m->np_rollback ? 1 : 0);
  if (t->lobby_set_input_prediction) t->lobby_set_input_prediction(t->user, m->np_input_prediction);
  if (t->lobby_set_input_delay) t->lobby_set_input_delay(t->user, m->np_input_delay);

  const int r = t->lobby_create(t->user, name, endpoint, m->np_lobby_password, &m->settings, lan ? 1 : 0,
                                m->np_max_players);
  // The host can still find the port taken, for instance when another program claims it after the
  // check above. The same two messages are used, so the player sees one wording for both cases.
  if (r == -4) {
    set_status(lan ? "Port %s is already in use. Choose a different port for this LAN lobby."
                   : "No free UDP port near %s. Try again.",
               m->np_host_port);
    return false;
  }
  if (r != 0) {
    np_set_text(host_create_status, T("Could not create lobby."));
    return false;
  }
  // The port is read back from the endpoint because the search may have changed it. The text after
  // the last colon replaces the port in the dialog and is what gets saved below.
  const char* colon = std::strrchr(endpoint, ':');
  np_set_text(m->np_host_port, colon ? colon + 1 : "");
  np_set_text(m->np_room_address, endpoint);
  // The address that worked becomes the preferred one. It must be stored before the save, which
  // writes the preferred address from the model.
  np_set_text(m->np_preferred_ip, m->np_host_ip);
  np_save_network_settings(m);
  m->np_room_size = m->np_max_players;
  host_create_status[0] = '\0';
  // A LAN room is always direct. An online room counts as direct unless the host reports a lobby
  // connection, so a failed connection, or a table without that callback, gives 1.
  m->np_direct_room = lan ? 1 : ((t->lobby_connected && t->lobby_connected(t->user) != 0) ? 0 : 1);
  return true;
}

int room_kind_row(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t) {
  static const struct {
    const char* label;
    int kind, seats;
  } kKinds[] = {{"Standard — 1 console, 2 players", 0, 2}, {"REZ-Izev — 2 consoles, 4 players", 1, 4}};
  // The host keeps the room kind and the model holds no copy. Any value other than 1 is treated as
  // kind 0.
  int kind = t->lobby_room_kind ? t->lobby_room_kind(t->user) : 0;
  ImGui::TextUnformatted(T("Lobby Type"));
  ImGui::SetNextItemWidth(220);
  if (ImGui::BeginCombo("##host_lobby_kind", T(kKinds[kind == 1 ? 1 : 0].label))) {
    for (const auto& k : kKinds) {
      if (ImGui::Selectable(T(k.label), (kind == 1 ? 1 : 0) == k.kind) && t->lobby_set_room_kind)
        t->lobby_set_room_kind(t->user, k.kind);
    }
    ImGui::EndCombo();
  }
  // Read again after the combo, so a choice made in this frame already sets the seat count and the
  // hint beside it.
  kind = t->lobby_room_kind ? t->lobby_room_kind(t->user) : 0;
  if (kind == 1) {
    ImGui::SameLine();
    ImGui::TextColored(vec(th.text_muted), "%s", T("P1/P2 on console A, P3/P4 on console B"));
  }
  // Overwritten on each frame the row is drawn: 4 for kind 1, otherwise 2. This is why the Max
  // Players combo is disabled while the row is shown.
  m->np_max_players = kind == 1 ? 4 : 2;
  return kind == 1 ? 1 : 0;
}

void max_players_row(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t,
                     bool kind_shown, int kind) {
  const bool lan = m->np_host_lan != 0;
  int limit = launcher_model_netplay_room_max_players(m, lan);
  if (limit > 8) limit = 8;
  // The online limit is fetched even for a LAN room, so that the note below can tell the player
  // when hosting online would seat more.
  int online_limit = launcher_model_netplay_room_max_players(m, 0);
  if (online_limit > 8) online_limit = 8;
  // Runs every frame, because switching between LAN and online can lower the limit below the
  // number chosen earlier.
  if (m->np_max_players < 2) m->np_max_players = 2;
  if (m->np_max_players > 8) m->np_max_players = 8;
  if (m->np_max_players > limit) m->np_max_players = limit;

  ImGui::TextUnformatted(T("Max Players"));
  // With a limit of 2 the list would hold a single entry, so the combo is disabled then too, not
  // only when the lobby type fixes the number.
  const bool disabled = kind_shown || limit < 3;
  if (disabled) ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(140);
  char preview[16];
  std::snprintf(preview, sizeof preview, "%d", m->np_max_players);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int n = 2; n <= limit; ++n) {
      char label[16];
      std::snprintf(label, sizeof label, "%d", n);
      if (ImGui::Selectable(label, n == m->np_max_players)) {
        m->np_max_players = n;
        if (t && t->lobby_set_max_players) {
          const int r = t->lobby_set_max_players(t->user, n);
          // The host answers a new player count with the rollback setting to use: 0 turns it off
          // and a positive value turns it on. A negative result leaves the current setting alone.
          if (r >= 0) m->np_rollback = r != 0;
        }
      }
    }
    ImGui::EndCombo();
  }
  if (disabled) ImGui::EndDisabled();

  // With a LAN limit of 2 and an online limit of 4, the note says that LAN rooms are 2-player and
  // the next line offers up to 4 online. If the limits are equal, only the reason for a disabled
  // combo is shown.
  if (lan && limit < online_limit && !kind_shown) {
    char note[128];
    ImGui::SameLine();
    std::snprintf(note, sizeof note, T("(LAN / Direct IP rooms are %d-player)"), limit);
    ImGui::TextColored(vec(th.text_muted), "%s", note);
    std::snprintf(note, sizeof note, T("Host online for up to %d players."), online_limit);
    ImGui::TextColored(vec(th.text_muted), "%s", note);
  } else if (disabled) {
    ImGui::SameLine();
    const char* note = kind_shown ? (kind == 1 ? "(set by lobby type)" : "(one console seats 2)")
                                  : "(this game is 2-player)";
    ImGui::TextColored(vec(th.text_muted), "%s", T(note));
  }
}

void address_row(LauncherModel* m, const LauncherTheme& th) {
  if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
  ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(vec(th.text_muted), "%s", T("Advertised IP Address"));
  ImGui::TableSetColumnIndex(1);
  ImGui::TextColored(vec(th.text_muted), "%s", T("Port"));
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::SetNextItemWidth(-1);
  // With fewer than two addresses there is nothing to choose, so a read-only field shows the
  // model's text, including "Unavailable" when no address was found.
  if (m->np_host_address_count < 2) {
    ImGui::InputText("##host_ip", m->np_host_ip, sizeof m->np_host_ip, ImGuiInputTextFlags_ReadOnly);
  } else {
    auto entry_text = [](const TessilLauncherCNetplayAddress& a, char* out, size_t size) {
      if (a.label[0])
        std::snprintf(out, size, "%s (%s)", a.label, a.address);
      else
        std::snprintf(out, size, "%s", a.address);
    };
    // Falls back to the first entry when the advertised address is not in the list, which keeps
    // the index valid for the preview.
    int current = 0;
    for (int i = 0; i < m->np_host_address_count; ++i)
      if (std::strcmp(m->np_host_addresses[i].address, m->np_host_ip) == 0) current = i;
    char preview[160];
    entry_text(m->np_host_addresses[current], preview, sizeof preview);
    if (ImGui::BeginCombo("##host_ip", preview)) {
      for (int i = 0; i < m->np_host_address_count; ++i) {
        char label[160];
        entry_text(m->np_host_addresses[i], label, sizeof label);
        ImGui::PushID(i);
        if (ImGui::Selectable(label, i == current)) {
          // A pick changes both the advertised and the preferred address and is saved at once, so
          // it is kept even if the dialog is then cancelled.
          np_set_text(m->np_host_ip, m->np_host_addresses[i].address);
          np_set_text(m->np_preferred_ip, m->np_host_addresses[i].address);
          np_save_network_settings(m);
        }
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }
  ImGui::TableSetColumnIndex(1);
  ImGui::SetNextItemWidth(-1);
  // Digits only (ImGui's decimal filter also lets signs and operators through).
  ImGui::InputText("##host_port", m->np_host_port, sizeof m->np_host_port, ImGuiInputTextFlags_CallbackCharFilter,
                   [](ImGuiInputTextCallbackData* d) -> int { return (d->EventChar < '0' || d->EventChar > '9') ? 1 : 0; });
  // Saves once when the player leaves the field after a change, and not on each key press.
  if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
  ImGui::EndTable();
}

}  // namespace

void np_refresh_host_ip(LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;
  // The list is rebuilt from nothing, so addresses that have gone away drop out.
  m->np_host_address_count = 0;
  if (t->local_address_get) {
    for (int i = 0; i < 8; ++i) {
      TessilLauncherCNetplayAddress a;
      std::memset(&a, 0, sizeof a);
      // The first 0 ends the list; the host is not asked for later indexes.
      if (t->local_address_get(t->user, i, &a) == 0) break;
      a.address[sizeof a.address - 1] = '\0';
      a.label[sizeof a.label - 1] = '\0';
      add_address(m, a.address, a.label);
    }
  }
  // The single-address callback is a fallback, used only when the list above produced nothing.
  if (m->np_host_address_count == 0 && t->local_address) {
    char one[64] = {};
    if (t->local_address(t->user, one, sizeof one) != 0) {
      one[sizeof one - 1] = '\0';
      add_address(m, one, "Local network");
    }
  }
  if (m->np_host_address_count == 0) {
    // This exact text is what the dialog compares against to disable Create Lobby. The preferred
    // address is left as it was, so it can be matched again on a later refresh.
    np_set_text(m->np_host_ip, "Unavailable");
    return;
  }
  // The preferred address is looked for first, or the advertised one if there is no preference. If
  // it is not in the new list, the first entry is picked and becomes the preference in the model;
  // nothing is written to the file here.
  const char* want = m->np_preferred_ip[0] ? m->np_preferred_ip : m->np_host_ip;
  int pick = 0;
  for (int i = 0; i < m->np_host_address_count; ++i)
    if (std::strcmp(m->np_host_addresses[i].address, want) == 0) {
      pick = i;
      break;
    }
  char picked[64];
  np_set_text(picked, m->np_host_addresses[pick].address);
  np_set_text(m->np_host_ip, picked);
  np_set_text(m->np_preferred_ip, picked);
}

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th) {
  // Without a table there is no room to create: the dialog is not drawn at all.
  if (!table_of(m)) return;
  const char* title = "Host Lobby";
  // The model flag opens the popup. The branch below handles the popup being closed and clears the
  // status line, so an old message does not greet the next opening.
  if (m->np_host_modal_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  if (!ImGui::IsPopupOpen(title)) {
    host_create_status[0] = '\0';
    return;
  }
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    host_create_status[0] = '\0';
    return;
  }
  // Another part of the program cleared the flag while the popup was showing, so the popup and its
  // status line are closed to match.
  if (!m->np_host_modal_open) {
    close_dialog(m);
    ImGui::EndPopup();
    return;
  }
  const TessilLauncherCNetplayCallbacks* t = table_of(m);

  ImGui::TextColored(vec(th.text_muted), "%s", T("Lobby name"));
  ImGui::SetNextItemWidth(430);
  // Editing the name clears the rejection at once, since the message was about the old text.
  // Otherwise it stays below the field.
  if (ImGui::InputText("##host_lobby_name", m->np_lobby_name, sizeof m->np_lobby_name)) {
    m->np_host_error[0] = '\0';
  } else if (m->np_host_error[0]) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430);
    ImGui::TextColored(vec(th.warn), "%s", m->np_host_error);
    ImGui::PopTextWrapPos();
  }

  // The lobby type row appears only when the host reports linked consoles. While it is shown, it
  // decides the player count and the row after it is read-only.
  const bool kind_shown = t && t->lobby_linked_consoles && t->lobby_linked_consoles(t->user) != 0;
  int kind = 0;
  if (kind_shown) {
    kind = room_kind_row(m, th, t);
  }
  max_players_row(m, th, t, kind_shown, kind);

  // Offered for online rooms only, and only when the host can both report and change the setting.
  // The host holds the value, so it is read again each frame.
  if (!m->np_host_lan && t && t->lobby_allow_spectators && t->lobby_set_allow_spectators) {
    bool allow = t->lobby_allow_spectators(t->user) != 0;
    if (ImGui::Checkbox(T("Allow Spectators"), &allow)) t->lobby_set_allow_spectators(t->user, allow ? 1 : 0);
    ImGui::SameLine();
    char note[64];
    std::snprintf(note, sizeof note, T("up to %d, on top of the players"), 4);
    ImGui::TextColored(vec(th.text_muted), "%s", note);
  }

  address_row(m, th);

  ImGui::TextUnformatted(T("Password (optional)"));
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", m->np_lobby_password, sizeof m->np_lobby_password,
                   ImGuiInputTextFlags_Password);

  bool done = false;
  if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) done = true;
  ImGui::SameLine();
  const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
  // Both texts are placeholders that may stand in the address field, so neither is accepted as an
  // address to host on.
  const bool ip_ok = m->np_host_ip[0] && std::strcmp(m->np_host_ip, "Unavailable") != 0 &&
                     std::strcmp(m->np_host_ip, "Detecting...") != 0;
  const bool enabled = launcher_port_text_value(m->np_host_port) && ip_ok && disc_ok;
  if (!enabled) ImGui::BeginDisabled();
  const bool create = ImGui::Button(T("Create Lobby"), ImVec2(150, 0));
  if (!enabled) ImGui::EndDisabled();
  // Tests the button just drawn, so no item may come between them. Hovering is allowed while
  // disabled because a missing disc is one of the reasons the button is greyed out.
  if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", m->netplay_autostart_message[0] ? m->netplay_autostart_message
                                                            : T("Mount the supported .cue dump for netplay."));
  // A failed creation leaves the dialog open with its fields intact, and the reason appears in the
  // status line or under the lobby name.
  if (create && enabled && create_lobby(m)) done = true;
  if (host_create_status[0]) ImGui::TextColored(vec(th.warn), "%s", host_create_status);
  // Closing is held back until all widgets are drawn, so Cancel and a successful creation share
  // one way out, still inside the popup as close_dialog needs.
  if (done) close_dialog(m);
  ImGui::EndPopup();
}

}  // namespace cvx::launcher_ui
