/*
 * Keeps the debug server's history: a ring of per-frame machine state, a ring of write
 * fingerprints, a buffer of the bus accesses of one armed frame, and the stores and range tables
 * used by the write and MMIO traces. debug_history_server_started allocates the frame ring, and
 * until then debug_server_record_frame just advances s_frame_count. That counter drives the rest:
 * it picks the ring slot, stamps each record and decides whether an access belongs to the armed
 * frame. The handle_ functions parse one JSON command line, look frames up by number and send one
 * JSON reply. Everything shares this file's static state without locks, so readers check a
 * record's stamp before they use it.
 */
#include "debug/debug_history.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/native_contract.h"
#include "machine/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/write_trace.h"
#include "gpu/gpu.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/mod_entry.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "platform/env.h"
#include "sio/sio_diag.h"
#include "sio/sio_pad.h"

namespace {

// Frame f lives in slot f % kHistory, so frames 5 and 36005 share a slot and the later one
// overwrites the earlier.
constexpr uint64_t kHistory = 36000;
constexpr uint32_t kFpRing = 32768;
constexpr uint32_t kRecMax = 400000;
constexpr int kSnapshots = 4;

// The record is zeroed and refilled as a whole at each recorded frame. The frame field doubles as
// the slot's stamp: it tells a reader which of the frames sharing the slot is held now.
struct FrameRecord {
    uint32_t frame;
    // debug_server_record_frame stores -1 here. handle_first_failure matches 0 alone, so -1 does
    // not count as a failure.
    int32_t verify_pass;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo, cop0_sr, cop0_cause, cop0_epc, i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_disabled;
    uint16_t pad_buttons, sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    uint8_t reserved[32];
    char last_func[32];
    // The address is copied into every record, so moving a snapshot slot later does not relabel
    // the bytes already captured. An address of 0 marks a slot that captured nothing.
    uint32_t snap_addr[kSnapshots];
    uint8_t snap_data[kSnapshots][128];
    uint8_t reserved2[128];
};

using FpEntry = DebugFingerprint;

// One bus access of the armed frame. kind is an index into the names in kind_name, and cyc is the
// cycle count at the moment the access was noted.
struct RecEntry {
    uint8_t kind;
    uint32_t addr, val, pc, ra;
    uint64_t cyc;
};

// Null until the server starts, or if the allocation failed. Null also switches off frame records
// and fingerprints.
FrameRecord* s_frame_history = nullptr;
// One past the newest frame number, not the number of records held. A server started at frame 900
// has a count of 900 and an empty ring.
uint64_t s_history_count = 0;
uint64_t s_history_first = 0;  // the frame the ring was armed at: nothing older was recorded
uint32_t s_snapshot_addrs[kSnapshots];
int32_t s_snapshot_active[kSnapshots];
FpEntry s_fp_ring[kFpRing];
// The next slot to write. Once the ring has wrapped, it is also the oldest entry.
uint32_t s_fp_head = 0;
uint64_t s_fp_total = 0;
int s_fmv_quiet = 0;
RecEntry* s_rec_buf = nullptr;
uint32_t s_rec_count = 0, s_rec_overflow = 0;
// The frame whose accesses are recorded, or -1 when disarmed.
int64_t s_rec_frame = -1;

// The write and MMIO history stores the memory traces fill, with their entry sizes.
struct Store {
    const char* name;
    size_t entries, size;
    void* p;
};
// The order matters: debug_history_trace_stores hands these out by index. The entry sizes are
// plain numbers, so they have to agree with the structs that the traces write. Together the seven
// stores ask for 332 MiB, which is why they are allocated on demand.
Store s_stores[] = {
    {"wtrace", 262144, 104, nullptr},    {"wtrace_boot", 262144, 104, nullptr}, {"wtrace_all", 4194304, 32, nullptr},
    {"wtrace_trans", 1048576, 72, nullptr}, {"mmio_trace", 262144, 80, nullptr},  {"gp1_trace", 524288, 80, nullptr},
    {"mmio_rtrace", 262144, 80, nullptr},
};
// Set once the allocation has been tried, even if it failed. s_stores_ok tells whether the memory
// is there.
int s_write_history_initialized = 0;
int s_stores_ok = 0;

// The range tables start with their built-in ranges, not at the stores' lazy allocation: a
// client's edit made before the first trace command (a disarm of every range) would otherwise be
// undone when that command allocates them. Nothing is traced before then (no store, no interest).
TraceRange s_wtrace_ranges[64] = {
    {0x79EB0, 0x79EC0},     {0x79DF0, 0x79E04},   {0xE044, 0xE054},     {0x66940, 0x66954},
    {0x1B6810, 0x1B6830},   {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},
    {0x7520, 0x7524},       {0x74A4, 0x74A8},     {0x75C0, 0x75C8},     {0x74B8, 0x74C0},
    {0x72F0, 0x72F4},       {0xB9D0, 0xB9F0},     {0x66BC0, 0x66BD0},   {0x97420, 0x97430},
    {0xB4E2C, 0xB4E40},     {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4},   {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60},   {0x7260, 0x7270}};
// Has to equal the number of ranges listed above, because the rest of the 64 slots are zero-filled
// spares. The count is handed out by address, so it can change at run time.
int s_wtrace_range_count = 22;
TraceRange s_boot_ranges[64] = {{0x97420, 0x97430}};
int s_boot_range_count = 1;
TraceRange s_trans_ranges[64] = {{0x97420, 0x97430}};
int s_trans_range_count = 1;
TraceRange s_rtrace_ranges[16] = {{0x1F801800, 0x1F801804}, {0x1F801070, 0x1F801078}};
int s_rtrace_range_count = 2;
int s_wtrace_env_ranges = 0;
char s_wtrace_env_error[96] = "";

// The position of a name is the kind's code. handle_record_reads_dump relies on 3 being "mmior",
// so new kinds belong at the end, with the bound raised to match.
const char* kind_name(uint8_t k) {
    static const char* const names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return k < 5 ? names[k] : "?";
}

// The oldest frame the ring holds: the window's start, or the frame it was armed at.
uint64_t history_oldest() {
    // With a count of 40000 the window starts at 4000. If the ring was armed at frame 1000 the
    // answer is 4000, and if it was armed at 9000 the answer is 9000. The comparison also keeps
    // the subtraction from wrapping below zero.
    const uint64_t window = s_history_count > kHistory ? s_history_count - kHistory : 0;
    return window > s_history_first ? window : s_history_first;
}

// Checks the number against the window only. A frame inside the window may still have no record,
// which frame_record finds out from the stamp.
bool frame_in_buffer(uint64_t f) {
    const uint64_t oldest = history_oldest();
    return s_frame_history && f < s_history_count && f >= oldest;
}

const FrameRecord* frame_record(uint64_t f) {
    if (!frame_in_buffer(f)) return nullptr;
    const FrameRecord* r = &s_frame_history[f % kHistory];
    // Frames that pass while s_fmv_quiet is set move the count but write no record, so their slots
    // keep an older stamp. The comparison turns such a slot into null instead of passing off
    // another frame's data.
    return r->frame == static_cast<uint32_t>(f) ? r : nullptr;
}

// One line built in a heap buffer; "oom"/"alloc failed" when it cannot be had.
struct LineBuf {
    // Null when malloc failed. The callers test it before their first add, because add does not.
    char* p;
    size_t size, pos = 0;
    explicit LineBuf(size_t n) : p(static_cast<char*>(std::malloc(n))), size(n) {
        if (p) p[0] = '\0';
    }
    // The object owns the buffer and has no copy handling of its own, so it must not be copied:
    // both copies would free the same pointer.
    ~LineBuf() { std::free(p); }
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (pos + 1 >= size) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(p + pos, size - pos, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length it wanted, not what it wrote, so the step is clamped to
        // what fitted. With size 100 and pos 90, a text of 25 characters moves pos by 9 to 99, the
        // terminator's place, and later calls return at once. An overlong reply is therefore cut
        // short but stays terminated.
        if (n > 0) pos += static_cast<size_t>(n) < size - pos ? static_cast<size_t>(n) : size - pos - 1;
    }
};

}  // namespace

