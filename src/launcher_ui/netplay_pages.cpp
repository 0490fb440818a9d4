// The netplay mode page (LAN / Direct IP or online) and the sign-in page. The sign-in itself
// (browser exchange, tokens, the stored account) belongs to the host: these pages only start it,
// watch its state and show the name or error the host reports, so no credential ever reaches
// the launcher.
#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_model.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_browser.h"
#include "launcher_ui/netplay_screens.h"

namespace cvx::launcher_ui {

namespace {

// Draws both pages afresh on each frame from what the host's callbacks answer, polling the lobby
// before reading the sign-in state. State 1 is treated as a check or sign-in under way, 2 as
// signed in and 3 as failed. From the mode page, LAN sets mode 1 and opens view 3, while Online
// opens view 3 in mode 2 when signed in and view 9 otherwise. The sign-in page enters that same
// online view by itself once it sees state 2. Two start times kept between frames decide when a
// wait has lasted long enough to offer another way on.
ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Gives null for a null model, and also while netplay_available is clear even if the table pointer
// is set. Callers therefore test one pointer, then each callback they use.
const TessilLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
  return (m && m->netplay_available) ? m->netplay : nullptr;
}

constexpr const char* kNotAvailable = "Online play is not available in this build.";
constexpr const char* kNeedsSignin = "Online play requires Discord sign-in. Sign-in is currently unavailable.";
constexpr const char* kFindPlayers =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
constexpr const char* kChecking = "Checking your saved sign-in…";
constexpr const char* kConnecting = "Connecting to lobby server…";

// A quiet check of a saved sign-in may hang (no network, slow server); after this long the
// Online card lets the player go on to the sign-in page anyway.
constexpr double kQuietCheckGrace = 5.0;
// After this long waiting for the browser, the player is offered to start the sign-in again
// (the browser may never have opened, or the page was closed).
constexpr double kBrowserWaitRetry = 10.0;

// Seconds of ImGui time since each wait began; 0 while not waiting. They outlive the pages so
// that leaving and coming back does not restart a wait that is still under way.
double quiet_signin_since = 0;
double s_signin_waiting_since = 0;

// A missing table or callback reads as 0, which the pages treat as not signed in, with no wait and
// no error.
int signin_state_of(const TessilLauncherCNetplayCallbacks* t) {
  return (t && t->signin_state) ? t->signin_state(t->user) : 0;
}

// Online with a signed-in account: the browser connects and asks for the list on its first
// frame because the list-requested flag is clear.
void enter_online_browser(LauncherModel* m) {
  // The Online card and the sign-in page both come through here, so view 3 is entered with the
  // same mode and flag either way.
  m->netplay_mode = 2;
  m->netplay_view_flag = 0;
  np_set_text(m->np_status, T(kConnecting));
  launcher_model_set_view(m, 3);
}

}  // namespace

void np_view_combo(LauncherModel* m) {
  if (!m->netplay_modes || m->netplay_mode_count < 2) return;
  // At most 16 modes are listed, and a saved choice outside the list falls back to the first. With
  // 20 modes, a saved 17 becomes 0.
  int count = m->netplay_mode_count > 16 ? 16 : m->netplay_mode_count;
  // A reference into the settings, so both the range correction and a pick in the list below are
  // stored at once.
  int& choice = m->settings.netplay_mode;
  if (choice < 0 || choice >= count) choice = 0;
  const char* current = m->netplay_modes[choice] ? m->netplay_modes[choice] : "";
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo(T("Your display##netplay_view"), T(current))) {
    for (int i = 0; i < count; ++i) {
      const char* label = m->netplay_modes[i] ? m->netplay_modes[i] : "";
      // The index keeps the entries' ImGui IDs apart when two modes carry the same label.
      ImGui::PushID(i);
      if (ImGui::Selectable(T(label), i == choice)) choice = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", T("Only changes your view. Other players can use a different size."));
}

// An invisible button takes the input and the card is painted over its rectangle through the draw
// list. Draw-list calls do not move the layout cursor, so the function places it by hand at the
// end.
bool np_mode_card(const LauncherTheme& th, const char* id, const char* title, const char* description, float width,
                  bool accent) {
  ImGui::PushID(id);
  // Taken before the button is submitted, because the button moves the cursor and everything below
  // is placed from this corner.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size(width, 150);
  const char* title_text = T(title);
  const char* desc_text = T(description);
  const bool clicked = ImGui::InvisibleButton("##card", size);
  // Focus counts like hovering, so the card also lights up when it is reached by keyboard or
  // gamepad.
  const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, q, col32(hot ? th.panel_hovered : th.panel), 10.0f);
  if (hot)
    dl->AddRect(p, q, col32(accent ? th.accent : th.focus_ring), 10.0f, 0, 2.0f);
  else
    dl->AddRect(p, q, col32(th.border), 10.0f, 0, 1.0f);
  dl->AddText(ImVec2(p.x + 20, p.y + 18), col32(accent ? th.accent2 : th.text), title_text);
  // The text starts 20 pixels in and wraps at width - 68, which leaves 48 pixels free on the
  // right: a 420 wide card wraps at 352.
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50), col32(th.text_muted), desc_text,
              nullptr, width - 20 - 48);
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 164));
  ImGui::PopID();
  return clicked;
}

