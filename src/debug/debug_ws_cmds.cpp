/*
 * Answers the debug server's widescreen requests. Each handler receives the request id and its
 * JSON text, reads the keys it knows with a default for absent ones, applies the settings that
 * were given and sends one reply, either the result or an error. The settings live in the GPU,
 * geometry and widescreen modules, so a change lasts beyond the request and is seen by the other
 * handlers. Where a key is optional, sending the command without it is the way to read the current
 * state.
 */
#include "debug/debug_ws_cmds.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/debug_hooks.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/dump_path.h"
#include "gpu/ext/gl_renderer_hooks.h"
#include "gpu/ext/widescreen_hooks.h"
#include "gpu/gpu.h"
#include "gte/gte_controls.h"
#include "host/video_live.h"
#include "widescreen/widescreen.h"

namespace {

// Stands for an absent key where negative values are meaningful.
constexpr int kAbsent = -123456789;

// Ends in a comma, so the caller has to append at least one member or strip the comma before
// closing the object.
std::string head(int id) { return "{\"id\":" + std::to_string(id) + ",\"ok\":true,"; }

// Replies with a producer's object members inside the usual header; `size` is the whole reply
// buffer the producer shares with the header.
void send_members(int id, int size, int (*producer)(char*, int)) {
    std::string out = head(id);
    std::vector<char> buf;
    try {
        // The allocation is the step expected to fail here, so its exception is turned into an
        // error reply instead of leaving through the C-linkage handler that called.
        buf.resize(static_cast<size_t>(size));
    } catch (...) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    // The header's length is taken off so that the finished reply stays within `size`. With id 7
    // the header is 18 characters, so a size of 65536 gives the producer 65514 bytes; at most
    // 65513 are appended, and with the closing brace the reply is 65532 long.
    const int room = size - 4 - static_cast<int>(out.size());
    buf[0] = '\0';
    const int n = producer(buf.data(), room);
    // The clamp covers a producer that returns the length it wanted rather than the length it
    // wrote, as snprintf does. Zero or a negative count appends nothing.
    if (n > 0) out.append(buf.data(), static_cast<size_t>(std::min(n, room - 1)));
    // A producer that wrote nothing leaves the header's trailing comma; close it as an object.
    if (out.back() == ',') out.pop_back();
    out += "}";
    debug_server_send_line(out.c_str());
}

// The text has 100 fixed characters, and five 64-bit counters of up to 20 digits and two frame
// numbers of up to 10 add at most 120. That makes 220, which fits the 256-byte buffer; a new field
// has to be counted against the rest.
std::string tag_stats_json(const WsTagStats& s) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"tag_calls\":%llu,\"tag_rejected\":%llu,\"hit\":%llu,\"stale\":%llu,\"guard_mismatch\":%llu,"
                  "\"last_tag_frame\":%u,\"last_hit_frame\":%u}",
                  (unsigned long long)s.tag_calls, (unsigned long long)s.tag_rejected, (unsigned long long)s.hit,
                  (unsigned long long)s.stale, (unsigned long long)s.guard_mismatch, s.last_tag_frame,
                  s.last_hit_frame);
    return buf;
}

