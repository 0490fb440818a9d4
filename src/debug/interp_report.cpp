/*
 * Turns the interpreter's counters and its per-address table into a JSON report that separates
 * work done before the game's entry point from work done after it. At game entry the fold copies
 * the running totals into one process-wide record, sums the table into it by memory area and
 * clears the table's counts. A later report subtracts the recorded totals from the live ones,
 * while the table already holds counts from after the fold alone. The renderer takes everything
 * through an input struct, so it can also run on data that does not come from the live globals.
 * Text goes through one formatter whose overflow state sticks, and the result is checked once at
 * the end.
 */
#include "debug/interp_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "machine/debug_hooks.h"
#include "machine/dirty_ram.h"

namespace {

// Zeroed until the fold runs; game_started == 0 makes the report treat all live totals as preload.
InterpGameEntryRecord s_pc_table_preload{};

const char* const kPlaces[3] = {"kernel", "text", "overlay"};
// Indexed by miss reason; the report's counter arrays hold two runs of ten in this same order.
const char* const kMissNames[10] = {"miss_cached", "no_unit",   "stale_bytes", "outside_window", "device_touch",
                                    "native_off",  "diff_gate", "rank",        "bad_entry",      "mod_entry_hook"};

// The mask drops the top three address bits, so 0x80012000 and 0x00012000 land in the same place.
// The bounds are not masked and must be physical addresses. Ranges are half-open: with kernel_end
// 0x10000, 0xFFFF is kernel and 0x10000 is not. Whatever fits neither range, a gap below text_lo
// included, counts as overlay.
int place_of(uint32_t pc, uint32_t kernel_end, uint32_t text_lo, uint32_t text_hi) {
    const uint32_t p = pc & 0x1FFFFFFFu;
    if (p < kernel_end) return 0;
    if (p >= text_lo && p < text_hi) return 1;
    return 2;
}

// The report's formatter: a negative position means the report already overflowed.
__attribute__((format(printf, 4, 5))) int put(char* buf, size_t size, int* pos, const char* fmt, ...) {
    if (*pos < 0) return *pos;
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf + *pos, size - static_cast<size_t>(*pos), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length it wanted without the terminator, so a result equal to the
    // space left is already a cut: 10 characters need 11 bytes.
    if (n < 0 || static_cast<size_t>(n) >= size - static_cast<size_t>(*pos))
        *pos = -1;
    else
        *pos += n;
    return *pos;
}

}  // namespace

