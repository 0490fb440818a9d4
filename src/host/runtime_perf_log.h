/* Two host-frame diagnostics: the runtime cadence line (PSX_RUNTIME_PERF_DIAG, every
 * PSX_RUNTIME_PERF_DIAG_MS) and the OpenXR readiness receipt (PSX_OPENXR_READY_FILE), a JSON
 * file written once per XR session and guest execution when VR start-up, optionally after a
 * requested state load, is declared ready or failed. This edition has no OpenXR front end, so
 * only failure receipts for a requested load can be written. Main thread only.
 * Declared beside its caller, the host frame; defined by the debug server's side
 * (debug/runtime_perf_log.cpp). */
#ifndef CVX_HOST_RUNTIME_PERF_LOG_H
#define CVX_HOST_RUNTIME_PERF_LOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Once per vblank: prints the cadence line when due. */
void runtime_perf_diag_tick(void);
/* A save-state load asked for at start-up: name null when staged, else why it will not happen
 * ("state_load_request_invalid", "state_load_unavailable_netplay", "state_load_request_refused"). */
void openxr_ready_record_load_request(int32_t slot, const char* name);
/* The host advances this whenever guest execution starts anew (never 0 afterwards). */
void openxr_ready_execution_started(void);
/* Once per vblank with the debug frame counter. */
void openxr_ready_report_tick(uint64_t frame);
/* Test seams: forget the first-tick decision and the cadence baseline. */
void runtime_perf_log_reset_for_test(void);

#ifdef __cplusplus
}
#endif

#endif
