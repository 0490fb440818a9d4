// Autocapture: once per host frame, when the game has spent enough time in interpreted code,
// a whole-RAM snapshot is written and committed by a writer thread and the code provider is
// asked to compile it; a compile that brought nothing new for the same evidence backs off.
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "core/interp/interp.h"
#include "disc/cdrom.h"
#include "overlay/autocompile.h"
#include "overlay/host_frame_count.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"

using cvx::overlay::CaptureSnapshot;

namespace {

// The tick moves idle to writing before the thread exists, the writer thread alone sets finished,
// and idle returns after a join, or at once when no thread could be started.
enum WriteState : int { kIdle = 0, kWriting = 1, kFinished = 2 };

// The writer thread touches only write_state and the job it was handed. The other fields are plain
// and unlocked, so the entry points below must not run concurrently with each other.
struct Autocapture {
  bool enabled = false;
  std::atomic<int> write_state{kIdle};
  std::unique_ptr<CaptureSnapshot> job;
  std::thread writer;
  int gate = 0;
  uint64_t last_check_frame = 0, last_check_ms = 0, last_sample_ms = 0, enabled_ms = 0;
  uint64_t last_dispatch = 0, last_dispatch_delta = 0, last_insns = 0, last_insns_delta = 0;
  uint64_t next_frame = 0, next_ms = 0;
  // pending holds the nonzero result of a committed write until a compile request for it is
  // accepted or given up; 0 means no request is owed.
  uint64_t pending = 0, provider_retry_frame = 0;
  uint32_t attempts = 0, initial_failures = 0;
  uint64_t sig_at_request = 0;
  int64_t registered_at_request = -1;
  uint32_t backoff = 1, futile = 0, triggers = 0;
  int replay_mode = 0;
  void (*observer)(void) = nullptr;
};

Autocapture* a = new Autocapture;  // lives for the process
uint64_t (*s_ms)(void) = nullptr;
uint64_t (*s_frame)(void) = nullptr;

uint64_t now_ms() {
  if (s_ms) return s_ms();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
uint64_t frame_now() { return s_frame ? s_frame() : psx_host_frame_count(); }

const CodeProviderOps* provider() { return static_cast<const CodeProviderOps*>(code_provider_active()); }

// The result and the state are set before the thread starts, because a fast writer could otherwise
// have its kFinished overwritten. The thread holds a bare pointer, so the job must outlive it
// until the join. A failed start restores idle and rethrows, leaving the caller to drop the job or
// schedule a retry.
void start_writer() {
  a->job->result = 0;
  a->write_state = kWriting;
  CaptureSnapshot* job = a->job.get();
  try {
    a->writer = std::thread([job] {
      pthread_setname_np(pthread_self(), "ovl-capture-wr");
      ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);  // low priority, best effort
      job->result = cvx::overlay::capture_write_and_commit_snapshot(*job, "autocap");
      a->write_state = kFinished;
    });
  } catch (...) {
    a->write_state = kIdle;
    throw;
  }
}

// Algorithms 2: a whole-RAM snapshot, its writer, and a new epoch of evidence.
bool write_start() {
  std::unique_ptr<CaptureSnapshot> snap = cvx::overlay::capture_snapshot_create(0, 0xFFFFFFFFu);
  if (!snap) return false;
  a->job = std::move(snap);
  try {
    start_writer();
  } catch (...) {
    a->job.reset();
    return false;
  }
  // Evidence is cleared only once the writer is running, so a failed snapshot or thread start
  // leaves it for a later capture.
  overlay_capture_clear_all_evidence();
  return true;
}

void retry_later(uint64_t frame) {
  const uint32_t r = ++a->job->retries;
  // The wait grows by 6 frames per retry up to 60: the first retry waits 6 frames or 100 ms, the
  // tenth and later ones 60 frames or 1000 ms. The tick uses the time in replay mode and the frame
  // otherwise.
  const uint64_t d = r == 0 ? 6 : std::min<uint64_t>(6ull * r, 60);
  a->job->retry_frame = frame + d;
  a->job->retry_ms = now_ms() + (r == 0 ? 100 : d * 1000 / 60);
}

// Algorithms 3.
void provider_request(const CodeProviderOps* p, uint64_t frame) {
  if (!a->pending || (a->replay_mode == 0 && frame < a->provider_retry_frame)) return;
  if (p && p->busy && p->busy()) return;
  const int64_t count = overlay_loader_registered_count();
  // The same write result and the same registered count as at the last accepted request mean that
  // compile added nothing, so asking again is pointless. The first such case raises backoff from 1
  // to 2 and holds captures for 600 frames or 10 seconds, whichever ends first; at 128 it is 38400
  // frames or 640 seconds.
  if (a->pending == a->sig_at_request && count == a->registered_at_request) {
    ++a->futile;
    // Doubles up to 128 and stays there (a cap of 63 would stop it at 64).
    if (a->backoff < 128) a->backoff *= 2;
    a->next_frame = frame + 300ull * a->backoff;
    a->next_ms = now_ms() + 5000ull * a->backoff;
    a->pending = a->provider_retry_frame = 0;
    a->attempts = 0;
    return;
  }
  bool unable = !p || !p->request;
  int accepted = 0;
  if (!unable) {
    if (a->replay_mode != 0 && p->configured && !p->configured()) unable = true;
    else accepted = p->request();
  }
  if (accepted) {
    ++a->triggers;
    a->backoff = 1;
    // These two values are what the next request is compared with to detect a futile compile.
    a->sig_at_request = a->pending;
    a->registered_at_request = count;
    a->pending = a->provider_retry_frame = 0;
    a->attempts = 0;
    return;
  }
  ++a->attempts;
  if (a->replay_mode != 0) {
    // Failures are counted from the provider's total at the time the write finished, or from the
    // attempts here if it keeps no total. Replay gives up at the third, or at once when the
    // provider cannot be asked.
    const uint32_t n = p && p->failure_count ? static_cast<uint32_t>(p->failure_count()) - a->initial_failures : a->attempts;
    if (n > 2 || unable) {
      std::fprintf(stderr, "corvantix: replay overlay compiler could not start\n");
      a->pending = a->provider_retry_frame = 0;
      a->attempts = 0;
      return;
    }
  }
  a->provider_retry_frame = frame + std::min<uint64_t>(6ull * a->attempts, 60);
}

}  // namespace

