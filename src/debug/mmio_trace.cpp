// The MMIO hooks the bus calls for every device-register access while the server runs, and
// the commands over their rings (the history stores of debug_history).
#include "debug/mmio_trace.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/native_contract.h"
#include "debug/debug_history.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/trace_reply.h"
#include "debug/write_trace.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "platform/env.h"

using cvx::debug::clamp_int;
using cvx::debug::DumpBuf;
using cvx::debug::ring_newest;
using cvx::debug::ring_oldest;

// The sequence number takes 8 bytes, the sixteen 32-bit fields 64 and the width byte 1; alignment
// to 8 rounds the 73 up to 80. A new field can change the stride of the rings, which are allocated
// elsewhere.
static_assert(sizeof(MmioTraceEntry) == 80, "the history start-up sized the MMIO stores for 80-byte records");

namespace {

constexpr uint64_t kP = 0x100000001B3ull;
constexpr uint32_t kGp1 = 0x1F801814u;
constexpr int kReadRangesMax = 8;

// Each counter holds the number of records written since the last clear, which is also the
// sequence number the next record gets.
std::atomic<uint64_t> s_mmio_trace_seq{0}, s_gp1_trace_seq{0}, s_mmio_rtrace_seq{0};
// Half-open bounds of the RAM read watch; while both are 0 no address matches.
uint32_t s_rwatch_lo = 0, s_rwatch_hi = 0;

// Copy of the ring pointers that the bus hooks use without refreshing it. Until stores() first
// runs its pointers are null, and the hooks then skip the rings.
DebugTraceStores s_t{};
const DebugTraceStores& stores() {
    s_t = debug_history_trace_stores();
    return s_t;
}

// Reads as 0 while no CPU state is attached, so a hook can run that early.
inline uint32_t reg(int n) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[n] : 0; }
inline uint64_t ld(const std::atomic<uint64_t>& c) { return c.load(std::memory_order_relaxed); }

void fill(MmioTraceEntry& e, uint64_t seq, uint32_t addr, uint32_t val, uint32_t width) {
    const CPUState* c = debug_cpu_ptr;
    e = MmioTraceEntry{seq,         addr,   val,    g_debug_current_func_addr,
                       g_debug_last_store_pc, c ? c->pc : 0, reg(31), reg(29), reg(4), reg(5), reg(6), reg(7),
                       c ? c->cop0[12] : 0,   c ? c->cop0[14] : 0, i_stat, i_mask,
                       static_cast<uint32_t>(s_frame_count), static_cast<uint8_t>(width)};
}

// The counter moves by a separate load and store, not one atomic add, so each ring needs a single
// writer. The slot is filled before the count that covers it is stored.
void push(void* ring, std::atomic<uint64_t>& seqc, uint32_t cap, uint32_t addr, uint32_t val, uint32_t width) {
    const uint64_t seq = ld(seqc);
    fill(static_cast<MmioTraceEntry*>(ring)[seq % cap], seq, addr, val, width);
    seqc.store(seq + 1, std::memory_order_relaxed);
}

// Tests whether the accessed bytes overlap an armed half-open range. The mask drops the segment
// bits of the access (0xBF801070 becomes 0x1F801070) but the bounds are compared as stored, so
// they must be physical. With the range 0x1F801070 to 0x1F801074, a 2-byte read at 0x1F801072 hits
// and one at 0x1F801074 does not.
bool rtrace_hit(uint32_t addr, uint32_t width) {
    const uint32_t a = addr & 0x1FFFFFFFu;
    const int n = *s_t.rtrace_range_count < kReadRangesMax ? *s_t.rtrace_range_count : kReadRangesMax;
    for (int i = 0; i < n; ++i)
        if (s_t.rtrace_ranges[i].lo < a + width && a < s_t.rtrace_ranges[i].hi) return true;
    return false;
}

constexpr int kDefaultDumpCount = 1024;

