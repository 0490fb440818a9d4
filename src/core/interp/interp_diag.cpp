// Interpreter diagnostics: the cross-call probe over interpreted<->native crossings, the
// call/return ring, per-frame counters for three hot game addresses and the instruction-log
// freeze. Main thread only; the debug server reads everything on that thread.
#include "core/interp/interp_diag.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_dispatch.h"
#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "machine/debug_hooks.h"
#include "machine/interrupts.h"
#include "machine/psx_cycles.h"
#include "machine/traps.h"
#include "platform/env.h"

extern "C" {
// Zero or less disarms this limit. The test is strictly greater, so with 100 the 101st watched
// crossing of one frame trips.
int32_t g_xprobe_frame_trip = 0;
int32_t g_xprobe_stk_kb = 0;
// Frames numbered below this still fill the rings and the per-frame counts, but cannot trip.
int32_t g_xprobe_warmup = 0;
// A ring: the entry numbered seq sits in slot seq % XPROBE_DETAIL_SIZE, and g_xdet_seq is the
// number the next entry gets. g_xsum works the same way.
XprobeDetail g_xdet[XPROBE_DETAIL_SIZE];
uint64_t g_xdet_seq = 0;
XprobeSummary g_xsum[XPROBE_SUMMARY_SIZE];
uint64_t g_xsum_seq = 0;

CallRetEntry g_callret_ring[CALLRET_RING_SIZE];
uint64_t g_callret_seq = 0;
// The ring counts as armed while lo is below hi, so the zeros here leave it off.
uint32_t g_callret_lo = 0;
uint32_t g_callret_hi = 0;

// All ones stands for no frame yet, so the first note opens a frame without writing a history row
// for an earlier one.
SiteCounter g_site_interp = {{}, 0, 0, 0xFFFFFFFFu, 0};
SiteCounter g_site_dd954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
SiteCounter g_site_dd264 = {{}, 0, 0, 0xFFFFFFFFu, 0};

// A physical address, since it is compared with the one dirty_ram_insn_freeze_note is given; 0
// turns the freeze off.
uint32_t g_insn_freeze_addr = 0;
uint32_t g_insn_freeze_nth = 0;
uint32_t g_insn_freeze_count = 0;

DirtyRamBlockLog g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq = 0;
DirtyRamFlowLog g_dirty_ram_flow_log;
uint64_t g_dirty_ram_flow_log_seq = 0;
DirtyRamInsnLog g_dirty_ram_insn_log;
uint64_t g_dirty_ram_insn_log_seq = 0;
uint32_t g_insn_gate_lo = 0, g_insn_gate_hi = 0;
uint32_t g_freeze_snap_valid = 0, g_freeze_snap_pc = 0, g_freeze_snap_insn = 0, g_freeze_snap_tcb = 0;
uint32_t g_freeze_snap_gpr[32];
uint32_t g_ra_load_watch = 0;
uint32_t g_ra_load_snap_valid = 0, g_ra_load_snap_pc = 0, g_ra_load_snap_insn = 0, g_ra_load_snap_srcaddr = 0,
         g_ra_load_snap_before_ra = 0;
uint32_t g_ra_load_snap_gpr[32];
uint32_t g_s3_smear_valid = 0, g_s3_smear_frame = 0, g_s3_smear_pc = 0, g_s3_smear_insn = 0, g_s3_smear_old = 0,
         g_s3_smear_new = 0, g_s3_smear_tgt = 0, g_s3_smear_lo = 0, g_s3_smear_hi = 0, g_s3_smear_excl = 0;
uint32_t g_insn_freeze_on_target = 0;
}