extern "C" {

const char* psx_interp_miss_reason_name(int reason) {
    return reason >= 0 && reason < 10 ? kMissNames[reason] : "unknown";
}

// Gives 0 before the game has started and also when the total is below the snapshot, where the
// unsigned difference would wrap. A total of 500 with 200 at entry gives 300.
uint64_t psx_interp_after_entry(uint64_t total, uint64_t at_entry, uint64_t game_started) {
    return game_started && total >= at_entry ? total - at_entry : 0;
}

// Does nothing once the record is closed, so the first game entry's totals stand. A null array
// leaves its part of the record as it was; a given one must hold 5 or 20 values, the sizes copied
// here.
void psx_interp_preload_counters(InterpGameEntryRecord* rec, const uint64_t* interp, const uint64_t* loader_miss) {
    if (!rec || rec->game_started) return;
    if (interp) std::memcpy(rec->interp, interp, sizeof rec->interp);
    if (loader_miss) std::memcpy(rec->loader_miss, loader_miss, sizeof rec->loader_miss);
}

// Adds to whatever the record already holds, so the record has to start zeroed. With no table it
// still marks the game as started.
void psx_interp_preload_close(DirtyRamPcEntry* table, uint32_t count, uint32_t kernel_end, uint32_t text_lo,
                              uint32_t text_hi, uint64_t frame, InterpGameEntryRecord* rec) {
    if (!rec) return;
    if (table) {
        for (uint32_t i = 0; i < count; ++i) {
            DirtyRamPcEntry& e = table[i];
            if (e.phys == 0 || e.entries == 0) continue;
            const int place = place_of(e.phys, kernel_end, text_lo, text_hi);
            ++rec->addresses[place];
            rec->hits[place] += e.entries;
            rec->entries[place] += e.fresh_entries;
            // phys stays, so the slot keeps its address; with entries at 0 the report skips it
            // until it is dispatched again.
            e.entries = e.insns = e.fresh_entries = 0;
            e.crc = 0;
            e.flags = 0;
            e.ra = 0;
        }
    }
    // Closes the record: psx_interp_preload_counters refuses it from here on, so the totals must
    // be copied before this call.
    rec->game_started = 1;
    rec->frame = frame;
}

// Returns the text length without the terminator, or -1 with an empty string when the text does
// not fit.
int psx_interp_report_json(char* buf, size_t size, const InterpReportInput* in) {
    if (!buf || !in || size < 1) return -1;
    buf[0] = 0;
    // Step 1: the per-place counts and the 32 hottest entries.
    uint32_t addresses[3] = {0}, all = 0;
    uint64_t hits[3] = {0}, entries[3] = {0};
    const DirtyRamPcEntry* hot[32];
    int hot_n = 0;
    for (uint32_t i = 0; in->table && i < in->table_size; ++i) {
        const DirtyRamPcEntry& e = in->table[i];
        if (e.phys == 0 || e.entries == 0) continue;
        const int place = place_of(e.phys, in->kernel_end, in->text_lo, in->text_hi);
        ++addresses[place];
        hits[place] += e.entries;
        entries[place] += e.fresh_entries;
        ++all;
        // Most hits first, the lower address on a tie, so the order does not depend on table
        // positions.
        auto above = [](const DirtyRamPcEntry* a, const DirtyRamPcEntry* b) {
            return a->entries > b->entries || (a->entries == b->entries && a->phys < b->phys);
        };
        // With 32 held, an entry that does not beat the last one cannot enter the list.
        if (hot_n == 32 && !above(&e, hot[31])) continue;
        int at = hot_n < 32 ? hot_n : 31;
        // Insertion from the end: with hits 9, 5, 3 and a new 7, the 3 and the 5 each move down
        // one and 7 takes index 1. When the list is full the old last entry is overwritten.
        while (at > 0 && above(&e, hot[at - 1])) {
            if (at < 32) hot[at] = hot[at - 1];
            --at;
        }
        hot[at] = &e;
        if (hot_n < 32) ++hot_n;
    }
    const InterpGameEntryRecord& g = in->game_entry;
    // Same order as the record's interp array and the fields of kTotals, because all three are
    // matched by index.
    const uint64_t live[5] = {in->blocks_run, in->insns_run, in->aborts, in->guard_yields, in->native_handoffs};
    int pos = 0;
    put(buf, size, &pos,
        "{\n    \"text_guard\": {\"armed\": %d, \"lo\": \"0x%08X\", \"hi\": \"0x%08X\", \"native_blocked\": %llu, "
        "\"diverged_pages\": %u, \"exact_mismatches\": %llu, \"last_mismatch\": {\"range\": \"0x%08X\", \"len\": %u, "
        "\"at\": \"0x%08X\", \"live_byte\": %u, \"image_byte\": %u}},\n",
        in->armed ? 1 : 0, in->lo, in->hi, (unsigned long long)in->native_blocked, in->diverged_pages,
        (unsigned long long)in->exact_mismatches, in->last_range, in->last_len, in->last_at, in->last_live_byte,
        in->last_image_byte);
    const char* const kTotals =
        "{\"blocks_run\": %llu, \"insns_run\": %llu, \"aborts\": %llu, \"guard_yields\": %llu, \"native_handoffs\": "
        "%llu}";
    char fmt[256];
    put(buf, size, &pos, "    \"ranges\": {\"kernel_end\": \"0x%08X\", \"text_lo\": \"0x%08X\", \"text_hi\": \"0x%08X\"},\n",
        in->kernel_end, in->text_lo, in->text_hi);
    // kTotals goes in as an argument, so its %llu survive into fmt and are filled by the put that
    // follows.
    std::snprintf(fmt, sizeof fmt, "    \"interpreter\": %s,\n", kTotals);
    put(buf, size, &pos, fmt, (unsigned long long)live[0], (unsigned long long)live[1], (unsigned long long)live[2],
        (unsigned long long)live[3], (unsigned long long)live[4]);
    uint64_t after[5];
    for (int i = 0; i < 5; ++i) after[i] = psx_interp_after_entry(live[i], g.interp[i], g.game_started);
    std::snprintf(fmt, sizeof fmt, "    \"interpreter_after_game_entry\": %s,\n", kTotals);
    put(buf, size, &pos, fmt, (unsigned long long)after[0], (unsigned long long)after[1],
        (unsigned long long)after[2], (unsigned long long)after[3], (unsigned long long)after[4]);
    put(buf, size, &pos, "    \"per_address\": {\"table_size\": %u, \"addresses\": %u, \"by_place\": {", in->table_size,
        all);
    for (int p = 0; p < 3; ++p)
        put(buf, size, &pos, "%s\"%s\": {\"addresses\": %u, \"hits\": %llu, \"entries\": %llu}", p ? ", " : "",
            kPlaces[p], addresses[p], (unsigned long long)hits[p], (unsigned long long)entries[p]);
    put(buf, size, &pos, "}, \"preload\": {\"game_started\": %d, \"frame\": %llu, \"addresses\": %u, \"by_place\": {",
        g.game_started ? 1 : 0, (unsigned long long)g.frame, g.addresses[0] + g.addresses[1] + g.addresses[2]);
    for (int p = 0; p < 3; ++p)
        put(buf, size, &pos, "%s\"%s\": {\"addresses\": %u, \"hits\": %llu, \"entries\": %llu}", p ? ", " : "",
            kPlaces[p], g.addresses[p], (unsigned long long)g.hits[p], (unsigned long long)g.entries[p]);
    // Before game entry everything run so far is preload, so the live totals stand in for the
    // snapshot and the after-entry block shows zeros.
    const uint64_t* pre = g.game_started ? g.interp : live;
    std::snprintf(fmt, sizeof fmt, "}, \"interpreter\": %s", kTotals);
    put(buf, size, &pos, fmt, (unsigned long long)pre[0], (unsigned long long)pre[1], (unsigned long long)pre[2],
        (unsigned long long)pre[3], (unsigned long long)pre[4]);
    put(buf, size, &pos, "}, \"hottest_max\": %d, \"hottest\": [", 32);
    for (int i = 0; i < hot_n; ++i) {
        const DirtyRamPcEntry& e = *hot[i];
        put(buf, size, &pos,
            "%s\n      {\"pc\": \"0x%08X\", \"place\": \"%s\", \"hits\": %llu, \"entries\": %llu, \"insns\": %llu, "
            "\"last_caller_ra\": \"0x%08X\", \"unit_crc\": \"0x%08X\", \"unit_valid\": %u}",
            i ? "," : "", e.phys, kPlaces[place_of(e.phys, in->kernel_end, in->text_lo, in->text_hi)],
            (unsigned long long)e.entries, (unsigned long long)e.fresh_entries, (unsigned long long)e.insns, e.ra,
            e.crc, static_cast<unsigned>(e.flags));
    }
    put(buf, size, &pos, "%s]},\n", hot_n ? "\n    " : "");
    // Values 0 to 9 are the above_kernel group and 10 to 19 the kernel group, so kernel
    // "outside_window" is index 13. The opening text of the second and third call also closes the
    // object before it, so the calls must stay in sequence.
    auto groups = [&](const char* open, const uint64_t* values) {
        put(buf, size, &pos, "%s", open);
        for (int group = 0; group < 2; ++group) {
            put(buf, size, &pos, "%s\"%s\": {", group ? ", " : "", group ? "kernel" : "above_kernel");
            for (int r = 0; r < 10; ++r)
                put(buf, size, &pos, "%s\"%s\": %llu", r ? ", " : "", kMissNames[r],
                    (unsigned long long)values[group * 10 + r]);
            put(buf, size, &pos, "}");
        }
    };
    uint64_t miss_after[20], miss_pre[20];
    for (int i = 0; i < 20; ++i) {
        miss_after[i] = psx_interp_after_entry(in->loader_miss[i], g.loader_miss[i], g.game_started);
        miss_pre[i] = g.game_started ? g.loader_miss[i] : in->loader_miss[i];
    }
    groups("    \"loader_miss\": {", in->loader_miss);
    groups("},\n    \"loader_miss_after_game_entry\": {", miss_after);
    groups("},\n    \"loader_miss_preload\": {", miss_pre);
    put(buf, size, &pos, "}\n  }");
    // Half a report would not parse, so an overflow anywhere empties the buffer.
    if (pos < 0) {
        buf[0] = 0;
        return -1;
    }
    return pos;
}

InterpGameEntryRecord* psx_interp_game_entry_record(void) { return &s_pc_table_preload; }

void psx_interp_game_entry_fold(void) {
    // The overlay loader is not in this program: its miss counters are all zero.
    const uint64_t interp[5] = {g_dirty_ram_blocks_run, g_dirty_ram_insns_run, g_dirty_ram_aborts,
                                g_dirty_ram_guard_yields, g_dirty_ram_native_handoffs};
    // The null loader array leaves the record's loader_miss at zero. This call must come before
    // the close, which locks the record.
    psx_interp_preload_counters(&s_pc_table_preload, interp, nullptr);
    // The bounds match those of psx_interp_report_live_json, so preload and live counts sort
    // addresses into the same places.
    psx_interp_preload_close(g_dirty_ram_pc_table, DIRTY_RAM_PC_TABLE_SIZE, 0x10000u, g_text_image_lo,
                             g_overlay_region_floor, s_frame_count, &s_pc_table_preload);
}

int psx_interp_report_live_json(char* buf, size_t size) {
    // Zero-initialised, so loader_miss, which is not filled below, reports as zeros.
    InterpReportInput in{};
    in.armed = dirty_ram_text_image_range(&in.lo, &in.hi) ? 1 : 0;
    in.native_blocked = dirty_ram_text_native_blocked();
    in.diverged_pages = dirty_ram_text_diverged_pages();
    uint32_t record[5] = {0};
    dirty_ram_text_exact_mismatch_stats(&in.exact_mismatches, record);
    in.last_range = record[0];
    in.last_len = record[1];
    in.last_at = record[2];
    in.last_live_byte = record[3];
    in.last_image_byte = record[4];
    in.kernel_end = 0x10000u;
    in.text_lo = g_text_image_lo;
    in.text_hi = g_overlay_region_floor;
    in.blocks_run = g_dirty_ram_blocks_run;
    in.insns_run = g_dirty_ram_insns_run;
    in.aborts = g_dirty_ram_aborts;
    in.guard_yields = g_dirty_ram_guard_yields;
    in.native_handoffs = g_dirty_ram_native_handoffs;
    // The table is passed by pointer and read during rendering, while the game-entry record below
    // is copied.
    in.table = g_dirty_ram_pc_table;
    in.table_size = DIRTY_RAM_PC_TABLE_SIZE;
    in.game_entry = s_pc_table_preload;
    return psx_interp_report_json(buf, size, &in);
}

}  // extern "C"