// First settles whether the Online card is enabled, its description and the status line, then
// draws the cards and acts on a click. Clicks only change the model.
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme* theme) {
  if (!m || !theme) return;
  const LauncherTheme& th = *theme;
  const TessilLauncherCNetplayCallbacks* t = table_of(m);

  np_view_combo(m);
  if (t && t->lobby_poll) t->lobby_poll(t->user);

  ImGui::TextColored(vec(th.accent2), "%s", T("NETPLAY"));
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + (avail < 760 ? avail : 760));
  ImGui::TextColored(vec(th.text_muted), "%s",
                     T("How do you want to play? You can change this any time by coming back here."));
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 18));

  // Two cards and the 24 pixel gap between them must fit side by side. At 800 available, each card
  // is 385 wide and the pair takes 794; above 900, they stay at 420.
  const float card_w = avail > 900 ? 420.0f : (avail - 30.0f) * 0.5f;

  // What the Online card offers follows from the host's sign-in state.
  enum Status { kNone, kCheckingLine, kStillChecking, kSignedIn, kFailed };
  // The defaults describe a host without online play. The branches below only enable the card
  // where lobby_connect exists.
  bool online_enabled = false;
  const char* online_desc = kNotAvailable;
  Status status = kNone;
  if (!t) {
    quiet_signin_since = 0;
  } else if (!t->signin_state) {
    // Without a sign-in state callback the card can still be clicked if the lobby can be reached.
    // The click then reads state 0 and leads to the sign-in page.
    quiet_signin_since = 0;
    if (t->lobby_connect) {
      online_enabled = true;
      online_desc = kNeedsSignin;
    }
  } else {
    const bool available = t->signin_start && t->signin_available && t->signin_available(t->user) != 0;
    const int state = t->signin_state(t->user);
    if (state == 1 && available) {
      const double now = ImGui::GetTime();
      // The first frame of the check records the start. If that is 12.0, the card stays disabled
      // through 17.0 and is enabled after it.
      if (quiet_signin_since == 0) quiet_signin_since = now;
      if (now - quiet_signin_since > kQuietCheckGrace) {
        online_enabled = true;
        online_desc = kFindPlayers;
        status = kStillChecking;
      } else {
        online_desc = kChecking;
        status = kCheckingLine;
      }
      // Overrules the grace period: however long the check lasts, the card stays disabled when
      // there is no lobby to connect to.
      if (!t->lobby_connect) {
        online_enabled = false;
        online_desc = kNotAvailable;
      }
    } else {
      // Ending the wait here gives the next check its full grace period.
      quiet_signin_since = 0;
      if (t->lobby_connect) {
        online_enabled = true;
        online_desc = available ? kFindPlayers : kNeedsSignin;
      }
      if (available && state == 2) status = kSignedIn;
      if (available && state == 3) status = kFailed;
    }
  }

  // Both cards and the status line are placed from this corner, since each card leaves the cursor
  // below itself.
  const ImVec2 top = ImGui::GetCursorScreenPos();
  if (np_mode_card(th, "lan", "LAN / Direct IP",
                   "Play with someone on your network, or connect straight to an address they give you. No account, "
                   "no lobby server.",
                   card_w, false)) {
    m->netplay_view_flag = 0;
    m->netplay_mode = 1;
    m->np_status[0] = '\0';
    launcher_model_set_view(m, 3);
  }

  ImGui::SetCursorScreenPos(ImVec2(top.x + card_w + 24, top.y));
  // A disabled card reports neither hover nor click. The flag does not change before EndDisabled,
  // so the pair stays balanced.
  if (!online_enabled) ImGui::BeginDisabled();
  const bool online_clicked = np_mode_card(th, "online", "Online Netplay", online_desc, card_w, true);
  if (!online_enabled) ImGui::EndDisabled();
  if (online_clicked) {
    // The state is asked for again here, so the click follows the host's latest answer.
    if (signin_state_of(t) == 2)
      enter_online_browser(m);
    else
      launcher_model_set_view(m, 9);
  }

  ImGui::SetCursorScreenPos(ImVec2(top.x, top.y + 190));
  switch (status) {
    // ImGui expects an item after the cursor has been moved by hand, so an empty one is submitted
    // when there is no line to show.
    case kNone: ImGui::Dummy(ImVec2(0, 0)); break;
    case kCheckingLine: ImGui::TextColored(vec(th.text_muted), "%s", T(kChecking)); break;
    case kStillChecking:
      ImGui::TextColored(vec(th.text_muted), "%s", T("Still checking your saved sign-in. Online play requires sign-in."));
      break;
    // This case and the failed one use the table without a null check, because those statuses are
    // only set where the table exists.
    case kSignedIn: {
      ImGui::TextColored(vec(th.text_muted), "%s", T("Signed in as"));
      const char* name = t->signin_display_name ? t->signin_display_name(t->user) : nullptr;
      char shown[128];
      emoji_display(name ? name : "", shown, sizeof shown);
      ImGui::SameLine(0, 6);
      ImGui::TextColored(vec(th.good), "%s", shown);
      break;
    }
    case kFailed: {
      const char* err = t->signin_error ? t->signin_error(t->user) : nullptr;
      const bool has_err = err && *err;
      char line[512];
      // A translation must keep both %s places, since two strings are passed even when there is no
      // error. With the error "expired" the line reads "Not signed in — expired".
      std::snprintf(line, sizeof line, T("Not signed in%s%s"), has_err ? " — " : "", has_err ? err : "");
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760);
      ImGui::TextColored(vec(th.warn), "%s", line);
      ImGui::PopTextWrapPos();
      break;
    }
  }
}

