// Video settings, dynamic-resolution, window, display-aspect and OpenXR commands: they validate
// keys and print; the host's live video settings, the renderer and the OpenXR front end do the
// work through their own setters.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/debug_telemetry_cmds.h"
#include "debug/video_telemetry.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/telemetry.h"
#include "host/video_live.h"
#include "host/video_resolution.h"
#include "gl/gl_openxr.h"
#include "present/dynres_controllers.h"
#include "gl/psx_openxr.h"

namespace {

// Default handed to json_get_int so that a key missing from the request can be told from a real
// value. It has to stay outside the accepted values: -1 and -2 are valid internal_resolution
// settings, so the -1 default used by other handlers would not do here.
constexpr int kAbsent = -1000000;

// Sends the whole OpenXR status as the reply. handle_openxr_stats and handle_openxr_control both
// end here, so a control request answers with the state read after its changes.
void send_openxr_stats(int id) {
    OpenXrStats s;
    // One call fills the struct, and the reply is built from that copy alone. The three texts are
    // escaped into local strings, which must live until the send because the format takes their
    // c_str() pointers.
    psx_openxr_stats(&s);
    // Whole: the runtime and a failure can name a file (the runtime's manifest) of any length.
    const std::string stage = json_escaped(s.stage ? s.stage : "off"), runtime = json_escaped(s.runtime),
                      failure = json_escaped(s.last_failure);
    using ull = unsigned long long;
    // The arguments pair with the format by position. The 64-bit members are cast so that they
    // match %llu and %lld on platforms where the fixed-width types are plain long; a new member
    // needs its format, its argument and such a cast added at the same place.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,\"tracking\":%u,"
        "\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\",\"last_failure_result\":%d,"
        "\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,\"failures\":%llu,\"session_generation\":%llu,"
        "\"submitted_session_generation\":%llu,\"predicted_time\":%llu,\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,"
        "\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,\"units_per_meter\":%.6f,\"gl_version\":%llu,"
        "\"min_gl_version\":%llu,\"max_gl_version\":%llu,\"swapchain_format\":%lld,\"submitted_layer\":%u,"
        "\"quad_submitted\":%llu,\"submitted_source\":%u,\"native_submitted\":%llu,\"submitted_native_frame\":%llu,"
        "\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%u,"
        "\"surface_uploads\":%llu,\"surface_failures\":%llu}",
        id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result, stage.c_str(),
        runtime.c_str(), failure.c_str(), s.last_failure_result, (ull)s.view_flags, (ull)s.waits, (ull)s.submitted,
        (ull)s.empty, (ull)s.failures,
        (ull)s.session_generation, (ull)s.submitted_session_generation, (ull)s.predicted_time, s.ipd_m, s.origin_up_dot,
        s.origin_inversion_streak, s.origin_ambiguous, s.units_per_meter, (ull)s.gl_version, (ull)s.min_gl_version,
        (ull)s.max_gl_version, (long long)s.swapchain_format, s.submitted_layer, (ull)s.quad_submitted, s.submitted_source,
        (ull)s.native_submitted, (ull)s.submitted_native_frame, s.quad_distance_m, s.quad_width_m, s.quad_height_m,
        (ull)s.losses, s.submitted_surfaces, (ull)s.surface_uploads, (ull)s.surface_failures);
}

/* What both controllers' members share: "up_blocked" members (level: seconds an up step stays
 * blocked, while the list is short), the hold in force and the last decision, JSON-escaped. */
