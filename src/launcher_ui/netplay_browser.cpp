// The Netplay view: the list of lobbies that can be joined, who else is online for this game and
// the server-wide chat, with the join path (and its password prompt), the Network Settings
// dialog and the footer's netplay actions. The launcher holds no network code of its own here:
// it calls the host's table and draws what the host reports.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_udp_port.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_browser.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_moderation.h"
#include "launcher_ui/netplay_screens.h"

namespace cvx::launcher_ui {

namespace {

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Every function that talks to the host gets its table here, so one null test covers a missing
// model, netplay being unavailable and an unset table. A non-null table still says nothing about
// its entries: they are optional, and callers test each one first or, like online_panel, rely on a
// caller that did.
const TessilLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
  return (m && m->netplay_available) ? m->netplay : nullptr;
}

// A host without this entry counts as not connected, so np_connect_and_list takes its connect path
// and draw_netplay hides the chat.
bool connected(const TessilLauncherCNetplayCallbacks* t) {
  return t->lobby_connected && t->lobby_connected(t->user) != 0;
}
bool connecting(const TessilLauncherCNetplayCallbacks* t) {
  return t->lobby_connecting && t->lobby_connecting(t->user) != 0;
}
bool online_mode(const LauncherModel* m) { return m->netplay_mode == 2; }

// No separate state records that this message is showing: draw_netplay finds it in np_status by
// its first word, then clears it or swaps it for the failure text. Keep that word and the prefix
// tested there in step.
constexpr const char* kConnecting = "Connecting to lobby server…";
constexpr const char* kNoGuestPort = "No free UDP port near 7778. Try again.";
// Shared by the table rows, the selectable, the text centring and the height estimate in
// draw_netplay; a row drawn at another height would make that estimate wrong.
constexpr float kLobbyRow = 32.0f;
constexpr float kChatHeight = 230.0f;

// The file is read once per process, on the view's first frame.
bool network_settings_loaded = false;

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// A fetched lobby record with its texts terminated whatever the host wrote.
bool fetch_lobby(const TessilLauncherCNetplayCallbacks* t, int index, TessilLauncherCNetplayLobbyInfo* out) {
  // Zeroing first means that fields the host leaves alone read as 0 or empty. On false the record
  // must not be used: either there is no getter or the host refused the index, for example because
  // the list shrank since it was counted.
  std::memset(out, 0, sizeof *out);
  if (!t->lobby_list_get || t->lobby_list_get(t->user, index, out) == 0) return false;
  out->id[sizeof out->id - 1] = '\0';
  out->name[sizeof out->name - 1] = '\0';
  out->country[sizeof out->country - 1] = '\0';
  return true;
}

// After a successful join: where the room is and how many seats it has.
void joined(LauncherModel* m, const TessilLauncherCNetplayLobbyInfo& lobby) {
  // The id itself tells the two kinds of lobby apart. "lan:host:7778" sets np_direct_room to 1
  // and, with the four prefix characters skipped, gives the room address "host:7778"; any other id
  // leaves the address empty.
  const bool lan = starts_with(lobby.id, "lan:");
  m->np_direct_room = lan ? 1 : 0;
  np_set_text(m->np_room_address, lan ? lobby.id + 4 : "");
  // A limit of 0 or 1 is not taken as a room size; the model's own maximum for that kind of room
  // is used instead.
  m->np_room_size = lobby.max_players > 1 ? lobby.max_players : launcher_model_netplay_room_max_players(m, lan);
}

// Text vertically centred in a lobby or player row of `row` pixels.
void centre_in_row(float row) {
  // With a 32 pixel row and a 16 pixel text line the cursor moves down 8. Text taller than the row
  // gives a negative pad, and the cursor then stays where it is.
  const float pad = (row - ImGui::GetTextLineHeight()) * 0.5f;
  if (pad > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
}

// `i` is the host's list index, not a count of drawn rows: it is what np_selected_lobby stores and
// np_join_selected fetches again. Pushing it as the ID keeps the equally named selectables and
// Join buttons of different rows apart.
void lobby_row(LauncherModel* m, const LauncherTheme& th, int i, const TessilLauncherCNetplayLobbyInfo& lobby) {
  ImGui::PushID(i);
  ImGui::TableNextRow(0, kLobbyRow);
  ImGui::TableSetColumnIndex(0);
  const float top = ImGui::GetCursorPosY();
  // The selectable covers the whole row, so the click target includes all five columns. Without
  // the overlap flag it would take the mouse from the Join button drawn over it in the last
  // column.
  const bool picked = ImGui::Selectable("##lobby_row", i == m->np_selected_lobby,
                                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                            ImGuiSelectableFlags_AllowDoubleClick,
                                        ImVec2(0, kLobbyRow));
  if (picked) {
    m->np_selected_lobby = i;
    m->np_status[0] = '\0';
    // A double click joins straight away, without the Join button's disc check.
    if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
  }
  ImGui::SameLine(0, 0);
  // The selectable has moved the cursor past itself, so the saved top is restored to draw the flag
  // and name over it rather than below.
  ImGui::SetCursorPosY(top);
  centre_in_row(kLobbyRow);
  np_draw_country_flag(th, lobby.country);
  const char* suffix = lobby.kind == 1 ? (lobby.locked ? "  [REZ-Izev] [locked]" : "  [REZ-Izev]")
                                       : (lobby.locked ? "  [locked]" : "");
  // The name and its suffix are joined in the larger buffer and then copied to the 96 byte one
  // that is drawn. TextUnformatted matters because the name comes from outside: a percent sign in
  // it is shown, not read as a format.
  char full[256];
  std::snprintf(full, sizeof full, "%s%s", lobby.name[0] ? lobby.name : T("Unnamed lobby"), suffix);
  char name[96];
  np_set_text(name, full);
  ImGui::TextUnformatted(name);

  ImGui::TableSetColumnIndex(1);
  centre_in_row(kLobbyRow);
  ImGui::Text("%d/%d", lobby.players, lobby.max_players);

  ImGui::TableSetColumnIndex(2);
  centre_in_row(kLobbyRow);
  // Spectators must be both allowed and given at least one seat; a lobby that allows them with a
  // limit of 0 shows "No" rather than "0/0".
  if (lobby.spectators_allowed && lobby.max_spectators > 0)
    ImGui::Text("%d/%d", lobby.spectators, lobby.max_spectators);
  else
    ImGui::TextColored(vec(th.text_muted), "%s", T("No"));

  ImGui::TableSetColumnIndex(3);
  centre_in_row(kLobbyRow);
  if (lobby.latency_ms < 0)
    ImGui::TextColored(vec(th.text_muted), "%s", T("—"));
  else if (lobby.latency_estimated)
    ImGui::TextColored(vec(th.text_muted), "~%d ms", lobby.latency_ms);
  else
    ImGui::Text("%d ms", lobby.latency_ms);

  ImGui::TableSetColumnIndex(4);
  const float col_w = ImGui::GetContentRegionAvail().x;
  // Centres the 64 by 24 button: (32 - 24) / 2 puts it 4 pixels below the row's top, and in an 80
  // pixel column (80 - 64) / 2 moves it 8 to the right.
  ImGui::SetCursorPosY(top + (kLobbyRow - 24.0f) * 0.5f);
  if (col_w > 64) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (col_w - 64) * 0.5f);
  // Read once and kept, because the press below can change the model before EndDisabled is
  // reached; asking again there could unbalance the BeginDisabled and EndDisabled pair.
  const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
  if (!disc_ok) ImGui::BeginDisabled();
  if (ImGui::Button(T("Join"), ImVec2(64, 24))) {
    m->np_selected_lobby = i;
    m->np_status[0] = '\0';
    np_join_selected(m);
  }
  if (!disc_ok) ImGui::EndDisabled();
  ImGui::PopID();
}

void lobbies_panel(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t,
                   int rows) {
  ImGui::TextColored(vec(th.accent2), "%s", T("LOBBIES"));
  if (m->np_status[0]) ImGui::TextColored(vec(th.warn), "%s", m->np_status);
  // Pushed and popped outside the table's `if`, since BeginTable may return false and the style
  // stack has to balance either way.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
  if (ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
    ImGui::TableSetupColumn(T("Lobby"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(T("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(T("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn(T("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(T("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    if (rows <= 0) {
      ImGui::TableNextRow(0, kLobbyRow);
      ImGui::TableSetColumnIndex(0);
      centre_in_row(kLobbyRow);
      ImGui::TextUnformatted(T("No lobbies yet - host one."));
    }
    // `rows` was counted before drawing, so a record that can no longer be fetched is skipped. The
    // following rows keep their host index, and a selection still points at the right record.
    for (int i = 0; i < rows; ++i) {
      TessilLauncherCNetplayLobbyInfo lobby;
      if (fetch_lobby(t, i, &lobby)) lobby_row(m, th, i, lobby);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

void online_panel(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t) {
  // online_count and online_get are called without a test because draw_netplay shows this panel
  // only when both exist.
  const int count = t->online_count(t->user);
  ImGui::TextColored(vec(th.accent2), "%s", T("PLAYERS ONLINE"));
  ImGui::SameLine();
  ImGui::TextColored(vec(th.text_muted), "%d", count);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Players on the lobby server for this game."));
  // This return comes before the style push, so there is nothing to pop on this path.
  if (count <= 0) {
    ImGui::TextColored(vec(th.text_muted), "%s", T("Nobody else is online for this game."));
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
  if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(T("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(T("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < count; ++i) {
      TessilLauncherCNetplayOnlinePlayer p;
      std::memset(&p, 0, sizeof p);
      if (t->online_get(t->user, i, &p) == 0) continue;
      p.name[sizeof p.name - 1] = '\0';
      p.account[sizeof p.account - 1] = '\0';
      p.country[sizeof p.country - 1] = '\0';
      p.lobby_name[sizeof p.lobby_name - 1] = '\0';
      // The player's own entry is tested first, so it stays visible whatever the block list holds.
      // Blocked accounts get no row at all, while ignored ones are listed with a mark.
      if (!p.is_self && tessil_moderation_is_blocked(p.account)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 26);
      ImGui::TableSetColumnIndex(0);
      centre_in_row(26);
      np_draw_country_flag(th, p.country);
      char shown[128];
      emoji_display(p.name[0] ? p.name : T("Player"), shown, sizeof shown);
      if (p.is_self) {
        ImGui::TextColored(vec(th.accent2), "%s", shown);
        ImGui::SameLine();
        ImGui::TextColored(vec(th.text_muted), "%s", T("(you)"));
      } else {
        ImGui::TextUnformatted(shown);
        np_player_menu(m, th, p.account, p.name, nullptr);
        if (tessil_moderation_is_ignored(p.account)) {
          ImGui::SameLine();
          ImGui::TextColored(vec(th.text_muted), "%s", T("(ignored)"));
        }
      }
      ImGui::TableSetColumnIndex(1);
      centre_in_row(26);
      if (p.in_lobby) {
        if (p.hosting)
          ImGui::TextColored(vec(th.good), "%s", T("Hosting"));
        else
          ImGui::TextColored(vec(th.text), "%s", T("In lobby"));
        // IsItemHovered refers to the last item drawn, which is the "Hosting" or "In lobby" text,
        // so nothing may be drawn between that text and this test.
        if (p.lobby_name[0] && ImGui::IsItemHovered()) {
          char lobby[128];
          emoji_display(p.lobby_name, lobby, sizeof lobby);
          ImGui::SetTooltip("%s", lobby);
        }
      } else {
        ImGui::TextColored(vec(th.text_muted), "%s", T("Browsing"));
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// The first frame of the view in this process: the saved lobby address goes to the host, then
// the host's start-up calls and the local addresses.
void first_run(LauncherModel* m, const TessilLauncherCNetplayCallbacks* t) {
  // The flag is set before the work, so this runs once even when the settings cannot be loaded;
  // np_network_settings_reread is what allows another run.
  if (network_settings_loaded) return;
  network_settings_loaded = true;
  // Only an address the file gave is handed over; an empty "lobby_url=" leaves the host's own.
  const int taken = np_load_network_settings(m);
  // The sign is tested before the bit because a negative result has high bits set: -1 would pass
  // any mask and look as if an address had been read.
  if (taken > 0 && (taken & kNpSettingsLobbyUrl) && m->np_lobby_url[0] && t->lobby_set_server_url)
    t->lobby_set_server_url(t->user, m->np_lobby_url);
  if (t->lobby_startup_flag_b) t->lobby_startup_flag_b(t->user, 1);
  if (t->lobby_startup_flag_a) t->lobby_startup_flag_a(t->user, 1);
  np_refresh_host_ip(m);
}

}  // namespace

// The next draw_netplay then repeats the whole of first_run, not just the file: the saved address
// goes to the host again, and the start-up calls and the local address refresh are made once more.
void np_network_settings_reread() { network_settings_loaded = false; }

// The display name of a signed-in account (state 2) wins over the name in the settings, unless it
// is missing or empty. The result is never null, but it points to one static buffer that the next
// call overwrites, so copy it if it must last.
const char* np_effective_name(const LauncherModel* m) {
  static char name[64];
  name[0] = '\0';
  if (!m) return name;
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (t && t->signin_state && t->signin_display_name && t->signin_state(t->user) == 2) {
    const char* s = t->signin_display_name(t->user);
    if (s && *s) {
      np_set_text(name, s);
      return name;
    }
  }
  // The precision limits how much of the field is read, so the copy stops inside it even when the
  // stored name has no terminator.
  std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof m->settings.netplay_name - 1),
                m->settings.netplay_name);
  return name;
}

// Used for the first listing, a refresh, hosting online and a changed server address. Both paths
// set netplay_view_flag; without it draw_netplay would start the connection and the listing again
// on every frame.
void np_connect_and_list(LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;
  if (t->lobby_set_display_name && m->settings.netplay_name[0]) {
    // One byte longer than the settings field, so a name that fills the field without a terminator
    // is still passed on whole and terminated.
    char name[sizeof m->settings.netplay_name + 1];
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof m->settings.netplay_name),
                  m->settings.netplay_name);
    t->lobby_set_display_name(t->user, name);
  }
  if (connected(t)) {
    if (t->lobby_request_list) t->lobby_request_list(t->user);
    m->netplay_view_flag = 1;
    return;
  }
  // An attempt already under way is not restarted, so pressing Refresh repeatedly while connecting
  // only repeats the list request.
  if (t->lobby_connect && !connecting(t)) t->lobby_connect(t->user);
  if (t->lobby_request_list) t->lobby_request_list(t->user);
  m->netplay_view_flag = 1;
  np_set_text(m->np_status, T(kConnecting));
}

// Serves both the Join button and a double click. Each refusal leaves its reason in np_status,
// except for a locked lobby, where the password prompt opens and makes the lobby_join call itself.
void np_join_selected(LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;
  if (m->np_selected_lobby < 0) {
    np_set_text(m->np_status, T("Select a lobby from the server list."));
    return;
  }
  TessilLauncherCNetplayLobbyInfo lobby;
  // Only the index is remembered between frames, so the record is fetched again here, and a lobby
  // that has since gone is reported instead of joined from old data.
  if (!fetch_lobby(t, m->np_selected_lobby, &lobby)) {
    np_set_text(m->np_status, T("Selected lobby is no longer available."));
    return;
  }
  if (lobby.locked) {
    m->np_join_password[0] = '\0';
    m->np_join_status[0] = '\0';
    m->np_join_password_open = 1;
    return;
  }
  if (!t->lobby_join) return;
  char bind[64];
  // The local UDP address is prepared just before it is needed, after the checks that can still
  // end the attempt. A negative answer means no port was found, and lobby_join is not called.
  if (launcher_udp_prepare_guest_bind(bind, sizeof bind) < 0) {
    np_set_text(m->np_status, T(kNoGuestPort));
    return;
  }
  const int r = t->lobby_join(t->user, &lobby, "", bind);
  if (r == 0)
    joined(m, lobby);
  else if (r == -3)
    np_set_text(m->np_status,
                T("No LAN/Direct IP lobby at that address. If the host is online, join from the server list."));
  else
    np_set_text(m->np_status, T("Could not join lobby."));
}

// Each frame runs in a fixed order: sign-in check, one-time setup, name prompt, list request, host
// poll, then drawing. The poll comes before the connection state and list are read, so the panels
// show what this frame's poll brought in.
void draw_netplay(LauncherModel* m, const LauncherTheme* theme) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t || !theme) return;
  const LauncherTheme& th = *theme;
  const bool online = online_mode(m);

  // Online mode needs a completed sign-in. The view is switched and the function returns before it
  // draws or contacts the lobby server; a host with no sign-in entry is treated as not signed in.
  if (online && (!t->signin_state || t->signin_state(t->user) != 2)) {
    launcher_model_set_view(m, 9);
    return;
  }
  np_view_combo(m);
  // Has to come before the list request below: the saved server address must reach the host before
  // np_connect_and_list opens a connection.
  first_run(m, t);

  // np_name_prompted limits this to one automatic prompt. Without it, closing the prompt with the
  // name still empty would reopen it on the next frame.
  if (!np_effective_name(m)[0] && !m->np_name_modal_open && !m->np_name_prompted) {
    m->np_name_prompted = 1;
    m->np_name_modal_open = 1;
    m->np_name_edit[0] = '\0';
    m->np_name_error[0] = '\0';
  }

  // A zero flag means that no list has been requested for the current view. The selection is
  // dropped along with the old list, because the same index could name a different lobby in the
  // new one.
  if (!m->netplay_view_flag) {
    if (online) {
      np_connect_and_list(m);
    } else {
      if (t->lobby_set_list_scope) t->lobby_set_list_scope(t->user, 1);
      if (t->lobby_request_list) t->lobby_request_list(t->user);
      m->netplay_view_flag = 1;
      m->np_status[0] = '\0';
    }
    m->np_selected_lobby = -1;
  }

  if (t->lobby_poll) t->lobby_poll(t->user);
  np_ingest_last_error(m, t);
  if (t->lobby_launch_ready && t->lobby_launch_ready(t->user) != 0) np_try_launch(m);

  const bool is_connected = connected(t);
  const char* connecting_prefix = "Connecting";
  // The failure text is written only when the host is neither connected nor connecting. It does
  // not begin with the tested word, so the branch does not fire again on the next frame and later
  // messages are left alone.
  if (is_connected) {
    if (starts_with(m->np_status, connecting_prefix)) m->np_status[0] = '\0';
  } else if (!connecting(t) && m->netplay_view_flag && starts_with(m->np_status, connecting_prefix)) {
    np_set_text(m->np_status, T("Could not reach lobby server."));
  }

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The players panel takes 320 pixels, 300 for itself and 20 for the gap, so at the minimum width
  // of 880 the lobby list keeps 560.
  const bool show_online = online && t->online_count && t->online_get && avail.x >= 880;
  const bool show_chat =
      online && t->server_chat_send && t->server_chat_count && t->server_chat_get && is_connected;

  // The list the host reports for the mode shown, with this player's blocked accounts known to it.
  np_push_blocks(m);
  // The scope is set before counting because `rows`, and every index fetched from it, refer to the
  // list of the scope in force: 2 online, 1 otherwise.
  if (t->lobby_set_list_scope) t->lobby_set_list_scope(t->user, online ? 2 : 1);
  const int rows = t->lobby_list_count ? t->lobby_list_count(t->user) : 0;

  float lobby_h = 0;  // fills the view
  if (show_chat) {
    const float gap = std::max(10.0f, 2.0f * ImGui::GetStyle().ItemSpacing.y);
    // With 600 pixels of height and a gap of 10, the list gets 600 - 230 - 10 - 2 = 358 and the
    // chat fits below it.
    if (avail.y > 430) {
      lobby_h = avail.y - kChatHeight - gap - 2;
    } else {
      // Too little room for both: the list takes what its rows need.
      const ImGuiStyle& st = ImGui::GetStyle();
      // Two text lines are the panel title and the table header; a status message adds the third.
      // At least one row is counted because an empty list still draws its "No lobbies yet" line.
      lobby_h = ImGui::GetTextLineHeightWithSpacing() * (m->np_status[0] ? 3 : 2) +
                kLobbyRow * static_cast<float>(std::max(rows, 1)) + 2 * st.WindowPadding.y + st.ItemSpacing.y;
    }
  }
  const float lobby_w = show_online ? avail.x - 320 : avail.x;
  // ImGui wants EndChild after every BeginChild whatever it returned, which is why EndChild stands
  // outside the `if` here and for the other panels.
  if (begin_container("netplay_lobbies", ImVec2(lobby_w, lobby_h), true)) lobbies_panel(m, th, t, rows);
  ImGui::EndChild();
  if (show_online) {
    ImGui::SameLine(0, 20);
    if (begin_container("netplay_online", ImVec2(300, lobby_h), true)) online_panel(m, th, t);
    ImGui::EndChild();
  }
  if (show_chat) {
    ImGui::Spacing();
    if (begin_container("netplay_server_chat", ImVec2(avail.x, kChatHeight), true)) {
      ChatPanelIo io;
      io.user = t->user;
      io.send = t->server_chat_send;
      io.count = t->server_chat_count;
      io.get = t->server_chat_get;
      draw_chat_panel(m, th, io, "server_chat", "SERVER CHAT",
                      "Everyone online for this game sees this — no history, only what is said while you are here.",
                      "Message everyone playing this game…", "Server chat is not available right now.",
                      m->np_server_chat_input, &m->np_server_chat_seen, &m->np_server_chat_refocus);
    }
    ImGui::EndChild();
  }
}

// ---- The lobby password prompt -----------------------------------------------------------

void draw_netplay_join_password_modal(LauncherModel* m, const LauncherTheme& th) {
  // Finishes the join that np_join_selected handed over for a locked lobby. A failed attempt
  // leaves the prompt open with its reason, so the password can be corrected; success and Cancel
  // share the clean-up at the end.
  if (!table_of(m)) return;
  if (!popup_for_flag("Join Lobby", m->np_join_password_open != 0)) return;
  ImGui::SetNextItemWidth(320);
  ImGui::InputText(T("Password"), m->np_join_password, sizeof m->np_join_password, ImGuiInputTextFlags_Password);
  if (m->np_join_status[0]) ImGui::TextColored(vec(th.warn), "%s", m->np_join_status);
  bool close = false;
  if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) close = true;
  ImGui::SameLine();
  if (ImGui::Button(T("Join"), ImVec2(120, 0))) {
    const TessilLauncherCNetplayCallbacks* t = table_of(m);
    TessilLauncherCNetplayLobbyInfo lobby;
    char bind[64];
    // The order of these tests matters: `lobby` is filled only when the fetch succeeds and `bind`
    // only when a port is found, so the last branch is the one place where both may be used.
    if (!t || !t->lobby_join) {
      // Nothing to join with.
    } else if (m->np_selected_lobby < 0 || !fetch_lobby(t, m->np_selected_lobby, &lobby)) {
      np_set_text(m->np_join_status, T("Selected lobby is no longer available."));
    } else if (launcher_udp_prepare_guest_bind(bind, sizeof bind) < 0) {
      np_set_text(m->np_join_status, T(kNoGuestPort));
    } else {
      const int r = t->lobby_join(t->user, &lobby, m->np_join_password, bind);
      if (r == 0) {
        joined(m, lobby);
        close = true;
      } else if (r == -2) {
        np_set_text(m->np_join_status, T("Incorrect password."));
      } else if (r == -3) {
        np_set_text(m->np_join_status, T("No LAN/Direct IP lobby at that address."));
      } else {
        np_set_text(m->np_join_status, T("Could not join lobby."));
      }
    }
  }
  if (close) {
    // The typed password is not kept once the prompt is gone.
    std::memset(m->np_join_password, 0, sizeof m->np_join_password);
    m->np_join_status[0] = '\0';
    m->np_join_password_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// ---- Join Direct ---------------------------------------------------------------------------

void draw_netplay_join_direct_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!table_of(m)) return;
  if (!popup_for_flag("Join Direct", m->np_direct_open != 0)) return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  ImGui::TextUnformatted(
      T("Join a LAN or direct-IP lobby by its IP address, or pick a LAN row after Refresh (hosts announce "
        "themselves by UDP broadcast). The host must create the lobby with its LAN/Direct IP only option and keep "
        "the waiting room open. Use the host's LAN IP on the same network; otherwise use its public IP, with the "
        "UDP port forwarded to the host. Online lobbies are joined from the server list."));
  ImGui::PopTextWrapPos();
  ImGui::SetNextItemWidth(280);
  ImGui::InputText(T("Host IP"), m->np_direct_host, sizeof m->np_direct_host);
  ImGui::SetNextItemWidth(160);
  ImGui::InputText(T("Port"), m->np_direct_port, sizeof m->np_direct_port, ImGuiInputTextFlags_CharsDecimal);
  ImGui::SetNextItemWidth(280);
  ImGui::InputText(T("Password (optional)"), m->np_direct_password, sizeof m->np_direct_password,
                   ImGuiInputTextFlags_Password);
  if (m->np_direct_status[0]) ImGui::TextColored(vec(th.warn), "%s", m->np_direct_status);
  bool close = false;
  if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) close = true;
  ImGui::SameLine();
  // Taken once per frame, after the fields were edited, so the button's look and the test on the
  // press agree.
  const bool enabled = join_direct_enabled(m->np_direct_host, m->np_direct_port);
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(T("Join Direct"), ImVec2(140, 0));
  ImGui::EndDisabled();
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (pressed && enabled && t && t->lobby_join) {
    // No list entry is needed here: the record stays zeroed apart from an id built from the two
    // fields, in the same "lan:host:port" form that joined() recognises.
    TessilLauncherCNetplayLobbyInfo lobby{};
    std::snprintf(lobby.id, sizeof lobby.id, "lan:%s:%s", m->np_direct_host, m->np_direct_port);
    char bind[64];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) < 0) {
      np_set_text(m->np_direct_status, T(kNoGuestPort));
    } else {
      const int r = t->lobby_join(t->user, &lobby, m->np_direct_password, bind);
      if (r == 0) {
        m->np_direct_room = 1;
        // The same address without the prefix, matching what joined() stores for a LAN row. The
        // record carries no seat count, so the room size comes from the model.
        std::snprintf(m->np_room_address, sizeof m->np_room_address, "%s:%s", m->np_direct_host, m->np_direct_port);
        m->np_room_size = launcher_model_netplay_room_max_players(m, 1);
        close = true;
      } else if (r == -2) {
        np_set_text(m->np_direct_status, T("Incorrect password."));
      } else if (r == -3) {
        np_set_text(m->np_direct_status,
                    T("No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                      "and the firewall allows the game port."));
      } else {
        np_set_text(m->np_direct_status, T("Could not join (lobby full, already started, or game/version mismatch)."));
      }
    }
  }
  if (close) {
    std::memset(m->np_direct_password, 0, sizeof m->np_direct_password);
    m->np_direct_status[0] = '\0';
    m->np_direct_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void np_footer_join_direct(LauncherModel* m) {
  // Host and port keep what was typed last time; closing the dialog clears only the password and
  // the status.
  if (table_of(m)) m->np_direct_open = 1;
}

// ---- Network Settings --------------------------------------------------------------------

void draw_netplay_network_settings_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!table_of(m)) return;
  const char* name = "Network Settings";
  const bool flag = m->np_network_settings_open != 0;
  // The size is set only on the frame that opens the popup. The height of 0 leaves ImGui to fit it
  // to the contents.
  if (flag && !ImGui::IsPopupOpen(name)) ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
  if (!popup_for_flag(name, flag)) return;
  ImGui::TextColored(vec(th.text_muted), "%s", T("Lobby server URL"));
  ImGui::SetNextItemWidth(440);
  const bool enter = ImGui::InputText("##lobby_server_url", m->np_lobby_url_edit, sizeof m->np_lobby_url_edit,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  bool close = false;
  if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
    np_set_text(m->np_lobby_url_edit, m->np_lobby_url);
    close = true;
  }
  ImGui::SameLine();
  // Also tested for the Enter key, which the disabled Save button does not stop: with an empty
  // field Enter does nothing.
  const bool can_save = m->np_lobby_url_edit[0] != '\0';
  if (!can_save) ImGui::BeginDisabled();
  const bool save = ImGui::Button(T("Save"), ImVec2(120, 0));
  if (!can_save) ImGui::EndDisabled();
  // The address is copied and given to the host before np_connect_and_list runs, so a connection
  // started there uses the new one.
  if ((save || enter) && can_save) {
    np_set_text(m->np_lobby_url, m->np_lobby_url_edit);
    const TessilLauncherCNetplayCallbacks* t = table_of(m);
    if (t && t->lobby_set_server_url) t->lobby_set_server_url(t->user, m->np_lobby_url);
    np_save_network_settings(m);
    np_connect_and_list(m);
    close = true;
  }
  if (close) {
    m->np_network_settings_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// ---- Footer actions ------------------------------------------------------------------------

void np_footer_host_lobby(LauncherModel* m) {
  if (!m) return;
  // The checks run before any state is touched: without an accepted disc only the status changes,
  // and without a name the name prompt opens instead of the host dialog. The player then has to
  // press the button again.
  if (!launcher_model_netplay_disc_ok(m)) {
    np_set_text(m->np_status, m->netplay_autostart_message[0] ? m->netplay_autostart_message
                                                               : T("Mount the supported .cue dump before hosting."));
    return;
  }
  const char* name = np_effective_name(m);
  if (!name[0]) {
    np_set_text(m->np_name_edit, name);
    m->np_name_error[0] = '\0';
    m->np_name_modal_open = 1;
    return;
  }
  // Mode 1 hosts on the LAN and needs no lobby server; any other mode connects first, so that the
  // server is being contacted while the dialog is filled in.
  m->np_host_lan = m->netplay_mode == 1 ? 1 : 0;
  if (!m->np_host_lan) np_connect_and_list(m);
  np_refresh_host_ip(m);
  // A lobby name from an earlier visit is kept. Only an empty one gets the default, such as
  // "Player1's Lobby", whereas the password starts blank each time.
  if (!m->np_lobby_name[0]) {
    char line[160];
    std::snprintf(line, sizeof line, "%s's Lobby", np_effective_name(m));
    np_set_text(m->np_lobby_name, line);
  }
  std::memset(m->np_lobby_password, 0, sizeof m->np_lobby_password);
  m->np_host_modal_open = 1;
}

void np_footer_refresh(LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;
  if (m->netplay_mode == 1) {
    if (t->lobby_set_list_scope) t->lobby_set_list_scope(t->user, 1);
    if (t->lobby_request_list) t->lobby_request_list(t->user);
    m->netplay_view_flag = 1;
    m->np_status[0] = '\0';
  } else {
    np_connect_and_list(m);
  }
  // Both branches ask for a new list, in which the old index may belong to another lobby.
  m->np_selected_lobby = -1;
}

void np_footer_network_settings(LauncherModel* m) {
  if (!m) return;
  // The dialog edits a copy, refilled from the address in use at each opening, so text abandoned
  // earlier does not come back.
  np_set_text(m->np_lobby_url_edit, m->np_lobby_url);
  m->np_network_settings_open = 1;
}

namespace {
// A null table or a missing entry reads as state 0. So a result of 1 proves that the table exists,
// and callers may then use `t` without testing it again.
int automatch_state_of(const TessilLauncherCNetplayCallbacks* t) {
  return (t && t->automatch_state) ? t->automatch_state(t->user) : 0;
}
bool automatch_supported(const TessilLauncherCNetplayCallbacks* t) {
  return t && t->automatch_available && t->automatch_available(t->user) != 0;
}
}  // namespace

void np_footer_automatch_label(const LauncherModel* m, char* out, size_t size) {
  if (!out || size == 0) return;
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  char line[160];
  // 125 seconds is shown as "Queued 2:05", and a negative time counts as 0. The line then passes
  // through emoji_display and is cut to the caller's buffer.
  if (automatch_state_of(t) == 1) {
    const int secs = (t->automatch_queued_secs ? t->automatch_queued_secs(t->user) : 0);
    const int s = secs < 0 ? 0 : secs;
    std::snprintf(line, sizeof line, "\xE2\x9A\xA1 %s %d:%02d", T("Queued"), s / 60, s % 60);
  } else {
    std::snprintf(line, sizeof line, "\xE2\x9A\xA1 %s", T("Automatch"));
  }
  char shown[80];
  emoji_display(line, shown, sizeof shown);
  std::snprintf(out, size, "%s", shown);
}

bool np_footer_automatch_enabled(const LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  const int state = automatch_state_of(t);
  // States 2 and 3 disable the button because a match offer is waiting for an answer, as the
  // tooltip says. It stays enabled in state 1, where a press leaves the queue.
  return automatch_supported(t) && state != 2 && state != 3;
}

const char* np_footer_automatch_tooltip(const LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  // The tests go from the most general obstacle to the queue itself, so the first that applies
  // explains the button. All results are string literals, so the caller may keep the pointer.
  if (!t) return "This build has no automatch support yet";
  if (!automatch_supported(t)) return "This lobby server does not offer automatch";
  const int state = automatch_state_of(t);
  if (state == 2 || state == 3) return "Answer the match offer to continue";
  if (state == 1) {
    const int waiting = t->automatch_waiting_count ? t->automatch_waiting_count(t->user) : 0;
    return waiting > 0 ? "Others are waiting in this queue - click to leave"
                       : "Nobody else is waiting yet - click to leave";
  }
  return "Queue for a match against anyone else waiting";
}

void np_footer_automatch_press(LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;
  // The button is a toggle: while queued, a press only cancels. Otherwise the choice dialog opens
  // when the host reports more than one ruleset, and with one or none the player is queued at
  // once.
  if (automatch_state_of(t) == 1) {
    if (t->automatch_cancel) t->automatch_cancel(t->user);
    return;
  }
  if (t->automatch_ruleset_count && t->automatch_ruleset_count(t->user) > 1)
    m->np_automatch_open = 1;
  else
    np_automatch_queue(m, "");
}

int np_footer_automatch_waiting(const LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  // -1 means not queued, which differs from 0: queued, but with nobody reported waiting or no
  // count offered by the host.
  if (automatch_state_of(t) != 1) return -1;
  return t->automatch_waiting_count ? t->automatch_waiting_count(t->user) : 0;
}

}  // namespace cvx::launcher_ui
