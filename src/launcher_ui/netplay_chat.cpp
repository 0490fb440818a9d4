// The player menu of online names (ignore, block, report, moderation list), the "Report Message"
// modal and the chat panel shared by the lobby chat and the server chat.
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_services.h"
#include "launcher_ui/emoji_text.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_moderation.h"
#include "launcher_ui/netplay_screens.h"

namespace cvx::launcher_ui {

namespace {

ImVec4 vec(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The key is what goes to the host with a report, while the label is only translated and shown.
// np_report_reason in the model is an index into the table below, so reordering rows moves the
// menu entries without changing what any key means.
struct Reason {
  const char* key;
  const char* label;
};
constexpr Reason kReasons[] = {
    {"harassment", "Harassment"},   {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};
constexpr int kReasonCount = static_cast<int>(sizeof kReasons / sizeof *kReasons);

// Null when netplay is unavailable. A non-null table may still lack single callbacks, so callers
// here test the one they need before using it.
const TessilLauncherCNetplayCallbacks* table_of(const LauncherModel* m) {
  return (m && m->netplay_available) ? m->netplay : nullptr;
}

// Describes the item drawn just before the call, so it must follow that item directly. Disabled
// items count as hovered too, which lets the greyed-out Ignore entry explain itself.
void tooltip(const char* text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", T(text));
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
void cut_utf8(char* text, size_t limit) {
  size_t n = std::strlen(text);
  if (n <= limit) return;
  // text[n] is the first byte to be dropped. If it is a continuation byte, the character straddles
  // the cut, so n walks back to its lead byte. With limit 255 and a three-byte character at 254 to
  // 256, n goes from 255 to 254 and the whole character is dropped.
  n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  text[n] = '\0';
}

}  // namespace

// Attaches to the item drawn just before the call, so call it right after the name. The popup id
// is the same for every name, so callers that draw several must push a distinct ImGui id around
// each one, as the chat log does with its row index.
void np_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account, const char* name,
                    const char* message_id) {
  if (!m || m->netplay_mode != 2) return;
  if (!ImGui::BeginPopupContextItem("##player_menu", ImGuiPopupFlags_MouseButtonRight)) return;
  const char* shown_name = (name && *name) ? name : T("Player");
  char header[96];
  emoji_display(shown_name, header, sizeof header);
  ImGui::TextColored(vec(th.text_muted), "%s", header);
  ImGui::Separator();
  // The moderation list is keyed by account, so a player without one gets an explanation in place
  // of the entries. EndPopup is still required on this early way out.
  if (!account || !*account) {
    ImGui::TextColored(vec(th.text_muted), "%s", T("Signed-out players cannot be ignored:"));
    ImGui::TextColored(vec(th.text_muted), "%s", T("there is no account to remember."));
    ImGui::EndPopup();
    return;
  }
  // Level 0 is no entry, 1 is ignored and 2 is blocked. The name is passed along only as the label
  // that the moderation list shows.
  const int level = tessil_moderation_level(account);
  const char* label = name ? name : "";
  // Ticked at levels 1 and 2, because a block includes ignoring, but clickable only below 2. A
  // click turns 0 into 1 and 1 into 0.
  if (ImGui::MenuItem(T("Ignore Player"), nullptr, level != 0, level != 2))
    tessil_moderation_set(account, label, level == 0 ? 1 : 0);
  tooltip(level == 2 ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.");
  // A click takes 0 or 1 to 2, and 2 straight to 0. A player who was ignored before being blocked
  // is therefore not ignored again after unblocking.
  if (ImGui::MenuItem(T("Block Player"), nullptr, level == 2)) tessil_moderation_set(account, label, level == 2 ? 0 : 2);
  tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");

  // A caller that passes no message id gets the menu without the report entry, since a report
  // names a message and not a player.
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  if (t && message_id && *message_id && t->report_message) {
    ImGui::Separator();
    if (ImGui::MenuItem(T("Report Message..."))) {
      // The id and name are copied into the model because the dialog outlives the chat record that
      // the caller read for this frame. Note, error and reason are reset so that nothing carries
      // over from an earlier report.
      np_set_text(m->np_report_message_id, message_id);
      np_set_text(m->np_report_name, (name && *name) ? name : "Player");
      m->np_report_note[0] = '\0';
      m->np_report_error[0] = '\0';
      m->np_report_reason = 0;
      // Only a flag is set here. ImGui derives popup ids from the current id stack, so the dialog
      // has to be opened by its own draw function and not from inside this menu.
      m->np_report_open = 1;
    }
    tooltip("Send this line to the server's moderation queue. The server records what IT relayed, not text from "
            "here.");
  }
  ImGui::Separator();
  if (ImGui::MenuItem(T("Moderation list..."))) m->np_moderation_open = 1;
  ImGui::EndPopup();
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  const char* title = T("Report Message");
  // The model flag decides whether the dialog is open, and ImGui's popup state follows it. The
  // position is set only on the opening frame, so the player can move the dialog afterwards.
  if (m->np_report_open && !ImGui::IsPopupOpen(title)) {
    ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
  }
  // 520 wide, the height following the contents.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(520, FLT_MAX));
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The flag was cleared elsewhere while the popup was up, so the popup is closed to match.
  // BeginPopupModal returned true, which makes EndPopup necessary here as well.
  if (!m->np_report_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  char shown[128];
  emoji_display(m->np_report_name, shown, sizeof shown);
  ImGui::TextColored(vec(th.text_muted), "%s", T("Reporting a message from"));
  ImGui::SameLine();
  ImGui::TextUnformatted(shown);
  ImGui::Spacing();

  // The index is brought back into range before it is used to read kReasons, both for the combo's
  // preview and for the key that is sent.
  if (m->np_report_reason < 0 || m->np_report_reason >= kReasonCount) m->np_report_reason = 0;
  ImGui::TextColored(vec(th.text_muted), "%s", T("Reason"));
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", T(kReasons[m->np_report_reason].label))) {
    for (int i = 0; i < kReasonCount; ++i) {
      if (ImGui::Selectable(T(kReasons[i].label), i == m->np_report_reason)) m->np_report_reason = i;
    }
    ImGui::EndCombo();
  }
  ImGui::Spacing();
  ImGui::TextColored(vec(th.text_muted), "%s", T("Anything to add (optional)"));
  ImGui::SetNextItemWidth(460);
  ImGui::InputTextWithHint("##report_note", T("What happened, in a sentence"), m->np_report_note,
                           sizeof m->np_report_note);
  ImGui::Spacing();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  ImGui::TextColored(vec(th.text_muted), "%s",
                     T("The server already has the message and records its own copy, along with a little of the "
                       "conversation around it. Nothing is sent from here except the reason and your note."));
  ImGui::PopTextWrapPos();
  if (m->np_report_error[0]) {
    ImGui::Spacing();
    ImGui::TextColored(vec(th.warn), "%s", m->np_report_error);
  }
  ImGui::Spacing();
  if (ImGui::Button(T("Cancel"), ImVec2(120, 0))) {
    m->np_report_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const TessilLauncherCNetplayCallbacks* t = table_of(m);
  // Worked out again each frame, so the button greys out if the table goes away while the dialog
  // is open.
  const bool can_send = t && t->report_message && m->np_report_message_id[0];
  ImGui::BeginDisabled(!can_send);
  if (ImGui::Button(T("Send Report"), ImVec2(150, 0)) && can_send) {
    const char* ids[1] = {m->np_report_message_id};
    // Zero means the host accepted the report. Any other result keeps the dialog open with the
    // reason and note intact, so the player can try again.
    if (t->report_message(t->user, ids, 1, kReasons[m->np_report_reason].key, m->np_report_note) == 0) {
      m->np_report_open = 0;
      // The confirmation goes to the view's status line because the dialog itself is closing.
      np_set_text(m->np_status, T("Report sent to the moderation queue."));
      ImGui::CloseCurrentPopup();
    } else {
      np_set_text(m->np_report_error, T("Could not send the report. Are you still connected?"));
    }
  }
  ImGui::EndDisabled();
  ImGui::EndPopup();
}

void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme& th) {
  if (!m) return;
  const char* title = T("Ignored & Blocked");
  if (m->np_moderation_open && !ImGui::IsPopupOpen(title)) {
    ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
  }
  // 520 wide; the height follows the list, so "Close" stays in view as entries come and go.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(520, FLT_MAX));
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize))
    return;
  if (!m->np_moderation_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  if (tessil_moderation_count() < 1) {
    ImGui::TextColored(vec(th.text_muted), "%s", T("Nobody is ignored or blocked."));
    ImGui::TextColored(vec(th.text_muted), "%s", T("Right-click a player's name to add one."));
  } else {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(vec(th.text_muted), "%s",
                       T("Names are only labels -- the list follows the account, so renaming does not escape it."));
    ImGui::PopTextWrapPos();
    if (ImGui::BeginTable("##mod_list", 3)) {
      ImGui::TableSetupColumn(T("Player"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(T("State"), ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      const int count = tessil_moderation_count();
      for (int i = 0; i < count; ++i) {
        char id[TESSIL_MODERATION_ID_BYTES], name[TESSIL_MODERATION_LABEL_BYTES];
        int level = 0;
        // An entry that cannot be read is skipped before PushID, so the id stack stays balanced.
        if (!tessil_moderation_get(i, id, sizeof id, name, sizeof name, &level)) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        char shown[128];
        emoji_display(name[0] ? name : T("(unknown)"), shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableNextColumn();
        if (level == 2) {
          ImGui::TextColored(vec(th.warn), "%s", T("Blocked"));
        } else {
          ImGui::TextColored(vec(th.text_muted), "%s", T("Ignored"));
        }
        ImGui::TableNextColumn();
        const bool removed = ImGui::Button(T("Remove"), ImVec2(84, 0));
        // Popped before the removal is handled, because the break below would otherwise leave the
        // id pushed. The break leaves only the loop, so EndTable still runs.
        ImGui::PopID();
        if (removed) {
          // The removal reorders the list: the rest is listed again next frame.
          tessil_moderation_set(id, name, 0);
          break;
        }
      }
      ImGui::EndTable();
    }
  }
  ImGui::Spacing();
  if (ImGui::Button(T("Close"), ImVec2(120, 0))) {
    m->np_moderation_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Without a table the default-constructed value is returned. draw_chat_panel tests each callback
// before calling it.
ChatPanelIo np_lobby_chat_io(const LauncherModel* m) {
  ChatPanelIo io;
  if (const TessilLauncherCNetplayCallbacks* t = table_of(m)) {
    io.user = t->user;
    io.send = t->lobby_chat_send;
    io.count = t->lobby_chat_count;
    io.get = t->lobby_chat_get;
  }
  return io;
}

void draw_chat_panel(LauncherModel* m, const LauncherTheme& th, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* send_failed_text,
                     char* input, unsigned* last_sequence, bool* refocus) {
  // The caller owns these three and must keep them from frame to frame, one set for each chat. The
  // input buffer must hold at least kInput bytes, since ImGui is told that size.
  if (!m || !input || !last_sequence || !refocus) return;
  constexpr size_t kInput = 256;
  ImGui::PushID(id ? id : "chat");
  ImGui::TextColored(vec(th.accent2), "%s", T(title ? title : ""));
  ImGui::Spacing();

  const int count = io.count ? io.count(io.user) : 0;
  // The log takes the height left above the input row. With 300 available and a frame height of 20
  // it gets 270; with 90 it would get 60 and is raised to 80.
  float log_h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10);
  if (log_h < 80) log_h = 80;
  ImGui::BeginChild("##chat_log", ImVec2(0, log_h), true);
  ImGui::PushTextWrapPos(0.0f);
  unsigned seen = 0;
  if (count < 1) {
    ImGui::TextColored(vec(th.text_muted), "%s", T(empty_text ? empty_text : ""));
  } else {
    for (int i = 0; i < count; ++i) {
      TessilLauncherCNetplayChatMessage msg;
      std::memset(&msg, 0, sizeof msg);
      if (!io.get || !io.get(io.user, i, &msg)) continue;
      // The host's record is outside input: make every text terminated before use.
      msg.sender[sizeof msg.sender - 1] = '\0';
      msg.message_id[sizeof msg.message_id - 1] = '\0';
      msg.account[sizeof msg.account - 1] = '\0';
      msg.text[sizeof msg.text - 1] = '\0';
      // Taken before the ignore check, so a hidden message also counts as seen. After the loop it
      // holds the sequence of the last record that could be read, or 0 if there was none.
      seen = static_cast<unsigned>(msg.sequence);
      char text[640];
      emoji_display(msg.text, text, sizeof text);
      ImGui::PushID(i);
      // System lines have no sender and no menu. The player's own lines are shown whatever the
      // moderation list says, and other players' lines are left out when their account is ignored.
      if (msg.system) {
        ImGui::TextColored(vec(th.text_muted), "%s", text);
      } else if (msg.self || !tessil_moderation_is_ignored(msg.account)) {
        char sender[128];
        emoji_display(msg.sender[0] ? msg.sender : "?", sender, sizeof sender);
        ImGui::TextColored(vec(msg.self ? th.good : th.accent), "%s", sender);
        if (!msg.self) np_player_menu(m, th, msg.account, msg.sender, msg.message_id);
        ImGui::SameLine();
        ImGui::TextUnformatted(text);
      }
      ImGui::PopID();
    }
  }
  // Compared for difference and not for growth, so a log that restarts at a lower sequence is
  // followed too.
  if (seen != *last_sequence) {
    // Follow new messages; otherwise the player's scroll position is kept.
    ImGui::SetScrollHereY(1.0f);
    *last_sequence = seen;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();

  float field_w = ImGui::GetContentRegionAvail().x - 80;
  if (field_w < 40) field_w = 40;
  // The focus request applies to the next widget, so it must come before the field. Enter takes
  // the focus out of the field; the flag set then gives it back on the next frame.
  if (*refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = false;
  }
  ImGui::SetNextItemWidth(field_w);
  const bool entered = ImGui::InputTextWithHint(
      "##chat_edit", T(hint ? hint : ""), input, kInput,
      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit, emoji_input_callback);
  ImGui::SameLine();
  const bool clicked = ImGui::Button(T("Send"), ImVec2(72, 0));
  if (entered) *refocus = true;
  if (entered || clicked) {
    // Only spaces are trimmed, and a blank line is not sent. For two spaces, "hi" and two spaces,
    // start is 2 and end moves from 6 to 4, which leaves "hi".
    size_t start = 0;
    size_t end = strnlen(input, kInput - 1);
    while (start < end && input[start] == ' ') ++start;
    if (start < end) {
      while (end > start && input[end - 1] == ' ') --end;
      input[end] = '\0';
      char restored[1024];
      emoji_restore(input + start, restored);
      // What is sent holds at most the field's 255 bytes, never half a character.
      cut_utf8(restored, kInput - 1);
      const int32_t r = io.send ? io.send(io.user, restored) : -1;
      // The field is emptied only once the send is accepted, so a failed message stays there to be
      // sent again.
      if (r == 0) {
        input[0] = '\0';
      } else {
        np_set_text(m->np_status, T(send_failed_text ? send_failed_text : ""));
      }
    }
  }
  ImGui::PopID();
}

}  // namespace cvx::launcher_ui
