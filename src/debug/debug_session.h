/* What start-up asks of the debug server for a session, and the exit origin of the run
 * report. */
#ifndef CVX_DEBUG_DEBUG_SESSION_H
#define CVX_DEBUG_DEBUG_SESSION_H

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_set_shutdown_callback(void (*callback)(void));
/* Starts or stops the server on `port` to match the effective wish (PSX_DEBUG_SERVER "0" or
 * "1" wins over debug_server_request). */
void debug_server_apply_request(int port);
void debug_server_set_cpu(CPUState* cpu);
/* The quit command: after its reply was handed over, the host's shutdown (or the server's own)
 * runs and the process exits 0. */
void debug_server_request_quit_after_reply(void);
[[noreturn]] void debug_server_run_shutdown_and_exit(void);
/* Why the process ends ("start_refused" and the like); "unknown" before any was recorded; a null token changes nothing. */
void psx_crash_trace_set_exit_origin(const char* token);
const char* psx_crash_trace_exit_origin(void);

#ifdef __cplusplus
}
#endif

#endif
