// Lockstep record and replay of guest memory accesses (the overlay loader's shadow compare) and
// the debug server's lockstep windows. The block-leader replay of the windows is not wired:
// translated code never calls a leader hook, so the reports keep their zero divergence fields.
#include "machine/lockstep.h"
#include "machine/ram_store_switches.h"

#include <cstdio>

#include "machine/slow_features.h"
#include "machine/debug_hooks.h"
#include "machine/memory.h"
#include "machine/traps.h"

extern "C" {
int32_t g_ls_mode = 0;
int32_t g_ls_replay_active = 0;
int32_t g_ls_suppress_record = 0;
uint32_t g_ls_access_pc = 0;
int32_t g_psx_debug_block_interest = 0;
}

namespace {

// The lockstep mode, with its bits in the interpreter's and the RAM store's kept words.
void set_ls_mode(int32_t mode) {
    // Every mode change in this file goes through here; assigning g_ls_mode alone would leave both
    // kept words with the old mode.
    g_ls_mode = mode;
    psx_slow_feature_set(PSX_SLOW_LOCKSTEP, g_ls_mode);
    psx_ram_store_switch_set(PSX_RSS_LOCKSTEP, g_ls_mode);
}

// One guest access. Replay must meet the same direction, width and address in the same order.
struct TraceEntry {
    uint8_t is_write;
    uint8_t width;
    uint32_t addr;
    uint32_t value;
};

// Entries below s_ls_trace_n are recorded; s_ls_trace_idx is the next one replay must match and
// never passes s_ls_trace_n.
TraceEntry s_ls_trace[LS_TRACE_MAX];
uint32_t s_ls_trace_n = 0;
uint32_t s_ls_trace_idx = 0;
// This flag and s_ls_unreplayable outlive the recording, so replay stays refused until a new
// recording clears them.
uint32_t s_ls_overflow = 0;
uint32_t s_ls_unreplayable = 0;
uint32_t s_ls_mismatch = 0;
// Set when a replay makes more accesses than were recorded.
uint32_t s_ls_replay_done = 0;

// Details of the first mismatch. Kind 1 is a read and kind 2 a write that does not fit the next
// entry; kind 3 is a write that fits but carries another value.
uint32_t s_ls_m_kind = 0, s_ls_m_pc = 0, s_ls_m_addr = 0, s_ls_m_exp = 0, s_ls_m_act = 0;

int32_t s_ls_shadow_owner = 0;  // 0 none, 1 recording, 2 replaying
uint32_t s_ls_shadow_saw_exception = 0;

uint32_t s_ls_frame_lo = 0, s_ls_frame_hi = 0;
int32_t s_ls_record_only = 0;

// Frame window for ls_func_enter, inclusive at both ends; a high end of 0 turns it off.
uint32_t s_lsf_frame_lo = 0, s_lsf_frame_hi = 0;
int32_t s_lsf_record_only = 0;
int32_t s_lsf_active = 0;
uint32_t s_lsf_frame = 0;
uint32_t s_lsf_dispatch_entry = 0, s_lsf_entry = 0;

// Tallies of function entries passed over, by reason, and of how active ones ended.
struct FuncDiv {
    uint64_t skipped_irq;
    uint64_t unhandled;
    uint64_t conflict;
    uint64_t disabled;
};
FuncDiv s_lsf_div = {};

void append(uint8_t is_write, uint32_t addr, uint32_t width, uint32_t value) {
    // A full trace drops the access but lets the guest run on; the flag makes ls_shadow_record_end
    // answer 0.
    if (s_ls_trace_n >= LS_TRACE_MAX) {
        s_ls_overflow = 1;
        return;
    }
    s_ls_trace[s_ls_trace_n++] = TraceEntry{is_write, static_cast<uint8_t>(width), addr, value};
}

// Only the first mismatch of a replay is kept.
void note_mismatch(uint32_t kind, uint32_t addr, uint32_t expected, uint32_t actual) {
    if (s_ls_mismatch) return;
    s_ls_mismatch = 1;
    s_ls_m_kind = kind;
    s_ls_m_pc = g_ls_access_pc;
    s_ls_m_addr = addr;
    s_ls_m_exp = expected;
    s_ls_m_act = actual;
}

// Both windows share this one bit, so a caller clearing it must first make sure the other does not
// need it.
void set_interest_bit(bool on) {
    if (on)
        g_psx_debug_block_interest |= LS_BLOCK_INTEREST_BIT;
    else
        g_psx_debug_block_interest &= ~LS_BLOCK_INTEREST_BIT;
}

// Appends at offset n and returns the new offset, clipped to the terminator's place. With size 10,
// n 4 and 8 characters to write, room is 5 and the result is 9.
template <typename... Args>
size_t put(char* buf, size_t size, size_t n, const char* fmt, Args... args) {
    if (n >= size) return n;
    const int w = std::snprintf(buf + n, size - n, fmt, args...);
    if (w < 0) return n;
    const size_t room = size - n - 1;
    return n + (static_cast<size_t>(w) > room ? room : static_cast<size_t>(w));
}

}  // namespace

