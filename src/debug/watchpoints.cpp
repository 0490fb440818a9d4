/*
 * Serves three debugging aids of the debug server: byte watchpoints, a one-shot catch on a program
 * counter range, and the reader of a large ring of call records. Command handlers arm or clear
 * state in file-level variables, and the check functions compare the running machine with that
 * state. A changed byte is sent as an event at once, while a caught range is stored and read later
 * through its state command. watchpoints_reset has to run before the call ring can be dumped,
 * because it allocates the ring.
 */
#include "machine/watchpoints.h"
#include "machine/ram_store_switches.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/native_contract.h"
#include "debug/cpu_probes.h"
#include "debug/debug_history.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "machine/memory.h"
#include "debug/trace_reply.h"

using cvx::debug::hex_key;
using cvx::debug::num_key;

namespace {

// last is the byte seen at arming or at the latest report, and a difference from it is what raises
// an event. A released slot keeps its old addr, so addr means something only while active is
// nonzero.
struct WatchpointSlot {
    uint32_t addr;
    uint8_t last;
    int32_t active;
};
WatchpointSlot s_watchpoints[8];

// Recounts all slots instead of adjusting a number, so it must follow each change of an active
// flag. The RAM store switch is on exactly while at least one slot is armed.
void count_armed() {
    int32_t n = 0;
    for (const WatchpointSlot& w : s_watchpoints) n += w.active ? 1 : 0;
    g_debug_watchpoints_armed = n;
    psx_ram_store_switch_set(PSX_RSS_WATCHPOINTS, n != 0);
}

// The range is half-open, lo included and hi excluded, and the flag drops at the first hit.
int s_dirty_break_active = 0;
uint32_t s_dirty_break_lo = 0, s_dirty_break_hi = 0;
// A running total: neither arming a new range nor clearing one sets it back to zero.
uint64_t s_dirty_break_hits = 0;
uint32_t s_dirty_break_target = 0, s_dirty_break_ra = 0, s_dirty_break_a0 = 0, s_dirty_break_a1 = 0,
         s_dirty_break_a2 = 0, s_dirty_break_a3 = 0, s_dirty_break_sp = 0, s_dirty_break_frame = 0;

// A record takes 208 bytes (an 8-byte sequence number and 50 words), so the full ring needs 208
// MiB.
constexpr uint64_t kFocusCap = 1048576;

// The call-focus record as call_focus_dump prints it: a name, and hex or decimal.
struct FocusField {
    const char* name;
    bool hex;
};
// The table order is the layout of CallFocusEntry::v. The dump's filters read v[0] as func and
// v[3] as frame, so those two must keep their places.
const FocusField kFocusFields[] = {
    {"func", true},     {"ra", true},       {"pc", true},       {"frame", false},   {"sp", true},       {"v0", true},
    {"v1", true},       {"a0", true},       {"a1", true},       {"a2", true},       {"a3", true},       {"t0", true},
    {"t1", true},       {"s0", true},       {"s1", true},       {"s2", true},       {"s3", true},       {"stk10", true},
    {"stk14", true},    {"stk18", true},    {"stk20", true},    {"stk40", true},    {"obj", true},      {"obj10", true},
    {"obj14", true},    {"obj18", true},    {"obj30", true},    {"obj30_0", false}, {"obj30_1", false}, {"obj34", false},
    {"obj35", false},   {"obj36", false},   {"obj37", false},   {"obj38", false},   {"obj3c", true},    {"obj40", true},
    {"obj44", false},   {"obj45", false},   {"obj46", false},   {"obj49", false},   {"obj4a", false},   {"obj50", false},
    {"obje0", false},   {"obje3", false},   {"obje4", false},   {"obje5", false},   {"obje6", false},   {"obje8", false},
    {"obje9", false},   {"objea", false},
};
constexpr size_t kFocusWords = sizeof kFocusFields / sizeof kFocusFields[0];

struct CallFocusEntry {
    // Names the record held in the slot. The dump compares it with the number it looks for and
    // skips the slot on a mismatch.
    uint64_t seq;
    uint32_t v[kFocusWords];
};

CallFocusEntry* s_call_focus = nullptr;
// The number of records so far, which is also one past the newest sequence number.
uint64_t s_call_focus_seq = 0;

}  // namespace

extern "C" {

// A relaxed atomic store lets another thread read a whole value, but it gives no ordering for
// other data.
void debug_server_log_call_entry_fn(uint32_t fn) { __atomic_store_n(&g_psx_last_fn_entry, fn, __ATOMIC_RELAXED); }
void debug_server_log_call_entry_cpu(void) {}

void watchpoints_reset(void) {
    std::memset(s_watchpoints, 0, sizeof s_watchpoints);
    g_debug_watchpoints_armed = 0;
    psx_ram_store_switch_set(PSX_RSS_WATCHPOINTS, 0);
    // Allocated once and kept, so a later reset clears the watchpoints but leaves the call
    // records. If the allocation fails the pointer stays null and the dump command refuses.
    if (!s_call_focus) s_call_focus = static_cast<CallFocusEntry*>(std::calloc(kFocusCap, sizeof(CallFocusEntry)));
}

void handle_call_focus_stats(int id, const char*) {
    // With a total of 1048580 the oldest kept record is 4 and the newest 1048579. An empty ring
    // and one holding a single record both give 0 and 0, so total tells them apart.
    const uint64_t n = s_call_focus_seq;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id,
                          (unsigned long long)n, static_cast<int>(kFocusCap), (unsigned long long)(n > kFocusCap ? n - kFocusCap : 0),
                          (unsigned long long)(n ? n - 1 : 0));
}

