// The switches the bus reads before calling the debug hooks. The write, MMIO and parity hooks
// live with their traces (write_trace, mmio_trace, parity_trace), the memory-card write hook with
// the card recorders. The fatal stop lives with the crash report.
#include "machine/debug_hooks.h"


extern "C" {
int32_t g_ram_read_watch_active = 0;
int32_t g_parity_trace_armed = 0;
int32_t g_card_data_write_armed = 0;
int32_t g_debug_write_trace_armed = 0;
int32_t g_debug_mmio_trace_armed = 0;
CPUState* debug_cpu_ptr = nullptr;
uint32_t g_debug_current_func_addr = 0;
uint64_t s_frame_count = 0;

void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
}
