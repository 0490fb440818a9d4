/*
 * Decides when a freeze earns a dump and writes that dump as one JSON file.
 * freeze_dump_policy_observe takes one wedge kind per tick and answers 1 when a dump should be
 * tried; the outcome must then go to freeze_dump_policy_record_result, because only there is a
 * dump slot spent. freeze_dump_write gathers counters, ring sections, stacks and the snapshot into
 * a temporary file and renames it into place. The fatal path goes around the policy and has its
 * own once-only flag. One writer runs at a time, and a second gets 0 at once instead of waiting.
 */
#include "debug/freeze_dump.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/bios_dispatch.h"
#include "core/interp/interp.h"
#include "debug/debug_history.h"
#include "debug/debug_server.h"
#include "debug/freeze_dump_sections.h"
#include "debug/freeze_heartbeat.h"
#include "debug/guest_cycle_profile.h"
#include "debug/main_thread_probe.h"
#include "gl/gl_renderer.h"
#include "machine/exceptions_native.h"
#include "platform/atomic_file.h"

namespace {

FreezeDumpPolicy s_dump_policy{};
// Also guards the two static buffers below, which a second writer would otherwise overwrite.
std::atomic<int> s_dump_in_progress{0};
std::atomic<uint32_t> s_dump_sequence{0};
std::atomic<int> s_fatal_dumped{0};
char s_file_buffer[65536];
char s_snapshot[6144];

// Reads counters that other threads may be updating. Each value is whole, but values read one
// after another need not belong to the same instant.
template <typename T>
T relaxed(const T& v) {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

void end_episode(FreezeDumpPolicy* p) {
    p->episode_ticks = 0;
    p->episode_kind = 0;
    p->episode_active = 0;
}

// Does not mark the slot as used: the attempt may still fail, so pending_kind only remembers which
// slot record_result has to settle.
int try_slot(FreezeDumpPolicy* p, bool hard, uint32_t kind) {
    if (hard ? p->hard_slot_used : p->busy_slot_used) {
        ++p->events_suppressed;
        return 0;
    }
    p->pending_kind = hard ? 1 : kind;
    return 1;
}

struct Section {
    const char* name;
    uint32_t cap;
    void (*write)(FILE*, uint32_t);
};
// The order must match kCapNames in freeze_dump_write, which is indexed alongside this table and
// uses shorter names for some entries.
constexpr Section kSections[] = {{"wtrace_all", 262144, debug_server_freeze_dump_wtrace_all_json},
                                 {"wtrace", 65536, debug_server_freeze_dump_wtrace_json},
                                 {"frame_history", 3600, debug_server_freeze_dump_frame_history_json},
                                 {"sio_pc_trace", 65536, debug_server_freeze_dump_sio_pc_json},
                                 {"thread_trace", 65536, debug_server_freeze_dump_thread_trace_json},
                                 {"restore_trace", 65536, debug_server_freeze_dump_restore_trace_json},
                                 {"fn_entry", 65536, debug_server_freeze_dump_fn_entry_json},
                                 {"dirty_block", 262144, debug_server_freeze_dump_dirty_block_json}};

}  // namespace

extern "C" {

FreezeDumpPolicy* freeze_dump_policy(void) { return &s_dump_policy; }

int freeze_dump_policy_observe(FreezeDumpPolicy* p, uint32_t kind, int fatal) {
    if (!p || fatal) return 0;
    if (kind == 0) {
        if (p->quiet_ticks < 600) ++p->quiet_ticks;
        // After 600 quiet ticks in a row a spent slot is given back, with its failure count
        // cleared. The refilled flag is not cleared in this policy code, so each slot gets this
        // second chance once.
        if (p->quiet_ticks >= 600) {
            if (p->hard_slot_used && !p->hard_slot_refilled) {
                p->hard_slot_used = 0;
                p->hard_failures = 0;
                p->hard_slot_refilled = 1;
            }
            if (p->busy_slot_used && !p->busy_slot_refilled) {
                p->busy_slot_used = 0;
                p->busy_failures = 0;
                p->busy_slot_refilled = 1;
            }
        }
        if (p->episode_active) {
            ++p->episode_ticks;
            // The twentieth quiet tick ends the episode. A wedge that returns sooner restarts the
            // count and still belongs to the same episode, so a flickering freeze does not ask for
            // a dump each time.
            if (p->episode_ticks > 19) end_episode(p);
        }
        return 0;
    }
    // These kinds touch no counter, so they neither break a quiet run nor extend an episode.
    if (kind == 4 || kind > 5) return 0;
    p->episode_ticks = 0;
    p->quiet_ticks = 0;
    if (p->episode_active) {
        // Within an episode only the first step up to kind 1 gets through. It draws on the hard
        // slot, so a spent busy slot does not block it.
        if (kind != 1 || p->episode_kind == 1) return 0;
        p->episode_kind = 1;  // escalation: a busy episode became a hard freeze
        return try_slot(p, true, 1);
    }
    // The episode begins even if the slot turns out to be used, so a long freeze counts as one
    // suppressed event and not one per tick.
    p->episode_active = 1;
    p->episode_kind = kind;
    return try_slot(p, kind == 1, kind);
}

void freeze_dump_policy_record_result(FreezeDumpPolicy* p, int ok) {
    if (!p || p->pending_kind == 0) return;
    const bool hard = p->pending_kind == 1;
    if (ok) {
        (hard ? p->hard_slot_used : p->busy_slot_used) = 1;
        ++p->dumps_written;
    } else {
        ++p->dumps_failed;
        uint32_t& failures = hard ? p->hard_failures : p->busy_failures;
        // The first two failures leave the slot free, and the third spends it, so a folder that
        // cannot be written is not tried forever.
        if (++failures > 2) (hard ? p->hard_slot_used : p->busy_slot_used) = 1;
        // Closing the episode is what allows the retry: the next tick with the same wedge looks
        // like a new one and reaches try_slot again.
        end_episode(p);
    }
    p->pending_kind = 0;
}

int freeze_dump_format_path(char* buf, size_t size, const char* backend, int64_t wall, uint32_t seq) {
    if (!buf || !backend || size == 0) return 0;
    const int n = std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend, (long long)wall, seq);
    // The limit of 127 holds even for a larger buffer. On failure the buffer is left empty instead
    // of holding a cut name.
    if (n <= 0 || static_cast<size_t>(n) >= size || n > 127) {
        buf[0] = 0;
        return 0;
    }
    return 1;
}

// set[9] is the count and set[0] to set[8] hold the values, so the array must start zeroed. Eight
// distinct values return 0, the ninth returns 1, and from then on every call returns 1, even for a
// value already held.
int freeze_distinct_add(uint32_t set[10], uint32_t value) {
    if (set[9] > 8) return 1;
    for (uint32_t i = 0; i < set[9]; ++i)
        if (set[i] == value) return 0;
    const uint32_t slot = set[9];
    set[slot] = value;
    set[9] = slot + 1;
    return slot == 8 ? 1 : 0;
}

void freeze_dump_main_stack_json(FILE* f) {
    void* frames[MAIN_THREAD_PROBE_MAX_FRAMES];
    const int n = main_thread_probe_stack(frames, MAIN_THREAD_PROBE_MAX_FRAMES);
    starvation_watchdog_heartbeat();
    if (n < 0) {
        // A failed capture still has to leave a valid JSON value behind the key already written.
        std::fputs("[]", f);
        return;
    }
    main_thread_probe_write_frames(f, frames, n);
}

int freeze_dump_write(int64_t wall, uint64_t frame, uint64_t cycles, uint64_t exc_reentry, uint32_t cur_fn,
                      uint32_t store_pc, uint32_t i_stat, uint32_t i_mask, int in_exception, uint64_t total_checks,
                      uint32_t dispatch_count, uint64_t exception_entries, uint16_t sio_stat, uint16_t sio_ctrl,
                      int sio_card_active, int mc_max_state, int tx_writes) {
    int expected = 0;
    if (!s_dump_in_progress.compare_exchange_strong(expected, 1)) return 0;
    // Taken before anything can fail, so failed attempts leave gaps, while two dumps in the same
    // second still get different names.
    const uint32_t seq = s_dump_sequence.fetch_add(1);
    char name[128];
    if (!freeze_dump_format_path(name, sizeof name, freeze_heartbeat_backend(), wall, seq)) {
        s_dump_in_progress.store(0);
        return 0;
    }
    // Written under a hidden name and renamed when complete: a tool watching the folder never
    // reads half a dump (they run to tens of megabytes with the frame history).
    // The hidden name is this process's private temporary (random, created exclusively), so
    // nothing planted beside the program is written through or waited on.
    char path[4352], stem[4352], partial[4352 + 64];
    std::snprintf(path, sizeof path, "%s/%s", freeze_files_folder(), name);
    std::snprintf(stem, sizeof stem, "%s/.%s.part", freeze_files_folder(), name);
    const int fd = cvx::platform::create_private_temporary_fd(stem, partial, sizeof partial);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!f) {
        // When fdopen fails, no stream owns the descriptor, so it is closed here and the empty
        // temporary removed.
        if (fd >= 0) {
            ::close(fd);
            unlink(partial);
        }
        s_dump_in_progress.store(0);
        return 0;
    }
    // Must come before the first output on the stream. The buffer is static, so it is still valid
    // when fclose flushes it.
    std::setvbuf(f, s_file_buffer, _IOFBF, sizeof s_file_buffer);
    // Read once, so the kind written to the file and the choice of stack captures below agree even
    // if the shared value changes meanwhile.
    const uint32_t kind = freeze_heartbeat_last_wedge_kind();
    std::fprintf(f,
                 "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n"
                 "  \"psx_cycle_count\":%llu,\n  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n"
                 "  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n"
                 "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n  \"sio_stat\":\"0x%04X\",\n"
                 "  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n"
                 "  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n",
                 freeze_heartbeat_backend(), (long long)wall, (unsigned long long)frame, (unsigned long long)cycles,
                 cur_fn, store_pc, (unsigned long long)total_checks, dispatch_count, in_exception,
                 (unsigned long long)exception_entries, (unsigned long long)exc_reentry, sio_stat, sio_ctrl,
                 sio_card_active, i_stat, i_mask, mc_max_state, tx_writes);
    std::fprintf(f,
                 "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
                 "  \"dirty_pump_count\":%llu,\n  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n"
                 "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n"
                 "  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n"
                 "  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n",
                 (unsigned long long)relaxed(g_dirty_ram_blocks_run), (unsigned long long)relaxed(g_dirty_ram_insns_run),
                 (unsigned long long)relaxed(g_dirty_pump_max_gap_insns),
                 (unsigned long long)relaxed(g_dirty_pump_count), (unsigned long long)debug_server_get_tcp_stall_ms(),
                 static_cast<unsigned>(debug_server_get_tcp_drops()), (unsigned long long)relaxed(g_psx_bail_first),
                 (unsigned long long)relaxed(g_psx_bail_resolved), (unsigned long long)relaxed(g_psx_bail_flattened),
                 (unsigned long long)relaxed(g_psx_bail_anomaly), 0u /* the presenter counts no slow presents */,
                 psx_present_vsync_disabled(), kind, freeze_wedge_kind_name(kind));
    std::fputs("  \"caps\":{", f);
    for (size_t i = 0; i < sizeof kSections / sizeof kSections[0]; ++i) {
        static const char* const kCapNames[] = {"wtrace_all", "wtrace", "frames",  "sio_pc",
                                                "thread",     "restore", "fn_entry", "dirty_block"};
        std::fprintf(f, "%s\"%s\":%u", i ? "," : "", kCapNames[i], kSections[i].cap);
    }
    std::fputs("},\n  \"heartbeat_ring\":[\n", f);
    // The brackets are written here, so the ring writer supplies only the elements.
    freeze_heartbeat_write_ring(f);
    std::fputs("  ],\n", f);
    for (const Section& s : kSections) {
        std::fprintf(f, "  \"%s\":", s.name);
        // Each writer must produce exactly one complete JSON value. The comma after the last
        // section is valid because main_stack follows.
        s.write(f, s.cap);
        std::fputs(",\n", f);
    }
    std::fputs("  \"main_stack\":", f);
    // One capture where the stack says where the emulator thread stands: a hard freeze, a fatal
    // stop, a dump asked for at a frame.
    if (kind == WEDGE_HARD_FREEZE || kind == WEDGE_FATAL || kind == WEDGE_REQUESTED)
        freeze_dump_main_stack_json(f);
    else
        std::fputs("[]", f);
    std::fputs(",\n  \"main_stack_samples\":", f);
    if ((kind == WEDGE_REENTRY_STORM || kind == WEDGE_SLOW_FRAMES || kind == WEDGE_SPIN_FREEZE) &&
        !main_thread_probe_is_main()) {
        std::fputc('[', f);
        // Eight captures at least 2 ms apart show where a thread that is still moving spends its
        // time, which one stack cannot. They are skipped when the main thread writes the dump,
        // since it would only sample itself.
        for (int i = 0; i < 8; ++i) {
            if (i) std::fputc(',', f);
            freeze_dump_main_stack_json(f);
            usleep(2000);
        }
        std::fputc(']', f);
    } else {
        std::fputs("[]", f);
    }
    std::fputs("\n,\n", f);
    hb_format_cpu_scratchpad(s_snapshot, sizeof s_snapshot);
    // Lands straight inside the top-level object after a comma, so the text has to be complete
    // members without a comma at either end.
    std::fputs(s_snapshot, f);
    std::fputs("\n}\n", f);
    // The error state must be read before fclose destroys the stream. fclose is checked as well
    // because it writes out the last buffered part, where a full disk may first show.
    const bool stream_ok = std::ferror(f) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!stream_ok || !closed || std::rename(partial, path) != 0) {
        unlink(partial);
        s_dump_in_progress.store(0);
        return 0;
    }
    s_dump_in_progress.store(0);
    return 1;
}

void freeze_heartbeat_fatal_dump(const char*) {
    int expected = 0;
    // The flag is never cleared here, so a second fatal call does nothing even if the first dump
    // could not be written.
    if (!s_fatal_dumped.compare_exchange_strong(expected, 1)) return;
    FreezeMachineReading r;
    freeze_machine_read(&r);
    // Must precede the write, which reads the kind back to label the file and to decide on
    // capturing the main stack.
    freeze_heartbeat_set_last_wedge_kind(WEDGE_FATAL);
    freeze_dump_write(r.wall, r.frame, r.cycles, r.exc_reentry, r.cur_fn, r.store_pc, r.i_stat, r.i_mask,
                      r.in_exception, r.total_checks, r.dispatch_count, r.exception_entries, r.sio_stat, r.sio_ctrl,
                      r.sio_card_active, r.mc_max_state, r.tx_writes);
}

}  // extern "C"
