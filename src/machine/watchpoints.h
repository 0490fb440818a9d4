/* Byte watchpoints, the one-shot dirty break over guest code addresses and the call-focus ring,
 * with their commands. Every bus store runs the watchpoint check while a watchpoint is armed, and
 * the server runs it before each command; the dirty break is checked at interpreted block entry
 * while the cycle watch is armed. Nothing fills the call-focus ring yet.
 * The bus and the interpreter call them; the debug server defines them (debug/watchpoints.cpp). */
#ifndef CVX_MACHINE_WATCHPOINTS_H
#define CVX_MACHINE_WATCHPOINTS_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of active watchpoint slots: the bus store path's one test. */
extern int32_t g_debug_watchpoints_armed;

/* Clears every slot and allocates the call-focus ring (server start). */
void watchpoints_reset(void);
/* The call-entry hooks: the first stores the entry for the phase sampler; the second does
 * nothing. No component fills the call-focus ring. */
void debug_server_log_call_entry_fn(uint32_t fn);
void debug_server_log_call_entry_cpu(void);
/* Compares the watched bytes; each change becomes an event line for the client being served.
 * Outside a command nothing is compared, so a change is kept until a line can carry it (the
 * next command's reply). Returns the number of changes reported. */
int debug_server_check_watchpoints(void);
/* The dirty-break check: 1 on the (one-shot) hit of an armed range. Never pauses. */
int debug_server_dirty_break_maybe_pause(uint32_t pc, CPUState* cpu);

void handle_watch(int id, const char* line);
void handle_unwatch(int id, const char* line);
void handle_dirty_break_range(int id, const char* line);
void handle_dirty_break_clear(int id, const char* line);
void handle_dirty_break_state(int id, const char* line);
void handle_call_focus_stats(int id, const char* line);
void handle_call_focus_reset(int id, const char* line);
void handle_call_focus_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
