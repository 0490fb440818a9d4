/*
 * Reports on the renderer's extra passes, stereo pairs and post shader, and arms their dumps. The
 * statistics handlers copy several structs from the render and GL layers and join them into one
 * long JSON line, with free text escaped and appended apart from the numbers. The handlers that
 * take a path first run it through one shared check, which turns the client's name into a path
 * under the dump folder; the GL layer gets only that result. Replies are built in a growing string
 * or in buffers whose overflow is answered with an error, so a client does not get a report cut
 * short.
 */
#include "debug/debug_pass_cmds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/interp/interp.h"
#include "base/string_format.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/dump_path.h"
#include "gl/gl_debug_knobs.h"
#include "gl/gl_pass.h"
#include "present/render_pass.h"

namespace {

using ull = unsigned long long;

// A client path the layers write or read later, by name: it must stay inside the dump folder
// (no absolute path, no "..", no link on the way), and the layer gets it under the folder.
// Nothing is created here. A FIFO, socket or device standing at it is refused as well: the layer
// would wait on it. Null when the path may be used, else the client's message.
const char* dump_folder_path(const char* client, std::string* out) {
    // O_NONBLOCK keeps this open from waiting for a writer when the name belongs to a FIFO. The
    // open is only a test of the path; the layer opens it again by name.
    int fd = debug_dump_open(client, nullptr, O_RDONLY | O_NONBLOCK);
    // A folder is what some layers write into.
    if (fd == DEBUG_DUMP_NOT_REGULAR_CODE) {
        // O_DIRECTORY makes this second open succeed only for a folder. For anything else that is
        // not a regular file, the first result is put back and the path is refused below.
        const int dir = debug_dump_open(client, nullptr, O_RDONLY | O_DIRECTORY);
        fd = dir >= 0 ? dir : DEBUG_DUMP_NOT_REGULAR_CODE;
    }
    // Only these two results refuse the path. Any other negative result lets it through, with no
    // descriptor to close.
    if (fd == -2 || fd == DEBUG_DUMP_NOT_REGULAR_CODE) return debug_dump_error_text(fd, "");
    if (fd >= 0) ::close(fd);
    *out = std::string(DEBUG_DUMP_FOLDER) + "/" + client;
    return nullptr;
}

std::string escaped(const char* text) { return json_escaped(text); }

std::string last_failure_json(const RenderPassAttempt& a) {
    // Without a reason there is no failure to describe, and the bare word null takes the place of
    // the object.
    if (!a.reason) return "null";
    const GlPassBeginDiag& g = a.gl;
    // The object is made in two parts that belong together: the first ends with a comma after
    // "rect", and the second ends with two braces, one for "gl" and one for the whole object.
    return string_printf(
               "{\"reason\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%u,"
               "\"alpha_q16\":%u,\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},",
               escaped(a.reason).c_str(), (ull)a.attempt, (ull)a.plan, (ull)a.guest_cycle, a.status, a.alpha_q16,
               a.struct_size, a.x, a.y, a.w, a.h) +
           string_printf("\"gl\":{\"reason\":\"%s\",\"resource\":\"%s\",\"status\":%u,\"active\":%d,\"open_gen\":%d,"
               "\"generation\":%d,\"valid\":%d,\"promoted\":%d,\"hr_scale\":%d,\"out_scale\":%d,\"source_path\":%d,"
               "\"wide\":%d,\"requested_w\":%d,\"requested_h\":%d,\"capture_w\":%d,\"capture_h\":%d,"
               "\"generation_rect\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d},\"fbo_status\":%u,"
               "\"gl_error_before\":%u,\"gl_error\":%u}}",
               escaped(g.reason).c_str(), escaped(g.resource).c_str(), g.status, g.active, g.open_gen,
               g.generation, g.valid, g.promoted, g.hr_scale, g.out_scale, g.source_path, g.wide, g.requested_w,
               g.requested_h, g.capture_w, g.capture_h, g.generation_rect[0], g.generation_rect[1],
               g.generation_rect[2], g.generation_rect[3], g.fbo_status, g.gl_error_before, g.gl_error);
}

}  // namespace

