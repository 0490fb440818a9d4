// "Lobby Settings": how the room is reached (server and relay, or the direct addresses with the
// port-forwarding advice) and the match settings the host edits and guests only see.
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_screens.h"

namespace cvx::launcher_ui {

// Set once the host's first frame of match settings has copied the callback values into the model.
// From then on the host's own edits stay in the model instead of being read back each frame.
// Guests skip the test, so for them it has no effect. Putting it back to false makes the host's
// next frame read the callbacks again.
bool g_lobby_settings_synced = false;

namespace {

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Belongs to the widget submitted just before the call, so it has to follow that widget directly,
// before the next item is drawn.
void wrapped_tip(const char* text) {
  if (!item_hovered_for(0.40f)) return;
  ImGui::BeginTooltip();
  // The wrap width is counted in font sizes, so it scales with the UI: a 16 px font gives lines of
  // at most 512 px.
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

constexpr const char* kForwardHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port shown "
    "above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with your "
    "Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter menus "
    "differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";

// The help texts describe the automatic values for the player; what PLAY actually computes is
// lobby_auto_input_delay (the delay-sync line here is approximate).
constexpr const char* kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, 200+ → 10.\nForced TURN "
    "floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D covers "
    "one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls "
    "when packets arrive late. Too high adds input lag for everyone.";
constexpr const char* kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";

}  // namespace

// Maps a latency in milliseconds to a delay in frames. Without rollback the delay grows in a
// straight line with latency; with rollback it comes from fixed bands.
int lobby_auto_input_delay(int latency, bool rollback) {
  if (!rollback) {
    // An unmeasured or zero latency gets 4, the same answer the formula below gives for 1 to 33
    // ms.
    if (latency <= 0) return 4;
    // Adding 32 before the integer division rounds up to whole steps of 33 ms, then 3 frames are
    // added. 33 ms gives 65 / 33 = 1, so 4; 34 ms gives 2, so 5; 100 ms gives 132 / 33 = 4, so 7.
    // The cap of 20 is reached at 529 ms.
    const int d = (latency + 32) / 33 + 3;
    return d > 20 ? 20 : d;
  }
  // Upper bounds are exclusive: 49 ms gives 4 and 50 ms gives 5. The bands step from 5 to 7 at 80
  // ms, so 6 is not a possible result. Zero and negative latencies also end in this first band.
  if (latency < 50) return 4;
  if (latency < 80) return 5;
  if (latency < 120) return 7;
  if (latency < 160) return 8;
  if (latency < 200) return 9;
  return 10;
}

// Both outputs are filled before the input is looked at, so a null or empty address still leaves
// an empty ip and port 7777. An address without a colon becomes the whole ip and keeps that port;
// "box:9000" gives "box" and "9000".
void lobby_split_room_address(const char* address, char (&ip)[64], char (&port)[16]) {
  ip[0] = '\0';
  std::snprintf(port, sizeof port, "%s", "7777");
  if (!address || !*address) return;
  const char* colon = std::strrchr(address, ':');
  if (!colon) {
    std::snprintf(ip, sizeof ip, "%s", address);
    return;
  }
  // The precision limits the copy to the characters before the colon, while the buffer size still
  // cuts a host longer than 63 characters.
  const int n = static_cast<int>(colon - address);
  std::snprintf(ip, sizeof ip, "%.*s", n, address);
  std::snprintf(port, sizeof port, "%s", colon + 1);
}

// Draws one of two layouts: a room on a lobby server shows the server and its relay and returns
// early, a direct room shows addresses. The callback table may be null here, so each use tests it
// first.
void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t) {
  if (!m) return;
  ImGui::TextColored(vec(th.accent2), "%s", T("ROOM"));
  ImGui::Spacing();
  if (!m->np_direct_room) {
    // The name comes from the first source that has text: the callback, then the lobby URL in the
    // model, then a fixed word. The field therefore has something to show even without callbacks.
    const char* server = (t && t->lobby_server_name) ? t->lobby_server_name(t->user) : nullptr;
    if (!server || !*server) server = m->np_lobby_url[0] ? m->np_lobby_url : "lobby server";
    char text[256];
    std::snprintf(text, sizeof text, "%s", server);
    ImGui::TextColored(vec(th.text_muted), "%s", T("Lobby Server"));
    ImGui::SetNextItemWidth(-1);
    np_copyable_readonly_input("##lobby_server", text, sizeof text, th);
    if (t && t->lobby_relay_info) {
      // Asked again on each frame. Clearing first and terminating the last byte keeps the text
      // readable within its bounds, whatever the callback wrote.
      std::memset(m->np_relay_info, 0, sizeof m->np_relay_info);
      if (t->lobby_relay_info(t->user, m->np_relay_info, sizeof m->np_relay_info) != 0) {
        m->np_relay_info[sizeof m->np_relay_info - 1] = '\0';
        if (m->np_relay_info[0]) {
          ImGui::Spacing();
          ImGui::TextColored(vec(th.text_muted), "%s", T("Match Relay"));
          ImGui::TextWrapped("%s", m->np_relay_info);
        }
      }
    }
    return;
  }

  char ip[64];
  char port[16];
  // The room address is copied with a precision, as a field that may lack its terminator; the
  // extra byte leaves room for one even when the field is full.
  char address[sizeof m->np_room_address + 1];
  std::snprintf(address, sizeof address, "%.*s", static_cast<int>(sizeof m->np_room_address), m->np_room_address);
  lobby_split_room_address(address, ip, port);
  if (!m->np_public_ip_fetched) {
    // Marked as fetched before the lookup, so a failure is not tried again on each later frame.
    // The lookup runs inside the draw call, at most once for as long as the flag stays set.
    m->np_public_ip_fetched = 1;
    bool ok = false;
    if (m->netplay_available && t && t->public_address) {
      std::memset(m->np_public_ip, 0, sizeof m->np_public_ip);
      ok = t->public_address(t->user, m->np_public_ip, sizeof m->np_public_ip) != 0;
      m->np_public_ip[sizeof m->np_public_ip - 1] = '\0';
      // A call that reports success but leaves an empty text counts as a failure and shows
      // "Unavailable".
      ok = ok && m->np_public_ip[0];
    }
    if (!ok) std::snprintf(m->np_public_ip, sizeof m->np_public_ip, "%s", "Unavailable");
  }
  // The row is a port field of 96 px, a gap of 8 and the IP field in the rest, hence A - 104. With
  // A = 400 the IP field is 296 wide, and the port field and its label both start at 304.
  const float A = ImGui::GetContentRegionAvail().x;
  const float x0 = ImGui::GetCursorPosX();
  ImGui::TextColored(vec(th.text_muted), "%s", T("LAN IP Address"));
  ImGui::SameLine(x0 + A - 96);
  ImGui::TextColored(vec(th.text_muted), "%s", T("Port"));
  ImGui::SetNextItemWidth(A - 104);
  np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, th);
  ImGui::SameLine(0, 8);
  ImGui::SetNextItemWidth(96);
  np_copyable_readonly_input("##lobby_port", port, sizeof port, th);
  ImGui::Spacing();
  ImGui::TextColored(vec(th.text_muted), "%s", T("Public IP Address"));
  const float fh = ImGui::GetFrameHeight();
  ImGui::SetNextItemWidth(A - fh - 8);
  np_copyable_readonly_input("##lobby_public_ip", m->np_public_ip, sizeof m->np_public_ip, th);
  ImGui::SameLine(0, 8);
  // The click result is ignored: the button is there to be hovered for the tip below.
  ImGui::Button("?", ImVec2(fh, fh));
  wrapped_tip(T(kForwardHelp));
}

