/*
 * Answers debug requests about mods, launch timings, resident packs, game options, the save-state
 * and rewind overlays and netplay. A handler reads its arguments from the request line, asks the
 * module that owns the data for a snapshot, and sends either one JSON reply carrying the request's
 * id or one error. Text from outside is cleaned, escaped or spliced in as ready JSON, depending on
 * what the producer returns. Nothing is kept here between calls, but two handlers do more than
 * read: one runs a mod's command and one writes a PNG to disk.
 */
#include "debug/debug_status_cmds.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "machine/debug_hooks.h"
#include "core/game_options_ram.h"
#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "debug/reply_text.h"
#include "debug/dump_claim.h"
#include "debug/dump_path.h"
#include "mods/launch_timing.h"
#include "mods/mod_counters.h"
#include "mods/mod_resident_pack.h"
#include "gl/present_shot.h"
#include "machine/host_polls.h"
#include "state/rewind.h"
#include "state/rewind_overlay.h"
#include "state/savestate_menu.h"
#include "state/savestate_menu_image.h"

namespace {

// A counter name as printed: quotes, backslashes and control characters dropped, at most 94
// characters.
std::string clean_name(const char* name) {
    // The cap counts characters kept, not characters read, so dropped ones use up no room. A null
    // name gives an empty string. The result can go between JSON quotes without further escaping.
    std::string out;
    for (const char* p = name ? name : ""; *p && out.size() < 94; ++p) {
        // The unsigned cast matters: where char is signed, UTF-8 bytes from 0x80 up would be
        // negative and the test against 0x20 would drop them.
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\' || c < 0x20) continue;
        out += static_cast<char>(c);
    }
    return out;
}

// Tries a producer with growing buffers; the text on success.
template <typename Producer>
bool grow_until(const std::initializer_list<size_t>& sizes, Producer produce, std::string* out) {
    // Sizes are tried in the order given, so callers list them from small to large. The producer
    // must return false when its text does not fit. On false, out is left as it was.
    for (const size_t size : sizes) {
        // Declared inside the loop so that the buffer that was too small is freed before the next
        // one is allocated, and each try starts from zeroed memory.
        std::vector<char> buf;
        try {
            buf.assign(size, '\0');
        } catch (const std::bad_alloc&) {
            // A larger size would hardly succeed after this one failed, so the search ends here.
            return false;
        }
        if (produce(buf.data(), size)) {
            *out = buf.data();
            return true;
        }
    }
    return false;
}

}  // namespace

// Gives the inside of a JSON string without its quotes. The result can be up to twice as long as
// the input; null gives an empty string.
std::string debug_escape_mod_reply(const char* text) {
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            // Two characters go out, a backslash and an n, since a raw line feed is not allowed
            // inside a JSON string.
            out += "\\n";
        } else if (c >= 0x20) {
            out += static_cast<char>(c);
        }
    }
    return out;
}

extern "C" {

void handle_mod_cmd(int id, const char* line) {
    char name[64];
    if (!json_get_str(line, "name", name) || !name[0]) {
        debug_server_send_error(id, "name required");
        return;
    }
    // The arguments whole: a mod's command may take a path, and a cut one would be another's.
    std::string args;
    // The return value is not checked, which makes args optional.
    json_get_string(line, "args", &args);
    // The mod writes into the room it is given; enough for a reply that quotes a long path.
    std::vector<char> reply(16384, '\0');
    const int result = psx_mod_run_command(name, args.c_str(), reply.data(), static_cast<int>(reply.size()));
    // Only -1 is taken as "no such command". Any other result, negative ones included, goes back
    // to the caller with ok true and the mod's reply text.
    if (result == -1) {
        debug_server_send_error(id, "unknown mod command");
        return;
    }
    // Ends the text even if the command filled the whole buffer, because the escaping below reads
    // up to the first zero.
    reply.back() = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"result\":%d,\"reply\":\"%s\"}\n", id, result,
                          debug_escape_mod_reply(reply.data()).c_str());
}

