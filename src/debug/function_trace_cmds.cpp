// The function rings, the dispatch-unique table and the BIOS-call ring are this file's. The
// kernel-call hook records into the BIOS-call ring; nothing records into the function rings or
// the unique table, so their replies say they are not recorded. The other rings read here
// belong to the dispatcher and the host.
#include "debug/function_trace_cmds.h"
#include "debug/debug_history.h"
#include "debug/interp_debug_cmds.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bios_dispatch.h"
#include "core/dispatch_miss.h"
#include "core/fntrace.h"
#include "machine/crash_trace.h"
#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "machine/dispatch_trace.h"
#include "debug/freeze_dump_sections.h"
#include "debug/trace_reply.h"
#include "host/telemetry.h"
#include "machine/traps.h"
#include "platform/env.h"

using cvx::debug::clamp_int;
using cvx::debug::hex_key;
using cvx::debug::num_key;
using cvx::debug::DumpBuf;

namespace {

using ull = unsigned long long;

// Slot numbers below are taken modulo these capacities. kBiosUnique has to stay 2048 as long as
// psx_bioscall_record masks its slot with 0x7FF: a larger table would have slots the probe cannot
// reach, a smaller one would be indexed past its end.
constexpr uint32_t kFnCap = 262144;
constexpr uint32_t kBiosCap = 65536;
constexpr uint32_t kBiosUnique = 2048;

// One slot of the entry ring. seq is the record's own number, which lets a reader tell a current
// slot from a leftover one; exit_seq points at the matching FnExit, whose entry_seq points back.
struct FnEntry {
    uint64_t seq, exit_seq;
    uint32_t func, ra, a0, a1, a2, a3, t1, s0, s1, s2, s3, depth, frame;
};
struct FnExit {
    uint64_t seq, entry_seq;
    uint32_t func, v0, v1, depth, frame;
};
// One kernel call as psx_bioscall_record saw it: the arguments plus the function, frame and
// exception state current at that moment.
struct BiosCall {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
};
// A call counter keyed by table and index together. A count of 0 marks a free slot, since 0 is a
// possible value for both key fields.
struct BiosUnique {
    uint32_t table, index;
    uint64_t count;
};

// Both stay null until function_trace_server_started allocates them, so the dump code tests its
// pointer first.
FnEntry* s_fn_entry = nullptr;
FnExit* s_fn_exit = nullptr;
// Totals as well as next numbers: record n lives in slot n % kFnCap, and once a total passes
// kFnCap only the last kFnCap numbers can still be read.
uint64_t s_fn_entry_seq = 0, s_fn_exit_seq = 0;
int32_t s_fn_stack_top = 0;
uint64_t s_fn_unmatched_returns = 0, s_fn_stack_overflows = 0, s_fn_tail_calls = 0, s_fn_direct_seen = 0,
         s_fn_direct_no_cpu = 0, s_fn_direct_filtered = 0;
int32_t s_fn_trace_active = 0;
uint32_t s_fn_trace_filter_lo = 0, s_fn_trace_filter_hi = 0xFFFFFFFFu;

// Open-addressed set of dispatch targets with 0 as the free marker; its 4096 slots match the 0xFFF
// mask in dispatch_unique_has.
uint32_t s_dispatch_unique[4096];

// Static storage, unlike the function rings, so calls can be recorded before the debug server
// starts.
BiosCall s_bioscall_ring[kBiosCap];
uint64_t s_bioscall_seq = 0;
BiosUnique s_bioscall_unique[kBiosUnique];
uint32_t s_bioscall_unique_count = 0;

// The window a function dump asks for. The dump loops treat both ranges as half-open, so hi and
// addr_hi themselves are left out.
struct FnDumpKeys {
    uint64_t lo, hi;
    uint32_t addr_lo, addr_hi;
    int count;
};

FnDumpKeys fn_dump_parse(const char* line, uint64_t total) {
    // Defaults first, then the request's keys over them. The test before the subtraction keeps the
    // unsigned value from wrapping: a total of 5000 gives lo 0, a total of 2000000 gives 951424.
    // That default reaches further back than the ring's 262144 slots, so the callers' clamp to the
    // oldest held record decides in practice.
    FnDumpKeys k{total > 1048576 ? total - 1048576 : 0, total, 0, 0xFFFFFFFFu, 256};
    num_key(line, "seq_lo", &k.lo);
    num_key(line, "seq_hi", &k.hi);
    hex_key(line, "addr_lo", &k.addr_lo);
    hex_key(line, "addr_hi", &k.addr_hi);
    // Bounds the reply, as both dump handlers size their buffer from count.
    k.count = clamp_int(json_get_int(line, "count", 256), 1, 2048);
    return k;
}

// Linear probing from the word address: 0x80010008 shifts to 0x20004002 and starts at slot 2. A
// zero slot ends the search, which is right only while entries are not removed singly. The loop
// bound ends it when the table is full.
bool dispatch_unique_has(uint32_t pc) {
    // 0 is the free marker, so a lookup of it would match an empty slot.
    if (pc == 0) return false;
    uint32_t slot = (pc >> 2) & 0xFFFu;
    for (int i = 0; i < 4096; ++i, slot = (slot + 1) & 0xFFFu) {
        if (s_dispatch_unique[slot] == pc) return true;
        if (s_dispatch_unique[slot] == 0) return false;
    }
    return false;
}

void send_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }

