// The loader's switches, counters and JSON dumps.
#include "overlay/overlay_loader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/bios_dispatch.h"
#include "machine/native_contract.h"
#include "core/interp/interp.h"
#include "machine/debug_hooks.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/idle_skip.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "mods/mod_dispatch_hooks.h"
#include "machine/call_units.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_elf.h"
#include "overlay/overlay_fingerprint.h"
#include "machine/overlay_hooks.h"
#include "overlay/overlay_manifest.h"
#include "overlay/overlay_path_canon.h"
#include "gte/overlay_shadow_diff.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/trusted_file.h"
#include "disc/disc_change_services.h"
#include "overlay/overlay_loader_state.h"

using namespace cvx_overlay;

extern "C" {

// ---- switches and readers ----

int overlay_loader_native_block_add(uint32_t pc) {
    // Dropping the top three address bits makes the segment aliases of one address share an entry:
    // 0x80012340 and 0xA0012340 are both stored as 0x00012340.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    // A duplicate is answered with the current count and adds nothing. This test comes before the
    // capacity test, so an address already listed still succeeds when the list is full.
    for (int i = 0; i < s_block_count; ++i)
        if (s_block[i] == phys) return s_block_count;
    // A full list is left unchanged, and -1 is the only failure result; a successful add returns a
    // count of at least 1.
    if (s_block_count >= kBlockCap) return -1;
    s_block[s_block_count++] = phys;
    return s_block_count;
}

// The hit count goes back to zero with the list, so later hits belong to the addresses added
// afterwards.
void overlay_loader_native_block_clear(void) {
    s_block_count = 0;
    s_native_block_hits = 0;
}

// Returns the number of blocked addresses, not the number copied, so a result above capacity tells
// the caller that the list was cut. With capacity 0 nothing is written and out may be null.
int overlay_loader_native_block_list(uint32_t* out, int capacity) {
    for (int i = 0; i < s_block_count && i < capacity; ++i) out[i] = s_block[i];
    return s_block_count;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }
// Any non-zero setting is stored as 1, which is also the number the native ring dump prints.
void overlay_loader_set_native_exec(int on) { s_native_exec_flag = on ? 1 : 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec_flag; }
// This and overlay_loader_get_inprogress read the same variable, so the two answers cannot mean
// different things.
uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress; }
uint32_t overlay_loader_get_inprogress(void) { return s_native_inprogress; }

// Each call restarts both counters, even when the setting is unchanged, so the suppressed total
// covers only the time since the last call.
void overlay_loader_set_irq_suppress(int on, uint32_t rate) {
    s_irq_suppress = on != 0;
    s_irq_rate = rate;
    s_irq_calls = 0;
    s_irq_suppressed = 0;
}

void overlay_loader_get_irq_suppress(int* on, uint32_t* rate, uint64_t* suppressed) {
    if (on) *on = s_irq_suppress ? 1 : 0;
    if (rate) *rate = s_irq_rate;
    if (suppressed) *suppressed = s_irq_suppressed;
}

void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* supp, uint64_t* none, uint64_t* sr, uint64_t* deliv,
                                     uint64_t* enter) {
    if (unit) *unit = s_ci_skip_unit;
    if (supp) *supp = s_ci_skip_supp;
    if (none) *none = s_ci_skip_none;
    if (sr) *sr = s_ci_skip_sr;
    if (deliv) *deliv = s_ci_skip_deliv;
    if (enter) *enter = s_ci_enter;
}

void overlay_loader_get_load_timing(uint64_t* total, uint64_t* max, uint64_t* last) {
    if (total) *total = s_load_us_total;
    if (max) *max = s_load_us_max;
    if (last) *last = s_load_us_last;
}

// Each non-null buffer receives a whole row of s_miss, so it must have room for all ten 64-bit
// counters; no capacity is passed to limit the copy.
void overlay_loader_get_miss_reasons(uint64_t* group0, uint64_t* group1) {
    if (group0) std::memcpy(group0, s_miss[0], sizeof s_miss[0]);
    if (group1) std::memcpy(group1, s_miss[1], sizeof s_miss[1]);
}

void overlay_loader_get_dispatch_counts(uint64_t* native_runs, uint64_t* interp, uint64_t* invalidations,
                                        uint64_t* revalidations, uint64_t* self_mods) {
    if (native_runs) *native_runs = s_disp_native;
    if (interp) *interp = s_disp_interp;
    if (invalidations) *invalidations = s_invalidations;
    if (revalidations) *revalidations = s_revalidations;
    if (self_mods) *self_mods = s_self_mods;
}

