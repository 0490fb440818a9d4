/* The debug server's quit command. What start-up asks of the server for a session and the exit
 * origin of the run report are the host's calls, declared in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_DEBUG_SESSION_H
#define CVX_DEBUG_DEBUG_SESSION_H

#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The quit command: after its reply was handed over, the host's shutdown (or the server's own)
 * runs and the process exits 0. */
void debug_server_request_quit_after_reply(void);
[[noreturn]] void debug_server_run_shutdown_and_exit(void);

#ifdef __cplusplus
}
#endif

#endif
