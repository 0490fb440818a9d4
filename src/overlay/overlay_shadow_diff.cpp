// Shadow diff of shard functions against the interpreter, its escape clean-up, and the JSON
// report of its divergences.
#include "gte/overlay_shadow_diff.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bios_dispatch.h"
#include "core/interp/interp.h"
#include "core/interp_iface.h"
#include "machine/lockstep.h"
#include "machine/ram_store_switches.h"
#include "machine/debug_hooks.h"
#include "gte/gte_correction.h"
#include "machine/bios_registry.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/traps.h"
#include "machine/overlay_hooks.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_loader_internal.h"
#include "machine/overlay_shadow.h"
#include "machine/published.h"

namespace cvx_overlay {

int g_diff_mode = 0;
// Zero selects every candidate for the diff; otherwise cand_selected_for_diff matches it without
// its top three bits.
uint32_t g_diff_addr = 0;
int g_shadow_running = 0;
// Index into g_cand while the native replay runs, -1 otherwise; shadow_cleanup uses it to find the
// candidate to mark.
int32_t g_shadow_cand = -1;
int s_native_exec_flag = 1;

namespace {

// One recorded mismatch. kind says what differed first: 1 pc, 2 general register, 3 hi, 4 lo, 5
// cop0, 6 and 7 cop2 data and control, 8 to 14 timing and load-delay state, 15 cycle count, 16
// replay not run or not matching the recorded trace, 18 thread switch during the replay. index and
// reg are -1 where they do not apply.
struct Divergence {
    uint64_t seq;
    uint32_t addr;
    int32_t kind, index;
    uint64_t cycle_native, cycle_interp;
    uint32_t trace_ops, replay_ops, trace_kind, trace_pc, trace_addr, trace_expected, trace_actual;
    int32_t reg;
    uint32_t reg_native, reg_interp;
    int32_t hi, lo;
};

// Holds at most 512 records, and at most 16 for one address, so one bad function cannot fill the
// list.
std::vector<Divergence> s_divs;
uint64_t s_shadow_calls = 0, s_divergences = 0, s_skipped_device = 0, s_escapes = 0, s_escapes_native = 0;
uint64_t s_native_exec_count = 0;
bool s_in_native_replay = false;
// Set when a thread switch cuts the native replay short; run_shadow_diff clears it at the start
// and reads it when judging the result.
bool s_sched_bail = false;
uint64_t s_epoch = 0;
// Registers of the first divergence only: slots 0 to 31 are the general registers, 32 is hi and 33
// is lo.
struct Detail {
    bool captured;
    uint32_t addr;
    uint32_t native[34], interp[34];
} s_detail;

// What a shadow saves and puts back.
struct Saved {
    // There is one slot, so a second save before the restore would overwrite the values of the
    // first.
    int native;
    int32_t mmio_watch, phase, call_bail;
    uint32_t func_addr;
} s_saved;

void save_state() {
    s_saved = {s_native_exec_flag, g_shadow_mmio_watch, g_exec_phase, g_psx_call_bail, g_debug_current_func_addr};
}

// Ends a shadow: besides the saved values it clears the running marks, so each exit of
// run_shadow_diff and the escape clean-up must come through here.
void restore_state() {
    s_native_exec_flag = s_saved.native;
    g_shadow_mmio_watch = s_saved.mmio_watch;
    published_set(g_exec_phase, s_saved.phase);
    g_psx_call_bail = s_saved.call_bail;
    published_set(g_debug_current_func_addr, s_saved.func_addr);
    g_shadow_running = 0;
    g_shadow_cand = -1;
    s_in_native_replay = false;
}

// Ranges are half-open, so neighbours do not overlap: 0x1000 with length 0x100 ends where a range
// at 0x1100 begins, and the test 0x1100 < 0x1100 fails.
bool ranges_overlap(const Candidate& a, const Candidate& b) {
    for (int i = 0; i < a.range_count; ++i)
        for (int j = 0; j < b.range_count; ++j)
            if (a.range_start[i] < b.range_start[j] + b.range_len[j] &&
                b.range_start[j] < a.range_start[i] + a.range_len[i])
                return true;
    return false;
}

// Runs the interpreter from pc until the function returns to ret.
void interpret_to(CPUState* cpu, uint32_t pc, uint32_t ret) {
    // A dispatch may stop short of ret, so this continues from the pc it left. The limit of 8192
    // dispatches keeps code that never returns from hanging the shadow.
    for (int steps = 0; steps < 8192 && pc != 0 && pc != ret && !g_psx_call_bail; ++steps) {
        if (!dirty_ram_dispatch(cpu, pc, ret)) break;
        pc = cpu->pc;
    }
}

// First difference between the native record n and the interpreter's record i.
void compare(const CPUState& n, const CPUState& in, Divergence* d) {
    // The order matters because only the first difference is kept: a wrong pc is reported even if
    // registers differ too. kind stays 0 when both records agree.
    d->kind = 0;
    d->index = -1;
    d->reg = -1;
    if (n.pc != in.pc) {
        d->kind = 1;
        d->reg_native = n.pc;
        d->reg_interp = in.pc;
        return;
    }
    for (int i = 0; i < 32; ++i)
        if (n.gpr[i] != in.gpr[i]) {
            d->kind = 2;
            d->index = d->reg = i;
            d->reg_native = n.gpr[i];
            d->reg_interp = in.gpr[i];
            return;
        }
    if (n.hi != in.hi) {
        d->kind = 3;
        d->hi = 1;
        d->reg_native = n.hi;
        d->reg_interp = in.hi;
        return;
    }
    if (n.lo != in.lo) {
        d->kind = 4;
        d->lo = 1;
        d->reg_native = n.lo;
        d->reg_interp = in.lo;
        return;
    }
    // Shared by the three 32-entry coprocessor files; returning true stops the || chain below, so
    // a later file cannot overwrite the difference already found.
    auto arr = [&](const uint32_t* a, const uint32_t* b, int kind) {
        for (int i = 0; i < 32; ++i)
            if (a[i] != b[i]) {
                d->kind = kind;
                d->index = i;
                d->reg_native = a[i];
                d->reg_interp = b[i];
                return true;
            }
        return false;
    };
    if (arr(n.cop0, in.cop0, 5) || arr(n.cop2_data, in.cop2_data, 6) || arr(n.cop2_ctrl, in.cop2_ctrl, 7)) return;
    if (n.muldiv_ready != in.muldiv_ready) {
        d->kind = 8;
        return;
    }
    if (n.gte_ready != in.gte_ready) {
        d->kind = 9;
        return;
    }
    for (int i = 0; i < 33; ++i)
        if (n.ld_delay[i] != in.ld_delay[i]) {
            d->kind = 10;
            d->index = i;
            return;
        }
    // These load-delay fields set only the kind; no values are recorded for them.
    if (n.ld_index != in.ld_index) d->kind = 11;
    else if (n.ld_prev_target != in.ld_prev_target) d->kind = 12;
    else if (n.ld_target != in.ld_target) d->kind = 13;
    else if (n.ld_stall != in.ld_stall) d->kind = 14;
}

}  // namespace

// A candidate is selected by its entry, by a range holding the address, or by overlapping a
// candidate that starts there. The last case catches functions that share code with the chosen one
// though they do not contain its entry.
bool cand_selected_for_diff(int32_t ci) {
    if (g_diff_addr == 0) return true;
    const Candidate& c = g_cand[ci];
    // Candidates store physical addresses, so 0x80012340 is compared as 0x00012340.
    const uint32_t da = g_diff_addr & 0x1FFFFFFFu;
    if (c.entry == da) return true;
    for (int r = 0; r < c.range_count; ++r)
        if (da >= c.range_start[r] && da - c.range_start[r] < c.range_len[r]) return true;
    for (int32_t i = 0; i < g_cand_count; ++i)
        if (g_cand[i].entry == da && ranges_overlap(c, g_cand[i])) return true;
    return false;
}

uint64_t shadow_calls() { return s_shadow_calls; }

// Interprets the function on the live record while memory and instruction-cache activity is
// recorded, then replays the native version on a copy against that recording. The guest therefore
// continues from the interpreter's result whatever the comparison says.
void run_shadow_diff(CPUState* cpu, int32_t ci, uint32_t pc) {
    Candidate& c = g_cand[ci];
    g_shadow_running = 1;
    // Kept so that an escape can tell whether this shadow lies within what it unwinds.
    s_epoch = psx_exception_setjmp_epoch();
    save_state();
    s_native_exec_flag = 0;
    s_sched_bail = false;
    // Copied before the interpreter changes the live record, because the native run must begin
    // from the same registers. The return address and the cycle count are taken here for the same
    // reason.
    const CPUState start = *cpu;
    const uint32_t ret = cpu->gpr[31];
    const uint64_t start_cycle = psx_get_cycle_count();
    if (!psx_icache_shadow_record_begin() || !ls_shadow_record_begin()) {
        // The call must still take effect when recording cannot start, so it is interpreted
        // without a comparison and counted as skipped.
        interpret_to(cpu, pc, ret);
        ++s_shadow_calls;
        ++s_skipped_device;
        ls_shadow_abort();
        psx_icache_shadow_abort();
        restore_state();
        return;
    }
    interpret_to(cpu, pc, ret);
    uint32_t ops = 0, saw_exception = 0;
    const int replayable = ls_shadow_record_end(&ops, &saw_exception);
    ++s_shadow_calls;
    const CPUState interp = *cpu;
    const uint64_t interp_cycles = psx_get_cycle_count() - start_cycle;
    // A recording that cannot be replayed, or that saw an exception, proves nothing about the
    // native code. The interpreter's result stands and the candidate's pass count is left alone.
    if (!replayable || saw_exception) {
        ++s_skipped_device;
        psx_icache_shadow_abort();
        restore_state();
        return;
    }
    // Native replay on a scratch record.
    CPUState scratch = start;
    bool ran = false;
    uint64_t native_end = start_cycle;
    uint32_t rops = 0, tkind = 0, tpc = 0, taddr = 0, texp = 0, tact = 0;
    int matched = 0;
    const int32_t bail_before = g_psx_call_bail;
    // Each begin runs only if the one before it succeeded. The cycle replay starts at start_cycle,
    // so both runs are timed from the same point.
    if (ls_shadow_replay_begin() && psx_icache_shadow_replay_begin() && psx_cycle_replay_begin(start_cycle)) {
        if (gte_replay_side_effects_begin()) {
            g_shadow_cand = ci;
            s_in_native_replay = true;
            ++s_native_exec_count;
            call_candidate_function(ci, &scratch);
            ran = true;
            const int32_t phase = g_exec_phase;
            // Native code may stop with a pc that still has to be run, so it is followed until
            // ret, as the interpreter was. Clearing pc before each dispatch makes a call that sets
            // no new target end the loop instead of repeating the old one.
            for (int steps = 0; scratch.pc != 0 && scratch.pc != ret && !g_psx_call_bail && steps < 8192; ++steps) {
                const uint32_t next = scratch.pc;
                scratch.pc = 0;
                published_set(g_exec_phase, 3);
                psx_dispatch_call(&scratch, next, ret);
            }
            published_set(g_exec_phase, phase);
            // Cleared as soon as the native code is done, so that a later thread switch or escape
            // is not blamed on this candidate.
            s_in_native_replay = false;
            g_shadow_cand = -1;
            gte_replay_side_effects_end();
        }
        native_end = psx_cycle_replay_end();
        psx_icache_shadow_replay_end();
        matched = ls_shadow_replay_end(&rops, &tkind, &tpc, &taddr, &texp, &tact);
    } else {
        psx_cycle_replay_end();
    }
    ls_shadow_abort();
    psx_icache_shadow_abort();
    g_psx_call_bail = bail_before;
    Divergence d{};
    d.seq = s_shadow_calls;
    d.addr = c.segment | c.entry;
    d.cycle_native = native_end - start_cycle;
    d.cycle_interp = interp_cycles;
    d.trace_ops = ops;
    d.replay_ops = rops;
    d.trace_kind = tkind;
    d.trace_pc = tpc;
    d.trace_addr = taddr;
    d.trace_expected = texp;
    d.trace_actual = tact;
    d.reg = -1;
    d.index = -1;
    // The registers are compared only after the replay ran and its trace matched; otherwise the
    // trace fields tell where it went wrong.
    if (!ran || !matched) d.kind = 16;
    else compare(scratch, interp, &d);
    // Cycles are judged only when all compared state agrees. With a start of 1000, a native end of
    // 1240 gives 240; an interpreter count of 250 then makes this kind 15.
    if (d.kind == 0 && d.cycle_native != d.cycle_interp) {
        d.kind = 15;
    }
    if (d.kind == 0 && s_sched_bail) d.kind = 18;
    if (d.kind == 0) {
        // Counts clean runs since the last divergence and stops at 32; any divergence sets it back
        // to 0.
        if (c.diff_passes < 32) ++c.diff_passes;
        restore_state();
        return;
    }
    ++s_divergences;
    c.diff_passes = 0;
    c.device_touch = 1;
    // A thread switch in the replay retires the candidate whatever kind was found. The test for
    // state 2 keeps g_valid_count from being lowered twice for the same candidate.
    if (s_sched_bail && c.state != 2) {
        c.state = 2;
        if (g_valid_count > 0) --g_valid_count;
        logf("blacklist shadow scheduler divergence 0x%08X", c.entry);
    }
    if (!s_detail.captured) {
        s_detail.captured = true;
        s_detail.addr = d.addr;
        for (int i = 0; i < 32; ++i) {
            s_detail.native[i] = scratch.gpr[i];
            s_detail.interp[i] = interp.gpr[i];
        }
        s_detail.native[32] = scratch.hi;
        s_detail.native[33] = scratch.lo;
        s_detail.interp[32] = interp.hi;
        s_detail.interp[33] = interp.lo;
    }
    int same = 0;
    for (const Divergence& x : s_divs) same += x.addr == d.addr;
    if (s_divs.size() < 512 && same < 16) s_divs.push_back(d);
    restore_state();
}

}  // namespace cvx_overlay

