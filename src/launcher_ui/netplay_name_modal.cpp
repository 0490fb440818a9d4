// The "Player Name" dialog (the name other players see, with the account sign-in state) and the
// automatch dialogs: the queue list and the match offer. The sign-in itself is the host's; the
// dialog only starts it and shows what the host reports.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_browser.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_screens.h"

namespace cvx::launcher_ui {

namespace {

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

const TessilLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
  return (m && m->netplay_available) ? m->netplay : nullptr;
}

constexpr const char* kNameRefused = "That name can't be used. Please pick another one.";


// The wrap position is measured from the window's left edge, so adding the cursor's x gives
// indented text the full 420 px as well.
void wrapped(const LngColor& c, const char* text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
  ImGui::TextColored(vec(c), "%s", text);
  ImGui::PopTextWrapPos();
}

// The account part of the dialog; returns the sign-in state it showed (-1 when hidden).
int signin_section(LauncherModel* m, const LauncherTheme& th, const TessilLauncherCNetplayCallbacks* t) {
  // The section is hidden when the host offers no sign-in. The -1 then makes save_name treat the
  // player as not signed in and store the local name.
  if (!t || !t->signin_state || !t->signin_available || t->signin_available(t->user) == 0) return -1;
  // Read once per frame: 2 is signed in, 1 is waiting for the browser, and other values show the
  // sign-in button, with 3 adding the host's error. A click below changes the layout on a later
  // frame, once the host reports a new state.
  const int state = t->signin_state(t->user);
  if (state == 2) {
    ImGui::TextColored(vec(th.text_muted), "%s", T("Signed in as"));
    const char* name = t->signin_display_name ? t->signin_display_name(t->user) : nullptr;
    char shown[128];
    emoji_display((name && *name) ? name : T("Signed in"), shown, sizeof shown);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(vec(th.good), "%s", shown);
    const char* handle = t->signin_handle ? t->signin_handle(t->user) : nullptr;
    if (handle && *handle) {
      ImGui::SameLine();
      ImGui::TextColored(vec(th.text_muted), "@%s", handle);
    }
    if (ImGui::Button(T("Sign out"), ImVec2(120, 0))) {
      if (t->signout) t->signout(t->user);
      m->np_name_error[0] = '\0';
    }
  } else if (state == 1) {
    ImGui::TextColored(vec(th.accent2), "%s", T("Waiting for Discord…"));
    wrapped(th.text_muted, T("Finish signing in on the page that opened in your browser, then come back here."));
  } else {
    wrapped(th.text_muted, T("Sign in with Discord so your name is yours across sessions. Online play requires "
                             "sign-in; LAN does not."));
    if (ImGui::Button(T("Sign in with Discord"), ImVec2(200, 0)) && t->signin_start) {
      if (t->signin_start(t->user) == 0) {
        m->np_name_error[0] = '\0';
      } else {
        const char* err = t->signin_error ? t->signin_error(t->user) : nullptr;
        // Kept in the model because the click lasts one frame. The dialog draws this text under
        // the name field until the player types, signs out, starts a sign-in or closes the dialog.
        np_set_text(m->np_name_error, (err && *err) ? err : T("Could not start the sign-in."));
      }
    }
    // This error is asked for on each frame and not stored, so typing in the name field does not
    // clear it.
    if (state == 3) {
      const char* err = t->signin_error ? t->signin_error(t->user) : nullptr;
      if (err && *err) wrapped(th.warn, err);
    }
  }
  ImGui::Separator();
  return state;
}

// Save: true when the name was taken and the dialog may close.
bool save_name(LauncherModel* m, int signin_state) {
  // The checks come before anything is stored, so a refused name leaves the settings, the lobby
  // name and the host as they were. The name filter applies to both kinds of name, the account
  // check only when signed in.
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  char text[sizeof m->np_name_edit];
  np_set_text(text, m->np_name_edit);
  if (t && t->name_filter_rejects && t->name_filter_rejects(t->user, text) != 0) {
    np_set_text(m->np_name_error, T(kNameRefused));
    return false;
  }
  if (signin_state == 2) {
    // The account's own name changes; the local name stays as it is.
    if (t->account_name_rejected && t->account_name_rejected(t->user, text) != 0) {
      np_set_text(m->np_name_error, T(kNameRefused));
      return false;
    }
    if (t->lobby_set_display_name) t->lobby_set_display_name(t->user, text);
    return true;
  }
  // The setting is copied with a precision, as a field that may lack its terminator, and the extra
  // byte leaves room for one.
  char old_name[sizeof m->settings.netplay_name + 1];
  std::snprintf(old_name, sizeof old_name, "%.*s", static_cast<int>(sizeof m->settings.netplay_name),
                m->settings.netplay_name);
  char old_default[160];
  // Has to be built before the setting is overwritten, since the old name is needed to recognise
  // the old default. Renaming "Ada" to "Bo" turns "Ada's Lobby" into "Bo's Lobby", while "Friday
  // Games" stays. An empty lobby name counts as the default.
  std::snprintf(old_default, sizeof old_default, "%s's Lobby", old_name);
  // A lobby name the player chose is kept; the default one follows the new name.
  const bool default_name = !m->np_lobby_name[0] || std::strcmp(m->np_lobby_name, old_default) == 0;
  np_set_text(m->settings.netplay_name, text);
  if (default_name) {
    char lobby[160];
    std::snprintf(lobby, sizeof lobby, "%s's Lobby", np_effective_name(m));
    np_set_text(m->np_lobby_name, lobby);
  }
  // Sends the name as it was stored in the settings, not the text from the edit field.
  if (t && t->lobby_set_display_name) t->lobby_set_display_name(t->user, m->settings.netplay_name);
  return true;
}

// Clears the flag together with the popup; a flag left set would ask for the dialog again on the
// next frame. The caller must still call EndPopup.
void close_name_modal(LauncherModel* m) {
  m->np_name_modal_open = 0;
  m->np_name_error[0] = '\0';
  ImGui::CloseCurrentPopup();
}

}  // namespace

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  if (!popup_for_flag("Player Name", m->np_name_modal_open != 0)) return;
  // Drawn first because its result decides whether Save changes the account's name or the local
  // one.
  const int state = signin_section(m, th, table_of(m));

  ImGui::TextColored(vec(th.text_muted), "%s", T("Display name (other players see this)"));
  ImGui::SetNextItemWidth(320);
  // With this flag the field returns true on Enter and not on each keystroke, which is why edits
  // are detected separately through IsItemEdited. That call refers to the last item and so has to
  // follow the field directly.
  const bool enter =
      ImGui::InputText("##player_name", m->np_name_edit, sizeof m->np_name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
  // The first keystroke removes the old error, which was about the previous text.
  if (ImGui::IsItemEdited()) {
    m->np_name_error[0] = '\0';
  } else if (m->np_name_error[0]) {
    wrapped(th.warn, m->np_name_error);
  }

  if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
    const char* name = np_effective_name(m);
    // Puts the name in use back into the field, so the abandoned text is gone when the dialog
    // opens again.
    np_set_text(m->np_name_edit, name);
    if (!name[0]) {
      // Without any name the Netplay view cannot be used: back to the dashboard, and the
      // dialog comes up again on the next visit.
      m->np_name_prompted = 0;
      launcher_model_set_view(m, 0);
    }
    close_name_modal(m);
    ImGui::EndPopup();
    return;
  }
  ImGui::SameLine();
  // Taken once, so that BeginDisabled and EndDisabled see the same answer. It is tested again for
  // Enter, which the disabled button does not stop.
  const bool can_save = m->np_name_edit[0] != '\0';
  if (!can_save) ImGui::BeginDisabled();
  const bool save = ImGui::Button(T("Save"), ImVec2(120, 0));
  if (!can_save) ImGui::EndDisabled();
  // A refused name keeps the dialog open, and the reason appears on the next frame, because the
  // error line is drawn above this point.
  if ((save || enter) && can_save && save_name(m, state)) close_name_modal(m);
  ImGui::EndPopup();
}

