/*
 * Samples what the guest is executing as its cycles pass and turns the samples into a CSV or a
 * ranking by address. Installation allocates the ring before it sets the cycle hook; the hook then
 * passes each sample to the recorder, which fills the next slot and raises the shared total.
 * Readers may run on another thread: they take the total, copy slots one at a time and reject a
 * slot whose marker is not the expected number both before and after the copy. The CSV writer and
 * the request handler both walk the ring through that reader.
 */
#include "debug/guest_cycle_profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/native_contract.h"
#include "core/interp/interp.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/diag_text.h"
#include "debug/dump_path.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "platform/env.h"

namespace {

GcpSample* s_ring = nullptr;  // allocated at installation (24 MiB, untouched until written)
// Samples recorded so far, and the number of the next one. gcp_record loads and stores it
// separately, not as one atomic add, so only one thread may record.
std::atomic<uint64_t> s_total{0};
uint32_t s_period = 4096;

// Adapts the cycle hook's signature: the periods reported become the sample's weight and the third
// argument is dropped.
void gcp_hook(uint64_t now, uint32_t periods, uint64_t) { gcp_record(now, periods); }

// Slot of the ranking table. used is 0 when free, 1 when filled and 2 once picked for the top
// list.
struct KeyEntry {
    uint32_t addr;
    uint32_t used;
    uint64_t weight;
};

}  // namespace