using namespace cvx_overlay;

extern "C" {

// Non-zero from the start of run_shadow_diff until restore_state, so it covers the interpreter
// pass as well as the native replay.
int psx_overlay_shadow_diff_active(void) { return g_shadow_running; }

// Returns 1 only during the native replay, where the raised bail flag ends the dispatch loop. In
// the interpreter pass it returns 0 and changes nothing.
int overlay_loader_shadow_native_thread_switch_bail(void) {
    if (!s_in_native_replay) return 0;
    s_sched_bail = true;
    g_psx_call_bail = 1;
    return 1;
}

namespace {
// An escape leaves the shard whose cycles are batched: they are charged now.
void flush_pending_shard_cycles() {
    if (void (*f)(void) = g_overlay_flush_pending_cycles) {
        // The hook is taken down before it is called, so an escape raised from inside it does not
        // find the same flush pending again.
        g_overlay_flush_pending_cycles = nullptr;
        psx_ram_store_switch_set(PSX_RSS_OVERLAY_FLUSH, 0);
        f();
    }
}

// Does the closing work of run_shadow_diff for an escape that does not return to it. The candidate
// is marked only if its native code was running; an escape from the interpreter pass says nothing
// about it.
void shadow_cleanup() {
    if (s_in_native_replay && g_shadow_cand >= 0) {
        g_cand[g_shadow_cand].diff_passes = 0;
        g_cand[g_shadow_cand].device_touch = 1;
        ++s_escapes_native;
        gte_precision_speculative_end();
    }
    gte_replay_side_effects_end();
    psx_cycle_replay_end();
    ls_shadow_abort();
    psx_icache_shadow_abort();
    ++s_escapes;
    restore_state();
}
}  // namespace

void overlay_loader_shadow_escape_fixup(uint64_t epoch) {
    flush_pending_shard_cycles();
    // A shadow begun at epoch 5 is cleaned up for an epoch of 5 or less; for epoch 6 it is left
    // running.
    if (g_shadow_running && s_epoch >= epoch) shadow_cleanup();
}

// Takes no epoch, so it ends whatever shadow is running.
void overlay_loader_shadow_scheduler_escape_fixup(void) {
    flush_pending_shard_cycles();
    if (g_shadow_running) shadow_cleanup();
}

void overlay_loader_set_diff_mode(int on, uint32_t address) {
    g_diff_mode = on ? 1 : 0;
    g_diff_addr = address;
}

// Any pointer may be null. The address is that of the first divergence, or 0 before there is one.
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences, uint32_t* address) {
    if (calls) *calls = s_shadow_calls;
    if (divergences) *divergences = s_divergences;
    if (address) *address = s_detail.captured ? s_detail.addr : 0;
}

