/*
 * Answers debug-server requests about the CD-ROM drive, the disc tray, load acceleration, VSync
 * query handling and idle skipping with JSON text. A handler receives the request id and the raw
 * request line, pulls optional keys out of that line, applies a setting if one was given, and then
 * reads the state back, so the reply shows the result of the change. The ring dumps share one
 * scheme: records carry a running sequence number, the slot is that number modulo the ring size,
 * and a slot whose stored number differs from the expected one is skipped. The handlers keep no
 * state of their own between requests; what they report or change belongs to the drive, DMA, tray,
 * speed and idle-skip modules.
 */
#include "debug/debug_cdrom_cmds.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fntrace.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "disc/cdrom.h"
#include "disc/cdrom_diag.h"
#include "disc/cdrom_dma.h"
#include "disc/cdrom_tray.h"
#include "dma/dma_diag.h"
#include "host/load_transitions.h"
#include "host/psx_sdl_audio.h"
#include "host/speed_control.h"
#include "machine/idle_skip.h"
#include "machine/load_accel.h"

namespace {

// A switch key acts only on exactly 0 or 1.
int switch_key(const char* line, const char* key) {
    // An absent key reads as -1 and any other number, such as 5, is turned into -1 as well.
    // Callers test for >= 0, so such a request changes nothing and merely reports the current
    // state.
    const int v = json_get_int(line, key, -1);
    return v == 0 || v == 1 ? v : -1;
}

// A module's member list spliced into the usual header.
void send_members(int id, const char* members, bool blank_line) {
    // The members text carries no braces and no leading comma. The comma is added here only when
    // there is text to follow it, so a null or empty list still gives valid JSON with just id and
    // ok.
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
    if (members && members[0]) out += std::string(",") + members;
    out += "}";
    // The newline becomes part of the text handed to the server, and the callers choose it per
    // command. Changing the flag changes the bytes a client receives.
    if (blank_line) out += "\n";
    debug_server_send_line(out.c_str());
}

// Lowest sequence number a ring can still hold; live records lie in [oldest, total). With a
// capacity of 100, a total of 250 gives 150, while a total of 40 gives 0. Testing first keeps the
// unsigned subtraction from wrapping.
uint64_t oldest_of(uint64_t total, uint64_t capacity) { return total >= capacity ? total - capacity : 0; }

// The letters are case-sensitive: 'S' is a sector but 's' a skipped one, 'D' is DMA but 'd' a CDDA
// sector. A new kind needs its own case here, or it is reported as "unknown".
const char* trace_kind(char k) {
    switch (k) {
        case 'A': return "xa_audio";
        case 'C': return "cmd";
        case 'D': return "dma";
        case 'F': return "fire_irq";
        case 'I': return "set_irq";
        case 'N': return "init";
        case 'O': return "overwrite";
        case 'P': return "int1_lost";
        case 'R': return "read";
        case 'S': return "sector";
        case 'W': return "write";
        case 'X': return "xa_unsupported";
        case 'a': return "xa_skip";
        case 'd': return "cdda_sector";
        case 'f': return "irq_masked";
        case 's': return "sector_skip";
        default: return "unknown";
    }
}

// Both bounds are inclusive and a negative bound means no limit on that side. The sign is tested
// before the cast because -1 as unsigned would be 4294967295 and would reject nearly every frame.
bool frame_passes(uint32_t frame, int lo, int hi) {
    if (lo >= 0 && frame < static_cast<uint32_t>(lo)) return false;
    if (hi >= 0 && frame > static_cast<uint32_t>(hi)) return false;
    return true;
}

// Leaves the entries array open. The caller appends its comma-separated records and must then call
// finish, which closes the array and the object and sends the text.
std::string header(int id, uint64_t total, uint64_t oldest) {
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id, (unsigned long long)total,
           (unsigned long long)oldest);
    return out;
}

// The emitted number is the records actually written, which can be lower than the count asked for
// when filters, stale slots or the size limit drop some.
void finish(std::string* out, int emitted) {
    reply_append(out, "],\"emitted\":%d}", emitted);
    debug_server_send_line(out->c_str());
}

