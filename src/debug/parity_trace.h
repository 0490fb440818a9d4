/* Commands of the parity trace and the device trace (the recorders' interfaces are in
 * machine/dispatch_trace.h and machine/event_trace.h, where the machine core finds them). */
#ifndef CVX_DEBUG_PARITY_TRACE_H
#define CVX_DEBUG_PARITY_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t device_trace_total(void);
void device_trace_reset(void);
const char* device_source_str(uint32_t src);
const char* parity_kind_str(uint32_t kind);

void handle_parity_ctl(int id, const char* line);
void handle_parity_dump(int id, const char* line);
void handle_devtrace_ctl(int id, const char* line);
void handle_devtrace_dump(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
