/* The write traces every guest store to RAM and the scratchpad feeds while the debug server
 * runs: the write fingerprints, the all-writes ring, the main, boot and transition traces with
 * their write-interest table, the capture freeze, and the wtrace commands that read them. */
#ifndef CVX_DEBUG_WRITE_TRACE_H
#define CVX_DEBUG_WRITE_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frame from which the main write trace and the MMIO/read traces stop recording (0 = off). */
extern uint32_t g_capture_freeze_frame;

/* Opens the bus gate: every store then reaches the hook (server start). */
void write_trace_server_started(void);
/* Copies the nine write fingerprints (frame sampling). */
/* Starts the all-writes ring (the server arms it at the first command it runs). */
void write_trace_arm_all_writes(void);
void write_trace_fingerprints(uint64_t out[9]);
/* The MMIO fingerprint (hash 4, count 5) and the quiet count (8), for the MMIO write hook. */
void write_trace_note_mmio(uint32_t addr, uint32_t value, uint32_t pc);
void write_trace_note_quiet_store(void);
/* Feeds the range-filtered traces named by flags (1 transition, 2 boot, 4 main). */
void debug_server_trace_write_optional(uint32_t addr, uint32_t old_value, uint32_t new_value, uint32_t width,
                                       unsigned flags);
void debug_server_write_interest_add(uint32_t lo, uint32_t hi, uint8_t bit);
void debug_server_write_interest_rebuild(void);
/* A guest word for a trace, read with the lockstep hooks suspended; 0 outside RAM and the
 * scratchpad. */
uint32_t trace_read_word(uint32_t addr);
/* The write half of debug_server_note_savestate_loaded: resets the fingerprints and their ring
 * when `frame_fingerprint` asked for it (debug_server_request_fp_reset_on_load). Returns whether
 * they were reset. */
int write_trace_note_savestate_loaded(void);
void debug_server_request_fp_reset_on_load(void);
/* 1 while the capture freeze frame is set and reached. */
int capture_freeze_active(void);

void handle_wtrace_range(int id, const char* line);
void handle_wtrace_add(int id, const char* line);
void handle_wtrace_del(int id, const char* line);
void handle_wtrace_disarm_all(int id, const char* line);
void handle_wtrace_clear(int id, const char* line);
void handle_wtrace_ranges(int id, const char* line);
void handle_wtrace_stats(int id, const char* line);
void handle_wtrace_dump(int id, const char* line);
void handle_wtrace_boot_dump(int id, const char* line);
void handle_wtrace_boot_summary(int id, const char* line);
void handle_wtrace_boot_stats(int id, const char* line);
void handle_wtrace_boot_reset(int id, const char* line);
void handle_wtrace_all_dump(int id, const char* line);
void handle_wtrace_all_stats(int id, const char* line);
void handle_wtrace_all_reset(int id, const char* line);
void handle_wtrace_trans_dump(int id, const char* line);
void handle_wtrace_trans_stats(int id, const char* line);
void handle_wtrace_trans_reset(int id, const char* line);
void handle_capture_freeze(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