// Writes the elements without brackets, so the caller supplies them. The size is tested before
// each element, which means the text can pass the limit by one element at most.
void byte_list(std::string* out, const uint8_t* bytes, int n, size_t limit) {
    for (int i = 0; i < n && out->size() <= limit; ++i) reply_append(out, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
}

// Unlike byte_list this writes its own brackets. Later elements take 13 characters with their
// comma, so the reserve of 16 leaves room for the closing bracket below the limit. At most 16
// words are printed whatever n says.
void word_list(std::string* out, const uint32_t* words, int n, size_t limit) {
    *out += "[";
    for (int i = 0; i < std::min(n, 16) && out->size() + 16 < limit; ++i)
        reply_append(out, "%s\"0x%08X\"", i ? "," : "", words[i]);
    *out += "]";
}

}  // namespace

extern "C" {

void handle_cdrom_state(int id, const char*) {
    CdromDebugSnapshot s{};
    // One snapshot feeds the whole reply, so the three appended pieces describe the same copy of
    // the drive state. The first two pieces end in a comma and rely on the next one to follow.
    cdrom_debug_snapshot(&s);
    std::string out;
    reply_append(&out,
           "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
           "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,"
           "\"response_read\":%d,\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,"
           "\"sector_size\":%d,\"reading\":%d,\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,",
           id, (unsigned long long)s.trace_count, s.disc_present_lid_closed, s.index_reg, s.stat_reg, s.request_reg,
           s.irq_enable, s.irq_flag, s.mode_register, s.param_count, s.response_read, s.response_count,
           s.data_fifo_available, s.data_fifo_read_pos, s.data_fifo_size, s.reading, s.read_min, s.read_sec,
           s.read_sect, s.read_cmd, s.read_delay);
    // The drive keeps the cycles until the held sector is presented and whether a data-ready
    // interrupt is held, not a count of holds: read_hold_events stays 0.
    reply_append(&out,
           "\"read_hold_cycles\":%llu,\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,"
           "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
           "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
           "\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},",
           (unsigned long long)s.cycles_to_present, 0ull, (unsigned long long)s.int1_pended,
           (unsigned long long)s.int1_lost, s.held_dataready, (unsigned long long)s.consumer_waits,
           (unsigned long long)s.consumer_wait_cycles, (unsigned long long)s.ring_starved,
           (unsigned long long)s.ring_dropped, s.filter_file, s.filter_channel, s.muted, s.seek_min, s.seek_sec,
           s.seek_sect, s.pending_cmd, s.pending_active, static_cast<int>(s.cycles_to_pending), s.pending_armed);
    // This last piece closes the outer object, so a new field must go before its final brace.
    reply_append(&out,
           "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
           "\"i_stat\":\"0x%08X\"}",
           s.last_sector_lba, s.last_sector_size, s.last_sector_frame, s.last_sector_mode, s.last_sector_raw,
           s.i_stat);
    debug_server_send_line(out.c_str());
}

void handle_cdrom_timing(int id, const char* line) {
    // The reset runs before the statistics are read, so the reply to a resetting request describes
    // the counters after it. Only the value 1 triggers it.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char buf[2048];
    // Terminated in advance so that, if the formatter writes nothing, send_members sees an empty
    // list rather than uninitialised bytes.
    buf[0] = '\0';
    cdrom_timing_stats_json(buf, sizeof buf);
    send_members(id, buf, true);
}

void handle_cdrom_bursts(int id, const char* line) {
    // The upper clamp is the size of the local array below, so the number requested from the drive
    // cannot exceed the space it writes to.
    const int count = std::clamp(json_get_int(line, "count", 32), 1, CDROM_BURST_SIZE);
    CdromReadBurst bursts[CDROM_BURST_SIZE];
    // The returned number is clamped too: a negative result becomes an empty list, and one above
    // count cannot push the loop past the entries that were requested.
    const int n = std::clamp(cdrom_get_bursts(bursts, count), 0, count);
    const uint64_t total = cdrom_get_burst_total();
    std::string out;
    // The total is narrowed to 32 bits to suit %u, so the reported value wraps at 4294967296.
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
           static_cast<uint32_t>(total), cdrom_get_instant_rate());
    for (int i = 0; i < n; ++i) {
        const CdromReadBurst& b = bursts[i];
        // Frames are counted inclusively: a burst from frame 100 to 109 reports 10, and one that
        // starts and ends in frame 100 reports 1. The ms value is the plain tick difference, with
        // no conversion here.
        reply_append(&out,
               "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,"
               "\"divisor\":%u}",
               i ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
               (unsigned long long)(b.last_tick - b.first_tick), b.sectors, b.rate, b.divisor);
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_cd_overwrite(int id, const char*) {
    // The controller keeps no record of overwritten response interrupts: zeros.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
        "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}\n",
        id);
}

void handle_cdrom_instant_rate(int id, const char* line) {
    const int n = json_get_int(line, "n", 0);
    // A missing, zero or negative n is a pure query. The reply calls the getter instead of echoing
    // n, so it shows the rate the drive module holds after the call.
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

// Lists the registered discs and, when n is not 0, first runs a tray cycle to that disc. The list
// is sent even when the cycle fails; ok is then false and the refusal text may follow.
void handle_disc_select(int id, const char* line) {
    const int n = json_get_int(line, "n", 0);
    // An empty roster ends the request before the tray is touched.
    const int count = cdrom_disc_roster_count();
    if (count <= 0) {
        debug_server_send_error(id, "no multi-disc roster registered");
        return;
    }
    // The short circuit matters: with n equal to 0 the tray cycle is never called, so listing the
    // discs does not disturb the drive.
    const bool ok = n == 0 || psx_disc_tray_cycle(n, 3) == 0;
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, ok ? "true" : "false", count,
           cdrom_disc_selected());
    // Roster numbers start at 1, which leaves 0 free to mean "list only". The size test stops the
    // loop once the text reaches 32768 characters, but a single long path can still carry it
    // beyond that.
    for (int i = 1; i <= count && out.size() < 32768; ++i) {
        reply_append(&out, "%s\"%s\"", i > 1 ? "," : "", json_escaped(cdrom_disc_roster_path(i)).c_str());
    }
    // The limit here is lower than the loop's, which leaves room for the trailing fields. The
    // count field still gives the full roster, so a client can tell that the list was shortened.
    if (out.size() > 32704) {
        // Never cut an entry in half: drop back to the last complete one.
        out.resize(32704);
        // The match begins at the closing quote of the entry before the cut, so cut + 1 keeps that
        // quote and drops the comma: ["a","b","c becomes ["a","b". With no separator left,
        // everything after the opening bracket goes and the list is empty.
        const size_t cut = out.rfind("\",\"");
        out.resize(cut == std::string::npos ? out.find('[') + 1 : cut + 1);
    }
    reply_append(&out, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d", cdrom_has_disc() ? "true" : "false",
           cdrom_mounted_sector_count(), cdrom_mounted_track_count());
    // The refusal text is consulted only after a failed cycle, so a plain listing never reports
    // one, and an empty text adds no error member.
    if (!ok && psx_disc_tray_refusal()[0]) {
        reply_append(&out, ",\"error\":\"%s\"", json_escaped(psx_disc_tray_refusal()).c_str());
    }
    out += "}";
    debug_server_send_line(out.c_str());
}

void handle_cd_reinsert(int id, const char*) {
    // Passes 0 where handle_disc_select passes a disc number, and does not look at the roster, so
    // an empty roster does not stop the request at this point.
    const int r = psx_disc_tray_cycle(0, 4);
    // The disc stays in the tray while the lid is open: has_disc says what the drive will hold
    // once the lid closes (the disc the guest reads from afterwards), lid_open says where the
    // cycle stands, so the reply agrees with cdrom_state before and after the close.
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s,\"lid_open\":%s}", id, r == 0 ? "true" : "false",
                          cdrom_mounted_sector_count() > 0 ? "true" : "false", cdrom_lid_is_open() ? "true" : "false");
}

