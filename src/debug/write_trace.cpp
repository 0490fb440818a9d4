// The store hook and the wtrace commands. The rings themselves are the history stores the first
// command reading them allocates (debug_history); this file fills and reads them.
#include "debug/write_trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/native_contract.h"
#include "machine/ram_store_switches.h"
#include "machine/lockstep.h"
#include "debug/card_trace.h"
#include "debug/debug_history.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/freeze_dump_sections.h"
#include "debug/trace_reply.h"
#include "dma/dma.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"

using cvx::debug::clamp_int;
using cvx::debug::DumpBuf;
using cvx::debug::ring_newest;
using cvx::debug::range_keys;
using cvx::debug::ring_oldest;

namespace {

// Start value of the four chained hashes in s_fp (slots 0, 1, 4 and 6). The counters and the
// additive sum in the other slots start at 0.
constexpr uint64_t kFpInit = 0x14650FB0739D0383ull;
constexpr uint64_t kP = 0x100000001B3ull;
// Base of the 1 KiB scratchpad; the length appears below as 0x400.
constexpr uint32_t kScratch = 0x1F800000u;
// Ring capacities in entries. The resets multiply them by the entry size, so they have to agree
// with the memory the history start-up allocates: 4194304 entries of 32 bytes is the 128 MiB
// all-writes ring.
constexpr uint32_t kMainCap = 262144, kBootCap = 262144, kTransCap = 1048576, kAllCap = 4194304;
constexpr int kMainRangesMax = 64;

// One record of the main ring and of the boot log. Besides the store it keeps a register snapshot;
// dma_ch is -1 when no DMA was executing. The fields take 102 bytes and padding rounds that to the
// 104 asserted below, so a new field changes the size the stores were allocated for.
struct WriteTraceEntry {
    uint64_t seq;
    uint32_t addr, old, nv, ra, func, pc, cpu_pc, sp, v0, v1, a0, a1, a2, a3, t0, t1, s[6];
    uint32_t frame;
    uint8_t w;
    int8_t dma_ch;
};
// One record of a store that changed the value in memory. stk20 and stk40 are the words at sp+20
// and sp+40 (decimal byte offsets) at the time of the store, or 0 when they could not be read.
struct WriteTransitionEntry {
    uint64_t seq;
    uint32_t addr, old, nv, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame, w;
};
// Kept small because each store makes one while the ring is armed: 29 bytes of fields, padded to
// 32. The old value is not kept.
struct AllWriteEntry {
    uint64_t seq;
    uint32_t addr, nv, pc, ra, frame;
    uint8_t w;
};
// The history start-up sized the stores for these layouts.
static_assert(sizeof(WriteTraceEntry) == 104);
static_assert(sizeof(WriteTransitionEntry) == 72);
static_assert(sizeof(AllWriteEntry) == 32);

// Indices and counts another thread (the freeze dump) may read: relaxed atomics, written only
// here on the main thread, so a load and a store cost what plain accesses do.
using Counter = std::atomic<uint64_t>;
// Each counter holds the next sequence number, which is also the number of records since the last
// reset. For the three rings it keeps growing past the capacity, and the slot is the number modulo
// the capacity.
Counter s_wtrace_seq{0}, s_wtrace_boot_total{0}, s_wtrace_trans_seq{0}, s_wtrace_all_seq{0};
// Filled slots of the boot log. It stops at the capacity while s_wtrace_boot_total goes on
// counting, so the difference is the number of stores that were dropped.
std::atomic<uint32_t> s_wtrace_boot_count{0};

// Running fingerprint of the stores: [0] RAM address and value, [1] RAM store pc, [2] RAM store
// count, [3] order-independent RAM sum, [4] and [5] MMIO hash and count, [6] and [7] scratchpad
// hash and count, [8] stores skipped in quiet mode. The start values are repeated in
// reset_fingerprints and must stay equal to these.
uint64_t s_fp[9] = {kFpInit, kFpInit, 0, 0, kFpInit, 0, kFpInit, 0, 0};
// One-shot request: set by debug_server_request_fp_reset_on_load, consumed by the next savestate
// load.
int s_fp_reset_on_load = 0;

// The all-writes ring costs every store a record in a 128 MiB ring: it is armed by the first
// command that reads it, not by the server's start, so a server nobody talks to costs the game
// nothing.
int s_all_writes_armed = 0;

// Coarse filter for the store hook: one byte for each 4 KiB page of the first 8 MiB (2048 pages),
// plus a last byte for the scratchpad. Bit 1 stands for the transition list, 2 for the boot list
// and 4 for the main list. A set bit means only that some range touches the page; the exact test
// follows in debug_server_trace_write_optional.
uint8_t s_interest[2049];
// The bits of the lists that have a ring and at least one range. The hook uses it as the flags of
// addresses the page map does not cover.
int s_interest_enabled = 0;
// Set by commands that edit the main ranges; the next store that reaches the filter rebuilds the
// map. It starts at 1 so that the map is built before its first use.
int s_interest_dirty = 1;

inline uint64_t ld(const Counter& c) { return c.load(std::memory_order_relaxed); }
inline void st(Counter& c, uint64_t v) { c.store(v, std::memory_order_relaxed); }

// Bijective mixer: the xor-shifts and the odd multipliers can all be undone, so different inputs
// give different outputs. The hook sums its results, where raw values would cancel too easily (1+4
// equals 2+3).
inline uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Guest register n, or 0 while no CPU state is attached, so a trace record can be filled at that
// stage too.
inline uint32_t reg(int n) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[n] : 0; }

