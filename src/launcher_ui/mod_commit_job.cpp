// The launch commit job, its preparation tracker and the loop's steps around them.
#include "launcher_ui/mod_commit_job.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "launcher/launcher_services.h"
#include "launcher_ui/imgui_compat.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"

namespace cvx::launcher_ui {

// Runs a mod provider's slow commit on a worker thread and brings its outcome back to the
// interface thread. PLAY and idle frames ask the provider whether the game path is ready; if it is
// not, the job is armed, and its worker starts later through launch_commit_start_pending. While
// the job counts as running, the window polls its progress, and launch_commit_settle joins the
// worker before turning the result into a launch, a failure on the Mods view or a close. Worker
// and interface thread share the job's atomics, its locked progress fields and the error text.
LauncherModPreparation* s_launch_commit = nullptr;

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Cuts text that does not fit and always terminates it: the 1024-byte progress buffer keeps at
// most 1023 bytes. Null becomes an empty string.
void copy_text(char* out, std::size_t size, const char* text) {
  std::snprintf(out, size, "%s", text ? text : "");
}

// A failure text: the given one, or the default when it is null or empty.
const char* or_failed(const char* text) { return text && *text ? text : tr("The mod operation failed."); }

}  // namespace

bool launch_commit_active() { return s_launch_commit && s_launch_commit->job.running; }

// ---- LauncherModCommitJob ------------------------------------------------------------------------

LauncherModCommitJob::~LauncherModCommitJob() {
  // Only a commit that takes the progress callback can learn of the cancel. With a plain commit
  // the join below waits for the whole run; it cannot be left out, since destroying a joinable
  // std::thread terminates the program.
  if (commit_with_progress) cancel_requested = true;
  if (worker.joinable()) worker.join();
}

// The cancel flag is tested on entry and again after the update, so a cancel that arrives while
// the text is being copied is already answered by this call.
int32_t LauncherModCommitJob::report(void* context, float fraction, const char* text) {
  auto* job = static_cast<LauncherModCommitJob*>(context);
  if (!job || job->cancel_requested.load()) return 0;
  {
    // std::mutex::lock raises std::system_error when it cannot be taken.
    std::lock_guard<std::mutex> hold(job->lock);
    // Values that cannot be drawn become -1, the unknown state: 0.5 is kept, 1.5 turns into -1.
    // NaN needs its own test because it compares false with both bounds.
    job->progress = (std::isnan(fraction) || fraction < 0.0f || fraction > 1.0f) ? -1.0f : fraction;
    copy_text(job->progress_text, sizeof job->progress_text, text);
  }
  return job->cancel_requested.load() ? 0 : 1;
}

// No exception may leave this function, since one escaping a thread's body ends the program. Each
// path therefore ends in an error text and the two flags at the bottom.
void LauncherModCommitJob::run() {
  // Runs on the worker: no interface calls here, only the provider and the job's own fields.
  auto or_default = [this](const char* text) { return text && *text ? text : text_failed.c_str(); };
  bool ok = false;
  try {
    int32_t result = 0;
    // The entry with progress is preferred when the provider has both. With neither, result stays
    // 0 and the run counts as failed.
    if (commit_with_progress) result = commit_with_progress(user, game_path.c_str(), &LauncherModCommitJob::report, this);
    else if (commit) result = commit(user, game_path.c_str());
    ok = result != 0;
    // The provider is asked for its error on this same thread, directly after the commit, and
    // inside the try so that a throwing error entry is caught too.
    if (!ok) copy_text(error, sizeof error, or_default(error_fn ? error_fn(user) : nullptr));
  } catch (const std::exception& e) {
    ok = false;
    copy_text(error, sizeof error, or_default(e.what()));
  } catch (...) {
    ok = false;
    copy_text(error, sizeof error, text_raised.c_str());
  }
  succeeded = ok;
  finished = true;
}

void LauncherModCommitJob::start() {
  // Cleared before the thread is created, so a later frame does not start the same job twice.
  start_pending = false;
  try {
    worker = std::thread([this] { run(); });
  } catch (const std::exception& e) {
    // With no thread created, worker stays unjoinable and running stays true. launch_commit_settle
    // then skips the join and reports this like any other failed run.
    copy_text(error, sizeof error, or_failed(e.what()));
    succeeded = false;
    finished = true;
  }
}

void LauncherModCommitJob::snapshot(float* fraction, std::string* text) {
  std::lock_guard<std::mutex> hold(lock);
  if (fraction) *fraction = progress;
  if (text) *text = progress_text;
}

// ---- LauncherModPreparation ----------------------------------------------------------------------

bool LauncherModPreparation::observe(const TessilLauncherCModProvider* p, const char* game_path, uint64_t rev) {
  try {
    // Copied first because the allocation can throw; on failure the previous observation stays as
    // it was. Success clears failed, so a caller that wants to record a failure must set it after
    // this call.
    key = game_path ? game_path : "";
  } catch (const std::exception& e) {
    copy_text(error, sizeof error, or_failed(e.what()));
    return false;
  }
  provider = p;
  revision = rev;
  observed = true;
  failed = false;
  return true;
}

