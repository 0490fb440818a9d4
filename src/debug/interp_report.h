/* The interpreter report ("interp_detail" of the run report): how much guest code ran in the
 * interpreter and why, split at the moment the game's entry point was first reached (the
 * game-entry record), with a per-address breakdown by memory area and the 32 hottest addresses.
 * The per-address table is the interpreter's PC table: an entry's dispatches are its "hits",
 * its fresh (non-chained) dispatches its "entries". */
#ifndef CVX_DEBUG_INTERP_REPORT_H
#define CVX_DEBUG_INTERP_REPORT_H

#include <stddef.h>
#include <stdint.h>

#include "core/interp/interp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct InterpGameEntryRecord {
    uint32_t game_started;
    uint64_t frame;
    uint32_t addresses[3];
    uint64_t hits[3];
    uint64_t entries[3];
    uint64_t interp[5]; /* blocks_run, insns_run, aborts, guard_yields, native_handoffs */
    uint64_t loader_miss[20];
} InterpGameEntryRecord;

typedef struct InterpReportInput {
    uint32_t armed, lo, hi;
    uint64_t native_blocked;
    uint32_t diverged_pages;
    uint64_t exact_mismatches;
    uint32_t last_range, last_len, last_at, last_live_byte, last_image_byte;
    uint32_t kernel_end, text_lo, text_hi;
    uint64_t blocks_run, insns_run, aborts, guard_yields, native_handoffs;
    const DirtyRamPcEntry* table;
    uint32_t table_size;
    uint64_t loader_miss[20];
    InterpGameEntryRecord game_entry;
} InterpReportInput;

int psx_interp_report_json(char* buf, size_t size, const InterpReportInput* in);
void psx_interp_preload_counters(InterpGameEntryRecord* rec, const uint64_t* interp, const uint64_t* loader_miss);
void psx_interp_preload_close(DirtyRamPcEntry* table, uint32_t count, uint32_t kernel_end, uint32_t text_lo,
                              uint32_t text_hi, uint64_t frame, InterpGameEntryRecord* rec);
uint64_t psx_interp_after_entry(uint64_t total, uint64_t at_entry, uint64_t game_started);
const char* psx_interp_miss_reason_name(int reason);
/* The process's game-entry record. */
InterpGameEntryRecord* psx_interp_game_entry_record(void);
/* Fills an input from the live interpreter state and renders it; -1 when it does not fit. */
int psx_interp_report_live_json(char* buf, size_t size);
/* At the first game entry: folds the live table into the process's record (the interpreter's
 * game-entry hook calls it after the BIOS-phase line). */
void psx_interp_game_entry_fold(void);

#ifdef __cplusplus
}
#endif

#endif