// The stores and lists are fixed once the history start-up ran; the hook reads this copy, and
// every command and the server start refresh it.
DebugTraceStores s_t{};
// The returned reference is to the shared copy, but the range arrays and counts it points to are
// the live ones: a command that writes through it edits the lists the hook tests.
const DebugTraceStores& stores() {
    s_t = debug_history_trace_stores();
    return s_t;
}

// Ranges are half-open: lo matches, hi does not, and lo equal to hi matches nothing. Overlapping
// ranges still yield a single record, since the first hit ends the search.
bool in_ranges(const TraceRange* r, int n, uint32_t a) {
    for (int i = 0; i < n; ++i)
        if (a >= r[i].lo && a < r[i].hi) return true;
    return false;
}

// A freeze frame of 0 means no freeze. With 500, frame 499 still records and frame 500 does not.
// Of the rings here, only the main one obeys this.
bool frozen_now() { return g_capture_freeze_frame != 0 && s_frame_count >= g_capture_freeze_frame; }

void fill_entry(WriteTraceEntry& e, uint64_t seq, uint32_t addr, uint32_t old, uint32_t nv, uint32_t w) {
    e.seq = seq;
    e.addr = addr;
    e.old = old;
    e.nv = nv;
    e.ra = reg(31);
    e.func = g_debug_current_func_addr;
    // Inside a DMA transfer the record names the code that started the transfer, not the last CPU
    // store, which has nothing to do with the bytes being moved. cpu_pc still shows the CPU's own
    // pc.
    const bool dma = g_dma_exec_depth > 0;
    e.pc = dma ? g_dma_initiator_pc : g_debug_last_store_pc;
    e.cpu_pc = debug_cpu_ptr ? debug_cpu_ptr->pc : 0;
    e.sp = reg(29);
    e.v0 = reg(2);
    e.v1 = reg(3);
    e.a0 = reg(4);
    e.a1 = reg(5);
    e.a2 = reg(6);
    e.a3 = reg(7);
    e.t0 = reg(8);
    e.t1 = reg(9);
    // Registers 16 to 21 are s0 to s5.
    for (int i = 0; i < 6; ++i) e.s[i] = reg(16 + i);
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.w = static_cast<uint8_t>(w);
    e.dma_ch = dma ? static_cast<int8_t>(g_dma_cur_ch) : static_cast<int8_t>(-1);
}

void reset_fingerprints() {
    const uint64_t init[9] = {kFpInit, kFpInit, 0, 0, kFpInit, 0, kFpInit, 0, 0};
    std::memcpy(s_fp, init, sizeof s_fp);
}

// Reads the optional address window, lo inclusive and hi exclusive. The upper bound is 64 bits
// wide so that its default excludes nothing; a 32-bit exclusive bound of 0xFFFFFFFF would drop
// that very address.
void addr_filter(const char* line, uint32_t* lo, uint64_t* hi) {
    *lo = 0;
    *hi = UINT64_MAX;
    uint32_t v = 0;
    json_get_phys_addr(line, "addr_lo", lo);
    if (json_get_phys_addr(line, "addr_hi", &v)) *hi = v;
}

// Walks sequence numbers [first, total) forward or backward; slot = seq modulo the capacity.
template <typename F>
void walk(uint64_t oldest, uint64_t total, bool newest_first, F&& visit) {
    if (newest_first) {
        // The decrement comes before the visit, so total 3 and oldest 0 visit 2, 1, 0, and the
        // unsigned counter cannot pass below oldest. In both directions the visitor ends the walk
        // by returning false.
        for (uint64_t s = total; s > oldest;)
            if (!visit(--s)) return;
    } else {
        for (uint64_t s = oldest; s < total; ++s)
            if (!visit(s)) return;
    }
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// One main (full: with s0..s5 and the DMA channel) or boot trace entry.
void add_write_entry(DumpBuf& b, bool comma, const WriteTraceEntry& e, bool full) {
    b.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\","
          "\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\"",
          comma ? "," : "", (unsigned long long)e.seq, e.addr, e.old, e.nv, e.ra, e.func, e.pc, e.cpu_pc, e.sp, e.v0, e.v1, e.a0,
          e.a1, e.a2, e.a3, e.t0, e.t1);
    // The object stays open until the last add, so the optional fields can be slipped in between.
    // The boot dump passes full as false and so shows neither s0..s5 nor the channel, although the
    // record holds them.
    if (full)
        b.add(",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\"", e.s[0],
              e.s[1], e.s[2], e.s[3], e.s[4], e.s[5]);
    b.add(",\"frame\":%u,\"w\":%u", e.frame, e.w);
    if (full) b.add(",\"dma_ch\":%d", e.dma_ch);
    b.add("}");
}

}  // namespace

