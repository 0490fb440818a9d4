// Setup jobs: long host operations (disc preparation, rebuilds, FMV optimisation, BIOS
// preparation, build tools, importing content a mod needs) run one at a time on a detached worker thread while the window keeps
// drawing. The worker and the window share only the job record, and only under its lock: the
// worker publishes progress and completion there, the window copies them out each frame. The
// host's callbacks are copied into the record when the job starts, so the worker never reads the
// model the window is editing.
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/launcher_model_internal.h"
#include "mods/launcher_mod_provider.h"

namespace {

// The numbers also arrive as plain ints through lm_start_job_kind, so existing values must keep
// their meaning. Both switches over the kind send an unlisted number to disc preparation.
enum JobKind { kDisc = 0, kRebuild = 1, kToolchain = 2, kPgo = 3, kFmvTiming = 4, kBios = 5, kModImport = 6 };

// Must stay a plain record of arrays, numbers and pointers, because prepare_job clears it with
// memset; a member such as std::string would be corrupted by that. Texts are held by value, so the
// worker does not depend on buffers of the caller.
struct PrepJob {
  LauncherModel* model;  // the window's model; null once the window has taken the result
  // The game file, the BIOS or a prepared copy: paths as long as the model's own.
  char input[LAUNCHER_PATH_MAX];
  char output[LAUNCHER_PATH_MAX];
  char error[LAUNCHER_MESSAGE_MAX];
  char progress_text[256];
  char toolchain_zip[LAUNCHER_PATH_MAX];
  char mod_feature_id[96];
  char mod_resource_id[96];
  char mod_option_id[96];
  char mod_source_path[LAUNCHER_PATH_MAX];
  float progress;
  int32_t kind;
  int32_t toolchain_action;
  // 0 or 1 for most kinds; a mod import stores the provider's own number.
  int32_t result;
  // Set by the worker as its last act; the window reads the result, output and error only after
  // seeing it.
  int32_t done;
  // Raised by prep_progress_cb and lowered by the poll, so one report is copied to the model once.
  int32_t progress_new;
  int32_t running;  // a worker has been started and has not finished yet
  int32_t mod_import_pending;  // a mod import is prepared but its worker not started yet
  // The host callbacks the worker calls, copied from the model at the start.
  int32_t (*disc_prepare)(const char*, char*, int32_t, char*, int32_t);
  TessilLauncherCJobFn disc_prepare_progress, rebuild, pgo_optimize, fmv_timing_optimize;
  int32_t (*bios_prepare)(const char*, char*, int32_t, TessilLauncherCProgressFn, void*);
  int32_t (*toolchain_ensure)(int32_t, const char*, char*, int32_t, TessilLauncherCProgressFn, void*);
  void* mod_user;
  decltype(TessilLauncherCModProvider::feature_resource_import) mod_import;
};

// The single record for the whole process, which is why one job runs at a time even across models.
// Its static storage lets a detached worker go on using it after the window that started the job
// has gone.
PrepJob g_prep_job;
std::mutex g_prep_lock;

// Accepts null as an empty text, which the optional host texts and paths rely on.
void copy_bounded(char* dst, size_t size, const char* src) { safe_copy(dst, size, src ? src : ""); }

// Runs on the worker without holding the lock. The host's work can take long, and prep_progress_cb
// takes the same non-recursive mutex, so holding it here would block the first progress report
// forever. The window leaves output and error alone until done is set.
void run_job_callback(PrepJob* job) {
  job->output[0] = job->error[0] = '\0';
  job->result = 0;
  // Stays 0 when a callback is missing, so the job ends as a failure that carries the message
  // stored in its place.
  int32_t r = 0;
  auto with_progress = [&](TessilLauncherCJobFn fn, const char* missing) {
    if (fn)
      r = fn(job->input, job->output, sizeof job->output, job->error, sizeof job->error, prep_progress_cb, job);
    else
      copy_bounded(job->error, sizeof job->error, missing);
  };
  switch (job->kind) {
    case kRebuild:
      with_progress(job->rebuild, "No rebuild callback.");
      break;
    case kToolchain:
      if (job->toolchain_ensure) {
        // An empty zip path is passed as null, so the host can tell that no archive was chosen.
        r = job->toolchain_ensure(job->toolchain_action, job->toolchain_zip[0] ? job->toolchain_zip : nullptr,
                                  job->error, sizeof job->error, prep_progress_cb, job);
        // This callback has no output buffer, so a fixed text is stored on success.
        if (r) copy_bounded(job->output, sizeof job->output, "ok");
      } else {
        copy_bounded(job->error, sizeof job->error, "No toolchain ensure callback.");
      }
      break;
    case kPgo:
      with_progress(job->pgo_optimize, "No PGO optimize callback.");
      break;
    case kFmvTiming:
      with_progress(job->fmv_timing_optimize, "No FMV timing optimize callback.");
      break;
    case kModImport:
      // The provider's answer is kept as it is (not folded to 0 or 1).
      if (job->mod_import) {
        // With no import callback the result stays 0 and the error empty, and finish_job then
        // shows its own failure text.
        r = job->mod_import(job->mod_user, job->mod_feature_id, job->mod_resource_id, job->mod_option_id,
                            job->mod_source_path, job->input, prep_progress_cb, job, job->error, sizeof job->error);
      }
      job->output[sizeof job->output - 1] = '\0';
      job->error[sizeof job->error - 1] = '\0';
      // Leaves the function here, ahead of the folding to 0 or 1 at its end.
      job->result = r;
      return;
    case kBios:
      if (job->bios_prepare)
        r = job->bios_prepare(job->input, job->error, sizeof job->error, prep_progress_cb, job);
      else
        copy_bounded(job->error, sizeof job->error, "No BIOS prepare callback.");
      break;
    default:  // disc preparation, and any kind this build does not know
      // The variant with progress is preferred; the plain one is used only when it is the only one
      // the host supplied.
      if (job->disc_prepare_progress)
        r = job->disc_prepare_progress(job->input, job->output, sizeof job->output, job->error, sizeof job->error,
                                       prep_progress_cb, job);
      else if (job->disc_prepare)
        r = job->disc_prepare(job->input, job->output, sizeof job->output, job->error, sizeof job->error);
      else
        copy_bounded(job->error, sizeof job->error, "No prepare callback.");
      break;
  }
  // Host callbacks may leave their buffers unterminated.
  job->output[sizeof job->output - 1] = '\0';
  job->error[sizeof job->error - 1] = '\0';
  // The host may return any non-zero number for success; it is folded to 1 here.
  job->result = r != 0;
}

void prep_thread_main(PrepJob* job) {
  run_job_callback(job);
  // The lock makes the result and texts written before it visible to the window once that sees
  // done. Both flags change together, so no other thread finds a job that is finished and still
  // running.
  std::lock_guard<std::mutex> lock(g_prep_lock);
  job->done = 1;
  job->running = 0;
}

void clear_reveal(LauncherModel* m) {
  // Clearing the remembered text lets the same message, if it comes up again in a later job, count
  // as a new error.
  m->job_error_revealed[0] = '\0';
  m->job_error_reveal_count = 0;
}

// Starts the worker on the prepared record; on failure the job ends with the fixed message.
bool launch_worker(LauncherModel* m) {
  try {
    // The thread is detached, so nobody joins it; its end is known only through done. The
    // constructor throws system_error when the system cannot create a thread.
    std::thread(prep_thread_main, &g_prep_job).detach();
  } catch (const std::system_error&) {
    {
      std::lock_guard<std::mutex> lock(g_prep_lock);
      // Without this reset the record would look busy for good and prepare_job would refuse every
      // later job.
      g_prep_job.running = 0;
      g_prep_job.model = nullptr;
    }
    m->job_running = 0;
    safe_copy(m->job_error, "Failed to start prepare thread.");
    m->job_text[0] = '\0';
    return false;
  }
  return true;
}

// Prepares the record and the model's job display; the worker is started by the caller (at once,
// or for a mod import at the end of the frame). `fill` completes the record under the lock.
template <typename Fill>
bool prepare_job(LauncherModel* m, int kind, const char* input, const char* title, const char* text, Fill fill) {
  // A cut input would prepare another file: refused with a line instead.
  if (!lm_path_fits(input, sizeof g_prep_job.input, "job's input")) return false;
  {
    // Held from the busy check until the record is complete, so two starts cannot both find it
    // free, and no progress report can land in a half-filled record.
    std::lock_guard<std::mutex> lock(g_prep_lock);
    // A worker of an earlier model (a window closed mid-job) still owns the record.
    if (g_prep_job.running) return false;
    // Also clears done and the texts of the previous job; a leftover done would make the next poll
    // finish the new job at once.
    std::memset(&g_prep_job, 0, sizeof g_prep_job);
    PrepJob& j = g_prep_job;
    j.model = m;
    j.kind = kind;
    j.progress = -1.0f;
    copy_bounded(j.input, sizeof j.input, input);
    j.disc_prepare = m->disc_prepare;
    j.disc_prepare_progress = m->disc_prepare_progress;
    j.rebuild = m->rebuild;
    j.pgo_optimize = m->pgo_optimize;
    j.fmv_timing_optimize = m->fmv_timing_optimize;
    j.bios_prepare = m->bios_prepare;
    j.toolchain_ensure = m->toolchain_ensure;
    // Set before the thread exists, so a second start in between is already refused.
    j.running = 1;
    // Runs last so that the caller can override what was set above: a mod import puts running back
    // to 0 here.
    fill(j);
  }
  // From here on only the model is touched, which the worker never reads, so the lock is no longer
  // needed.
  m->job_running = 1;
  m->job_pulse = 0.0f;
  m->job_progress = -1.0f;
  m->job_error[0] = '\0';
  safe_copy(m->job_title, title);
  safe_copy(m->job_text, text);
  clear_reveal(m);
  return true;
}

// Prepares the record and starts the worker; false when nothing was started.
bool start_job(LauncherModel* m, int kind, const char* input, const char* title, const char* text,
               const char* toolchain_zip = nullptr, int toolchain_action = 0) {
  const bool ready = prepare_job(m, kind, input, title, text, [&](PrepJob& j) {
    copy_bounded(j.toolchain_zip, sizeof j.toolchain_zip, toolchain_zip);
    j.toolchain_action = toolchain_action;
  });
  // No thread is started when the record could not be prepared, for instance because an earlier
  // worker still owns it.
  return ready && launch_worker(m);
}

const char* or_default(const char* host_text, const char* fallback) {
  // An empty text from the host counts as none given, the same as null.
  return lm_empty(host_text) ? fallback : host_text;
}

// True when the player left setup for a BIOS job or when media is required. Callers clear
// setup_left_for_bios only after asking.
bool setup_wanted_again(LauncherModel* m) { return m->setup_left_for_bios || m->setup_media_required; }

void show_setup_again(LauncherModel* m) {
  m->setup_active = 1;
  // Marks the build-tools step as done, so setup comes back at the media steps instead of at the
  // tools.
  m->setup_toolchain_done = 1;
}

// Success here already means a non-empty output path; finish_job checks that before the call.
void finish_disc_job(LauncherModel* m, bool ok, const char* output, const char* error) {
  if (ok) {
    // The prepared copy becomes the loaded file, so the build started below works on it and not on
    // the file the player picked.
    launcher_model_set_rom(m, output);
    m->job_error[0] = '\0';
    // Chains straight into the build. This works because the poll cleared job_running and released
    // the lock before calling. A pending BIOS switch stays open here and is made final or undone
    // by finish_build_job.
    if (m->build_after_prepare && m->rebuild) {
      safe_copy(m->job_text, or_default(m->disc_ready_text, "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6"));
      start_job(m, kRebuild, m->rom_path, "", or_default(m->build_progress_text, "Building game\xE2\x80\xA6"));
      return;
    }
    lm_bios_switch_final(m);
    m->setup_left_for_bios = 0;
    m->media_confirmed = 1;
    safe_copy(m->job_text, or_default(m->disc_ready_text, "Disc ready."));
    return;
  }
  // A failed job also takes back a BIOS choice that was waiting for it, so the settings do not
  // keep half of a change.
  lm_bios_switch_undo(m);
  m->job_text[0] = '\0';
  safe_copy(m->job_error, error[0] ? error : "Disc prepare failed.");
  // Must stand before the next line clears setup_left_for_bios, which the question depends on.
  if (setup_wanted_again(m)) show_setup_again(m);
  m->setup_left_for_bios = 0;
  if (lm_is_disc_system(m)) {
    const bool refused_before = m->disc_verdict == 3;
    lm_run_verify(m);
    const bool refused_now = m->disc_verdict == 3;
    // The mark is set when the refusal is new and kept while the refusal lasts. Verdict 3 now but
    // not before gives 1; 3 both times leaves the mark as it was; any other verdict now clears it.
    m->disc_refusal_kept = refused_now && (m->disc_refusal_kept || !refused_before);
  }
}

// Shared end of the three kinds that produce a build; kind only selects the wording. As with the
// disc job, an empty output has already been counted as failure by the caller.
void finish_build_job(LauncherModel* m, int kind, bool ok, const char* output, const char* error) {
  if (!ok) {
    lm_bios_switch_undo(m);
    m->job_text[0] = '\0';
    const char* fallback = kind == kPgo ? "FMV optimize failed." : kind == kFmvTiming ? "FMV timing apply failed." : "Rebuild failed.";
    safe_copy(m->job_error, error[0] ? error : fallback);
    return;
  }
  // Kept apart from rom_path: the build's result does not replace the selected game file.
  safe_copy(m->prepared_path, output);
  lm_bios_switch_final(m);
  m->setup_left_for_bios = 0;
  m->media_confirmed = 1;
  m->job_error[0] = '\0';
  if (m->restart_after_build) {
    safe_copy(m->job_text, kind == kPgo        ? "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6"
                           : kind == kFmvTiming ? "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"
                                                : "Build complete \xE2\x80\x94 restarting\xE2\x80\xA6");
    // Set only for hosts that want a restart. Without it the player stays in the launcher and sees
    // the completion text.
    m->exit_request = 3;
  } else {
    safe_copy(m->job_text, kind == kPgo        ? or_default(m->pgo_done_text, "FMV optimize complete.")
                           : kind == kFmvTiming ? or_default(m->fmv_timing_done_text, "FMV timing applied.")
                                                : or_default(m->build_done_text, "Build complete."));
  }
}

// Called by the poll with local copies of the texts and without the lock, so a branch may start
// the next job.
void finish_job(LauncherModel* m, int kind, bool ok, const char* output, const char* error) {
  switch (kind) {
    case kModImport:
      m->job_title[0] = '\0';
      m->job_text[0] = '\0';
      // The outcome goes to mod_status, and job_error is left alone. The provider's own error text
      // is preferred over the fixed one.
      safe_copy(m->mod_status, ok ? "Content imported. Changes apply on PLAY."
                               : error[0] ? error
                                          : "Content import failed; previous selection retained.");
      break;
    case kToolchain:
      m->job_title[0] = '\0';
      if (ok) {
        safe_copy(m->job_text, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
        m->toolchain_ok = 1;
        // An earlier decision to keep the old version does not carry over to the newly installed
        // tools.
        m->toolchain_keep_current = 0;
        m->setup_toolchain_done = 1;
        m->job_error[0] = '\0';
      } else {
        m->job_text[0] = '\0';
        safe_copy(m->job_error, error[0] ? error : "Toolchain install failed.");
      }
      break;
    case kBios:
      m->job_title[0] = '\0';
      if (ok) {
        // The switch is made final before the status is refreshed, so the refresh sees the stored
        // choice.
        lm_bios_switch_final(m);
        launcher_model_refresh_bios_status(m);
        m->job_error[0] = '\0';
        safe_copy(m->job_text, or_default(m->bios_ready_text, "BIOS ready."));
      } else {
        lm_bios_switch_undo(m);
        m->job_text[0] = '\0';
        safe_copy(m->job_error, error[0] ? error : "BIOS prepare failed.");
      }
      // Setup comes back after success as well as after failure, since the other steps may still
      // be open.
      if (setup_wanted_again(m)) show_setup_again(m);
      m->setup_left_for_bios = 0;
      break;
    case kRebuild:
    case kPgo:
    case kFmvTiming:
      // A host that reports success without naming an output is treated as failed, because there
      // would be no path to store.
      finish_build_job(m, kind, ok && output[0], output, error);
      break;
    default:
      finish_disc_job(m, ok && output[0], output, error);
      break;
  }
}

bool has_loaded_file(const LauncherModel* m) { return m->rom_loaded && m->rom_path[0]; }

// The accept step of the two FMV confirmations: closes the dialog and starts the job on the
// loaded file, or says that one is needed.
void confirm_accept(LauncherModel* m, uint8_t* open_flag, const char* missing, int kind, const char* title,
                    const char* text) {
  *open_flag = 0;
  // The dialog is closed even when a running job keeps the new one from starting.
  if (m->job_running) return;
  if (!has_loaded_file(m)) {
    safe_copy(m->job_error, missing);
    return;
  }
  start_job(m, kind, m->rom_path, title, text);
}

}  // namespace

extern "C" {

void prep_progress_cb(void* job_ptr, float progress, const char* text) {
  PrepJob* job = static_cast<PrepJob*>(job_ptr);
  if (!job) return;
  // Runs on the worker thread while the window may be polling, hence the lock. The host gets this
  // function together with the job pointer, which must be passed back as it was given.
  std::lock_guard<std::mutex> lock(g_prep_lock);
  job->progress = progress;
  // A report without text keeps the previous line, so a host can move the bar without repeating
  // its message.
  if (!lm_empty(text)) copy_bounded(job->progress_text, sizeof job->progress_text, text);
  job->progress_new = 1;
}

int lm_start_job_kind(LauncherModel* m, int kind, const char* input) {
  // The callback for the kind is not checked here. If it is missing, the worker still runs and the
  // job ends with that kind's "No ... callback." message.
  if (!m || m->job_running) return 0;
  return start_job(m, kind, input, "", "");
}

int launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
  if (!m || m->job_running || lm_empty(path) || !(m->disc_prepare_progress || m->disc_prepare)) return 0;
  // Selects the file only if it is not the loaded one already, which avoids loading it a second
  // time.
  if (!m->rom_loaded || std::strcmp(path, m->rom_path) != 0) launcher_model_set_rom(m, path);
  // Done before the job starts, so it does not depend on how the preparation ends.
  lm_persist_setup_sidecars(m);
  return start_job(m, kDisc, path, "", or_default(m->disc_prepare_progress_text, "Preparing disc image\xE2\x80\xA6"));
}

int launcher_model_start_rebuild(LauncherModel* m) {
  if (!m || m->job_running || !m->rebuild) return 0;
  // The message goes to job_error, where the player sees it; a missing callback or a running job
  // returns 0 silently.
  if (!has_loaded_file(m)) {
    safe_copy(m->job_error, "Select a ROM before rebuilding.");
    return 0;
  }
  return start_job(m, kRebuild, m->rom_path, "", or_default(m->build_progress_text, "Building game\xE2\x80\xA6"));
}

int launcher_model_install_mod_package(LauncherModel* m, const char* archive, const char* installed_text) {
  if (!m || lm_empty(archive)) return 0;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->install) return 0;
  // Runs on the calling thread, not as a job, so the window waits until the provider returns.
  if (p->install(p->user, archive)) {
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s", installed_text ? installed_text : "");
    return 1;
  }
  // Asked for only after a failure; the text is copied at once into the model's own buffer.
  const char* err = p->error ? p->error(p->user) : nullptr;
  std::snprintf(m->mod_status, sizeof m->mod_status, "%s", err && *err ? err : "The mod operation failed.");
  return 0;
}

