/*
 * Samples the running machine's counters about ten times a second and decides from them whether
 * the guest is stuck. Each tick reads the machine, fills one slot of a 64-sample ring, copies the
 * newest 20 samples into a window and classifies it. A verdict goes to the freeze-dump policy,
 * which decides whether a dump is written; a dump asked for by frame number takes its own path.
 * The tick ends by rewriting the status file, so that file already counts a dump made in the same
 * tick. The ring and the tick counters have no lock, so ticks must not overlap. Start prepares the
 * backend name, the folder and the requested frame before the thread exists.
 */
#include "debug/freeze_heartbeat.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/bios_dispatch.h"
#include "machine/native_contract.h"
#include "core/interp/interp.h"
#include "machine/crash_trace.h"
#include "machine/debug_hooks.h"
#include "debug/debug_server.h"
#include "debug/diag_text.h"
#include "debug/freeze_dump.h"
#include "debug/guest_cycle_profile.h"
#include "debug/main_thread_probe.h"
#include "gpu/gpu.h"
#include "machine/exceptions_native.h"
#include "machine/guest_activity.h"
#include "machine/interrupt_diag.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "machine/timers.h"
#include "machine/traps.h"
#include "mdec/mdec.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "sio/sio_diag.h"

namespace {

// At ten ticks a second the ring holds about 6.4 seconds, the classified window two and the spin
// proof four. kSpinTicks must stay within kRing, because the tick looks back kSpinTicks - 1
// samples.
constexpr uint32_t kRing = 64;
constexpr uint32_t kWindow = 20;
constexpr uint32_t kSpinTicks = 40;

// Slot s_ring_head is the next one to be written, so the newest sample sits just before it. The
// plain variables in this group are changed by the tick, or by start and reset while no tick runs;
// the atomic ones may be touched from other threads.
FreezeHeartbeatSample s_ring[kRing];
uint32_t s_ring_head = 0;
uint32_t s_ring_count = 0;
char s_backend[32] = "psx-runtime";
std::atomic<int> s_paused{0};
std::atomic<uint32_t> s_last_wedge_kind{0};
uint32_t s_spin_pinned_ticks = 0;
uint32_t s_spin_waits_ended = 0;
uint64_t s_requested_dump_frame = 0;
uint32_t s_requested_dumps = 0;
uint32_t s_requested_dump_attempts = 0;
bool s_requested_dump_parsed = false;
std::atomic<int> s_started{0};
// Static, so that 64 KiB of text does not go on the heartbeat thread's stack. It is filled before
// s_file_lock is taken, so that lock does not protect it: only one thread at a time may be in
// write_heartbeat_file.
char s_text[65536];

// A relaxed load keeps the compiler from splitting or caching the read, but orders nothing: two
// counters read one after the other may belong to slightly different moments.
template <typename T>
T relaxed(const T& v) {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

// Both start and the tick call this, so a tick run without the thread still sees the request. The
// flag is set first, and a malformed value is therefore reported once and not ten times a second.
void hb_requested_dump_init() {
    if (s_requested_dump_parsed) return;
    s_requested_dump_parsed = true;
    const auto v = cvx::platform::env_get("PSX_DUMP_AT_FRAME");
    s_requested_dump_frame = freeze_requested_frame_from(v ? v->c_str() : nullptr);
}

void format_sample(char* out, size_t size, const FreezeHeartbeatSample& s, bool last) {
    std::snprintf(out, size,
                  "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
                  "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
                  "\"in_exc\":%u,\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu,"
                  "\"guest_frames\":%llu,\"guest_requests\":%llu,\"gpu_words\":%llu,\"timer_reads\":%llu}%s\n",
                  (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycles,
                  (unsigned long long)s.exc_reentry, (unsigned long long)s.dirty_insns, s.cur_fn, s.store_pc, s.i_stat,
                  s.sio_stat, s.sio_ctrl, s.in_exc, s.mc_max, s.t1_count, (unsigned long long)s.t1_irq_fired,
                  (unsigned long long)s.tcp_ms, (unsigned long long)s.guest_frames,
                  (unsigned long long)s.guest_requests, (unsigned long long)s.gpu_words,
                  (unsigned long long)s.timer_reads, last ? "" : ",");
}

// The heartbeat and the freeze dumps go beside the program, as the run report does (never into
// the folder the program was started from).
struct Folder {
    // These defaults remain in force when the program's own path cannot be read; both files then
    // go to the current folder.
    char path[4096] = ".";
    char heartbeat[4200] = "psx_freeze_heartbeat.json";
};
const Folder& folder() {
    static const Folder f = [] {
        Folder x;
        char exe[4096];
        // readlink adds no terminator, hence the byte kept back for the zero written below.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = 0;
            if (char* slash = std::strrchr(exe, '/')) {
                *slash = 0;
                // For a program directly in the root, such as /game, cutting at the slash leaves
                // an empty string, which would turn the folder into a relative path; "/" is used
                // in its place.
                std::snprintf(x.path, sizeof x.path, "%s", exe[0] ? exe : "/");
            }
        }
        std::snprintf(x.heartbeat, sizeof x.heartbeat, "%s/psx_freeze_heartbeat.json", x.path);
        return x;
    }();
    return f;
}

const FreezeHeartbeatSample& held(uint32_t i) {
    const uint32_t start = s_ring_count < kRing ? 0 : s_ring_head;
    return s_ring[(start + i) % kRing];
}

// The newest held sample minus k (k = 0 the newest).
const FreezeHeartbeatSample& newest(uint32_t k) { return s_ring[(s_ring_head + kRing - 1 - k) % kRing]; }

// Makes the reason fit inside a JSON string: quotes and backslashes get a backslash, control
// characters become spaces. The text may be cut, but an escape pair is written whole or not at
// all, so the closing quote is never swallowed. size must be at least 1 for the terminator.
void escape_reason(char* out, size_t size, const char* text) {
    size_t k = 0;
    for (const char* p = text; *p && k < 382 && k + 2 < size; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            if (k + 3 >= size) break;
            out[k++] = '\\';
            out[k++] = static_cast<char>(c);
        } else {
            out[k++] = c < 0x20 ? ' ' : static_cast<char>(c);
        }
    }
    out[k] = 0;
}

// The status file's writes, and whether the process has begun to exit: the exit handler waits
// for a write in progress and lets none start after it, so the process never ends between a
// temporary's creation and its rename (which left the temporary beside the program).
std::mutex s_file_lock;
bool s_files_closed = false;

// Runs through atexit. Taking the lock waits out a write that is under way, and a later one finds
// the flag set and returns before it creates a temporary.
void close_heartbeat_files() {
    std::lock_guard<std::mutex> hold(s_file_lock);
    s_files_closed = true;
}

// Builds the whole text in memory first and touches the disk only when it is complete, so a text
// that does not fit leaves the previous file in place. The fatal reason is read once into a local,
// so the quotes and the text between them agree even if it is set meanwhile.
void write_heartbeat_file(const FreezeMachineReading& r) {
    uint32_t t1_value = 0, t1_target = 0, t1_mode = 0;
    uint64_t t1_fired = 0;
    timers_get_debug(1, &t1_value, &t1_target, &t1_mode, &t1_fired);
    uint32_t b_ra = 0, b_pc = 0, b_sp = 0, b_gsp = 0, b_unique = 0;
    uint64_t b_count = 0;
    psx_bail_ledger_top(&b_ra, &b_pc, &b_sp, &b_gsp, &b_count, &b_unique);
    const FreezeDumpPolicy* pol = freeze_dump_policy();
    const char* fatal = g_psx_fatal_reason;
    char fatal_text[400] = "";
    if (fatal) escape_reason(fatal_text, sizeof fatal_text, fatal);
    size_t pos = 0;
    constexpr size_t cap = sizeof s_text;
    diag_append(
        s_text, cap, &pos,
        "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
        "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
        "  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n  \"post_exception_cooldown\":%d,\n"
        "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_irq_pending\":%d,\n"
        "  \"sio_irq_countdown\":%d,\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n"
        "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n",
        s_backend, (long long)r.wall, (unsigned long long)r.frame, (unsigned long long)r.cycles, r.cur_fn, r.store_pc,
        (unsigned long long)r.total_checks, r.dispatch_count, r.in_exception, static_cast<int>(r.cooldown),
        (unsigned long long)r.exception_entries, (unsigned long long)r.exc_reentry, r.sio_irq_pending,
        r.sio_irq_countdown, r.sio_stat, r.sio_ctrl, r.sio_card_active, r.i_stat, r.i_mask, r.mc_max_state,
        r.tx_writes);
    // The timer's mode word is printed raw and also split: bits 8 and 9 as the clock source, bit 4
    // as the interrupt on target. A mode of 0x0118 gives t1_clock_src 1 and t1_irq_on_target 1.
    diag_append(s_text, cap, &pos,
                "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
                "  \"dirty_pump_count\":%llu,\n  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n"
                "  \"t1_clock_src\":%u,\n  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
                (unsigned long long)relaxed(g_dirty_ram_blocks_run), (unsigned long long)relaxed(g_dirty_ram_insns_run),
                (unsigned long long)relaxed(g_dirty_pump_max_gap_insns), (unsigned long long)relaxed(g_dirty_pump_count),
                t1_value, t1_target, t1_mode & 0xFFFFu, (t1_mode >> 8) & 3u, (t1_mode >> 4) & 1u,
                (unsigned long long)t1_fired);
    diag_append(s_text, cap, &pos,
                "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
                "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
                "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n"
                "  \"bail_first_in_exc\":%u,\n  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
                "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n",
                b_ra, b_pc, b_sp, b_gsp, (unsigned long long)b_count, b_unique, relaxed(g_bail_first_site_ra),
                relaxed(g_bail_first_wild_pc), relaxed(g_bail_first_frame), relaxed(g_bail_first_in_exc),
                relaxed(g_ra_tw_latched), relaxed(g_ra_tw_site), relaxed(g_ra_tw_pc), relaxed(g_ra_tw_prev_ra),
                relaxed(g_ra_tw_frame), relaxed(g_ra_tw_in_exc), relaxed(g_ra_tw_sp));
    diag_append(s_text, cap, &pos,
                "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
                "  \"irq_deliver_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n"
                "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n"
                "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n"
                "  \"automatic_freeze_dump_limit\":%u,\n  \"spin_pinned_ticks\":%u,\n  \"spin_waits_ended\":%u,\n"
                "  \"refilled_freeze_dump_slots\":%u,\n  \"requested_dump_frame\":%llu,\n  \"requested_dumps\":%u,\n"
                "  \"fatal\":%s%s%s\n}\n",
                (unsigned long long)relaxed(g_vblank_raise_count), (unsigned long long)relaxed(g_vblank_deliver_count),
                (unsigned long long)relaxed(g_vblank_ack_count), (unsigned long long)relaxed(g_irq_deliver_count),
                (unsigned long long)debug_server_get_tcp_stall_ms(), static_cast<unsigned>(debug_server_get_tcp_drops()),
                (unsigned long long)relaxed(g_psx_bail_first), (unsigned long long)relaxed(g_psx_bail_resolved),
                (unsigned long long)relaxed(g_psx_bail_flattened), (unsigned long long)relaxed(g_psx_bail_anomaly),
                pol->dumps_written, pol->dumps_failed, pol->events_suppressed, 4u, s_spin_pinned_ticks,
                s_spin_waits_ended, pol->busy_slot_refilled + pol->hard_slot_refilled,
                (unsigned long long)s_requested_dump_frame, s_requested_dumps, fatal ? "\"" : "",
                fatal ? fatal_text : "null", fatal ? "\"" : "");
    if (pos >= cap || pos < 4) return;  // the header alone did not fit: nothing this tick
    // The header is closed as a complete object and then reopened here so the ring can follow. The
    // three bytes must match the end of the last format string above; another ending there would
    // break the JSON.
    pos -= 3;                            // drop "\n}\n"
    diag_append(s_text, cap, &pos, ",\n  \"ring\":[\n");
    for (uint32_t i = 0; i < s_ring_count; ++i) {
        char line[512];
        format_sample(line, sizeof line, held(i), i + 1 == s_ring_count);
        const size_t len = std::strlen(line);
        // A line is at most 511 characters, so 64 of them take at most 32704 bytes, about half of
        // s_text. The margin of 8 keeps space for the terminator and the closing bracket.
        if (pos + len + 8 >= cap) break;
        std::memcpy(s_text + pos, line, len + 1);
        pos += len;
    }
    diag_append(s_text, cap, &pos, "  ],\n");
    if (pos + 64 <= cap) pos += hb_format_cpu_scratchpad(s_text + pos, cap - pos);
    diag_append(s_text, cap, &pos, "\n}\n");
    if (pos >= cap) return;
    // Ten times a second a small status file: a temporary and a rename, no fsync (a lost last
    // write is harmless); a reader never sees a partial file.
    const Folder& where = folder();
    // Held from before the temporary is created until after its rename or removal, and the flag is
    // tested under it; testing it earlier would let the exit handler slip in between.
    std::lock_guard<std::mutex> hold(s_file_lock);
    if (s_files_closed) return;
    // A private temporary per write (random name, exclusive create): two copies in one folder
    // never rename each other's away, and nothing planted beside the program is followed or
    // waited on.
    char tmp[sizeof where.heartbeat + 64];
    const int fd = cvx::platform::create_private_temporary_fd(where.heartbeat, tmp, sizeof tmp);
    // A failed write is not retried here, since the next tick writes a newer text anyway.
    if (fd < 0) return;
    size_t done = 0;
    while (done < pos) {
        const ssize_t w = write(fd, s_text + done, pos - done);
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    // close stands first in the condition so that the descriptor is released after a short write
    // too. Only a text written in full and closed without error replaces the old file; otherwise
    // the temporary is removed and the old file stays.
    const bool ok = close(fd) == 0 && done == pos;
    if (!ok || rename(tmp, where.heartbeat) != 0) unlink(tmp);
}

// The kind must be stored before freeze_dump_write, which is not given it as an argument;
// freeze_heartbeat_last_wedge_kind is how it is looked up during the write.
void write_dump_now(const FreezeMachineReading& r, uint32_t kind, int* ok) {
    s_last_wedge_kind.store(kind);
    *ok = freeze_dump_write(r.wall, r.frame, r.cycles, r.exc_reentry, r.cur_fn, r.store_pc, r.i_stat, r.i_mask,
                            r.in_exception, r.total_checks, r.dispatch_count, r.exception_entries, r.sio_stat,
                            r.sio_ctrl, r.sio_card_active, r.mc_max_state, r.tx_writes);
}

void* heartbeat_thread(void*) {
    pthread_setname_np(pthread_self(), "psx-heartbeat");
    psx_crash_trace_thread_enter();
    // Ticks keep to a 100 ms schedule whatever a tick itself takes, so the windows the
    // classifier counts in samples stay the seconds they stand for on a loaded machine; after a
    // late tick the next one comes at once and the schedule starts again from there (no burst).
    constexpr uint64_t kPeriodNs = 100000000ull;
    uint64_t next = cvx::platform::monotonic_ns();
    for (;;) {
        freeze_heartbeat_tick();
        // A tick of 30 ms sleeps the remaining 70. A tick of 250 ms is already past its deadline,
        // so the next one starts at once and the schedule counts on from that moment, without
        // making up the ticks that were lost.
        next += kPeriodNs;
        const uint64_t now = cvx::platform::monotonic_ns();
        if (now >= next) {
            next = now;
            continue;
        }
        cvx::platform::sleep_us((next - now) / 1000);
    }
    return nullptr;
}

}  // namespace

extern "C" {

// Accepts decimal digits only, so a sign, a space or a hex prefix refuses the whole text; leading
// zeros are fine and "0060" gives 60. Zero is refused as well, because 0 is the value that means
// no request.
uint64_t freeze_requested_frame_from(const char* text) {
    if (!text || !*text) return 0;
    uint64_t v = 0;
    bool ok = true;
    for (const char* p = text; *p; ++p) {
        // The limit is tested before the multiplication so that v cannot wrap. The largest v let
        // through, 1844674407370955160, gives at most 18446744073709551609 with a last digit of 9,
        // which still fits in 64 bits.
        if (*p < '0' || *p > '9' || v > 1844674407370955160ull) {
            ok = false;
            break;
        }
        v = v * 10 + static_cast<uint64_t>(*p - '0');
    }
    if (!ok || v == 0) {
        std::fprintf(stderr, "[freeze] PSX_DUMP_AT_FRAME is not a frame count of 1 or more; no dump is requested\n");
        return 0;
    }
    return v;
}

// The numbers are the WEDGE_ values of the header, written out; a kind added there needs its case
// here or it is named "unknown", as WEDGE_NONE is.
const char* freeze_wedge_kind_name(uint32_t kind) {
    switch (kind) {
        case 1: return "hard_freeze";
        case 2: return "reentry_storm";
        case 3: return "slow_frames";
        case 4: return "fatal";
        case 5: return "spin_freeze";
        case 6: return "requested";
        default: return "unknown";
    }
}

const char* freeze_heartbeat_backend(void) { return s_backend; }
const char* freeze_files_folder(void) { return folder().path; }
uint32_t freeze_heartbeat_last_wedge_kind(void) { return s_last_wedge_kind.load(); }
void freeze_heartbeat_set_last_wedge_kind(uint32_t kind) { s_last_wedge_kind.store(kind); }

// The counters are loaded one by one while the machine runs, so the result is no snapshot of a
// single instant. Code that compares fields must allow for small disagreements between them.
void freeze_machine_read(FreezeMachineReading* r) {
    std::memset(r, 0, sizeof *r);
    r->wall = static_cast<int64_t>(std::time(nullptr));
    r->frame = relaxed(s_frame_count);
    r->cycles = relaxed(psx_cycle_count);
    r->cur_fn = relaxed(g_debug_current_func_addr);
    r->store_pc = relaxed(g_debug_last_store_pc);
    r->total_checks = relaxed(total_checks);
    r->dispatch_count = static_cast<uint32_t>(relaxed(dispatch_count));
    r->exception_entries = relaxed(exception_entries_total);
    r->exc_reentry = relaxed(exception_reentry_blocks);
    // Only in_exc and cooldown are kept from this call. The other four outputs are received and
    // dropped, since the same fields were filled by direct loads above.
    uint64_t checks = 0, entries = 0, blocks = 0;
    int32_t dispatches = 0, in_exc = 0;
    uint32_t cooldown = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &blocks);
    r->in_exception = in_exc;
    r->cooldown = cooldown;
    r->i_stat = relaxed(i_stat);
    r->i_mask = relaxed(i_mask);
    sio_get_freeze_diag(&r->sio_irq_pending, &r->sio_irq_countdown, &r->sio_stat, &r->sio_ctrl,
                        &r->sio_card_active);
    r->mc_max_state = static_cast<int32_t>(sio_get_mc_max_state());
    r->tx_writes = static_cast<int32_t>(sio_get_tx_writes());
}

// Judges a window given oldest first; the order of the tests decides which name a freeze gets.
// Without a window of at least two samples there is nothing to compare and the answer is
// WEDGE_NONE. diversity may be 0xFFFFFFFF for "not known", and mdec_recent may be null.
uint32_t freeze_wedge_classify(const FreezeWindowSample* w, uint32_t count, uint32_t diversity,
                               int (*mdec_recent)(uint32_t frames)) {
    if (!w || count <= 1) return WEDGE_NONE;
    const FreezeWindowSample& first = w[0];
    const FreezeWindowSample& last = w[count - 1];
    // Tested before the subtraction, which is unsigned: a frame count that went back would
    // otherwise look like an enormous advance.
    if (last.frame < first.frame) return WEDGE_HARD_FREEZE;
    const uint64_t frames = last.frame - first.frame;
    // No frame, but the guest still drives its devices or the GPU (a counter-paced guest with one
    // picture buffer and interrupts masked): alive unless it is pinned in one place (below).
    if (frames == 0 && last.dirty_insns == first.dirty_insns) return WEDGE_HARD_FREEZE;
    // The storm test divides by frames, hence the guard. It comes before the slow-frames test so
    // that a storm that also slows the guest is named by its cause. Over 10 frames, 200010 reentry
    // blocks average 20001 and count as a storm, while 200009 round down to 20000 and do not.
    if (frames != 0) {
        if (last.exc_reentry >= first.exc_reentry && (last.exc_reentry - first.exc_reentry) / frames > 20000)
            return WEDGE_REENTRY_STORM;
        // Twenty samples span about 1.9 seconds, so nine frames or fewer means under five a
        // second.
        if (frames <= 9) return WEDGE_SLOW_FRAMES;
    }
    // A spin needs all samples alike, not just the two ends. A window without frames whose work
    // moved also leaves here, because its last sample differs from the first; so a spin verdict
    // comes only with ten frames or more.
    for (uint32_t i = 1; i < count; ++i)
        if (w[i].cur_fn != first.cur_fn || w[i].store_pc != first.store_pc || w[i].dirty_insns != first.dirty_insns)
            return WEDGE_NONE;
    // Nine stands for "more than eight functions", too many for a tight loop. The unknown value is
    // also above nine and has to be excluded, or a guest without profile samples could never be
    // found spinning.
    if (diversity >= 9 && diversity != 0xFFFFFFFFu) return WEDGE_NONE;
    // The span counts both end frames, so 114 frames of advance ask about 115, and it is clamped
    // to the callback's 32 bits. Recent movie decoding counts as life even when the sampled code
    // stands still.
    const uint32_t span = frames + 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(frames + 1);
    if (mdec_recent && mdec_recent(span)) return WEDGE_NONE;
    return WEDGE_SPIN_FREEZE;
}

// Counts the different functions among profile samples first up to, but not including, end;
// samples taken inside an exception are left out, since a handler would hide the loop under it.
// Returns 0xFFFFFFFF when no sample was usable, which is not the same as finding few functions.
uint32_t freeze_window_fn_diversity(uint64_t first, uint64_t end, uint64_t oldest,
                                    int (*sample)(uint64_t, uint32_t*, uint32_t*)) {
    // Samples before oldest are no longer held. With first 100, oldest 140 and end 200 the scan
    // covers 140 to 199.
    const uint64_t start = first > oldest ? first : oldest;
    if (start >= end || !sample) return 0xFFFFFFFFu;
    uint32_t seen[9];
    uint32_t n = 0;
    bool usable = false;
    for (uint64_t i = start; i < end; ++i) {
        uint32_t fn = 0, exc = 0;
        if (!sample(i, &fn, &exc) || exc) continue;
        usable = true;
        bool known = false;
        for (uint32_t k = 0; k < n; ++k)
            if (seen[k] == fn) known = true;
        if (known) continue;
        // A ninth new function settles the question, so the scan stops and returns the value the
        // classifier tests for.
        if (n == 8) return 9;
        seen[n++] = fn;
    }
    return usable ? n : 0xFFFFFFFFu;
}

// Adapts the cycle profile to the callback shape of freeze_window_fn_diversity. Either output may
// be null; on a 0 return neither is written.
int gcp_sample_fn(uint64_t index, uint32_t* fn, uint32_t* in_exception) {
    GcpSample s;
    if (!guest_cycle_profile_get(index, &s)) return 0;
    if (fn) *fn = s.fn;
    if (in_exception) *in_exception = s.flags & 1u;
    return 1;
}

// May be called from any thread and takes effect at the next tick. Relaxed order is enough, as the
// flag announces no other data.
void freeze_heartbeat_set_paused(int paused) { s_paused.store(paused != 0, std::memory_order_relaxed); }

// file must be a FILE*. The ring is read without a lock, so a call from outside the tick may catch
// a sample while it is being filled.
void freeze_heartbeat_write_ring(void* file) {
    FILE* f = static_cast<FILE*>(file);
    for (uint32_t i = 0; i < s_ring_count; ++i) {
        char line[512];
        format_sample(line, sizeof line, held(i), i + 1 == s_ring_count);
        std::fputs(line, f);
    }
}

// The guest's frames: the vblanks it took, or, for a guest that polls with interrupts masked, the
// vblanks it acknowledged and the pictures it flipped to; one counter that advances by the most
// any of them advanced since the last tick (so a normal guest counts each frame once).
static uint64_t guest_frames_now() {
    // If one tick brings 2 deliveries, 2 acknowledgements and 1 flip, the total grows by 2, not 5.
    // A counter that went back adds nothing but becomes the new base. These values survive
    // freeze_heartbeat_reset_for_test, so only differences of the result carry meaning.
    static uint64_t s_total = 0, s_deliver = 0, s_ack = 0, s_flips = 0;
    const uint64_t deliver = relaxed(g_vblank_deliver_count), ack = relaxed(g_vblank_ack_count),
                   flips = relaxed(g_guest_display_flips);
    uint64_t step = deliver >= s_deliver ? deliver - s_deliver : 0;
    if (ack >= s_ack && ack - s_ack > step) step = ack - s_ack;
    if (flips >= s_flips && flips - s_flips > step) step = flips - s_flips;
    s_deliver = deliver;
    s_ack = ack;
    s_flips = flips;
    s_total += step;
    return s_total;
}

// Runs in a fixed order: sample, pinned count, verdict, policy dump, requested dump, file. The
// file is rewritten while paused too.
void freeze_heartbeat_tick(void) {
    hb_requested_dump_init();
    FreezeMachineReading r;
    freeze_machine_read(&r);
    uint16_t t1_count = 0;
    uint64_t t1_fired = 0;
    {
        uint32_t value = 0, target = 0, mode = 0;
        timers_get_debug(1, &value, &target, &mode, &t1_fired);
        t1_count = static_cast<uint16_t>(value);
    }
    FreezeHeartbeatSample& s = s_ring[s_ring_head];
    s.frame = r.frame;
    s.cycles = r.cycles;
    s.exc_reentry = r.exc_reentry;
    // Kept for the printed sample only; the classifier's field of the same name is filled from
    // other counters further down.
    s.dirty_insns = relaxed(g_dirty_ram_insns_run);
    s.cur_fn = r.cur_fn;
    s.store_pc = r.store_pc;
    s.i_stat = r.i_stat;
    s.sio_stat = r.sio_stat;
    s.sio_ctrl = r.sio_ctrl;
    s.in_exc = r.in_exception ? 1 : 0;
    s.mc_max = static_cast<uint8_t>(r.mc_max_state);
    s.wall = r.wall;
    s.tcp_ms = debug_server_get_tcp_stall_ms();
    s.t1_count = t1_count;
    s.t1_irq_fired = t1_fired;
    // Marks how far the cycle profile had come at this tick; two such marks later bound the
    // profile samples that belong to a window.
    s.gcp_total = guest_cycle_profile_total();
    s.guest_frames = guest_frames_now();
    s.guest_requests = relaxed(g_guest_device_requests);
    s.gpu_words = relaxed(gp0_write_count);
    s.timer_reads = relaxed(g_guest_timer_reads);
    // Moved on only once the slot is full. From here newest(0) is the sample just taken and s
    // still refers to it.
    s_ring_head = (s_ring_head + 1) % kRing;
    if (s_ring_count < kRing) ++s_ring_count;

    const bool paused = s_paused.load(std::memory_order_relaxed) != 0;
    if (!paused) {
        const FreezeHeartbeatSample& prev = newest(1);
        // With a single sample held, the slot before it is stale or was filled during a pause, so
        // the stretch starts afresh. The count includes the current tick, which is why it restarts
        // at 1.
        if (s_ring_count == 1 || s.cur_fn != prev.cur_fn || s.store_pc != prev.store_pc ||
            s.guest_requests != prev.guest_requests || s.gpu_words != prev.gpu_words ||
            s.timer_reads != prev.timer_reads) {
            // Counts waits that filled a window but ended before the spin proof, such as a stretch
            // of 25 ticks. The literals 20 and 39 are kWindow and kSpinTicks - 1 and must change
            // with them.
            if (s_spin_pinned_ticks >= 20 && s_spin_pinned_ticks <= 39) ++s_spin_waits_ended;
            s_spin_pinned_ticks = 1;
        } else if (s_spin_pinned_ticks != 0xFFFFFFFFu) {
            ++s_spin_pinned_ticks;
        }
    }
    uint32_t kind = WEDGE_NONE;
    if (paused) {
        // Time spent paused must not look like a freeze. After a resume, 20 fresh samples are
        // needed before a verdict is possible, and 40 before a spin can stand.
        s_ring_count = 0;
        s_spin_pinned_ticks = 0;
        s_last_wedge_kind.store(0);
    } else {
        if (s_ring_count >= kWindow) {
            FreezeWindowSample w[kWindow];
            for (uint32_t i = 0; i < kWindow; ++i) {
                // Counts down from 19 to 0, because the classifier takes the first entry as the
                // oldest.
                const FreezeHeartbeatSample& h = newest(kWindow - 1 - i);
                // Classified from the guest's own progress: its frames are the vblanks it took, and
                // a spin is a window in which it asked nothing of the machine and saw no counter move.
                w[i] = {h.guest_frames, h.exc_reentry, h.guest_requests + h.gpu_words + h.timer_reads, h.cur_fn,
                        h.store_pc};
            }
            // The first pass leaves diversity unknown, so the scan of the profile is paid for only
            // when everything else already points to a spin; the second pass can then withdraw
            // that verdict.
            kind = freeze_wedge_classify(w, kWindow, 0xFFFFFFFFu, mdec_recently_active);
            if (kind == WEDGE_SPIN_FREEZE) {
                const uint32_t diversity = freeze_window_fn_diversity(newest(kWindow - 1).gcp_total, newest(0).gcp_total,
                                                                      guest_cycle_profile_oldest(), gcp_sample_fn);
                kind = freeze_wedge_classify(w, kWindow, diversity, mdec_recently_active);
                if (kind == WEDGE_SPIN_FREEZE) {
                    // Two seconds in one place may be an ordinary wait, so a spin has to last 40
                    // ticks. The sample count is tested too because newest(kSpinTicks - 1) is read
                    // below and must be a held sample.
                    bool stands = s_spin_pinned_ticks >= kSpinTicks && s_ring_count >= kSpinTicks;
                    if (stands) {
                        const uint64_t nf = newest(0).frame, of = newest(kSpinTicks - 1).frame;
                        // The movie check is repeated over the longer stretch, this time in the
                        // machine's own frame count: from 1005 to 1240 it asks about 236 frames. A
                        // count that went back asks about 1.
                        const uint64_t d = of > nf ? 1 : nf - of + 1;
                        const uint32_t frames = d > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
                        stands = mdec_recently_active(frames) == 0;
                    }
                    if (!stands) kind = WEDGE_NONE;
                }
            }
        }
        // The policy is told of each unpaused tick, also one without a freeze, and it alone
        // decides whether to dump. The outcome is handed back straight after the write, so its
        // record separates written dumps from failed ones.
        FreezeDumpPolicy* pol = freeze_dump_policy();
        if (freeze_dump_policy_observe(pol, kind, g_psx_fatal_reason != nullptr)) {
            int ok = 0;
            write_dump_now(r, kind, &ok);
            freeze_dump_policy_record_result(pol, ok);
        }
    }
    // Compared with >= because ticks step over frames: for a request of 1000, readings of 998 and
    // then 1004 dump at 1004. A failed write is tried again on later ticks, three attempts in all.
    // This stands outside the pause branch, so a paused machine can still be dumped, but not one
    // with a fatal reason.
    if (s_requested_dump_frame != 0 && s_requested_dumps == 0 && r.frame >= s_requested_dump_frame &&
        g_psx_fatal_reason == nullptr && s_requested_dump_attempts <= 2) {
        int ok = 0;
        write_dump_now(r, WEDGE_REQUESTED, &ok);
        if (ok)
            s_requested_dumps = 1;
        else
            ++s_requested_dump_attempts;
    }
    write_heartbeat_file(r);
}

// Returns 1 when the thread runs, also when an earlier call started it, in which case the new
// backend name is ignored. If the thread cannot be created the flag is cleared, so a later call
// may try again.
int freeze_heartbeat_start(const char* backend) {
    int expected = 0;
    if (!s_started.compare_exchange_strong(expected, 1)) return 1;
    if (backend && backend[0]) std::snprintf(s_backend, sizeof s_backend, "%s", backend);
    // The request and the folder are worked out here, on the caller's thread, so both are settled
    // before the first tick.
    hb_requested_dump_init();
    (void)folder();
    main_thread_probe_register();
    std::atexit(close_heartbeat_files);
    pthread_t t;
    if (pthread_create(&t, nullptr, heartbeat_thread, nullptr) != 0) {
        s_started.store(0);
        return 0;
    }
    pthread_detach(t);
    return 1;
}

// Must not run beside a live heartbeat thread, since it resets plain variables. Clearing the
// parsed flag makes the next tick read the environment again. Old samples stay in their slots but
// are no longer counted.
void freeze_heartbeat_reset_for_test(void) {
    s_ring_head = 0;
    s_ring_count = 0;
    s_spin_pinned_ticks = 0;
    s_spin_waits_ended = 0;
    s_requested_dump_parsed = false;
    s_requested_dump_frame = 0;
    s_requested_dumps = 0;
    s_requested_dump_attempts = 0;
    s_last_wedge_kind.store(0);
    s_paused.store(0);
}

// Writes members without the enclosing braces, for the caller to place inside its own object.
// Without CPU state the registers print as zeros and the members stay the same, so readers need no
// second form.
size_t hb_format_cpu_scratchpad(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    buf[0] = 0;
    size_t pos = 0;
    const CPUState* cpu = debug_cpu_ptr;
    uint32_t gpr[32] = {0};
    uint32_t pc = 0, hi = 0, lo = 0, sr = 0, cause = 0, epc = 0;
    if (cpu) {
        for (int i = 0; i < 32; ++i) gpr[i] = relaxed(cpu->gpr[i]);
        pc = relaxed(cpu->pc);
        hi = relaxed(cpu->hi);
        lo = relaxed(cpu->lo);
        sr = relaxed(cpu->cop0[12]);
        cause = relaxed(cpu->cop0[13]);
        epc = relaxed(cpu->cop0[14]);
    }
    // iec is bit 0 of the status register and im2 is bit 10: an sr of 0x00000401 prints 1 for
    // both.
    diag_append(buf, size, &pos,
                "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
                "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
                pc, hi, lo, sr, cause, epc, sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) diag_append(buf, size, &pos, "%s\"0x%08X\"", i ? "," : "", gpr[i]);
    diag_append(buf, size, &pos, "]},\n  \"scratchpad\":\"");
    const uint8_t* sp = g_psx_scratchpad;
    if (sp) {
        // Each byte takes two digits and snprintf adds a terminator, so three bytes must be free.
        // When space runs out the loop stops between bytes and the buffer is still terminated.
        for (int i = 0; i < 1024 && pos + 3 < size; ++i) {
            std::snprintf(buf + pos, 3, "%02x", relaxed(sp[i]));
            pos += 2;
        }
    }
    diag_append(buf, size, &pos, "\"");
    // len may be at most 64, the size of bytes. The printed length is what was actually read, so a
    // reader can tell a short or failed peek from memory full of zeros.
    auto peek = [&](uint32_t addr, uint32_t len) {
        uint8_t bytes[64];
        const uint32_t got = crash_peek_guest(addr, bytes, len);
        diag_append(buf, size, &pos, "{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", addr, static_cast<int>(got));
        for (uint32_t i = 0; i < got && pos + 3 < size; ++i) {
            std::snprintf(buf + pos, 3, "%02x", bytes[i]);
            pos += 2;
        }
        diag_append(buf, size, &pos, "\"}");
    };
    uint32_t ra = 0, s0 = 0, jal = 0;
    uint32_t jal_len = 0;
    if (cpu) {
        // The peek starts 32 bytes before the return address to show the code on both sides of it:
        // 0x80010020 gives 0x80010000 to 0x8001003F. Small addresses are left alone so the
        // subtraction cannot wrap. The s0 peek does the same with 16 bytes.
        const uint32_t ra_aligned = gpr[31] & ~3u;
        ra = ra_aligned >= 32 ? ra_aligned - 32 : ra_aligned;
        const uint32_t s0_aligned = gpr[16] & ~3u;
        s0 = s0_aligned > 15 ? s0_aligned - 16 : s0_aligned;
        // A MIPS call returns past its delay slot, so the calling instruction is 8 bytes before
        // ra. The word is assembled from little-endian bytes.
        if (ra_aligned >= 8) {
            uint8_t w[4];
            if (crash_peek_guest(ra_aligned - 8, w, 4) == 4) {
                const uint32_t word = static_cast<uint32_t>(w[0]) | static_cast<uint32_t>(w[1]) << 8 |
                                      static_cast<uint32_t>(w[2]) << 16 | static_cast<uint32_t>(w[3]) << 24;
                const uint32_t op = word >> 26;
                // Only the J and JAL opcodes carry their target in the word. 0x0C005000 at
                // 0x80010000 has opcode 3 and gives 0x80014000: the low 26 bits times 4, under the
                // top four address bits. After a call through a register jal stays 0 and nothing
                // is asked for.
                if (op == 2 || op == 3) {
                    jal = ((ra_aligned - 8) & 0xF0000000u) | ((word * 4) & 0x0FFFFFFCu);
                    if (jal != 0) jal_len = 64;
                }
            }
        }
    }
    diag_append(buf, size, &pos, ",\n  \"ram_peeks\":{\"ra\":");
    peek(ra, cpu ? 64 : 0);
    diag_append(buf, size, &pos, ",\"s0\":");
    peek(s0, cpu ? 48 : 0);
    diag_append(buf, size, &pos, ",\"jal_target\":");
    peek(jal, jal_len);
    diag_append(buf, size, &pos, ",\"overlay_80165000\":");
    // The address is fixed, so this peek is made even when there is no CPU state.
    peek(0x80165000u, 64);
    diag_append(buf, size, &pos, "}");
    // When the text was cut, pos no longer tells what the buffer holds, so the real length is
    // measured; the caller adds the result to its own position.
    return pos >= size ? std::strlen(buf) : pos;
}

}  // extern "C"