template <class State>
void controller_texts(const State& c, double (*up_blocked)(const State*, int, double), int floor, int ceiling,
                      double now, char (&blocked)[300], char (&hold)[160], char (&reason)[160]) {
    // Length of the list so far, and also the test for a first entry: no comma is written while it
    // is 0. With level 2 blocked for 12.34 s and level 4 for 3 s the text becomes
    // "2":12.3,"4":3.0, which the callers wrap in braces.
    size_t used = 0;
    blocked[0] = '\0';
    // An entry is begun only with at least 69 of the 300 bytes left (300 - 231), far more than a
    // level number and a duration in seconds normally take. Levels past that point are left out of
    // the list.
    for (int l = floor; l <= ceiling && used <= 231; ++l) {
        const double b = up_blocked(&c, l, now);
        // Levels with no block running are omitted, so the report shows an empty object when every
        // level from floor to ceiling may be tried.
        if (b <= 0.0) continue;
        const int n = std::snprintf(blocked + used, sizeof blocked - used, "%s\"%d\":%.1f", used ? "," : "", l, b);
        if (n < 0 || static_cast<size_t>(n) >= sizeof blocked - used) break;
        used += static_cast<size_t>(n);
    }
    // The hold text is the last reason, shown while the hold still runs; once now reaches
    // hold_until it turns empty, while the reason text below keeps the last decision. A null
    // last_reason becomes an empty string in both.
    json_escape_string(hold, sizeof hold, now < c.hold_until && c.last_reason ? c.last_reason : "");
    json_escape_string(reason, sizeof reason, c.last_reason ? c.last_reason : "");
}

/* The render-thread controller's members of the dynres report (with a leading comma): its
 * decision inputs, hold, counters and fast descent, and the render thread's measured frames.
 * Returns the length written, or -1 when it did not fit. */
