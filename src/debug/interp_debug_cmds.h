/* Debug commands over the MIPS interpreter's state: the dirty-RAM statistics and last-entry
 * logs (with their dump files), the instruction-log freeze and its snapshot, the interpreter
 * watches, the variable write ring and the freeze check. They keep no state of their own. */
#ifndef CVX_DEBUG_INTERP_DEBUG_CMDS_H
#define CVX_DEBUG_INTERP_DEBUG_CMDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void handle_dirty_ram_stats(int id, const char* line);
void handle_dirty_ram_unsupported(int id, const char* line);
void handle_dirty_block_log(int id, const char* line);
void handle_dirty_flow_log(int id, const char* line);
void handle_dirty_insn_log(int id, const char* line);
void handle_dirty_insn_dump_file(int id, const char* line);
void handle_dirty_block_dump_file(int id, const char* line);
void handle_insn_freeze(int id, const char* line);
void handle_insn_freeze_status(int id, const char* line);
void handle_insn_freeze_target(int id, const char* line);
void handle_insn_freeze_snapshot(int id, const char* line);
void handle_dirty_insn_gate(int id, const char* line);
void handle_ra_load_watch(int id, const char* line);
void handle_s3_smear_watch(int id, const char* line);
void handle_callret_watch(int id, const char* line);
void handle_d44_ring(int id, const char* line);
void handle_freeze_check(int id, const char* line);

/* The function histogram of freeze_check over the newest `window` function-entry records. */
uint64_t function_trace_entry_total(void);
/* Copies the func of record seq into *func; 0 when the ring does not hold it. */
int function_trace_entry_func(uint64_t seq, uint32_t* func);

#ifdef __cplusplus
}
#endif

#endif
