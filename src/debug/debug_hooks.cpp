// The write, MMIO, parity and memory-card traces are not built yet: nothing arms them, so
// their hooks have nothing to record. The fatal stop lives with the crash report.
#include "debug/debug_hooks.h"


extern "C" {
int32_t g_ram_read_watch_active = 0;
int32_t g_parity_trace_armed = 0;
int32_t g_card_data_write_armed = 0;
int32_t g_debug_write_trace_armed = 0;
int32_t g_debug_mmio_trace_armed = 0;
CPUState* debug_cpu_ptr = nullptr;
uint32_t g_debug_current_func_addr = 0;
uint64_t s_frame_count = 0;

void debug_server_trace_write_check(uint32_t, uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
}