int render_thread_dynres_members(char* out, size_t size, const DynrtState& c, int floor, int ceiling, int level) {
    // Current time in seconds, comparable with the controller's hold_until and down_blocked_until.
    // A frequency of 0 gives time 0 instead of a division by zero.
    const uint64_t freq = psx_telemetry_frequency();
    const double now = freq ? static_cast<double>(psx_telemetry_counter()) / static_cast<double>(freq) : 0.0;
    char blocked[300], hold[160], reason[160];
    controller_texts(c, dynrt_up_blocked_s, floor, ceiling, now, blocked, hold, reason);
    const bool holding = now < c.hold_until;
    // As read below: [0] is the count of measured frames, [2] the CPU total, [3] the GPU total,
    // [4] the count of frames with a GPU time and [5] the dropped frames. [1] is not reported.
    uint64_t costs[6] = {};
    gl_renderer_render_thread_costs(costs);
    // Mean per frame: the total is divided by 1e6 to get milliseconds, then by the frame count. A
    // total of 250000000 over 50 frames gives 250 ms / 50 = 5.000 ms. With no frames measured the
    // mean is 0.
    const double cpu_ms = costs[0] ? static_cast<double>(costs[2]) / 1e6 / static_cast<double>(costs[0]) : 0.0;
    // The GPU mean has its own divisor, because the frames with a GPU time are counted apart from
    // the measured frames; dividing by costs[0] would skew it whenever the two counts differ.
    const double gpu_ms = costs[4] ? static_cast<double>(costs[3]) / 1e6 / static_cast<double>(costs[4]) : 0.0;
    // Lines that one scale step stands for. The other outputs are not wanted and are passed as
    // null. If the value comes back as 0 or less, 240 is used below, so level 4 then reports 960
    // internal lines.
    int ref = 0;
    psx_video_resolution_info(nullptr, &ref, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    using ull = unsigned long long;
    // The text starts with a comma because handle_dynres appends it after its own last member. The
    // budget is the share of load left after the margin: a margin of 0.15 prints 0.850. Times
    // still to run are clamped to 0 once their deadline has passed.
    const int n = std::snprintf(
        out, size,
        ",\"mode\":\"render_thread\",\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"budget\":%.3f,"
        "\"bp_share\":%.3f,\"guest_hz\":%.2f,\"cpu_ms\":%.3f,\"gpu_ms\":%.3f,\"guest_bound\":%d,\"over\":%d,"
        "\"scaled_share\":%.3f,\"hold\":\"%s\",\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,"
        "\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,\"held_windows\":%llu,"
        "\"guest_bound_windows\":%llu,\"thin_windows\":%llu,\"frames_measured\":%llu,\"gpu_frames\":%llu,"
        "\"frames_dropped\":%llu,\"down_blocked_s\":%.1f,\"up_blocked\":{%s},\"fast_downs\":%llu,"
        "\"descent_armed\":%d",
        level * (ref > 0 ? ref : 240), c.forced, c.load, 1.0 - c.params.margin, c.bp_share, c.guest_hz, cpu_ms,
        gpu_ms, c.guest_bound, c.over, c.scaled_share, hold, holding ? c.hold_until - now : 0.0, reason,
        (ull)c.downs, (ull)c.ups, (ull)c.undos, (ull)c.relapses, (ull)c.windows, (ull)c.held_windows,
        (ull)c.guest_bound_windows, (ull)c.thin_windows, (ull)costs[0], (ull)costs[4], (ull)costs[5],
        now < c.down_blocked_until ? c.down_blocked_until - now : 0.0, blocked, (ull)c.fast_downs, c.descent_armed);
    // snprintf returns the length the full text needs, without the terminator. A length equal to
    // size therefore already means a cut text, which is why the test is strictly less than.
    return n >= 0 && static_cast<size_t>(n) < size ? n : -1;
}

/* The frame-time controller's members of the dynres report (with a leading comma): its load,
 * late count and measured vblank rate, hold, counters and step cost. Returns the length
 * written, or -1 when it did not fit. */
int frame_time_dynres_members(char* out, size_t size, const DynresState& c, double last_interval_ms, int floor,
                              int ceiling, int level) {
    // Same clock reading as in the render-thread report, in seconds, with 0 when the counter has
    // no frequency.
    const uint64_t freq = psx_telemetry_frequency();
    const double now = freq ? static_cast<double>(psx_telemetry_counter()) / static_cast<double>(freq) : 0.0;
    char blocked[300], hold[160], reason[160];
    controller_texts(c, dynres_up_blocked_s, floor, ceiling, now, blocked, hold, reason);
    const bool holding = now < c.hold_until;
    int ref = 0;
    psx_video_resolution_info(nullptr, &ref, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    using ull = unsigned long long;
    // Unlike the render-thread report this one has no "mode" member, so a client can tell the two
    // apart by its presence. last_interval_ms comes in as a parameter and is already in
    // milliseconds, while step_cost is kept in seconds: 0.0021 prints as 2.100.
    const int n = std::snprintf(
        out, size,
        ",\"internal_lines\":%d,\"forced\":%d,\"load\":%.3f,\"late\":%d,\"vblank_hz\":%.2f,"
        "\"scaled_share\":%.3f,\"hold\":\"%s\",\"hold_s\":%.2f,\"last_reason\":\"%s\",\"downs\":%llu,"
        "\"ups\":%llu,\"undos\":%llu,\"relapses\":%llu,\"windows\":%llu,\"held_windows\":%llu,"
        "\"last_interval_ms\":%.3f,\"step_cost_ms\":%.3f,\"down_blocked_s\":%.1f,\"up_blocked\":{%s}",
        level * (ref > 0 ? ref : 240), c.forced, c.load, c.late, c.vblank_hz, c.scaled_share, hold,
        holding ? c.hold_until - now : 0.0, reason, (ull)c.downs, (ull)c.ups, (ull)c.undos, (ull)c.relapses,
        (ull)c.windows, (ull)c.held_windows, last_interval_ms, c.step_cost * 1000.0,
        now < c.down_blocked_until ? c.down_blocked_until - now : 0.0, blocked);
    // Same rule as the render-thread report: anything that did not fit with its terminator counts
    // as failed.
    return n >= 0 && static_cast<size_t>(n) < size ? n : -1;
}

}  // namespace

extern "C" {

// Changes one or both of the resolution settings on the running host. Both keys are checked before
// anything is read or applied, so a request with one good and one bad value changes nothing.
void handle_video_set(int id, const char* line) {
    const int ir = json_get_int(line, "internal_resolution", kAbsent);
    const int ss = json_get_int(line, "supersample", kAbsent);
    if (ir == kAbsent && ss == kAbsent) {
        debug_server_send_error(id, "video_set needs internal_resolution and/or supersample");
        return;
    }
    // 0 and values below -2 are refused, as is anything above 8640. This also catches numbers a
    // client may send by mistake for "off".
    if (ir != kAbsent && !(ir == -1 || ir == -2 || (ir >= 1 && ir <= 8640))) {
        debug_server_send_error(id, "invalid internal_resolution (1 native, -1 match display, -2 auto, 2..8640 lines)");
        return;
    }
    // The factor travels as an integer in thousandths: 1500 means 1.5 times, and the accepted
    // range is 1.0 to 4.0.
    if (ss != kAbsent && (ss < 1000 || ss > 4000)) {
        debug_server_send_error(id, "invalid supersample (1000..4000 thousandths)");
        return;
    }
    // Read, modify, apply: the struct starts from the current settings, so fields the request did
    // not name go back unchanged. Starting from the zeroed struct alone would reset them.
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    if (ir != kAbsent) v.internal_resolution = ir;
    if (ss != kAbsent) v.supersample_milli = ss;
    const unsigned restart = psx_video_apply_live(&v);
    // The applied values are fetched separately from the requested ones in v, and the reply
    // carries both, so a client can see a setting that has been accepted but is not yet in effect.
    int air = 0, ass = 0, live = 0, pending = 0;
    psx_video_resolution_applied(&air, &ass, &live, &pending);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"restart\":%u,\"internal_resolution\":%d,\"supersample\":%d,\"applied_internal_resolution\":%d,"
        "\"applied_supersample\":%d,\"live_capable\":%d,\"restart_pending\":%d}",
        id, restart, v.internal_resolution, v.supersample_milli, air, ass, live, pending);
}

// Reports the level, the limits and the renderer's step statistics, followed by the members of
// whichever controller is driving.
void handle_dynres(int id, const char*) {
    int floor = 0, ceiling = 0;
    const int on = dynres_enabled(&floor, &ceiling);
    const int level = gl_renderer_dynres_level();
    DynresStats st{};
    gl_renderer_dynres_stats(&st);
    // While the render thread runs, its controller drives: its state follows the renderer's.
    char rt[1024];
    // Stays empty when neither controller is present, and the reply then simply ends after
    // wide_reallocs.
    rt[0] = '\0';
    double last_interval_ms = 0.0;
    // At most one controller is reported, with the render thread's taking precedence. If its
    // members did not fit, the buffer holds a cut text, so it is emptied: the reply loses those
    // members but remains valid JSON.
    if (const DynrtState* c = dynres_render_thread_controller()) {
        if (render_thread_dynres_members(rt, sizeof rt, *c, floor, ceiling, level) < 0) rt[0] = '\0';
    } else if (const DynresState* f = dynres_frame_time_controller(&last_interval_ms)) {
        if (frame_time_dynres_members(rt, sizeof rt, *f, last_interval_ms, floor, ceiling, level) < 0) rt[0] = '\0';
    }
    // The host's controller keeps its level, floor and ceiling; the renderer adds its scale
    // changes (counts, the last one's scales and timings, reallocations).
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"requested\":%d,\"ceiling\":%d,\"floor\":%d,\"level\":%d,"
        "\"pending\":%d,\"steps\":%llu,\"deferred\":%llu,\"refused\":%llu,\"last_from\":%d,\"last_to\":%d,"
        "\"last_ms\":%.3f,\"last_prep_ms\":%.3f,\"last_seed_ms\":%.3f,\"last_rects_ms\":%.3f,"
        "\"last_wide_ms\":%.3f,\"rects\":%d,\"hr_reallocs\":%llu,\"wide_reallocs\":%llu%s}",
        id, on, effective_internal_resolution(), ceiling, on ? floor : 0, level, st.pending,
        static_cast<unsigned long long>(st.steps), static_cast<unsigned long long>(st.deferred),
        static_cast<unsigned long long>(st.refused), st.last_from, st.last_to, st.last_ms, st.last_prep_ms,
        st.last_seed_ms, st.last_rects_ms, st.last_wide_ms, st.rects, static_cast<unsigned long long>(st.hr_reallocs),
        static_cast<unsigned long long>(st.wide_reallocs), rt);
}