extern "C" {

// First frame in which the main ring no longer records; 0 turns the freeze off. Set by
// handle_capture_freeze.
uint32_t g_capture_freeze_frame = 0;

void write_trace_server_started(void) {
    // The rebuild also loads s_t, which the hook reads without refreshing it, so it runs before
    // the two switches that turn the trace on.
    debug_server_write_interest_rebuild();
    g_debug_write_trace_armed = 1;
    psx_ram_store_switch_set(PSX_RSS_WRITE_TRACE, 1);
}

// Arming lasts: handle_wtrace_all_reset empties the ring but does not disarm it.
void write_trace_arm_all_writes(void) { s_all_writes_armed = 1; }

void write_trace_fingerprints(uint64_t out[9]) { std::memcpy(out, s_fp, sizeof s_fp); }

// Folds address, value and pc into one order-dependent hash, so the same MMIO writes in another
// order give another result.
void write_trace_note_mmio(uint32_t addr, uint32_t value, uint32_t pc) {
    s_fp[4] = (((s_fp[4] ^ addr) * kP ^ value) * kP ^ pc) * kP;
    ++s_fp[5];
}

void write_trace_note_quiet_store(void) { ++s_fp[8]; }

int capture_freeze_active(void) { return frozen_now() ? 1 : 0; }

// Reads guest memory for a trace record. Masking drops the segment bits for the bounds test
// (0x80012340 becomes 0x00012340), while the read itself gets the address as given. Outside RAM
// and scratchpad the result is 0, which a caller cannot tell from a stored 0.
uint32_t trace_read_word(uint32_t addr) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    // The whole word has to fit, hence the -4. The size test comes first because the unsigned
    // subtraction would wrap for a RAM size below 4.
    const bool ram = g_psx_ram_size >= 4 && p <= g_psx_ram_size - 4;
    const bool sp = p >= kScratch && p <= kScratch + 0x400 - 4;
    if (!ram && !sp) return 0;
    // The lockstep suppression has to bracket the read, as this access is made by the tracer and
    // not by the guest program. Keep begin and end paired on any path added here.
    ls_suppress_begin();
    const uint32_t v = psx_read_word(addr);
    ls_suppress_end();
    return v;
}

// Marks the pages that [lo, hi) touches. A range may reach both the RAM part and the scratchpad,
// so the two tests are independent; an empty range marks nothing.
void debug_server_write_interest_add(uint32_t lo, uint32_t hi, uint8_t bit) {
    if (lo >= hi) return;
    if (lo < 0x800000u) {
        // hi is exclusive, so the last page comes from hi-1, after clipping to the 8 MiB the map
        // covers. For 0x1FFC to 0x2004 the top is 0x2003 >> 12 = 2, and pages 1 and 2 are marked.
        const uint32_t top = ((hi < 0x800000u ? hi : 0x800000u) - 1) >> 12;
        for (uint32_t pg = lo >> 12; pg <= top; ++pg) s_interest[pg] |= bit;
    }
    if (lo <= 0x1F8003FFu && hi > kScratch) s_interest[2048] |= bit;
}

// Builds the map anew from all three lists. Bits cannot be taken out one range at a time, because
// another range of the same list may share the page.
void debug_server_write_interest_rebuild(void) {
    s_interest_enabled = 0;
    std::memset(s_interest, 0, sizeof s_interest);
    const DebugTraceStores& t = stores();
    struct {
        void* ring;
        const TraceRange* r;
        int n;
        uint8_t bit;
    } lists[] = {{t.wtrace_trans, t.trans_ranges, *t.trans_range_count, 1},
                 {t.wtrace_boot, t.boot_ranges, *t.boot_range_count, 2},
                 {t.wtrace, t.wtrace_ranges, *t.wtrace_range_count, 4}};
    for (const auto& l : lists) {
        // A list without a ring or without ranges sets no bits, so it costs the store hook
        // nothing.
        if (!l.ring || l.n <= 0) continue;
        s_interest_enabled |= l.bit;
        for (int i = 0; i < l.n; ++i) debug_server_write_interest_add(l.r[i].lo, l.r[i].hi, l.bit);
    }
    s_interest_dirty = 0;
}

// Runs for a guest store and feeds, in this order, the card trace, the fingerprints, the history
// recorder, the all-writes ring and, if the page map shows interest, the range-filtered rings.
// Stores during a render pass leave no mark at all, not even in the fingerprints. RAM is
// recognised by a plain compare with its size, so the address is expected without segment bits.
void debug_server_trace_write_check(uint32_t addr, uint32_t old, uint32_t nv, uint32_t width) {
    if (g_psx_render_pass_active) return;
    const bool ram = addr < g_psx_ram_size;
    // One unsigned compare tests both ends: an address below the base wraps to a huge value, while
    // 0x1F800010 gives 0x10 and passes.
    const bool spad = addr - kScratch < 0x400u;
    // In quiet mode a RAM or scratchpad store is merely counted in slot 8; the hashes and the
    // rings do not see it.
    if (debug_server_fmv_quiet()) {
        if (ram || spad) ++s_fp[8];
        return;
    }
    if (card_trace_watched(addr)) card_trace_record(addr, old, nv, static_cast<int>(width));
    const uint32_t pc = g_debug_last_store_pc;
    if (spad) {
        // The scratchpad has one chain for address, value and pc together, unlike RAM below.
        s_fp[6] = (((s_fp[6] ^ addr) * kP ^ nv) * kP ^ pc) * kP;
        ++s_fp[7];
    } else if (ram) {
        // RAM keeps the pc in a chain of its own. The same writes made by different code leave
        // slot 0 equal and change slot 1, which tells a data difference from a code path
        // difference.
        s_fp[0] = ((s_fp[0] ^ addr) * kP ^ nv) * kP;
        s_fp[1] = (s_fp[1] ^ pc) * kP;
        ++s_fp[2];
        // Addition makes this slot independent of order: two runs that make the same stores in
        // another order agree here but differ in slot 0. The added constant keeps a store of 0 to
        // address 0 from contributing nothing, since mix64(0) is 0.
        s_fp[3] += mix64(((static_cast<uint64_t>(addr) << 32) | nv) + 0x9E3779B97F4A7C15ull);
    }
    if (ram || spad) debug_history_rec_note(ram ? 0 : 1, addr, nv, pc, reg(31));
    const DebugTraceStores& t = s_t;
    // No region test here: addresses outside RAM and scratchpad are recorded too. The count goes
    // up after the slot is filled, so on this thread it does not cover an unwritten entry.
    if (t.wtrace_all && s_all_writes_armed) {
        const uint64_t seq = ld(s_wtrace_all_seq);
        AllWriteEntry& e = static_cast<AllWriteEntry*>(t.wtrace_all)[seq % kAllCap];
        e = AllWriteEntry{seq, addr, nv, pc, reg(31), static_cast<uint32_t>(s_frame_count), static_cast<uint8_t>(width)};
        st(s_wtrace_all_seq, seq + 1);
    }
    // Rebuilding here rather than in the commands means several range edits in a row cost one
    // rebuild.
    if (s_interest_dirty) debug_server_write_interest_rebuild();
    // Address 0x00012345 looks up page 0x12. An address beyond the map that is not scratchpad
    // takes the bits of all active lists, so the exact range test decides instead of the store
    // being lost.
    unsigned flags = addr < 0x800000u ? s_interest[addr >> 12] : spad ? s_interest[2048] : s_interest_enabled;
    // Transitions are changes of value, so rewriting the same value drops that bit, and often the
    // whole slow path with it.
    if (old == nv) flags &= ~1u;
    if (flags) debug_server_trace_write_optional(addr, old, nv, width, flags);
}

