/* The BIOS-phase report: one line on standard output telling how much guest code the
 * interpreter ran during the BIOS and boot phase, by area (kernel, the BIOS shell copied to RAM,
 * the tail of the shell area, other). Printed once: at the game's entry point, or at exit when
 * the game never started.
 * The host's call (the install) is declared beside it, in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_BIOS_PHASE_REPORT_H
#define CVX_DEBUG_BIOS_PHASE_REPORT_H

#include <stddef.h>
#include <stdint.h>

#include "core/interp/interp.h"
#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct BiosPhaseCounts {
    uint64_t hits[4];
    uint32_t pcs[4];
    uint32_t min_pc[4];
    uint32_t max_pc[4];
} BiosPhaseCounts;

void bios_phase_on_game_entry(void);
void bios_phase_on_exit(void);
void bios_phase_count_table(const DirtyRamPcEntry* table, uint32_t count, BiosPhaseCounts* out);
int bios_phase_place(uint32_t phys);
int bios_phase_format(char* buf, size_t size, const char* end, uint64_t frame, const BiosPhaseCounts* counts);
uint32_t bios_phase_report_lines(void);

#ifdef __cplusplus
}
#endif

#endif