bool LauncherModPreparation::read_revision(const TessilLauncherCModProvider* p, uint64_t* out) {
  try {
    // A provider without a revision entry counts as revision 0. When the call throws, the output
    // is left untouched and failed is set.
    const uint64_t rev = p && p->prepare_revision ? p->prepare_revision(p->user) : 0;
    if (out) *out = rev;
    return true;
  } catch (const std::exception& e) {
    copy_text(error, sizeof error, or_failed(e.what()));
  } catch (...) {
    copy_text(error, sizeof error, tr("The mod preparation callback raised an exception."));
  }
  failed = true;
  return false;
}

bool LauncherModPreparation::arm(const TessilLauncherCModProvider* p, const char* game_path) {
  // A running job is never re-armed, because its worker reads the fields filled in below without a
  // lock.
  if (job.running || !p || !p->commit) return false;
  try {
    job.game_path = game_path ? game_path : "";
  } catch (const std::exception& e) {
    // This goes to the job's error, not the tracker's; show_failure falls back to it when the
    // tracker's is empty.
    copy_text(job.error, sizeof job.error, or_failed(e.what()));
    return false;
  }
  job.text_failed = tr("The mod operation failed.");
  job.text_raised = tr("The mod operation raised an exception.");
  job.commit = p->commit;
  job.commit_with_progress = p->commit_with_progress;
  job.error_fn = p->error;
  job.user = p->user;
  job.cancel_requested = false;
  {
    std::lock_guard<std::mutex> hold(job.lock);
    job.progress_text[0] = '\0';
    job.progress = -1.0f;
  }
  job.error[0] = '\0';
  job.succeeded = false;
  job.finished = false;
  job.running = true;
  job.start_pending = true;
  return true;
}

int LauncherModPreparation::request(const TessilLauncherCModProvider* p, const char* game_path, bool after) {
  // Emptied so that an old text cannot hide the job's error in show_failure.
  error[0] = '\0';
  if (!p || !p->prepare_status) {
    copy_text(error, sizeof error, tr("The mod operation failed."));
    return 3;
  }
  int32_t status = 0;
  try {
    // The provider answers 1 when the path is ready and 0 when a commit is needed; other values
    // are failures explained by its error entry.
    status = p->prepare_status(p->user, game_path ? game_path : "");
  } catch (const std::exception& e) {
    copy_text(error, sizeof error, or_failed(e.what()));
    failed = true;
    return 3;
  } catch (...) {
    copy_text(error, sizeof error, tr("The mod preparation callback raised an exception."));
    failed = true;
    return 3;
  }
  if (status == 1) return 1;
  if (status != 0) {
    copy_text(error, sizeof error, or_failed(p->error ? p->error(p->user) : nullptr));
    return 3;
  }
  launch_after = after;
  if (job.running || !p->commit) return 3;
  return arm(p, game_path) ? 2 : 3;
}

// ---- The loop's steps ----------------------------------------------------------------------------

bool mod_provider_prepares(const TessilLauncherCModProvider* p) {
  return p && p->prepare_version != 0 && p->commit && p->prepare_status && p->prepare_revision;
}

namespace {

// A failure reaches the player on the Mods view.
void show_failure(LauncherModel* m, const LauncherModPreparation* prep) {
  copy_text(m->mod_status, sizeof m->mod_status, prep->error[0] ? prep->error : prep->job.error);
  launcher_model_set_view(m, 4);
}

}  // namespace

// A false return means the failure was already put on the Mods view. True covers both an immediate
// start, with exit_request set to 1, and a run still to be waited for.
bool launch_commit_play(LauncherModel* m, LauncherModPreparation* prep) {
  const char* rom = launcher_model_effective_rom_path(m);
  if (!rom) rom = "";
  if (prep->job.running) return true;  // the launch waits for the run in progress
  prep->failed = false;
  prep->error[0] = '\0';
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->commit) {
    // Nothing to commit; the BIOS is still checked at the last moment.
    if (!mod_commit_launch(m)) {
      launcher_model_set_view(m, 4);
      return false;
    }
    m->mod_status[0] = '\0';
    m->exit_request = 1;
    return true;
  }
  if (m->resume_mode || p->prepare_version == 0) {
    // Synchronous commit: the one the Mods screens own (it also checks the BIOS again).
    if (mod_commit_launch(m)) {
      m->mod_status[0] = '\0';
      m->exit_request = 1;
      return true;
    }
    copy_text(prep->error, sizeof prep->error, or_failed(m->mod_status));
  } else if (!p->prepare_status || !p->prepare_revision) {
    // Preparation without a status question: always run the commit on the worker.
    prep->launch_after = true;
    if (prep->arm(p, rom)) return true;
  } else {
    uint64_t rev = 0;
    // The revision is read before the status question and recorded with the path, so idle frames
    // do not ask again for the same state, while a later revision change is still noticed.
    if (prep->read_revision(p, &rev) && prep->observe(p, rom, rev)) {
      const int r = prep->request(p, rom, true);
      if (r == 1) {
        m->mod_status[0] = '\0';
        m->exit_request = 1;
        return true;
      }
      // Here 2 means that the job was armed: the launch continues from launch_commit_settle.
      if (r != 3) return true;
    }
  }
  show_failure(m, prep);
  return m->exit_request == 1 || prep->job.running;
}