// One function-entry record; the dump (full) adds the call depth and the matching exit.
void add_fn_entry(DumpBuf& b, bool comma, const FnEntry& e, bool full) {
    // The object is left open here; one of the two branches below adds the remaining fields and
    // the closing brace.
    b.add("%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
          "\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\",\"s3\":\"0x%08X\"",
          comma ? "," : "", (ull)e.seq, e.func, e.ra, e.a0, e.a1, e.a2, e.a3, e.t1, e.s0, e.s1, e.s2, e.s3);
    if (full)
        b.add(",\"depth\":%u,\"frame\":%u,\"exit_seq\":%llu}", e.depth, e.frame, (ull)e.exit_seq);
    else
        b.add(",\"frame\":%u}", e.frame);
}

}  // namespace

extern "C" {

// A second start keeps the rings it finds, with their records, and resets the counters and the
// filter. If an allocation fails the pointer stays null and the dumps answer that the ring is not
// initialized.
void function_trace_server_started(void) {
    if (!s_fn_entry) s_fn_entry = static_cast<FnEntry*>(std::calloc(kFnCap, sizeof(FnEntry)));
    if (!s_fn_exit) s_fn_exit = static_cast<FnExit*>(std::calloc(kFnCap, sizeof(FnExit)));
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn_stack_top = 0;
    s_fn_unmatched_returns = s_fn_stack_overflows = s_fn_tail_calls = 0;
    s_fn_direct_seen = s_fn_direct_no_cpu = s_fn_direct_filtered = 0;
    // The filter goes back to off and full range before the environment is read, so each early
    // return below leaves that state behind.
    s_fn_trace_active = 0;
    s_fn_trace_filter_lo = 0;
    s_fn_trace_filter_hi = 0xFFFFFFFFu;
    const auto env = cvx::platform::env_get("PSX_FN_FILTER");
    if (!env || env->empty()) return;
    // "lo" separator "hi": one of : ; , - with optional blanks around it.
    const char* s = env->c_str();
    char* end = nullptr;
    // Base 0 takes hex with 0x, octal with a leading 0, or decimal, so 0x80010000:0x80020000 gives
    // lo 0x80010000 and hi 0x80020000.
    const unsigned long lo = std::strtoul(s, &end, 0);
    // No digits were consumed, so the text does not start with a number.
    if (end == s) return;
    const char* p = end;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != ':' && *p != ';' && *p != ',' && *p != '-') return;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
    char* end2 = nullptr;
    const unsigned long hi = std::strtoul(p, &end2, 0);
    // An empty or reversed range is refused together with a missing second number. Nothing has
    // been stored yet, so a refused text cannot leave half a filter.
    if (end2 == p || lo >= hi) return;
    s_fn_trace_filter_lo = static_cast<uint32_t>(lo);
    s_fn_trace_filter_hi = static_cast<uint32_t>(hi);
    s_fn_trace_active = 1;
}

