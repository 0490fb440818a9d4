// Frame telemetry and presentation commands: they read the rings and providers and print.
#include "debug/debug_telemetry_cmds.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fntrace.h"
#include "debug/debug_png.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/dump_path.h"
#include "present/frame_trace.h"
#include "machine/gpu_timeline.h"
#include "gl/latency_ring.h"
#include "gl/present_image_ring.h"
#include "debug/video_telemetry.h"
#include "gl/gl_renderer.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gl/sw_present.h"

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Names the low byte of a present ring entry's kind; values past the table give "?".
const char* present_path_name(unsigned kind) {
    static const char* const names[] = {"blank", "native43", "wide", "canonical"};
    return kind < 4 ? names[kind] : "?";
}

}  // namespace

extern "C" {

// Exports the frame trace in two passes: the first call has no buffer and returns the length, the
// second fills a buffer of that length plus a terminator. Both exporters share one signature, so a
// single pointer serves both passes.
void handle_frame_trace(int id, const char* line) {
    int max = json_get_int(line, "max", 240);
    if (max < 0) max = 0;
    char format[16];
    // Only the exact word "chrome" picks the Chrome exporter. Any other format gets plain JSON,
    // yet is echoed in the reply as sent, which is why it is escaped below.
    if (!json_get_str(line, "format", format)) std::snprintf(format, sizeof format, "json");
    const bool chrome = std::strcmp(format, "chrome") == 0;
    auto exporter = chrome ? psx_frame_trace_to_chrome_json : psx_frame_trace_to_json;
    // max must be the same in both passes, or the measured length would not match the text.
    const int len = exporter(nullptr, 0, max);
    if (len <= 0) {
        debug_server_send_error(id, "frame trace export failed");
        return;
    }
    // Plain malloc memory: every path after this point must reach the free at the end.
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (!text) {
        debug_server_send_error(id, "out of memory");
        return;
    }
    exporter(text, len + 1, max);
    char fesc[64];
    json_escape_string(fesc, sizeof fesc, format);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,%s\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"format\":\"%s\","
        "\"max\":%d,\"trace\":%s}",
        // Without PSX_FRAME_TRACE nothing records frames.
        id, psx_frame_trace_enabled() ? "" : "\"recorded\":false,", psx_frame_trace_enabled(),
        static_cast<unsigned>(psx_frame_trace_capacity()),
        static_cast<unsigned long long>(psx_frame_trace_committed()), static_cast<unsigned long long>(psx_frame_trace_dropped()),
        static_cast<unsigned long long>(psx_frame_trace_missing()), fesc, max, text);
    std::free(text);
}

// Lists GPU timeline events whose frame lies between from and to, both included. The ring is first
// scanned from both ends for the frames it covers, and the newest of these supplies the default
// range.
void handle_gpu_timeline(int id, const char* line) {
    const uint64_t total = gpu_timeline_total();
    // Event numbers keep counting up while the ring keeps only the last GPU_TIMELINE_CAPACITY.
    // With ten events more than that, the oldest number still held is 10.
    const uint64_t oldest = total > GPU_TIMELINE_CAPACITY ? total - GPU_TIMELINE_CAPACITY : 0;
    GpuTimelineEvent e{};
    uint32_t first_frame = 0, last_frame = 0;
    if (total) {
        // A read can fail even inside the range, so the scan goes on to the first event that can
        // be read.
        for (uint64_t i = oldest; i < total; ++i)
            if (gpu_timeline_get(i, &e)) {
                first_frame = e.frame;
                break;
            }
        // Counts down with i one above the event being read, because an unsigned index could not
        // go below 0 to end the loop.
        for (uint64_t i = total; i > oldest; --i)
            if (gpu_timeline_get(i - 1, &e)) {
                last_frame = e.frame;
                break;
            }
    }
    // The default is the last eight frames: with newest frame 100, from is 93 and to is 100.
    // Asking for to 3 alone gives from -4, raised to 0. An empty ring gives 0 to 0 and no events.
    const long long to = json_get_int(line, "to", static_cast<int>(last_frame));
    long long from = json_get_int(line, "from", static_cast<int>(to - 7));
    if (from < 0) from = 0;
    // A negative to also lands here, since from is never below 0.
    if (to < from) {
        debug_server_send_error(id, "to < from");
        return;
    }
    std::string out;
    try {
        out.reserve(327936);
    } catch (...) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    char b[192];
    std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id,
                  static_cast<unsigned long long>(total), first_frame, last_frame);
    out += b;
    int written = 0;
    // Two limits end the loop: 4096 rows, or a text longer than 327807 bytes, which is 129 less
    // than was reserved.
    for (uint64_t i = oldest; i < total && written < 4096 && out.size() <= 327807; ++i) {
        if (!gpu_timeline_get(i, &e)) continue;
        // from and to are long long, so the unsigned frame is compared by value and not wrapped to
        // a negative number.
        if (e.frame < from || e.frame > to) continue;
        std::snprintf(b, sizeof b, "%s[%llu,%llu,%u,\"%s\",%u,%u]", written ? "," : "", static_cast<unsigned long long>(i),
                      static_cast<unsigned long long>(e.cycle), e.frame, gpu_timeline_kind_name(e.kind), e.a, e.b);
        out += b;
        ++written;
    }
    out += written == 4096 ? "],\"truncated\":true}" : "],\"truncated\":false}";
    debug_server_send_line(out.c_str());
}

