// The launcher frame and the loop's pieces that the screens and tests share.
#pragma once

#include <SDL.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher_ui/launcher_backend.h"

namespace cvx::launcher_ui {

// The theme of the running window, for widgets that take no theme argument.
extern const LauncherTheme* g_th;

// The launch commit's active flag, shared with its worker (the commit job itself belongs to the
// mod screens).
extern std::atomic<bool> g_launch_commit_active;

// The launch commit job the main loop runs beside the frame: its worker (the mod screens' commit)
// is `work`; the loop starts it when `start_requested` is set, shows its window while
// g_launch_commit_active is set and settles the result once `done` is set. Every flag the worker
// touches is atomic; progress, texts and errors are read and written under `lock`.
struct LaunchCommit {
  std::mutex lock;
  float progress = -1.0f;            // under lock; negative: indeterminate
  std::string progress_text;         // under lock
  std::string error;                 // under lock: the job's error text
  std::string preparation_error;     // under lock: the preparation's error text
  std::atomic<bool> start_requested{false}, done{false}, cancel{false}, cancellable{false},
      launch_after{false}, ok{false};
  std::function<bool(LaunchCommit&)> work;
  std::thread thread;

  // Arms the job: the loop starts it after this frame is drawn.
  void arm(std::function<bool(LaunchCommit&)> fn, bool launch_after_done, bool can_cancel);
  // Starts the worker thread; a thread that cannot be created ends the job with its reason.
  void start();
};
// The loop's job while the loop runs, null otherwise.
extern LaunchCommit* s_launch_commit;

// Texts of the game info the frame shows and the model does not carry.
void set_frame_game_info(const char* credits_text, const char* assist_note = nullptr);

void draw_ui(LauncherModel* model, const LauncherTheme* theme, float width);

// The view buttons of the header: their labels (at most 4) and how far the row starts from the
// right edge of the content region. Returns the count.
int view_button_row(const LauncherModel* model, const char* labels[4], float* start_from_right);

// The registry entry for `id` when the profile's panel list names it and its test passes.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model);

// The lobby view's header label: the listed mod features that are on, or "LOBBY" without mods.
std::string lobby_mods_label(const LauncherModel* model);

// The Join Direct button's rule: a host IP and a port of digits whose value is 1..65535.
bool join_direct_enabled(const char* host_ip, const char* port);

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
