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
#include "core/contract.h"
#include "core/interp/interp.h"
#include "debug/debug_hooks.h"
#include "machine/dirty_ram.h"
#include "machine/interrupts.h"
#include "machine/idle_skip.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "mods/mod_dispatch_hooks.h"
#include "overlay/call_units.h"
#include "overlay/overlay_callbacks.h"
#include "overlay/overlay_elf.h"
#include "overlay/overlay_fingerprint.h"
#include "overlay/overlay_hooks.h"
#include "overlay/overlay_manifest.h"
#include "overlay/overlay_path_canon.h"
#include "overlay/overlay_shadow_diff.h"
#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/trusted_file.h"
#include "state/disc_change_services.h"
#include "overlay/overlay_loader_state.h"

using namespace cvx_overlay;

extern "C" {

// ---- switches and readers ----

int overlay_loader_native_block_add(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_block_count; ++i)
        if (s_block[i] == phys) return s_block_count;
    if (s_block_count >= kBlockCap) return -1;
    s_block[s_block_count++] = phys;
    return s_block_count;
}

void overlay_loader_native_block_clear(void) {
    s_block_count = 0;
    s_native_block_hits = 0;
}

int overlay_loader_native_block_list(uint32_t* out, int capacity) {
    for (int i = 0; i < s_block_count && i < capacity; ++i) out[i] = s_block[i];
    return s_block_count;
}

uint64_t overlay_loader_native_block_hits(void) { return s_native_block_hits; }
void overlay_loader_set_native_exec(int on) { s_native_exec_flag = on ? 1 : 0; }
int overlay_loader_get_native_exec(void) { return s_native_exec_flag; }
uint32_t overlay_loader_native_inprogress(void) { return s_native_inprogress; }
uint32_t overlay_loader_get_inprogress(void) { return s_native_inprogress; }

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

void overlay_loader_warm_counts(int32_t* pending, int32_t* loaded) {
    if (pending) *pending = g_overlay_image_warm_pending.load();
    if (loaded) *loaded = g_overlay_image_warm_loaded.load();
}

void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count) {
    uint32_t e = 0;
    uint64_t n = 0;
    if (s_hot_on) {
        for (HotSlot& h : s_hot) {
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

int overlay_loader_candidates_at(uint32_t pc, int32_t* out, uint8_t* tiers, int capacity) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    int n = 0;
    for (uint32_t k = 0, h = hash16(phys); k < 65536; ++k, h = (h + 1) & 0xFFFFu) {
        const EntrySlot& s = s_entry_index[h];
        if (s.entry == 0 && s.first < 0) break;
        if (s.entry != phys) continue;
        for (int32_t c = s.first; c >= 0; c = g_cand[c].next, ++n)
            if (n < capacity) {
                if (out) out[n] = c;
                if (tiers) tiers[n] = g_cand[c].tier;
            }
        break;
    }
    return n;
}

int overlay_loader_candidate_state(int32_t index) {
    return index >= 0 && index < g_cand_count ? g_cand[index].state : -1;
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
    for (uint64_t k = 0; k < kRingSize && k < s_ring_seq; ++k) {
        const RingEntry& r = s_ring[(s_ring_seq - 1 - k) % kRingSize];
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


}  // extern "C"

namespace cvx_overlay {
uint64_t diffgate_refusals() { return s_diffgate_interp; }
}  // namespace cvx_overlay