// Reports through np_status: success clears the line, failure puts the host's error or a general
// text there. A null queue id is passed on as an empty string.
void np_automatch_queue(LauncherModel* m, const char* queue_id) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t || !t->automatch_queue) return;
  if (t->automatch_queue(t->user, queue_id ? queue_id : "") == 0) {
    m->np_status[0] = '\0';
    return;
  }
  const char* err = t->automatch_error ? t->automatch_error(t->user) : nullptr;
  np_set_text(m->np_status, (err && *err) ? err : T("Could not join the automatch queue."));
}

// Handles two separate popups on each frame: the queue list opens by a flag in the model, the
// match offer by the state the host reports.
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& th) {
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (!t) return;

  if (popup_for_flag("Automatch", m->np_automatch_open != 0)) {
    wrapped(th.text, T("Pick a queue. The server owns these settings for the whole match -- both players agreed "
                       "to them by queueing here, so neither side can change them once a pair is found."));
    const int count = t->automatch_ruleset_count ? t->automatch_ruleset_count(t->user) : 0;
    bool closed = false;
    if (count <= 0) ImGui::TextColored(vec(th.warn), "%s", T("This server has no automatch queues."));
    for (int i = 0; i < count && !closed; ++i) {
      TessilLauncherCNetplayRuleset q;
      std::memset(&q, 0, sizeof q);
      // A ruleset that cannot be fetched is skipped, and the others are still listed.
      if (!t->automatch_ruleset_get || t->automatch_ruleset_get(t->user, i, &q) == 0) continue;
      q.id[sizeof q.id - 1] = q.name[sizeof q.name - 1] = '\0';
      q.description[sizeof q.description - 1] = q.release[sizeof q.release - 1] = '\0';
      ImGui::PushID(i);
      // A queue without a name shows its id. The index pushed above keeps two queues with the same
      // name apart for ImGui.
      if (ImGui::Button(q.name[0] ? q.name : q.id, ImVec2(280, 34))) {
        np_automatch_queue(m, q.id);
        m->np_automatch_open = 0;
        ImGui::CloseCurrentPopup();
        // Ends the loop after this pass and hides Cancel for the frame. The pass itself still runs
        // to its end, so PopID matches PushID.
        closed = true;
      }
      if (q.description[0]) ImGui::TextColored(vec(th.text_muted), "%s", q.description);
      if (q.release[0]) {
        char line[96];
        std::snprintf(line, sizeof line, T("Release %s"), q.release);
        ImGui::TextColored(vec(th.text_muted), "%s", line);
      }
      ImGui::PopID();
    }
    if (!closed && ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
      m->np_automatch_open = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }

  // The match offer follows the host's state: open while an offer is pending or accepted.
  const char* offer_title = "Match found";
  // 2 is an offer waiting for the player's answer, 3 one already accepted and waiting for the
  // other player. Any other value, or a missing callback, closes the popup.
  const int state = t->automatch_state ? t->automatch_state(t->user) : 0;
  if (state != 2 && state != 3) {
    m->np_match_popup_shown = 0;
    if (ImGui::IsPopupOpen(offer_title)) {
      // Closing a modal needs its own frame scope.
      if (ImGui::BeginPopupModal(offer_title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    }
    return;
  }
  // OpenPopup is called once per offer. Going from 2 to 3 keeps the popup as it is; leaving both
  // states clears the mark, so the next offer opens it again.
  if (!m->np_match_popup_shown) {
    m->np_match_popup_shown = 1;
    ImGui::OpenPopup(offer_title);
  }
  // Centred only when it appears, so the player can move it afterwards.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  // EndPopup may be called only after a successful begin, so this return skips it.
  if (!ImGui::BeginPopupModal(offer_title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  TessilLauncherCNetplayMatchOffer offer;
  std::memset(&offer, 0, sizeof offer);
  // Without the details the popup still works: it shows a general line, leaves out the countdown
  // and keeps the Accept and Decline buttons.
  const bool fetched = t->automatch_match_get && t->automatch_match_get(t->user, &offer) != 0;
  if (fetched) {
    offer.name[sizeof offer.name - 1] = offer.handle[sizeof offer.handle - 1] = '\0';
    offer.country[sizeof offer.country - 1] = offer.queue[sizeof offer.queue - 1] = '\0';
    np_draw_country_flag(th, offer.country);
    char shown[128];
    emoji_display(offer.name[0] ? offer.name : T("Opponent"), shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (offer.handle[0]) {
      ImGui::SameLine();
      ImGui::TextColored(vec(th.text_muted), "@%s", offer.handle);
    }
    char line[128];
    if (offer.queue[0]) {
      std::snprintf(line, sizeof line, T("Queue: %s"), offer.queue);
      ImGui::TextColored(vec(th.text_muted), "%s", line);
    }
    // A negative latency means it is not known; 0 is shown as a real value.
    if (offer.latency_ms < 0)
      np_set_text(line, T("Estimated latency: unknown"));
    else
      std::snprintf(line, sizeof line, T("Estimated latency: ~%d ms"), offer.latency_ms);
    ImGui::TextColored(vec(th.text_muted), "%s", line);
  } else {
    ImGui::TextUnformatted(T("An opponent is ready."));
  }
  if (state == 2) {
    if (fetched) {
      char line[64];
      std::snprintf(line, sizeof line, T("Auto-declines in %ds"), offer.seconds_left);
      ImGui::TextColored(vec(offer.seconds_left <= 5 ? th.warn : th.text), "%s", line);
    }
    // Answering does not close the popup. It stays until the host reports another state, so an
    // accepted offer can go on to the waiting text below.
    if (ImGui::Button(T("Accept"), ImVec2(140, 34)) && t->automatch_answer) t->automatch_answer(t->user, 1);
    ImGui::SameLine();
    if (ImGui::Button(T("Decline"), ImVec2(140, 34)) && t->automatch_answer) t->automatch_answer(t->user, 0);
    ImGui::TextColored(vec(th.text_muted), "%s", T("Declining or letting this lapse puts you on a short queue cooldown."));
  } else {
    // The opponent's name is used only when the offer was fetched and has one.
    char line[160];
    std::snprintf(line, sizeof line, T("Waiting for %s to accept..."),
                  (fetched && offer.name[0]) ? offer.name : T("the other player"));
    ImGui::TextColored(vec(th.accent2), "%s", line);
    ImGui::TextColored(vec(th.text_muted), "%s",
                       T("If they decline you go back to the front of the queue, not the back."));
  }
  ImGui::EndPopup();
}

}  // namespace cvx::launcher_ui
