// Native dispatch of overlay code: the decision for a guest address, running a shard function,
// the interrupt checks shard code makes, and the reactions to code writes.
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
#include "machine/ram_store_switches.h"
#include "core/interp/interp.h"
#include "core/interp/interp_diag.h"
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
#include "machine/published.h"

namespace cvx_overlay {

// True for the first 64 KiB of physical memory seen through any segment, as the mask drops the
// three segment bits: 0x8000C000 and 0xA000C000 pass, 0x80010000 does not.
inline bool low_pc(uint32_t pc) { return (pc & 0x1FFF0000u) == 0; }

// An address that is neither low, nor in the overlay region, nor written to. decide() loads no
// region for such an address and answer_miss() does not cache its miss.
bool clean_below_floor(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return !low_pc(pc) && phys < g_overlay_region_floor && !dirty_ram_is_dirty(pc);
}

// Entries are compared as they stand, so the list has to hold physical addresses without segment
// bits.
bool on_block_list(uint32_t phys) {
    for (int i = 0; i < s_block_count; ++i)
        if (s_block[i] == phys) return true;
    return false;
}

// Validates an exact candidate (page-generation shortcut, else CRC); true when valid.
bool validate(int32_t ci, bool change_state) {
    Candidate& c = g_cand[ci];
    // The summed page generations stand for the bytes. While the sum equals the one stored at the
    // last check, the earlier verdict holds without a new hash: good in state 0, bad in state 1.
    const uint32_t sum = ranges_pagegen_sum(c.range_start, c.range_len, c.range_count);
    if (sum == c.val_gen && c.state == 0) {
        ++s_gen_fastpath;
        return true;
    }
    if (sum == c.val_gen && c.state == 1) return false;
    uint8_t st = RANGE_UNCHECKED;
    ++s_rehashes;
    s_last_reval_crc = c.crc;
    const uint32_t old_sum = c.val_gen;
    const bool ok = range_check(c.range_start, c.range_len, c.range_count, c.crc, &st, &c.val_gen, true);
    // A check that may not change the state must not leave a sum that vouches for it either.
    if (!ok && !change_state) c.val_gen = old_sum;
    if (ok) {
        // Bytes that match again bring a stale candidate back into use. The count moves only on a
        // real change of state, so repeated checks cannot count one candidate twice.
        if (c.state == 1 && change_state) {
            c.state = 0;
            ++s_revalidations;
            ++g_valid_count;
        }
        return true;
    }
    ++s_rehash_miss;
    if (change_state) {
        if (c.state == 0) {
            c.state = 1;
            ++s_invalidations;
            s_r0_ci = ci;
            s_r0_write_gen = s_code_write_gen;
            if (g_valid_count > 0) --g_valid_count;
        }
        ++s_stale_blocked;
    }
    return false;
}

// The address must lie in one of the ranges, and the entry must be the lowest range start. With
// entry 0x10000 and ranges 0x10000+0x80 and 0x10400+0x40, address 0x10410 matches; with entry
// 0x10400 it would not. validate() runs last because it may hash, and it may also change the
// candidate's state.
bool range_candidate_matches(int32_t ci, uint32_t segment, uint32_t phys) {
    const Candidate& c = g_cand[ci];
    if (c.state == 2 || c.segment != segment || c.range_count < 1) return false;
    bool inside = false;
    uint32_t lowest = 0xFFFFFFFFu;
    for (int r = 0; r < c.range_count; ++r) {
        if (phys >= c.range_start[r] && phys - c.range_start[r] < c.range_len[r]) inside = true;
        if (c.range_start[r] < lowest) lowest = c.range_start[r];
    }
    return inside && lowest == c.entry && validate(ci, true);
}

// Finds the candidate whose ranges cover an address that need not be a function entry. The highest
// tier wins, and between equal tiers the higher index.
int32_t overlay_find_by_range(uint32_t segment, uint32_t phys) {
    if (phys > 0x7FFFFFu) return -1;
    const uint32_t key = segment | phys;
    RangeCacheEntry& rc = s_range_cache[(key * 0x9E3779B1u) & 0x3FFFu];
    // A cached hit is checked again in full, since the bytes may have changed after it was stored.
    // A cached -1 is not trusted, so a failed lookup searches again each time.
    if (rc.gen == s_range_gen && rc.key == key && rc.cand >= 0 && range_candidate_matches(rc.cand, segment, phys))
        return rc.cand;
    int32_t best = -1;
    auto consider = [&](int32_t ci) {
        if (!range_candidate_matches(ci, segment, phys)) return;
        if (best < 0 || g_cand[ci].tier > g_cand[best].tier || (g_cand[ci].tier == g_cand[best].tier && ci > best))
            best = ci;
    };
    // After an overflow the page lists may lack candidates, so only a walk over the whole table
    // finds them.
    if (s_range_overflow) {
        for (int32_t i = 0; i < g_cand_count; ++i) consider(i);
    } else {
        for (int32_t l = s_cand_page_head[phys >> 12]; l >= 0; l = s_cand_links[l].next) consider(s_cand_links[l].item);
    }
    rc = {key, s_range_gen, best};
    return best;
}

// Open addressing with linear probing: an empty slot (entry 0, first -1) ends the search, so
// clearing a single slot in a run would hide the entries behind it. Address 0 stays usable as an
// entry because its slot has first >= 0. The result is the first candidate of the segment in
// whatever state; callers must validate it.
int32_t exact_first(uint32_t segment, uint32_t phys) {
    for (uint32_t k = 0, h = hash16(phys); k < 65536; ++k, h = (h + 1) & 0xFFFFu) {
        const EntrySlot& s = s_entry_index[h];
        if (s.entry == 0 && s.first < 0) return -1;
        if (s.entry == phys) {
            for (int32_t c = s.first; c >= 0; c = g_cand[c].next)
                if (g_cand[c].segment == segment) return c;
            return -1;
        }
    }
    return -1;
}

// Records a miss under reason 3 (clean below the floor), 2 (candidates known, none valid) or 1
// (nothing known). The cached entry carries three generations and lapses when one of them moves.
// Slots repeat every 64 KiB: 0x80012344 and 0x80022344 both use slot 0x8D1, which is why the full
// pc is stored.
int answer_miss(uint32_t pc, bool found, bool cacheable) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const int group = low_pc(pc) ? 1 : 0;
    const bool dirty = dirty_ram_is_dirty(pc) != 0;
    if (cacheable && (low_pc(pc) || phys >= g_overlay_region_floor || dirty))
        s_miss_cache[(pc >> 2) & 0x3FFFu] = {pc, g_dirty_ram_code_gen, s_code_write_gen, s_loader_gen};
    const int reason = clean_below_floor(pc) ? 3 : (found ? 2 : 1);
    ++s_miss[group][reason];
    ++s_disp_interp;
    return 0;
}