// The summary over window is part of every reply. The single frames, up to count, are added only
// when raw is not zero; without raw, count has no effect.
void handle_latency(int id, const char* line) {
    const int window = json_get_int(line, "window", 240);
    const int raw = json_get_int(line, "raw", 0);
    const int count = json_get_int(line, "count", 120);
    char summary[2048];
    latency_ring_summary_json(summary, sizeof summary, window);
    if (!raw) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
        return;
    }
    // Kept on the heap because of its size; the ring is told that size so that it can bound its
    // text.
    std::vector<char> frames(16384);
    latency_ring_dump_json(frames.data(), frames.size(), count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames.data());
}

void handle_perf(int id, const char* line) {
    char buf[512];
    // The text goes in right after a comma and before the closing brace, so it must be a list of
    // members without braces of its own.
    psx_video_telemetry_cadence_json(json_get_int(line, "window_ms", 0), json_get_int(line, "reset", 0), buf, sizeof buf);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, buf);
}

// Prints the last n presents as arrays, oldest first. The fields have no names in the reply, so
// their order is the format: a reader breaks if one is moved or inserted.
void handle_present_ring(int id, const char* line) {
    const int n = clamp(json_get_int(line, "n", 300), 1, 4096);
    const uint64_t total = present_ring_total();
    std::string out;
    // A budget of 128 bytes a row less 32, checked before each row. For n 1 it is 96 bytes, and
    // the header takes 67 at most, so one row still fits in.
    const size_t limit = static_cast<size_t>(n) * 128 - 32;
    char b[256];
    std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<unsigned long long>(total));
    out += b;
    // The test avoids an unsigned wrap when fewer than n entries exist. A total of 1000 with n 300
    // starts at 700; a total of 50 starts at 0.
    const uint64_t start = total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
    bool first = true;
    for (uint64_t i = start; i < total && out.size() < limit; ++i) {
        PresentRingEntry e{};
        // Entries that cannot be read are skipped, so the comma depends on the first flag and not
        // on the index.
        if (!present_ring_read(i, &e)) continue;
        // kind carries two values: the low byte picks the path name and the bits above it are
        // printed as a number of their own. 0x0102 prints "wide" and, five fields later, 1.
        std::snprintf(b, sizeof b, "%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u,%u]", first ? "" : ",",
                      static_cast<unsigned long long>(i), e.frame, present_path_name(e.kind & 0xFF), e.present_w, e.display_w,
                      e.display_h, e.ws_game_mode, e.native43, static_cast<unsigned>(e.kind >> 8),
                      static_cast<long>(e.frames_since_tag), e.native_wide_offset, e.gte_prev_verts, e.ovh_prev, e.bg_match);
        out += b;
        first = false;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_gl_coh_ring(int id, const char* line) {
    static const char* const kinds[] = {"?",    "flush",  "fill",    "copy_src", "copy",  "draw",
                                        "pack", "ensure", "present", "upload",   "peek",  "diff"};
    const int n = clamp(json_get_int(line, "n", 200), 1, 8192);
    // A negative value, the default, turns the frame filter off.
    const long long frame_min = json_get_int(line, "frame_min", -1);
    const uint64_t total = gl_renderer_coh_total();
    std::string out;
    char b[160];
    std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<unsigned long long>(total));
    out += b;
    const size_t limit = static_cast<size_t>(n + 1) * 64 - 128;
    const uint64_t start = total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
    bool first = true;
    for (uint64_t i = start; i < total && out.size() < limit; ++i) {
        CohRecord r{};
        if (!gl_renderer_coh_get(i, &r)) continue;
        // The filter works within the last n records and does not search further back, so a reply
        // may hold fewer than n rows.
        if (frame_min >= 0 && r.frame < frame_min) continue;
        // The table holds twelve names, 0 to 11. A new kind needs its name at the matching place
        // and a higher bound here.
        std::snprintf(b, sizeof b, "%s[%llu,%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", static_cast<unsigned long long>(i),
                      r.frame, r.kind <= 11 ? kinds[r.kind] : "?", r.x0, r.y0, r.x1, r.y1);
        out += b;
        first = false;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_gl_present_ring(int id, const char* line) {
    static const char* const paths[] = {"vram", "wide", "cpu", "blank", "interp", "stereo", "geometry"};
    // n never exceeds the ring's own size, so the loop does not ask for records that must have
    // been overwritten.
    const int n = clamp(json_get_int(line, "n", 300), 1, static_cast<int>(GL_PRESENT_RING));
    const uint64_t total = gl_renderer_present_ring_total();
    std::string out;
    try {
        // Reserved at 112 bytes a row plus 96 for the header, so a failed allocation is reported
        // as an error before any text is built.
        out.reserve(static_cast<size_t>(n) * 112 + 96);
    } catch (...) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    char b[256];
    // now_ms is the SDL clock at the time of the reply, cut to 32 bits.
    std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id,
                  static_cast<unsigned long long>(total), static_cast<unsigned>(SDL_GetTicks64()));
    out += b;
    // The room for records is counted after the header: measured from the start of the text it
    // would leave none at all for n 1, whose header alone is longer than 1 x 112 - 64 bytes.
    const size_t limit = out.size() + static_cast<size_t>(n) * 112 - 64;
    const uint64_t start = total > static_cast<uint64_t>(n) ? total - static_cast<uint64_t>(n) : 0;
    bool first = true;
    for (uint64_t i = start; i < total && out.size() < limit; ++i) {
        GlPresentRecord r{};
        if (!gl_renderer_present_ring_get(i, &r)) continue;
        // Source and destination rectangles, the probe colour and the four probe values are nested
        // arrays; a path past the seven names prints "?".
        std::snprintf(b, sizeof b, "%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                      first ? "" : ",", static_cast<unsigned long long>(i), r.frame, r.path < 7 ? paths[r.path] : "?",
                      r.time_ms, r.src[0], r.src[1], r.src[2], r.src[3], r.dst[0], r.dst[1], r.dst[2], r.dst[3],
                      r.probe_r, r.probe_g, r.probe_b, r.gl_error, r.probe[0], r.probe[1], r.probe[2], r.probe[3]);
        out += b;
        first = false;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_present_image_ring_stats(int id, const char*) {
    present_image_ring_arm();  // sized and recording from the first ask on
    // The sync with the render thread comes before the spans are read. The image lookup below does
    // the same before it copies.
    gl_renderer_render_thread_sync("present_image_ring");
    uint32_t lo = 0, hi = 0, slo = 0, shi = 0;
    int count = 0;
    present_image_ring_span(&lo, &hi, &count);
    present_image_ring_sequence_span(&slo, &shi);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%d,\"oldest_sequence\":%u,\"newest_sequence\":%u,"
        "\"frozen\":%d,\"capacity\":%d,\"height\":%d}",
        id, lo, hi, count, slo, shi, present_image_ring_frozen(), PRESENT_IMAGE_RING_SLOTS, PRESENT_IMAGE_RING_HEIGHT);
}

// Saves one presented image as a PNG, looked up by sequence or by frame. Arming comes first, so
// even a request with missing arguments starts the recording.
void handle_present_image_ring_get(int id, const char* line) {
    present_image_ring_arm();
    int frame = json_get_int(line, "frame", -1);
    const int sequence = json_get_int(line, "sequence", -1);
    std::string path;
    if ((frame < 0 && sequence < 0) || !json_get_string(line, "path", &path)) {
        debug_server_send_error(id, "need frame or sequence and path");
        return;
    }
    gl_renderer_render_thread_sync("present_image_ring");
    uint8_t* rgb = nullptr;
    int w = 0, h = 0;
    // sequence wins when both are given, and the lookup then fills in frame for the reply. A
    // lookup by frame leaves sequence as it was sent, -1 if absent.
    const int found = sequence >= 0
                          ? present_image_ring_get_sequence_rgb(static_cast<uint32_t>(sequence), &rgb, &w, &h, &frame)
                          : present_image_ring_get_rgb(frame, &rgb, &w, &h);
    if (!found) {
        debug_server_send_error(id, "image not in presented-image ring");
        return;
    }
    const int r = debug_png_save(path.c_str(), nullptr, rgb, w, h);
    // The pixels belong to this handler after a successful lookup. They are freed before the save
    // result is looked at, so both outcomes release them.
    std::free(rgb);
    if (r != 0) {
        debug_server_send_error(id, debug_dump_error_text(r, "png write failed"));
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id,
                          static_cast<unsigned>(frame), sequence, w, h);
}

// The dispatcher's last dispatches, oldest first; the sequence number is the entry's number.
void handle_disp_ring(int id, const char* line) {
    const int count = clamp(json_get_int(line, "count", 64), 1, static_cast<int>(FNTRACE_DISP_TAIL));
    // Must come before the total is read, so that the count and the entries printed are those
    // after settling.
    fntrace_disp_tail_settle();
    const uint64_t total = g_disp_tail_seq;
    // Never more than total, so total - n cannot wrap. A total of 10 with count 4 prints 6 to 9;
    // an empty ring prints none.
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), total);
    std::string out;
    try {
        out.reserve(static_cast<size_t>(n) * 112 + 96);
    } catch (...) {
        debug_server_send_error(id, "oom");
        return;
    }
    char b[160];
    std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    out += b;
    for (uint64_t seq = total - n; seq < total; ++seq) {
        // Entry seq lives in slot seq modulo the ring size. As count is clamped to that size, no
        // slot is read twice.
        const FntraceDispTail& t = g_disp_tail[seq % FNTRACE_DISP_TAIL];
        // Addresses are printed as quoted hex strings because JSON has no hex numbers. No entry is
        // skipped here, so the first sequence number alone decides the comma.
        std::snprintf(b, sizeof b, "%s{\"seq\":%llu,\"cycle\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\"}",
                      seq == total - n ? "" : ",", (unsigned long long)seq, (unsigned long long)t.cycle, t.target, t.ra,
                      t.sp);
        out += b;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// The dispatcher's stack-domain changes (a move to another 64 KiB of stack), oldest first.
void handle_sp_ring(int id, const char* line) {
    // Limited to the ring size, since older changes have had their slots reused.
    const int count = clamp(json_get_int(line, "count", 64), 1, static_cast<int>(FNTRACE_SPDOM_RING));
    const uint64_t total = g_spdom_seq;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), total);
    std::string out;
    try {
        out.reserve(static_cast<size_t>(n) * 192 + 96);
    } catch (...) {
        debug_server_send_error(id, "oom");
        return;
    }
    char b[256];
    std::snprintf(b, sizeof b, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    out += b;
    bool first = true;
    for (uint64_t seq = total - n; seq < total; ++seq) {
        const FntraceSpdom& e = g_spdom_ring[seq % FNTRACE_SPDOM_RING];
        // The stored number is compared with the expected one, so a reused or unfilled slot is
        // left out instead of being printed under the wrong number. The reply can therefore hold
        // fewer entries than asked for.
        if (e.seq != seq) continue;  // a slot that does not hold the entry expected
        std::snprintf(b, sizeof b,
                      "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                      "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                      first ? "" : ",", (unsigned long long)e.seq, (unsigned long long)e.cycle, e.frame, e.prev_sp,
                      e.new_sp, e.target, e.ra, e.tcb);
        out += b;
        // Set only after a row was really written; the comma would be wrong if the first slots
        // were skipped and the index decided.
        first = false;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

}  // extern "C"