void handle_mod_counters(int id, const char*) {
    const char* names[128] = {};
    uint64_t totals[128] = {}, vblanks[128] = {}, overflow = 0;
    // The clamp keeps the loop within the three parallel arrays whatever number the snapshot
    // returns. Entry i of each array belongs to the same counter.
    const int n = std::clamp(psx_mod_counters_snapshot(names, totals, vblanks, 128, &overflow), 0, 128);
    std::string out;
    reply_append(&out, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, (unsigned long long)s_frame_count);
    for (int i = 0; i < n; ++i)
        reply_append(&out, "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", i ? "," : "", clean_name(names[i]).c_str(),
               (unsigned long long)totals[i], (unsigned long long)vblanks[i]);
    reply_append(&out, "],\"overflow\":%llu}", (unsigned long long)overflow);
    debug_server_send_line(out.c_str());
}

void handle_host_launch_timings(int id, const char* line) {
    using namespace CorvantixV4;
    // A missing count asks for 256 records; 0 or less becomes 1, and 1000 becomes 256.
    const unsigned count = static_cast<unsigned>(std::clamp(json_get_int(line, "count", 256), 1, 256));
    std::vector<HostLaunchTimingRecord> records;
    try {
        records.resize(count);
    } catch (const std::bad_alloc&) {
        debug_server_send_error(id, "alloc failed");
        return;
    }
    uint64_t total = 0, overwritten = 0;
    const unsigned n = host_launch_timing_snapshot(records.data(), count, &total, &overwritten);
    std::string out;
    // The nested_durations_overlap member warns readers not to add up all durations: a scope's
    // time also lies within that of its parent_id. A 100 us parent with a 40 us child took 100 us,
    // not 140.
    reply_append(&out,
           "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
           "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
           id, HostLaunchTimingRing::kSize, (unsigned long long)total, (unsigned long long)overwritten);
    for (unsigned i = 0; i < std::min(n, count); ++i) {
        const HostLaunchTimingRecord& r = records[i];
        char package[385], feature[385];
        // The label fields may be filled to the last byte with no terminator, so strnlen bounds
        // the copy before the escaping, which needs a terminated string.
        std::string pkg(r.package, strnlen(r.package, sizeof r.package));
        std::string feat(r.feature, strnlen(r.feature, sizeof r.feature));
        json_escape_string(package, sizeof package, pkg.c_str());
        json_escape_string(feature, sizeof feature, feat.c_str());
        reply_append(&out,
               "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
               "\"duration_us\":%llu,\"ok\":%u,\"package\":\"%s\",\"feature\":\"%s\",\"labels_truncated\":%u}",
               i ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.scope_id,
               (unsigned long long)r.parent_id, host_launch_timing_stage_name(r.stage),
               (unsigned long long)r.start_us, (unsigned long long)r.duration_us, r.ok, package, feature,
               r.labels_truncated);
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void handle_resident_status(int id, const char*) {
    std::string packs;
    if (!grow_until({4096, 16384, 65536, 262144, 1048576, 4194304},
                    [](char* b, size_t s) { return psx_resident_status_json(b, s) != 0; }, &packs)) {
        debug_server_send_error(id, "resident status too large");
        return;
    }
    // The packs text is already JSON and goes in without quotes or escaping.
    const std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"packs\":" + packs + "}";
    debug_server_send_line(out.c_str());
}

void handle_resident_events(int id, const char* line) {
    const int lo = std::max(json_get_int(line, "frame_lo", 0), 0);
    int hi = json_get_int(line, "frame_hi", -1);
    // Any negative frame_hi means no upper bound and becomes UINT64_MAX in the call below. A
    // negative frame_lo has already been raised to 0.
    if (hi < 0) hi = -1;
    const int count = json_get_int(line, "count", 4096);
    if (count <= 0) {
        debug_server_send_error(id, "count must be positive");
        return;
    }
    std::string events;
    if (!grow_until({65536, 262144, 1048576, 4194304, 16777216},
                    [&](char* b, size_t s) {
                        const uint64_t upper = hi < 0 ? UINT64_MAX : static_cast<uint64_t>(hi);
                        return psx_resident_events_json(b, s, static_cast<uint64_t>(lo), upper,
                                                        static_cast<uint32_t>(count)) != 0;
                    },
                    &events) ||
        events.empty() || events[0] != '{') {
        debug_server_send_error(id, "resident events too large");
        return;
    }
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true";
    // The producer writes a whole object. Its opening brace is cut so that its members join this
    // reply, and its closing brace ends the reply: {"a":1} for id 5 becomes
    // {"id":5,"ok":true,"a":1}. An empty object leaves only the closing brace and must get no
    // comma.
    const std::string members = events.substr(1);
    if (!members.empty() && members[0] != '}') out += ",";
    out += members;
    debug_server_send_line(out.c_str());
}

void handle_game_options(int id, const char*) {
    // The report names the options file (inside the install, however deep) and says its whole
    // length: a second call with that room when the first did not hold it, never a cut object.
    std::vector<char> buf(4096, '\0');
    int n = game_options_debug_json(buf.data(), static_cast<int>(buf.size()));
    // A length equal to the buffer size is also too long, because the terminator needs a byte:
    // 4096 characters need 4097.
    if (n >= static_cast<int>(buf.size())) {
        buf.assign(static_cast<size_t>(n) + 1, '\0');
        n = game_options_debug_json(buf.data(), static_cast<int>(buf.size()));
    }
    // The report may have changed between the two calls, so the fit is tested again. If it fails,
    // an empty object keeps the reply valid JSON.
    const bool whole = n > 0 && n < static_cast<int>(buf.size()) && buf[0];
    const std::string out =
        "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"go\":" + (whole ? buf.data() : "{}") + "}";
    debug_server_send_line(out.c_str());
}

void handle_overlay_status(int id, const char*) {
    int open = 0, slot = 0, unavailable = 0;
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    auto tf = [](int v) { return v ? "true" : "false"; };
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,\"save_unavailable\":%s,\"rewind_open\":%s,"
        "\"rewind_blocked\":%s}",
        id, tf(open), slot, tf(unavailable), tf(psx_rewind_is_open()), tf(psx_rewind_title_blocked()));
}

void handle_overlay_image(int id, const char* line) {
    char panel[32];
    std::string path;
    if (!json_get_str(line, "panel", panel) || !json_get_string(line, "path", &path)) {
        debug_server_send_error(id, "panel and path required");
        return;
    }
    const bool save = !std::strcmp(panel, "save_states");
    if (!save && std::strcmp(panel, "rewind") != 0) {
        debug_server_send_error(id, "panel must be save_states or rewind");
        return;
    }
    const uint32_t* pixels = nullptr;
    int w = 0, h = 0;
    const int open = save ? psx_savestate_menu_overlay_image(&pixels, &w, &h) : psx_rewind_overlay_image(&pixels, &w, &h);
    // The size limit also bounds the allocation below, to 2048 x 2048 x 3 = 12582912 bytes.
    if (!open || !pixels || w < 1 || w > 2048 || h < 1 || h > 2048) {
        debug_server_send_error(id, "overlay is not open");
        return;
    }
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    } catch (const std::bad_alloc&) {
        debug_server_send_error(id, "overlay allocation failed");
        return;
    }
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
        // Pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7; the top byte is
        // dropped. 0xFF336699 becomes the bytes 33 66 99.
        rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
    }
    DumpClaim claim;
    // The target is claimed only after the arguments, the overlay and the memory have been
    // checked, so those errors leave the path untouched.
    const int claimed = debug_dump_claim(path.c_str(), &claim);
    if (claimed == -2 || claimed == DEBUG_DUMP_NOT_REGULAR_CODE || claimed == DEBUG_DUMP_FULL_CODE) {
        debug_server_send_error(id, debug_dump_error_text(claimed, ""));
        return;
    }
    // The PNG is written only under a successful claim, and only a claim that succeeded is
    // released when the write fails. Claim codes without a text of their own also end here.
    if (claimed != 0 || !present_shot_write_png(claim.path.c_str(), rgb.data(), w, h)) {
        if (claimed == 0) debug_dump_release_failed(claim);
        debug_server_send_error(id, "overlay PNG write failed");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"width\":%d,\"height\":%d}", id, w, h);
}

void handle_netplay_status(int id, const char*) {
    // This build has no netplay library: the surface is off and every figure is 0.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":0,\"architecture\":\"off\",\"max_players\":0,"
        "\"players\":0,\"tick\":0,\"resolved_through\":0,\"stall\":\"off\",\"remote_lead\":0,\"desync\":0,"
        "\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}",
        id);
}

}  // extern "C"
