// The netplay and lobby screens' shared functions: taking a settled match, the host's error
// codes, the local seat and memory card, the player menu with message reports, and the chat
// panel. Everything goes through the host's netplay table (model->netplay); without one each
// function does nothing or gives its fallback answer.
#pragma once

#include <cstddef>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_table.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

// Copies a text into a fixed field of the netplay records, cut at a character boundary when it
// does not fit.
template <size_t N>
void np_set_text(char (&dst)[N], const char* text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n > N - 1) {
    n = N - 1;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  std::memmove(dst, text, n);
  dst[n] = '\0';
}

// Called when the host reports a ready match: takes the launch record, checks that this player
// can start, applies the lobby's mods and ends the launcher so the game starts with the record.
void np_try_launch(LauncherModel* model);
// Turns the host's last error code into the status line, modal flags and error texts, and
// clears it so each code is handled once.
void np_ingest_last_error(LauncherModel* model, const TessilLauncherCNetplayCallbacks* table);
// The local player's seat in the room; 0 when no rule finds one.
int np_guess_local_seat(const LauncherModel* model);
// Memory card 1 as the lobby reports it: -1 not a PlayStation profile, 0 switched off, 1 a card
// (or not inspected yet), else the inspection's verdict.
int np_local_memcard_has_card(const LauncherModel* model);
// A clickable card of the mode page, `width` wide and 150 high; true on the frame it is clicked.
// Leaves the cursor at its left edge, 164 pixels below its top.
// "Your display": the player's own view size of a netplay session (the others may choose another);
// shown on the Netplay page and in the lobby when the game offers two or more.
void np_view_combo(LauncherModel* m);
bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* description,
                  float width, bool accent);
// A read-only field whose text can be selected and copied.
void np_copyable_readonly_input(const char* label, char* text, size_t size, const LauncherTheme& theme);

// The right-click menu of a player name (online mode only): ignore, block, report the message
// (when a message id is given) and the moderation list.
void np_player_menu(LauncherModel* model, const LauncherTheme& theme, const char* account, const char* name,
                    const char* message_id);
// The "Ignored & Blocked" list, open while model->np_moderation_open is set; removes entries.
void draw_netplay_moderation_modal(LauncherModel* model, const LauncherTheme& theme);
// The "Report Message" modal; drawn every frame, open while model->np_report_open is set.
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme& theme);

// The host's three chat calls for one chat (lobby or server), with the table's user pointer.
struct ChatPanelIo {
  void* user = nullptr;
  int32_t (*send)(void* user, const char* text) = nullptr;  // 0 sent
  int32_t (*count)(void* user) = nullptr;
  int32_t (*get)(void* user, int32_t index, TessilLauncherCNetplayChatMessage* out) = nullptr;
};

// The lobby chat's calls from the table (all null without one).
ChatPanelIo np_lobby_chat_io(const LauncherModel* model);
// The scrolling chat log with its input line and "Send" button, in the remaining height.
// `input` holds 256 bytes.
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* send_failed_text,
                     char* input, unsigned* last_sequence, bool* refocus);

}  // namespace cvx::launcher_ui
