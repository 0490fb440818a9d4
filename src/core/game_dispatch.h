/* Game dispatcher: maps a guest address to the translated game function that holds an entry
 * there (per-word index, no search) and checks that the text under it is still the text that
 * was translated. There is no loop here: the BIOS dispatcher's fallback runs native game code
 * through psx_dispatch_game_compiled. */
#ifndef CVX_CORE_GAME_DISPATCH_H
#define CVX_CORE_GAME_DISPATCH_H

#include <stdint.h>

#include "machine/cpu_state.h"
#include "machine/dispatch_state.h"
#include "machine/dispatch_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The game tables the lookups read. By default the generated ones; tests point the lookups at
 * small tables of the same form. */
typedef struct PsxGameDispatchTables {
    uint32_t span_start;  /* guest address of the first indexed word */
    uint32_t span_last;   /* guest address of the last indexed word */
    const uint16_t* index;
    uint32_t index_count;
    const PsxGameDispatchRow* rows;
    uint32_t row_count;
    const PsxGameCodeRange* ranges;
    uint32_t range_count;
} PsxGameDispatchTables;

/* Null restores the generated tables. The record must outlive its use. */
void psx_game_dispatch_set_tables(const PsxGameDispatchTables* tables);
const PsxGameDispatchTables* psx_game_dispatch_tables(void);

/* 1 when the physical address lies in the game text span (0x10000 to 0x727FF). */
int psx_game_address_in_text(uint32_t addr);
static inline int psx_game_address_in_text_inline(uint32_t addr) {
    return (addr & 0x1FFFFFFFu) - 0x10000u <= 0x727FFu - 0x10000u;
}
/* 1 when the exact address (segment included) is a function entry or resume point. */
int psx_game_is_function_entry(uint32_t addr);
/* 1 when the entry exists and the text under its code ranges is still clean. */
int psx_game_text_native_ok(uint32_t addr);
/* The same, with the range check that takes no entry PC. */
int psx_game_text_native_ok_full(uint32_t addr);
/* Runs the native game function holding a clean entry at pc (interrupt check first, then PC :=
 * the row's resume PC and the call); 1 when it ran, 0 (nothing changed) otherwise. */
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t pc);
/* CRC-32 of each 4 KiB page of the game text as translated; count, base and size go through
 * whichever pointers are non-null. */
const uint32_t* psx_game_source_page_crc32(uint32_t* count, uint32_t* base, uint32_t* size);

void psx_cps_mark_game_ctor(void);

#ifdef __cplusplus
}
#endif

#endif
