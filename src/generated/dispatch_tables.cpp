// The empty emission: no translated BIOS or game function is linked into this build.
#include "machine/dispatch_tables.h"

extern "C" {
// A zero-length array is not valid C++; one unused sentinel row stands behind each count of 0.
const PsxBiosDispatchEntry dispatch_table[1] = {{0, 0, nullptr}};
const uint32_t dispatch_table_count = 0;

const uint32_t k_psx_game_dispatch_span_start = 0x800139B0u;
const uint32_t k_psx_game_dispatch_span_last = 0x80055728u;
const uint16_t k_psx_game_dispatch_index[1] = {0};
const uint32_t k_psx_game_dispatch_index_count = 0;
const PsxGameDispatchRow k_psx_game_dispatch[1] = {{0, 0, 0, 0, nullptr}};
const uint32_t k_psx_game_dispatch_count = 0;
const PsxGameCodeRange k_psx_game_code_ranges[1] = {{0, 0}};
const uint32_t k_psx_game_code_range_count = 0;

const uint32_t k_psx_game_source_page_crc32[1] = {0};
const uint32_t k_psx_game_source_page_count = 0;
const uint32_t k_psx_game_text_phys_start = 0x10000u;
const uint32_t k_psx_game_text_bytes = 0x62800u;
}