extern "C" {

// Clears a buffer while giving its whole pages back to the system, and leaves the allocation
// itself valid. The memory has to be private and anonymous, since dropped pages of a file mapping
// would read back as file contents.
void debug_ring_zero_release(void* p, size_t bytes) {
    if (!p || !bytes) return;
    auto* b = static_cast<uint8_t*>(p);
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
    const uintptr_t start = reinterpret_cast<uintptr_t>(b), end = start + bytes;
    // lo is rounded up and hi down, so only pages wholly inside the buffer are dropped. With
    // 4096-byte pages, a buffer from 0x1100 to 0x4100 drops 0x2000 to 0x4000 and clears 0xF00
    // bytes before and 0x100 bytes after by hand.
    const uintptr_t lo = (start + page - 1) / page * page, hi = end / page * page;
    // The ring's private anonymous pages read as zeros once dropped; the partial pages at its
    // ends may share a page with other allocations and are written instead.
    if (lo < hi && madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED) == 0) {
        std::memset(b, 0, lo - start);
        std::memset(reinterpret_cast<void*>(hi), 0, end - hi);
        return;
    }
    // Reached when the buffer holds no whole page or madvise refused. The result is the same
    // zeros, but every page gets touched.
    std::memset(b, 0, bytes);
}

void debug_server_history_init(void) {
    if (s_write_history_initialized) return;
    // Set before the work, so a failed allocation is not retried and the environment ranges are
    // appended just once.
    s_write_history_initialized = 1;
    bool ok = true;
    for (Store& s : s_stores) {
        if (!s.p) s.p = std::calloc(s.entries, s.size);
        if (!s.p) ok = false;
    }
    const auto env = cvx::platform::env_get("PSX_WTRACE_BOOT_RANGES");
    if (env && !env->empty()) {
        TraceRange r[8];
        char err[96];
        // A negative result means the text was refused and err holds the reason. The reason is
        // kept in s_wtrace_env_error so that a client can read it as well as the console.
        const int n = psx_debug_parse_hex_dash_ranges(env->c_str(), r, 8, err, sizeof err);
        if (n < 0) {
            std::snprintf(s_wtrace_env_error, sizeof s_wtrace_env_error, "%s", err);
            std::printf("corvantix: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", err);
            std::fflush(stdout);
        } else {
            // Extra ranges go behind the built-in one in both tables. Two ranges in the variable
            // bring each untouched count from 1 to 3.
            for (int i = 0; i < n; ++i) {
                s_boot_ranges[s_boot_range_count++] = r[i];
                s_trans_ranges[s_trans_range_count++] = r[i];
            }
            s_wtrace_env_ranges = n;
        }
    }
    if (!ok) {
        // The safe form: a machine without the memory runs on without these traces.
        for (Store& s : s_stores) {
            // One failure releases all the stores, so users see either the full set or none. free
            // accepts the null entries.
            std::free(s.p);
            s.p = nullptr;
        }
        std::fprintf(stderr, "corvantix: write/MMIO history allocation failed; write and MMIO traces are off\n");
    }
    s_stores_ok = ok ? 1 : 0;
}