// The slow path. The flags are only hints from a 4 KiB page, so each list is tested again with
// exact ranges. The three blocks are independent: one store may be recorded in all of them.
void debug_server_trace_write_optional(uint32_t addr, uint32_t old, uint32_t nv, uint32_t width, unsigned flags) {
    const DebugTraceStores& t = s_t;
    if (!t.wtrace_range_count) return;
    if ((flags & 1u) && t.wtrace_trans && old != nv && in_ranges(t.trans_ranges, *t.trans_range_count, addr)) {
        const uint64_t seq = ld(s_wtrace_trans_seq);
        WriteTransitionEntry& e = static_cast<WriteTransitionEntry*>(t.wtrace_trans)[seq % kTransCap];
        // A stack pointer of 0 skips the two stack reads and records 0 for both words.
        const uint32_t sp = reg(29);
        e = WriteTransitionEntry{seq,     addr,    old,     nv,      g_debug_last_store_pc,
                                 g_debug_current_func_addr, reg(31), sp, reg(16), reg(17), reg(18), reg(19),
                                 sp ? trace_read_word(sp + 20) : 0, sp ? trace_read_word(sp + 40) : 0,
                                 static_cast<uint32_t>(s_frame_count), width};
        st(s_wtrace_trans_seq, seq + 1);
    }
    // The boot log keeps the first stores and does not wrap. Once 262144 entries are held, another
    // match raises the total to 262145 and stores nothing. It ignores the capture freeze.
    if ((flags & 2u) && t.wtrace_boot && in_ranges(t.boot_ranges, *t.boot_range_count, addr)) {
        const uint64_t seq = ld(s_wtrace_boot_total);
        st(s_wtrace_boot_total, seq + 1);
        const uint32_t n = s_wtrace_boot_count.load(std::memory_order_relaxed);
        if (n < kBootCap) {
            fill_entry(static_cast<WriteTraceEntry*>(t.wtrace_boot)[n], seq, addr, old, nv, width);
            s_wtrace_boot_count.store(n + 1, std::memory_order_relaxed);
        }
    }
    // Under a freeze the sequence number stands still as well, so the newest entries remain those
    // from before the freeze frame.
    if ((flags & 4u) && t.wtrace && in_ranges(t.wtrace_ranges, *t.wtrace_range_count, addr) && !frozen_now()) {
        const uint64_t seq = ld(s_wtrace_seq);
        // Sequence 262144 lands in slot 0 again and replaces sequence 0.
        fill_entry(static_cast<WriteTraceEntry*>(t.wtrace)[seq % kMainCap], seq, addr, old, nv, width);
        st(s_wtrace_seq, seq + 1);
    }
}

void debug_server_request_fp_reset_on_load(void) { s_fp_reset_on_load = 1; }

// Returns 1 if a reset was pending and done, else 0. The request is cleared first, so a later load
// leaves the fingerprints alone unless asked again. The fingerprint history is emptied in the same
// step, so samples from before the load do not mix with the new chain.
int write_trace_note_savestate_loaded(void) {
    if (!s_fp_reset_on_load) return 0;
    s_fp_reset_on_load = 0;
    reset_fingerprints();
    debug_history_fp_ring_reset();
    return 1;
}

// ---- range commands of the main trace ----