int launcher_model_set_mod_resource_path(LauncherModel* m, const char* package_id, const char* feature_id,
                                         const char* resource_id, const char* label, const char* path) {
  const TessilLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_resource_set_path || !package_id || !feature_id || !resource_id || !path) return 0;
  const char* name = label && *label ? label : resource_id;
  if (!p->feature_resource_set_path(p->user, package_id, feature_id, resource_id, path)) {
    const char* err = p->error ? p->error(p->user) : nullptr;
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s", err && *err ? err : "The mod operation failed.");
    return 0;
  }
  // The stored resource as the provider now reports it: its status is the check's verdict.
  auto r = std::make_unique<TessilLauncherCModResource>();
  bool found = false;
  // Both list functions are needed to look the resource up again. Without them the count is 0 and
  // the neutral "selected" text is shown.
  const int32_t n = p->feature_resource_count && p->feature_resource_get
                        ? p->feature_resource_count(p->user, package_id, feature_id)
                        : 0;
  for (int32_t i = 0; i < n && !found; ++i) {
    // The one buffer is reused for each entry, so it is cleared to keep an earlier entry's data
    // from being matched. It lives on the heap and not on the stack.
    std::memset(r.get(), 0, sizeof *r);
    if (!p->feature_resource_get(p->user, package_id, feature_id, i, r.get())) continue;
    // The provider may fill these fields without a terminator; they are ended before being
    // compared and printed.
    r->id[sizeof r->id - 1] = r->status[sizeof r->status - 1] = '\0';
    found = std::strcmp(r->id, resource_id) == 0;
  }
  // Three outcomes: ready with a status beginning "Installed" (its nine letters are compared, so
  // further text may follow) is reported as verified, not ready with a status shows that status,
  // and the rest says selected. All three return 1, because the path has already been stored.
  if (found && r->ready && std::strncmp(r->status, "Installed", 9) == 0)
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s verified. Changes apply on PLAY.", name);
  else if (found && !r->ready && r->status[0])
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s: %s", name, r->status);
  else
    std::snprintf(m->mod_status, sizeof m->mod_status, "%s selected. Changes apply on PLAY.", name);
  return 1;
}

