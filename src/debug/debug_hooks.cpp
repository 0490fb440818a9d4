// The debug server is not built yet: nothing is ever armed, so the trace hooks have nothing
// to record. The fatal stop has no server to keep alive and no crash report to write yet; it
// prints the message and ends the process with status 1.
#include "debug/debug_hooks.h"

#include <cstdio>
#include <cstdlib>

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
void card_data_writes_check(uint32_t, uint32_t, uint32_t) {}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}

void psx_fatal_halt(const char* message) {
    std::fprintf(stderr, "FATAL: %s\n", message ? message : "");
    std::fflush(stderr);
    std::exit(1);
}
}