// Whether the folder holding the last component of a dump-folder path exists (never creates it).
bool dump_parent_exists(const char* path) {
    const char* slash = std::strrchr(path, '/');
    // A bare file name sits directly in the dump folder, so there is no parent to look for. For
    // "a/b/x.csv" the parent tested is "a/b", while "/x.csv" leaves an empty parent and is
    // answered with false.
    if (!slash) return true;
    const std::string parent(path, static_cast<size_t>(slash - path));
    if (parent.empty()) return false;
    const int fd = debug_dump_open(parent.c_str(), nullptr, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

extern "C" {

// Unlike most settings here, absent keys are not "keep": a request with no keys turns the
// expansion on at 16:9. The reply repeats the values that were passed on and does not read them
// back.
void handle_ws_dome(int id, const char* line) {
    const int on = json_get_int(line, "on", 1) != 0;
    const int num = json_get_int(line, "num", 16);
    const int den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on, num, den);
}

void handle_ws_dome_probe(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int thr = json_get_int(line, "thr", -1);
    // The probe is reconfigured only when `on` is given, so a plain request just dumps what was
    // gathered. A missing or negative `thr` is passed as 0, and `thr` without `on` has no effect.
    if (on >= 0) gte_dome_probe(on, thr > 0 ? thr : 0);
    constexpr int kCap = 4096;
    std::vector<int32_t> sites(kCap), counts(kCap), max_sz(kCap);
    const int n = gte_dome_probe_dump(sites.data(), counts.data(), max_sz.data(), kCap);
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
    // Sorts indices rather than the three parallel arrays, which keeps site, count and maximum
    // together. Counts are compared as unsigned, so one past 0x7FFFFFFF still ranks high, and
    // equal counts stay in dump order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return static_cast<uint32_t>(counts[static_cast<size_t>(a)]) > static_cast<uint32_t>(counts[static_cast<size_t>(b)]);
    });
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"n\":" + std::to_string(n) + ",\"funcs\":[";
    int listed = 0;
    for (const int i : order) {
        if (listed >= 48) break;
        char e[96];
        const int len = std::snprintf(e, sizeof e, "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", listed ? "," : "",
                                      static_cast<uint32_t>(sites[static_cast<size_t>(i)]),
                                      static_cast<uint32_t>(counts[static_cast<size_t>(i)]), max_sz[static_cast<size_t>(i)]);
        // An entry is at most 56 characters with its comma, so 48 of them come to 2688 and the
        // entry limit ends the list before this one does. This check matters if the limit or the
        // entry grows. The reply's "n" counts the sites dumped, not the ones listed.
        if (out.size() + static_cast<size_t>(len) > 4016) break;
        out += e;
        ++listed;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_ws_far_threshold(int id, const char* line) {
    const int t = json_get_int(line, "t", kAbsent);
    // Negative thresholds are accepted, which is why absence is marked by kAbsent and not by -1.
    // The reply asks for the threshold again, so it shows the one in force.
    if (t != kAbsent) gte_ws_set_far_threshold(t);
    int32_t mn = 0, mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    // With no samples there is no smallest value, so 0 is reported whatever the getter left in it.
    if (n == 0) mn = 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_far\":%u}", id,
        gte_ws_get_far_threshold(), mn, mx, static_cast<uint32_t>(n), static_cast<uint32_t>(far));
}

void handle_ws_aspect(int id, const char* line) {
    const int num = json_get_int(line, "num", -1);
    const int den = json_get_int(line, "den", -1);
    // The default of -1 makes a missing key fail the same test as a zero or negative one, so
    // neither half of the ratio can be set alone.
    if (num <= 0 || den <= 0) {
        debug_server_send_error(id, "need num>0 den>0 (4 3 = squash off)");
        return;
    }
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

void handle_ws_nw(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int pc = json_get_int(line, "projection_correction", -1);
    // Both switches are optional and independent; a negative value leaves that switch as it is.
    // They are applied before the state is read, so the reply already reflects them.
    if (on >= 0) psx_ws_set_native_wide(on);
    if (pc >= 0) psx_mod_set_native_wide_projection_correction(pc);
    uint64_t vertices = 0;
    const int correction = gpu_ws_native_wide_projection_correction(&vertices);
    // Oversized triangles are the native-wide triangles whose raw span passes the GPU's limits but
    // which the renderer kept for the wide surface; the GL renderer counts them as it draws.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,\"projection_correction\":%d,"
        "\"projection_vertices\":%llu,\"nclip_rescues\":%llu,\"oversize_triangles\":%llu}",
        id, psx_ws_get_native_wide(), ws_mode, ws_nw_extra(), correction, (unsigned long long)vertices,
        (unsigned long long)gpu_ws_native_wide_nclip_rescues(),
        (unsigned long long)gl_renderer_wide_triangle_recovery_count());
}

void handle_ws_margin(int id, const char* line) {
    const int value = json_get_int(line, "value", -2);
    // The default of -2 lies just below the accepted range, so a missing key ends up in the error
    // while -1 remains usable for clearing the override.
    if (value < -1) {
        debug_server_send_error(id, "missing value (>=0 to force, -1 to clear)");
        return;
    }
    gpu_ws_set_margin_override(value);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,\"active\":%d}", id,
        ws_margin_override, psx_ws_x_margin(), psx_ws_activation_margin(), ws_native_wide_active());
}

void handle_ws_hud_mode(int id, const char* line) {
    const int v = json_get_int(line, "tag_rects", kAbsent);
    // An explicit -1 is treated like a missing key. Any other nonzero number means on, so 5 is
    // passed to the setter as 1.
    if (v == kAbsent || v == -1) {
        debug_server_send_error(id, "missing tag_rects (0|1)");
        return;
    }
    // The setter's return value is what gets reported, rather than the value requested.
    const int on = gpu_ws_set_nw_hud_tag_rects(v != 0) != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, on);
}

