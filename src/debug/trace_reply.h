// What the trace readers share: one dump reply built in a heap buffer sized from the requested
// count (appends stop once the buffer nears its end, so a dump is cut short rather than
// overrun), ring arithmetic, and the readers of hex and sequence keys.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "debug/debug_request.h"
#include "debug/debug_server.h"

namespace cvx::debug {

struct DumpBuf {
    char* p;
    size_t size, pos = 0;
    bool waits = false;  // the reply may not be made now: the server runs the command again later
    // The size is the reply's room, asked of the server before any work: while others' unread
    // replies fill its bound, a large dump waits for its turn instead of being made and dropped.
    explicit DumpBuf(size_t n) : p(nullptr), size(n) {
        if (!debug_server_reply_fits(n)) {
            waits = true;
            return;
        }
        p = static_cast<char*>(std::malloc(n));
        if (p) p[0] = '\0';
    }
    DumpBuf(const DumpBuf&) = delete;
    DumpBuf& operator=(const DumpBuf&) = delete;
    ~DumpBuf() { std::free(p); }
    bool ok() const { return p != nullptr; }
    // Answers the usual "oom" refusal when the buffer could not be had; true then.
    bool refuse_oom(int id) const {
        if (p) return false;
        if (!waits) debug_server_send_error(id, "oom");
        return true;
    }
    size_t left() const { return size - pos; }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (!p || pos + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(p + pos, size - pos, fmt, ap);
        va_end(ap);
        if (n > 0) pos += static_cast<size_t>(n) < size - pos ? static_cast<size_t>(n) : size - pos - 1;
    }
};

// Ring arithmetic shared by the trace readers: entries ever written, capacity, the oldest kept
// sequence number and the stats pair (oldest_seq, newest_seq).
inline uint64_t ring_oldest(uint64_t total, uint64_t cap) { return total > cap ? total - cap : 0; }
inline uint64_t ring_newest(uint64_t total) { return total ? total - 1 : 0; }
// First sequence number of a freeze dump section: the newest min(total, ring, cap) records.
inline uint64_t section_first(uint64_t total, uint64_t ring, uint64_t cap) {
    uint64_t n = total < ring ? total : ring;
    if (n > cap) n = cap;
    return total - n;
}
// A freeze dump section: "[", the newest min(total, ring_cap, cap) records of `ring` oldest first
// (`print(f, entry, comma)` writes one), "]". Read without a lock while the owner writes: a slot
// whose stored sequence is not the one sought was overwritten meanwhile and is skipped.
template <typename Entry, typename Print>
void write_section(FILE* f, const Entry* ring, uint64_t total, uint64_t ring_cap, uint32_t cap, Print print) {
    std::fputc('[', f);
    bool comma = false;
    for (uint64_t q = ring ? section_first(total, ring_cap, cap) : total; q < total; ++q) {
        const Entry e = ring[q % ring_cap];
        if (e.seq != q) continue;
        print(f, e, comma ? "," : "");
        comma = true;
    }
    std::fputc(']', f);
}
inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The refusal of a reader whose ring was never allocated; true when it was sent.
inline bool refuse_missing(int id, const void* ring, const char* text) {
    if (ring) return false;
    debug_server_send_error(id, text);
    return true;
}

// The physical "lo" and "hi" keys of a range command; replies "missing lo" / "missing hi" and
// answers false when one is absent.
inline bool range_keys(int id, const char* line, uint32_t* lo, uint32_t* hi) {
    if (!json_get_phys_addr(line, "lo", lo)) {
        debug_server_send_error(id, "missing lo");
        return false;
    }
    if (!json_get_phys_addr(line, "hi", hi)) {
        debug_server_send_error(id, "missing hi");
        return false;
    }
    return true;
}

// A hex key: text in base 16 with an optional "0x", not masked. False when absent (or no such
// number, which the request's reply then names).
inline bool hex_key(const char* line, const char* key, uint32_t* out) { return json_get_hex_u32(line, key, out) != 0; }

// A sequence or number key: a C integer (base 0, or a bare decimal number).
inline bool num_key(const char* line, const char* key, uint64_t* out) { return json_get_u64(line, key, out) != 0; }

}  // namespace cvx::debug
