/* Debug commands over state other modules keep about the BIOS layer, the GPU's transfer
 * histories and the translated code: the high-level BIOS ring and guest TTY, the BIOS image and
 * kernel bless table, uploads and read-backs, static-code and direct-memory counters, function
 * overrides and the lockstep compares. */
#ifndef CVX_DEBUG_CODE_STATS_CMDS_H
#define CVX_DEBUG_CODE_STATS_CMDS_H

#ifdef __cplusplus
extern "C" {
#endif

void handle_hle_dump(int id, const char* line);
void handle_guest_tty_dump(int id, const char* line);
void handle_bios_info(int id, const char* line);
void handle_kernel_bless(int id, const char* line);
void handle_a0_history(int id, const char* line);
void handle_c0_history(int id, const char* line);
void handle_static_call_stats(int id, const char* line);
void handle_direct_memory_stats(int id, const char* line);
void handle_func_override(int id, const char* line);
void handle_lockstep(int id, const char* line);
void handle_lockstep_func(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
