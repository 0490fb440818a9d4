/* The server's CPU-level probes: the probe-PC table with its samples, the cycle watch over one
 * PC or a PC-to-PC region, the probe trace ring and the interpreter's cross-probe commands. */
#ifndef CVX_DEBUG_CPU_PROBES_H
#define CVX_DEBUG_CPU_PROBES_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PSX_ND_INTRO_PROBE, PSX_PC_PROBE, PSX_CYC_WATCH and PSX_CYC_WATCH_N (server start). */
void cpu_probes_arm_from_env(void);
void cyc_watch_arm(uint32_t pc, uint32_t end, uint32_t n);
/* The cycle-watch half of the block hook (debug_server_dirty_break_maybe_pause). */
void cyc_watch_observe(uint32_t pc);
/* The block hook's PC probe step: counts a hit and takes a sample when `pc` is a probe PC. */
void pc_probe_observe(uint32_t pc, const struct CPUState* cpu);

void handle_pc_probe_arm(int id, const char* line);
void handle_pc_probe_dump(int id, const char* line);
void handle_pc_probe_clear(int id, const char* line);
void handle_cyc_watch(int id, const char* line);
void handle_cyc_watch_dump(int id, const char* line);
void handle_cyc_watch_clear(int id, const char* line);
void handle_probe_trace(int id, const char* line);
void handle_probe_clear(int id, const char* line);
void handle_xprobe(int id, const char* line);
void handle_xprobe_arm(int id, const char* line);
void handle_xprobe_watch(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
