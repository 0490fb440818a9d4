/* The debug server's hooks on the bus and the guest-time schedule, its switches, and the
 * fatal stop.
 * The machine, the devices and the interpreter call these; the debug server defines them
 * (debug/debug_hooks.cpp, write_trace.cpp, parity_trace.cpp, card_recorders.cpp, crash_trace.cpp). */
#ifndef CVX_MACHINE_DEBUG_HOOKS_H
#define CVX_MACHINE_DEBUG_HOOKS_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Switches of the RAM read watch, the parity trace and the memory-card write trace. */
extern int32_t g_ram_read_watch_active;
extern int32_t g_parity_trace_armed;
extern int32_t g_card_data_write_armed;
/* Non-zero while any write trace or watchpoint is armed; the bus calls
 * debug_server_trace_write_check only then. */
extern int32_t g_debug_write_trace_armed;
/* Non-zero while MMIO traces are armed. */
extern int32_t g_debug_mmio_trace_armed;

/* The CPU record registered with the debug server; null until the host sets it. */
extern CPUState* debug_cpu_ptr;
/* Entry of the guest function being run, as the dispatch trace knows it. */
extern uint32_t g_debug_current_func_addr;
/* Host frame counter advanced by the frame recording. */
extern uint64_t s_frame_count;

void debug_server_trace_write_check(uint32_t phys, uint32_t old_value, uint32_t new_value, uint32_t width);
void debug_server_trace_ram_read_watch(uint32_t phys, uint32_t value);
void debug_server_trace_mmio_read(uint32_t phys, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t phys, uint32_t value, uint32_t width);
void parity_trace_note_write(uint32_t phys, uint32_t width, uint32_t pc);
void card_data_writes_check(uint32_t phys, uint32_t value, uint32_t width);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);

/* The fatal stop: writes the run report once, then ends the process with status 1, or keeps
 * answering debug commands while the debug server listens. Never returns. */
#ifdef __cplusplus
[[noreturn]]
#else
_Noreturn
#endif
void psx_fatal_halt(const char* message);

#ifdef __cplusplus
}
#endif

#endif