void handle_disc_tray_log(int id, const char*) {
    const PsxDiscTrayLogRecord* ring = nullptr;
    const uint64_t total = psx_disc_tray_log(&ring);
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
    bool first = true;
    // Walks from the oldest held record to the newest. With a total 5 above the ring size it
    // starts at sequence 5, whose slot is the next to be overwritten. A null ring gives an empty
    // list, though the total is still reported.
    for (uint64_t seq = total >= PSX_DISC_TRAY_LOG_SIZE ? total - PSX_DISC_TRAY_LOG_SIZE : 0; ring && seq < total;
         ++seq) {
        const PsxDiscTrayLogRecord& e = ring[seq % PSX_DISC_TRAY_LOG_SIZE];
        reply_append(&out,
               "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,"
               "\"result\":\"%s\",\"rewind_dropped\":%d}",
               first ? "" : ",", (unsigned long long)e.sequence, (unsigned long long)e.cycle,
               psx_disc_tray_origin_name(e.origin), e.requested, e.disc_before, e.disc_after,
               psx_disc_tray_result_name(e.result), e.rewind_discarded);
        first = false;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_warm_cd_route(int id, const char* line) {
    const int enable = switch_key(line, "enable");
    // Applied before the statistics are formatted, so the reply already reflects the new setting.
    if (enable >= 0) cdrom_warm_route_set_enabled(enable);
    char buf[512];
    buf[0] = '\0';
    cdrom_warm_route_stats_json(buf, sizeof buf);
    send_members(id, buf, true);
}

void handle_turbo_loads(int id, const char* line) {
    // The pointer refers to settings shared with the speed control, so the assignment below
    // changes the setting itself and not a local copy.
    PsxSpeedSettings* s = psx_speed_settings();
    const int n = switch_key(line, "n");
    if (n >= 0) s->turbo_loads_enabled = n;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}\n", id,
        s->turbo_loads_enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
        (unsigned long long)psx_turbo_loads_frames());
}