namespace {

constexpr uint32_t kA954 = PSX_SITE_A954;
constexpr uint32_t kNoFrame = 0xFFFFFFFFu;

// Physical addresses, in the order they were given. A repeated address takes a slot of its own.
uint32_t s_xprobe_watch[XPROBE_WATCH_MAX];
uint32_t s_xprobe_watch_n = 0;
bool s_watch_env_read = false;
bool s_threshold_env_read = false;
// Latches at the first trip, so later crossings are recorded without halting again until the probe
// is armed anew or reset.
int32_t s_xprobe_tripped = 0;
uint32_t s_xprobe_trip_frame = 0;

// The frame being counted.
uint32_t s_xf_frame = kNoFrame;
// The counts from here on belong to s_xf_frame. They reach g_xsum through close_frame_summary, and
// the first watched crossing of another frame restarts them.
uint32_t s_xf_crossings = 0;
uint32_t s_xf_a954 = 0;
int32_t s_xf_depth_max = 0;
uint32_t s_xf_stk_max_kb = 0;
uint64_t s_xf_cyc_start = 0;
// The first frame in which a watched crossing found g_mixed_depth above 0. It outlives the frame
// and is cleared by the reset alone.
uint32_t s_xf_first_depth_frame = kNoFrame;
uint64_t s_xf_first_depth_cycle = 0;

uintptr_t s_stack_base = 0;
bool s_stack_base_read = false;

uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

// The stack grows downward, so the depth is the distance from the thread's stack top to this
// function's frame, rounded down to whole KB. Answers 0 when the top could not be read, which
// keeps the stack limit from tripping.
uint32_t host_stack_kb() {
    if (!s_stack_base_read) {
        // Set before the query, so a failed query is not repeated at each crossing.
        s_stack_base_read = true;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* addr = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &addr, &size) == 0) s_stack_base = reinterpret_cast<uintptr_t>(addr) + size;
            pthread_attr_destroy(&attr);
        }
    }
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (s_stack_base == 0 || here >= s_stack_base) return 0;
    return static_cast<uint32_t>((s_stack_base - here) / 1024u);
}

// Whitespace, comma or semicolon separated PCs with base prefixes; stops at the first word that
// is not a number.
void parse_watch(const char* text) {
    // The old list goes first: null or empty text therefore leaves nothing watched, and a bad word
    // keeps just the words read before it.
    s_xprobe_watch_n = 0;
    if (!text) return;
    const char* p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (!*p) break;
        const char* end = p;
        while (*end && *end != ' ' && *end != '\t' && *end != ',' && *end != ';') ++end;
        const auto v = cvx::platform::parse_u32(std::string_view(p, static_cast<size_t>(end - p)),
                                                cvx::platform::NumberNotation::c_notation);
        if (!v) break;
        // The mask drops the segment bits, so 0x8001A954 is kept as 0x0001A954 and matches the
        // callee through any of its mirrors. Words past the list's capacity are parsed but
        // dropped.
        if (s_xprobe_watch_n < XPROBE_WATCH_MAX) s_xprobe_watch[s_xprobe_watch_n++] = *v & 0x1FFFFFFFu;
        p = end;
    }
}

// A value that is not a 32-bit decimal number leaves the default.
void read_int_env(const char* name, int32_t* out) {
    const auto v = cvx::platform::env_get(name);
    if (!v) return;
    if (const auto n = cvx::platform::parse_i32(*v, cvx::platform::NumberNotation::decimal)) *out = *n;
}

// Takes an address already masked to physical; an unmasked one would not match the stored form.
bool watched(uint32_t phys) {
    for (uint32_t i = 0; i < s_xprobe_watch_n; ++i)
        if (s_xprobe_watch[i] == phys) return true;
    return false;
}

// Copies the running counts into the next summary slot and leaves them as they are; starting a new
// frame is the caller's work. A frame closed for a JSON read and again at its end thus has two
// rows, the later one with the fuller counts.
void close_frame_summary() {
    XprobeSummary& s = g_xsum[g_xsum_seq % XPROBE_SUMMARY_SIZE];
    s.seq = g_xsum_seq++;
    s.frame = s_xf_frame;
    s.crossings = s_xf_crossings;
    s.a954 = s_xf_a954;
    s.depth_max = s_xf_depth_max;
    s.stk_max_kb = s_xf_stk_max_kb;
    s.cycles = psx_get_cycle_count() - s_xf_cyc_start;
}

// Appends at n and answers the new length. Text that does not fit is cut and the length stops at
// size - 1, so the callers' size - n cannot wrap. With size 10 and n 6 there is room for 3
// characters: an 8-character text adds 3 and the answer is 9.
template <typename... Args>
size_t put(char* buf, size_t size, size_t n, const char* fmt, Args... args) {
    if (n >= size) return n;
    const int w = std::snprintf(buf + n, size - n, fmt, args...);
    if (w < 0) return n;
    const size_t room = size - n - 1;
    return n + (static_cast<size_t>(w) > room ? room : static_cast<size_t>(w));
}