extern "C" {

void overlay_autocapture_set_enabled(int on) {
  // Only a change from off to on restarts this time, so repeated enabling does not hide a stalled
  // sampler.
  if (on && !a->enabled) a->enabled_ms = now_ms();
  a->enabled = on != 0;
}
void overlay_autocapture_watch(void (*callback)(void)) {
  a->observer = callback;
  overlay_capture_set_latest_autocap_only(callback || a->replay_mode == 2);
}
void overlay_autocapture_replay_set(int mode) {
  // Replay stops retrying a held write after three failures, so failures from before replay must
  // not use up that allowance.
  if (mode != 0 && a->replay_mode == 0 && a->job) a->job->retries = 0;
  a->replay_mode = mode;
  overlay_capture_set_latest_autocap_only(a->observer || mode == 2);
}

void overlay_autocapture_tick(void) {
  const CodeProviderOps* p = provider();
  const uint64_t frame = frame_now();
  if (a->write_state.load() == kFinished) {
    a->gate = 1;
    if (a->writer.joinable()) a->writer.join();
    a->write_state = kIdle;
    if (!a->job) return;
    if (a->job->result) {
      a->pending = a->job->result;
      a->job.reset();
      // Setting the retry frame to the current one lets the request just below go out in this same
      // tick.
      a->provider_retry_frame = frame;
      a->attempts = 0;
      a->initial_failures = p && p->failure_count ? static_cast<uint32_t>(p->failure_count()) : 0;
      provider_request(p, frame);
    } else {
      retry_later(frame);
    }
    return;
  }
  if (a->job) {
    a->gate = 2;
    // Outside replay a failed write is retried without limit; in replay a job with more than two
    // retries stays held and is not started again.
    const bool waits = a->replay_mode != 0 ? (a->job->retries > 2 || now_ms() < a->job->retry_ms) : frame < a->job->retry_frame;
    if (waits || a->write_state.load() != kIdle) return;
    try {
      start_writer();
    } catch (...) {
      retry_later(frame);
    }
    return;
  }
  if (a->pending) {
    a->gate = 3;
    provider_request(p, frame);
    return;
  }
  if (!a->enabled || !overlay_capture_active() || a->replay_mode != 0) {
    a->gate = 4;
    return;
  }
  if (a->write_state.load() != kIdle) {
    a->gate = 5;
    return;
  }
  const uint64_t ms = now_ms();
  // A sample is due as soon as either limit passes: 120 frames or 2000 ms since the last one.
  if (frame - a->last_check_frame <= 119 && ms - a->last_check_ms <= 1999) {
    a->gate = 6;
    return;
  }
  a->last_check_frame = frame;
  a->last_check_ms = a->last_sample_ms = ms;
  a->gate = 0;
  const uint64_t dispatches = g_dirty_ram_blocks_run, insns = g_dirty_ram_insns_run;
  a->last_dispatch_delta = dispatches - a->last_dispatch;
  a->last_insns_delta = insns - a->last_insns;
  a->last_dispatch = dispatches;
  a->last_insns = insns;
  // Either count is enough. The baselines have already moved, so 100 blocks in each of two samples
  // do not add up to a trigger.
  if (a->last_dispatch_delta < 128 && a->last_insns_delta < 100000) return;
  if (cdrom_load_in_progress() || (p && p->busy && p->busy())) return;
  // The capture is held back only while both limits lie ahead; passing one is enough.
  if (frame < a->next_frame && ms < a->next_ms) return;
  // The cooldown is set before the attempt, so a capture that fails to start waits as well.
  a->next_frame = frame + 300;
  a->next_ms = ms + 5000;
  if (write_start() && a->observer) a->observer();
}

int overlay_autocapture_replay_has_work(void) {
  const uint64_t frame = frame_now();
  if (a->write_state.load() != kIdle) return 1;
  if (a->job && a->replay_mode == 0) {
    if (frame >= a->job->retry_frame) return 1;
    return a->pending ? frame >= a->provider_retry_frame : 0;
  }
  if (a->job && a->job->retries <= 2) return 1;
  if (!a->pending) return 0;
  if (a->replay_mode != 0) return 1;
  return frame >= a->provider_retry_frame ? 1 : 0;
}

int overlay_autocapture_replay_capture(void) {
  // A held job or an owed request blocks a new capture, but the pressure thresholds and the
  // cooldown do not apply here.
  if (!a->enabled || !overlay_capture_active() || a->job || a->pending) return 0;
  return write_start() ? 1 : 0;
}

void overlay_autocapture_shutdown(void) {
  if (a->write_state.load() == kIdle) return;
  if (a->writer.joinable()) a->writer.join();
  // A snapshot whose write failed stays for the shutdown drain, which retries it; dropping it
  // here would lose the last periodic evidence.
  if (a->job && a->job->result) a->job.reset();
  a->write_state = kIdle;
}

const char* overlay_autocapture_gate_name(void) {
  static const char* names[] = {"none", "write-join", "write-retry", "provider-pending", "disabled", "write-busy", "interval"};
  return a->gate >= 0 && a->gate <= 6 ? names[a->gate] : "none";
}

void overlay_autocapture_get_futility(uint32_t* backoff, uint32_t* futile) {
  if (backoff) *backoff = a->backoff;
  if (futile) *futile = a->futile;
}

void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* dispatch_delta) {
  if (enabled) *enabled = a->enabled ? 1 : 0;
  if (triggers) *triggers = a->triggers;
  if (dispatch_delta) *dispatch_delta = a->last_dispatch_delta;
}