void handle_ws_tag_stats(int id, const char*) {
    // Zeroed first, then filled by two calls: one for the HUD and background tags, one for the two
    // role counters. The reply is built as a string because four blocks of up to 220 characters
    // each go into it.
    WsTagStats hud{}, bg{}, hud_roles{}, world_roles{};
    gpu_ws_get_tag_stats(&hud, &bg);
    gpu_ws_get_role_stats(&hud_roles, &world_roles);
    const std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"frame\":" +
                            std::to_string(static_cast<unsigned long long>(s_frame_count)) +
                            ",\"hud\":" + tag_stats_json(hud) + ",\"background\":" + tag_stats_json(bg) +
                            ",\"hud_roles\":" + tag_stats_json(hud_roles) +
                            ",\"world_roles\":" + tag_stats_json(world_roles) + "}";
    debug_server_send_line(out.c_str());
}

void handle_ws_aspect_cone_site(int id, const char* line) {
    uint32_t address = 0;
    if (!json_get_hex_u32(line, "address", &address)) {
        debug_server_send_error(id, "missing address");
        return;
    }
    WsAspectConeSiteDebug d{};
    if (!gpu_ws_get_aspect_cone_site_debug(address, &d)) {
        debug_server_send_error(id, "aspect-cone site not configured");
        return;
    }
    // Counters are read by position, so the keys in the format must keep the order of the indices,
    // from c[0] for calls to c[7] for queue_reject.
    const uint64_t* c = d.counters;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,"
        "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,"
        "\"queue_reject\":%llu}",
        id, d.address, (unsigned long long)c[0], (unsigned long long)c[1], (unsigned long long)c[2],
        (unsigned long long)c[3], (unsigned long long)c[4], (unsigned long long)c[5], (unsigned long long)c[6],
        (unsigned long long)c[7]);
}

void handle_ws_backdrop_margin(int id, const char* line) {
    const int m = json_get_int(line, "m", kAbsent);
    if (m != kAbsent) g_ws_bd_margin = m;
    const int32_t v = g_ws_bd_margin;
    // The test for -2 has to come before the one for negative values, or adaptive would be
    // reported as whole-row. So -2 gives "adaptive", -1 "whole-row", 0 "off" and 8 "widen-cols".
    const char* mode = v == -2 ? "adaptive" : v < 0 ? "whole-row" : v > 0 ? "widen-cols" : "off";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v, mode);
}

// The backdrop stretch switches (on and mode act only on 0 and 1; pct and thresh take values of
// 0 or more; -1 keeps each) and the software pass's report of the last frame.
void handle_ws_backdrop_stretch(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int pct = json_get_int(line, "pct", -1);
    const int thresh = json_get_int(line, "thresh", -1);
    const int mode = json_get_int(line, "mode", -1);
    if (on == 0 || on == 1) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (thresh >= 0) g_ws_bd_phase_thresh = thresh;
    if (mode == 0 || mode == 1) g_ws_bd_phase_mode = mode;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"on\":%d,\"pct\":%d,\"thresh\":%d,\"mode\":%d,\"dbg\":{\"applied\":%d,\"prims\":%d,"
        "\"wide_cur\":%d,\"base\":%d,\"wide_w\":%d,\"off\":%d,\"bd_lo\":\"%08x\",\"bd_hi\":\"%08x\",\"src_lo\":\"%08x\","
        "\"src_hi\":\"%08x\"}}",
        id, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode, g_bdg_applied,
        g_bdg_prims, g_bdg_cur, g_bdg_base, g_bdg_w, g_bdg_off, g_ws_backdrop_lo, g_ws_backdrop_hi, g_ws_bd_src_lo,
        g_ws_bd_src_hi);
}

