/* The debug server's quit command. What start-up asks of the server for a session and the exit
 * origin of the run report are the host's calls, declared in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_DEBUG_SESSION_H
#define CVX_DEBUG_DEBUG_SESSION_H

#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The quit command: the host ends the run at its next frame boundary through its orderly
 * shutdown (debug_server_quit_requested); when no frame boundary comes (a guest that never
 * reaches its vblank), the server's poll runs the shutdown itself after two seconds. */
void debug_server_request_quit_after_reply(void);
/* The registered shutdown (else the server's own), then exit(status). */
[[noreturn]] void debug_server_run_shutdown_and_exit(int status);

#ifdef __cplusplus
}
#endif

#endif