// Writes the call into the ring, then counts it under its table and index. The two are
// independent: the ring forgets old calls, while the counts are kept for the life of the process.
void psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                         uint32_t a3, uint32_t ra) {
    // The record takes the number before the increment, so record n sits in slot n % kBiosCap;
    // call 65536 overwrites call 0.
    s_bioscall_ring[s_bioscall_seq % kBiosCap] =
        BiosCall{s_bioscall_seq, table, index, func, a0, a1, a2, a3, ra, g_debug_current_func_addr,
                 static_cast<uint32_t>(s_frame_count), static_cast<uint8_t>(psx_get_in_exception() ? 1 : 0)};
    ++s_bioscall_seq;
    // The multiplication spreads neighbouring indexes over the table, and the XOR separates equal
    // indexes in different tables: index 1 starts at slot 0x199 for table 0xA0 and at 0x19D for
    // table 0xB0.
    uint32_t slot = ((index * 0x9E3779B1u) ^ (table >> 2)) & 0x7FFu;
    for (uint32_t i = 0; i < kBiosUnique; ++i, slot = (slot + 1) & 0x7FFu) {
        BiosUnique& u = s_bioscall_unique[slot];
        // The count is tested first because a free slot's zeroed key would otherwise match table
        // 0, index 0.
        if (u.count && u.table == table && u.index == index) {
            ++u.count;
            return;
        }
        // Entries are not removed, so the first free slot proves the pair is new. When all 2048
        // slots hold other pairs the loop runs out, and the call is in the ring but not counted
        // here.
        if (!u.count) {
            u = BiosUnique{table, index, 1};
            ++s_bioscall_unique_count;
            return;
        }
    }
}

// Fills in a constant profile: no value comes from recorded state, and the frames list is empty.
int ce_profile_json(char* buf, int size) {
    const int n = std::snprintf(buf, static_cast<size_t>(size),
                                "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
                                "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
                                4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    // snprintf returns the length it needed, so a cut text is reported as the size - 1 characters
    // that fitted.
    return n < size ? n : size - 1;
}

// Prints the held stack samples oldest first. The text is built in a DumpBuf and then copied, so a
// DumpBuf without memory yields an empty string.
int stack_profile_json(char* buf, int size) {
    DumpBuf b(static_cast<size_t>(size));
    const uint32_t count = g_stack_prof_seq < PSX_STACK_PROF_ENTRIES ? g_stack_prof_seq : PSX_STACK_PROF_ENTRIES;
    b.add("{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[", g_stack_frame_now,
          g_stack_used_now_kb, g_stack_used_max_kb, 128u, count);
    // Stops with 48 bytes to spare, enough for another sample and the closing brackets, so a short
    // buffer loses the newest samples and not the end of the JSON.
    for (uint32_t i = 0; i < count && b.left() > 48; ++i) {
        // seq - count is the oldest sample held; adding i walks forward and the modulo wraps the
        // number into the ring.
        const PsxStackProfEntry& e = g_stack_prof[(g_stack_prof_seq - count + i) % PSX_STACK_PROF_ENTRIES];
        b.add("%s{\"f\":%u,\"kb\":%u}", i ? "," : "", e.frame, e.used_kb);
    }
    b.add("]}");
    std::snprintf(buf, static_cast<size_t>(size), "%s", b.p ? b.p : "");
    return static_cast<int>(std::strlen(buf));
}

// ---- function entry and exit rings ----

void handle_fn_filter(int id, const char* line) {
    // The keys are read straight into the live bounds and the trace is then switched on, so the
    // reply shows the values now in force.
    hex_key(line, "lo", &s_fn_trace_filter_lo);
    hex_key(line, "hi", &s_fn_trace_filter_hi);
    s_fn_trace_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":%d}", id,
                          s_fn_trace_filter_lo, s_fn_trace_filter_hi, s_fn_trace_active);
}