extern "C" {

void handle_render_pass_stats(int id, const char*) {
    // Each source is copied once up front, so the members taken from one struct come from the same
    // copy, although they are spread over several pieces of the reply.
    RenderPassStats s;
    render_pass_get_stats(&s);
    GlPassDiag d;
    gl_renderer_pass_diag(&d);
    GlPassPlanDiag p;
    gl_renderer_pass_plan_diag(&p);
    uint64_t image_bytes = 0;
    const int image_textures = gl_renderer_pass_image_textures(&image_bytes);
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    // Each piece up to the last ends in a comma and leaves the object open. The last one,
    // "span_fail", closes both itself and the reply, so new members go before it.
    std::string out = string_printf(
        "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,\"passes\":%llu,"
        "\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,\"nesting_repairs\":%llu,"
        "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_width\":%u,"
        "\"verify_checks\":%llu,\"verify_mismatch\":%llu,",
        id, (ull)s.plans, (ull)s.planned, (ull)s.wanted, (ull)s.refused, (ull)s.passes, (ull)s.aborted,
        (ull)s.discarded, (ull)s.watchdog, (ull)s.vram_leaks, (ull)s.nesting_repairs, (ull)s.device_reads,
        s.last_device_read, s.last_device_read_width, (ull)s.verify_checks, (ull)s.verify_mismatch);
    // The counters are an array, and the names here give each index its meaning: 0 is "spu" and 5
    // is "other". A change in the order of the array has to be made here too.
    out += string_printf("\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%llu},",
               (ull)s.dropped[0], (ull)s.dropped[1], (ull)s.dropped[2], (ull)s.dropped[3], (ull)s.dropped[4],
               (ull)s.dropped[5]);
    out += string_printf(
        "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
        "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,",
        s.last_pass_ms, s.avg_pass_ms, s.avg_begin_ms, s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms,
        (ull)s.guest_cycles_last, static_cast<int>(s.disabled));
    out += string_printf(
        "\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,"
        "\"late_presents\":%llu,\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
        "\"cost_rewarms\":%llu,\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,"
        "\"status\":%u,\"backups_reused\":%llu,",
        (ull)d.promotions, (ull)d.pass_presents, (ull)d.blended_presents, (ull)d.expired, (ull)d.late_presents,
        (ull)d.unmatched_flips, (ull)d.early_presents, (ull)d.cost_us, (ull)d.cost_rewarms, (ull)d.frame_images,
        (ull)gl_renderer_pass_journaled(), static_cast<unsigned>(image_textures), (ull)image_bytes,
        psx_mod_render_pass_status(), (ull)gl_renderer_pass_backups_reused());
    out += string_printf(
        "\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,\"begin_refused\":%llu,"
        "\"checkpoint_refused\":%llu,\"spans\":%llu,\"span_failures\":%llu,\"local_views\":%llu,"
        "\"local_attempts\":%llu,\"local_status\":%u,",
        (ull)s.pass_attempts, (ull)s.argument_refused, (ull)s.status_refused, (ull)s.begin_refused,
        (ull)s.checkpoint_refused, (ull)s.spans, (ull)s.span_failures, (ull)s.local_views, (ull)s.local_attempts,
        psx_mod_render_local_view_status());
    out += string_printf(
        "\"admission\":{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,"
        "\"present_ms\":%.3f,\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,"
        "\"frame_ms\":%.3f,\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u},",
        (ull)p.plans, (ull)p.frame, (ull)p.zero_credit_refusals, p.idle_ms, p.present_ms, p.prior_pass_ms,
        p.present_reserve_ms, p.spare_ms, p.frame_ms, p.cost_ms, p.budget_ms, p.wanted, p.planned);
    // The source array may be full with no terminator. The precision in "%.*s" stops the read at
    // the array's size, and the extra byte here leaves room for the terminator, so a 64-byte array
    // would need 65. Only this terminated copy goes to the escaper, which takes a plain C string.
    char detail[sizeof s.last_abort_detail + 1];
    std::snprintf(detail, sizeof detail, "%.*s", static_cast<int>(sizeof s.last_abort_detail), s.last_abort_detail);
    // These texts are appended after escaping instead of being passed through a format, so a
    // percent sign in them has no effect. The failure member is inserted without quotes, because
    // it is already an object or null.
    out += "\"last_failure\":" + last_failure_json(s.last_failure) + ",\"last_abort_detail\":\"" + escaped(detail) +
           "\",";
    out += string_printf(
        "\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\",\"ra\":\"0x%08X\","
        "\"after\":\"0x%08X\",\"insns\":%llu}}",
        f.reason, f.pc, f.begin, f.end, f.ra, f.callee_pc, (ull)f.insns);
    debug_server_send_line(out.c_str());
}

void handle_render_pass_dump(int id, const char* line) {
    std::string path;
    // A missing path and an empty one get the same refusal, since an empty name cannot point at a
    // dump target.
    if (!json_get_string(line, "path", &path) || path.empty()) {
        debug_server_send_error(id, "missing path");
        return;
    }
    const int count = json_get_int(line, "count", 1);
    std::string target;
    // The target is filled in only when the check returns null, so it must not be used on the
    // refused path.
    if (const char* refused = dump_folder_path(path.c_str(), &target)) {
        debug_server_send_error(id, refused);
        return;
    }
    // The layer gets the checked path under the dump folder. The reply confirms that the dump was
    // armed, not that anything has been written.
    gl_renderer_pass_dump_arm(target.c_str(), count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void handle_render_pass_refuse(int id, const char* line) {
    // A request without "on" switches the refusal on, and any nonzero value counts as 1. Lifting
    // it takes an explicit 0.
    const int on = json_get_int(line, "on", 1) != 0;
    gl_renderer_pass_force_refuse(on);
    // The status is read after the switch, so the reply shows it with the new setting in place.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on, psx_mod_render_pass_status());
}

void handle_stereo_stats(int id, const char*) {
    // Being static keeps 100 records off the stack, but each request overwrites the same array, so
    // two of these requests must not run at the same time.
    static StereoCaptureRecord records[100];
    const int n = gl_renderer_stereo_capture_records(records, 100);
    constexpr size_t kCap = 32768;
    std::string captures = "[";
    // The loop is bounded by the returned count and by the array's size, so a count above 100
    // cannot make it read past the end.
    for (int i = 0; i < n && i < 100; ++i) {
        const StereoCaptureRecord& r = records[i];
        // The item is formatted on its own first, so that its exact length is known before it
        // joins the list. View offsets are grouped by eye, left then right, with three components
        // each.
        const std::string item = string_printf(
            "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"left_eye\":0,\"right_eye\":1,"
            "\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
            i ? "," : "", (ull)r.pair_id, (ull)r.guest_cycle, r.width, r.height, r.view_offset[0][0],
            r.view_offset[0][1], r.view_offset[0][2], r.view_offset[1][0], r.view_offset[1][1], r.view_offset[1][2]);
        // The closing bracket and the terminator must still fit.
        if (captures.size() + item.size() + 2 > kCap) {
            // Too much metadata refuses the whole reply instead of dropping records, so a client
            // can take a list it receives as complete. The statistics below have not been read yet
            // at this point.
            debug_server_send_error(id, "capture metadata response overflow");
            return;
        }
        captures += item;
    }
    captures += "]";
    RenderStereoStats s;
    render_stereo_get_stats(&s);
    StereoDiag d;
    gl_renderer_stereo_diag(&d);
    // The pieces of this reply fit together by their commas: the text members end without one, and
    // the formatted piece after each of them starts with it.
    std::string out = string_printf(
        "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,\"shed\":%llu,"
        "\"status\":%u,\"last_pair_id\":%llu,\"last_guest_cycle\":%llu,\"eye_cycles\":[%llu,%llu],"
        "\"eye_hashes\":[\"%016llx\",\"%016llx\"],\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_eye\":%d,",
        id, (ull)s.attempts, (ull)s.pairs, (ull)s.refused, (ull)s.failed, (ull)s.shed,
        psx_mod_render_stereo_status(), (ull)s.last_pair_id, (ull)s.last_guest_cycle, (ull)s.eye_cycles[0],
        (ull)s.eye_cycles[1], (ull)s.eye_hashes[0], (ull)s.eye_hashes[1], s.eye_view[0][0], s.eye_view[0][1],
        s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1], s.eye_view[1][2], s.last_eye);
    // The failure texts stay outside the formatted pieces because each must be escaped first and
    // its length can vary.
    out += "\"last_failure\":\"" + escaped(s.last_failure) + "\"";
    out += string_printf(",\"last_failed_attempt\":%llu,\"last_failed_eye\":%d,", (ull)s.last_failed_attempt,
               s.last_failed_eye);
    out += "\"last_failed_reason\":\"" + escaped(s.last_failed_reason) + "\"";
    out += string_printf(
        ",\"retained_pair_id\":%llu,\"shedding\":%d,\"shed_streak\":%llu,\"shed_streak_ms\":%u,"
        "\"shed_streak_max\":%llu,\"stale_frames\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,"
        "\"budget_source\":%u,\"checkpoint_saves\":%llu,\"checkpoint_reuses\":%llu,\"checkpoint_ram_bytes\":%llu,"
        "\"last_pair_age_ms\":%llu,\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,",
        (ull)s.retained_pair_id, static_cast<int>(s.shedding), (ull)s.shed_streak, s.shed_streak_ms,
        (ull)s.shed_streak_max, (ull)s.stale_frames, (ull)s.budget_resets, s.budget_ms, s.budget_source,
        (ull)s.checkpoint_saves, (ull)s.checkpoint_reuses, (ull)s.checkpoint_ram_bytes, (ull)s.last_pair_age_ms,
        s.last_pair_ms, s.avg_pair_ms);
    out += string_printf(
        "\"published\":{\"valid\":%u,\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,"
        "\"staged_mask\":%u,\"mode\":%u,\"presents\":%llu},",
        d.valid, (ull)d.pair_id, (ull)d.guest_cycle, d.width, d.height, d.staged_mask, d.mode, (ull)d.presents);
    // The list was finished before the statistics were gathered and is added last, where it also
    // closes the object.
    out += "\"captures\":" + captures + "}";
    debug_server_send_line(out.c_str());
}

void handle_stereo_dump(int id, const char* line) {
    std::string path;
    if (!json_get_string(line, "path", &path) || path.empty()) {
        debug_server_send_error(id, "missing path");
        return;
    }
    const int count = json_get_int(line, "count", 1);
    // The upper limit equals the number of capture records the statistics request can return, so
    // the records of one full dump fit in a single request. The count is checked before the path,
    // and nothing is armed until both have passed.
    if (count < 1 || count > 100) {
        debug_server_send_error(id, "count must be 1..100");
        return;
    }
    std::string target;
    if (const char* refused = dump_folder_path(path.c_str(), &target)) {
        debug_server_send_error(id, refused);
        return;
    }
    gl_renderer_stereo_dump_arm(target.c_str(), count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void handle_post_shader(int id, const char* line) {
    std::string path;
    // A request without "path" leaves the preset as it is and only reports on it.
    if (json_get_string(line, "path", &path)) {
        // An empty path switches the preset off; any other is read from the dump folder.
        std::string target;
        if (const char* refused = !path.empty() ? dump_folder_path(path.c_str(), &target) : nullptr) {
            debug_server_send_error(id, refused);
            return;
        }
        // For an empty path the target is still empty here, and that empty string is what switches
        // the preset off.
        gl_renderer_set_post_shader(target.c_str());
    }
    // Room for the preset's path and a status that quotes it, both escaped, however long: the
    // report is whole or not at all, so a second try has the room of the longest request.
    std::vector<char> members(65536);
    // A result of zero or less means the report did not fit. The buffer then grows from 64 KiB to
    // 1 MiB (1u << 20 is 1048576 bytes), and assign clears what the first try left behind.
    if (gl_renderer_post_shader_debug(members.data(), members.size()) <= 0) members.assign(1u << 20, '\0');
    // This call fills the enlarged buffer. If the first try already fitted, it writes the report
    // again into the same buffer. A failure here is final and is answered as an error, not with a
    // partial report.
    if (gl_renderer_post_shader_debug(members.data(), members.size()) <= 0) {
        debug_server_send_error(id, "post shader diagnostics exceed response capacity");
        return;
    }
    // The report is a list of members without braces, so it can follow "loaded" directly inside
    // the reply's own object.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"loaded\":%d,%s}", id, gl_renderer_post_shader_loaded(),
                          members.data());
}

}  // extern "C"