// Returning 0 leaves the address to the interpreter. Reasons used by the callers: 0 cached miss, 3
// foreign segment or clean code below the floor, 4 device access, 5 native execution off or
// blocked, 6 waiting for the shadow diff, 8 bad native entry, 9 mod hook.
int refuse(uint32_t pc, int reason) {
    ++s_miss[low_pc(pc) ? 1 : 0][reason];
    ++s_disp_interp;
    return 0;
}

void irq_pump(CPUState* cpu);

// Each library has its own flush function for pending cycles. The caller's cycles are flushed
// before its function is replaced, and the callee's before the caller's is put back; in another
// order cycles would be left pending across the switch. The store switch must follow the pointer
// at both changes.
void call_candidate_function(int32_t ci, CPUState* cpu) {
    Candidate& c = g_cand[ci];
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    void (*prev_flush)(void) = g_overlay_flush_pending_cycles;
    g_overlay_flush_pending_cycles = c.dll >= 0 && c.dll < kCacheCap ? g_flush_table[c.dll] : nullptr;
    psx_ram_store_switch_set(PSX_RSS_OVERLAY_FLUSH, g_overlay_flush_pending_cycles != nullptr);
    const int32_t phase = g_exec_phase;
    published_set(g_exec_phase, 2);
    c.function(cpu);
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    published_set(g_exec_phase, phase);
    g_overlay_flush_pending_cycles = prev_flush;
    psx_ram_store_switch_set(PSX_RSS_OVERLAY_FLUSH, prev_flush != nullptr);
}