// Drops the flag alone: bounds, counters and records stay, so the rings can still be dumped
// afterwards.
void handle_fn_disable(int id, const char*) {
    s_fn_trace_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

// Restarts the numbering at 0 and hands both rings over for zeroing; the filter bounds and the
// active flag are kept.
void handle_fn_clear(int id, const char*) {
    s_fn_entry_seq = s_fn_exit_seq = 0;
    s_fn_stack_top = 0;
    s_fn_unmatched_returns = s_fn_stack_overflows = s_fn_tail_calls = 0;
    s_fn_direct_seen = s_fn_direct_no_cpu = s_fn_direct_filtered = 0;
    // The byte counts have to match the calloc calls in function_trace_server_started.
    debug_ring_zero_release(s_fn_entry, sizeof(FnEntry) * kFnCap);
    debug_ring_zero_release(s_fn_exit, sizeof(FnExit) * kFnCap);
    send_ok(id);
}

// Reads no ring memory, so it answers even when the rings were not allocated.
void handle_fn_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":%llu,\"exit_total\":%llu,\"stack_top\":%d,"
                          "\"unmatched_returns\":%llu,\"stack_overflows\":%llu,\"tail_calls\":%llu,\"entry_capacity\":%u,"
                          "\"exit_capacity\":%u,\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,"
                          "\"direct_seen\":%llu,\"direct_no_cpu\":%llu,\"direct_filtered\":%llu}",
                          id, (ull)s_fn_entry_seq, (ull)s_fn_exit_seq, s_fn_stack_top, (ull)s_fn_unmatched_returns,
                          (ull)s_fn_stack_overflows, (ull)s_fn_tail_calls, kFnCap, kFnCap, s_fn_trace_filter_lo,
                          s_fn_trace_filter_hi, s_fn_trace_active, (ull)s_fn_direct_seen, (ull)s_fn_direct_no_cpu,
                          (ull)s_fn_direct_filtered);
}

// Prints the overlap of three ranges: what the request asks for, what has been recorded and what
// the ring still holds. Records come oldest first, so when count cuts the list the earliest
// matches are the ones returned.
void handle_fn_entry_dump(int id, const char* line) {
    if (cvx::debug::refuse_missing(id, s_fn_entry, "not initialized")) return;
    const uint64_t total = s_fn_entry_seq, oldest = cvx::debug::ring_oldest(total, kFnCap);
    const FnDumpKeys k = fn_dump_parse(line, total);
    // 640 bytes a record is ample: a full one takes under 300 characters even with the widest
    // numbers.
    const size_t cap = static_cast<size_t>(k.count) * 640 + 256;
    DumpBuf b(cap);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id, (ull)total,
          (ull)oldest, (ull)k.lo, (ull)k.hi);
    int emitted = 0;
    const uint64_t end = k.hi < total ? k.hi : total;
    // With 300000 entries recorded the ring holds 37856 to 299999, and a lower seq_lo is raised to
    // that start. count limits the records printed, not those looked at, so a narrow address range
    // may scan the whole window. The room test keeps space for the closing text.
    for (uint64_t s = k.lo > oldest ? k.lo : oldest; s < end && emitted < k.count && b.left() > 640; ++s) {
        const FnEntry& e = s_fn_entry[s % kFnCap];
        if (e.func < k.addr_lo || e.func >= k.addr_hi) continue;
        add_fn_entry(b, emitted != 0, e, true);
        ++emitted;
    }
    b.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
}

