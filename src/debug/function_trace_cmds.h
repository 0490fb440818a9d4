/* What the guest dispatcher did, for the debug server: the function entry and exit rings with
 * their filter, the function-entry trace, dispatch misses and unknown targets, the BIOS-call
 * ring, and the stack and code-execution profiles. */
#ifndef CVX_DEBUG_FUNCTION_TRACE_CMDS_H
#define CVX_DEBUG_FUNCTION_TRACE_CMDS_H

#include <stdint.h>

#include "kernel/bioscall_trace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Allocates the function rings when absent, zeroes their counters and reads PSX_FN_FILTER
 * (server start). */
void function_trace_server_started(void);
int ce_profile_json(char* buf, int size);
int stack_profile_json(char* buf, int size);

void handle_fn_filter(int id, const char* line);
void handle_fn_disable(int id, const char* line);
void handle_fn_clear(int id, const char* line);
void handle_fn_stats(int id, const char* line);
void handle_fn_entry_dump(int id, const char* line);
void handle_fn_entry_tail(int id, const char* line);
void handle_fn_exit_dump(int id, const char* line);
void handle_fntrace_arm(int id, const char* line);
void handle_fntrace_arm_clear(int id, const char* line);
void handle_fntrace_armed(int id, const char* line);
void handle_fntrace_clear(int id, const char* line);
void handle_fntrace_dump(int id, const char* line);
void handle_dispatch_tail(int id, const char* line);
void handle_dispatch_check(int id, const char* line);
void handle_dispatch_stats(int id, const char* line);
void handle_segment_misses(int id, const char* line);
void handle_unknown_dispatch_log(int id, const char* line);
void handle_bioscall_dump(int id, const char* line);
void handle_ce_profile(int id, const char* line);
void handle_stack_profile(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