int run_native(CPUState* cpu, int32_t ci, uint32_t ring_addr) {
    Candidate& c = g_cand[ci];
    s_probe_wanted = false;  // nested dispatches inside the native call are not the probed one
    RingEntry& ring = s_ring[s_ring_seq % kRingSize];
    ring = {ring_addr, c.crc, static_cast<uint32_t>(s_frame_count), ++s_ring_seq, 0};
    ++s_calls_total;
    const uint32_t prev_running = s_native_inprogress;
    s_native_inprogress = c.entry;
    if (s_hot_on) {
        // A direct-mapped table: an entry that hashes to an occupied slot evicts the old one and
        // starts again from zero, so counts are approximate.
        HotSlot& h = s_hot[((c.entry >> 2) * 0x9E3779B1u) & 0xFFu];
        if (h.entry != c.entry) h = {c.entry, 0};
        ++h.count;
    }
    const bool pushed = s_active_depth < kActiveCap;
    // The stack tells overlay_loader_active_write_check() which code is running. Beyond kActiveCap
    // nothing is pushed, and the flag keeps the later pop in balance.
    if (pushed) s_active[s_active_depth++] = ci;
    ++s_disp_native;
    uint32_t in_regs[34];
    const bool fp = overlay_fp_enabled() != 0;
    if (fp) overlay_regs_snap(cpu, in_regs);
    call_candidate_function(ci, cpu);
    irq_pump(cpu);
    if (pushed && s_active_depth > 0) --s_active_depth;
    s_native_inprogress = prev_running;
    ring.returned = 1;
    // The native run reported that it could not start at this address, so it is taken back from
    // the native count and the interpreter gets the address.
    if (g_native_bad_entry) {
        g_native_bad_entry = 0;
        --s_disp_native;
        return refuse(ring_addr, 8);
    }
    if (fp) overlay_fp_log(ring_addr, in_regs, cpu, 1);
    return 1;
}

