// The parity trace: every dispatched guest function and every thread yield with the watched
// thread's state and the watched words, frozen at the trigger; and the device trace of every
// interrupt raise. Both sit on hot paths and return after one flag test while disarmed.
#include "debug/parity_trace.h"
#include "debug/debug_history.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/dispatch_switches.h"
#include "machine/debug_hooks.h"
#include "machine/ram_store_switches.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "machine/dispatch_trace.h"
#include "machine/event_trace.h"
#include "debug/trace_reply.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"

using cvx::debug::clamp_int;
using cvx::debug::DumpBuf;

namespace {

using ull = unsigned long long;

// Ring sizes in records. A record with number seq lives at seq % cap, so once a ring is full the
// next record replaces the oldest.
constexpr uint32_t kParityCap = 131072;
constexpr uint32_t kDeviceCap = 1048576;
// 12 MiB for one reply. The dump loops stop 2048 or 256 bytes short of it, so the last record and
// the closing brackets still fit.
constexpr size_t kReplyBytes = 12u << 20;

// One parity record. w holds the watched words as read when the record is made, while wwpc, wwcy,
// wwf and wwt tell who last stored to each of them: pc, cycle, frame and thread.
struct ParityTraceEntry {
    uint64_t seq;
    uint32_t frame, kind;
    uint64_t cycle;
    uint32_t cur_tcb, pc, ra, sp, epc, state, target;
    uint32_t w[6], wwpc[6];
    uint64_t wwcy[6];
    uint32_t wwf[6], wwt[6];
};

// The last store noted for one watched word; all zero until a store hits it after a config or
// reset.
struct WatchSlot {
    uint32_t pc;
    uint64_t cycle;
    uint32_t frame, tcb;
};

struct DeviceTraceEntry {
    uint64_t seq, cycle;
    uint32_t frame, src, detail;
};

// A zero s_tcb means no thread filter, a zero s_trigger means no freeze, and a zero watch address
// marks an unused word.
uint32_t s_tcb = 0, s_trigger = 0, s_watch[6] = {};
int s_epc_off = 0, s_state_off = 0, s_watch_count = 0;
WatchSlot s_slots[6];
// The thread seen by the latest parity_trace_record call, even one the filter then dropped. Stores
// are noted without a guest context, so this is what names their thread.
uint32_t s_last_tcb = 0;
int s_frozen = 0;
// Counts every record since the last reset and is not capped: at 131073 the newest record sits in
// slot 0, over the one with seq 0.
uint64_t s_parity_count = 0;
ParityTraceEntry s_parity[kParityCap];

int s_device_armed = 0;
uint64_t s_device_count = 0;
DeviceTraceEntry s_device[kDeviceCap];

uint32_t read_guest(CPUState*, uint32_t addr) { return psx_read_word(addr); }

// The newest min(n, count, cap) records of a ring, oldest first.
template <typename T>
std::vector<T> newest(const T* ring, uint64_t count, uint64_t cap, uint64_t n) {
    // With count 131080, cap 131072 and n 3 this gives seq 131077 to 131079, read from slots 5 to
    // 7. An n larger than what is held shrinks to it, so count - n cannot go below zero.
    const uint64_t held = count < cap ? count : cap;
    if (n > held) n = held;
    std::vector<T> out;
    out.reserve(n);
    for (uint64_t s = count - n; s < count; ++s) out.push_back(ring[s % cap]);
    return out;
}

// "arm" acts on 0 and 1 only.
void apply_arm(const char* line, void (*arm)(int)) {
    // A missing "arm" reads as -1 and changes nothing, so a bare ctl command is a plain status
    // query.
    const int a = json_get_int(line, "arm", -1);
    if (a == 0 || a == 1) arm(a);
}

// Only two dispatch records can be merged, and pc, target and the writer fields are not compared:
// a run may span different functions while the watched thread's epc and state and the six words
// stand still.
bool same_run(const ParityTraceEntry& a, const ParityTraceEntry& b) {
    return a.kind == 0 && b.kind == 0 && a.epc == b.epc && a.state == b.state && std::memcmp(a.w, b.w, sizeof a.w) == 0;
}

}  // namespace

