/* The debug server's per-frame records: the frame counter, the frame history ring with its
 * memory snapshots, the write-fingerprint ring, the one-frame access record, and the start-up
 * of the write and MMIO history stores that the memory traces fill.
 * The host frame's calls are declared beside it, in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_DEBUG_HISTORY_H
#define CVX_DEBUG_DEBUG_HISTORY_H

#include <stdint.h>
#include <stdio.h>

#include "debug/debug_request.h"
#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sets up the write and MMIO history stores and their default ranges once. A store that cannot
 * be allocated is reported once and those traces stay off; the program runs on. */
void debug_server_history_init(void);
int debug_server_history_initialized(void);
/* The freeze dump's "frame_history" section: the newest `cap` held frames, oldest first, as one
 * JSON array ("[]" when the history is not set up or empty). */
void debug_server_freeze_dump_frame_history_json(FILE* f, uint32_t cap);
int debug_server_fmv_quiet(void);
/* Reads PSX_RECORD_FRAME (server start). */
void debug_history_arm_from_env(void);
/* Starts the frame history ring (and the write fingerprints' ring) from the current frame on,
 * with empty snapshot slots: the first command that reads the history. */
void debug_history_server_started(void);

/* The history stores and range lists the memory traces fill (null stores when the start-up has
 * not run or could not allocate them). */
typedef struct DebugTraceStores {
    void *wtrace, *wtrace_boot, *wtrace_all, *wtrace_trans, *mmio_trace, *gp1_trace, *mmio_rtrace;
    TraceRange* wtrace_ranges;
    int* wtrace_range_count;
    TraceRange* boot_ranges;
    int* boot_range_count;
    TraceRange* trans_ranges;
    int* trans_range_count;
    TraceRange* rtrace_ranges;
    int* rtrace_range_count;
    int env_ranges;
    const char* env_error;
} DebugTraceStores;
DebugTraceStores debug_history_trace_stores(void);
/* Empties `bytes` of a trace ring at `p` (every byte reads 0 afterwards) and gives its whole
 * pages back to the system: an emptied ring holds no memory until it records again, where
 * writing zeros would make the system back every page of it. */
void debug_ring_zero_release(void* p, size_t bytes);
/* One write-fingerprint ring entry: the frame, the nine accumulators (wr, pc, wc, ws, mmio, mc,
 * sp, sc, qc) and the guest cycle count. */
typedef struct DebugFingerprint {
    uint32_t frame;
    uint64_t acc[9];
    uint64_t cycles;
} DebugFingerprint;
/* Fingerprints ever pushed, and the i-th held one, oldest first (i below min(total, 32768)). */
uint64_t debug_history_fp_total(void);
DebugFingerprint debug_history_fp_held(uint32_t i);
/* Empties the write-fingerprint ring (head and total back to 0). */
void debug_history_fp_ring_reset(void);
/* Appends one record to the frame-recording ring while the recorded frame runs (kind 0 RAM
 * write, 1 scratchpad write, 2 MMIO write, 3 MMIO read, 4 watched RAM read). */
void debug_history_rec_note(uint8_t kind, uint32_t addr, uint32_t val, uint32_t pc, uint32_t ra);

void handle_frame(int id, const char* line);
void handle_history(int id, const char* line);
void handle_get_frame(int id, const char* line);
void handle_frame_range(int id, const char* line);
void handle_frame_timeseries(int id, const char* line);
void handle_first_failure(int id, const char* line);
void handle_read_frame_ram(int id, const char* line);
void handle_set_snapshot(int id, const char* line);
void handle_get_snapshots(int id, const char* line);
void handle_snapshot_status(int id, const char* line);
void handle_record_frame(int id, const char* line);
void handle_record_frame_dump(int id, const char* line);
void handle_record_reads_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