// Tries exact entries first, then candidates whose ranges cover the address, and returns 1 only if
// the code was run here. Each restart of the loop follows a region load, and region_tried allows
// one attempt per call, so the loop ends after at most a second pass.
int decide(CPUState* cpu, uint32_t pc) {
    const uint32_t seg = pc & 0xE0000000u;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (seg != 0u && seg != 0x80000000u && seg != 0xA0000000u) return refuse(pc, 3);
    if (psx_mod_function_entry_has_hook(pc)) return refuse(pc, 9);
    const MissEntry& me = s_miss_cache[(pc >> 2) & 0x3FFFu];
    // The same address test as in answer_miss(), followed by the three generations. A match means
    // that nothing which could turn the miss into a hit has changed, so the search is skipped.
    if ((low_pc(pc) || phys >= g_overlay_region_floor || dirty_ram_is_dirty(pc)) && me.pc == pc &&
        me.g0 == g_dirty_ram_code_gen && me.g1 == s_code_write_gen && me.g2 == s_loader_gen)
        return refuse(pc, 0);
    bool region_tried = false;
    for (;;) {
        const int32_t first = exact_first(seg, phys);
        if (first >= 0) {
            int32_t valid = -1;
            for (int32_t c = first; c >= 0; c = g_cand[c].next) {
                if (g_cand[c].segment != seg || g_cand[c].state == 2) continue;
                if (validate(c, true)) {
                    valid = c;
                    break;
                }
            }
            // When no candidate is valid the probe still reports the first one, which shows that
            // the entry was known but stale.
            if (s_probe_wanted) s_probe_pick = valid >= 0 ? valid : first;
            if (valid >= 0) {
                Candidate& c = g_cand[valid];
                if (c.device_touch) return refuse(pc, 4);
                // A selected candidate is run through the comparison until it has 32 passes, or
                // without limit when a diff address is set. g_shadow_running keeps a comparison
                // from starting another inside itself.
                if (g_diff_mode && cand_selected_for_diff(valid) && !low_pc(pc) && !g_shadow_running &&
                    (g_diff_addr != 0 || c.diff_passes < 32)) {
                    if (psx_get_in_exception()) {
                        ++s_diffgate_interp;
                        return refuse(pc, 6);
                    }
                    s_probe_wanted = false;
                    run_shadow_diff(cpu, valid, pc);
                    return 1;
                }
                if (!s_native_exec_flag || on_block_list(c.entry)) {
                    if (on_block_list(c.entry)) ++s_native_block_hits;
                    ++s_would_run_native;
                    return refuse(pc, 5);
                }
                return run_native(cpu, valid, c.entry);
            }
            // Known candidates are all stale, but the cache may hold a shard for the bytes now in
            // memory, so one region load is tried before the miss is recorded.
            if (!region_tried && !clean_below_floor(pc)) {
                region_tried = true;
                if (try_load_region_impl(seg, phys)) continue;
            }
            return answer_miss(pc, true, true);
        }
        int32_t m = -1;
        if (g_psx_cps_mode) {
            if (clean_below_floor(pc)) {
                m = overlay_find_by_range(seg, phys);
                if (m < 0) return refuse(pc, 3);
            } else {
                m = overlay_find_by_range(seg, phys);
                if ((m < 0 || g_cand[m].device_touch) && !region_tried) {
                    // A load is worth trying if no range matched, or if the match touches devices
                    // while the manifest index names this very address as an entry: that shard may
                    // be usable where the covering one is refused.
                    bool lazy_exact = m < 0;
                    if (!lazy_exact)
                        for (int32_t ri = s_hash_head[hash16(phys)]; ri >= 0;
                             ri = s_rows[static_cast<size_t>(ri)].next_hash)
                            if (s_rows[static_cast<size_t>(ri)].f.entry == pc) lazy_exact = true;
                    if (lazy_exact) {
                        region_tried = true;
                        if (try_load_region_impl(seg, phys)) continue;
                        if (m < 0) m = overlay_find_by_range(seg, phys);
                    }
                }
            }
        } else if (!region_tried && !clean_below_floor(pc)) {
            region_tried = true;
            if (try_load_region_impl(seg, phys)) continue;
        }
        if (s_probe_wanted) s_probe_pick = m;
        if (m < 0) return answer_miss(pc, false, true);
        // Range path.
        if (!validate(m, false)) {
            if (!region_tried && !clean_below_floor(pc)) {
                region_tried = true;
                if (try_load_region_impl(seg, phys)) continue;
            }
            return answer_miss(pc, true, true);
        }
        Candidate& c = g_cand[m];
        // validate() was told not to change the state, so a candidate that proved good is put back
        // to valid here.
        if (c.state == 1) {
            c.state = 0;
            ++g_valid_count;
        }
        if (c.device_touch) return refuse(pc, 4);
        // While a candidate is being compared, its own mid-function entries must run natively.
        // This has to precede the diff gate, which would send them to the interpreter and spoil
        // the native side of the comparison.
        if (g_shadow_running && g_shadow_cand == m) {
            cpu->pc = pc;
            return run_native(cpu, m, pc);
        }
        // Only exact entries are compared. Until the candidate has its passes, an entry by range
        // goes to the interpreter.
        if (g_diff_mode && cand_selected_for_diff(m) && !low_pc(pc) && (g_diff_addr != 0 || c.diff_passes < 32)) {
            ++s_diffgate_interp;
            return refuse(pc, 6);
        }
        if (!s_native_exec_flag || on_block_list(c.entry) || on_block_list(phys)) {
            if (on_block_list(c.entry) || on_block_list(phys)) ++s_native_block_hits;
            ++s_would_run_native;
            return refuse(pc, 5);
        }
        // The shard function receives nothing but the CPU record, so cpu->pc is what tells it
        // where inside the code to go on.
        cpu->pc = pc;
        return run_native(cpu, m, pc);
    }
}

// With a rate of 4, calls 1 to 3 are suppressed and the fourth passes; rate 0 suppresses every
// call. The last test holds back checks where the CD-ROM (bit 2) is the sole enabled interrupt
// pending.
bool irq_suppressed_now() {
    if (g_shadow_running) return true;
    if (s_irq_suppress && (s_irq_rate == 0 || (++s_irq_calls % s_irq_rate) != 0)) return true;
    if (s_irq_no_cdrom && (i_stat & i_mask) == 4u) return true;
    return false;
}

// Allows one check per s_irq_budget guest cycles. The start value ~0 lets the first one through.
// The pump and the shard checks share the time stamp, so a check by one delays the other.
bool budget_suppressed() {
    if (s_irq_budget == 0) return false;
    const uint64_t now = psx_get_cycle_count();
    if (s_irq_last_cycle != ~0ull && now - s_irq_last_cycle < s_irq_budget) return true;
    s_irq_last_cycle = now;
    return false;
}

