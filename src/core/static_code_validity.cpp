/*
 * Answers whether static code may still run natively, remembering the last answer in a cache the
 * caller supplies. That answer is reused while the range table, validation revision, RAM mask and
 * summed page write generations are unchanged; otherwise the full check runs and refills the
 * cache. Questions the cache cannot hold go straight to the full check. All paths count into one
 * shared set of statistics.
 */
#include "core/static_code_validity.h"

#include "machine/dispatch_tables.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"

namespace {

PsxStaticCallStats s_stats;

int verify_uncached(const PsxGameCodeRange* ranges, uint32_t count, uint32_t pc) {
    ++s_stats.validity_verifies;
    return dirty_ram_text_native_ok_ranges_from(ranges, count, pc);
}

}  // namespace

extern "C" {

int psx_static_code_valid(PsxStaticCodeCache* cache, const PsxGameCodeRange* ranges, uint32_t count, uint32_t pc) {
    ++s_stats.validity_queries;
    if (!cache || !ranges || count == 0 || count > PSX_STATIC_CODE_MAX_RANGES)
        return verify_uncached(ranges, count, pc);
    const uint64_t rev = dirty_ram_text_validation_revision();
    const uint32_t mask = g_psx_ram_mask;
    // Ranges are compared by table address and count, not by content.
    const bool same_question = cache->ranges == ranges && cache->count == count;
    const bool watches_armed = same_question && cache->revision == rev && cache->ram_mask == mask;
    // Every range must lie wholly in RAM: only RAM pages have write generations to sum.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t addr = ranges[i].addr, len = ranges[i].length;
        if ((addr & 0x1F800000u) || len == 0) return verify_uncached(ranges, count, pc);
        const uint32_t a = addr & mask & 0x1FFFFFFFu;
        // Subtracting instead of adding a + len keeps a huge length from wrapping past the test.
        if (a >= g_psx_ram_size || g_psx_ram_size - a < len) return verify_uncached(ranges, count, pc);
    }
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = ranges[i].addr & mask & 0x1FFFFFFFu, len = ranges[i].length;
        // Watches are set before the generations are read, so the stored sum describes pages
        // already watched.
        if (!watches_armed) overlay_watch_set_range(a, len);
        sum += overlay_watch_pagegen_sum64(a, len);
    }
    if (watches_armed && cache->gen_sum == sum) {
        ++s_stats.validity_hits;
        return static_cast<int>(cache->answer);
    }
    ++s_stats.validity_verifies;
    const int r = dirty_ram_text_native_ok_ranges_from(ranges, count, pc);
    *cache = PsxStaticCodeCache{ranges, count, rev, sum, mask, r != 0 ? 1u : 0u};
    return r;
}

void psx_static_call_note_entry(int checked) {
    if (checked)
        ++s_stats.fast_entries;
    else
        ++s_stats.fast_misses;
}

void psx_static_call_get_stats(PsxStaticCallStats* out) {
    if (out) *out = s_stats;
}
}
