// The runtime event ring: always on, fixed size, written on the guest thread by the device and
// interrupt paths and read by debug commands on the same thread, so it needs no lock.
#include "debug/event_ring_cmds.h"
#include "machine/event_trace.h"
#include "debug/debug_history.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/native_contract.h"
#include "core/interp/interp.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/dump_path.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"

namespace {

// Stamps each device or interrupt event with a running sequence number and machine state, and
// keeps the latest 65536 in a static array. The sequence counter alone defines what is held:
// readers derive the oldest surviving number from it and walk up to the newest, so output runs in
// recording order. The tail command formats a bounded number of records into its reply, the dump
// command writes all held ones to a file, and clear restarts the numbering at 0.
constexpr uint32_t kRing = 65536;

struct EventRingEntry {
    uint64_t seq, cycle;
    uint32_t pc, func, ovl, istat, imask, aux;
    uint16_t kind;
    uint8_t mode, detail;
};

EventRingEntry s_ring[kRing];
// Both the number the next entry will get and the count of entries since the last clear.
uint64_t s_seq = 0;

// No overlay loader exists yet, so no native overlay function ever runs.
inline uint8_t current_mode() { return g_dirty_interp_active ? 3 : 1; }

inline uint8_t record(uint16_t kind, uint8_t detail, uint32_t aux) {
    const uint64_t n = s_seq++;
    // The mask acts as a modulo only because kRing is a power of two; entry 65536 lands in slot 0
    // and overwrites entry 0.
    EventRingEntry& e = s_ring[n & (kRing - 1)];
    e.seq = n;
    e.cycle = psx_get_cycle_count();
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ovl = 0;
    e.istat = i_stat;
    e.imask = i_mask;
    e.aux = aux;
    e.kind = kind;
    e.mode = current_mode();
    e.detail = detail;
    return e.mode;
}

const char* kind_name(uint16_t k) {
    static const char* const names[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE",  "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                        "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",         "DEQ"};
    // The limit 10 must move with the table when a kind is added; a larger value prints as "NONE",
    // just like kind 0.
    return k <= 10 ? names[k] : "NONE";
}

const char* mode_name(uint8_t m) {
    return m == 1 ? "STATIC" : m == 2 ? "NATIVE_OVERLAY" : m == 3 ? "INTERP" : "UNKNOWN";
}

int format_entry(char* out, size_t size, const EventRingEntry& e) {
    return std::snprintf(out, size,
                         "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                         "\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
                         (unsigned long long)e.seq, (unsigned long long)e.cycle, kind_name(e.kind), mode_name(e.mode), e.pc,
                         e.func, e.ovl, e.istat, e.imask, e.detail, e.aux);
}

}  // namespace

extern "C" {


uint8_t event_ring_record(uint16_t kind, uint8_t code) { return record(kind, code, 0); }

uint8_t event_ring_record_aux(uint16_t kind, uint8_t code, uint32_t value) { return record(kind, code, value); }

void event_ring_clear(void) {
    s_seq = 0;
    debug_ring_zero_release(s_ring, sizeof s_ring);
}

uint64_t event_ring_total(void) { return s_seq; }

int event_ring_dump_json(char* buf, int size, int n) {
    if (!buf || size <= 0) return 0;
    // Zero or a negative n asks for the default of 256 records.
    if (n <= 0) n = 256;
    const uint64_t t = s_seq;
    int pos = std::snprintf(buf, static_cast<size_t>(size), "{\"total\":%llu,\"events\":[", (unsigned long long)t);
    const uint64_t oldest = t > kRing ? t - kRing : 0;
    uint64_t s = t > static_cast<uint64_t>(n) ? t - static_cast<uint64_t>(n) : 0;
    // With 70000 recorded, the oldest held is 4464; asking for 66000 would start at 4000, whose
    // slot now holds a later entry, so the start is raised to 4464.
    if (s < oldest) s = oldest;
    char rec[512];
    // The 600 bytes held back cover one full rec, its comma and the closing brackets. Since the
    // walk goes upward, running out of room drops the newest records, not the oldest.
    for (bool first = true; s < t && pos < size - 600; ++s, first = false) {
        format_entry(rec, sizeof rec, s_ring[s & (kRing - 1)]);
        pos += std::snprintf(buf + pos, static_cast<size_t>(size - pos), "%s%s", first ? "" : ",", rec);
    }
    pos += std::snprintf(buf + pos, static_cast<size_t>(size - pos), "]}");
    return pos < size ? pos : size - 1;
}

// The dump text of the held records: "[" objects joined by ",\n" "]\n".
static std::string dump_text(int* count) {
    const uint64_t t = s_seq;
    std::string out = "[";
    char rec[512];
    for (uint64_t s = t > kRing ? t - kRing : 0; s < t; ++s) {
        // Only the opening bracket is present before the first record, so a length above 1 means a
        // separator is due.
        if (out.size() > 1) out += ",\n";
        format_entry(rec, sizeof rec, s_ring[s & (kRing - 1)]);
        out += rec;
    }
    out += "]\n";
    *count = static_cast<int>(t < kRing ? t : kRing);
    return out;
}

int event_ring_dump_file(const char* path) {
    int count = 0;
    const std::string text = dump_text(&count);
    const int r = debug_dump_write_file(path, "event_ring.json", text);
    // Counts are zero or more and error codes negative, so one int carries both; an empty ring
    // still writes a file and returns 0.
    return r == 0 ? count : r;
}

void handle_event_ring_tail(int id, const char* line) {
    int n = json_get_int(line, "n", 64);
    // A request for 0 becomes 1 here, so the 256 default of event_ring_dump_json is not reached;
    // the top value limits the buffer to 4002 * 256 = 1024512 bytes.
    n = n < 1 ? 1 : (n > 4000 ? 4000 : n);
    // The two extra units matter for small n: with n = 1 the buffer is 768 bytes, leaving 168
    // before the 600-byte reserve stops the loop, enough to pass the header and emit the record.
    const size_t size = static_cast<size_t>(n + 2) * 256;
    std::string buf(size, '\0');
    const int len = event_ring_dump_json(buf.data(), static_cast<int>(size), n);
    buf.resize(static_cast<size_t>(len));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ring\":%s}", id, buf.c_str());
}

void handle_event_ring_dump(int id, const char* line) {
    std::string path;
    // A null path makes debug_dump_write_file use the default name, which the reply below repeats.
    const char* p = json_get_string(line, "path", &path) ? path.c_str() : nullptr;
    // The failure text appends the reason found in errno, so a leftover value from an earlier call
    // would be reported as the cause.
    errno = 0;
    const int r = event_ring_dump_file(p);
    // A full disk or a read-only folder is named as the system names it.
    if (r < 0) return debug_server_send_error(id, debug_dump_failure_text(r, "event_ring file not written").c_str());
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}\n", id,
                          json_escaped(p ? p : "event_ring.json").c_str(), r);
}

void handle_event_ring_clear(int id, const char*) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}\n", id);
}

}  // extern "C"