// Pins the level to a given scale, or lets the controller choose again with scale 0. The reply
// gives the level that psx_dynres_force returned, which need not be the scale asked for.
void handle_dynres_force(int id, const char* line) {
    const int scale = json_get_int(line, "scale", -1);
    // The default of -1 makes a missing key and a negative scale fail the same way, and leaves 0
    // free to mean release.
    if (scale < 0) {
        debug_server_send_error(id, "need scale (0 releases)");
        return;
    }
    const int level = psx_dynres_force(scale);
    if (level < 0) {
        debug_server_send_error(id, "dynamic resolution is not on");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"level\":%d,\"forced\":%d}", id, level, scale != 0 ? 1 : 0);
}

namespace {

// FNV-style hash of all of VRAM, low byte then high byte of each pixel.
uint64_t vram_hash() {
    uint64_t h = 0x14650FB0739D0383ull;
    for (unsigned y = 0; y < 512; ++y)
        for (unsigned x = 0; x < 1024; ++x) {
            // The multiplication that belongs after the previous pixel's high byte is done here,
            // at the start of the next pixel, and skipped for pixel (0,0). So all 1024 * 512 * 2 =
            // 1048576 bytes are mixed in order, with no multiplication after the last one. The
            // result serves for equality tests within one command.
            if (x || y) h *= 0x100000001B3ull;
            const uint16_t v = gpu_vram_peek(x, y);
            h = (h ^ (v & 0xFFu)) * 0x100000001B3ull;
            h ^= v >> 8;
        }
    return h;
}

}  // namespace