// Takes the newest records without an address filter and prints them oldest first, without depth
// or exit_seq.
void handle_fn_entry_tail(int id, const char* line) {
    if (cvx::debug::refuse_missing(id, s_fn_entry, "not initialized")) return;
    const int count = clamp_int(json_get_int(line, "count", 64), 1, 256);
    const uint64_t total = s_fn_entry_seq, held = total < kFnCap ? total : kFnCap;
    const uint64_t n = held < static_cast<uint64_t>(count) ? held : static_cast<uint64_t>(count);
    DumpBuf b(static_cast<size_t>(count) * 640 + 256);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    int emitted = 0;
    // n is at most total, so total - n cannot wrap; with 1000 recorded and count 64 this runs from
    // 936 to 999.
    for (uint64_t s = total - n; s < total; ++s) {
        const FnEntry& e = s_fn_entry[s % kFnCap];
        // A slot that does not carry the number it should is skipped, so emitted can be smaller
        // than the requested count.
        if (e.seq != s) continue;
        add_fn_entry(b, emitted != 0, e, false);
        ++emitted;
    }
    b.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
}

// Same windowing as handle_fn_entry_dump, over a ring with numbering of its own: seq_lo and seq_hi
// here are exit numbers, and entry_seq leads back to the entry.
void handle_fn_exit_dump(int id, const char* line) {
    if (cvx::debug::refuse_missing(id, s_fn_exit, "not initialized")) return;
    const uint64_t total = s_fn_exit_seq, oldest = cvx::debug::ring_oldest(total, kFnCap);
    const FnDumpKeys k = fn_dump_parse(line, total);
    DumpBuf b(static_cast<size_t>(k.count) * 512 + 256);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id, (ull)total,
          (ull)oldest, (ull)k.lo, (ull)k.hi);
    int emitted = 0;
    const uint64_t end = k.hi < total ? k.hi : total;
    // The room test uses the same 512 bytes a record that sized the buffer; change the two
    // together.
    for (uint64_t s = k.lo > oldest ? k.lo : oldest; s < end && emitted < k.count && b.left() > 512; ++s) {
        const FnExit& e = s_fn_exit[s % kFnCap];
        if (e.func < k.addr_lo || e.func >= k.addr_hi) continue;
        b.add("%s{\"seq\":%llu,\"entry_seq\":%llu,\"func\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"depth\":%u,"
              "\"frame\":%u}",
              emitted ? "," : "", (ull)e.seq, (ull)e.entry_seq, e.func, e.v0, e.v1, e.depth, e.frame);
        ++emitted;
    }
    b.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
}

// ---- the dispatcher's function-entry trace ----

void handle_fntrace_arm(int id, const char* line) {
    // Read as every address key is: a target that is no address ("0xZZ") is refused by name, not
    // armed as whatever its leading digits made.
    uint32_t target = 0;
    // Two errors are told apart: a number noted as malformed gets its own text, otherwise the
    // target is reported missing.
    if (!json_get_hex_u32(line, "target", &target)) {
        char bad[96];
        debug_server_send_error(id, debug_request_bad_number(bad, sizeof bad) ? bad : "missing target");
        return;
    }
    // Target 0 is handed on as well, but the reply then is the bare ok, without target or armed
    // count.
    fntrace_arm(target);
    if (target == 0) {
        send_ok(id);
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%u}", id, target, fntrace_arm_count());
}

void handle_fntrace_arm_clear(int id, const char*) {
    fntrace_arm_clear();
    send_ok(id);
}