extern "C" {

const char* parity_kind_str(uint32_t kind) {
    static const char* const names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    // The last name, 6, is set by the recorder itself when the trigger hits. A negative kind
    // becomes a large unsigned value and prints "?".
    return kind < 7 ? names[kind] : "?";
}

const char* device_source_str(uint32_t src) {
    static const char* const names[] = {"vblank", "gpu",  "cdrom", "dma", "timer0", "timer1",
                                        "timer2", "sio0", "sio1",  "spu", "pio"};
    return src < 11 ? names[src] : "?";
}

// Sets what to watch and forgets the noted writers, since a slot belongs to the address at the
// same index. The ring, its count, the armed flag and a freeze are left as they are; a null watch
// list means no words.
void parity_trace_config(uint32_t tcb, uint32_t trigger, int epc_offset, int state_offset, const uint32_t* watch,
                         int watch_count) {
    s_tcb = tcb;
    s_trigger = trigger;
    s_epc_off = epc_offset;
    s_state_off = state_offset;
    s_watch_count = watch ? clamp_int(watch_count, 0, 6) : 0;
    for (int i = 0; i < 6; ++i) s_watch[i] = i < s_watch_count ? watch[i] : 0;
    std::memset(s_slots, 0, sizeof s_slots);
}

// The flag is what the recorder tests; the two switches carry the same value to the RAM store and
// dispatch paths and must change with it. Arming does not lift a freeze: after a trigger nothing
// is recorded until parity_trace_reset.
void parity_trace_arm(int on) {
    g_parity_trace_armed = on ? 1 : 0;
    psx_ram_store_switch_set(PSX_RSS_PARITY_TRACE, g_parity_trace_armed);
    psx_dispatch_switch_set(PSX_DSW_PARITY_TRACE, g_parity_trace_armed);
}

// Each pointer may be null. Only the configured words are written to watch, so the caller needs
// room for up to six and must use watch_count to know how many are valid.
void parity_trace_settings(uint32_t* tcb, uint32_t* trigger, uint32_t* watch, int* watch_count) {
    if (tcb) *tcb = s_tcb;
    if (trigger) *trigger = s_trigger;
    if (watch)
        for (int i = 0; i < s_watch_count; ++i) watch[i] = s_watch[i];
    if (watch_count) *watch_count = s_watch_count;
}

int parity_trace_is_armed(void) { return g_parity_trace_armed != 0; }
int parity_trace_is_frozen(void) { return s_frozen; }
uint64_t parity_trace_total(void) { return s_parity_count; }

// Drops the records, the freeze and the noted writers, but keeps the configuration and the armed
// flag, so an armed trace goes on at once from seq 0.
void parity_trace_reset(void) {
    s_parity_count = 0;
    s_frozen = 0;
    debug_ring_zero_release(s_parity, sizeof s_parity);
    std::memset(s_slots, 0, sizeof s_slots);
    s_last_tcb = 0;
}

// Finds the running thread through guest memory, drops the record if another thread is watched,
// then stores registers, watched words and their last writers in the next slot. Memory is read
// through the caller's read function with its ctx; a null read means no record.
void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target, psx_parity_read_fn read,
                         CPUState* ctx) {
    if (!g_parity_trace_armed || s_frozen || !read) return;
    // The word at guest address 0x108 points to the process control block, whose first word is the
    // current thread's address, hence two reads.
    const uint32_t pcb = read(ctx, 0x108);
    uint32_t cur = 0;
    if (pcb) {
        cur = read(ctx, pcb);
        // Noted before the filter returns, so a store made by an unwatched thread is still put
        // down to that thread and not to the watched one.
        s_last_tcb = cur;
        if (s_tcb && s_tcb != cur) return;
    } else {
        s_last_tcb = 0;
        // Without a control block no thread can match the filter; with no filter the record is
        // kept with cur_tcb 0.
        if (s_tcb) return;
    }
    ParityTraceEntry& e = s_parity[s_parity_count % kParityCap];
    e.seq = s_parity_count;
    e.frame = static_cast<uint32_t>(s_frame_count);
    e.kind = static_cast<uint32_t>(kind);
    e.cycle = psx_get_cycle_count();
    e.cur_tcb = cur;
    e.pc = pc;
    e.ra = ra;
    e.sp = sp;
    e.target = target;
    // When a thread is watched it equals cur here, as the filter let it through. The offsets are
    // added as unsigned, so a negative one wraps to an address below the block.
    e.epc = s_tcb ? read(ctx, s_tcb + static_cast<uint32_t>(s_epc_off)) : 0;
    e.state = s_tcb ? read(ctx, s_tcb + static_cast<uint32_t>(s_state_off)) : 0;
    for (int i = 0; i < 6; ++i) {
        e.w[i] = (i < s_watch_count && s_watch[i]) ? read(ctx, s_watch[i]) : 0;
        e.wwpc[i] = s_slots[i].pc;
        e.wwcy[i] = s_slots[i].cycle;
        e.wwf[i] = s_slots[i].frame;
        e.wwt[i] = s_slots[i].tcb;
    }
    // The hit is counted before the freeze is set, which keeps the triggering record as the newest
    // in the ring. Its kind is then overwritten with 6, so the kind passed in is not kept.
    ++s_parity_count;
    if (s_trigger && target == s_trigger) {
        s_frozen = 1;
        e.kind = 6;
    }
}