void handle_turbo_audio_sink(int id, const char* line) {
    PsxSpeedSettings* s = psx_speed_settings();
    const int n = switch_key(line, "n");
    if (n >= 0) s->turbo_audio_sink_enabled = n;
    // The enabled value is the setting, while active is asked of the audio code separately; the
    // two can differ.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                          s->turbo_audio_sink_enabled, psx_turbo_audio_sink_active(),
                          (unsigned long long)g_turbo_audio_sink_frames);
}

void handle_load_transitions(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 128), 1, LOAD_TRANSITION_RING);
    const uint64_t total = load_transition_total();
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
    int sent = 0;
    // The comparison comes before the subtraction to avoid unsigned wrap: with count 128, a total
    // of 1000 starts at 872 and a total of 50 starts at 0.
    for (uint64_t seq = static_cast<uint64_t>(count) >= total ? 0 : total - static_cast<uint64_t>(count); seq < total;
         ++seq) {
        LoadTransitionEdge e{};
        // An edge that cannot be fetched is passed over. The comma therefore depends on the number
        // sent, not on the loop position, so a gap at the start leaves no stray comma.
        if (!load_transition_get(seq, &e)) continue;
        reply_append(&out, "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
               sent ? "," : "", (unsigned long long)seq, e.frame, e.host_ms, e.read, e.load, e.turbo, e.load_run);
        ++sent;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_vsync_query_hle(int id, const char* line) {
    // The three switches are independent: a request may set any mix of them, and those left out
    // keep their value.
    const int enable = switch_key(line, "enable");
    const int horizon = switch_key(line, "horizon");
    const int extra = switch_key(line, "extra");
    if (enable >= 0) psx_vsync_query_hle_set_enabled(enable);
    if (horizon >= 0) psx_vsync_query_hle_set_horizon_enabled(horizon);
    if (extra >= 0) psx_vsync_query_hle_set_extra_horizon_enabled(extra);
    char buf[512];
    buf[0] = '\0';
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    send_members(id, buf, false);
}

void handle_idle_skip(int id, const char* line) {
    const int enable = switch_key(line, "enable");
    // The counters in the reply are running globals and are not cleared here, so measuring one
    // stretch of play means subtracting two replies.
    if (enable >= 0) psx_idle_skip_set_enabled(enable);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
        "\"last_quantum\":%u}",
        id, g_idle_skip_enabled, (unsigned long long)g_idle_skip_count, (unsigned long long)g_idle_skip_cycles,
        g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

// ---- Trace dumps ----

void handle_cdrom_trace_dump(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, CDROM_TRACE_SIZE);
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const CdromTraceEntry* ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = oldest_of(total, CDROM_TRACE_SIZE);
    // Size at which no further record is started. The clamp to at least 1 matters, since 640 - 384
    // leaves 256 characters, enough for the header and a first record, while a count of 0 would
    // wrap to a huge value.
    const size_t budget = static_cast<size_t>(count) * 640 - 384;
    std::string out = header(id, total, oldest);
    int emitted = 0;
    // The window is the last count records, and the frame filter works inside it. With a total of
    // 1000 and a count of 100, only 900 to 999 are examined, so a filter on older frames finds
    // nothing until count is raised.
    const uint64_t from = std::max<uint64_t>(static_cast<uint64_t>(count) >= total ? 0 : total - count, oldest);
    for (uint64_t seq = from; ring && seq < total && out.size() < budget; ++seq) {
        const CdromTraceEntry& e = ring[seq % CDROM_TRACE_SIZE];
        // A mismatched number means the slot does not hold the record expected there, so printing
        // it would put it in the wrong place in the sequence.
        if (e.seq != seq || !frame_passes(e.frame, lo, hi)) continue;
        reply_append(&out,
               "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
               "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
               "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
               "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,"
               "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,"
               "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
               emitted ? "," : "", (unsigned long long)e.seq, trace_kind(e.kind), e.a, e.b, e.width, e.func,
               e.store_pc, e.frame, e.i_stat, e.index_reg, e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag,
               e.mode_reg, e.param_count, e.response_read, e.response_count, e.fifo_unread, e.fifo_pos, e.fifo_size,
               e.pending_cmd, e.pending_active, static_cast<int>(e.cycles_to_pending), e.reading, e.read_cmd,
               e.read_delay);
        ++emitted;
    }
    finish(&out, emitted);
}

void handle_cdrom_command_history(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 128), 1, CDROM_COMMAND_HISTORY_SIZE);
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const CdromCommandRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = oldest_of(total, CDROM_COMMAND_HISTORY_SIZE);
    const size_t cap = static_cast<size_t>(count) * 800;
    std::string out = header(id, total, oldest);
    int emitted = 0;
    // Goes newest first. The comparison uses seq before the decrement, so a total of 3 visits 2, 1
    // and 0, and a total of 0 ends at once. Filtered records do not use up count, so the search
    // continues back to the oldest record if needed.
    for (uint64_t seq = total; ring && seq-- > oldest && emitted < count && out.size() < cap - 544;) {
        const CdromCommandRecord& e = ring[seq % CDROM_COMMAND_HISTORY_SIZE];
        if (e.seq != seq || !frame_passes(e.frame, lo, hi)) continue;
        reply_append(&out, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,\"params\":[",
               emitted ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame,
               e.kind == 'C' ? "exec" : e.kind == 'Q' ? "queued" : "unknown", e.command, e.param_count);
        // At most 16 parameters are listed, while param_count above shows the recorded number
        // unchanged. The limit sits well above the loop's threshold, so the list has room after
        // the fields already written for this record.
        byte_list(&out, e.params, std::min<int>(e.param_count, 16), cap + 160);
        reply_append(&out,
               "],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
               "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
               "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
               "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":[",
               e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag, e.mode_reg, e.seek_min, e.seek_sec, e.seek_sect,
               e.read_min, e.read_sec, e.read_sect, e.read_cmd, e.reading, e.pending_cmd, e.pending_active,
               e.queued_cmd, e.queued_flag, e.func, e.store_pc, e.i_stat);
        byte_list(&out, e.response, std::min<int>(e.response_count, 16), cap + 240);
        out += "]}";
        ++emitted;
    }
    finish(&out, emitted);
}

