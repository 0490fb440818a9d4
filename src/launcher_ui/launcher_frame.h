// The launcher frame and the loop's pieces that the screens and tests share.
#pragma once

#include <SDL.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/mod_commit_job.h"

namespace cvx::launcher_ui {

// The theme of the running window, for widgets that take no theme argument.
extern const LauncherTheme* g_th;

// Texts of the game info the frame shows and the model does not carry.
void set_frame_game_info(const char* credits_text, const char* assist_note = nullptr);

void draw_ui(LauncherModel* model, const LauncherTheme* theme, float width);

// The view buttons of the header: their labels (at most 4) and how far the row starts from the
// right edge of the content region. Returns the count.
int view_button_row(const LauncherModel* model, const char* labels[4], float* start_from_right);

// The registry entry for `id` when the profile's panel list names it and its test passes.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model);

// What start-up could not use of the player's own files, in the warning colour with its Dismiss
// button; nothing while there is no notice.
void draw_host_notice(LauncherModel* model, const LauncherTheme* theme);
// `text` in lines no wider than `room` with the current font, broken after a space or a path
// separator (the notice's long paths split between folders, not inside a name).
std::string wrap_at_separators(const char* text, float room);

// The lobby view's header label: the listed mod features that are on, or "LOBBY" without mods.
std::string lobby_mods_label(const LauncherModel* model);

// The Join Direct button's rule: a host IP and a port of digits whose value is 1..65535.
bool join_direct_enabled(const char* host_ip, const char* port);

// Inside the body child, after the view: when the game panel asked to reveal its disc note, the
// request is taken and the body scrolls just enough (10 pixels of margin) to show the note.
void scroll_disc_note_into_view();

// Pointer events in window points become logical units.
void scale_pointer_event(SDL_Event* event, float pointer_ratio);

// The mod-binding capture the mod screens arm; the loop fills it.
struct ModBindingCapture {
  int mode = 0;  // 0 not capturing
  int a = 0, b = 0;
  bool allow_wheel = false;
  char text[32] = {};
};
extern ModBindingCapture s_mod_binding_capture;
// True when the capture took (swallowed) the event.
bool mod_binding_capture_offer(const SDL_Event* event);

}  // namespace cvx::launcher_ui