void dump(int id, const char* line, void* ringp, uint64_t total, const char* missing) {
    if (!ringp) {
        debug_server_send_error(id, missing);
        return;
    }
    uint32_t want = 0;
    const bool by_addr = json_get_hex_u32(line, "addr", &want) != 0;
    // A bound left out becomes -1, which switches that side of the frame filter off; both bounds
    // are inclusive.
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    // Without a count a dump sends the newest-first or oldest-first 1024 entries (about 350 KB):
    // the whole ring is some 90 MB of text on one line, which a tool asks for by its count.
    const int count = clamp_int(json_get_int(line, "count", kDefaultDumpCount), 1, 262144);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Allows 512 bytes of text per requested record plus 256 for the header and trailer: the
    // default 1024 gives 524544 bytes.
    const size_t size = count >= 262144 ? 134217728u : static_cast<size_t>(count) * 512 + 256;
    DumpBuf b(size);
    if (b.refuse_oom(id)) return;
    const uint64_t oldest = ring_oldest(total, MMIO_TRACE_CAPACITY);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (unsigned long long)total,
          static_cast<unsigned>(total - oldest));
    const auto* ring = static_cast<const MmioTraceEntry*>(ringp);
    unsigned emitted = 0;
    // Only emitted records count towards the limit, so a filtered dump goes on through the ring
    // until enough match or the records run out.
    for (uint64_t k = 0; k < total - oldest && emitted < static_cast<unsigned>(count) && b.left() >= 256; ++k) {
        // With total 10 and oldest 0, the first step looks at record 9 when newest is set and at
        // record 0 otherwise.
        const uint64_t s = newest ? total - 1 - k : oldest + k;
        const MmioTraceEntry& e = ring[s % MMIO_TRACE_CAPACITY];
        // A slot reused since total was read carries a later sequence number, so it is skipped
        // instead of being reported as the older record.
        if (e.seq != s || (by_addr && e.addr != want)) continue;
        if (frame_lo >= 0 && e.frame < static_cast<uint32_t>(frame_lo)) continue;
        if (frame_hi >= 0 && e.frame > static_cast<uint32_t>(frame_hi)) continue;
        b.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
              "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
              emitted ? "," : "", (unsigned long long)e.seq, e.addr, e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0, e.a1,
              e.a2, e.a3, e.sr, e.epc, e.i_stat, e.i_mask, e.frame, e.w);
        ++emitted;
    }
    b.add("],\"emitted\":%u,\"count\":%d}", emitted, count);
    debug_server_send_line(b.p);
}

// The size covers a ring of MMIO_TRACE_CAPACITY records; the GP1 ring has another capacity and
// cannot be passed here. Numbering restarts at 0.
void clear(int id, void* ring, std::atomic<uint64_t>& seq) {
    debug_ring_zero_release(ring, sizeof(MmioTraceEntry) * MMIO_TRACE_CAPACITY);
    seq.store(0, std::memory_order_relaxed);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

}  // namespace

