/* Start-up of the memory-side traces: what the debug server sets up when it starts listening,
 * and the bus gates it opens only once a command reads the write or MMIO traces. */
#ifndef CVX_DEBUG_MEMORY_TRACES_H
#define CVX_DEBUG_MEMORY_TRACES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Clears the watchpoints and sets up the function trace, the CPU probes of the environment and
 * the thread traces; none of them costs the game a store. */
void memory_traces_server_started(void);
/* Opens the bus gates (every store and device access then reaches the hooks) and arms the RAM
 * read watch from PSX_READ_WATCH. Needs the history stores set up. */
void memory_traces_arm(void);

#ifdef __cplusplus
}
#endif

#endif