void launch_commit_idle(LauncherModel* m, LauncherModPreparation* prep) {
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!mod_provider_prepares(p)) return;
  const char* rom = launcher_model_effective_rom_path(m);
  if (!rom || !*rom) return;
  // Worked out before observe() overwrites the provider and key it compares.
  const bool same = prep->observed && prep->provider == p && prep->key == rom;
  if (same && prep->failed) return;  // not retried until the provider or the path changes
  uint64_t rev = 0;
  if (!prep->read_revision(p, &rev)) {
    // observe() clears failed and may write its own error, so the reason is saved and both are
    // restored afterwards. The recorded failure keeps later idle frames from calling the throwing
    // entry again.
    const std::string reason = prep->error;
    prep->observe(p, rom, 0);
    prep->failed = true;
    copy_text(prep->error, sizeof prep->error, reason.c_str());
    show_failure(m, prep);
    return;
  }
  // With revision 7 recorded, an answer of 7 ends the frame here; 8 records the new revision and
  // asks for the status again.
  if (same && prep->revision == rev) return;
  if (!prep->observe(p, rom, rev)) {
    show_failure(m, prep);
    return;
  }
  const int r = prep->request(p, rom, false);
  if (r == 1) {
    m->mod_status[0] = '\0';
  } else if (r == 3) {
    // request() sets this itself only for exceptions; here it also covers a failure status or a
    // job that could not be armed.
    prep->failed = true;
    show_failure(m, prep);
  }
}

void launch_commit_start_pending(LauncherModPreparation* prep, bool quitting) {
  if (!prep->job.start_pending) return;
  if (quitting) prep->close_when_finished = true;
  prep->job.start();
}

CommitOutcome launch_commit_settle(LauncherModel* m, LauncherModPreparation* prep, bool close_wanted) {
  LauncherModCommitJob& job = prep->job;
  if (!job.running || !job.finished.load()) return CommitOutcome::kNone;
  // Joined before running is cleared, because arm() accepts a new job from then on and start()
  // must not assign over a joinable thread.
  if (job.worker.joinable()) job.worker.join();
  job.running = false;
  // A wanted close comes before the result: neither a success nor a failure touches the model.
  if (close_wanted) return CommitOutcome::kClose;
  bool ok = job.succeeded.load();
  // A cancel overrides success, so a commit that completed anyway does not start the game after
  // the player pressed Cancel.
  if (job.cancel_requested.load()) {
    copy_text(prep->error, sizeof prep->error, tr("Preparation canceled."));
    ok = false;
  }
  if (!ok) {
    prep->failed = true;
    show_failure(m, prep);
    launcher_model_launch_finish(m, 0);
    return CommitOutcome::kFailed;
  }
  m->mod_status[0] = '\0';
  if (prep->launch_after) {
    m->exit_request = 1;
    return CommitOutcome::kPlay;
  }
  return CommitOutcome::kDone;
}

void draw_launch_commit_window(LauncherModPreparation* prep, bool close_wanted) {
  LauncherModCommitJob& job = prep->job;
  const bool cancellable = job.commit_with_progress != nullptr;
  // Set again on each frame while a close is wanted. A commit without progress cannot be
  // interrupted, so the window stays until it ends.
  if (close_wanted && cancellable) job.cancel_requested = true;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(420, 0));
  if (g_th) ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(g_th->background));
  ImGui::Begin("Preparing game##launch_commit", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted(tr("Preparing your game..."));
  float progress = -1.0f;
  std::string text;
  // Works on copies, so the lock is not held while drawing and the worker's reports are not
  // delayed.
  job.snapshot(&progress, &text);
  if (progress < 0) progress_bar_indeterminate(ImVec2(-1, 12), -static_cast<float>(ImGui::GetTime()));
  else ImGui::ProgressBar(progress, ImVec2(-1, 12), "");
  if (!text.empty()) ImGui::TextWrapped("%s", text.c_str());
  ImGui::TextWrapped("%s", tr(close_wanted ? "Closing when preparation finishes."
                                           : "Checking and preparing your selected content. Please wait."));
  if (cancellable && !job.cancel_requested.load()) {
    if (ImGui::Button(tr("Cancel"))) job.cancel_requested = true;
  } else if (job.cancel_requested.load()) {
    ImGui::TextUnformatted(tr("Canceling preparation..."));
  }
  ImGui::End();
  if (g_th) ImGui::PopStyleColor();
}

}  // namespace cvx::launcher_ui
