/* Start-up of the memory-side traces when the debug server starts listening. */
#ifndef CVX_DEBUG_MEMORY_TRACES_H
#define CVX_DEBUG_MEMORY_TRACES_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the bus gates (every store and device access then reaches the hooks), arms the RAM read
 * watch from PSX_READ_WATCH and clears the watchpoints. */
void memory_traces_server_started(void);

#ifdef __cplusplus
}
#endif

#endif
