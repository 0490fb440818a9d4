/* The freeze dump's ring sections. Each writer prints the newest `cap` records of its ring as
 * one JSON array, oldest first ("[]" when the ring is missing or empty). They run on the
 * heartbeat (or a crashing) thread and read the rings without locks while the main thread keeps
 * writing them: a slot whose stored sequence is no longer the one sought (overwritten meanwhile)
 * is skipped; a record rewritten during its copy may print mixed, never out of bounds. */
#ifndef CVX_DEBUG_FREEZE_DUMP_SECTIONS_H
#define CVX_DEBUG_FREEZE_DUMP_SECTIONS_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

void debug_server_freeze_dump_wtrace_all_json(FILE* f, uint32_t cap);
void debug_server_freeze_dump_wtrace_json(FILE* f, uint32_t cap);
void debug_server_freeze_dump_sio_pc_json(FILE* f, uint32_t cap);
void debug_server_freeze_dump_thread_trace_json(FILE* f, uint32_t cap);
void debug_server_freeze_dump_restore_trace_json(FILE* f, uint32_t cap);
void debug_server_freeze_dump_fn_entry_json(FILE* f, uint32_t cap);
void debug_server_freeze_dump_dirty_block_json(FILE* f, uint32_t cap);

#ifdef __cplusplus
}
#endif

#endif