extern "C" {

uint32_t ls_read_hook(uint32_t addr, uint32_t width, uint32_t value) {
    if (g_ls_mode == 1) {
        append(0, addr, width, value);
        return value;
    }
    if (g_ls_mode != 2) return value;
    // Past the end of the trace there is no value to give, so the read answers 0 and the replay is
    // marked as failed.
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return 0;
    }
    const TraceEntry& e = s_ls_trace[s_ls_trace_idx];
    if (!e.is_write && e.width == width && e.addr == addr) {
        ++s_ls_trace_idx;
        return e.value;
    }
    // The cursor stays put, so later accesses are still held against this same entry. The expected
    // side is the replaying access, the actual side the recorded one.
    note_mismatch(1, addr, addr, e.addr);
    return 0;
}

void ls_write_hook(uint32_t addr, uint32_t width, uint32_t value) {
    if (g_ls_mode == 1) {
        append(1, addr, width, value);
        return;
    }
    if (g_ls_mode != 2) return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return;
    }
    const TraceEntry& e = s_ls_trace[s_ls_trace_idx];
    if (e.is_write && e.width == width && e.addr == addr) {
        // The cursor advances even when the value differs, since the access itself matched and the
        // next one belongs to the next entry.
        ++s_ls_trace_idx;
        if (e.value != value) note_mismatch(3, addr, value, e.value);
        return;
    }
    note_mismatch(2, addr, addr, e.addr);
}

int ls_shadow_record_begin(void) {
    // Recording, replay and an active function window exclude each other, so a second user is
    // turned away without touching the trace.
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active || s_lsf_active) return 0;
    s_ls_trace_n = 0;
    s_ls_trace_idx = 0;
    s_ls_overflow = 0;
    s_ls_unreplayable = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_replay_done = 0;
    s_ls_shadow_saw_exception = 0;
    s_ls_shadow_owner = 1;
    // The mode goes on last, because the hooks append as soon as it is 1 and the counters must be
    // clear by then.
    set_ls_mode(1);
    return 1;
}

int ls_shadow_record_end(uint32_t* count, uint32_t* saw_exception) {
    if (s_ls_shadow_owner != 1) return 0;
    set_ls_mode(0);
    s_ls_shadow_owner = 0;
    // The outputs are filled even when the trace is unusable; only the return value tells whether
    // it can be replayed.
    if (count) *count = s_ls_trace_n;
    if (saw_exception) *saw_exception = s_ls_shadow_saw_exception;
    return !s_ls_overflow && !s_ls_unreplayable ? 1 : 0;
}

void ls_shadow_record_unreplayable(void) {
    if (s_ls_shadow_owner == 1) s_ls_unreplayable = 1;
}

int ls_shadow_replay_begin(void) {
    if (s_ls_shadow_owner || g_ls_mode || g_ls_replay_active || s_ls_overflow || s_ls_unreplayable) return 0;
    // Only the cursor is rewound. s_ls_trace_n and the entries stay, so the last recording can be
    // replayed more than once.
    s_ls_trace_idx = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
    s_ls_replay_done = 0;
    g_ls_access_pc = 0;
    s_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    psx_slow_feature_set(PSX_SLOW_REPLAY, g_ls_replay_active);
    set_ls_mode(2);
    return 1;
}

int ls_shadow_replay_end(uint32_t* cursor, uint32_t* kind, uint32_t* pc, uint32_t* addr, uint32_t* expected,
                         uint32_t* actual) {
    if (s_ls_shadow_owner != 2) return 0;
    // The count must match as well: with 5 accesses recorded and 4 replayed, nothing mismatched,
    // yet the cursor stands at 4 and the answer is 0.
    const int ok = !s_ls_mismatch && !s_ls_replay_done && s_ls_trace_idx == s_ls_trace_n;
    set_ls_mode(0);
    g_ls_replay_active = 0;
    psx_slow_feature_set(PSX_SLOW_REPLAY, g_ls_replay_active);
    s_ls_shadow_owner = 0;
    if (cursor) *cursor = s_ls_trace_idx;
    if (kind) *kind = s_ls_m_kind;
    if (pc) *pc = s_ls_m_pc;
    if (addr) *addr = s_ls_m_addr;
    if (expected) *expected = s_ls_m_exp;
    if (actual) *actual = s_ls_m_act;
    return ok;
}

