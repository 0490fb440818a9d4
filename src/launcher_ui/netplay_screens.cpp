// The netplay screens and their dialogs, and the functions they share: taking a settled match,
// the host's error codes, the local seat and memory card, and the copyable address field, and
// the netplay dialogs in their fixed order. The lobby is drawn by a later addition; until then it
// draws nothing.
#include "launcher_ui/netplay_screens.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_browser.h"
#include "launcher_ui/mod_option_controls.h"
#include "mods/launcher_mod_provider.h"

namespace cvx::launcher_ui {


// Carries results from the host's netplay table into the launcher model, which the dialogs drawn
// here receive each time. np_try_launch copies a launch record into the settings and requests the
// exit, but only after the game and mod checks pass. np_ingest_last_error turns an error code into
// either a dialog's flag and text or the status line. The seat and memory card functions only read
// and leave the model unchanged. Each host callback is tested for null before it is called, so a
// host may supply just some of them.
void draw_netplay_modals(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  draw_netplay_player_modal(m, *th);
  draw_netplay_network_settings_modal(m, *th);
  draw_netplay_host_modal(m, *th);
  draw_netplay_join_password_modal(m, *th);
  draw_netplay_join_direct_modal(m, *th);
  draw_netplay_automatch_modal(m, *th);
  draw_netplay_moderation_modal(m, *th);
  draw_netplay_report_modal(m, *th);
}

namespace {

const TessilLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
  return (m && m->netplay_available) ? m->netplay : nullptr;
}

// Host codes with a fixed text for the status line, in the order they are tried after the
// relay codes.
struct CodeText {
  const char* code;
  const char* text;
};
// These are tried before launcher_model_relay_error_text, so their wording wins if both know a
// code.
const CodeText kEarlyTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
};
// Reached only when neither the early table nor the relay function has a text, so an entry here
// cannot replace one of theirs.
const CodeText kLateTexts[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy tessil-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Codes must match exactly, and null tells the caller to try the next source. The text comes back
// untranslated; the caller passes it through T.
const char* find_text(const CodeText* table, size_t n, const char* code) {
  for (size_t i = 0; i < n; ++i)
    if (std::strcmp(table[i].code, code) == 0) return table[i].text;
  return nullptr;
}

}  // namespace

// Has three ways out besides success: no record leaves everything as it was, a missing game gives
// the record back, and failed mods keep it with the host. Only success sets exit_request.
void np_try_launch(LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t || !t->launch_record) return;
  TessilLauncherCNetplayLaunch rec;
  // Zeroed first, so a session the host leaves unset reads as 0, meaning no match, and no stray
  // bytes reach the settings with the copy.
  std::memset(&rec, 0, sizeof rec);
  if (t->launch_record(t->user, &rec) == 0 || rec.session == 0) return;

  if (!launcher_model_can_launch(m)) {
    const char* noun = (m->media_noun && *m->media_noun) ? m->media_noun : "ROM";
    std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
    char line[512];
    std::snprintf(line, sizeof line, T("Cannot start: select your %s first."), noun);
    np_set_text(m->np_status, line);
    if (t->launch_release) t->launch_release(t->user);
    return;
  }

  const TessilLauncherCModProvider* p = m->mod_provider;
  // Runs after the game check because it is given the ROM path. A result of 0 is a failure, while
  // a provider without this call skips the step.
  if (p && p->commit_netplay && p->commit_netplay(p->user, launcher_model_rom_path(m)) == 0) {
    // The record stays with the host, which may offer the launch again.
    mod_note_error(m);
    char line[512];
    std::snprintf(line, sizeof line, T("Cannot start: %s"),
                  m->mod_status[0] ? m->mod_status : T("this lobby's mods could not be applied on this machine."));
    np_set_text(m->np_status, line);
    return;
  }

  // The record is copied as raw bytes, so the build stops here if it ever outgrows its place in
  // the settings.
  static_assert(sizeof m->settings.netplay_launch >= sizeof rec, "launch record fits the settings record");
  std::memcpy(m->settings.netplay_launch, &rec, sizeof rec);
  if (t->launch_release) t->launch_release(t->user);
  m->exit_request = 1;  // the window closes as after PLAY and the host starts the session
}