void handle_wtrace_range(int id, const char* line) {
    // Replaces the whole list with one range; lo equal to hi empties the list instead and so
    // disarms the trace. Records already in the ring stay.
    uint32_t lo = 0, hi = 0;
    if (!range_keys(id, line, &lo, &hi)) return;
    const DebugTraceStores& t = stores();
    t.wtrace_ranges[0] = TraceRange{lo, hi};
    *t.wtrace_range_count = lo == hi ? 0 : 1;
    s_interest_dirty = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_wtrace_add(int id, const char* line) {
    const DebugTraceStores& t = stores();
    // Checked before the arguments are parsed, so a full list is reported even for a malformed
    // request. The limit is also written in the error text and in the buffer size of
    // handle_wtrace_ranges.
    if (*t.wtrace_range_count >= kMainRangesMax) {
        debug_server_send_error(id, "max ranges reached (64)");
        return;
    }
    uint32_t lo = 0, hi = 0;
    if (!range_keys(id, line, &lo, &hi)) return;
    // The slot number sent back is just the current index; handle_wtrace_del may change it later.
    const int slot = (*t.wtrace_range_count)++;
    t.wtrace_ranges[slot] = TraceRange{lo, hi};
    s_interest_dirty = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void handle_wtrace_del(int id, const char* line) {
    const DebugTraceStores& t = stores();
    // A missing key gives -1 and is refused by the same test as an out-of-range slot.
    const int slot = json_get_int(line, "slot", -1);
    int& n = *t.wtrace_range_count;
    if (slot < 0 || slot >= n) {
        debug_server_send_error(id, "invalid slot");
        return;
    }
    // Closes the gap, which renumbers the later slots: deleting slot 1 of 4 turns slots 2 and 3
    // into 1 and 2. A client that deletes several should go from the highest down or list them
    // again. For the last slot the length is 0.
    std::memmove(&t.wtrace_ranges[slot], &t.wtrace_ranges[slot + 1], sizeof(TraceRange) * static_cast<size_t>(n - slot - 1));
    --n;
    s_interest_dirty = 1;
    send_ok(id);
}

void handle_wtrace_disarm_all(int id, const char*) {
    *stores().wtrace_range_count = 0;
    s_interest_dirty = 1;
    send_ok(id);
}

void handle_wtrace_ranges(int id, const char*) {
    const DebugTraceStores& t = stores();
    // An entry takes at most 48 characters with its comma, so 64 bytes for each of the 64 ranges
    // are enough, with 128 for the frame around them.
    DumpBuf b(64 * 64 + 128);
    b.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, *t.wtrace_range_count);
    for (int i = 0; i < *t.wtrace_range_count; ++i)
        b.add("%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i ? "," : "", i, t.wtrace_ranges[i].lo,
              t.wtrace_ranges[i].hi);
    b.add("]}");
    debug_server_send_line(b.p);
}

// ---- resets and stats ----

void handle_wtrace_clear(int id, const char*) {
    // Empties the ring but keeps the ranges, so recording goes on at once, from sequence 0.
    const DebugTraceStores& t = stores();
    debug_ring_zero_release(t.wtrace, sizeof(WriteTraceEntry) * kMainCap);
    st(s_wtrace_seq, 0);
    send_ok(id);
}

void handle_wtrace_boot_reset(int id, const char*) {
    const DebugTraceStores& t = stores();
    debug_ring_zero_release(t.wtrace_boot, sizeof(WriteTraceEntry) * kBootCap);
    // Both counters have to go back together: the stored count reopens a full log, and the total
    // supplies the sequence numbers of the new entries.
    st(s_wtrace_boot_total, 0);
    s_wtrace_boot_count.store(0, std::memory_order_relaxed);
    send_ok(id);
}

void handle_wtrace_all_reset(int id, const char*) {
    const DebugTraceStores& t = stores();
    debug_ring_zero_release(t.wtrace_all, sizeof(AllWriteEntry) * kAllCap);
    // The ring stays armed, so the next store that reaches it becomes sequence 0.
    st(s_wtrace_all_seq, 0);
    send_ok(id);
}

void handle_wtrace_trans_reset(int id, const char*) {
    const DebugTraceStores& t = stores();
    debug_ring_zero_release(t.wtrace_trans, sizeof(WriteTransitionEntry) * kTransCap);
    st(s_wtrace_trans_seq, 0);
    send_ok(id);
}

void handle_wtrace_stats(int id, const char*) {
    const uint64_t n = ld(s_wtrace_seq);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d}", id,
        (unsigned long long)n, (int)kMainCap, (unsigned long long)ring_oldest(n, kMainCap),
        (unsigned long long)ring_newest(n), *stores().wtrace_range_count);
}

void handle_wtrace_all_stats(int id, const char*) {
    const uint64_t n = ld(s_wtrace_all_seq);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}",
                          id, (unsigned long long)n, (int)kAllCap, (unsigned long long)ring_oldest(n, kAllCap),
                          (unsigned long long)ring_newest(n));
}

void handle_wtrace_trans_stats(int id, const char*) {
    const DebugTraceStores& t = stores();
    const uint64_t n = ld(s_wtrace_trans_seq);
    char err[200];
    // The message goes inside a JSON string, so quotes and the like have to be escaped before it
    // is formatted into the reply.
    json_escape_string(err, sizeof err, t.env_error);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                          "\"ranges\":%d,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, (unsigned long long)n, (int)kTransCap, (unsigned long long)ring_oldest(n, kTransCap),
                          (unsigned long long)ring_newest(n), *t.trans_range_count, t.env_ranges, err);
}

void handle_wtrace_boot_stats(int id, const char*) {
    const DebugTraceStores& t = stores();
    const uint64_t n = ld(s_wtrace_boot_total);
    // The log is full when this reaches the capacity; a larger total then tells how many matching
    // stores came too late to be kept.
    const uint32_t stored = s_wtrace_boot_count.load(std::memory_order_relaxed);
    char err[200];
    json_escape_string(err, sizeof err, t.env_error);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"capacity\":%d,\"newest_seq\":%llu,"
                          "\"ranges\":%d,\"full\":%s,\"env_ranges\":%d,\"env_error\":\"%s\"}",
                          id, (unsigned long long)n, stored, (int)kBootCap, (unsigned long long)ring_newest(n),
                          *t.boot_range_count, stored >= kBootCap ? "true" : "false", t.env_ranges, err);
}

// ---- dumps ----

