// gp1_dump and frame_fingerprint: one-line replies built in a buffer sized from the count, so a
// long listing is cut short rather than overrun.
#include "debug/frame_record_cmds.h"

#include <cstdint>

#include "debug/debug_history.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/mmio_trace.h"
#include "debug/trace_reply.h"
#include "debug/write_trace.h"

using cvx::debug::DumpBuf;
using cvx::debug::ring_oldest;
using ull = unsigned long long;

namespace {

// Lists recorded GP1 writes and per-frame fingerprints as JSON, each request answered by a single
// line. Both handlers clamp the requested count here (0 or less becomes 1), size the reply buffer
// from it, then walk the held entries and skip those outside the frame range. The count limits
// entries written, not entries examined, so a narrow range can still be found deep in the ring.
int count_key(const char* line, int dflt, int most) {
    const int n = json_get_int(line, "count", dflt);
    return n <= 0 ? 1 : n > most ? most : n;
}

}  // namespace

extern "C" {

void handle_gp1_dump(int id, const char* line) {
    uint64_t total = 0;
    const MmioTraceEntry* ring = mmio_trace_gp1_ring(&total);
    if (cvx::debug::refuse_missing(id, ring, "gp1 trace not initialized")) return;
    const int frame_lo = json_get_int(line, "frame_lo", 0);
    const int frame_hi = json_get_int(line, "frame_hi", 2147483647);
    const int count = count_key(line, 4096, static_cast<int>(GP1_TRACE_CAPACITY));
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // From 262144 entries on, 512 bytes each would reach 128 MiB, so the buffer stops growing
    // there. Both branches keep the limit 256 bytes short of the buffer's end; a count of 4096
    // gives 2097152 and 2097408.
    const bool huge = count >= 262144;
    const size_t limit = huge ? 134217472u : static_cast<size_t>(count) * 512;
    DumpBuf b(huge ? 134217728u : limit + 256);
    if (b.refuse_oom(id)) return;
    const uint64_t oldest = ring_oldest(total, GP1_TRACE_CAPACITY);
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (ull)total,
          static_cast<unsigned>(total - oldest));
    unsigned emitted = 0;
    for (uint64_t k = 0; k < total - oldest && emitted < static_cast<unsigned>(count) && b.pos < limit; ++k) {
        // With 1000 writes held from number 0, newest visits 999, 998 and so on, so a small count
        // returns the latest writes in descending order; otherwise it starts at 0 and climbs.
        const uint64_t s = newest ? total - 1 - k : oldest + k;
        const MmioTraceEntry& e = ring[s % GP1_TRACE_CAPACITY];
        if (e.seq != s) continue;  // being rewritten by a newer write
        const int64_t frame = e.frame;
        if (frame < frame_lo || frame > frame_hi) continue;
        b.add("%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\","
              "\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"frame\":%u}",
              emitted ? "," : "", (ull)e.seq, e.val, e.func, e.pc, e.cpu_pc, e.ra, e.sp, e.a0, e.a1, e.sr, e.epc, e.frame);
        ++emitted;
    }
    b.add("],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
}

void handle_frame_fingerprint(int id, const char* line) {
    // This request only arms the reset and confirms it; no entries are listed.
    if (json_get_int(line, "reset_on_load", 0) != 0) {
        debug_server_request_fp_reset_on_load();
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
        return;
    }
    const int count = count_key(line, 1024, 32768);
    // A negative bound means no bound, while 0 is a real one: frame_hi 0 keeps frame 0 alone. The
    // GP1 listing instead compares its bounds exactly as given.
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const uint64_t total = debug_history_fp_total();
    // After 40000 fingerprints total says 40000 and available 32768, which tells the client that
    // older ones are gone.
    const uint32_t available = static_cast<uint32_t>(total < 32768 ? total : 32768);
    // Allows 320 bytes per entry plus 512 for the text around them: 328192 for the default count.
    DumpBuf b(static_cast<size_t>(count) * 320 + 512);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id, (ull)total, available);
    int written = 0;
    for (uint32_t i = 0; i < available && written < count; ++i) {
        const DebugFingerprint e = debug_history_fp_held(i);
        // Widened so that an unsigned frame number above 2147483647 does not turn negative in the
        // comparisons.
        const int64_t frame = e.frame;
        if (frame_lo >= 0 && frame < frame_lo) continue;
        if (frame_hi >= 0 && frame > frame_hi) continue;
        // The quoted hex fields keep all 64 bits even for JSON readers that hold numbers as
        // doubles.
        b.add("%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"ws\":\"0x%016llx\",\"mmio\":\"0x%016llx\","
              "\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,\"qc\":%llu,\"cyc\":%llu}",
              written ? "," : "", e.frame, (ull)e.acc[0], (ull)e.acc[1], (ull)e.acc[2], (ull)e.acc[3], (ull)e.acc[4],
              (ull)e.acc[5], (ull)e.acc[6], (ull)e.acc[7], (ull)e.acc[8], (ull)e.cycles);
        ++written;
    }
    // One line: a trailing empty line would be read as the answer to a tool's next command.
    b.add("]}");
    debug_server_send_line(b.p);
}

}  // extern "C"
