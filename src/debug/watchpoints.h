/* Byte watchpoints and the one-shot dirty break over guest code addresses, with their commands.
 * Nothing in the execution core calls the check hooks yet, so the commands arm and report
 * state only. */
#ifndef CVX_DEBUG_WATCHPOINTS_H
#define CVX_DEBUG_WATCHPOINTS_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Clears every slot (server start). */
void watchpoints_reset(void);
/* Compares the watched bytes; each change becomes an event line for the client being served.
 * Returns the number of changes seen. */
int debug_server_check_watchpoints(void);
/* The dirty-break check: 1 on the (one-shot) hit of an armed range. Never pauses. */
int debug_server_dirty_break_maybe_pause(uint32_t pc, CPUState* cpu);

void handle_watch(int id, const char* line);
void handle_unwatch(int id, const char* line);
void handle_dirty_break_range(int id, const char* line);
void handle_dirty_break_clear(int id, const char* line);
void handle_dirty_break_state(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