// Gives up a recording or a replay from whatever state it is in. The trace and its overflow and
// unreplayable flags are left as they were.
void ls_shadow_abort(void) {
    set_ls_mode(0);
    g_ls_replay_active = 0;
    psx_slow_feature_set(PSX_SLOW_REPLAY, g_ls_replay_active);
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = 0;
}

void ls_note_exception_entry(void) {
    if (s_ls_shadow_owner == 1) s_ls_shadow_saw_exception = 1;
}

// Calls nest by counting; a surplus end is ignored, so the count never goes negative through it.
void ls_suppress_begin(void) { ++g_ls_suppress_record; }

void ls_suppress_end(void) {
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}

int32_t ls_set_window(uint32_t lo, uint32_t hi) {
    s_ls_frame_lo = lo;
    s_ls_frame_hi = hi;
    // A window with hi 0 drops the bit only if no function is active, since that one needs it too.
    set_interest_bit(hi != 0 || s_lsf_active);
    return g_psx_debug_block_interest;
}

void ls_func_set_window(uint32_t lo, uint32_t hi) {
    s_lsf_frame_lo = lo;
    s_lsf_frame_hi = hi;
}

void ls_set_record_only(int32_t flag) { s_ls_record_only = flag; }
void ls_func_set_record_only(int32_t flag) { s_lsf_record_only = flag; }

void ls_func_enter(uint32_t pc, CPUState* cpu) {
    if (s_lsf_frame_hi == 0 || cpu == nullptr) return;
    // The order decides which counter grows: a busy lockstep counts as a conflict even inside an
    // exception or outside the window.
    if (g_ls_mode || g_ls_replay_active || s_lsf_active) {
        ++s_lsf_div.conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_lsf_div.skipped_irq;
        return;
    }
    const uint32_t frame = static_cast<uint32_t>(s_frame_count);
    if (frame < s_lsf_frame_lo || frame > s_lsf_frame_hi) {
        ++s_lsf_div.disabled;
        return;
    }
    // The mask drops the segment bits, so 0x80012340 becomes 0x00012340. Code in the first 64 KB
    // or beyond RAM is passed over without being counted.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys < 0x10000u || phys >= g_psx_ram_size) return;
    s_lsf_frame = frame;
    s_lsf_dispatch_entry = pc;
    s_lsf_entry = pc;
    s_lsf_active = 1;
    set_interest_bit(true);
}

void ls_func_exit(uint32_t pc, CPUState*, int32_t) {
    if (!s_lsf_active) return;
    set_ls_mode(0);
    s_lsf_active = 0;
    // The bit survives if the block window still wants it.
    set_interest_bit(s_ls_frame_hi != 0);
    // Leaving with the entry's own PC counts as unhandled, and with another PC as a conflict.
    if (pc == s_lsf_entry)
        ++s_lsf_div.unhandled;
    else
        ++s_lsf_div.conflict;
}

size_t ls_get_diverge_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    size_t n = put(buf, size, 0,
                   "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
                   "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"blocks_checked\":%llu,"
                   "\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
                   0, "none", 0u, 0u, 0u, 0u, 0u, 0u, 0, 0ull, s_ls_frame_lo, s_ls_frame_hi, 0);
    // If the first part filled the buffer, n is size - 1 and nothing is added, so a small buffer
    // yields cut-off but terminated text.
    return put(buf, size, n, "]}");
}

size_t ls_get_func_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    // The live values are four of the skip counters and the window.
    size_t n = put(buf, size, 0,
                   "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
                   "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
                   "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
                   "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,"
                   "\"div_idx\":%d,\"trace\":[",
                   0, "none", 0u, 0u, 0u, 0u, 0u, 0u, 0, 0ull, static_cast<unsigned long long>(s_lsf_div.skipped_irq),
                   0ull, static_cast<unsigned long long>(s_lsf_div.unhandled),
                   static_cast<unsigned long long>(s_lsf_div.conflict),
                   static_cast<unsigned long long>(s_lsf_div.disabled), s_lsf_frame_lo, s_lsf_frame_hi, 0u, 0u, 0u, 0);
    return put(buf, size, n, "]}");
}

}  // extern "C"