// The two values are loaded one after the other, not as a pair, so a mapping that finishes in
// between can make their sum differ from the number of images.
void overlay_loader_warm_counts(int32_t* pending, int32_t* loaded) {
    if (pending) *pending = g_overlay_image_warm_pending.load();
    if (loaded) *loaded = g_overlay_image_warm_loaded.load();
}

// Reading is destructive: the scan finds the largest count and zeroes the counters as it goes, so
// the next take covers only calls made after this one. With the counting switched off, both
// results are 0.
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count) {
    uint32_t e = 0;
    uint64_t n = 0;
    if (s_hot_on) {
        for (HotSlot& h : s_hot) {
            // The strict comparison keeps the first slot on a tie, and a slot with count 0 never
            // wins, so entry 0 with count 0 means that nothing was counted.
            if (h.count > n) {
                n = h.count;
                e = h.entry;
            }
            h.count = 0;
        }
    }
    if (entry) *entry = e;
    if (count) *count = n;
}

uint64_t overlay_loader_candidate_overflow(void) { return s_cand_overflow; }
uint64_t overlay_loader_pair_aliases(void) { return s_pair_aliases; }
int overlay_loader_candidate_count(void) { return g_cand_count; }
int overlay_loader_cache_entry_count(void) { return static_cast<int>(s_cache.size()); }

// Nothing is cached: each call opens the indexed files again and prints its refusals again, so
// this is not meant for a hot path.
int overlay_loader_trusted_cache_entry_count(void) {
    int trusted = 0;
    for (const CacheEntry& e : s_cache) {
        std::string why, canon;
        const int fd = cvx::platform::open_owned_regular_file(e.path, &why);
        // The path is resolved from the open descriptor rather than from the name, so the root
        // test applies to the very file that was opened, even if a link led to it. The descriptor
        // must therefore stay open until this line is done.
        const bool inside = fd >= 0 && cvx::platform::canonical_path_of_fd(fd, &canon) && under_root(canon);
        if (fd >= 0) cvx::platform::close_descriptor(fd);
        if (inside) {
            ++trusted;
            continue;
        }
        std::fprintf(stderr, "corvantix: overlay shard %s refused: %s; its code runs in the interpreter\n",
                     e.path.c_str(), fd >= 0 ? "it lies outside the shard cache" : why.c_str());
    }
    return trusted;
}

// Looks the address up in the entry index, then follows the next links of the candidates. Both
// output arrays are optional.
int overlay_loader_candidates_at(uint32_t pc, int32_t* out, uint8_t* tiers, int capacity) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    int n = 0;
    // Linear probing from the hash slot, wrapping from 0xFFFF to 0. The limit of 65536 steps
    // visits each slot at most once, so the search ends even in a full table.
    for (uint32_t k = 0, h = hash16(phys); k < 65536; ++k, h = (h + 1) & 0xFFFFu) {
        const EntrySlot& s = s_entry_index[h];
        // A free slot needs both conditions, because physical address 0 can be a real entry with a
        // chain. A slot that still has an entry but no chain does not end the search, so addresses
        // placed beyond it stay reachable.
        if (s.entry == 0 && s.first < 0) break;
        if (s.entry != phys) continue;
        // n keeps counting past capacity while the writes stop: a chain of 5 with capacity 3 fills
        // three elements and returns 5.
        for (int32_t c = s.first; c >= 0; c = g_cand[c].next, ++n)
            if (n < capacity) {
                if (out) out[n] = c;
                if (tiers) tiers[n] = g_cand[c].tier;
            }
        break;
    }
    return n;
}

// An index outside the table gives -1, which cannot be confused with the states 0 to 2.
int overlay_loader_candidate_state(int32_t index) {
    return index >= 0 && index < g_cand_count ? g_cand[index].state : -1;
}

namespace {
// Copies the report into the caller's buffer (cut to fit, always terminated).
uint32_t copy_report(const std::string& s, char* out, uint32_t size) {
    // size must not be 0, or size - 1 would wrap to 0xFFFFFFFF; the dumps return early for that.
    // With size 8, a report of 10 characters gives 7 characters plus the terminator, and the
    // result is 7.
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), size - 1));
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return n;
}
}  // namespace