extern "C" {

void mmio_trace_server_started(void) {
    // Fills the cached ring pointers before the gate opens, so the first hooked access already
    // finds its ring.
    stores();
    g_debug_mmio_trace_armed = 1;
    const auto env = cvx::platform::env_get("PSX_READ_WATCH");
    if (!env) return;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", env->c_str());
    // The value has the form lo,hi. Cutting it at the comma lets each half be parsed alone, in
    // hexadecimal with 0x or in decimal; without a comma the watch stays off.
    char* comma = std::strchr(buf, ',');
    if (!comma) return;
    *comma = '\0';
    const uint32_t lo = static_cast<uint32_t>(std::strtoul(buf, nullptr, 0));
    const uint32_t hi = static_cast<uint32_t>(std::strtoul(comma + 1, nullptr, 0));
    // An empty or reversed range arms nothing. The bounds are set before the flag that turns the
    // watch on.
    if (lo < hi) {
        s_rwatch_lo = lo;
        s_rwatch_hi = hi;
        g_ram_read_watch_active = 1;
    }
}

const MmioTraceEntry* mmio_trace_gp1_ring(uint64_t* total) {
    if (total) *total = ld(s_gp1_trace_seq);
    return static_cast<const MmioTraceEntry*>(debug_history_trace_stores().gp1_trace);
}

void debug_server_trace_mmio_write(uint32_t addr, uint32_t value, uint32_t width) {
    if (g_psx_render_pass_active) return;
    if (debug_server_fmv_quiet()) {
        write_trace_note_quiet_store();
        return;
    }
    write_trace_note_mmio(addr, value, g_debug_last_store_pc);
    debug_history_rec_note(2, addr, value, g_debug_last_store_pc, reg(31));
    // A capture freeze stops only the rings; the write trace and the history have already been
    // told of this store.
    if (!s_t.mmio_trace || capture_freeze_active()) return;
    const uint64_t seq = ld(s_mmio_trace_seq);
    MmioTraceEntry& e = static_cast<MmioTraceEntry*>(s_t.mmio_trace)[seq % MMIO_TRACE_CAPACITY];
    fill(e, seq, addr, value, width);
    s_mmio_trace_seq.store(seq + 1, std::memory_order_relaxed);
    if (addr == kGp1 && s_t.gp1_trace) {
        const uint64_t g = ld(s_gp1_trace_seq);
        MmioTraceEntry& ge = static_cast<MmioTraceEntry*>(s_t.gp1_trace)[g % GP1_TRACE_CAPACITY];
        // The copy gets its own number because readers of the GP1 ring find record n in slot n
        // modulo its capacity: the third GP1 write is record 2 there, whatever its MMIO number.
        ge = e;
        ge.seq = g;
        s_gp1_trace_seq.store(g + 1, std::memory_order_relaxed);
    }
}

void debug_server_trace_mmio_read(uint32_t addr, uint32_t value, uint32_t width) {
    if (g_psx_render_pass_active || debug_server_fmv_quiet()) return;
    // Noted for every read that gets this far, even when no range is armed.
    debug_history_rec_note(3, addr, value, g_debug_last_store_pc, reg(31));
    // The ring pointer is tested first, so the range count is not dereferenced before the stores
    // are cached.
    if (!s_t.mmio_rtrace || *s_t.rtrace_range_count <= 0 || capture_freeze_active()) return;
    if (rtrace_hit(addr, width)) push(s_t.mmio_rtrace, s_mmio_rtrace_seq, MMIO_TRACE_CAPACITY, addr, value, width);
}

void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value) {
    if (addr >= s_rwatch_lo && addr < s_rwatch_hi) debug_history_rec_note(4, addr, value, 0, 0);
}

void handle_mmio_dump(int id, const char* line) {
    dump(id, line, stores().mmio_trace, ld(s_mmio_trace_seq), "mmio trace not initialized");
}

void handle_rtrace_dump(int id, const char* line) {
    dump(id, line, stores().mmio_rtrace, ld(s_mmio_rtrace_seq), "rtrace not initialized");
}

// Leaves the GP1 ring and its counter as they are, although that ring is fed from the same writes.
void handle_mmio_clear(int id, const char*) { clear(id, stores().mmio_trace, s_mmio_trace_seq); }
// Empties the records only; the armed ranges stay and go on recording.
void handle_rtrace_clear(int id, const char*) { clear(id, stores().mmio_rtrace, s_mmio_rtrace_seq); }

void handle_rtrace_arm(int id, const char* line) {
    const DebugTraceStores& t = stores();
    // Slots are handed out in order, 0 to 7, and a ninth request is refused, which keeps the index
    // below inside the limit that rtrace_hit scans.
    if (*t.rtrace_range_count >= kReadRangesMax) {
        debug_server_send_error(id, "max ranges reached");
        return;
    }
    uint32_t lo = 0, hi = 0;
    if (!cvx::debug::range_keys(id, line, &lo, &hi)) return;
    const int slot = (*t.rtrace_range_count)++;
    t.rtrace_ranges[slot] = TraceRange{lo, hi};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void handle_rtrace_ranges(int id, const char*) {
    const DebugReplyLine one_line;  // one object: header, records and the closing bracket
    const DebugTraceStores& t = stores();
    const int n = *t.rtrace_range_count;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, n);
    for (int i = 0; i < n; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, t.rtrace_ranges[i].lo,
                              t.rtrace_ranges[i].hi);
    }
    debug_server_send_line("]}");
}

void handle_rtrace_stats(int id, const char*) {
    // Read once, so that the total and the oldest and newest numbers in the reply agree even if
    // reads are being recorded meanwhile.
    const uint64_t n = ld(s_mmio_rtrace_seq);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu,\"ranges\":%d}", id,
        (unsigned long long)n, (int)MMIO_TRACE_CAPACITY, (unsigned long long)ring_oldest(n, MMIO_TRACE_CAPACITY),
        (unsigned long long)ring_newest(n), *stores().rtrace_range_count);
}

}  // extern "C"
