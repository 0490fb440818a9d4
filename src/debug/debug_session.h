/* What start-up asks of the debug server for a session. The server itself (its socket and
 * commands) is not built yet: these keep the session's requests so that nothing is lost when
 * it is, and the exit origin for the exit report. */
#ifndef CVX_DEBUG_DEBUG_SESSION_H
#define CVX_DEBUG_DEBUG_SESSION_H

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_set_shutdown_callback(void (*callback)(void));
/* Starts or stops the server on `port` (PSX_DEBUG_SERVER "0" or "1" wins over the request).
 * Nothing listens in this build: a start is reported once on standard error. */
void debug_server_apply_request(int port);
void debug_server_set_cpu(CPUState* cpu);
/* Why the process ends ("start_refused" and the like); null before any was recorded. */
void psx_crash_trace_set_exit_origin(const char* token);
const char* psx_crash_trace_exit_origin(void);

#ifdef __cplusplus
}
#endif

#endif