uint32_t overlay_loader_dump_candidates_at(uint32_t pc, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    int32_t chain[256];
    // The lookup returns the full chain length, which can exceed the local array, so it is limited
    // before chain is read.
    const int n = std::min(overlay_loader_candidates_at(pc, chain, nullptr, 256), 256);
    std::string s = "[";
    for (int i = 0; i < n; ++i) {
        // Stops adding records once fewer than 180 bytes remain. With size 100 the first pass
        // already stops, since 1 + 180 > 100, and the report is "[]".
        if (s.size() + 180 > size) break;
        const Candidate& c = g_cand[chain[i]];
        // The CRC is taken from the ranges as they are now, while state is what the loader last
        // stored. The two can disagree, for instance when the bytes of a stale candidate have been
        // restored.
        uint32_t live = 0;
        ranges_crc(c.range_start, c.range_len, c.range_count, &live);
        char rec[320];
        std::snprintf(rec, sizeof rec,
                      "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,"
                      "\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,"
                      "\"diff_passes\":%u,\"device_touch\":%d}",
                      i ? "," : "", chain[i], c.segment | c.entry, c.segment, c.state, c.range_count, c.crc, live,
                      live == c.crc ? 1 : 0, c.val_gen, ranges_pagegen_sum(c.range_start, c.range_len, c.range_count),
                      c.dll, c.diff_passes, c.device_touch);
        s += rec;
    }
    s += "]";
    return copy_report(s, out, size);
}

uint32_t overlay_loader_dump_lazy_at(uint32_t pc, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    char head[64];
    std::snprintf(head, sizeof head, "{\"recovered_region\":\"0x%08X\",\"entries\":[", region_base_for(phys));
    std::string s = head;
    const char* sep = "";
    for (int32_t ri = s_hash_head[hash16(phys)]; ri >= 0; ri = s_rows[static_cast<size_t>(ri)].next_hash) {
        const LazyRow& r = s_rows[static_cast<size_t>(ri)];
        // Different addresses can share a hash bucket, so the entry is compared too. It is masked
        // first because a row's entry may carry segment bits.
        if ((r.f.entry & 0x1FFFFFFFu) != phys) continue;
        if (s.size() + 320 > size) break;
        // A row may refer to no cache entry; it is still listed, with an empty file name and zeros
        // in the fields taken from the library.
        const bool has_entry = r.ci >= 0 && static_cast<size_t>(r.ci) < s_cache.size();
        const CacheEntry* e = has_entry ? &s_cache[static_cast<size_t>(r.ci)] : nullptr;
        uint32_t live = 0;
        ranges_crc(r.f.range_start, r.f.range_len, r.f.range_count, &live);
        // Cache file names passed the shard-name check (hexadecimal fields), so they need no escaping.
        const std::string file = e ? file_name(e->path) : std::string();
        char rec[320 + 64];
        std::snprintf(rec, sizeof rec,
                      "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%.64s\","
                      "\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                      "\"match\":%d,\"contains\":%d}",
                      sep, ri, r.ci, e ? e->region : 0u, r.f.entry, file.c_str(), e ? e->funcs : 0, e ? e->indexed : 0,
                      e && is_loaded_path(e->path) ? 1 : 0, r.f.crc, live, live == r.f.crc ? 1 : 0,
                      row_contains(r, phys) ? 1 : 0);
        s += rec;
        // The separator changes only after a record is written. Skipped rows share the chain, so
        // the position in the loop cannot tell whether a comma is due.
        sep = ",";
    }
    s += "]}";
    return copy_report(s, out, size);
}

uint32_t overlay_loader_dump_native_ring(char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    std::string s = "{\"native_exec\":" + std::to_string(s_native_exec_flag) +
                    ",\"calls_total\":" + std::to_string(s_calls_total) +
                    ",\"would_run\":" + std::to_string(s_would_run_native);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", s_native_inprogress);
    s += std::string(",\"in_progress\":\"") + hex + "\",\"recent\":[";
    bool first = true;
    // Walks from the newest call to older ones. With s_ring_seq at 5 and more than 5 slots, it
    // reads slots 4, 3, 2, 1, 0; the second bound keeps the subtraction from going below zero.
    for (uint64_t k = 0; k < kRingSize && k < s_ring_seq; ++k) {
        const RingEntry& r = s_ring[(s_ring_seq - 1 - k) % kRingSize];
        // Sequence number 0 marks a slot that holds no call.
        if (r.seq == 0 || s.size() + 140 > size) break;
        char rec[160];
        std::snprintf(rec, sizeof rec, "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%u}",
                      first ? "" : ",", r.addr, r.crc, r.frame, static_cast<unsigned long long>(r.seq), r.returned);
        s += rec;
        first = false;
    }
    s += "]}";
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), size - 1));
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return n;
}