// Two rejected-name codes reopen the dialog where the name is entered and leave the status line
// alone. The other codes end up as one line in np_status.
void np_ingest_last_error(LauncherModel* m, const TessilLauncherCNetplayCallbacks* t) {
  if (!m || !t || !t->last_error) return;
  const char* code = t->last_error(t->user);
  if (!code || !*code) return;

  if (std::strcmp(code, "name_rejected") == 0) {
    np_set_text(m->np_name_error, T("That name can't be used. Please pick another one."));
    // The refused name is emptied and the name dialog opened, so the player has to choose again.
    m->settings.player_name[0] = '\0';
    m->np_name_modal_open = 1;
    m->np_name_prompted = 1;
  } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
    np_set_text(m->np_host_error, T("That lobby name can't be used. Please rename the lobby."));
    m->np_host_modal_open = 1;
  } else {
    const char* text = find_text(kEarlyTexts, sizeof kEarlyTexts / sizeof *kEarlyTexts, code);
    if (!text) {
      // The same relay code can be worded differently for an ICE connection. Without the callback
      // it counts as not ICE.
      const bool via_ice = t->lobby_relay_via_ice && t->lobby_relay_via_ice(t->user, 0) != 0;
      text = launcher_model_relay_error_text(code, via_ice ? 1 : 0);
    }
    if (!text) text = find_text(kLateTexts, sizeof kLateTexts / sizeof *kLateTexts, code);
    char line[512];
    if (text) {
      np_set_text(line, T(text));
    } else if (std::strcmp(code, "cooldown") == 0) {
      const char* why = t->automatch_error ? t->automatch_error(t->user) : nullptr;
      std::snprintf(line, sizeof line, T("Matchmaking: %s"), (why && *why) ? why : T("Cooldown For Declining"));
    } else {
      // An unknown code is still shown as it came: "abc" gives "Lobby error: abc".
      std::snprintf(line, sizeof line, T("Lobby error: %s"), code);
    }
    np_set_text(m->np_status, line);
  }
  // Comes last because code points at text owned by the host, which is not read again after this
  // call.
  if (t->clear_last_error) t->clear_last_error(t->user);
}

// Trusts the seat in a pending launch record first, then looks for the player's name among the
// lobby members. The answer 0 can mean the first seat or that nothing matched, so callers cannot
// tell these apart.
int np_guess_local_seat(const LauncherModel* m) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t || !t->user) return 0;
  if (t->launch_record) {
    TessilLauncherCNetplayLaunch rec;
    std::memset(&rec, 0, sizeof rec);
    if (t->launch_record(t->user, &rec) != 0 && rec.session != 0 && rec.slot >= 0) return rec.slot;
  }
  // The precision limits the read to the field's own size, and the extra byte leaves room for the
  // terminator even if the name fills the field.
  char name[sizeof m->settings.player_name + 1];
  std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof m->settings.player_name),
                m->settings.player_name);
  // With no name in the settings, the name the lobby knows the player by is used for the
  // comparison.
  if (!name[0]) {
    const char* server = t->lobby_display_name ? t->lobby_display_name(t->user) : nullptr;
    if (!server || !*server) return 0;
    np_set_text(name, server);
  }
  if (!t->lobby_member_count || !t->lobby_member_get) return 0;
  const int count = t->lobby_member_count(t->user);
  for (int i = 0; i < count; ++i) {
    TessilLauncherCNetplayMember mem;
    std::memset(&mem, 0, sizeof mem);
    if (!t->lobby_member_get(t->user, i, &mem)) continue;
    // Ends the name by force before strcmp, in case the host filled the whole field.
    mem.name[sizeof mem.name - 1] = '\0';
    // The first member with the name wins, so of two equal names the lower index is taken. A
    // negative slot falls back to the index: entry 2 with slot -1 gives 2.
    if (mem.name[0] && std::strcmp(mem.name, name) == 0) return mem.slot >= 0 ? mem.slot : i;
  }
  return 0;
}

int np_local_memcard_has_card(const LauncherModel* m) {
  if (!m || !m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return -1;
  // Tested before the inspection result, so a card that is switched off gives 0 even if an earlier
  // inspection found one.
  if (!m->settings.memcard_enabled[0]) return 0;
  if (!m->settings.memcard_path[0][0] || !m->card_inspected[0]) return 1;
  return m->card_flag[0] ? 1 : 0;
}

void np_copyable_readonly_input(const char* label, char* text, size_t size, const LauncherTheme& th) {
  const LngColor c = th.control;
  const ImVec4 bg(c.r * 0.65f, c.g * 0.65f, c.b * 0.65f, c.a);
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(th.text_muted.r, th.text_muted.g, th.text_muted.b, th.text_muted.a));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
  ImGui::InputText(label, text, size, ImGuiInputTextFlags_ReadOnly);
  // Matches the four pushes above; a colour added there must be counted here too.
  ImGui::PopStyleColor(4);
}

}  // namespace cvx::launcher_ui
