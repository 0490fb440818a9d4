// The Lobby view's footer: leaving, the room's settings and mods, and the host's PLAY, which
// settles the automatic input delay and prediction from the members' latencies before it asks the
// host side to start, so every player starts with the same values.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_screens.h"

namespace cvx::launcher_ui {

namespace {

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Applies to the last item submitted, so call it directly after the widget it describes.
void delayed_tip(const char* text) {
  if (item_hovered_for(0.40f)) ImGui::SetTooltip("%s", text);
}

// Skips the local player and members that cannot be read. Peers at 40 and 95 ms give 95; an empty
// room or an absent callback gives 0.
int highest_peer_latency(const TessilLauncherCNetplayCallbacks* t) {
  if (!t->lobby_member_count || !t->lobby_member_get) return 0;
  const int n = t->lobby_member_count(t->user);
  int highest = 0;
  for (int i = 0; i < n; ++i) {
    TessilLauncherCNetplayMember mem;
    std::memset(&mem, 0, sizeof mem);
    if (!t->lobby_member_get(t->user, i, &mem) || mem.self) continue;
    if (mem.latency_ms > highest) highest = mem.latency_ms;
  }
  return highest;
}

// The order matters: the mode and delay are settled first because the prediction is worked out
// from them, and all of it is sent before lobby_start.
void start_match(LauncherModel* m, const TessilLauncherCNetplayCallbacks* t) {
  if (t->lobby_set_rollback) t->lobby_set_rollback(t->user, m->np_rollback ? 1 : 0);
  const int latency = highest_peer_latency(t);
  // A delay set by hand is left as it is and is not sent again here.
  if (!m->np_manual_delay && t->lobby_set_input_delay) {
    m->np_input_delay = lobby_auto_input_delay(latency, m->np_rollback != 0);
    t->lobby_set_input_delay(t->user, m->np_input_delay);
  }
  if (m->np_rollback && !m->np_manual_prediction && t->lobby_set_input_prediction) {
    // Four more than the delay, with the delay counted as at least 2 and the result capped at 16:
    // delay 1 gives 6, 5 gives 9 and 14 gives 16.
    int p = (m->np_input_delay < 2 ? 2 : m->np_input_delay) + 4;
    if (p > 16) p = 16;
    m->np_input_prediction = p;
    t->lobby_set_input_prediction(t->user, p);
  }
  // Without a callback to count missing mods, the local player is reported as ready.
  if (t->lobby_set_mods_ready)
    t->lobby_set_mods_ready(t->user, (!t->lobby_mod_plan_missing || t->lobby_mod_plan_missing(t->user) == 0) ? 1 : 0);
  // Zero means the start was accepted. The launch follows at once if the host side is already
  // ready; otherwise only the status text changes.
  if (t->lobby_start && t->lobby_start(t->user, &m->settings) == 0) {
    m->np_status[0] = '\0';
    if (t->lobby_launch_ready && t->lobby_launch_ready(t->user) != 0)
      np_try_launch(m);
    else
      np_set_text(m->np_status, T("Starting match…"));
  } else {
    np_set_text(m->np_status, T("Could not start lobby (need at least two players, or server rejected start)."));
  }
}

}  // namespace

// Draws nothing without a netplay table. The snapshot is taken once, so all the buttons below
// agree on the same state of the room.
void draw_lobby_footer(LauncherModel* m, const LauncherTheme& th, ImVec2 origin, float width) {
  const TessilLauncherCNetplayCallbacks* t = np_lobby_table(m);
  if (!t) return;
  LobbySnapshot snap;
  np_lobby_snapshot(m, t, &snap);

  ImGui::SetCursorScreenPos(origin);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool leave = ImGui::Button(T("Leave Lobby"), ImVec2(150, 46));
  // Must match the four colours pushed above, or the red would spill onto later widgets.
  ImGui::PopStyleColor(4);
  if (leave) {
    // Room state held in the model is cleared here, so neither an open modal nor a dismissed
    // prompt carries over into the next room.
    s_lobby_rom_dismissed = false;
    m->np_direct_room = 0;
    m->np_lobby_settings_open = 0;
    m->np_lobby_mods_open = 0;
    m->np_room_size = 0;
    if (t->lobby_leave) t->lobby_leave(t->user);
    launcher_model_set_view(m, 3);
    m->np_list_requested = 0;
    // The snapshot describes a room that has just been left, so nothing more is drawn from it.
    return;
  }

  ImGui::SetCursorScreenPos(ImVec2(origin.x + 160, origin.y));
  if (ImGui::Button(snap.is_host ? T("Settings") : T("Room Info"), ImVec2(130, 46))) {
    // Makes the modal pull the match settings afresh each time it is opened.
    g_lobby_settings_synced = false;
    m->np_lobby_settings_open = 1;
  }
  delayed_tip(snap.is_host ? T("Room address, match settings, and the mod plan")
                           : T("Room address and the settings the host chose"));

  // Button positions are fixed offsets, so leaving this one out moves nothing else.
  if (m->mod_provider) {
    ImGui::SetCursorScreenPos(ImVec2(origin.x + 300, origin.y));
    if (ImGui::Button(snap.is_host ? T("Mods") : T("View Mods"), ImVec2(130, 46))) m->np_lobby_mods_open = 1;
    delayed_tip(snap.is_host ? T("Pick the mods everyone in this lobby will run")
                             : T("See the mods the host has enabled for this lobby"));
  }

  // Room for a button 210 wide, flush with the footer's right edge.
  const ImVec2 right(origin.x + width - 210, origin.y);
  ImGui::SetCursorScreenPos(right);
  if (!snap.is_host) {
    // A guest has no PLAY: this place holds the game picker while their copy is lacking, and a
    // waiting note after that.
    if (snap.cannot_launch) {
      const char* noun = (m->media_noun && *m->media_noun) ? m->media_noun : "ROM";
      char label[96];
      std::snprintf(label, sizeof label, T("Select %s…"), noun);
      if (neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, false)) lobby_pick_game_rom(m);
      delayed_tip(T("The match cannot start until you select your copy of the game."));
    } else {
      const char* text = T("Waiting for the host to start…");
      ImGui::SetCursorScreenPos(ImVec2(right.x, right.y + (46 - ImGui::GetTextLineHeight()) * 0.5f));
      ImGui::TextColored(vec(th.text_muted), "%s", text);
    }
    return;
  }

  // The first reason that applies wins, so a host who is alone and also lacks a file is told only
  // about the second player. The plain string is kept here and goes through T once below.
  const char* why = nullptr;
  if (snap.seated < 2) why = "Waiting for another player to join";
  else if (snap.cannot_launch) why = "Select your copy of the game first";
  else if (snap.local_missing > 0) why = "Select the files this lobby's mods need first";
  else if (snap.not_ready > 0) why = "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  else if (snap.needing_files > 0) why = "Waiting for every player to select the files this lobby's mods need";
  const char* why_text = why ? T(why) : nullptr;
  const bool play = neon_cta("##lobby_play", T("PLAY"), ImVec2(210, 46), why == nullptr, false);
  // The tooltip has to show on a disabled button, since that is when there is a reason to give.
  if (why_text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", why_text);
  // The reason is tested again, so a start does not depend on how the button treats its disabled
  // state.
  if (play && !why) start_match(m, t);
}

}  // namespace cvx::launcher_ui