void handle_cdrom_sector_history(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 64), 1, CDROM_SECTOR_HISTORY_SIZE);
    uint32_t lba = 0;
    // The key goes through the hex reader, and its return value tells an absent key from sector 0,
    // so asking for lba 0 still filters.
    const bool by_lba = json_get_hex_u32(line, "lba", &lba) != 0;
    const CdromSectorRecord* ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = oldest_of(total, CDROM_SECTOR_HISTORY_SIZE);
    const size_t cap = static_cast<size_t>(count) * 760;
    std::string out = header(id, total, oldest);
    int emitted = 0;
    // Newest first, as in the command history. With an lba given, count limits the matches, not
    // the records examined, so repeated reads of one sector are found across the whole ring.
    for (uint64_t seq = total; ring && seq-- > oldest && emitted < count && out.size() < cap - 504;) {
        const CdromSectorRecord& e = ring[seq % CDROM_SECTOR_HISTORY_SIZE];
        // The stored lba is signed, so the key is cast before comparing: 0xFFFFFFFF matches a
        // record with lba -1.
        if (e.seq != seq || (by_lba && e.lba != static_cast<int32_t>(lba))) continue;
        const uint8_t* h = e.header;  // mode byte, file, channel, submode, coding, delivered, xa result, not data
        reply_append(&out,
               "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
               "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
               "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
               "\"bytes_len\":%u,\"hex\":\"",
               emitted ? "," : "", (unsigned long long)e.seq, e.lba, e.length, e.frame, e.mode_reg, e.raw, h[0], h[1],
               h[2], h[3], h[4], h[5], h[6], h[7], e.copied);
        // Prints two digits per byte for at most 128 bytes, while bytes_len shows the recorded
        // length, so a client should take the length of the dump from the hex text.
        for (int i = 0; i < std::min<int>(e.copied, 128); ++i) reply_append(&out, "%02x", e.bytes[i]);
        out += "\"}";
        ++emitted;
    }
    finish(&out, emitted);
}