void overlay_autocapture_get_gates(int* capture_active, int* write_state, int* write_job_pending,
                                   int* provider_pending, uint32_t* write_job_attempts, uint32_t* provider_attempts) {
  if (capture_active) *capture_active = overlay_capture_active() ? 1 : 0;
  if (write_state) *write_state = a->write_state.load();
  if (write_job_pending) *write_job_pending = a->job ? 1 : 0;
  if (provider_pending) *provider_pending = a->pending ? 1 : 0;
  if (write_job_attempts) *write_job_attempts = a->job ? a->job->retries : 0;
  if (provider_attempts) *provider_attempts = a->attempts;
}

uint64_t overlay_autocapture_ms_since_sample(void) {
  // The later of the two times counts, so switching on again after a pause does not report the
  // pause as a stall.
  const uint64_t since = std::max(a->last_sample_ms, a->enabled_ms);
  const uint64_t now = now_ms();
  return now > since ? now - since : 0;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return a->last_insns_delta; }

void overlay_autocapture_set_clock_for_tests(uint64_t (*ms)(void), uint64_t (*frame)(void)) {
  s_ms = ms;
  s_frame = frame;
}

void overlay_autocapture_reset_for_tests(void) {
  // The writer must be joined before the old state is deleted, since it stores its result there
  // and destroying a joinable thread ends the process. The test clocks live outside the state and
  // survive.
  overlay_autocapture_shutdown();
  Autocapture* old = a;
  a = new Autocapture;
  delete old;
}

}  // extern "C"

// Waits for a running write, then gives the caller ownership of the snapshot, or null if none is
// held. Its result tells whether the write succeeded; an owed compile request stays pending.
std::unique_ptr<CaptureSnapshot> cvx::overlay::overlay_autocapture_take_job() {
  if (a->writer.joinable()) a->writer.join();
  a->write_state = kIdle;
  return std::move(a->job);
}