// Code 6 has a name in the watched list but prints as ? in the detail list, whose names end at
// code 5.
const char* op_name(uint32_t op, bool detail) {
    static const char* const kNames[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
    return op < (detail ? 6u : 7u) ? kNames[op] : "?";
}

size_t put_detail(char* buf, size_t size, size_t n, const XprobeDetail& d, const char* sep, bool detail) {
    n = put(buf, size, n,
            "%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
            "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u",
            sep, d.frame, static_cast<unsigned long long>(d.cycle), op_name(d.op, detail), d.site, d.src, d.tgt, d.ds, d.sp,
            d.ra, d.depth, d.stk_kb);
    if (detail) n = put(buf, size, n, ",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\"", d.istat, d.imask);
    return put(buf, size, n, "}");
}

// Rows run from the newest back. The frame still being counted shows as cur_count and is not yet
// in the history or the maximum. The text ends in a comma, so the caller must append another
// member.
size_t site_json(char* buf, size_t size, size_t n, const char* name, const SiteCounter& s) {
    n = put(buf, size, n, "  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", name,
            s.max_per_frame, s.cur_frame, s.cur_count);
    const uint64_t kept = s.written < SITE_HISTORY_SIZE ? s.written : SITE_HISTORY_SIZE;
    const char* sep = "";
    for (uint64_t k = 0; k < kept && size - n >= 96; ++k) {
        // With 5 rows written, k = 0 reads slot 4, the last one filled.
        const SiteFrameCount& h = s.history[(s.written - 1 - k) % SITE_HISTORY_SIZE];
        n = put(buf, size, n, "%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", sep, h.frame, h.count,
                static_cast<unsigned long long>(h.cycle));
        sep = ",";
    }
    return put(buf, size, n, "]},\n");
}

}  // namespace

extern "C" {

// ---- cross-call probe ----

void dirty_ram_xprobe_call_note(CPUState* c, uint32_t target, uint32_t ret, int32_t phase) {
    // The settings are read at the first call, ahead of the watch test, because the list that test
    // uses may come from them.
    if (!s_watch_env_read) {
        s_watch_env_read = true;
        const auto v = cvx::platform::env_get("PSX_XPROBE_WATCH");
        if (v && !v->empty()) parse_watch(v->c_str());
    }
    if (!s_threshold_env_read) {
        s_threshold_env_read = true;
        read_int_env("PSX_XPROBE_FRAME_TRIP", &g_xprobe_frame_trip);
        read_int_env("PSX_XPROBE_STK_KB", &g_xprobe_stk_kb);
        read_int_env("PSX_XPROBE_WARMUP", &g_xprobe_warmup);
    }
    // Unwatched targets stop here. They open no frame, so a frame without a watched crossing gets
    // no summary row.
    if (!watched(target & 0x1FFFFFFFu)) return;

    const uint32_t frame = frame_now();
    const uint64_t now = psx_get_cycle_count();
    if (frame == s_xf_frame) {
        ++s_xf_crossings;
        if (target == kA954) ++s_xf_a954;
        if (g_mixed_depth > s_xf_depth_max) s_xf_depth_max = g_mixed_depth;
        if (g_mixed_depth > 0 && s_xf_first_depth_frame == kNoFrame) {
            s_xf_first_depth_frame = frame;
            s_xf_first_depth_cycle = now;
        }
    } else {
        // The finished frame must be stored before its counts are overwritten below. This crossing
        // is the new frame's first, hence the count of 1.
        if (s_xf_frame != kNoFrame) close_frame_summary();
        s_xf_frame = frame;
        s_xf_crossings = 1;
        s_xf_a954 = target == kA954 ? 1u : 0u;
        s_xf_depth_max = 0;
        s_xf_stk_max_kb = 0;
        s_xf_cyc_start = now;
        // The depth is shared with interp_enter_compiled, which raises it around each compiled
        // run. Restarting it inside such a run lets that run's decrement take it to -1, which the
        // clamp on the stored depth below turns into 0.
        g_mixed_depth = 0;
    }

    // Measured after the frame change, so the first crossing also counts toward the new frame's
    // maximum.
    const uint32_t stk = host_stack_kb();
    if (stk > s_xf_stk_max_kb) s_xf_stk_max_kb = stk;
    XprobeDetail& d = g_xdet[g_xdet_seq % XPROBE_DETAIL_SIZE];
    d.seq = g_xdet_seq++;
    d.cycle = now;
    d.frame = frame;
    d.src = ret;
    d.tgt = target;
    // Phase 0 records a0, the first argument register; any other phase records v0, the result
    // register. The site number, 20 or 21, tells the two apart.
    d.ds = c ? (phase == 0 ? c->gpr[4] : c->gpr[2]) : 0;
    d.sp = c ? c->gpr[29] : 0;
    d.ra = c ? c->gpr[31] : 0;
    d.stk_kb = stk;
    d.istat = i_stat;
    d.imask = i_mask;
    d.depth = static_cast<uint16_t>(g_mixed_depth < 0 ? 0 : (g_mixed_depth > 65535 ? 65535 : g_mixed_depth));
    d.op = 6;
    d.site = phase == 0 ? 20 : 21;

    // The comparison is made in 64 signed bits, so a negative warmup holds nothing back.
    if (s_xprobe_tripped || static_cast<int64_t>(frame) < g_xprobe_warmup) return;
    // The limit is tested for being positive before the cast, as a negative one would turn into a
    // huge unsigned number.
    const bool over_frame = g_xprobe_frame_trip > 0 && s_xf_crossings > static_cast<uint32_t>(g_xprobe_frame_trip);
    const bool over_stack = g_xprobe_stk_kb > 0 && stk > static_cast<uint32_t>(g_xprobe_stk_kb);
    if (!over_frame && !over_stack) return;
    // The latch and the frame are stored ahead of the halt, so the JSON can report the trip
    // afterwards.
    s_xprobe_tripped = 1;
    s_xprobe_trip_frame = frame;
    psx_fatal_halt(
        "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold "
        "\xE2\x80\x94 see xprobe rings)");
}

// Arming clears the latch, so the probe can trip again. The frame of the last trip stays readable.
void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup) {
    g_xprobe_frame_trip = frame_trip;
    g_xprobe_stk_kb = stk_kb;
    g_xprobe_warmup = warmup;
    s_xprobe_tripped = 0;
}

