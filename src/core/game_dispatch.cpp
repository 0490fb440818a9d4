#include "core/game_dispatch.h"

#include "core/dispatch_switches.h"
#include "core/bios_dispatch.h"
#include "machine/dirty_ram.h"
#include "machine/load_accel.h"
#include "machine/traps.h"

namespace {

const PsxGameDispatchTables k_generated = {
    k_psx_game_dispatch_span_start, k_psx_game_dispatch_span_last, k_psx_game_dispatch_index,
    k_psx_game_dispatch_index_count, k_psx_game_dispatch,         k_psx_game_dispatch_count,
    k_psx_game_code_ranges,          k_psx_game_code_range_count,
};

const PsxGameDispatchTables* s_tables = &k_generated;

}  // namespace

extern "C" {
uint32_t g_psx_game_dispatch_rows = k_psx_game_dispatch_count;
}

namespace {
// The generated tables' rows are known only once their unit is initialised.
const bool s_rows_switch = (psx_dispatch_switch_set(PSX_DSW_TABLE_ROWS, g_psx_game_dispatch_rows != 0), true);
}  // namespace

namespace {

// Two array reads and a compare. The index and row bounds are checked against the table sizes
// as well as the span, so an index shorter than its span (the empty emission) is never read
// past its end.
inline const PsxGameDispatchRow* game_lookup(uint32_t a) {
    const PsxGameDispatchTables* t = s_tables;
    if (a & 3u) return nullptr;
    const uint32_t o = (a & 0x1FFFFFFFu) - (t->span_start & 0x1FFFFFFFu);
    if (o > t->span_last - t->span_start) return nullptr;
    const uint32_t w = o >> 2;
    if (w >= t->index_count) return nullptr;
    const uint32_t r = t->index[w];
    if (r == 0 || r > t->row_count) return nullptr;
    const PsxGameDispatchRow* row = &t->rows[r - 1];
    return row->addr == a ? row : nullptr;  // another segment's alias does not match
}

inline const PsxGameCodeRange* row_ranges(const PsxGameDispatchRow* row) {
    const PsxGameDispatchTables* t = s_tables;
    if (row->range_count == 0 || row->first_range > t->range_count ||
        row->range_count > t->range_count - row->first_range)
        return nullptr;
    return t->ranges + row->first_range;
}

struct CpsMarkGame {
    CpsMarkGame() { psx_cps_mark_game_ctor(); }
} s_cps_mark_game;

}  // namespace

extern "C" {

void psx_game_dispatch_set_tables(const PsxGameDispatchTables* tables) {
    s_tables = tables ? tables : &k_generated;
    g_psx_game_dispatch_rows = s_tables->row_count;
    psx_dispatch_switch_set(PSX_DSW_TABLE_ROWS, g_psx_game_dispatch_rows != 0);
}

const PsxGameDispatchTables* psx_game_dispatch_tables(void) { return s_tables; }

int psx_game_address_in_text(uint32_t addr) { return psx_game_address_in_text_inline(addr); }

int psx_game_is_function_entry(uint32_t addr) { return game_lookup(addr) != nullptr; }

int psx_game_text_native_ok(uint32_t addr) {
    const PsxGameDispatchRow* row = game_lookup(addr);
    if (!row) return 0;
    const PsxGameCodeRange* ranges = row_ranges(row);
    if (!ranges) return 0;
    return dirty_ram_text_native_ok_ranges_from(ranges, row->range_count, addr) != 0;
}

int psx_game_text_native_ok_full(uint32_t addr) {
    const PsxGameDispatchRow* row = game_lookup(addr);
    if (!row) return 0;
    const PsxGameCodeRange* ranges = row_ranges(row);
    if (!ranges) return 0;
    return dirty_ram_text_native_ok_ranges(ranges, row->range_count) != 0;
}

int psx_dispatch_game_compiled(CPUState* cpu, uint32_t pc) {
    const PsxGameDispatchRow* row = game_lookup(pc);
    if (!row || !row->fn) return 0;
    const PsxGameCodeRange* ranges = row_ranges(row);
    if (!ranges || !dirty_ram_text_native_ok_ranges_from(ranges, row->range_count, pc)) return 0;
    psx_check_interrupts_dispatch_entry(cpu, pc);
    cpu->pc = row->resume_pc;
    // The vsync-query replacement may do the call natively (cpu->pc is then its return).
    if (psx_vsync_query_hle_try(cpu, pc)) return 1;
    row->fn(cpu);
    return 1;
}

const uint32_t* psx_game_source_page_crc32(uint32_t* count, uint32_t* base, uint32_t* size) {
    if (count) *count = k_psx_game_source_page_count;
    if (base) *base = k_psx_game_text_phys_start;
    if (size) *size = k_psx_game_text_bytes;
    return k_psx_game_source_page_crc32;
}

void psx_cps_mark_game_ctor(void) { g_psx_cps_mode = 1; }

}  // extern "C"