extern "C" {

// Unset or empty text gives the default silently; text that does not parse, or a period of 0,
// gives it with a message.
uint32_t guest_cycle_profile_period_from(const char* text) {
    if (!text || !*text) return 4096;
    const auto v = cvx::platform::parse_u32(text, cvx::platform::NumberNotation::c_notation);
    if (!v || *v == 0) {
        std::fprintf(stderr, "corvantix: ignoring invalid PSX_GCP_PERIOD='%s'; sampling every 4096 cycles\n", text);
        return 4096;
    }
    return *v;
}

// A repeated call keeps the ring and its samples and reads the period again. Without memory it
// returns before the hook is set.
void guest_cycle_profile_install(void) {
    if (!s_ring) {
        s_ring = static_cast<GcpSample*>(std::calloc(GCP_CAPACITY, sizeof(GcpSample)));
        if (!s_ring) {
            std::fprintf(stderr, "corvantix: guest cycle profile off (no memory for its ring)\n");
            return;
        }
    }
    const auto v = cvx::platform::env_get("PSX_GCP_PERIOD");
    s_period = guest_cycle_profile_period_from(v ? v->c_str() : nullptr);
    // The period is in place before the hook that goes with it.
    psx_cycle_sample_period = s_period;
    psx_cycle_sample_hook = gcp_hook;
}

void gcp_record(uint64_t cycle, uint32_t weight) {
    if (!s_ring) return;
    const uint64_t n = s_total.load(std::memory_order_relaxed);
    GcpSample* s = &s_ring[n % GCP_CAPACITY];
    // The marker is cleared before the fields change, and the fence keeps that order, so a reader
    // caught in the middle finds a marker that is not the one it expects.
    __atomic_store_n(&s->marker, 0, __ATOMIC_RELAXED);
    std::atomic_thread_fence(std::memory_order_release);
    __atomic_store_n(&s->cycle, cycle, __ATOMIC_RELAXED);
    __atomic_store_n(&s->frame, static_cast<uint32_t>(s_frame_count), __ATOMIC_RELAXED);
    __atomic_store_n(&s->block, 0, __ATOMIC_RELAXED);  // nothing records the last block entered in this program
    __atomic_store_n(&s->fn, g_psx_last_fn_entry, __ATOMIC_RELAXED);
    __atomic_store_n(&s->ra, debug_guest_ra(), __ATOMIC_RELAXED);
    __atomic_store_n(&s->native, 0, __ATOMIC_RELAXED);  // the overlay loader runs no native overlay functions in this program
    __atomic_store_n(&s->disp, g_debug_current_func_addr, __ATOMIC_RELAXED);
    __atomic_store_n(&s->weight, weight, __ATOMIC_RELAXED);
    __atomic_store_n(&s->phase, static_cast<uint8_t>(psx_exec_phase()), __ATOMIC_RELAXED);
    __atomic_store_n(&s->flags, psx_get_in_exception() ? 1 : 0, __ATOMIC_RELAXED);
    // n + 1 rather than n, so that sample 0 differs from a cleared marker. The release store makes
    // the fields visible first and the total follows last, so a reader that sees the new total
    // finds a finished slot.
    __atomic_store_n(&s->marker, n + 1, __ATOMIC_RELEASE);
    s_total.store(n + 1, std::memory_order_release);
}

uint32_t guest_cycle_profile_period(void) { return s_period; }
uint64_t guest_cycle_profile_total(void) { return s_total.load(std::memory_order_acquire); }
uint32_t guest_cycle_profile_capacity(void) { return GCP_CAPACITY; }

uint64_t guest_cycle_profile_oldest(void) {
    const uint64_t t = guest_cycle_profile_total();
    // The test avoids an unsigned wrap while the ring is still filling.
    return t > GCP_CAPACITY ? t - GCP_CAPACITY : 0;
}

// Returns 0 for a number not yet recorded, already overwritten or rewritten during the copy. out
// is written only on success and may be null for a mere check.
int guest_cycle_profile_get(uint64_t n, GcpSample* out) {
    if (!s_ring) return 0;
    const uint64_t t = guest_cycle_profile_total();
    if (n >= t || t - n > GCP_CAPACITY) return 0;
    const GcpSample* s = &s_ring[n % GCP_CAPACITY];
    if (__atomic_load_n(&s->marker, __ATOMIC_ACQUIRE) != n + 1) return 0;
    GcpSample copy;
    // Field by field with relaxed loads: another thread may be rewriting the slot.
    copy.cycle = __atomic_load_n(&s->cycle, __ATOMIC_RELAXED);
    copy.frame = __atomic_load_n(&s->frame, __ATOMIC_RELAXED);
    copy.block = __atomic_load_n(&s->block, __ATOMIC_RELAXED);
    copy.fn = __atomic_load_n(&s->fn, __ATOMIC_RELAXED);
    copy.ra = __atomic_load_n(&s->ra, __ATOMIC_RELAXED);
    copy.native = __atomic_load_n(&s->native, __ATOMIC_RELAXED);
    copy.disp = __atomic_load_n(&s->disp, __ATOMIC_RELAXED);
    copy.weight = __atomic_load_n(&s->weight, __ATOMIC_RELAXED);
    copy.phase = __atomic_load_n(&s->phase, __ATOMIC_RELAXED);
    copy.flags = __atomic_load_n(&s->flags, __ATOMIC_RELAXED);
    // Keeps the field loads ahead of the second marker check; without it a slot rewritten during
    // the copy could pass.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (__atomic_load_n(&s->marker, __ATOMIC_RELAXED) != n + 1) return 0;
    copy.marker = n + 1;
    if (out) *out = copy;
    return 1;
}

// The slots keep their old markers, but with the total at 0 the reader refuses them.
void guest_cycle_profile_reset_for_test(void) { s_total.store(0); }

void starvation_watchdog_heartbeat(void) {}
uint64_t starvation_ring_total(void) { return 0; }

void handle_gcp_ring(int id, const char* line) {
    // Frame bounds are inclusive: a negative frame_lo becomes 0, and a negative or absent frame_hi
    // means no upper limit.
    int lo_key = json_get_int(line, "frame_lo", 0);
    const int hi_key = json_get_int(line, "frame_hi", -1);
    if (lo_key < 0) lo_key = 0;
    const uint32_t frame_lo = static_cast<uint32_t>(lo_key);
    const uint32_t frame_hi = hi_key < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(hi_key);
    int top = json_get_int(line, "top", 32);
    if (top < 1) top = 1;
    if (top > 256) top = 256;
    std::string path;
    char key[64] = {0};
    const bool has_path = json_get_string(line, "path", &path) && !path.empty();
    const bool has_key = json_get_str(line, "key", key) && key[0];

    const uint64_t total = guest_cycle_profile_total();
    const uint64_t oldest = guest_cycle_profile_oldest();
    // Zeroed so that an empty ring, or a slot lost to the recorder, reports 0 for its frame and
    // cycle.
    GcpSample first{}, last{};
    if (total > 0) {
        guest_cycle_profile_get(oldest, &first);
        guest_cycle_profile_get(total - 1, &last);
    }
    char header[512];
    // Built without braces, as each of the three replies below wraps the header in its own object.
    std::snprintf(header, sizeof header,
                  "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                  "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                  id, s_period, (unsigned long long)total, GCP_CAPACITY, first.frame, last.frame,
                  (unsigned long long)first.cycle, (unsigned long long)last.cycle);
    if (has_path) {
        uint64_t rows = 0, weight = 0;
        // Through the dump folder's writer: a private temporary renamed over the name, never a
        // file truncated in place nor one reached through a link.
        const int r = debug_dump_write_file(path.c_str(), nullptr,
                                            guest_cycle_profile_csv(frame_lo, frame_hi, &rows, &weight));
        // These two results have texts of their own; other failures share one message.
        if (r == -2 || r == DEBUG_DUMP_FULL_CODE) {
            debug_server_send_error(id, debug_dump_error_text(r, ""));
            return;
        }
        if (r != 0) {
            debug_server_send_error(id, "cannot open path");
            return;
        }
        debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu}", header, (unsigned long long)rows,
                              (unsigned long long)weight);
        return;
    }
    if (!has_key) {
        debug_server_send_fmt("{%s}", header);
        return;
    }
    constexpr uint32_t kSlots = 16384;
    KeyEntry* table = static_cast<KeyEntry*>(std::calloc(kSlots, sizeof(KeyEntry)));
    const size_t cap = static_cast<size_t>(top) * 96 + 1024;
    char* buf = static_cast<char*>(std::malloc(cap));
    // free accepts null, so one branch covers either allocation failing.
    if (!table || !buf) {
        std::free(table);
        std::free(buf);
        debug_server_send_error(id, "oom");
        return;
    }
    const char k = key[0];
    uint64_t rows = 0, weight = 0, drops = 0;
    for (uint64_t n = oldest; n < total; ++n) {
        GcpSample s;
        if (!guest_cycle_profile_get(n, &s) || s.frame < frame_lo || s.frame > frame_hi) continue;
        // Only the first letter of the key counts, and an unknown letter groups by fn: "disp" and
        // "depth" both select s.disp.
        const uint32_t v = k == 'b' ? s.block : k == 'r' ? s.ra : k == 'n' ? s.native : k == 'd' ? s.disp : s.fn;
        ++rows;
        weight += s.weight;
        // Dividing by 4 drops the bits that are equal for aligned addresses: 0x80010000 starts at
        // slot 0, 0x80010004 at slot 14769.
        const uint32_t h = (v / 4) * 0x9E3779B1u;
        bool placed = false;
        // At most 64 slots are tried. Past that the weight goes to drops; it is already in the
        // total, so the shares stay relative to all samples counted.
        for (uint32_t p = 0; p < 64; ++p) {
            KeyEntry& e = table[(h + p) % kSlots];
            // A newly claimed slot falls through to the match below, which adds its first weight.
            if (!e.used) {
                e.used = 1;
                e.addr = v;
            }
            if (e.addr == v) {
                e.weight += s.weight;
                placed = true;
                break;
            }
        }
        if (!placed) drops += s.weight;
    }
    const char* key_name = k == 'b' ? "block" : k == 'r' ? "ra" : k == 'n' ? "native" : k == 'd' ? "disp" : "fn";
    size_t pos = 0;
    diag_append(buf, cap, &pos, "{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", header,
                key_name, (unsigned long long)rows, (unsigned long long)weight, (unsigned long long)drops);
    // Selection of the heaviest slots: repeated scans (top is at most 256).
    for (int t = 0; t < top; ++t) {
        // Finds the heaviest slot not picked yet; on equal weights the lower slot wins.
        int best = -1;
        for (uint32_t i = 0; i < kSlots; ++i)
            if (table[i].used == 1 && (best < 0 || table[i].weight > table[best].weight)) best = static_cast<int>(i);
        if (best < 0) break;
        table[best].used = 2;
        // A weight of 300 out of 1200 prints as 0.2500; the test avoids dividing by zero.
        const double share = weight ? static_cast<double>(table[best].weight) / static_cast<double>(weight) : 0.0;
        diag_append(buf, cap, &pos, "%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", t ? "," : "",
                    table[best].addr, (unsigned long long)table[best].weight, share);
    }
    diag_append(buf, cap, &pos, "]}");
    debug_server_send_line(buf);
    std::free(buf);
    std::free(table);
}