// Self-test for scale changes: it steps through the scales listed in seq, such as "2,4,1", and
// checks after each that the contents of VRAM have not changed. It then returns to the starting
// level and checks once more.
void handle_dynres_check(int id, const char* line) {
    char seq[256];
    if (!json_get_str(line, "seq", seq)) {
        debug_server_send_error(id, "need seq");
        return;
    }
    // With a ceiling of 1 or less there is no other scale to step to, so the test is refused
    // before it touches the renderer.
    if (gl_renderer_dynamic_resolution_ceiling() <= 1) {
        debug_server_send_error(id, "runtime scale steps are not available");
        return;
    }
    // The starting level is saved before the first step, since the steps below change it.
    const int restored = gl_renderer_dynres_level();
    // The reference hash is taken right after a sync, like the later ones; hashing without it
    // could compare VRAM from before the renderer's results had reached the CPU side.
    gl_renderer_sync_cpu();
    const uint64_t hash0 = vram_hash();
    int mismatches = 0;
    std::string steps;
    // strtok cuts seq in place and keeps its position in hidden state, so nothing in this loop may
    // use strtok for another string. Empty items are skipped: "2,,4" runs two steps. A step begins
    // only while the list is under 3936 characters, and a record adds at most 127, so the list
    // stays at or below 4062; items after that are not run.
    for (char* tok = std::strtok(seq, ","); tok && steps.size() < 3936; tok = std::strtok(nullptr, ",")) {
        // atoi turns text that is not a number into 0, which is then passed on as the scale.
        const int to = std::atoi(tok);
        const int ok = gl_renderer_step_internal_scale_now(to);
        gl_renderer_sync_cpu();
        const bool same = vram_hash() == hash0;
        mismatches += same ? 0 : 1;
        DynresStats st{};
        gl_renderer_dynres_stats(&st);
        // The renderer's statistics describe its last scale change. When that change did not end
        // at this target they belong to another step, so the time and rectangle count are reported
        // as 0.
        const bool stepped = ok && st.last_to == to;
        char b[128];
        std::snprintf(b, sizeof b, "%s{\"to\":%d,\"ok\":%d,\"level\":%d,\"same\":%d,\"ms\":%.3f,\"rects\":%d}",
                      steps.empty() ? "" : ",", to, ok, gl_renderer_dynres_level(), same ? 1 : 0,
                      stepped ? st.last_ms : 0.0, stepped ? st.rects : 0);
        steps += b;
    }
    // Puts the level back whatever the steps reported. This change is checked too, so mismatches
    // can be one higher than the number of steps: at most 3 for "2,4".
    gl_renderer_step_internal_scale_now(restored);
    gl_renderer_sync_cpu();
    if (vram_hash() != hash0) ++mismatches;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"hash0\":\"%016llx\",\"mismatches\":%d,\"restored\":%d,\"steps\":[%s]}",
                          id, static_cast<unsigned long long>(hash0), mismatches, restored, steps.c_str());
}

