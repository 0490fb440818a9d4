// The launch commit: a provider whose commit is slow preparation work (prepare_version non-zero)
// gets its commit run on a worker thread while the loop shows the "Preparing game" window; the
// tracker remembers what was last prepared so idle frames ask the provider only when something
// changed. Providers without preparation (this program's) commit synchronously at PLAY.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "mods/launcher_mod_provider.h"

namespace cvx::launcher_ui {

struct LauncherModCommitJob {
  using CommitFn = int32_t (*)(void* user, const char* game_path);
  using ReportFn = int32_t (*)(void* context, float fraction, const char* text);
  using CommitProgressFn = int32_t (*)(void* user, const char* game_path, ReportFn report, void* context);
  using ErrorFn = const char* (*)(void* user);

  std::thread worker;
  // The worker's last write; the interface thread reads the outcome only after seeing it and
  // joining. Atomic so that polling it each frame is not a data race.
  std::atomic<bool> finished{false};
  // Set by the interface thread, read by the progress callback on the worker.
  std::atomic<bool> cancel_requested{false};
  std::mutex lock;                  // guards progress and progress_text
  float progress = -1.0f;           // -1 unknown, else 0..1
  char progress_text[1024] = {};
  bool running = false;             // armed or in progress: the loop shows the window
  bool start_pending = false;       // the loop starts the worker at the end of the frame
  std::atomic<bool> succeeded{false};
  CommitFn commit = nullptr;
  CommitProgressFn commit_with_progress = nullptr;
  ErrorFn error_fn = nullptr;
  void* user = nullptr;
  std::string game_path;
  char error[LAUNCHER_MESSAGE_MAX] = {};  // written by the worker before `finished`; whole, as it may name a path
  // The worker's default texts, translated on the interface thread when the job is armed (the
  // translation hook belongs to that thread).
  std::string text_failed = "The mod operation failed.";
  std::string text_raised = "The mod operation raised an exception.";

  LauncherModCommitJob() = default;
  LauncherModCommitJob(const LauncherModCommitJob&) = delete;
  LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
  ~LauncherModCommitJob();

  // The provider's progress callback (context: the job). 0 asks the provider to stop.
  static int32_t report(void* context, float fraction, const char* text);
  // Creates the worker; only for an armed job whose previous worker was joined. A thread that
  // cannot be created ends the job at once with the reason in `error`.
  void start();
  // The worker's body (public for the tests that run it inline).
  void run();
  // Copies progress and text under the lock.
  void snapshot(float* fraction, std::string* text);
};

struct LauncherModPreparation {
  LauncherModCommitJob job;
  const TessilLauncherCModProvider* provider = nullptr;
  std::string key;                  // game path of the last observation
  uint64_t revision = 0;
  bool observed = false;
  bool launch_after = false;        // the run was asked for by PLAY: play when it succeeds
  bool failed = false;              // not retried automatically for this observation
  char error[LAUNCHER_MESSAGE_MAX] = {};  // preparation error text (from the provider's answers)
  bool close_when_finished = false; // the player closed the launcher during the run

  bool observe(const TessilLauncherCModProvider* provider, const char* game_path, uint64_t revision);
  // 1 ready, 2 a run was armed, 3 failed (text in `error` or the job's error).
  int request(const TessilLauncherCModProvider* provider, const char* game_path, bool launch_after);
  bool read_revision(const TessilLauncherCModProvider* provider, uint64_t* revision);
  // Arms the job with the provider's commit entries (no status question first).
  bool arm(const TessilLauncherCModProvider* provider, const char* game_path);
};

// The loop's tracker while the loop runs, null otherwise.
extern LauncherModPreparation* s_launch_commit;
// A launch commit is armed or running: the loop shows only its window.
bool launch_commit_active();

// True when the provider prepares asynchronously and has every entry that needs.
bool mod_provider_prepares(const TessilLauncherCModProvider* provider);

// PLAY with the tracker (steps after the ROM patch): commits synchronously for providers without
// preparation, else asks the tracker. True when the game may start now or a run is in progress.
bool launch_commit_play(LauncherModel* model, LauncherModPreparation* prep);

// One idle frame's automatic preparation (the loop checks the frame-level conditions first).
void launch_commit_idle(LauncherModel* model, LauncherModPreparation* prep);

// At the end of a frame: starts an armed job. `quitting` makes the run close the launcher.
void launch_commit_start_pending(LauncherModPreparation* prep, bool quitting);

// What the loop does after a finished run was settled.
enum class CommitOutcome { kNone, kClose, kPlay, kFailed, kDone };
// When the job has finished: joins it, clears running and applies the outcome to the model.
CommitOutcome launch_commit_settle(LauncherModel* model, LauncherModPreparation* prep, bool close_wanted);

// The window drawn alone while the job runs; sets the cancel flag while a close is wanted.
void draw_launch_commit_window(LauncherModPreparation* prep, bool close_wanted);

}  // namespace cvx::launcher_ui