// Only prepares the import. The worker starts in launcher_model_start_pending_mod_import, so the
// window can draw the job display first.
int launcher_model_import_mod_resource(LauncherModel* m, const char* feature_id, const char* resource_id,
                                       const char* option_id, const char* source_path) {
  if (!m || m->job_running) return 0;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (!p || !p->feature_resource_import) return 0;
  // The content is checked against the game file the player will start: the patched copy first.
  const char* game = m->rom_patch_work_path[0] ? m->rom_patch_work_path : (has_loaded_file(m) ? m->rom_path : "");
  if (!game[0]) {
    safe_copy(m->mod_status, "Select your game image before importing content.");
    return 0;
  }
  // The record's id fields hold 96 bytes, so 95 characters and the terminator fit. A longer id is
  // refused because a cut one could name something else.
  auto fits = [](const char* id) { return id && std::strlen(id) <= 95; };
  if (!fits(feature_id) || !fits(resource_id) || !fits(option_id) || lm_empty(source_path) ||
      !lm_path_fits(source_path, sizeof g_prep_job.mod_source_path, "resource") ||
      !lm_path_fits(game, sizeof g_prep_job.input, "game file")) {
    safe_copy(m->mod_status, "The selected resource path is too long or invalid.");
    return 0;
  }
  const bool ready = prepare_job(m, kModImport, game, "Importing game content",
                                 "Checking your files and preparing content...", [&](PrepJob& j) {
                                   copy_bounded(j.mod_feature_id, sizeof j.mod_feature_id, feature_id);
                                   copy_bounded(j.mod_resource_id, sizeof j.mod_resource_id, resource_id);
                                   copy_bounded(j.mod_option_id, sizeof j.mod_option_id, option_id);
                                   copy_bounded(j.mod_source_path, sizeof j.mod_source_path, source_path);
                                   // The provider's pointer and function are copied under the
                                   // lock, so the worker does not have to read the model.
                                   j.mod_user = p->user;
                                   j.mod_import = p->feature_resource_import;
                                   j.mod_import_pending = 1;
                                   // Not started yet: an earlier model's worker check must not see it.
                                   j.running = 0;
                                 });
  return ready ? 1 : 0;
}