// Values come in from the callbacks, are edited in the model and go back through the lobby_set
// callbacks. Has to be drawn inside the popup that the Close button at the end closes.
void draw_lobby_match_settings(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t,
                               bool is_host) {
  if (!m || !t) return;
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::TextColored(vec(th.accent2), "%s", T("MATCH SETTINGS"));
  if (!is_host) {
    ImGui::SameLine();
    ImGui::TextColored(vec(th.text_muted), "%s", T(" (set by the host)"));
  }
  ImGui::Spacing();
  // Guests re-read the values on each frame and so follow the host's changes. The host reads them
  // once, because reading again could undo an edit. A missing callback leaves the model's own
  // value, brought into range.
  if (!is_host || !g_lobby_settings_synced) {
    m->np_input_delay = clampi(t->lobby_input_delay ? t->lobby_input_delay(t->user) : m->np_input_delay, 2, 20);
    m->np_input_prediction =
        clampi(t->lobby_input_prediction ? t->lobby_input_prediction(t->user) : m->np_input_prediction, 2, 16);
    if (t->lobby_rollback_enabled) m->np_rollback = t->lobby_rollback_enabled(t->user) != 0;
    if (is_host) g_lobby_settings_synced = true;
  }

  // Greys out the settings for guests while still showing them. The scope ends before Close, which
  // guests must be able to press.
  ImGui::BeginDisabled(!is_host);
  if (t->connection_type_count && t->connection_type_get && t->connection_type_current) {
    const int n = t->connection_type_count(t->user);
    const int current = t->connection_type_current(t->user);
    const char* preview = nullptr;
    // The combo's header needs the current name before the list is opened, so it is looked up
    // first. An unknown type, or one without a name, shows the fallback text.
    for (int i = 0; i < n && !preview; ++i) {
      int32_t id = -1;
      const char* name = t->connection_type_get(t->user, i, &id);
      if (id == current && name && *name) preview = name;
    }
    if (ImGui::BeginCombo(T("Connection type"), preview ? preview : T("Unsupported connection type"))) {
      for (int i = 0; i < n; ++i) {
        int32_t id = -1;
        const char* name = t->connection_type_get(t->user, i, &id);
        if (!name || !*name) continue;
        ImGui::PushID(i);
        // The choice is not kept in the model: the next frame asks for the current type again and
        // shows what the callback then reports.
        if (ImGui::Selectable(name, id == current) && t->connection_type_set) t->connection_type_set(t->user, id);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  }

  ImGui::TextUnformatted(T("Manual Input Delay"));
  ImGui::SameLine();
  ImGui::TextColored(vec(th.text_muted), "%s", T("(frames)"));
  bool manual_delay = m->np_manual_delay != 0;
  if (ImGui::Checkbox("##manual_input_delay", &manual_delay)) m->np_manual_delay = manual_delay;
  wrapped_tip(T("Off (default): at match start the host sets input delay from the highest peer latency in the "
                "lobby.\n\nOn: use the frame value to the right for every player."));
  ImGui::SameLine();
  // Nested in the guest scope. ImGui does not let an inner scope re-enable items, so guests stay
  // locked out even when the manual flag is set.
  ImGui::BeginDisabled(!m->np_manual_delay);
  ImGui::SetNextItemWidth(140);
  // The widget edits a copy, so an out-of-range entry does not reach the model: typing 35 stores
  // and sends 20.
  int delay = m->np_input_delay;
  if (ImGui::InputInt("##lobby_input_delay", &delay, 1)) {
    m->np_input_delay = clampi(delay, 2, 20);
    if (t->lobby_set_input_delay) t->lobby_set_input_delay(t->user, m->np_input_delay);
  }
  // Leaving the field after an edit sends the final value once more, in addition to the sends made
  // while it changed.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    m->np_input_delay = clampi(m->np_input_delay, 2, 20);
    if (t->lobby_set_input_delay) t->lobby_set_input_delay(t->user, m->np_input_delay);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  const float fh = ImGui::GetFrameHeight();
  ImGui::Button("?##input_delay_help", ImVec2(fh, fh));
  wrapped_tip(T(kDelayHelp));

  ImGui::Spacing();
  ImGui::TextUnformatted(T("Manual Input Prediction"));
  ImGui::SameLine();
  ImGui::TextColored(vec(th.text_muted), "%s", T("(frames)"));
  // Covers both the checkbox and the number, since prediction has no use without rollback. The two
  // EndDisabled calls below close the number's scope and then this one, which leaves the help
  // button outside both.
  ImGui::BeginDisabled(!m->np_rollback);
  bool manual_pred = m->np_manual_prediction != 0;
  if (ImGui::Checkbox("##manual_input_prediction", &manual_pred)) m->np_manual_prediction = manual_pred;
  wrapped_tip(T("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
                "value to the right.\n\nLocked when Disable Rollback is on (delay-sync)."));
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->np_manual_prediction);
  ImGui::SetNextItemWidth(140);
  int pred = m->np_input_prediction;
  if (ImGui::InputInt("##lobby_input_prediction", &pred, 1)) {
    m->np_input_prediction = clampi(pred, 2, 16);
    if (t->lobby_set_input_prediction) t->lobby_set_input_prediction(t->user, m->np_input_prediction);
  }
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    m->np_input_prediction = clampi(m->np_input_prediction, 2, 16);
    if (t->lobby_set_input_prediction) t->lobby_set_input_prediction(t->user, m->np_input_prediction);
  }
  ImGui::EndDisabled();
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::Button("?##input_prediction_help", ImVec2(fh, fh));
  wrapped_tip(T(kPredictionHelp));

  ImGui::Spacing();
  if (launcher_model_multitap_analog_available(m)) {
    // The lobby's value wins over the saved setting when the callback exists. A change is written
    // to both, so the saved setting follows the lobby.
    bool on = t->lobby_multitap_analog ? t->lobby_multitap_analog(t->user) != 0 : m->settings.multitap_analog != 0;
    if (ImGui::Checkbox(T("Multitap analog (hack)"), &on)) {
      m->settings.multitap_analog = on ? 1 : 0;
      if (t->lobby_set_multitap_analog) t->lobby_set_multitap_analog(t->user, on ? 1 : 0);
    }
    wrapped_tip(T("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). "
                  "Off = faithful digital taps. Peers apply the host setting at launch."));
    ImGui::Spacing();
  }
  ImGui::EndDisabled();
  ImGui::Spacing();
  if (ImGui::Button(T("Close"), ImVec2(120, 0))) {
    m->np_lobby_settings_open = 0;
    ImGui::CloseCurrentPopup();
  }
}

}  // namespace cvx::launcher_ui