void handle_wtrace_dump(int id, const char* line) {
    // The address, pc and frame filters are combined with AND. Count limits the entries sent, not
    // those examined, so a narrow filter may walk the whole ring.
    const DebugTraceStores& t = stores();
    if (cvx::debug::refuse_missing(id, t.wtrace, "trace not initialized")) return;
    // The default pc_hi lies one above the largest masked address, so giving pc_lo alone leaves
    // the top open.
    uint32_t alo, pc_lo = 0, pc_hi = 0x20000000u;
    uint64_t ahi;
    addr_filter(line, &alo, &ahi);
    const bool has_lo = json_get_phys_addr(line, "pc_lo", &pc_lo) != 0;
    const bool has_hi = json_get_phys_addr(line, "pc_hi", &pc_hi) != 0;
    const bool pc_filter = has_lo || has_hi;
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const int count = clamp_int(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Budgets 512 bytes of text per entry; the extra 256 are for the header and the closing part.
    const size_t cap = static_cast<size_t>(count) * 512;
    DumpBuf b(cap + 256);
    if (b.refuse_oom(id)) return;
    const uint64_t total = ld(s_wtrace_seq), oldest = ring_oldest(total, kMainCap);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\",\"entries\":[",
          id, (unsigned long long)total, (unsigned long long)(total - oldest), has_lo ? pc_lo : 0u,
          has_hi ? pc_hi : 0xFFFFFFFFu);
    unsigned emitted = 0;
    const auto* ring = static_cast<const WriteTraceEntry*>(t.wtrace);
    walk(oldest, total, newest, [&](uint64_t s) {
        const WriteTraceEntry& e = ring[s % kMainCap];
        // A slot counts only if it still holds the sequence number being asked for; anything else
        // there is stale or cleared.
        if (e.seq != s || e.addr < alo || e.addr >= ahi) return true;
        if (pc_filter) {
            // The segment bits are dropped so that 0x80010000 and 0x00010000 match the same
            // filter. With a pc filter in force, entries whose pc is 0 are left out, even if pc_lo
            // is 0.
            const uint32_t pc = e.pc & 0x1FFFFFFFu;
            if (e.pc == 0 || pc < pc_lo || pc >= pc_hi) return true;
        }
        // Both frame bounds are inclusive, unlike the address and pc windows; a negative value
        // switches the bound off.
        if (frame_lo >= 0 && e.frame < static_cast<uint32_t>(frame_lo)) return true;
        if (frame_hi >= 0 && e.frame > static_cast<uint32_t>(frame_hi)) return true;
        add_write_entry(b, emitted != 0, e, true);
        ++emitted;
        // Tested after the entry is added, so the walk ends at the requested count or when the
        // text budget is used up, whichever comes first.
        return emitted < static_cast<unsigned>(count) && b.pos < cap;
    });
    b.add("],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
}

void handle_wtrace_boot_dump(int id, const char* line) {
    const DebugTraceStores& t = stores();
    if (cvx::debug::refuse_missing(id, t.wtrace_boot, "boot trace not initialized")) return;
    int count = json_get_int(line, "count", 256);
    if (count > 262144) count = 1024;
    count = clamp_int(count, 1, 1024);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t cap = static_cast<size_t>(count) * 512;
    DumpBuf b(cap + 256);
    if (b.refuse_oom(id)) return;
    const uint32_t stored = s_wtrace_boot_count.load(std::memory_order_relaxed);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"entries\":[", id,
          (unsigned long long)ld(s_wtrace_boot_total), stored);
    unsigned emitted = 0;
    const auto* ring = static_cast<const WriteTraceEntry*>(t.wtrace_boot);
    // The boot log does not wrap, so the index is the slot itself and neither the modulo nor the
    // sequence check of the other dumps is needed.
    walk(0, stored, newest, [&](uint64_t i) {
        const WriteTraceEntry& e = ring[i];
        add_write_entry(b, emitted != 0, e, false);
        ++emitted;
        return emitted < static_cast<unsigned>(count) && b.pos < cap;
    });
    b.add("],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
}

void handle_wtrace_all_dump(int id, const char* line) {
    const DebugTraceStores& t = stores();
    if (cvx::debug::refuse_missing(id, t.wtrace_all, "wtrace_all not initialized")) return;
    uint32_t alo;
    uint64_t ahi;
    addr_filter(line, &alo, &ahi);
    const int count = clamp_int(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t cap = static_cast<size_t>(count) * 200;
    DumpBuf b(cap + 256);
    if (b.refuse_oom(id)) return;
    const uint64_t total = ld(s_wtrace_all_seq), oldest = ring_oldest(total, kAllCap);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)(total - oldest));
    unsigned emitted = 0;
    const auto* ring = static_cast<const AllWriteEntry*>(t.wtrace_all);
    walk(oldest, total, newest, [&](uint64_t s) {
        const AllWriteEntry& e = ring[s % kAllCap];
        // Skips slots whose sequence number does not match, then applies the address window.
        if (e.seq != s || e.addr < alo || e.addr >= ahi) return true;
        b.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
              emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.nv, e.pc, e.ra, e.frame, e.w);
        ++emitted;
        return emitted < static_cast<unsigned>(count) && b.pos < cap;
    });
    b.add("],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
}

