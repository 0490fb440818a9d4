/* The fatal freeze dump the fatal stop and the crash handlers ask for. */
#ifndef CVX_DEBUG_FREEZE_DUMP_H
#define CVX_DEBUG_FREEZE_DUMP_H

#ifdef __cplusplus
extern "C" {
#endif

/* Writes at most one fatal freeze dump. The freeze dump files are not built yet: this writes
 * nothing (the run report still records the stop). Async-signal-safe. */
void freeze_heartbeat_fatal_dump(const char* reason);

#ifdef __cplusplus
}
#endif

#endif
