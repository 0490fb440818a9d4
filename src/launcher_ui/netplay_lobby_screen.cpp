// The Lobby view: the room's seat tables with the notes about the coming match (BIOS, memory card,
// spectating host, seat swaps), the lobby chat, and the room's modals. Everything it shows comes
// from the host's netplay table through one snapshot per frame; without a table it draws nothing.
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_screens.h"
#include "launcher_ui/pick_requests.h"

namespace cvx::launcher_ui {

// Set by the "Later" button in rom_prompt so the modal doesn't reopen on the next frame. It is
// cleared once the snapshot no longer reports cannot_launch, so a later loss of the ROM asks
// again. It sits outside the unnamed namespace and has external linkage, so other source files can
// reach it.
bool s_lobby_rom_dismissed = false;

namespace {

// ImGui time until which incoming seat-swap requests are declined without asking.
double s_swap_decline_until = 0;

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The text goes through "%s" because TextWrapped takes a format string; a percent sign in a status
// message or translation then prints as it is.
void wrapped(const LngColor& c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

// A missing profile or a profile without an id counts as not PSX, which also switches off the BIOS
// note and the memory-card report.
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// The six columns must stay in this order, since draw_lobby_seat_row addresses them by index 0 to
// 5. On false no table was begun, so the caller must skip both the rows and EndTable.
bool begin_seat_table(const char* id, bool spectator) {
  if (!ImGui::BeginTable(id, 6,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp))
    return false;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn(T("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(spectator ? T("Spectator") : T("Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(T("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn(T("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn(T("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  return true;
}

// Derives the session's BIOS from the player seats alone. Spectators are not looked at, so a host
// sitting in the spectator table yields no note at all.
void bios_note(const LauncherTheme& th, const LobbySnapshot& s) {
  bool host_found = false, host_openbios = false, all_dump = true;
  for (int i = 0; i < s.seat_count; ++i) {
    if (!s.seat_occupied[i]) continue;
    const TessilLauncherCNetplayMember& mem = s.seats[i];
    if (mem.host) host_found = true;
    // A member who has not reported yet counts as having no dump, and an unreported host counts as
    // using OpenBIOS. The note can therefore change once the reports arrive.
    if (!mem.bios_reported) {
      all_dump = false;
      if (mem.host) host_openbios = true;
    } else {
      if (!mem.has_scph_dump) all_dump = false;
      if (mem.host) host_openbios = mem.uses_openbios != 0;
    }
  }
  if (!host_found) return;
  ImGui::Spacing();
  // The host's own choice outranks everybody's dumps. Example: the host reports a dump with
  // uses_openbios 0 and P2 has not reported; host_openbios is false and all_dump is false, so the
  // warning in the middle is shown.
  if (host_openbios)
    wrapped(th.good, T("Host has selected OpenBIOS for this session.\nNote: Save states are not cross compatible with "
                       "SCPH1001 and OpenBIOS sessions"));
  else if (!all_dump)
    wrapped(th.warn, T("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: Save "
                       "states are not cross compatible with SCPH1001 and OpenBIOS sessions"));
  else
    wrapped(th.good, T("All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save states are not "
                       "cross compatible with SCPH1001 and OpenBIOS sessions"));
}

// Draws the status line, the seat tables and the notes below them from one snapshot. Clicks and
// drops go to the host table at once, while this snapshot stays as it was until the next frame.
void seats_panel(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t,
                 const LobbySnapshot& s) {
  ImGui::TextColored(vec(th.accent2), "%s", T("PLAYERS"));
  ImGui::SameLine();
  ImGui::TextColored(vec(th.text_muted), T("  %d / %d seated"), s.seated, s.seat_count);
  // Refusals from seat drops land in np_status. It is drawn before the rows, so a message written
  // by a row below shows on the next frame.
  if (m->np_status[0]) wrapped(th.warn, m->np_status);
  ImGui::Spacing();

  // The views only point into the snapshot and must not outlive this call. Both share one slot
  // numbering: if first_spectator_slot is 4, S1 is slot 4 and S2 is slot 5.
  LobbySeatView views[2];
  views[0].members = s.seats;
  views[0].occupied = s.seat_occupied;
  views[0].rows = s.seat_count;
  views[0].first_slot = 0;
  views[0].prefix = "P";
  int view_count = 1;
  if (s.spectator_count >= 1) {
    views[1].members = s.spectators;
    views[1].occupied = s.spectator_occupied;
    views[1].rows = s.spectator_count;
    views[1].first_slot = s.first_spectator_slot;
    views[1].spectator = true;
    views[1].prefix = "S";
    view_count = 2;
  }
  const float lh = ImGui::GetTextLineHeight();
  // Each row gets all the views, not just its own, so that a drop can trace its source slot back
  // to a row in the other table.
  auto rows = [&](const LobbySeatView& v, int from, int to) {
    for (int r = from; r < to; ++r) draw_lobby_seat_row(m, th, t, v, r, views, view_count, s.is_host, lh);
  };

  // Both console tables draw from the same view, so seat numbers carry on across them: the first
  // row of console B is row 2, labelled P3.
  if (s.linked_consoles) {
    ImGui::TextColored(vec(th.accent), "%s", T("REZ-Izev lobby"));
    ImGui::SameLine(0, 0);
    ImGui::TextColored(vec(th.text_muted), "%s", T(" — two linked consoles, 2 players each"));
    ImGui::TextUnformatted(T("Console A — Players 1 & 2"));
    if (begin_seat_table("lobby_players_a", false)) {
      rows(views[0], 0, 2);
      ImGui::EndTable();
    }
    ImGui::Spacing();
    ImGui::TextUnformatted(T("Console B — Players 3 & 4"));
    if (begin_seat_table("lobby_players_b", false)) {
      // The upper bound is the smaller of seat_count and 4. With 3 seats only P3 is drawn; with 2
      // the loop runs zero times and the table has just its header.
      rows(views[0], 2, s.seat_count < 4 ? s.seat_count : 4);
      ImGui::EndTable();
    }
    if (s.seat_count < 3 || (!s.seat_occupied[2] && !s.seat_occupied[3]))
      ImGui::TextColored(vec(th.text_muted), "%s",
                         T("Console B is empty — the match will start as a standard 2-player race."));
  } else {
    if (s.spectator_count > 0) ImGui::TextColored(vec(th.text_muted), "%s", T("Players"));
    if (begin_seat_table("lobby_players", false)) {
      rows(views[0], 0, s.seat_count);
      ImGui::EndTable();
    }
  }

  // The card note needs an occupied P2 seat, a host table that handles card offers, and a local
  // card state other than -1. The card icon in the seat row is hidden by the same -1.
  if (s.seat_count > 1 && s.seat_occupied[1] && t->lobby_set_memcard_offer && np_local_memcard_has_card(m) != -1) {
    const TessilLauncherCNetplayMember& p2 = s.seats[1];
    // A host table without this query counts as allowing guest cards. The seat row uses the same
    // default; change both together or the note and the icon will disagree.
    const bool allowed = !t->lobby_guest_memcards_allowed || t->lobby_guest_memcards_allowed(t->user) != 0;
    if (p2.card_capable && p2.has_card && p2.card_offered && allowed)
      ImGui::TextColored(vec(th.text_muted), T("P2 (%s) brings their memory card — it is slot 2 for everyone this match."),
                         p2.name);
  }

  if (s.spectator_count > 0) {
    ImGui::Spacing();
    ImGui::TextColored(vec(th.text_muted), "%s", T("Spectators"));
    if (begin_seat_table("lobby_spectators", true)) {
      rows(views[1], 0, s.spectator_count);
      ImGui::EndTable();
    }
    // The host may sit in the spectator table and still run the match. The wording then depends on
    // whether the local user is that host.
    bool host_watching = false;
    for (int i = 0; i < s.spectator_count; ++i) host_watching = host_watching || (s.spectator_occupied[i] && s.spectators[i].host);
    if (host_watching)
      wrapped(th.text_muted, s.is_host ? T("You are hosting from the spectator table: you keep save states and the "
                                           "host controls; your controller is not in the game.")
                                       : T("The host is spectating and still runs the match."));
  }

  if (is_psx(m) && s.seat_count > 0) bios_note(th, s);

  // Status 1 is a request still waiting and -1 a refusal; other values draw nothing.
  if (t->lobby_swap_status) {
    const int st = t->lobby_swap_status(t->user);
    if (st == 1) {
      ImGui::TextColored(vec(th.text_muted), "%s", T("Waiting for the other player to accept the seat swap…"));
    } else if (st == -1) {
      ImGui::TextColored(vec(th.warn), "%s", T("That player kept their seat."));
      ImGui::SameLine();
      // The refusal stays on screen until OK is pressed, because only the clear call removes it.
      // The part after "##" is an ImGui id and is not displayed.
      if (ImGui::SmallButton(T("OK##swapres")) && t->lobby_swap_status_clear) t->lobby_swap_status_clear(t->user);
    } else if (st == 2) {
      // Status 2 is cleared as soon as it is seen, with no message.
      if (t->lobby_swap_status_clear) t->lobby_swap_status_clear(t->user);
    }
  }
  const double now = ImGui::GetTime();
  // The cast drops the fraction and the +1 rounds the display up: 29.4 s left shows 30, and 0.3 s
  // left shows 1, so the countdown does not show 0 while requests are still being declined.
  if (now < s_swap_decline_until)
    ImGui::TextColored(vec(th.text_muted), T("Declining seat requests for another %d s."),
                       static_cast<int>(s_swap_decline_until - now) + 1);
  if (s.is_host && (t->lobby_move_member || t->lobby_kick)) {
    ImGui::Spacing();
    ImGui::TextColored(vec(th.text_muted), "%s",
                       s.spectator_count > 0
                           ? T("Drag a row to move a player; drag between the tables to move somebody in or out of play.")
                           : T("Drag a row to move a player to another seat."));
  }
}

// The chat needs send, count and get together; if one is missing, a plain notice takes its place.
// Input text, seen counter and refocus flag live in the model, so they survive from frame to
// frame.
void side_panel(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t) {
  if (t->lobby_chat_send && t->lobby_chat_count && t->lobby_chat_get) {
    draw_chat_panel(m, th, np_lobby_chat_io(m), "lobby_chat", T("CHAT"), T("Say hello — everyone in the room sees this."),
                    T("Message the lobby…"), T("Chat is not available in this room."), m->np_lobby_chat_input,
                    &m->np_lobby_chat_seen, &m->np_lobby_chat_refocus);
  } else {
    ImGui::TextColored(vec(th.accent2), "%s", T("CHAT"));
    ImGui::Spacing();
    wrapped(th.text_muted, T("This build does not have lobby chat."));
  }
}

// Runs each frame and follows the host's pending request: it opens the modal, answers for the user
// during the decline window, or closes the modal when the request is gone. The title doubles as
// the popup id, so each popup call here must get the same string.
void swap_prompt(const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t, const LobbySnapshot& s) {
  const char* title = T("Swap seats?");
  if (!t->lobby_swap_request_pending) return;
  char name[64] = {};
  int32_t from = -1;
  const bool pending = t->lobby_swap_request_pending(t->user, name, sizeof name, &from) != 0;
  // The callback fills the buffer, so the last byte is forced to zero. Names are thus cut to 63
  // bytes even if the callback leaves out the terminator.
  name[sizeof name - 1] = '\0';
  if (!pending) {
    // A request the other player withdrew (or that timed out) takes its prompt with it.
    if (ImGui::IsPopupOpen(title) && ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      // CloseCurrentPopup acts on the popup being drawn, so the modal has to be begun once more
      // just to close it.
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return;
  }
  if (ImGui::GetTime() >= s_swap_decline_until) {
    // OpenPopup is called only while the modal is closed, since this code runs again each frame
    // for as long as the request is pending.
    if (!ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  } else {
    // Inside the decline window a pending request is answered with 0 and no prompt appears.
    if (t->lobby_swap_answer) t->lobby_swap_answer(t->user, 0);
    return;
  }
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text(T("%s wants to swap seats with you."), name[0] ? name : T("Another player"));
  // from starts at -1, so if the callback leaves it alone the line about the other seat is left
  // out.
  if (from >= 0) {
    // Turns the shared slot number into the label of the right table. Slot 1 reads P2; with
    // first_spectator_slot 4, slot 5 is 5 - 4 + 1 = 2 and reads S2.
    if (s.spectator_count <= 0 || from < s.first_spectator_slot)
      ImGui::TextColored(vec(th.text_muted), T("They are in P%d; you would move there."), from + 1);
    else
      ImGui::TextColored(vec(th.text_muted),
                         T("They are watching from S%d; you would move there and they would take your seat."),
                         from - s.first_spectator_slot + 1);
  }
  if (ImGui::Button(T("Swap"), ImVec2(120, 0))) {
    if (t->lobby_swap_answer) t->lobby_swap_answer(t->user, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(T("Keep my seat"), ImVec2(140, 0))) {
    if (t->lobby_swap_answer) t->lobby_swap_answer(t->user, 0);
    // Starts a 30-second window in which further requests are refused unasked; seats_panel shows
    // the time left. Accepting a swap does not start it.
    s_swap_decline_until = ImGui::GetTime() + 30.0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Asks for the game ROM while the snapshot reports cannot_launch, and closes by itself in the
// first frame where it no longer does.
void rom_prompt(LauncherModel* m, const LauncherTheme& th, const LobbySnapshot& s) {
  const char* title = T("Game ROM needed");
  // The prompt waits while the file picker is open, and stays away after "Later" until the
  // dismissal is cleared below.
  if (s.cannot_launch && !s_lobby_rom_dismissed && !g_picker.is_open && !ImGui::IsPopupOpen(title))
    ImGui::OpenPopup(title);
  if (!s.cannot_launch) s_lobby_rom_dismissed = false;
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!s.cannot_launch) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const char* game = (m->title && *m->title) ? m->title : T("this game");
  const char* noun = (m->media_noun && *m->media_noun) ? m->media_noun : "ROM";
  // Limits the text to 520 units from the cursor. The matching PopTextWrapPos below must run on
  // each path, which is why the early returns come before this push.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  ImGui::Text(T("Every player runs the match from their own copy of %s. Select your %s so the match can start."), game,
              noun);
  // A ROM can be loaded and still not be launchable. In that case the prompt names the file, so
  // the user knows which one was turned down.
  if (m->rom_loaded && m->rom_path[0]) {
    ImGui::Spacing();
    char path[sizeof m->rom_path + 1];
    // The precision stops the read at the end of the rom_path array even if it holds no
    // terminator, and the extra byte in path leaves room for one.
    std::snprintf(path, sizeof path, "%.*s", static_cast<int>(sizeof m->rom_path), m->rom_path);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(th.warn));
    ImGui::Text(T("%s is not a recognized copy of %s."), path, game);
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  char label[96];
  std::snprintf(label, sizeof label, T("Select %s…"), noun);
  // Nothing here closes the modal after the picker is asked for; it goes away when cannot_launch
  // clears or on "Later".
  if (ImGui::Button(label, ImVec2(180, 0))) lobby_pick_game_rom(m);
  ImGui::SameLine();
  if (ImGui::Button(T("Later"), ImVec2(120, 0))) {
    s_lobby_rom_dismissed = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Pointer form of the entry point; a null theme draws nothing.
void draw_lobby(LauncherModel* m, const LauncherTheme* th) {
  if (th) draw_lobby_screen(m, *th);
}

// Runs one frame of the lobby: poll the host, report local state, try to launch, then take the
// snapshot and draw panels and modals from it. The reports and the launch attempt come before the
// room check, so they also run in a frame that only shows "Leaving lobby…".
void draw_lobby_screen(LauncherModel* m, const LauncherTheme& th) {
  const TessilLauncherCNetplayCallbacks* t = np_lobby_table(m);
  if (!t) return;
  np_view_combo(m);
  ImGui::Spacing();
  if (t->lobby_poll) t->lobby_poll(t->user);
  np_ingest_last_error(m, t);
  // Reports the local card state each frame on PSX. The last argument is -1 here, while a click on
  // the card icon passes 0 or 1.
  if (t->lobby_set_memcard_offer && is_psx(m)) t->lobby_set_memcard_offer(t->user, np_local_memcard_has_card(m), -1);
  // Readiness is worked out anew each frame, so selecting or losing a usable ROM reaches the host
  // without a separate event.
  if (t->lobby_set_ready) t->lobby_set_ready(t->user, launcher_model_can_launch(m) ? 1 : 0);
  if (t->lobby_launch_ready && t->lobby_launch_ready(t->user) != 0) np_try_launch(m);
  // A host table without lobby_active falls back on the model's own direct-room flag.
  const bool in_room = t->lobby_active ? t->lobby_active(t->user) != 0 : m->np_direct_room != 0;
  if (!in_room) {
    ImGui::TextColored(vec(th.text_muted), "%s", T("Leaving lobby…"));
    return;
  }

  // Taken after the poll and the reports above, and not taken again below, so seat tables and
  // modals agree within the frame.
  LobbySnapshot s;
  np_lobby_snapshot(m, t, &s);

  const float W = ImGui::GetContentRegionAvail().x;
  // At 920 and wider the panels stand side by side: 920 gives 520 for the seats and 380 for the
  // chat, leaving 20 for the gap. Below that the chat moves under the seats with a fixed height of
  // 320.
  if (W >= 920) {
    // The end call runs even when the container reports nothing to draw. ImGui child windows need
    // their EndChild either way, so it must stay outside the if.
    if (begin_container("lobby_seats", ImVec2(W - 400, 0), false)) seats_panel(m, th, t, s);
    ImGui::EndChild();
    ImGui::SameLine();
    if (begin_container("lobby_side", ImVec2(380, 0), false)) side_panel(m, th, t);
    ImGui::EndChild();
  } else {
    if (begin_child_auto_height("lobby_seats", W, false)) seats_panel(m, th, t, s);
    end_child_auto_height();
    ImGui::Dummy(ImVec2(0, 12));
    if (begin_container("lobby_side", ImVec2(W, 320), false)) side_panel(m, th, t);
    ImGui::EndChild();
  }

  // A Lobby Mods request without a mod provider ends the frame here: the modals below would
  // stack over a modal that cannot open.
  if (m->np_lobby_mods_open && !m->mod_provider) return;

  const char* settings_title = T("Lobby Settings");
  // The model flag is the request to show the modal; it can be set anywhere and the popup is
  // opened here.
  if (m->np_lobby_settings_open && !ImGui::IsPopupOpen(settings_title)) ImGui::OpenPopup(settings_title);
  // Applies to the next window begun, so it must stay directly ahead of the modal. Equal minimum
  // and maximum fix the width at 520 while the height follows the contents.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(520, FLT_MAX));
  // ImGui writes false into this copy when the title bar's close button is used. The model flag is
  // then cleared below; otherwise the modal would reopen on the next frame.
  bool settings_open = m->np_lobby_settings_open != 0;
  if (ImGui::BeginPopupModal(settings_title, &settings_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    draw_lobby_room_panel(m, th, t);
    draw_lobby_match_settings(m, th, t, s.is_host);
    ImGui::EndPopup();
  }
  if (!settings_open) m->np_lobby_settings_open = 0;

  swap_prompt(th, t, s);
  rom_prompt(m, th, s);

  const char* mods_title = T("Lobby Mods");
  // Works like the settings modal, but also waits until the file picker is closed.
  if (m->np_lobby_mods_open && !g_picker.is_open && !ImGui::IsPopupOpen(mods_title)) ImGui::OpenPopup(mods_title);
  bool mods_open = m->np_lobby_mods_open != 0;
  if (ImGui::BeginPopupModal(mods_title, &mods_open, ImGuiWindowFlags_AlwaysAutoResize)) {
    draw_lobby_mods_contents(m, th, t, s.is_host);
    ImGui::EndPopup();
  }
  if (!mods_open) m->np_lobby_mods_open = 0;

  // The mod files popup gives way to the mods modal and to the ROM prompt: it is drawn only when
  // neither is called for.
  if (!m->np_lobby_mods_open && !s.cannot_launch) draw_lobby_mod_files_popup(m, th, t, s.is_host);
}

// Both values outlive a single lobby, so a test that pressed "Later" or "Keep my seat" would
// otherwise affect the next one.
void lobby_screen_reset_for_tests() {
  s_swap_decline_until = 0;
  s_lobby_rom_dismissed = false;
}

}  // namespace cvx::launcher_ui