void irq_pump(CPUState* cpu) {
    if (!s_irq_post_pump || g_shadow_running) return;
    if (budget_suppressed()) {
        ++s_irq_suppressed;
        return;
    }
    if (cpu->pc) psx_check_interrupts_at(cpu, cpu->pc);
    else psx_check_interrupts(cpu);
}

void ci_common(CPUState* cpu, bool at, uint32_t pc) {
    // Negative means not read yet; the environment is asked once and the answer kept.
    if (s_unit_irq_defer < 0) {
        const auto v = cvx::platform::env_get("PSX_OVERLAY_UNIT_IRQ_DEFER");
        s_unit_irq_defer = v && !v->empty() && ((*v)[0] == 'y' || (*v)[0] == 'Y' || (*v)[0] == '1') ? 1 : 0;
    }
    if (s_unit_irq_defer && g_call_unit_depth > 0) {
        ++s_ci_skip_unit;
        return;
    }
    if (irq_suppressed_now() || budget_suppressed()) {
        ++s_ci_skip_supp;
        ++s_irq_suppressed;
        return;
    }
    if ((i_stat & i_mask) == 0) {
        ++s_ci_skip_none;
        return;
    }
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    // Bit 0 is the global interrupt enable and 0x400 the mask bit of the hardware interrupt line.
    // Both are needed: 0x401 passes, 0x400 or 0x001 alone does not.
    if (!(sr & 1u) || !(sr & 0x400u)) {
        ++s_ci_skip_sr;
        return;
    }
    if (!psx_interrupt_delivery_needed(cpu)) {
        ++s_ci_skip_deliv;
        return;
    }
    ++s_ci_enter;
    // The CD-ROM bit is hidden for the length of the check and set again afterwards, so the other
    // sources are delivered and this one stays pending.
    const bool defer = s_irq_defer_cdrom && (i_stat & 4u);
    if (defer) published_set(i_stat, i_stat & (~4u));
    bool idle = false;
    if (at && s_active_depth > 0) {
        const Candidate& c = g_cand[s_active[s_active_depth - 1]];
        // Checks at the return address or inside the running candidate's ranges raise the
        // idle-note suppression. The unsigned subtraction also rejects addresses below a range, as
        // they wrap to huge values.
        idle = pc == cpu->gpr[31];
        for (int r = 0; r < c.range_count && !idle; ++r)
            idle = (pc & 0xE0000000u) == c.segment && (pc & 0x1FFFFFFFu) - c.range_start[r] < c.range_len[r];
    }
    if (idle) ++g_idle_note_suppress;
    if (at) psx_check_interrupts_at(cpu, pc);
    else psx_check_interrupts(cpu);
    if (idle) --g_idle_note_suppress;
    if (defer) published_set(i_stat, i_stat | (4u));
}

}  // namespace cvx_overlay

using namespace cvx_overlay;