// The thresholds and the old ring entries stay in memory, but with the sequence numbers at 0 the
// readers no longer reach those entries. The environment is read again at the next note.
void dirty_ram_xprobe_reset_for_test(void) {
    s_xprobe_watch_n = 0;
    s_watch_env_read = s_threshold_env_read = false;
    s_xprobe_tripped = 0;
    s_xprobe_trip_frame = 0;
    s_xf_frame = s_xf_first_depth_frame = kNoFrame;
    s_xf_crossings = s_xf_a954 = s_xf_stk_max_kb = 0;
    s_xf_depth_max = 0;
    s_xf_cyc_start = s_xf_first_depth_cycle = 0;
    g_xdet_seq = g_xsum_seq = 0;
}

void dirty_ram_xprobe_watch_set(const char* text) {
    // Marks the environment as read, so the first note does not replace this list with the
    // variable's.
    s_watch_env_read = true;
    parse_watch(text);
}

// Answers 0 past the end of the list. A null out just asks whether the index is in use.
int dirty_ram_xprobe_watch_get(uint32_t index, uint32_t* out) {
    if (index >= s_xprobe_watch_n) return 0;
    if (out) *out = s_xprobe_watch[index];
    return 1;
}

uint32_t dirty_ram_xprobe_watch_count(void) { return s_xprobe_watch_n; }