// The reply is fixed and empty, as starvation_ring_total returns 0 and the heartbeat records
// nothing.
void handle_starv_ring(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[]}", id,
                          (unsigned long long)starvation_ring_total(), 0);
}

}  // extern "C"

// The end is read once, so samples arriving during the walk are left out. Samples overwritten
// meanwhile are skipped, which can leave gaps in seq. Either output pointer may be null.
std::string guest_cycle_profile_csv(uint32_t frame_lo, uint32_t frame_hi, uint64_t* out_rows, uint64_t* out_weight) {
    std::string out = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n";
    uint64_t rows = 0, weight = 0;
    const uint64_t end = guest_cycle_profile_total();
    for (uint64_t n = guest_cycle_profile_oldest(); n < end; ++n) {
        GcpSample s;
        if (!guest_cycle_profile_get(n, &s) || s.frame < frame_lo || s.frame > frame_hi) continue;
        char row[160];
        // The last five columns are written as eight hex digits without 0x, the others in decimal.
        std::snprintf(row, sizeof row, "%llu,%llu,%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", (unsigned long long)n,
                      (unsigned long long)s.cycle, s.frame, s.weight, s.phase, s.flags, s.block, s.fn, s.ra, s.native,
                      s.disp);
        out += row;
        ++rows;
        weight += s.weight;
    }
    if (out_rows) *out_rows = rows;
    if (out_weight) *out_weight = weight;
    return out;
}