int debug_server_history_initialized(void) { return s_write_history_initialized; }

// The stores come back null unless all of them were allocated, while the range tables are valid
// even before debug_server_history_init. Tables and their counts are the live ones, so an edit
// through these pointers takes effect directly; env_ranges is a plain copy of the number.
DebugTraceStores debug_history_trace_stores(void) {
    DebugTraceStores t{};
    if (s_stores_ok) {
        t.wtrace = s_stores[0].p;
        t.wtrace_boot = s_stores[1].p;
        t.wtrace_all = s_stores[2].p;
        t.wtrace_trans = s_stores[3].p;
        t.mmio_trace = s_stores[4].p;
        t.gp1_trace = s_stores[5].p;
        t.mmio_rtrace = s_stores[6].p;
    }
    t.wtrace_ranges = s_wtrace_ranges;
    t.wtrace_range_count = &s_wtrace_range_count;
    t.boot_ranges = s_boot_ranges;
    t.boot_range_count = &s_boot_range_count;
    t.trans_ranges = s_trans_ranges;
    t.trans_range_count = &s_trans_range_count;
    t.rtrace_ranges = s_rtrace_ranges;
    t.rtrace_range_count = &s_rtrace_range_count;
    t.env_ranges = s_wtrace_env_ranges;
    t.env_error = s_wtrace_env_error;
    return t;
}

uint64_t debug_history_fp_total(void) { return s_fp_total; }

DebugFingerprint debug_history_fp_held(uint32_t i) {
    // Index 0 is the oldest entry held. Before the ring has filled that is slot 0; after 32778
    // entries the head is at 10 and slot 10 is the oldest. The caller keeps i below the smaller of
    // the total and the ring size.
    const uint32_t oldest = s_fp_total < kFpRing ? 0 : s_fp_head;
    return s_fp_ring[(oldest + i) % kFpRing];
}

