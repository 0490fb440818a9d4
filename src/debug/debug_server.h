/* The debug server as the guest thread meets it: its command poll and pause at instruction
 * boundaries, and the restore and thread event logs. */
#ifndef CVX_DEBUG_DEBUG_SERVER_H
#define CVX_DEBUG_DEBUG_SERVER_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs pending debug commands on the guest thread. */
void debug_server_poll(void);
/* Blocks while a debug client holds the emulator paused. */
void debug_server_wait_if_paused(void);
/* Restore escapes: 1 state-restore escape requested, 2 exception longjmp requested, 3 handler
 * restarted after a restore, 4 handler left by a jump. */
void debug_server_log_restore_event(int kind, uint32_t pc, int value);
/* Guest thread events (save, restore, ChangeThread outcomes, fiber life, switches at
 * exception exit); a and b are TCBs. */
void debug_server_log_thread_event(int kind, CPUState* cpu, uint32_t a, uint32_t b, uint32_t pc);
/* The pad a debug client injects in place of player 1's controller: its active-low button word,
 * four stick bytes and two trigger bytes; 1 while an injection is active. This build's server
 * takes no pad commands, so none is ever injected (0). */
int debug_server_get_host_pad(uint16_t* buttons, uint8_t sticks[4], uint8_t triggers[2]);

#ifdef __cplusplus
}
#endif

#endif