// The backdrop gate's debug match: a mode of 0 or more replaces the phase answer with the
// chosen test (and switches the stretch and the phase mode on so the test is what decides).
void handle_ws_dbg_stretch(int id, const char* line) {
    const int mode = json_get_int(line, "mode", -1);
    const int pct = json_get_int(line, "pct", -1);
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    uint32_t v = 0;
    // The mask drops the top three address bits, so the cached and uncached mirrors of an address
    // compare equal: 0x80123456 and 0xA0123456 both become 0x00123456. Each bound changes only if
    // its key was parsed, which is also why `v` can be shared by the three reads.
    if (json_get_hex_u32(line, "lo", &v)) g_dbg_lo = v & 0x1FFFFFFFu;
    if (json_get_hex_u32(line, "hi", &v)) g_dbg_hi = v & 0x1FFFFFFFu;
    if (json_get_hex_u32(line, "clut", &v)) g_dbg_clut = v & 0xFFFFu;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mode\":%d,\"on\":%d,\"pct\":%d,\"lo\":\"%08x\",\"hi\":\"%08x\",\"clut\":\"%04x\","
        "\"matched\":%d,\"matched_tagged\":%d,\"applied\":%d}",
        id, g_dbg_mode, g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_dbg_lo, g_dbg_hi, g_dbg_clut,
        static_cast<int>(g_dbg_match_n), static_cast<int>(g_dbg_match_tagged), g_bdg_applied);
}

void handle_ws_backdrop_ring(int id, const char*) { send_members(id, 65536, psx_ws_backdrop_ring_json); }

void handle_ws_ui_groups(int id, const char*) { send_members(id, 524288, psx_ws_ui_groups_json); }

void handle_ws_census(int id, const char* line) {
    char action[16];
    // Only an exact "on" or "off" is handled as a switch; any other action falls through to the
    // range dump below. The second letter is then enough to tell the two apart.
    if (json_get_str(line, "action", action) && (!std::strcmp(action, "on") || !std::strcmp(action, "off"))) {
        const int on = action[1] == 'n';
        gpu_ws_census_set(on);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                              (unsigned long long)gpu_ws_census_seq());
        return;
    }
    const int start = json_get_int(line, "start", -1);
    const int end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) {
        debug_server_send_error(id, "missing start/end (or action on|off)");
        return;
    }
    std::string out;
    const char* path = json_get_string(line, "out", &out) ? out.c_str() : "psx_census.csv";
    // `path` may point into `out` and `esc` points into `quoted`, so both strings have to live,
    // unchanged, until the last reply is sent. The escaped form is only for the JSON text; files
    // are opened with the plain path.
    const std::string quoted = json_escaped(path);
    const char* esc = quoted.c_str();
    // A census never switched on has no rows and writes no file.
    if (!ws_census) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":0,\"path\":\"%s\",\"seq\":%llu}", id, esc,
                              (unsigned long long)gpu_ws_census_seq());
        return;
    }
    // The census writer opens a path itself: hand it the descriptor opened inside the dump
    // folder, never the client's text. A missing folder is not created for a census.
    int fd = -1;
    if (dump_parent_exists(path)) {
        fd = debug_dump_open(path, nullptr, O_WRONLY | O_CREAT | O_TRUNC);
    } else {
        // Tell a path that tries to leave the folder from one whose folder is missing.
        fd = debug_dump_open(path, nullptr, O_RDONLY) == -2 ? -2 : -1;
    }
    if (fd == -2 || fd == DEBUG_DUMP_FULL_CODE) {
        debug_server_send_error(id, debug_dump_error_text(fd, ""));
        return;
    }
    long long rows = -1;
    if (fd >= 0) {
        char proc[64];
        // On Linux, opening this name reaches the file behind the descriptor, for example
        // "/proc/self/fd/12" for descriptor 12. The descriptor must therefore stay open until the
        // dump has returned.
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        rows = gpu_ws_census_dump(static_cast<uint32_t>(start), static_cast<uint32_t>(end), proc);
        ::close(fd);
    }
    // `rows` starts at -1, so a file that could not be opened and a dump that returned a negative
    // count end in the same error. Zero rows is a successful dump.
    if (rows < 0) {
        debug_server_send_error(id, "census dump: cannot open file");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%lld,\"path\":\"%s\",\"seq\":%llu}", id, rows, esc,
                          (unsigned long long)gpu_ws_census_seq());
}

void handle_kvx2_freshfix(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int validate = json_get_int(line, "validate", 0);
    // Applied before the validation below, so one request can switch the setting and check the
    // result under it.
    if (on >= 0) gpu_ws_kvx2_set_freshfix(on);
    int total = 0, bad = -1;
    // Validation runs only on request. Without it the reply carries a total of 0 and a bad count
    // of -1, which sets "not run" apart from "run and nothing bad", where bad is 0.
    if (validate > 0) {
        bad = 0;
        total = gpu_ws_kvx2_validate(&bad);
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,\"validate_bad\":%d}",
        id, gpu_ws_kvx2_freshfix_get(), static_cast<long>(gpu_ws_kvx2_refill_cols()), total, bad);
}

}  // extern "C"