void handle_call_focus_reset(int id, const char*) {
    debug_ring_zero_release(s_call_focus, sizeof(CallFocusEntry) * kFocusCap);
    // Numbering starts again at 0, so sequence numbers a client kept from before no longer name
    // the same records.
    s_call_focus_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_call_focus_dump(int id, const char* line) {
    if (cvx::debug::refuse_missing(id, s_call_focus, "call_focus not initialized")) return;
    const uint64_t total = s_call_focus_seq, oldest = total - (total < kFocusCap ? total : kFocusCap);
    uint64_t seq_lo = oldest, seq_hi = total;
    num_key(line, "seq_lo", &seq_lo);
    num_key(line, "seq_hi", &seq_hi);
    // The request is cut to what the ring still holds. seq_hi is exclusive, so its highest useful
    // value is total.
    if (seq_lo < oldest) seq_lo = oldest;
    if (seq_hi > total) seq_hi = total;
    uint32_t func = 0, func_lo = 0, func_hi = 0xFFFFFFFFu;
    // An exact func takes precedence, and func_lo and func_hi are then not read. The range form
    // excludes func_hi.
    const bool one_func = json_get_hex_u32(line, "func", &func) != 0;
    if (!one_func) {
        json_get_hex_u32(line, "func_lo", &func_lo);
        json_get_hex_u32(line, "func_hi", &func_hi);
    }
    const int frame_lo = json_get_int(line, "frame_lo", 0);
    uint32_t frame_hi = 0xFFFFFFFFu;
    // Without the key the upper bound stays at the largest 32-bit value. An explicit -1 converts
    // to the same number.
    if (std::strstr(line, "\"frame_hi\"")) frame_hi = static_cast<uint32_t>(json_get_int(line, "frame_hi", -1));
    int count = json_get_int(line, "count", 128);
    count = count < 1 ? 1 : count > 512 ? 512 : count;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Budgets 1280 bytes for each requested record, plus 256 spare for the closing text: a count
    // of 128 gives 163840 + 256. The loop stops when 1024 bytes or fewer remain below cap, so a
    // reply can hold fewer records than asked, and "emitted" gives the real number.
    const size_t cap = static_cast<size_t>(count) * 1280;
    char* buf = static_cast<char*>(std::malloc(cap + 256));
    if (!buf) {
        debug_server_send_error(id, "oom");
        return;
    }
    size_t pos = static_cast<size_t>(std::snprintf(buf, cap + 256,
                                                   "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,"
                                                   "\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
                                                   id, (unsigned long long)total, (unsigned long long)(total - oldest),
                                                   (unsigned long long)oldest, (unsigned long long)seq_lo, (unsigned long long)seq_hi));
    int emitted = 0;
    // A reversed or empty range becomes 0 here instead of wrapping to a huge unsigned span.
    const uint64_t span = seq_hi > seq_lo ? seq_hi - seq_lo : 0;
    for (uint64_t k = 0; k < span && emitted < count && pos + 1024 < cap; ++k) {
        // For seq_lo 10 and seq_hi 13 this visits 12, 11, 10 with newest set, otherwise 10, 11,
        // 12. Records rejected by the filters do not use up count, so the walk goes on past them.
        const uint64_t q = newest ? seq_hi - 1 - k : seq_lo + k;
        const CallFocusEntry& e = s_call_focus[q % kFocusCap];
        if (e.seq != q) continue;
        const uint32_t f = e.v[0], fr = e.v[3];
        if (one_func ? f != func : (f < func_lo || f >= func_hi)) continue;
        if (fr < static_cast<uint32_t>(frame_lo) || fr >= frame_hi) continue;
        pos += static_cast<size_t>(std::snprintf(buf + pos, cap + 256 - pos, "%s{\"seq\":%llu", emitted ? "," : "", (unsigned long long)e.seq));
        for (size_t i = 0; i < kFocusWords; ++i)
            pos += static_cast<size_t>(std::snprintf(buf + pos, cap + 256 - pos, kFocusFields[i].hex ? ",\"%s\":\"0x%08X\"" : ",\"%s\":%u",
                                                     kFocusFields[i].name, e.v[i]));
        pos += static_cast<size_t>(std::snprintf(buf + pos, cap + 256 - pos, "}"));
        ++emitted;
    }
    std::snprintf(buf + pos, cap + 256 - pos, "],\"emitted\":%d}", emitted);
    debug_server_send_line(buf);
    std::free(buf);
}

int32_t g_debug_watchpoints_armed = 0;

int debug_server_check_watchpoints(void) {
    // Skipped checks leave last untouched, so the next real check reports the net change once. A
    // byte that goes from 5 to 7 and back to 5 between two checks raises no event.
    if (debug_server_fmv_quiet() || !debug_server_in_command()) return 0;
    int changes = 0;
    for (WatchpointSlot& w : s_watchpoints) {
        if (!w.active) continue;
        const uint8_t now = psx_read_byte(w.addr);
        if (now == w.last) continue;
        debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\",\"frame\":%llu}",
                              w.addr, w.last, now, (unsigned long long)s_frame_count);
        // Makes the reported value the new baseline, so the same change is not sent again at the
        // next check.
        w.last = now;
        ++changes;
    }
    return changes;
}

