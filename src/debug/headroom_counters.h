/* Headroom counters: once per host frame 120 cumulative work counters of the machine core, the
 * GPU DMA path, PGXP, the SPU and the bus are snapshotted into per-frame counts (last 4,096
 * frames), read by the `hr_counters` debug command. Main thread only.
 * The host frame's call is declared beside it, in host/debug_server_hooks.h. */
#ifndef CVX_DEBUG_HEADROOM_COUNTERS_H
#define CVX_DEBUG_HEADROOM_COUNTERS_H

#include <stdint.h>

#include "host/debug_server_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_HEADROOM_FIELDS 120
#define PSX_HEADROOM_HISTORY 4096u

typedef struct HeadroomFrame {
    uint64_t seq;
    uint64_t frame;
    uint64_t cycles;
    uint64_t resets[2];
    uint64_t counts[PSX_HEADROOM_FIELDS];
} HeadroomFrame;

extern const char* const psx_headroom_field_names[PSX_HEADROOM_FIELDS];

void psx_headroom_totals(HeadroomFrame* out);
uint64_t psx_headroom_sequence(void);
int psx_headroom_get(uint64_t n, HeadroomFrame* out);
int psx_headroom_enabled(void);
/* Test seam: replaces the live counter source (null restores it). */
void psx_headroom_set_source_for_test(void (*source)(uint64_t counts[PSX_HEADROOM_FIELDS]));
/* Test seam: forgets the history. */
void psx_headroom_reset_for_test(void);

void handle_hr_counters(int id, const char* line);

#ifdef __cplusplus
}
#endif

#endif
