/*
 * Logs watched guest stores with the program counter, return address and frame at that moment, and
 * answers a dump request from the log. A growing sequence number picks the ring slot, so the
 * newest 65536 stores stay readable and older ones are overwritten. The dump turns the sequence
 * counter back into a range of held entries, applies an optional address filter, and stops at the
 * asked count or when the reply is nearly full.
 */
#include "debug/card_trace.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "machine/native_contract.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "machine/traps.h"

namespace {

struct CardTraceEntry {
    uint64_t seq;
    uint32_t phys, old_value, new_value, pc, cpu_pc, ra, func, frame;
    uint8_t w, in_exc;
};

constexpr uint32_t kCap = 65536;
constexpr size_t kReplyCap = 2u << 20;
// 512 bytes below the reserved 2 MiB: one more entry of at most 319 characters and the closing
// brackets still fit without the string growing.
constexpr size_t kReplyStop = 2096640;

// Allocated at the first watched store: most sessions never touch a card.
std::unique_ptr<CardTraceEntry[]> s_card_trace;
uint64_t s_card_trace_seq = 0;

struct Area {
    uint32_t lo, hi;  // inclusive
};
// Kept in ascending order: card_trace_watched takes the first low and the last high bound as the
// limits of its quick rejection. Its index 5 must follow if an area is added or removed.
constexpr Area kAreas[] = {{0x72F0, 0x72F3}, {0x7520, 0x7523}, {0x7528, 0x752F},
                           {0x9F20, 0x9F3F}, {0xB9D0, 0xB9EF}, {0xE028, 0xE0EB}};

// Leaves *out alone when the key is absent, so the caller's default bound stays in force.
bool read_bound(const char* line, const char* key, uint32_t* out) {
    uint64_t v = 0;
    if (!json_get_u64(line, key, &v)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

extern "C" {

int card_trace_watched(uint32_t phys) {
    if (phys < kAreas[0].lo || phys > kAreas[5].hi) return 0;
    for (const Area& a : kAreas)
        if (phys >= a.lo && phys <= a.hi) return 1;
    return 0;
}

void card_trace_record(uint32_t phys, uint32_t old_value, uint32_t new_value, int width) {
    if (!s_card_trace) {
        s_card_trace.reset(new (std::nothrow) CardTraceEntry[kCap]);
        // A failed allocation drops this store without using a sequence number; the next store
        // tries again.
        if (!s_card_trace) return;
    }
    const uint64_t seq = s_card_trace_seq++;
    const CPUState* cpu = debug_cpu_ptr;
    s_card_trace[seq % kCap] = CardTraceEntry{seq,
                                              phys,
                                              old_value,
                                              new_value,
                                              g_debug_last_store_pc,
                                              cpu ? cpu->pc : 0,
                                              cpu ? cpu->gpr[31] : 0,
                                              g_debug_current_func_addr,
                                              static_cast<uint32_t>(s_frame_count),
                                              static_cast<uint8_t>(width),
                                              static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)};
}

uint64_t card_trace_total(void) { return s_card_trace_seq; }

void card_trace_reset(void) {
    // The ring's memory is released too, and the next recorded store allocates it afresh.
    s_card_trace.reset();
    s_card_trace_seq = 0;
}

void handle_card_trace_dump(int id, const char* line) {
    const int count = std::min(json_get_int(line, "count", 200), static_cast<int>(kCap));
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    const bool has_lo = read_bound(line, "addr_lo", &lo);
    const bool has_hi = read_bound(line, "addr_hi", &hi);
    const bool filtered = has_lo || has_hi;
    std::string out;
    try {
        out.reserve(kReplyCap);
    } catch (const std::bad_alloc&) {
        debug_server_send_error(id, "oom");
        return;
    }
    char head[160];
    // The count sent here is the capped request, not the number of entries that follow, which may
    // be smaller.
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%d,\"filtered\":%d,\"entries\":[", id,
                  static_cast<unsigned long long>(s_card_trace_seq), count, filtered ? 1 : 0);
    out += head;
    const uint64_t held = std::min<uint64_t>(s_card_trace_seq, kCap);
    const uint64_t want = count > 0 ? static_cast<uint64_t>(count) : 0;
    // Unfiltered: the newest entries; filtered: the oldest matching ones.
    const uint64_t first = filtered ? s_card_trace_seq - held : s_card_trace_seq - std::min(want, held);
    uint64_t kept = 0;
    const char* sep = "";
    for (uint64_t seq = first; seq < s_card_trace_seq && kept < want && s_card_trace; ++seq) {
        const CardTraceEntry& e = s_card_trace[seq % kCap];
        // The upper bound is exclusive here, unlike the watched areas' own.
        if (filtered && (e.phys < lo || e.phys >= hi)) continue;
        if (out.size() > kReplyStop) break;
        char entry[320];
        std::snprintf(entry, sizeof entry,
                      "%s{\"seq\":%llu,\"phys\":\"0x%05X\",\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"w\":%u,\"pc\":\"0x%08X\","
                      "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                      sep, static_cast<unsigned long long>(e.seq), e.phys, e.old_value, e.new_value, e.w, e.pc, e.cpu_pc,
                      e.ra, e.func, e.in_exc, e.frame);
        out += entry;
        sep = ",";
        ++kept;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

}  // extern "C"