// Runs for stores while armed and updates a slot for each watched word the store touches; one
// store may hit several. After a freeze the slots stay as they were at the trigger.
void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t pc) {
    if (!g_parity_trace_armed || s_frozen || s_watch_count == 0) return;
    // Masking the top three bits makes the segment mirrors equal: 0x80012344 and 0xA0012344 both
    // become 0x00012344. A size of 0 is taken as one byte.
    const uint32_t lo = address & 0x1FFFFFFFu, hi = lo + (size ? size : 1);
    for (int i = 0; i < s_watch_count; ++i) {
        if (!s_watch[i]) continue;
        const uint32_t w = s_watch[i] & 0x1FFFFFFFu;
        // Tests whether two half-open ranges overlap. For a word at 0x100, a two-byte store at
        // 0x102 hits (0x102 < 0x104 and 0x100 < 0x104), while a byte at 0x104 does not.
        if (lo < w + 4 && w < hi)
            s_slots[i] = WatchSlot{pc, psx_get_cycle_count(), static_cast<uint32_t>(s_frame_count), s_last_tcb};
    }
}

// The BIOS dispatcher's hook: every native function it enters is a parity "dispatch".
void debug_server_trace_dispatch(uint32_t addr) {
    // Tested here as well as in the recorder so that a disarmed trace never touches the CPU state.
    if (!g_parity_trace_armed) return;
    const CPUState* c = debug_cpu_ptr;
    // Registers 31 and 29 are ra and sp by MIPS convention, and 0 without a CPU. The address
    // serves as both pc and target, which is what lets a dispatch hit the trigger.
    parity_trace_record(0, addr, c ? c->gpr[31] : 0, c ? c->gpr[29] : 0, addr, read_guest, debug_cpu_ptr);
}

void device_trace_arm(int on) { s_device_armed = on ? 1 : 0; }
int device_trace_armed(void) { return s_device_armed; }
uint64_t device_trace_total(void) { return s_device_count; }

void device_trace_reset(void) {
    s_device_count = 0;
    std::memset(s_device, 0, sizeof s_device);
}

// The entry is filled by position: line becomes src and cause becomes detail.
void device_trace_note(uint32_t line, uint32_t cause) {
    if (!s_device_armed) return;
    s_device[s_device_count % kDeviceCap] =
        DeviceTraceEntry{s_device_count, psx_get_cycle_count(), static_cast<uint32_t>(s_frame_count), line, cause};
    ++s_device_count;
}

void handle_parity_ctl(int id, const char* line) {
    // Reset comes before arm, so one request with both starts an empty trace, and the reply shows
    // the state after the two steps.
    if (json_get_int(line, "reset", 0)) parity_trace_reset();
    apply_arm(line, parity_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}", id, g_parity_trace_armed ? 1 : 0,
                          s_frozen, (ull)s_parity_count);
}

void handle_devtrace_ctl(int id, const char* line) {
    if (json_get_int(line, "reset", 0)) device_trace_reset();
    apply_arm(line, device_trace_arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}", id, s_device_armed, (ull)s_device_count);
}