void handle_fntrace_armed(int id, const char*) {
    DumpBuf b(2048);
    const uint32_t n = fntrace_arm_count();
    b.add("{\"id\":%d,\"ok\":true,\"count\":%u,\"targets\":[", id, n);
    for (uint32_t i = 0; i < n; ++i) b.add("%s\"0x%08X\"", i ? "," : "", fntrace_arm_get(i));
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_fntrace_clear(int id, const char*) {
    // Only the count goes back. The records stay in memory but out of reach, since
    // handle_fntrace_dump reads nothing at or above the total.
    g_fntrace_seq = 0;
    send_ok(id);
}

// Works in two directions. With seq_lo or seq_hi the records of that range come in ascending
// order; with neither, the newest come first, so a plain request shows the latest calls.
void handle_fntrace_dump(int id, const char* line) {
    uint32_t tlo = 0, thi = 0xFFFFFFFFu;
    hex_key(line, "target_lo", &tlo);
    hex_key(line, "target_hi", &thi);
    uint64_t seq_lo = 0, seq_hi = 0;
    const bool has_lo = num_key(line, "seq_lo", &seq_lo), has_hi = num_key(line, "seq_hi", &seq_hi);
    const int count = clamp_int(json_get_int(line, "count", 256), 1, static_cast<int>(FNTRACE_RING));
    const uint64_t total = g_fntrace_seq, avail = total < FNTRACE_RING ? total : FNTRACE_RING;
    constexpr size_t kBuf = 4u << 20;
    DumpBuf b(kBuf);
    if (b.refuse_oom(id)) return;
    uint64_t lo = 0, hi = 0;
    const bool forward = has_lo || has_hi;
    if (forward) {
        // A seq_hi of 0 or past the total means up to the end. seq_lo is raised to the oldest held
        // record, and a start beyond the end collapses to an empty range. With 100 records held,
        // 40 and 60 select 40 to 59.
        hi = (has_hi && seq_hi >= 1 && seq_hi <= total) ? seq_hi : total;
        lo = seq_lo > total - avail ? seq_lo : total - avail;
        if (lo > hi) lo = hi;
    }
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"target_lo\":\"0x%08X\","
          "\"target_hi\":\"0x%08X\",\"armed\":%u,\"entries\":[",
          id, (ull)total, (ull)avail, (ull)lo, (ull)hi, tlo, thi, fntrace_arm_count());
    int emitted = 0;
    // Shared by both directions; a record outside the target range is neither printed nor counted
    // towards count.
    auto visit = [&](uint64_t s) {
        const FntraceEntry& e = g_fntrace_ring[s % FNTRACE_RING];
        if (e.target < tlo || e.target >= thi) return;
        b.add("%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
              "\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
              emitted ? "," : "", (ull)s, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp, e.frame);
        ++emitted;
    };
    if (forward) {
        // 0x3FFF00 is 256 bytes below the end of the 4 MiB buffer, room for one more record of
        // under 200 characters and the closing text.
        for (uint64_t s = lo; s < hi && emitted < count && b.pos <= 0x3FFF00u; ++s) visit(s);
    } else {
        // k counts back from the newest record, total - 1; k < avail keeps the subtraction from
        // passing 0.
        for (uint64_t k = 0; k < avail && emitted < count && b.pos <= 0x3FFF00u; ++k) visit(total - 1 - k);
    }
    b.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(b.p);
}

// ---- dispatch ----

// The dispatcher's last targets, oldest first (the same tail the run report and disp_ring show).
void handle_dispatch_tail(int id, const char* line) {
    int count = json_get_int(line, "count", static_cast<int>(FNTRACE_DISP_TAIL));
    // A count below 1 or above the limit is replaced by the full tail, so 0 gives the most
    // addresses, not the fewest.
    if (count < 1 || count > static_cast<int>(FNTRACE_DISP_TAIL)) count = static_cast<int>(FNTRACE_DISP_TAIL);
    const uint64_t total = crash_trace_dispatch_seq_get();
    const uint64_t n = total < static_cast<uint64_t>(count) ? total : static_cast<uint64_t>(count);
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"total\":" + std::to_string(total) +
                      ",\"count\":" + std::to_string(n) + ",\"addrs\":[";
    // The longest piece, a comma and a quoted address, is 13 characters plus the terminator.
    char b[16];
    for (uint64_t q = total - n; q < total; ++q) {
        std::snprintf(b, sizeof b, "%s\"0x%08X\"", q == total - n ? "" : ",", crash_trace_dispatch_ring_get(q));
        out += b;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_dispatch_check(int id, const char* line) {
    uint64_t a = 0;
    // A missing addr becomes 0, for which dispatch_unique_has answers false, so the reply says not
    // found instead of failing.
    const uint32_t addr = json_get_u64(line, "addr", &a) ? static_cast<uint32_t>(a) : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":%llu}", id, addr,
                          dispatch_unique_has(addr) ? "true" : "false", 0ull);
}

void handle_dispatch_stats(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%d,"
                          "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                          id, (ull)g_dispatch_static_hits, (ull)psx_unknown_dispatch_total(),
                          static_cast<int>(s_unknown_unique_count), (ull)psx_segment_miss_total(), psx_segment_miss_unique());
}