// The entries stay in memory. A total of 0 is what marks them as no longer held.
void debug_history_fp_ring_reset(void) {
    s_fp_head = 0;
    s_fp_total = 0;
}

void debug_history_rec_note(uint8_t kind, uint32_t addr, uint32_t val, uint32_t pc, uint32_t ra) {
    // s_frame_count is the number of the frame still running, because debug_server_record_frame
    // raises it at the frame's end. The armed frame's accesses therefore match from its start to
    // its end.
    if (s_rec_frame < 0 || s_frame_count != static_cast<uint64_t>(s_rec_frame) || !s_rec_buf) return;
    if (s_rec_count >= kRecMax) {
        // A full buffer keeps the earliest accesses and counts the ones it drops, so a dump can
        // report how many are missing.
        ++s_rec_overflow;
        return;
    }
    s_rec_buf[s_rec_count++] = RecEntry{kind, addr, val, pc, ra, psx_get_cycle_count()};
}

void debug_history_server_started(void) {
    if (!s_frame_history) s_frame_history = static_cast<FrameRecord*>(std::calloc(kHistory, sizeof(FrameRecord)));
    // Starting both at the current frame makes the window empty. Without s_history_first, a start
    // at frame 900 would present frames 0 to 899 as recorded.
    s_history_count = s_history_first = s_frame_count;
    std::memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
    std::memset(s_snapshot_active, 0, sizeof s_snapshot_active);
}

void debug_history_arm_from_env(void) {
    const auto v = cvx::platform::env_get("PSX_RECORD_FRAME");
    if (!v || v->empty()) return;
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so "0x10" arms frame 16.
    // Text without a number parses as 0 and arms frame 0.
    s_rec_frame = std::strtoll(v->c_str(), nullptr, 0);
    s_rec_count = s_rec_overflow = 0;
    if (s_rec_frame >= 0 && !s_rec_buf) s_rec_buf = static_cast<RecEntry*>(std::calloc(kRecMax, sizeof(RecEntry)));
}

int debug_server_set_fmv_quiet(int active) {
    // PSX_DEBUG_FMV_QUIET starting with "0" keeps the traces recording through movies.
    static int enabled = -1;
    // The variable is read at the first call and the answer kept, so changing it later has no
    // effect.
    if (enabled < 0) {
        const auto v = cvx::platform::env_get("PSX_DEBUG_FMV_QUIET");
        enabled = (v && !v->empty() && (*v)[0] == '0') ? 0 : 1;
    }
    // The stored and returned value is the effective state: a movie that is playing still gives 0
    // when the variable has turned quieting off.
    s_fmv_quiet = (active && enabled) ? 1 : 0;
    return s_fmv_quiet;
}

int debug_server_fmv_quiet(void) { return s_fmv_quiet; }

void debug_server_history_frame(void) {
    // The fingerprints move only while the write trace runs; the ring is kept from the first
    // command that reads the frame history on, not at every frame of a run nobody inspects.
    if (s_fmv_quiet || !s_frame_history) return;
    FpEntry& e = s_fp_ring[s_fp_head];
    e.frame = static_cast<uint32_t>(s_frame_count);
    // Writes the fingerprints straight into the ring entry, with no copy in between.
    write_trace_fingerprints(e.acc);
    e.cycles = psx_get_cycle_count();
    ++s_fp_total;
    s_fp_head = (s_fp_head + 1) % kFpRing;
}

void debug_server_freeze_dump_frame_history_json(FILE* f, uint32_t cap) {
    const uint64_t count = s_history_count;
    if (!s_frame_history || count == 0 || cap == 0) {
        std::fputs("[]", f);
        return;
    }
    // With 40000 frames and a cap of 100 the dump starts at 39900. The next line then moves the
    // start up if the ring does not reach back that far.
    uint64_t first = count > cap ? count - cap : 0;
    if (first < history_oldest()) first = history_oldest();
    std::fputc('[', f);
    bool any = false;
    for (uint64_t n = first; n < count; ++n) {
        const FrameRecord* r = frame_record(n);  // read without a lock: a record being rewritten is skipped
        if (!r) continue;
        char func[64];
        json_escape_string(func, sizeof func, r->last_func);
        std::fprintf(f,
                     "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                     "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                     "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,\"disp\":{\"x\":%u,"
                     "\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                     any ? "," : "", r->frame, r->verify_pass, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat,
                     r->i_mask, r->pad_buttons, r->sio_stat, r->sio_ctrl, r->dispatch_count,
                     (unsigned long long)r->total_dispatches, r->disp_x, r->disp_y, r->disp_w, r->disp_h,
                     r->disp_disabled, func);
        // The comma depends on what was printed, not on n, because skipped records would otherwise
        // leave a stray one.
        any = true;
    }
    std::fputc(']', f);
}