size_t dirty_ram_xprobe_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    // Puts the running frame into the summary list too. Reading the JSON therefore adds a summary
    // row each time a frame is open.
    if (s_xf_frame != kNoFrame) close_frame_summary();
    size_t n = put(buf, size, 0,
                   "{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    \"first_depth_frame\": %u, "
                   "\"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
                   s_xprobe_tripped, s_xprobe_trip_frame, g_mixed_depth, s_xf_first_depth_frame,
                   static_cast<unsigned long long>(s_xf_first_depth_cycle), g_xprobe_frame_trip, g_xprobe_stk_kb,
                   g_xprobe_warmup);

    n = put(buf, size, n, "    \"watched\": [");
    const uint64_t kept = g_xdet_seq < XPROBE_DETAIL_SIZE ? g_xdet_seq : XPROBE_DETAIL_SIZE;
    const char* sep = "";
    // Goes from the oldest kept entry to the newest. An entry starts only with 240 bytes left,
    // which holds a whole one, so a small buffer shortens the list instead of cutting an entry.
    for (uint64_t s = g_xdet_seq - kept; s < g_xdet_seq && size - n >= 240; ++s) {
        const XprobeDetail& d = g_xdet[s % XPROBE_DETAIL_SIZE];
        if (d.seq != s) continue;
        n = put_detail(buf, size, n, d, sep, false);
        sep = ",";
    }
    n = put(buf, size, n, "],\n");

    n = put(buf, size, n, "    \"summary\": [");
    const uint64_t sums = g_xsum_seq < XPROBE_SUMMARY_SIZE ? g_xsum_seq : XPROBE_SUMMARY_SIZE;
    sep = "";
    for (uint64_t s = g_xsum_seq - sums; s < g_xsum_seq && size - n >= 160; ++s) {
        const XprobeSummary& m = g_xsum[s % XPROBE_SUMMARY_SIZE];
        if (m.seq != s) continue;
        n = put(buf, size, n, "%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}", sep, m.frame,
                m.crossings, m.a954, m.depth_max, m.stk_max_kb, static_cast<unsigned long long>(m.cycles));
        sep = ",";
    }
    n = put(buf, size, n, "],\n");

    // The current frame's entries, preceded by up to 24 earlier ones.
    n = put(buf, size, n, "    \"detail\": [");
    const uint64_t oldest = g_xdet_seq - kept;
    uint64_t first = g_xdet_seq;
    if (s_xf_frame != kNoFrame)
        while (first > oldest && g_xdet[(first - 1) % XPROBE_DETAIL_SIZE].frame == s_xf_frame) --first;
    // If entries 40 to 99 are kept and the frame's own begin at 90, printing starts at 66. If they
    // begin at 50, fewer than 24 come before them and it starts at 40. Comparing the distance
    // first keeps the subtraction from going below the oldest entry.
    first = first - oldest > 24 ? first - 24 : oldest;
    sep = "";
    for (uint64_t s = first; s < g_xdet_seq && size - n >= 240; ++s) {
        const XprobeDetail& d = g_xdet[s % XPROBE_DETAIL_SIZE];
        if (d.seq != s) continue;
        n = put_detail(buf, size, n, d, sep, true);
        sep = ",";
    }
    return put(buf, size, n, "]\n  }");
}

// ---- call/return ring ----

int callret_armed(void) { return g_callret_lo < g_callret_hi; }

// ---- per-site counters ----

void site_counter_note(SiteCounter* s, uint32_t frame) {
    if (frame == s->cur_frame) {
        ++s->cur_count;
        return;
    }
    // A frame is filed when the first note of a different frame arrives, so the row's cycle is the
    // time of that note. Frames without a note leave no row.
    if (s->cur_frame != kNoFrame) {
        SiteFrameCount& h = s->history[s->written % SITE_HISTORY_SIZE];
        h.frame = s->cur_frame;
        h.count = s->cur_count;
        h.cycle = psx_get_cycle_count();
        ++s->written;
        if (s->cur_count > s->max_per_frame) s->max_per_frame = s->cur_count;
    }
    s->cur_frame = frame;
    s->cur_count = 1;
}

size_t dirty_ram_re954_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = '\0';
    size_t n = put(buf, size, 0, "{\n");
    n = site_json(buf, size, n, "reentry_interp_8001A954", g_site_interp);
    n = site_json(buf, size, n, "dispatch_8001A954", g_site_dd954);
    n = site_json(buf, size, n, "dispatch_80046264", g_site_dd264);
    // The last member has no comma after it, which closes the list the site entries left open.
    return put(buf, size, n, "  \"sites\": 3\n}");
}

// ---- instruction-log freeze and marker ----

void dirty_ram_insn_freeze_note(uint32_t phys) {
    if (g_insn_freeze_addr == 0 || phys != g_insn_freeze_addr) return;
    // Equality makes the freeze happen once: with nth at 3 the third matching note sets it, and if
    // the log is thawed, later notes do not freeze it again while the count runs on.
    if (++g_insn_freeze_count == g_insn_freeze_nth) g_insn_log_frozen = 1;
}

// Answers the freeze flag and records nothing while the log is frozen, so the record that was
// frozen is kept; otherwise answers 0.
int32_t dirty_ram_log_marker(uint32_t pc, uint32_t target, uint32_t stack_value) {
    if (g_insn_log_frozen) return g_insn_log_frozen;
    DirtyRamInsnLog r;
    std::memset(&r, 0, sizeof r);
    r.seq = g_dirty_ram_insn_log_seq++;
    r.pc = pc;
    r.target = target;
    r.frame = frame_now();
    // Just the low byte of the difference is kept: 0x801FFF50 less 56 is 0x801FFF18, stored as
    // 0x18.
    r.transferred = static_cast<uint8_t>(stack_value - 56u);
    // The log is a single record, so each marker replaces the one before, while the sequence
    // number goes on counting.
    g_dirty_ram_insn_log = r;
    return 0;
}

}  // extern "C"