void handle_wtrace_trans_dump(int id, const char* line) {
    const DebugTraceStores& t = stores();
    if (cvx::debug::refuse_missing(id, t.wtrace_trans, "wtrace_trans not initialized")) return;
    uint32_t alo;
    uint64_t ahi;
    addr_filter(line, &alo, &ahi);
    uint64_t seq_lo = 0;
    if (!json_get_u64(line, "seq_lo", &seq_lo)) seq_lo = 0;
    const int count = clamp_int(json_get_int(line, "count", 256), 1, 2048);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const size_t cap = static_cast<size_t>(count) * 448;
    DumpBuf b(cap + 256);
    if (b.refuse_oom(id)) return;
    const uint64_t total = ld(s_wtrace_trans_seq), oldest = ring_oldest(total, kTransCap);
    uint64_t first = oldest;
    // Lets a client poll: asking again from its last sequence plus one returns what is new. With
    // total 100, seq_lo 40 starts at 40 and seq_lo 500 is cut to 100, giving an empty list. A
    // seq_lo older than the ring starts at the oldest entry, and newest-first dumps ignore it.
    if (!newest && seq_lo > first) first = seq_lo < total ? seq_lo : total;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id, (unsigned long long)total,
          (unsigned long long)(total - oldest));
    int emitted = 0;
    const auto* ring = static_cast<const WriteTransitionEntry*>(t.wtrace_trans);
    // Stops early enough to leave room for one more entry; for count 1 the mark is 448 - 192 =
    // 256.
    const size_t stop = cap > 192 ? cap - 192 : 0;
    walk(first, total, newest, [&](uint64_t s) {
        const WriteTransitionEntry& e = ring[s % kTransCap];
        if (e.seq != s || e.addr < alo || e.addr >= ahi) return true;
        b.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\","
              "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
              emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.old, e.nv, e.pc, e.func, e.ra, e.sp, e.s0, e.s1,
              e.s2, e.s3, e.stk20, e.stk40, e.frame, e.w);
        ++emitted;
        return emitted < count && b.pos < stop;
    });
    b.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
}

// Folds the boot log into one summary per address, in the order in which the addresses were first
// written.
void handle_wtrace_boot_summary(int id, const char* line) {
    const DebugTraceStores& t = stores();
    if (cvx::debug::refuse_missing(id, t.wtrace_boot, "boot trace not initialized")) return;
    uint32_t alo;
    uint64_t ahi;
    addr_filter(line, &alo, &ahi);
    const int max_addrs = clamp_int(json_get_int(line, "max_addrs", 256), 1, 1024);
    // Summary of one address. The first_ and min/max fields are set when the address first
    // appears; the counters, the flags and or_new rely on the zeroed allocation.
    struct Sum {
        uint32_t addr;
        uint64_t writes, first_seq, last_seq;
        uint32_t first_new, last_new, first_pc, last_pc, first_ra, last_ra, first_func, last_func, first_frame,
            last_frame, first_w, last_w;
        uint32_t nonzero, min_new, max_new, or_new;
        bool has_ff, has_ffff;
        uint64_t nz_seq;
        uint32_t nz_new, nz_pc, nz_frame;
        uint32_t trans[8], trans_count, prev;
    };
    Sum* sums = static_cast<Sum*>(std::calloc(static_cast<size_t>(max_addrs), sizeof(Sum)));
    if (!sums) {
        debug_server_send_error(id, "oom");
        return;
    }
    int distinct = 0;
    bool overflow = false;
    const uint32_t stored = s_wtrace_boot_count.load(std::memory_order_relaxed);
    const auto* ring = static_cast<const WriteTraceEntry*>(t.wtrace_boot);
    for (uint32_t i = 0; i < stored; ++i) {
        const WriteTraceEntry& e = ring[i];
        if (e.addr < alo || e.addr >= ahi) continue;
        Sum* s = nullptr;
        // Linear search: the cost grows with stored entries times distinct addresses, so a full
        // log with max_addrs 1024 can take about 268 million compares. An address window shortens
        // it.
        for (int k = 0; k < distinct; ++k)
            if (sums[k].addr == e.addr) {
                s = &sums[k];
                break;
            }
        if (!s) {
            // With the table full, new addresses are skipped but the loop goes on, so the figures
            // of the listed addresses still cover the whole log.
            if (distinct >= max_addrs) {
                overflow = true;
                continue;
            }
            s = &sums[distinct++];
            s->addr = e.addr;
            s->first_seq = e.seq;
            s->first_new = e.nv;
            s->first_pc = e.pc;
            s->first_ra = e.ra;
            s->first_func = e.func;
            s->first_frame = e.frame;
            s->first_w = e.w;
            // Seeded with the first value, because a minimum starting from the zeroed memory would
            // stay 0.
            s->min_new = e.nv;
            s->max_new = e.nv;
        }
        // The first write counts as a transition, and later ones compare with the previous logged
        // value, not with the old value in memory. Writes 5, 5, 7, 5 give transitions 5, 7, 5: a
        // count of 3 for 4 writes.
        if (s->writes == 0 || e.nv != s->prev) {
            // Only the first 8 values are kept while the count goes on, so transition_count can
            // exceed the length of the list sent.
            if (s->trans_count < 8) s->trans[s->trans_count] = e.nv;
            ++s->trans_count;
        }
        s->prev = e.nv;
        ++s->writes;
        s->last_seq = e.seq;
        s->last_new = e.nv;
        s->last_pc = e.pc;
        s->last_ra = e.ra;
        s->last_func = e.func;
        s->last_frame = e.frame;
        s->last_w = e.w;
        if (e.nv != 0) {
            // The old count is tested, so this block runs once, for the first nonzero write.
            if (s->nonzero++ == 0) {
                s->nz_seq = e.seq;
                s->nz_new = e.nv;
                s->nz_pc = e.pc;
                s->nz_frame = e.frame;
            }
        }
        if (e.nv < s->min_new) s->min_new = e.nv;
        if (e.nv > s->max_new) s->max_new = e.nv;
        s->or_new |= e.nv;
        // Tests the whole value, not its low byte: 0x1FF sets neither flag.
        s->has_ff |= e.nv == 0xFFu;
        s->has_ffff |= e.nv == 0xFFFFu;
    }
    DumpBuf b(static_cast<size_t>(distinct) * 768 + 512);
    if (!b.ok()) {
        std::free(sums);
        debug_server_send_error(id, "oom");
        return;
    }
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"stored\":%u,\"distinct\":%d,\"overflow\":%s,\"entries\":[", id,
          (unsigned long long)ld(s_wtrace_boot_total), stored, distinct, overflow ? "true" : "false");
    for (int k = 0; k < distinct; ++k) {
        const Sum& s = sums[k];
        b.add("%s{\"addr\":\"0x%08X\",\"writes\":%llu,\"first_seq\":%llu,\"last_seq\":%llu,\"first_new\":\"0x%08X\","
              "\"last_new\":\"0x%08X\",\"first_pc\":\"0x%08X\",\"last_pc\":\"0x%08X\",\"first_ra\":\"0x%08X\","
              "\"last_ra\":\"0x%08X\",\"first_func\":\"0x%08X\",\"last_func\":\"0x%08X\",\"first_frame\":%u,"
              "\"last_frame\":%u,\"first_w\":%u,\"last_w\":%u,\"nonzero_writes\":%u,\"min_new\":\"0x%08X\","
              "\"max_new\":\"0x%08X\",\"or_new\":\"0x%08X\",\"has_ff\":%s,\"has_ffff\":%s",
              k ? "," : "", s.addr, (unsigned long long)s.writes, (unsigned long long)s.first_seq,
              (unsigned long long)s.last_seq, s.first_new, s.last_new, s.first_pc, s.last_pc, s.first_ra, s.last_ra,
              s.first_func, s.last_func, s.first_frame, s.last_frame, s.first_w, s.last_w, s.nonzero, s.min_new,
              s.max_new, s.or_new, s.has_ff ? "true" : "false", s.has_ffff ? "true" : "false");
        // These fields are absent when the address received nothing but zeros.
        if (s.nonzero)
            b.add(",\"first_nonzero_seq\":%llu,\"first_nonzero_new\":\"0x%08X\",\"first_nonzero_pc\":\"0x%08X\","
                  "\"first_nonzero_frame\":%u",
                  (unsigned long long)s.nz_seq, s.nz_new, s.nz_pc, s.nz_frame);
        b.add(",\"transitions\":[");
        const uint32_t shown = s.trans_count < 8 ? s.trans_count : 8;
        for (uint32_t j = 0; j < shown; ++j) b.add("%s\"0x%08X\"", j ? "," : "", s.trans[j]);
        b.add("],\"transition_count\":%u}", s.trans_count);
    }
    b.add("]}");
    // The text is complete in the buffer by now, so the table can go before the reply is sent.
    std::free(sums);
    debug_server_send_line(b.p);
}