// Returns the length without the terminator. Records are added oldest first, and those that no
// longer fit are left out while the totals in the head still count them.
uint32_t overlay_loader_dump_shadow(char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\"diff_mode\":%d,\"shadow_calls\":%llu,\"divergences\":%llu,\"skipped_device\":%llu,"
                  "\"interior_gated\":%llu,\"in_shadow\":%d,\"native_exec\":%llu,\"escapes\":%llu,"
                  "\"escapes_native\":%llu,\"records\":[",
                  g_diff_mode, static_cast<unsigned long long>(s_shadow_calls),
                  static_cast<unsigned long long>(s_divergences), static_cast<unsigned long long>(s_skipped_device),
                  static_cast<unsigned long long>(diffgate_refusals()), g_shadow_running,
                  static_cast<unsigned long long>(s_native_exec_count), static_cast<unsigned long long>(s_escapes),
                  static_cast<unsigned long long>(s_escapes_native));
    std::string s = head;
    for (size_t i = 0; i < s_divs.size(); ++i) {
        if (s.size() + 200 > size) break;
        const Divergence& d = s_divs[i];
        char rec[768];
        // No RAM image is compared, so ram_off is always -1 and both RAM values are 0; the trace
        // fields describe a replay mismatch.
        std::snprintf(rec, sizeof rec,
                      "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"kind\":%d,\"index\":%d,\"reg\":%d,\"reg_native\":\"0x%08X\","
                      "\"reg_interp\":\"0x%08X\",\"hi\":%d,\"lo\":%d,\"ram_off\":-1,\"ram_native\":\"0x%08X\","
                      "\"ram_interp\":\"0x%08X\",\"cycle_native\":%llu,\"cycle_interp\":%llu,\"trace_ops\":%u,"
                      "\"replay_ops\":%u,\"trace_kind\":%u,\"trace_pc\":\"0x%08X\",\"trace_addr\":\"0x%08X\","
                      "\"trace_expected\":\"0x%08X\",\"trace_actual\":\"0x%08X\"}",
                      i ? "," : "", static_cast<unsigned long long>(d.seq), d.addr, d.kind, d.index, d.reg,
                      d.reg_native, d.reg_interp, d.hi, d.lo, 0u, 0u, static_cast<unsigned long long>(d.cycle_native),
                      static_cast<unsigned long long>(d.cycle_interp), d.trace_ops, d.replay_ops, d.trace_kind,
                      d.trace_pc, d.trace_addr, d.trace_expected, d.trace_actual);
        s += rec;
    }
    s += "]}";
    if (s.size() + 1 > size) {
        // Too small for even the closed object: keep a valid empty one when it fits.
        s = "{}";
        // The empty object needs three bytes with its terminator, so a size of 1 or 2 yields an
        // empty string and 0.
        if (size < 3) {
            out[0] = 0;
            return 0;
        }
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return static_cast<uint32_t>(s.size());
}

