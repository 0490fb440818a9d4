/* The debug server: its start and state, reply writing for command handlers, the command table
 * and the test seams. What the machine, the devices, the interpreter, the mods and the host call
 * of it (the poll, the pause, the event logs, the session's wish) is in
 * machine/debug_server_hooks.h. */
#ifndef CVX_DEBUG_DEBUG_SERVER_H
#define CVX_DEBUG_DEBUG_SERVER_H

#include <stddef.h>
#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the server on 127.0.0.1 (a positive port replaces the current one); nothing while it
 * is up. */
void debug_server_init(int port);
/* Stops the I/O thread and closes the sockets; 0 (there is no network library to clean up). */
int debug_server_shutdown(void);
void debug_server_get_status(int* up, int* port, int* err);
int debug_server_is_connected(void);
/* 1 while a client's command runs (its reply is being built); event lines only travel then. */
int debug_server_in_command(void);
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);
uint64_t debug_server_get_tcp_stall_ms(void);
int debug_server_get_tcp_drops(void);
/* Reply writing for command handlers: each call appends one line (a line feed is added unless
 * the text ends in one). Both do nothing outside a running handler. */
void debug_server_send_line(const char* text);
void debug_server_send_fmt(const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
/* One reply line built from pieces: between begin and end, each send_line / send_fmt adds its
 * text to the same line (a line feed in it becomes a blank), and the last end closes the line.
 * A dump of many records sends its one object this way. Pairs nest. */
void debug_server_line_begin(void);
void debug_server_line_end(void);
/* The usual refusal line, {"id":N,"ok":false,"error":"TEXT"}, with TEXT escaped. */
void debug_server_send_error(int id, const char* text);
/* Whether a reply of `bytes` may be made now. While other clients leave replies unread past the
 * server's bound, only small replies are made: a handler that knows its reply's size asks first
 * and, answered 0, returns without a word; its request then waits its turn again, while the
 * requests behind it are served, until the held replies are under the bound. 1 outside a handler. */
int debug_server_reply_fits(size_t bytes);

typedef void (*DebugCommandHandler)(int id, const char* line);
typedef struct DebugCommand {
    const char* name;
    DebugCommandHandler handler;
} DebugCommand;
/* The command table, ended by a row whose name is null. */
extern const DebugCommand s_commands[];
/* The row named `name`, or null. */
const DebugCommand* debug_command_find(const char* name);

/* Test seams: how long a client waits for the guest thread before the busy reply (30,000 ms),
 * how long a connection may take to send its request line (10,000 ms), and a hook run after the
 * poll took a request and before its handler. */
void debug_server_set_timeouts_for_test(int busy_ms, int idle_ms);
void debug_server_set_poll_hook_for_test(void (*hook)(void));
/* Runs one request line on the calling thread as the poll runs a client's (the in-process
 * drivers: the request fuzz target); returns the reply's length and points *reply at it (valid
 * until the next request). A quit only marks the server to stop. */
size_t debug_server_run_line_for_test(const char* line, const char** reply);

#ifdef __cplusplus
}

/* The pieces a scope sends make one reply line. */
struct DebugReplyLine {
    DebugReplyLine() { debug_server_line_begin(); }
    ~DebugReplyLine() { debug_server_line_end(); }
    DebugReplyLine(const DebugReplyLine&) = delete;
    DebugReplyLine& operator=(const DebugReplyLine&) = delete;
};
#endif

#endif
