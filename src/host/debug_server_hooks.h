/* What the host calls of the debug server and its diagnostics: the session's start-up requests,
 * the exit origin of the run report, the per-frame records (history, display ring, headroom
 * counters, post-load probe) and the watchdogs the pause loops keep fed. Declared here, beside
 * their callers, so the host never reaches up into the debug server, which sits above it and
 * defines them (debug/debug_session.cpp, bios_phase_report.cpp, debug_history.cpp,
 * display_ring.cpp, freeze_heartbeat.cpp, guest_cycle_profile.cpp, headroom_counters.cpp,
 * post_load_probe.cpp, video_telemetry.cpp). */
#ifndef CVX_HOST_DEBUG_SERVER_HOOKS_H
#define CVX_HOST_DEBUG_SERVER_HOOKS_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- the session's start-up and exit ---- */
/* The session's shutdown, which returns: the server (a quit, a halted run's end) then exits. */
void debug_server_set_shutdown_callback(void (*callback)(void));
/* Starts or stops the server on `port` to match the effective wish (PSX_DEBUG_SERVER "0" or
 * "1" wins over debug_server_request). */
void debug_server_apply_request(int port);
void debug_server_set_cpu(CPUState* cpu);
/* Why the process ends ("start_refused" and the like); "unknown" before any was recorded; a null
 * token changes nothing. */
void psx_crash_trace_set_exit_origin(const char* token);
const char* psx_crash_trace_exit_origin(void);
// The status an orderly end is about to exit with, for the run report (-1 until one is known).
void psx_crash_trace_set_exit_status(int status);
int psx_crash_trace_exit_status(void);
/* The quit command ends the run at the host's next frame boundary (a recording then ends on a
 * whole frame): 1 once a quit was asked for and its reply handed to the I/O thread. */
int debug_server_quit_requested(void);
/* Waits (at most 3 s) until the quit's reply has reached its client, before anything is torn
 * down. */
void debug_server_quit_deliver_reply(void);
/* Whether the server listens (`up`), on which port, and its last start error; nulls skipped. */
void debug_server_get_status(int* up, int* port, int* err);
/* The BIOS-phase report, once per process: installs the game-entry hook and the exit handler. */
int bios_phase_report_install(void);
/* The freeze heartbeat's watchdog thread, and its pause (a paused game is no freeze). */
int freeze_heartbeat_start(const char* backend);
void freeze_heartbeat_set_paused(int paused);
/* The starvation watchdog keeps no state in this program: the heartbeat does nothing. */
void starvation_watchdog_heartbeat(void);

/* ---- once per host frame ---- */
/* Pushes one write-fingerprint entry (the host frame, after the frame counter moved). */
void debug_server_history_frame(void);
/* Records the current frame into the history ring (when it exists and a CPU is registered) and
 * advances the frame counter; returns the frame recorded. */
uint64_t debug_server_record_frame(void);
/* Stores `active` AND the PSX_DEBUG_FMV_QUIET setting (read once; "0..." turns quiet off) as
 * the quiet flag and returns it. */
int debug_server_set_fmv_quiet(int active);
/* The display ring, once per vblank after the debug frame counter advanced. */
void debug_server_record_display_frame(void);
/* The headroom counters' snapshot of this frame. */
void psx_headroom_record_frame(void);
/* The post-load probe: a state finished loading arms it when PSX_POST_LOAD_PROBE starts with
 * "1" (read once), else disarms it; it runs once per vblank at the end of the host frame. */
void post_load_probe_arm(void);
void post_load_probe_on_vblank(int turbo, int reached);
/* Dynamic resolution: on?, the renderer's current and highest level, the controller's floor
 * (0 while off). Null pointers are skipped. */
void psx_dynres_summary(int* enabled, int* level, int* floor, int* ceiling);

#ifdef __cplusplus
}
#endif

#endif