// Reports the first divergence, listing only the general registers that differ, while hi and lo
// always appear. Before a capture the list is empty and the values are zero.
uint32_t overlay_loader_dump_shadow_detail(char* out, uint32_t size) {
    static const char* const kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                           "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                           "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    if (!out || size == 0) return 0;
    char buf[160];
    std::snprintf(buf, sizeof buf, "{\"captured\":%d,\"addr\":\"0x%08X\",\"regs\":[", s_detail.captured ? 1 : 0,
                  s_detail.addr);
    std::string s = buf;
    // The comma cannot depend on i because equal registers are skipped: if only v0 and a0 differ,
    // the first entry written is number 2.
    bool first = true;
    for (int i = 0; i < 32 && s_detail.captured; ++i) {
        if (s_detail.native[i] == s_detail.interp[i]) continue;
        std::snprintf(buf, sizeof buf, "%s{\"r\":%d,\"name\":\"%s\",\"native\":\"0x%08X\",\"interp\":\"0x%08X\"}",
                      first ? "" : ",", i, kNames[i], s_detail.native[i], s_detail.interp[i]);
        s += buf;
        first = false;
    }
    std::snprintf(buf, sizeof buf,
                  "],\"hi\":{\"native\":\"0x%08X\",\"interp\":\"0x%08X\"},\"lo\":{\"native\":\"0x%08X\","
                  "\"interp\":\"0x%08X\"}}",
                  s_detail.native[32], s_detail.interp[32], s_detail.native[33], s_detail.interp[33]);
    s += buf;
    // Unlike the record dump there is no shorter form; a buffer that is too small gets an empty
    // string.
    if (s.size() + 1 > size) {
        out[0] = 0;
        return 0;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    return static_cast<uint32_t>(s.size());
}

}  // extern "C"