void handle_dma_cdrom_history(int id, const char* line) {
    const int count = std::clamp(json_get_int(line, "count", 256), 1, static_cast<int>(DMA_CDROM_HISTORY_SIZE));
    const int lo = json_get_int(line, "frame_lo", -1), hi = json_get_int(line, "frame_hi", -1);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const DmaCdromHistoryEntry* ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = oldest_of(total, DMA_CDROM_HISTORY_SIZE);
    const size_t cap = static_cast<size_t>(count) * 1152;
    std::string out = header(id, total, oldest);
    int emitted = 0;
    // Both modes list records in ascending order but start at different places. Without newest,
    // the walk starts at the oldest record and collects the first count matches; with it, only the
    // last count records are examined, and the filter may leave fewer.
    const uint64_t from =
        newest ? std::max<uint64_t>(static_cast<uint64_t>(count) >= total ? 0 : total - count, oldest) : oldest;
    for (uint64_t seq = from; ring && seq < total && emitted < count && out.size() < cap - 896; ++seq) {
        const DmaCdromHistoryEntry& e = ring[seq % DMA_CDROM_HISTORY_SIZE];
        // The filter looks at the starting frame only: a transfer that starts in frame 99 and ends
        // in frame 100 is left out when frame_lo is 100.
        if (e.seq != seq || !frame_passes(e.frame_start, lo, hi)) continue;
        reply_append(&out,
               "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\",\"final_addr\":\"0x%08X\","
               "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\","
               "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\","
               "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,"
               "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
               "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":",
               emitted ? "," : "", (unsigned long long)e.seq, e.frame_start, e.frame_end, e.start_addr, e.final_addr,
               e.requested_words, e.moved_words, e.bcr, e.chcr, e.dpcr, e.dicr_start, e.dicr_end, e.i_stat_start,
               e.i_stat_end, e.func, e.pc, e.lba, e.sector_size, e.sector_read_pos_start, e.sector_read_pos_end, e.mode,
               e.sector_available_start, e.sector_available_end, e.completed);
        // The key before this ends in a bare colon because word_list supplies the brackets, even
        // for an empty list.
        word_list(&out, e.first_words, e.first_count, cap + 256);
        out += ",\"last_words\":";
        word_list(&out, e.last_words, e.last_count, cap + 256);
        out += "}";
        ++emitted;
    }
    finish(&out, emitted);
}