// Closes the running frame: stores its state, then moves both counters past it. A recorded frame
// returns its own number f, while the two early exits return the new count f + 1.
uint64_t debug_server_record_frame(void) {
    const uint64_t f = s_frame_count;
    if (s_fmv_quiet) {
        // The history count moves along with the frame count, so the window stays in step through
        // a movie and the frames in it are reported as missing.
        s_history_count = f + 1;
        __atomic_store_n(&s_frame_count, f + 1, __ATOMIC_RELAXED);  // the heartbeat reads it
        return f + 1;
    }
    if (!s_frame_history || !debug_cpu_ptr) {
        __atomic_store_n(&s_frame_count, f + 1, __ATOMIC_RELAXED);
        return f + 1;
    }
    FrameRecord& r = s_frame_history[f % kHistory];
    // Also wipes the previous stamp and the snapshot bytes, so slots that are inactive now do not
    // show data from 36000 frames ago.
    std::memset(&r, 0, sizeof r);
    const CPUState* c = debug_cpu_ptr;
    r.frame = static_cast<uint32_t>(f);
    r.verify_pass = -1;
    std::memcpy(r.gpr, c->gpr, sizeof r.gpr);
    r.hi = c->hi;
    r.lo = c->lo;
    // In the MIPS system coprocessor, registers 12, 13 and 14 are status, cause and exception PC.
    r.cop0_sr = c->cop0[12];
    r.cop0_cause = c->cop0[13];
    r.cop0_epc = c->cop0[14];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    r.disp_x = static_cast<uint16_t>(d.display_x);
    r.disp_y = static_cast<uint16_t>(d.display_y);
    r.disp_w = static_cast<uint16_t>(d.width);
    r.disp_h = static_cast<uint16_t>(d.height);
    r.disp_disabled = static_cast<uint8_t>(d.disabled);
    r.pad_buttons = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.total_dispatches = f;
    std::snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
    for (int s = 0; s < kSnapshots; ++s) {
        r.snap_addr[s] = s_snapshot_addrs[s];
        if (s_snapshot_active[s] && s_snapshot_addrs[s])
            for (uint32_t i = 0; i < 128; ++i) r.snap_data[s][i] = psx_read_byte(s_snapshot_addrs[s] + i);
    }
    // Moved after the record is filled, so the window takes in frame f once its data is there.
    s_history_count = f + 1;
    __atomic_store_n(&s_frame_count, f + 1, __ATOMIC_RELAXED);
    return f;
}

void handle_frame(int id, const char*) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (unsigned long long)s_frame_count);
}

void handle_history(int id, const char*) {
    const uint64_t c = s_history_count;
    // With an empty window, newest is reported equal to oldest, so a client cannot tell from these
    // two alone that nothing is held.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          (unsigned long long)c, (unsigned long long)history_oldest(),
                          (unsigned long long)(c > history_oldest() ? c - 1 : history_oldest()));
}

void handle_get_frame(int id, const char* line) {
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return debug_server_send_error(id, "missing frame");
    if (!frame_in_buffer(static_cast<uint64_t>(f))) return debug_server_send_error(id, "frame not in buffer");
    // A number inside the window can still fail here, when the frame passed unrecorded or its slot
    // was reused. The separate error text tells the two cases apart.
    const FrameRecord* r = frame_record(static_cast<uint64_t>(f));
    if (!r) return debug_server_send_error(id, "frame record mismatch");
    LineBuf b(8192);
    if (!b.p) return debug_server_send_error(id, "alloc failed");
    char func[80];
    json_escape_string(func, sizeof func, r->last_func);
    b.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
          "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
          "\"display\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"disabled\":%u},\"pad_buttons\":\"0x%04X\","
          "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
          "\"last_func\":\"%s\",\"gpr\":",
          id, r->frame, r->verify_pass, r->diff_count, r->cop0_sr, r->cop0_cause, r->cop0_epc, r->i_stat, r->i_mask,
          r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_disabled, r->pad_buttons, r->sio_stat, r->sio_ctrl,
          r->dispatch_count, (unsigned long long)r->total_dispatches, func);
    // Writes into the same buffer and advances its pos, so the add below continues right behind
    // the array.
    append_word_array(b.p, b.size, &b.pos, r->gpr, 32);
    b.add("}");
    debug_server_send_line(b.p);
}

