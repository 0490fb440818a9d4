/* The debug server as the guest thread meets it: its command poll and pause at instruction
 * boundaries, the restore and thread event logs, and whether this session wants the server.
 * The machine core, the devices, the interpreter, the mods and the host call these; the debug
 * server defines them (debug/debug_server.cpp, debug_session.cpp, thread_irq_traces.cpp). */
#ifndef CVX_MACHINE_DEBUG_SERVER_HOOKS_H
#define CVX_MACHINE_DEBUG_SERVER_HOOKS_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the posted debug command, if any, on the guest thread. */
void debug_server_poll(void);
/* Blocks while a debug client holds the emulator paused. */
void debug_server_wait_if_paused(void);
/* Restore escapes: 1 state-restore escape requested, 2 exception longjmp requested, 3 handler
 * restarted after a restore, 4 handler left by a jump. */
void debug_server_log_restore_event(int kind, uint32_t pc, int value);
/* Guest thread events (save, restore, ChangeThread outcomes, fiber life, switches at
 * exception exit); a and b are TCBs. */
void debug_server_log_thread_event(int kind, CPUState* cpu, uint32_t a, uint32_t b, uint32_t pc);
/* The server's wish for this session: flag != 0 wants it. Returns the stored flag. */
int debug_server_request(int flag);
/* The effective wish: PSX_DEBUG_SERVER "0" or "1" wins over the stored flag. */
int debug_server_requested(void);

#ifdef __cplusplus
}
#endif

#endif