int debug_server_dirty_break_maybe_pause(uint32_t pc, CPUState* cpu) {
    // Both observers must see each pc, whether or not a range is armed, so they run before the
    // early return.
    cyc_watch_observe(pc);
    pc_probe_observe(pc, cpu);
    if (!s_dirty_break_active || pc < s_dirty_break_lo || pc >= s_dirty_break_hi) return 0;
    ++s_dirty_break_hits;
    // Disarms itself, so one arming yields one hit and one return of 1. The values captured below
    // then stay unchanged until a range is armed again.
    s_dirty_break_active = 0;
    s_dirty_break_target = pc;
    // Register numbers follow the MIPS convention: 31 is ra, 29 is sp and 4 to 7 are a0 to a3.
    // Without a CPU state zeros are stored, and the target and frame are still recorded.
    s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
    s_dirty_break_a0 = cpu ? cpu->gpr[4] : 0;
    s_dirty_break_a1 = cpu ? cpu->gpr[5] : 0;
    s_dirty_break_a2 = cpu ? cpu->gpr[6] : 0;
    s_dirty_break_a3 = cpu ? cpu->gpr[7] : 0;
    s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
    s_dirty_break_frame = static_cast<uint32_t>(s_frame_count);
    return 1;
}

void handle_watch(int id, const char* line) {
    uint32_t addr = 0;
    if (!json_get_hex_u32(line, "addr", &addr)) {
        debug_server_send_error(id, "missing addr");
        return;
    }
    for (int i = 0; i < 8; ++i) {
        WatchpointSlot& w = s_watchpoints[i];
        if (w.active) continue;
        w.addr = addr;
        // The current byte becomes the baseline, so arming alone raises no event. Addresses are
        // not checked for duplicates: watching one twice takes two slots, and each reports the
        // change.
        w.last = psx_read_byte(addr);
        w.active = 1;
        count_armed();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
        return;
    }
    debug_server_send_error(id, "all watchpoint slots full (max 8)");
}

void handle_unwatch(int id, const char* line) {
    uint32_t addr = 0;
    if (!json_get_hex_u32(line, "addr", &addr)) {
        debug_server_send_error(id, "missing addr");
        return;
    }
    for (WatchpointSlot& w : s_watchpoints)
        if (w.active && w.addr == addr) {
            w.active = 0;
            count_armed();
            debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
            return;
        }
    debug_server_send_error(id, "watchpoint not found");
}

void handle_dirty_break_range(int id, const char* line) {
    uint32_t lo = 0, hi = 0;
    if (!hex_key(line, "lo", &lo)) {
        debug_server_send_error(id, "missing lo");
        return;
    }
    if (!hex_key(line, "hi", &hi)) {
        debug_server_send_error(id, "missing hi");
        return;
    }
    // hi is exclusive, so an equal pair would match nothing. To catch the single instruction at
    // 0x80010000, pass 0x80010004 as hi.
    if (lo >= hi) {
        debug_server_send_error(id, "invalid range");
        return;
    }
    s_dirty_break_lo = lo;
    s_dirty_break_hi = hi;
    // Drops the previous catch, so a nonzero target in the state reply belongs to the range armed
    // here.
    s_dirty_break_target = s_dirty_break_ra = s_dirty_break_a0 = s_dirty_break_a1 = 0;
    s_dirty_break_a2 = s_dirty_break_a3 = s_dirty_break_sp = s_dirty_break_frame = 0;
    s_dirty_break_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_clear(int id, const char*) {
    // Only disarms: the bounds, the captured registers and the hit count remain readable through
    // the state command.
    s_dirty_break_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void handle_dirty_break_state(int id, const char*) {
    // An inactive range with a nonzero target has been caught. If it was cleared before any hit,
    // the target is still 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
                          id, s_dirty_break_active ? "true" : "false", s_dirty_break_lo, s_dirty_break_hi,
                          (unsigned long long)s_dirty_break_hits, s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a0,
                          s_dirty_break_a1, s_dirty_break_a2, s_dirty_break_a3, s_dirty_break_sp, s_dirty_break_frame);
}

}  // extern "C"
