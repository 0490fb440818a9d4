/* The device-register traces: the MMIO write trace, the GPU-command (GP1) trace fed from it,
 * the register-read trace over up to 8 armed ranges, the RAM read watch, and their commands. */
#ifndef CVX_DEBUG_MMIO_TRACE_H
#define CVX_DEBUG_MMIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One record of the three rings. */
typedef struct MmioTraceEntry {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t w;
} MmioTraceEntry;

#define MMIO_TRACE_CAPACITY 262144u
#define GP1_TRACE_CAPACITY 524288u

/* Opens the bus gate and arms the RAM read watch from PSX_READ_WATCH (server start). */
void mmio_trace_server_started(void);
/* The GP1 ring for its reader: the records (null when not allocated) and the total written;
 * record n lives in slot n % GP1_TRACE_CAPACITY and holds seq n. */
const MmioTraceEntry* mmio_trace_gp1_ring(uint64_t* total);

void handle_mmio_dump(int id, const char* line);
void handle_mmio_clear(int id, const char* line);
void handle_rtrace_arm(int id, const char* line);
void handle_rtrace_ranges(int id, const char* line);
void handle_rtrace_stats(int id, const char* line);
void handle_rtrace_dump(int id, const char* line);
void handle_rtrace_clear(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