void launcher_model_start_pending_mod_import(LauncherModel* m) {
  if (!m || !m->job_running) return;
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    // Does nothing if the record belongs to another model, holds no waiting import, or its worker
    // already runs. The call can therefore be repeated each frame.
    if (g_prep_job.model != m || !g_prep_job.mod_import_pending || g_prep_job.running) return;
    // Cleared under the same lock as the test above, so one prepared import is started once.
    g_prep_job.mod_import_pending = 0;
    g_prep_job.running = 1;
  }
  clear_reveal(m);
  // launch_worker leaves its message in job_error; it is repeated in mod_status, where the outcome
  // of an import is shown.
  if (!launch_worker(m)) safe_copy(m->mod_status, m->job_error);
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
  // Only opens the question; the job starts in the accept function, which checks the callback
  // again.
  if (m && !m->job_running && m->pgo_optimize) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
  if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
  if (!m || !m->pgo_optimize) return;
  confirm_accept(m, &m->pgo_confirm_open, "Select a disc image before optimizing FMV.", kPgo, "Optimize FMV Playback",
                 or_default(m->pgo_progress_text, "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
  if (m && !m->job_running && m->fmv_timing_optimize) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
  if (m) m->fmv_timing_confirm_open = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
  if (!m || !m->fmv_timing_optimize) return;
  // The same path as the FMV optimisation above, with its own dialog flag, job kind and texts.
  confirm_accept(m, &m->fmv_timing_confirm_open, "Select a disc image before applying FMV timing.", kFmvTiming,
                 "Apply FMV Timing Opt",
                 or_default(m->fmv_timing_progress_text, "Regenerating sources and rebuilding\xE2\x80\xA6"));
}

int launcher_model_begin_bios_prepare(LauncherModel* m) {
  // Needs a BIOS path in the settings, because that path is the job's input.
  if (!m || m->job_running || !m->bios_prepare || !m->settings.bios_path[0]) return 0;
  return start_job(m, kBios, m->settings.bios_path, or_default(m->bios_prepare_title, "Prepare this BIOS"),
                   or_default(m->bios_prepare_progress_text, "Compiling your BIOS for this build\xE2\x80\xA6"));
}

// Decides between three ways: accept the tools already there, update them, or install them.
// Accepting ends without a job; the other two share one job kind and differ in the action number,
// 2 for an update and 1 for an install.
void launcher_model_start_ensure_toolchain(LauncherModel* m) {
  if (!m || m->job_running) return;
  if (!m->toolchain_step) {
    m->toolchain_ok = 1;
    m->setup_toolchain_done = 1;
    return;
  }
  // Known versions mean an update is on offer until the player chooses to keep the current one.
  const bool update = m->toolchain_versions_known && !m->toolchain_keep_current;
  bool existing = !update && m->toolchain_ok;
  int action = 1;
  if (!existing) {
    // The host is asked again because tools may have been installed since the launcher opened.
    // Their presence settles the matter only when no update is wanted.
    const bool present = m->toolchain_present && m->toolchain_present() != 0;
    if (present && !update) existing = true;
    action = update ? 2 : 1;
  }
  if (existing) {
    m->toolchain_ok = 1;
    m->setup_toolchain_done = 1;
    m->job_error[0] = '\0';
    safe_copy(m->job_text, m->toolchain_use_system ? "Using existing build tools." : "Using existing portable toolchain.");
    return;
  }
  if (!m->toolchain_ensure) {
    safe_copy(m->job_error, "Toolchain install is not available in this build.");
    return;
  }
  const bool updating_present = update && m->toolchain_ok;
  // Tools that are already there can be updated without an archive. A fresh install with downloads
  // turned off has no source without one, so it is refused with a message.
  if (updating_present) {
    if (!m->toolchain_auto_download) action = 0;
  } else if (!m->toolchain_auto_download && !m->toolchain_zip_path[0]) {
    safe_copy(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  }
  // A zip chosen earlier is ignored while present tools are being updated.
  const char* zip = updating_present ? nullptr : (m->toolchain_zip_path[0] ? m->toolchain_zip_path : nullptr);
  // The worker gets the action number only when downloading is allowed and the system's tools are
  // not used. An update with downloads on passes 2; an install from a zip with downloads off
  // passes 0.
  const int stored_action = (m->toolchain_auto_download && !m->toolchain_use_system) ? action : 0;
  const char* title = m->toolchain_use_system ? "Checking build tools\xE2\x80\xA6"
                      : update               ? "Updating build tools\xE2\x80\xA6"
                                             : "Installing build tools\xE2\x80\xA6";
  const char* text = m->toolchain_use_system
                         ? "Checking for CMake, Ninja, Python 3 and Clang or GCC\xE2\x80\xA6"
                         : m->toolchain_auto_download
                               ? (update ? "Downloading toolchain update\xE2\x80\xA6" : "Downloading portable cmake/clang\xE2\x80\xA6")
                               : "Installing toolchain from zip\xE2\x80\xA6";
  start_job(m, kToolchain, "", title, text, zip, stored_action);
}

int launcher_model_can_advance_toolchain(const LauncherModel* m) {
  if (!m || !m->toolchain_step) return 1;
  if (m->job_running) return 0;
  // The same condition launcher_model_init uses for setup_toolchain_done: tools work and no
  // version question is open.
  if (m->toolchain_ok && (!m->toolchain_versions_known || m->toolchain_keep_current)) return 1;
  // Going on from here would mean an install or update, so there must be a download or an archive
  // to take it from.
  return m->toolchain_auto_download || m->toolchain_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
  // An update can be skipped only when working tools are there to fall back on.
  if (!m || !m->toolchain_step || !m->toolchain_ok || !m->toolchain_versions_known) return;
  // From now on launcher_model_start_ensure_toolchain no longer sees an update and accepts the
  // present tools.
  m->toolchain_keep_current = 1;
  m->setup_toolchain_done = 1;
  m->job_error[0] = '\0';
  safe_copy(m->job_text, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

// Called once per frame by the window that owns the model; this is the only place where a finished
// job's result reaches it.
void launcher_model_poll_prepare_disc(LauncherModel* m) {
  if (!m || !m->job_running) return;
  // The pulse moves by call, not by time: steps of 0.02 take it from 0 to 1 in about fifty frames,
  // then it starts over.
  m->job_pulse += 0.02f;
  if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
  int kind, result;
  char output[LAUNCHER_PATH_MAX], error[LAUNCHER_MESSAGE_MAX];
  {
    std::lock_guard<std::mutex> lock(g_prep_lock);
    PrepJob& j = g_prep_job;
    // The record may belong to a job of another model; its progress and result must not appear
    // here.
    if (j.model != m) return;
    if (j.progress_new) {
      // A negative value means unknown, so the last measured position stays on screen.
      if (j.progress >= 0.0f) m->job_progress = j.progress;
      if (j.progress_text[0]) safe_copy(m->job_text, j.progress_text);
      j.progress_new = 0;
    }
    // Checked after the progress, so the worker's last report is still shown when it arrives
    // together with the end.
    if (!j.done) return;
    kind = j.kind;
    result = j.result;
    // Copied out so that the lock can be released before finish_job runs. That function may start
    // a follow-up job, and prepare_job would then wait forever on a mutex this thread still held.
    safe_copy(output, j.output);
    safe_copy(error, j.error);
    // Gives up the claim on the record, so the result cannot be taken a second time.
    j.model = nullptr;
  }
  // Must come before finish_job: a follow-up build sets it to 1 again, and clearing it afterwards
  // would stop the polling of that build.
  m->job_running = 0;
  m->job_progress = -1.0f;
  finish_job(m, kind, result != 0, output, error);
}

// Returns 1 on two calls in a row for a new error, then 0 until the text changes. The first call
// stores the text and sets the count to 1, the second lowers it to 0, the third finds nothing
// left.
int launcher_model_setup_error_reveal(LauncherModel* m) {
  if (!m) return 0;
  if (!m->job_error[0]) {
    clear_reveal(m);
    return 0;
  }
  // Compares only as much as the remembered copy can hold. A longer message is cut when stored,
  // and a full comparison would take it for a new error on each call.
  if (std::strncmp(m->job_error, m->job_error_revealed, sizeof m->job_error_revealed - 1) != 0) {
    safe_copy(m->job_error_revealed, m->job_error);
    m->job_error_reveal_count = 1;
    return 1;
  }
  if (m->job_error_reveal_count > 0) {
    --m->job_error_reveal_count;
    return 1;
  }
  return 0;
}

}  // extern "C"