extern "C" {

void overlay_ci_wrapper(CPUState* cpu) { ci_common(cpu, false, 0); }
void overlay_ci_at_wrapper(CPUState* cpu, uint32_t pc) { ci_common(cpu, true, pc); }

// The entry point around decide(). The depth counter lets overlay_loader_init() refuse to run
// under a live dispatch, and the probe variables are armed only for the one probed physical
// address.
int overlay_loader_dispatch(CPUState* cpu, uint32_t pc) {
    s_dispatch_seen = true;
    if (!g_overlay_loader_active || sealed()) return 0;
    ++s_dispatch_depth;
    const bool probed = s_probe_pc != 0 && (pc & 0x1FFFFFFFu) == s_probe_pc;
    if (probed) {
        s_probe_pick = -1;
        s_probe_wanted = true;
    }
    const int r = decide(cpu, pc);
    --s_dispatch_depth;
    if (probed) {
        s_probe_wanted = false;
        ++s_probe_count;
        s_probe_outcome = r;
    }
    if ((pc & 0xE0000000u) != 0x80000000u) {
        if (r) ++s_segment_native;
        else ++s_segment_alias_interp;
    }
    return r;
}

int overlay_unit_defer_enabled(void) {
    if (s_unit_defer < 0) {
        const auto v = cvx::platform::env_get("PSX_OVERLAY_UNIT_DEFER");
        // On unless the value starts with 0, n or N, the reverse of the interrupt deferral, which
        // has to be asked for.
        s_unit_defer = v && !v->empty() && ((*v)[0] == '0' || (*v)[0] == 'n' || (*v)[0] == 'N') ? 0 : 1;
    }
    return s_unit_defer;
}

int overlay_loader_call_native(CPUState* cpu, uint32_t pc) {
    const uint32_t seg = pc & 0xE0000000u;
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (!g_overlay_loader_active || !s_native_exec_flag) return 0;
    if (seg != 0u && seg != 0x80000000u && seg != 0xA0000000u) return 0;
    // Only an address some shard names as a function entry is worth the full decision: most
    // calls go to code no shard covers, and those stay with the interpreter at once.
    if (exact_first(seg, phys) < 0) {
        // The shard may be indexed but not loaded yet. Rows hold full addresses, so the segment
        // has to agree as well.
        bool lazy_entry = false;
        for (int32_t ri = s_hash_head[hash16(phys)]; ri >= 0 && !lazy_entry; ri = s_rows[static_cast<size_t>(ri)].next_hash)
            lazy_entry = s_rows[static_cast<size_t>(ri)].f.entry == pc;
        if (!lazy_entry) return 0;
    }
    // A native callee is one call unit: while it runs, interrupt checks its shard code makes may
    // be deferred to the unit's return (PSX_OVERLAY_UNIT_IRQ_DEFER), and the kernel's thread
    // switches wait for it. The fingerprint record is written by the native run itself.
    const bool unit = overlay_unit_defer_enabled() != 0;
    if (unit) ++g_call_unit_depth;
    const int r = overlay_loader_dispatch(cpu, pc);
    if (unit) --g_call_unit_depth;
    return r ? 1 : 0;
}

void overlay_loader_native_nesting(int32_t* depth, uint32_t* in_progress) {
    if (depth) *depth = s_active_depth;
    if (in_progress) *in_progress = s_native_inprogress;
}

void overlay_loader_set_native_nesting(int32_t depth, uint32_t in_progress) {
    // A depth out of range is ignored, while the entry in progress is always taken over.
    if (depth >= 0 && depth <= kActiveCap) s_active_depth = depth;
    s_native_inprogress = in_progress;
}

int overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

void overlay_loader_note_dispatch(uint32_t pc) {
    if (overlay_fp_enabled() && overlay_loader_is_candidate(pc)) dirty_ram_insn_freeze_note(pc & 0x1FFFFFFFu);
}

int overlay_loader_is_candidate(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (!g_overlay_loader_active || (pc & 3u) || phys >= kPhysLimit) return 0;
    return (s_exact_bits[(phys >> 2) >> 5] >> ((phys >> 2) & 31u)) & 1u;
}

void overlay_loader_note_code_write(void) {
    // Zeroed cache entries carry generation 0, so the counter must never rest there. On wrap the
    // cache is wiped, or an entry from 2^32 writes ago could match again.
    if (++s_code_write_gen == 0) {
        std::memset(s_miss_cache, 0, sizeof s_miss_cache);
        s_code_write_gen = 1;
    }
}

// A write that overlaps running shard code puts the candidate into state 2, which the exact and
// range searches both skip. For a range 0x10000+0x100, a 4-byte write at 0x100FC overlaps and one
// at 0xFFFC does not.
void overlay_loader_active_write_check(uint32_t addr, uint32_t width) {
    const uint32_t phys = addr & 0x1FFFFFFFu;
    for (int32_t i = 0; i < s_active_depth; ++i) {
        Candidate& c = g_cand[s_active[i]];
        if (c.state == 2) continue;
        for (int r = 0; r < c.range_count; ++r) {
            if (phys < c.range_start[r] + c.range_len[r] && c.range_start[r] < phys + width) {
                c.state = 2;
                ++s_self_mods;
                if (g_valid_count > 0) --g_valid_count;
                s_last_smc_addr = addr;
                s_last_smc_size = width;
                s_last_smc_pc = g_debug_last_store_pc;
                logf("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, addr);
                break;
            }
        }
    }
}

void overlay_loader_resync_validation_after_restore(void) {
    // Changing the stored sum makes the shortcut in validate() fail, so each candidate is hashed
    // against the restored memory before its next use.
    for (int32_t i = 0; i < g_cand_count; ++i) g_cand[i].val_gen ^= 0x80000000u;
}
}  // extern "C"