namespace {
// Serves both range commands. Every requested frame yields one element, so a missing one keeps its
// place: null in a series, an object with available false in a list.
void frame_list(int id, const char* line, bool series) {
    const int start = json_get_int(line, "start", -1), end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return debug_server_send_error(id, "missing start/end");
    // Both ends are included: 0 to 199 has a difference of 199 and passes as 200 frames. An end
    // before the start passes too and gives an empty array.
    if (static_cast<long long>(end) - start >= 200) return debug_server_send_error(id, "max 200 frames per request");
    LineBuf b(200 * 160 + 256);
    if (!b.p) return debug_server_send_error(id, "alloc failed");
    b.add("{\"id\":%d,\"ok\":true,\"%s\":[", id, series ? "ts" : "frames");
    for (int f = start; f <= end; ++f) {
        const FrameRecord* r = frame_record(static_cast<uint64_t>(f));
        // Can go by position, unlike the separator in the freeze dump, because no frame is left
        // out of the array.
        const char* sep = f > start ? "," : "";
        if (!r)
            series ? b.add("%snull", sep) : b.add("%s{\"frame\":%d,\"available\":false}", sep, f);
        else if (series)
            b.add("%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\",\"pad\":\"0x%04X\","
                  "\"dc\":%u}",
                  sep, r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->i_mask, r->pad_buttons, r->dispatch_count);
        else
            b.add("%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", sep,
                  r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->pad_buttons);
    }
    b.add("]}");
    debug_server_send_line(b.p);
}
}  // namespace

void handle_frame_range(int id, const char* line) { frame_list(id, line, false); }
void handle_frame_timeseries(int id, const char* line) { frame_list(id, line, true); }

void handle_first_failure(int id, const char*) {
    // Walks from oldest to newest, so the first match is the earliest failure held. Frames without
    // a record are passed over.
    for (uint64_t f = history_oldest(); s_frame_history && f < s_history_count; ++f) {
        const FrameRecord* r = frame_record(f);
        if (r && r->verify_pass == 0)
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                         r->diff_count);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void handle_read_frame_ram(int id, const char* line) {
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return debug_server_send_error(id, "missing frame");
    if (!s_frame_history) return debug_server_send_error(id, "ring buffer not allocated");
    uint32_t addr = 0;
    if (!json_get_hex_u32(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    int len = json_get_int(line, "len", 1);
    // 128 is the size of one snapshot, so a longer request could not be met from a single slot.
    // The hex buffer below fits it exactly: 256 digits and a terminator.
    len = len < 1 ? 1 : (len > 128 ? 128 : len);
    const FrameRecord* r = frame_record(static_cast<uint64_t>(f));
    if (!r) return debug_server_send_error(id, "frame not in buffer");
    for (int s = 0; s < kSnapshots; ++s) {
        const uint32_t a = r->snap_addr[s];
        // The request has to lie wholly inside one snapshot. For a snapshot at 0x80010000, address
        // 0x80010070 with length 16 ends on the limit and is accepted, while length 17 is not. The
        // sums are done in 64 bits so that addresses near the top of the range do not wrap.
        if (!a || a > addr || static_cast<uint64_t>(addr) + len > static_cast<uint64_t>(a) + 128) continue;
        char hex[257];
        for (int i = 0; i < len; ++i) std::snprintf(hex + 2 * i, 3, "%02x", r->snap_data[s][addr - a + i]);
        hex[2 * len] = '\0';
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
                                     id, f, addr, len, hex);
    }
    debug_server_send_error(id, "address not in any snapshot region for this frame");
}

void handle_set_snapshot(int id, const char* line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= kSnapshots) return debug_server_send_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    if (!json_get_hex_u32(line, "addr", &addr)) return debug_server_send_error(id, "missing addr");
    s_snapshot_addrs[slot] = addr;
    // Address 0 clears the slot. A change shows up in frames recorded from now on, and older
    // records keep their own address and bytes.
    s_snapshot_active[slot] = addr != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void handle_get_snapshots(int id, const char*) {
    // Four entries of 41 characters with three commas take 167 bytes, so pos stays well inside the
    // buffer.
    char b[512];
    size_t pos = 0;
    for (int s = 0; s < kSnapshots; ++s)
        pos += static_cast<size_t>(std::snprintf(b + pos, sizeof b - pos, "%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%d}",
                                                 s ? "," : "", s, s_snapshot_addrs[s], s_snapshot_active[s]));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshots\":[%s]}", id, b);
}

void handle_snapshot_status(int id, const char*) {
    // Read once, so that the address in the reply is the same one the verdict was asked for.
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,"
                          "\"pc\":\"0x%08X\",\"safe\":%s}",
                          id, psx_mod_function_entry_active() ? "true" : "false",
                          static_cast<unsigned>(psx_snapshot_host_call_depth()), psx_irq_resume_context_snapshot_site(),
                          pc, psx_irq_resume_context_snapshot_safe_at(pc) ? "true" : "false");
}