// In state 2 it switches view and returns before drawing anything. Without a table the state stays
// 0 and the page is still drawn, but its sign-in button has no effect.
void draw_netplay_signin_page(LauncherModel* m, const LauncherTheme* theme) {
  if (!m || !theme) return;
  const LauncherTheme& th = *theme;
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  int state = 0;
  if (t) {
    if (t->lobby_poll) t->lobby_poll(t->user);
    state = signin_state_of(t);
    // The browser sign-in completed: go on to the online browser by ourselves.
    if (state == 2) {
      enter_online_browser(m);
      return;
    }
  }

  ImGui::TextColored(vec(th.accent2), "%s", T("SIGN IN"));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
  ImGui::TextColored(vec(th.text), "%s",
                     T("Signing in with Discord gives you a name that is yours across sessions and devices, on this "
                       "server and any other that uses it."));
  ImGui::TextColored(vec(th.text_muted), "%s",
                     T("Online play on this server needs an account. LAN and Direct IP do not — go back and pick "
                       "those to play without signing in."));
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 16));

  if (state == 1) {
    const double now = ImGui::GetTime();
    if (s_signin_waiting_since == 0) s_signin_waiting_since = now;
    ImGui::TextColored(vec(th.accent2), "%s", T("Waiting for Discord…"));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
    ImGui::TextColored(vec(th.text_muted), "%s",
                       T("Finish signing in on the page that opened in your browser. This screen will move on by "
                         "itself."));
    if (now - s_signin_waiting_since > kBrowserWaitRetry) {
      ImGui::TextColored(vec(th.text_muted), "%s",
                         T("Still waiting. If the browser never opened, or you closed the page, start again:"));
      // Each branch pops the wrap position itself, here before the button, so the push above is
      // matched on both paths.
      ImGui::PopTextWrapPos();
      if (ImGui::Button(T("Retry Discord Sign In"), ImVec2(240, 36))) {
        // Restarts the ten seconds, which hides the retry offer again: pressed at 45, it returns
        // after 55 if the state is still 1.
        s_signin_waiting_since = now;
        if (t->signin_start) t->signin_start(t->user);
      }
    } else {
      ImGui::PopTextWrapPos();
    }
  } else {
    s_signin_waiting_since = 0;
    // The button comes first in the condition so that it is drawn in any case; the table and
    // callback are checked only after a press.
    if (ImGui::Button(T("Sign in with Discord"), ImVec2(240, 40)) && t && t->signin_start) t->signin_start(t->user);
    if (state == 3) {
      const char* err = t->signin_error ? t->signin_error(t->user) : nullptr;
      if (err && *err) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
        ImGui::TextColored(vec(th.warn), "%s", err);
        ImGui::PopTextWrapPos();
      }
    }
  }

  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button(T("Back"), ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

}  // namespace cvx::launcher_ui