void handle_cdrom_timing_dump(int id, const char* line) {
    const int tail = std::clamp(json_get_int(line, "tail", 1024), 1, CDROM_TIMING_SIZE);
    const int lo = json_get_int(line, "lba_lo", -1), hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    int sent = 0;
    // The tail picks the window first and the lba bounds then filter within it, so a sector timed
    // before the window is not found unless tail is raised.
    for (uint64_t seq = static_cast<uint64_t>(tail) >= total ? 0 : total - tail; seq < total; ++seq) {
        CdromTimingRecord r{};
        if (!cdrom_timing_record(seq, &r)) continue;
        if ((lo >= 0 && r.lba < lo) || (hi >= 0 && r.lba > hi)) continue;
        // The last six fields unpack the flag bits from bit 0 upwards. Flags of 0x13, for example,
        // have bits 0, 1 and 4 set and give data, dma and irq_armed as 1 and the rest as 0.
        reply_append(&out,
               "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
               "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
               sent ? "," : "", (unsigned long long)r.seq, r.lba, r.frame, (unsigned long long)r.due,
               (unsigned long long)r.event, (unsigned long long)r.armed, (unsigned long long)r.raised, r.flags & 1u,
               (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u, (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
        ++sent;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_cd_read_log(int id, const char* line) {
    const int tail = json_get_int(line, "tail", 256);
    const int lo = json_get_int(line, "lba_lo", -1), hi = json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    const uint32_t held = std::min<uint32_t>(total, DMA_CD_LOG_SIZE);
    // A negative tail becomes a very large unsigned number, so the minimum picks everything held:
    // -1 lists the whole log. A tail of 0 lists nothing.
    const uint32_t count = std::min<uint32_t>(held, static_cast<uint32_t>(tail));
    std::string out;
    // This count is the size of the window, fixed before the lba filter and max_entries apply, so
    // it can exceed the number of entries that follow.
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, static_cast<int>(count));
    int sent = 0;
    // The walk runs from old to new, so when max_entries cuts the list short it is the newest
    // entries of the window that are missing. A max_entries of 0 or less gives an empty list.
    for (uint32_t i = count >= total ? 0 : total - count; i < total && sent < max_entries; ++i) {
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(i, &lba, &dest, &size);
        if (lba < 0 || (lo >= 0 && lba < lo) || (hi >= 0 && lba > hi)) continue;
        reply_append(&out, "%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", sent ? "," : "", lba, dest, size);
        ++sent;
    }
    out += "]}\n";
    debug_server_send_line(out.c_str());
}

void handle_cdrom_sector_dump(int id, const char* line) {
    const int offset = std::max(json_get_int(line, "offset", 0), 0);
    const int len = std::clamp(json_get_int(line, "len", 128), 1, 2340);
    // Sized to the clamped length, which is also the limit passed to the copy below.
    std::vector<uint8_t> bytes(static_cast<size_t>(len));
    CdromLastSectorInfo info{};
    // A negative result is treated as no bytes. The len in the reply is this copied number and not
    // the length asked for, so a client can see when less was available.
    const int n = std::max(cdrom_debug_copy_last_sector(offset, len, bytes.data(), &info), 0);
    std::string out;
    reply_append(&out,
           "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,"
           "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,\"hex\":\"",
           id, info.fifo_unread, info.fifo_pos, info.fifo_size, info.lba, info.size, info.frame, info.mode, info.raw,
           offset, static_cast<unsigned>(n));
    for (int i = 0; i < n; ++i) reply_append(&out, "%02x", bytes[static_cast<size_t>(i)]);
    out += "\"}";
    debug_server_send_line(out.c_str());
}

void handle_cdrom_trace_clear(int id, const char*) {
    // Trace, command history and sector history have separate clear commands, so starting afresh
    // with all three takes three requests. The timing statistics are reset through the reset key
    // of handle_cdrom_timing instead.
    cdrom_debug_clear_trace();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
void handle_cdrom_command_history_clear(int id, const char*) {
    cdrom_debug_clear_command_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
void handle_cdrom_sector_history_clear(int id, const char*) {
    cdrom_debug_clear_sector_history();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

}  // extern "C"