void handle_record_frame(int id, const char* line) {
    const int f = json_get_int(line, "frame", -1);
    // Recording tests for equality with the running frame, so the armed frame should lie ahead of
    // the cur_frame in the reply.
    s_rec_frame = f < 0 ? -1 : f;
    // Runs before the buffer is freed or cleared, so the old entries are already out of the count
    // when their memory goes.
    s_rec_count = s_rec_overflow = 0;
    // Arming or disarming empties the record buffer: disarmed, nothing is left to read in it and
    // it goes back to the system; re-armed, the old records' pages do.
    if (s_rec_frame < 0) {
        std::free(s_rec_buf);
        s_rec_buf = nullptr;
    } else if (s_rec_buf) {
        debug_ring_zero_release(s_rec_buf, kRecMax * sizeof(RecEntry));
    }
    if (s_rec_frame >= 0 && !s_rec_buf) s_rec_buf = static_cast<RecEntry*>(std::calloc(kRecMax, sizeof(RecEntry)));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          (long long)s_rec_frame, (unsigned long long)s_frame_count);
}

void handle_record_frame_dump(int id, const char* line) {
    // offset is an index into the raw records, even with a kind filter. A client pages on by
    // asking for the last returned i plus 1.
    int offset = json_get_int(line, "offset", 0);
    int count = json_get_int(line, "count", 1500);
    const int kind = json_get_int(line, "kind", -1);
    offset = offset < 0 ? 0 : offset;
    count = count < 1 ? 1 : (count > 4000 ? 4000 : count);
    // Sized by the clamped count, so the largest request takes 640512 bytes.
    LineBuf b(static_cast<size_t>(count) * 160 + 512);
    if (!b.p) return debug_server_send_error(id, "oom");
    b.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
          (long long)s_rec_frame, s_rec_count, s_rec_overflow, offset);
    int printed = 0;
    for (uint32_t i = static_cast<uint32_t>(offset); s_rec_buf && i < s_rec_count && printed < count; ++i) {
        const RecEntry& e = s_rec_buf[i];
        if (kind >= 0 && e.kind != kind) continue;
        b.add("%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
              "\"cyc\":%llu}",
              printed ? "," : "", i, kind_name(e.kind), e.addr, e.val, e.pc, e.ra, (unsigned long long)e.cyc);
        ++printed;
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

void handle_record_reads_dump(int id, const char* line) {
    int offset = json_get_int(line, "offset", 0);
    int count = json_get_int(line, "count", 1500);
    offset = offset < 0 ? 0 : offset;
    count = count < 1 ? 1 : (count > 4000 ? 4000 : count);
    LineBuf b(static_cast<size_t>(count) * 112 + 512);
    if (!b.p) return debug_server_send_error(id, "oom");
    b.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id, (long long)s_rec_frame,
          s_rec_count, offset);
    int seen = 0, printed = 0;
    for (uint32_t i = 0; s_rec_buf && i < s_rec_count && printed < count; ++i) {
        const RecEntry& e = s_rec_buf[i];
        // The order of the two tests matters: seen rises for MMIO reads alone, so offset here
        // counts reads, not raw records as in handle_record_frame_dump. With reads at 4, 7 and 9
        // and an offset of 2, the first one printed is 9.
        if (e.kind != 3 || seen++ < offset) continue;
        b.add("%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", printed ? "," : "", i, e.addr,
              e.val, e.pc);
        ++printed;
    }
    b.add("]}");
    debug_server_send_line(b.p);
}

}  // extern "C"