void handle_parity_dump(int id, const char* line) {
    const int count = clamp_int(json_get_int(line, "count", static_cast<int>(kParityCap)), 1, static_cast<int>(kParityCap));
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    std::vector<ParityTraceEntry> recs;
    try {
        // Copies up to 131072 records of some 200 bytes, about 25 MiB, so a failed allocation is
        // answered with an error instead of escaping through the C interface.
        recs = newest(s_parity, s_parity_count, kParityCap, static_cast<uint64_t>(count));
    } catch (const std::bad_alloc&) {
        debug_server_send_error(id, "oom");
        return;
    }
    DumpBuf b(kReplyBytes);
    if (b.refuse_oom(id)) return;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[", id,
          (ull)s_parity_count, g_parity_trace_armed ? 1 : 0, s_frozen, static_cast<unsigned>(recs.size()));
    unsigned emitted = 0;
    for (size_t i = 0; i < recs.size() && b.pos <= kReplyBytes - 2048; ++i) {
        uint32_t reps = 1;
        // Folds a run into its last record: five equal dispatches with seq 10 to 14 print once, as
        // seq 14 with reps 5. "count" still tells the records looked at, so "emitted" may be
        // lower.
        if (transitions)
            while (i + 1 < recs.size() && same_run(recs[i], recs[i + 1])) {
                ++i;
                ++reps;
            }
        const ParityTraceEntry& e = recs[i];
        b.add("%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\",\"pc\":\"0x%08X\","
              "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\",\"target\":\"0x%08X\",",
              emitted ? "," : "", (ull)e.seq, e.frame, (ull)e.cycle, reps, parity_kind_str(e.kind), e.cur_tcb, e.pc, e.ra, e.sp,
              e.epc, e.state, e.target);
        b.add("\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
              "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
              "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
              "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
              e.w[0], e.w[1], e.w[2], e.w[3], e.w[4], e.w[5], e.wwpc[0], e.wwpc[1], e.wwpc[2], e.wwpc[3], e.wwpc[4],
              e.wwpc[5], (ull)e.wwcy[0], (ull)e.wwcy[1], (ull)e.wwcy[2], (ull)e.wwcy[3], (ull)e.wwcy[4], (ull)e.wwcy[5],
              e.wwf[0], e.wwf[1], e.wwf[2], e.wwf[3], e.wwf[4], e.wwf[5], e.wwt[0], e.wwt[1], e.wwt[2], e.wwt[3], e.wwt[4],
              e.wwt[5]);
        ++emitted;
    }
    b.add("],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
}

// Takes the newest "count" records first and filters them after, so a narrow cycle window or
// source can yield few events or none even if older matching ones are still held.
void handle_devtrace_dump(int id, const char* line) {
    const int count = clamp_int(json_get_int(line, "count", 65536), 1, static_cast<int>(kDeviceCap));
    uint64_t cyc_lo = 0, cyc_hi = 0;
    if (!json_get_u64(line, "cyc_lo", &cyc_lo)) cyc_lo = 0;
    // A missing upper bound becomes the largest value. The window includes cyc_lo and excludes
    // cyc_hi, so adjoining windows do not repeat an event.
    if (!json_get_u64(line, "cyc_hi", &cyc_hi)) cyc_hi = UINT64_MAX;
    // Any negative value, and so a missing "src", lets all sources through.
    const int src = json_get_int(line, "src", -1);
    DumpBuf b(kReplyBytes);
    if (b.refuse_oom(id)) return;
    const uint64_t held = s_device_count < kDeviceCap ? s_device_count : kDeviceCap;
    const uint64_t n = static_cast<uint64_t>(count) < held ? static_cast<uint64_t>(count) : held;
    b.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id, (ull)s_device_count, s_device_armed,
          static_cast<unsigned>(n));
    unsigned emitted = 0;
    for (uint64_t s = s_device_count - n; s < s_device_count && b.pos <= kReplyBytes - 256; ++s) {
        const DeviceTraceEntry& e = s_device[s % kDeviceCap];
        if (e.cycle < cyc_lo || e.cycle >= cyc_hi) continue;
        if (src >= 0 && e.src != static_cast<uint32_t>(src)) continue;
        b.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\",\"detail\":%u}", emitted ? "," : "",
              (ull)e.seq, (ull)e.cycle, e.frame, e.src, device_source_str(e.src), e.detail);
        ++emitted;
    }
    b.add("],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
}

}  // extern "C"
