/* Overlay capture: the interpreter's evidence of executed code, with a copy of RAM, written as
 * capture files (a JSON array of code regions, schema "corvantix overlay capture v3") for the
 * outside toolchain, and committed into the capture store: the latest file, a content-addressed
 * history in "<capture path>.d" and an optional JSON-lines addendum. */
#ifndef CVX_OVERLAY_OVERLAY_CAPTURE_H
#define CVX_OVERLAY_OVERLAY_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

int overlay_capture_set_path(const char* path);
void overlay_capture_set_enabled(int on);
/* A whole-RAM snapshot of the live evidence, committed with the reason "shutdown-or-manual";
 * nothing before the game started. */
void overlay_capture_write_json(void);
uint32_t overlay_capture_count(void);
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);
/* Commits a written capture file (always consumed); the content signature, 0 on failure. */
uint64_t capture_commit_temp(const char* temp_path, const char* reason, uint64_t sequence);
uint64_t capture_file_sig(const char* path);
/* Outgoing-overlay snapshots committed on the emulation thread because the store could not be
 * written, and ones lost. */
void overlay_capture_counts(uint64_t* committed_at_cap, uint64_t* lost);
/* 1 once the first DMA after the game started turned capture on. */
int overlay_capture_active(void);
/* Clears every kind of execution evidence: a new epoch begins. */
void overlay_capture_clear_all_evidence(void);
/* "<dir>/overlay_captures.json" as the capture path (null: "."); no caller in the program. */
void overlay_capture_init(const char* dir);
void overlay_capture_set_out_dir(const char* dir);
/* While a replay watches code only autocapture and shutdown snapshots may replace the latest
 * file; outgoing-overlay snapshots still go to the history. */
void overlay_capture_set_latest_autocap_only(int on);
/* At shutdown, after autocapture stopped: a periodic snapshot whose write failed is handed to
 * the preserve writer, which is stopped and joined once its queue is drained (bounded retries),
 * and a summary is printed when anything was queued, committed at the cap or lost. */
void overlay_capture_wait_pending(void);
typedef struct OverlayPreserveStats {
  uint32_t enqueued, held, held_peak, write_failures, abandoned;
  uint64_t committed_at_cap, lost;
} OverlayPreserveStats;
void overlay_capture_preserve_stats(OverlayPreserveStats* out);
/* Forgets path, history, log and activity (the preserve writer is drained and stopped): for
 * tests only. */
void overlay_capture_reset_for_tests(void);

#ifdef __cplusplus
}

#include <memory>
#include <vector>

namespace cvx::overlay {
/* A copy of RAM and of the evidence, with the executed pages of its range. */
struct CaptureSnapshot {
  std::vector<uint8_t> ram;
  std::vector<uint32_t> dispatch, segments, executed, pages;
  uint32_t words = 0;
  uint64_t result = 0, sequence = 0, retry_frame = 0, retry_ms = 0;
  uint32_t retries = 0;
};
std::unique_ptr<CaptureSnapshot> capture_snapshot_create(uint32_t lo, uint32_t hi);
/* Starts the preserve writer thread when it does not run; false when it cannot. */
bool preserve_writer_start();
/* Queues the snapshot for the preserve writer: true when queued (the queue took it), false when
 * the caller still owns it. */
bool preserve_snapshot_enqueue_owned(std::unique_ptr<CaptureSnapshot>& snapshot);
/* The autocapture snapshot still held (waiting for a write retry, or written), if any; the
 * autocapture writer has been joined. Used by the shutdown drain. */
std::unique_ptr<CaptureSnapshot> overlay_autocapture_take_job();
/* Writes the snapshot's capture file and commits it; the content signature or 0. */
uint64_t capture_write_and_commit_snapshot(const CaptureSnapshot& snapshot, const char* reason);
/* Fills `out` (words) with the executed pages of [lo, hi), with a neighbour page each side when
 * asked. */
void capture_executed_pages(uint32_t* out, uint32_t words, const uint32_t* executed, uint32_t lo, uint32_t hi,
                            bool neighbours);
bool write_json_snapshot(const std::string& path, uint32_t words, const uint32_t* pages, const uint32_t* dispatch,
                         const uint32_t* segments, const uint32_t* executed, const uint8_t* ram);
}  // namespace cvx::overlay
#endif

#endif
