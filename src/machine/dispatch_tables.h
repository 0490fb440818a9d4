/* The tables the outside translator emits with the translated BIOS and game code. This build
 * links the empty emission: the tables have their real types and zero rows, so every guest PC
 * falls back to the interpreter. Linking real translator output replaces
 * generated/dispatch_tables.cpp, which defines them; the code-validity evidence for RAM reads
 * their code ranges, so they are declared here. */
#ifndef CVX_MACHINE_DISPATCH_TABLES_H
#define CVX_MACHINE_DISPATCH_TABLES_H

#include <stdint.h>

#include "config/translated_code.h"
#include "machine/native_contract.h"

#ifdef __cplusplus
extern "C" {
#endif

/* BIOS dispatch row: physical guest address, reserved (0), translated function. Sorted by
 * ascending address, no duplicates. */
typedef struct PsxBiosDispatchEntry {
    uint32_t addr;
    uint32_t reserved;
    psx_native_fn fn;
} PsxBiosDispatchEntry;

extern const PsxBiosDispatchEntry dispatch_table[];
extern const uint32_t dispatch_table_count;

/* Game dispatch row. */
typedef struct PsxGameDispatchRow {
    uint32_t addr;         /* full guest address, segment bits included */
    uint32_t resume_pc;    /* 0 for a function's first instruction, else == addr */
    uint32_t first_range;  /* index into k_psx_game_code_ranges */
    uint32_t range_count;
    psx_native_fn fn;
} PsxGameDispatchRow;

typedef struct PsxGameCodeRange {
    uint32_t addr;
    uint32_t length;
} PsxGameCodeRange;

/* Covered span of the per-word index: first and last word addresses. */
extern const uint32_t k_psx_game_dispatch_span_start;
extern const uint32_t k_psx_game_dispatch_span_last;
/* One entry per word of the covered span: 0 = no native entry, else the 1-based row number. */
extern const uint16_t k_psx_game_dispatch_index[];
extern const uint32_t k_psx_game_dispatch_index_count;
extern const PsxGameDispatchRow k_psx_game_dispatch[];
extern const PsxGameCodeRange k_psx_game_code_ranges[];
extern const uint32_t k_psx_game_code_range_count;

/* CRC-32 of each 4 KiB page of the game text as translated, from physical
 * k_psx_game_text_phys_start for k_psx_game_text_bytes bytes. */
extern const uint32_t k_psx_game_source_page_crc32[];
extern const uint32_t k_psx_game_source_page_count;
extern const uint32_t k_psx_game_text_phys_start;
extern const uint32_t k_psx_game_text_bytes;

#ifdef __cplusplus
}
#endif

#endif