void handle_segment_misses(int id, const char* line) {
    // Without a positive tail the reply is a summary of up to 200 rows; with one it lists single
    // misses, oldest first, from the newest 4096 at most.
    const int tail = json_get_int(line, "tail", 0);
    DumpBuf b(512u << 10);
    if (b.refuse_oom(id)) return;
    const uint64_t total = psx_segment_miss_total();
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (ull)total, psx_segment_miss_unique());
    if (tail < 1) {
        uint32_t pcs[200], homes[200], kinds[200];
        uint64_t counts[200];
        const uint32_t n = psx_segment_miss_summary(pcs, homes, counts, kinds, 200);
        b.add("\"summary\":[");
        for (uint32_t i = 0; i < n; ++i)
            b.add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i], homes[i],
                  (ull)counts[i], psx_segment_miss_kind_name(kinds[i]));
    } else {
        uint64_t n = static_cast<uint64_t>(tail);
        if (n > total) n = total;
        if (n > 4096) n = 4096;
        b.add("\"tail\":%llu,\"entries\":[", (ull)n);
        // s is the miss number; k only singles out the first entry, which takes no comma.
        for (uint64_t s = total - n, k = 0; s < total; ++s, ++k) {
            const PsxSegmentMiss m = psx_segment_miss_get(static_cast<uint32_t>(s));
            b.add("%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,"
                  "\"kind\":\"%s\"}",
                  k ? "," : "", (ull)m.seq, m.pc, m.home, m.ra, m.sp, m.frame, psx_segment_miss_kind_name(m.kind));
        }
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_unknown_dispatch_log(int id, const char* line) {
    // Chooses between the same two shapes as handle_segment_misses, with the tail limited by the
    // ring's size.
    const int tail = json_get_int(line, "tail", 0);
    DumpBuf b(2u << 20);
    if (b.refuse_oom(id)) return;
    const uint64_t total = psx_unknown_dispatch_total();
    if (tail < 1) {
        b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"summary\":[", id, (ull)total,
              static_cast<int>(s_unknown_unique_count));
        uint32_t phys[200];
        uint64_t counts[200];
        const int n = psx_unknown_dispatch_take_summary(phys, counts, 200);
        for (int i = 0; i < n && b.pos <= 0x1FFF80u; ++i)
            b.add("%s{\"phys\":\"0x%08X\",\"count\":%llu}", i ? "," : "", phys[i], (ull)counts[i]);
    } else {
        uint64_t n = static_cast<uint64_t>(tail);
        // Clamped to the ring and to the total, so total - n cannot wrap and no number older than
        // the ring is asked for.
        if (n > PSX_UNKNOWN_DISPATCH_RING) n = PSX_UNKNOWN_DISPATCH_RING;
        if (n > total) n = total;
        b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"tail\":%d,\"entries\":[", id, (ull)total,
              static_cast<int>(s_unknown_unique_count), static_cast<int>(n));
        int k = 0;
        // At least 256 bytes are free at the start of each pass; a record needs at most 142
        // characters, so the closing text still fits.
        for (uint64_t s = total - n; s < total && b.pos < 2096897u; ++s, ++k) {
            const PsxUnknownDispatch u = psx_unknown_dispatch_get(s);
            b.add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                  "\"frame\":%u}",
                  k ? "," : "", (ull)s, u.addr, u.phys, u.ra, u.a0, u.a1, u.frame);
        }
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_bioscall_dump(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 0);
    // A negative index, the default, matches all calls. The table filter depends on whether the
    // key was given instead, so table 0 can be asked for.
    const int index = json_get_int(line, "index", -1);
    uint64_t tb = 0;
    const bool by_table = json_get_u64(line, "table", &tb) != 0;
    const uint32_t table = by_table ? static_cast<uint32_t>(tb) : 0;
    DumpBuf b(2u << 20);
    if (b.refuse_oom(id)) return;
    auto pass = [&](uint32_t t, uint32_t i) {
        return (index < 0 || i == static_cast<uint32_t>(index)) && (!by_table || t == table);
    };
    if (tail < 1) {
        b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id, (ull)s_bioscall_seq,
              static_cast<int>(s_bioscall_unique_count));
        int k = 0;
        // Counts come in hash-slot order, not sorted by index or count, and free slots are passed
        // over.
        for (uint32_t i = 0; i < kBiosUnique && b.pos <= 0x1FFF00u; ++i) {
            const BiosUnique& u = s_bioscall_unique[i];
            if (!u.count || !pass(u.table, u.index)) continue;
            b.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", k++ ? "," : "", u.table, u.index, (ull)u.count);
        }
    } else {
        const uint64_t total = s_bioscall_seq, held = total < kBiosCap ? total : kBiosCap;
        // The window is fixed before filtering: with enough calls held, tail 100 and index 5 look
        // at the last 100 calls and print just the matches, while the reply's tail field still
        // says 100.
        uint64_t n = static_cast<uint64_t>(tail) < kBiosCap ? static_cast<uint64_t>(tail) : kBiosCap;
        if (held < n) n = held;
        b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id, (ull)total, static_cast<int>(n));
        int k = 0;
        // The walk goes from old to new, so when it reaches the last 512 bytes of the buffer it is
        // the newest calls that are left out.
        for (uint64_t s = total - n; s < total && b.pos <= 0x1FFE00u; ++s) {
            const BiosCall& c = s_bioscall_ring[s % kBiosCap];
            if (!pass(c.table, c.index)) continue;
            b.add("%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                  "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                  k++ ? "," : "", (ull)c.seq, c.table, c.index, c.func, c.a0, c.a1, c.a2, c.a3, c.ra, c.current_func, c.in_exc,
                  c.frame);
        }
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_ce_profile(int id, const char*) {
    char buf[512];
    ce_profile_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, buf);
}