void handle_window_size(int id, const char* line) {
    // A missing key becomes -1, which lies outside the range named in the error, so both sizes
    // have to be given. The reply repeats the requested size rather than one measured afterwards.
    const int w = json_get_int(line, "w", -1), h = json_get_int(line, "h", -1);
    if (!psx_debug_window_size(w, h)) {
        debug_server_send_error(id, "need a window and 64<=w,h<=16384");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void handle_display_aspect(int id, const char* line) {
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    // Any non-zero number counts as on and is reduced to 1, so the setter and the reply see just 0
    // or 1. Leaving the key out means off.
    const int adaptive = json_get_int(line, "adaptive", 0) != 0;
    if (!psx_debug_display_aspect(num, den, adaptive)) {
        debug_server_send_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den, adaptive);
}

void handle_display_timing(int id, const char*) {
    char members[4096];
    members[0] = '\0';
    // The callee writes bare members without the enclosing braces; the reply below supplies those
    // along with id and ok.
    const int n = psx_display_timing_json(members, sizeof members);
    // A report cut at the buffer's end would not parse: it is never that long, but say so if it were.
    if (n < 0 || static_cast<size_t>(n) >= sizeof members) {
        debug_server_send_error(id, "display timing report exceeds response capacity");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

// Gathers the video state from several sources into one reply: the dynamic-resolution summary, the
// host's resolution settings, the active backend, the guest's display area and the GL renderer's
// scale details.
void handle_video_info(int id, const char*) {
    int dynamic = 0, level = 0, floor = 0;
    psx_dynres_summary(&dynamic, &level, &floor, nullptr);
    const int backend = gr_backend();
    // Any backend number other than 1 or 2 is reported as software.
    const char* backend_name = backend == 1 ? "opengl" : backend == 2 ? "vulkan" : "software";
    int preset = 0, ref_lines = 0, requested = 0, hidpi = 0, win_w = 0, win_h = 0, px_w = 0, px_h = 0;
    psx_video_resolution_info(&preset, &ref_lines, &requested, &hidpi, &win_w, &win_h, &px_w, &px_h);
    const int effective = gr_scale();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    // Lines rendered for the current display height: scale 4 with a height of 240 gives 960. A
    // scale below 1 counts as 1, which also keeps a negative value from wrapping in the unsigned
    // product.
    const unsigned internal_lines = static_cast<unsigned>(effective < 1 ? 1 : effective) * static_cast<unsigned>(d.height);
    // Zeroed first, so the GL members have defined values to print even when the query returns
    // false. The gl member tells a client whether they carry real data, and alloc_scale is forced
    // to 0 without it.
    GlScaleInfo g{};
    const int gl = gl_renderer_scale_info(&g) ? 1 : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"dynamic\":%d,\"level\":%d,\"floor\":%d,\"alloc_scale\":%d,\"backend\":\"%s\","
        "\"preset\":%d,\"reference_lines\":%d,\"requested_scale\":%d,\"effective_scale\":%d,\"texture_filter\":%d,"
        "\"internal_lines\":%u,\"gl\":%d,\"gl_max_dim\":%d,\"gl_max_scale\":%d,\"gl_swap_interval\":%d,"
        "\"gl_clamp_reason\":%d,\"gl_alloc_retries\":%d,\"gl_budget_mib\":%d,\"fbo_w\":%d,\"fbo_h\":%d,"
        "\"hidpi_window\":%d,\"window_w\":%d,\"window_h\":%d,\"drawable_w\":%d,\"drawable_h\":%d,\"display_x\":%u,"
        "\"display_y\":%u,\"display_w\":%u,\"display_h\":%u,\"hr_scale\":%d,\"windowed\":%d,\"hires_window_x\":%d,"
        "\"hires_window_w\":%d,\"hires_fbo_w\":%d,\"hires_fbo_h\":%d,\"hires_window_grows\":%d,"
        "\"hires_window_tiles\":%d,\"hires_window_mib\":%d}",
        id, dynamic, level, floor, gl ? g.out_scale : 0, backend_name, preset, ref_lines, requested, effective,
        gr_texture_filter(), internal_lines, gl, g.max_dim, g.max_scale, gl_renderer_get_swap_interval(),
        g.clamp_reason, g.alloc_retries, g.budget_mib, g.fbo_w, g.fbo_h, hidpi, win_w, win_h, px_w, px_h,
        static_cast<unsigned>(d.display_x), static_cast<unsigned>(d.display_y), static_cast<unsigned>(d.width),
        static_cast<unsigned>(d.height), g.hr_scale, g.windowed, g.hires_window_x, g.hires_window_w, g.hires_fbo_w,
        g.hires_fbo_h, g.hires_window_grows, g.hires_window_tiles, g.hires_window_mib);
}

void handle_openxr_stats(int id, const char*) { send_openxr_stats(id); }

void handle_openxr_views(int id, const char*) {
    // Has to be a named object: it lives to the end of the function and so spans every send below,
    // whereas an unnamed temporary would be gone after its own statement.
    const DebugReplyLine one_line;  // one object: header, records and the closing bracket
    OpenXrStats s;
    // Read once before the loop, so both eyes and the header come from the same copy.
    psx_openxr_stats(&s);
    using ull = unsigned long long;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,\"submitted_guest_cycle\":%llu,"
        "\"submitted_predicted_time\":%llu,\"eyes\":[",
        id, (ull)s.predicted_time, (ull)s.submitted_pair_id, (ull)s.submitted_guest_cycle, (ull)s.submitted_predicted_time);
    // Each pass writes one complete object, with the comma in front of the second. Rotation and
    // projection go out as raw fixed-point integers: in q12 the value 4096 is 1.0, in q16 it is
    // 65536.
    for (int eye = 0; eye < 2; ++eye) {
        const OpenXrEyePose& p = s.eye_pose[eye];
        const float* f = s.eye_fov[eye];
        const RenderPose& v = s.eye_view[eye];
        debug_server_send_fmt(
            "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
            "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],\"translation\":[%d,%d,%d],"
            "\"projection_q16\":[%d,%d,%d,%d]}",
            eye ? "," : "", eye, p.position[0], p.position[1], p.position[2], p.orientation[0], p.orientation[1],
            p.orientation[2], p.orientation[3], f[0], f[1], f[2], f[3], v.rotation[0], v.rotation[1], v.rotation[2],
            v.rotation[3], v.rotation[4], v.rotation[5], v.rotation[6], v.rotation[7], v.rotation[8], v.translation[0],
            v.translation[1], v.translation[2], v.projection[0], v.projection[1], v.projection[2], v.projection[3]);
    }
    debug_server_send_line("]}");
}

void handle_openxr_input(int id, const char*) {
    OpenXrInput in;
    // Copies the input state in one call. In the reply each pair is indexed by hand, and stick is
    // indexed by hand and then by axis.
    psx_openxr_input_snapshot(&in);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
        "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],\"trigger_active\":[%u,%u],"
        "\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],\"buttons_active\":[%u,%u],\"p1_source\":%d}",
        id, static_cast<unsigned long long>(in.sequence), in.synthetic, in.focused, in.active[0], in.active[1],
        in.stick[0][0], in.stick[0][1], in.stick[1][0], in.stick[1][1], in.trigger[0], in.trigger[1], in.squeeze[0],
        in.squeeze[1], in.trigger_active[0], in.trigger_active[1], in.squeeze_active[0], in.squeeze_active[1],
        in.buttons[0], in.buttons[1], in.buttons_active[0], in.buttons_active[1], 0);
}

void handle_openxr_hands(int id, const char*) {
    OpenXrHands h;
    // Clears the struct, padding included, before the size is set; the other order would wipe the
    // size again. The size field tells the callee how large a struct the caller was built with.
    std::memset(&h, 0, sizeof h);
    h.size = sizeof h;
    if (!psx_openxr_hands(&h)) {
        debug_server_send_error(id, "hand snapshot unavailable");
        return;
    }
    char buf[4096];
    size_t n = 0;
    // Appends within the buffer; a cut reply stays terminated.
    const auto put = [&](int wrote) { n = wrote < 0 ? n : std::min(sizeof buf - 1, n + static_cast<size_t>(wrote)); };
    put(std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
        "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
        "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[",
        id, static_cast<unsigned long long>(h.sequence), h.synthetic, h.focused, h.origin_valid,
        static_cast<unsigned long long>(h.predicted_time), h.age_ms, h.origin_position[0], h.origin_position[1],
        h.origin_position[2], h.origin_orientation[0], h.origin_orientation[1], h.origin_orientation[2],
        h.origin_orientation[3]));
    // Builds a nested array, one inner array of two poses for each hand, so a client reads it as
    // pose[hand][i] just like the struct.
    for (int hand = 0; hand < 2; ++hand) {
        put(std::snprintf(buf + n, sizeof buf - n, "%s[", hand ? "," : ""));
        for (int i = 0; i < 2; ++i) {
            const OpenXrHandPose& p = h.pose[hand][i];
            put(std::snprintf(buf + n, sizeof buf - n,
                               "%s{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                               "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                               i ? "," : "", p.active, p.flags, p.position[0], p.position[1], p.position[2],
                               p.orientation[0], p.orientation[1], p.orientation[2], p.orientation[3]));
        }
        put(std::snprintf(buf + n, sizeof buf - n, "]"));
    }
    // Closes the pose array and the object. The result is not passed to put because n is not used
    // again.
    std::snprintf(buf + n, sizeof buf - n, "]}");
    debug_server_send_line(buf);
}

void handle_openxr_control(int id, const char* line) {
    // Recentering comes first and does not depend on the enable key. If the enable below is
    // refused, the client gets an error although the recenter call has already been made.
    if (json_get_int(line, "recenter", 0) != 0) psx_mod_openxr_recenter();
    // A missing or negative enable leaves the current state alone, so a request may recenter
    // without switching anything; 0 turns OpenXR off and a positive number turns it on.
    const int enable = json_get_int(line, "enable", -1);
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0)) {
        debug_server_send_error(id, "OpenXR enable refused (not compiled or rendering)");
        return;
    }
    send_openxr_stats(id);
}

}  // extern "C"