// A missing or negative frame changes nothing and just reports the state. Frame 0 lifts the
// freeze, and a frame already reached freezes the main ring at once.
void handle_capture_freeze(int id, const char* line) {
    const int f = json_get_int(line, "frame", -1);
    if (f >= 0) g_capture_freeze_frame = static_cast<uint32_t>(f);
    // Read once, so that cur_frame and frozen in the reply agree with each other.
    const uint32_t cur = static_cast<uint32_t>(s_frame_count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          g_capture_freeze_frame, cur,
                          (g_capture_freeze_frame != 0 && cur >= g_capture_freeze_frame) ? 1 : 0);
}

}  // extern "C"

// ---- freeze dump sections ----

extern "C" {

void debug_server_freeze_dump_wtrace_all_json(FILE* f, uint32_t cap) {
    // Fetches the stores directly instead of through stores(), which would overwrite the copy the
    // hook reads; this dump may run on another thread. Without a ring the total is 0, so there are
    // no entries to print.
    const AllWriteEntry* ring = static_cast<const AllWriteEntry*>(debug_history_trace_stores().wtrace_all);
    const uint64_t total = ring ? ld(s_wtrace_all_seq) : 0;
    const auto print = [](FILE* out, const AllWriteEntry& e, const char* comma) {
        std::fprintf(out,
                     "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"new\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"frame\":%u,\"w\":%u}",
                     comma, (unsigned long long)e.seq, e.addr, e.nv, e.pc, e.ra, e.frame, e.w);
    };
    cvx::debug::write_section(f, ring, total, kAllCap, cap, print);
}

void debug_server_freeze_dump_wtrace_json(FILE* f, uint32_t cap) {
    const WriteTraceEntry* ring = static_cast<const WriteTraceEntry*>(debug_history_trace_stores().wtrace);
    const uint64_t total = ring ? ld(s_wtrace_seq) : 0;
    // Writes the same fields in the same order as add_write_entry with full set. A field added
    // there has to be added here too if both outputs are to match.
    const auto print = [](FILE* out, const WriteTraceEntry& e, const char* comma) {
        std::fprintf(out,
                     "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"ra\":\"0x%08X\","
                     "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\","
                     "\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                     "\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
                     "\"s3\":\"0x%08X\",\"s4\":\"0x%08X\",\"s5\":\"0x%08X\",\"frame\":%u,\"w\":%u,\"dma_ch\":%d}",
                     comma, (unsigned long long)e.seq, e.addr, e.old, e.nv, e.ra, e.func, e.pc,
                     e.cpu_pc, e.sp, e.v0, e.v1, e.a0, e.a1, e.a2, e.a3, e.t0, e.t1, e.s[0], e.s[1], e.s[2], e.s[3],
                     e.s[4], e.s[5], e.frame, e.w, e.dma_ch);
    };
    cvx::debug::write_section(f, ring, total, kMainCap, cap, print);
}

}  // extern "C"