uint32_t overlay_loader_dump_candidates(char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    std::string s = "[";
    // Records follow table order without gaps, so an element's position in the array is its
    // candidate index, even in a shortened report. Every record costs a CRC over the candidate's
    // ranges.
    for (int32_t i = 0; i < g_cand_count; ++i) {
        if (s.size() + 160 > size) break;
        const Candidate& c = g_cand[i];
        uint32_t live = 0;
        ranges_crc(c.range_start, c.range_len, c.range_count, &live);
        char rec[256];
        std::snprintf(rec, sizeof rec,
                      "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                      "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
                      i ? "," : "", c.segment | c.entry, c.state, c.range_count, c.crc, live, live == c.crc ? 1 : 0,
                      c.val_gen, ranges_pagegen_sum(c.range_start, c.range_len, c.range_count), c.dll, c.diff_passes);
        s += rec;
    }
    s += "]";
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(s.size(), size - 1));
    std::memcpy(out, s.data(), n);
    out[n] = 0;
    return n;
}


namespace {
void copy_text(char* out, int cap, const std::string& text) {
    // Without a usable buffer nothing is written; otherwise the text is always terminated. With
    // cap 4, "abcdef" becomes "abc".
    if (!out || cap <= 0) return;
    const size_t n = std::min(text.size(), static_cast<size_t>(cap - 1));
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// Highest address any range of the candidate covers (exclusive), 0 for none.
uint32_t cand_end(const Candidate& c) {
    uint32_t hi = 0;
    // Ranges may come in any order and leave gaps: 0x3000 with length 0x10 and 0x1000 with length
    // 0x20 give 0x3010.
    for (int r = 0; r < c.range_count; ++r) hi = std::max(hi, c.range_start[r] + c.range_len[r]);
    return hi;
}
}  // namespace

void overlay_loader_get_status(int* active, int* registered, int* regions_checked, char* cache_dir, int cache_dir_cap,
                               char* game_id, int game_id_cap, uint32_t* checked, int max_checked, int* checked_count,
                               uint32_t* last_crc, int* file_found) {
    if (active) *active = g_overlay_loader_active;
    if (registered) *registered = g_valid_count;
    if (regions_checked) *regions_checked = static_cast<int>(s_checked_regions.size());
    // The folder whole, or nothing where the caller's buffer cannot hold it: a cut path names
    // another folder.
    copy_text(cache_dir, cache_dir_cap,
              cache_dir_cap > 0 && s_root.size() < static_cast<size_t>(cache_dir_cap) ? s_root : std::string());
    copy_text(game_id, game_id_cap, s_game);
    int n = 0;
    // A null array copies nothing, so checked_count is then 0 while regions_checked still gives
    // the full number.
    for (; checked && n < max_checked && n < static_cast<int>(s_checked_regions.size()); ++n)
        checked[n] = s_checked_regions[static_cast<size_t>(n)];
    if (checked_count) *checked_count = n;
    if (last_crc) *last_crc = s_last_region_crc;
    if (file_found) *file_found = s_last_file_found ? 1 : 0;
}

void overlay_loader_get_counters(OverlayLoaderCounters* out) {
    if (!out) return;
    out->regions = static_cast<int32_t>(s_cache.size());
    // This is the number of recorded paths, not a separate counter of load events.
    out->loads = static_cast<uint32_t>(s_loaded_paths.size());
    // The casts keep the low 32 bits; overlay_loader_get_dispatch_counts reports this total and
    // the next one through 64-bit values.
    out->invalidations = static_cast<uint32_t>(s_invalidations);
    out->revalidations = static_cast<uint32_t>(s_revalidations);
    out->unregistered_funcs = static_cast<uint32_t>(s_no_manifest);
    out->dispatch_native = s_disp_native;
    out->dispatch_interp_fallback = s_disp_interp;
    out->stale_blocked = s_stale_blocked;
    out->last_write_pc = s_last_smc_pc;
    out->last_write_addr = s_last_smc_addr;
    out->last_write_size = s_last_smc_size;
}

void overlay_loader_get_reload_debug(OverlayLoaderReloadDebug* out) {
    if (!out) return;
    *out = OverlayLoaderReloadDebug{};
    // The remembered index is checked against the present table. If it is not usable, the r0
    // fields keep the zeros set above, while the revalidation counters below are filled in
    // regardless.
    if (s_r0_ci >= 0 && s_r0_ci < g_cand_count) {
        const Candidate& c = g_cand[s_r0_ci];
        out->r0_valid = c.state == 0 ? 1 : 0;
        // The difference is kept in 32 bits, so it stays right across a wrap of the generation: 2
        // - 0xFFFFFFFE gives 4.
        out->r0_writes_since_invalid = s_code_write_gen - s_r0_write_gen;
        // The low bound is the function's entry, not the smallest range start. The high bound is
        // exclusive, and the segment bits are put back on both.
        out->r0_fn_lo = c.segment | c.entry;
        out->r0_fn_hi = c.segment | cand_end(c);
        ranges_crc(c.range_start, c.range_len, c.range_count, &out->r0_crc_live);
    }
    out->reval_attempts = static_cast<uint32_t>(s_rehashes);
    out->reval_crc_miss = static_cast<uint32_t>(s_rehash_miss);
    out->last_reval_crc = s_last_reval_crc;
}

uint64_t overlay_loader_segment_native(void) { return s_segment_native; }
uint64_t overlay_loader_segment_alias_interp(void) { return s_segment_alias_interp; }
uint64_t overlay_loader_gen_fastpath(void) { return s_gen_fastpath; }
int overlay_loader_lazy_manifest_count(void) { return static_cast<int>(s_rows.size()); }
int overlay_loader_lazy_manifest_overflow(void) { return s_lazy_overflow ? 1 : 0; }
int overlay_loader_range_link_count(void) { return s_cand_link_count; }
int overlay_loader_range_index_overflow(void) { return s_range_overflow ? 1 : 0; }

void overlay_loader_cps_probe_set(uint32_t pc) {
    s_probe_pc = pc & 0x1FFFFFFFu;
    s_probe_count = 0;
    // -1 marks "no candidate picked" here, and "not dispatched yet" in the outcome, where 0 and 1
    // are real results.
    s_probe_pick = -1;
    s_probe_outcome = -1;
}

void overlay_loader_cps_probe_get(uint32_t* probe_pc, uint64_t* count, uint32_t* chosen_addr, int* ci,
                                  int* chosen_nranges, int* crc_matched, int* outcome, int* cands_in_range) {
    // The table may have changed since the dispatch was recorded, so an index no longer in it is
    // reported as -1, with zeros for address, range count and match.
    const int32_t pick = s_probe_pick >= 0 && s_probe_pick < g_cand_count ? s_probe_pick : -1;
    if (probe_pc) *probe_pc = s_probe_pc;
    if (count) *count = s_probe_count;
    if (ci) *ci = pick;
    if (outcome) *outcome = s_probe_outcome;
    uint32_t addr = 0;
    int nranges = 0, matched = 0;
    if (pick >= 0) {
        const Candidate& c = g_cand[pick];
        addr = c.segment | c.entry;
        nranges = c.range_count;
        uint32_t live = 0;
        // The match is worked out when the probe is read, not when the dispatch happened, so code
        // written in between can make it differ from the recorded outcome. Ranges whose CRC cannot
        // be taken count as no match.
        matched = ranges_crc(c.range_start, c.range_len, c.range_count, &live) && live == c.crc ? 1 : 0;
    }
    if (chosen_addr) *chosen_addr = addr;
    if (chosen_nranges) *chosen_nranges = nranges;
    if (crc_matched) *crc_matched = matched;
    if (cands_in_range) {
        // Every candidate whose ranges cover the probed address, whatever its state.
        int n = 0;
        const uint32_t phys = s_probe_pc;
        // This scan over the whole table runs only if the caller asks for the number. A probe
        // address of 0 counts nothing.
        for (int32_t i = 0; s_probe_pc != 0 && i < g_cand_count; ++i) {
            const Candidate& c = g_cand[i];
            // Testing the offset against the length avoids computing an end address that could
            // overflow. For start 0x1000 and length 0x20, 0x101F is covered and 0x1020 is not.
            for (int r = 0; r < c.range_count; ++r)
                if (phys >= c.range_start[r] && phys - c.range_start[r] < c.range_len[r]) {
                    ++n;
                    // Leaving at the first hit counts a candidate once, even if several of its
                    // ranges cover the address.
                    break;
                }
        }
        *cands_in_range = n;
    }
}


}  // extern "C"

namespace cvx_overlay {
uint64_t diffgate_refusals() { return s_diffgate_interp; }
}  // namespace cvx_overlay