void handle_stack_profile(int id, const char*) {
    // Static storage keeps this buffer, 32 bytes a sample, off the stack. Two calls at once would
    // share it, so the handler must run on one thread at a time.
    static char buf[PSX_STACK_PROF_ENTRIES * 32 + 256];
    stack_profile_json(buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, buf);
}

}  // extern "C"

extern "C" {

uint64_t function_trace_entry_total(void) { return s_fn_entry_seq; }

// Returns 1 and sets func when record seq is still held, otherwise 0 with func untouched. func
// must not be null.
int function_trace_entry_func(uint64_t seq, uint32_t* func) {
    // The last test keeps the number within one ring length: with 300000 recorded, 37856 is
    // accepted and 37855 refused.
    if (!s_fn_entry || seq >= s_fn_entry_seq || s_fn_entry_seq - seq > kFnCap) return 0;
    const FnEntry& e = s_fn_entry[seq % kFnCap];
    if (e.seq != seq) return 0;
    *func = e.func;
    return 1;
}

}  // extern "C"

// ---- freeze dump section (heartbeat thread) ----

extern "C" {

void debug_server_freeze_dump_fn_entry_json(FILE* f, uint32_t cap) {
    // The pointer is loaded once and the total is read only if it is set; without a ring the
    // section is written with a total of 0.
    const FnEntry* ring = __atomic_load_n(&s_fn_entry, __ATOMIC_ACQUIRE);
    const uint64_t total = ring ? __atomic_load_n(&s_fn_entry_seq, __ATOMIC_RELAXED) : 0;
    // Formats straight into the file, without the DumpBuf the request handlers use.
    const auto print = [](FILE* out, const FnEntry& e, const char* comma) {
        std::fprintf(out,
                     "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                     "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                     comma, (ull)e.seq, e.func, e.ra, e.a0, e.a1, e.a2, e.a3, e.t1, e.frame);
    };
    cvx::debug::write_section(f, ring, total, kFnCap, cap, print);
}

}  // extern "C"
