/*
 * Turns request lines into renderer and video settings and answers each with one JSON line. Most
 * handlers parse their keys with -1 standing for "absent", call a setter if a value was given, and
 * then query the renderer again, so the reply shows the state in force and not the number asked
 * for. A request without values therefore serves as a query. The last three handlers ignore the
 * line and only report. No state is kept here; it all lives behind the renderer and video calls.
 */
#include "debug/debug_render_cmds.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/debug_request.h"
#include "debug/debug_server.h"
#include "gl/gl_debug_knobs.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "gpu/gpu_render.h"
#include "host/video_live.h"

namespace {

// The common setter shape: a value of 0 or more goes to the setter, then the getter answers.
void knob(int id, const char* line, const char* key, void (*set)(int), int (*get)(void)) {
    // A negative value in the request cannot be told from a missing key, so both only read the
    // setting. Non-numeric text also yields the -1 default.
    const int v = json_get_int(line, key, -1);
    if (v >= 0) set(v);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%d}", id, key, get());
}

// A decimal value found by text search after the quoted key; -1 when absent.
float find_float(const char* line, const char* key) {
    // The quotes are part of the search, so a key does not match inside a longer key's name.
    const std::string quoted = std::string("\"") + key + "\"";
    const char* k = std::strstr(line, quoted.c_str());
    if (!k) return -1.0f;
    const char* colon = std::strchr(k + quoted.size(), ':');
    if (!colon) return -1.0f;
    // Skipping an opening quote lets "0.5" and 0.5 read alike. strtod then stops at the first
    // character that is not part of the number, and if it took nothing the answer is -1.
    const char* p = colon + 1;
    while (*p == ' ' || *p == '\t' || *p == '"') ++p;
    char* end = nullptr;
    const double v = std::strtod(p, &end);
    return end == p ? -1.0f : static_cast<float>(v);
}

// Appends [code,count] pairs and leaves the enclosing brackets to the caller. An entry takes at
// most 34 characters, so 128 of them stay under 4,400.
void append_sites(std::string* out, int kind) {
    uint32_t codes[128];
    uint64_t counts[128];
    const int n = gl_renderer_batch_sites(kind, codes, counts, 128);
    for (int i = 0; i < n; ++i) {
        // The limit counts the whole reply, including what an earlier call appended, and is tested
        // between entries, so a long list ends after a complete pair and the JSON stays well
        // formed.
        if (out->size() >= 8128) break;
        *out += (i ? ",[" : "[") + std::to_string(codes[i]) + "," + std::to_string(counts[i]) + "]";
    }
}

}  // namespace

extern "C" {

void handle_dithering(int id, const char* line) {
    knob(id, line, "mode", gl_renderer_set_dithering, gl_renderer_dithering);
}
void handle_texture_filter(int id, const char* line) {
    knob(id, line, "mode", gr_set_texture_filter, gr_texture_filter);
}
void handle_accurate_blending(int id, const char* line) {
    knob(id, line, "on", gl_renderer_set_accurate_blending, gl_renderer_accurate_blending);
}
void handle_gl_ws_ablate(int id, const char* line) {
    // A lambda without captures converts to the plain function pointer that knob takes. The cast
    // to unsigned never sees a negative number, because knob filters those out.
    knob(id, line, "mode", [](int v) { gl_renderer_set_ws_ablate(static_cast<unsigned>(v)); },
         gl_renderer_get_ws_ablate);
}
void handle_gl_wide_fast(int id, const char* line) {
    knob(id, line, "on", [](int v) { gl_renderer_set_wide_fast(v); }, gl_renderer_get_wide_fast);
}
void handle_gl_texwin_batch(int id, const char* line) {
    knob(id, line, "on", gl_renderer_set_texture_window_batching, gl_renderer_get_texture_window_batching);
}

void handle_texture_lod(int id, const char* line) {
    int mode = json_get_int(line, "mode", -1);
    int aniso = json_get_int(line, "aniso", -1);
    // The setter takes both values at once, so a missing one is filled in from the current state.
    // With only "aniso":8 in the request, the mode is read back and passed on unchanged.
    if (mode >= 0 || aniso >= 0) {
        if (mode < 0) mode = gl_renderer_texture_lod();
        if (aniso < 0) aniso = gl_renderer_anisotropy();
        gl_renderer_set_texture_lod(mode, aniso);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"aniso\":%d}", id, gl_renderer_texture_lod(),
                          gl_renderer_anisotropy());
}

void handle_post_aa(int id, const char* line) {
    const int mode = json_get_int(line, "mode", -1);
    // The setter runs before the reply's arguments are evaluated, so the mode reported is the one
    // after the change.
    if (mode >= 0) gl_renderer_set_post_aa(mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d,\"passes\":%llu,\"gpu_us\":%.1f}", id,
                          gl_renderer_post_aa(), (unsigned long long)gl_renderer_post_aa_passes(),
                          gl_renderer_post_aa_gpu_us());
}

void handle_bloom(int id, const char* line) {
    const float strength = find_float(line, "strength");
    const float threshold = find_float(line, "threshold");
    const int time = json_get_int(line, "time", -1);
    // Zeroed first, so a field the call leaves alone prints as 0. Strength and threshold are
    // passed on unclamped, with -1 for an absent key.
    GlBloomReport r{};
    gl_renderer_bloom_debug(strength, threshold, time, &r);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"strength\":%.3f,\"threshold\":%.3f,\"passes\":%llu,\"timed\":%llu,\"us_mean\":%.1f,"
        "\"gen_timed\":%llu,\"gen_us_mean\":%.1f,\"reused\":%llu}",
        id, static_cast<double>(r.strength), static_cast<double>(r.threshold), (unsigned long long)r.passes,
        (unsigned long long)r.timed, r.us_mean, (unsigned long long)r.gen_timed, r.gen_us_mean,
        (unsigned long long)r.reused);
}

void handle_scanline(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int pct = json_get_int(line, "pct", -1);
    float strength = 0.0f;
    const int current = psx_video_get_scanlines(&strength);
    // An absent "on" keeps the current state, and a positive value other than 1 is folded to 1.
    const int enable = on < 0 ? current : on != 0;
    // A percentage outside 0 to 100 is ignored, not clamped: 150 leaves the strength read above in
    // place, while 40 makes it 0.4.
    if (pct >= 0 && pct <= 100) strength = static_cast<float>(pct) / 100.0f;
    // This runs even when neither key was given; it then writes back the values just read.
    psx_video_set_scanlines(enable, strength);
    float now = 0.0f;
    const int state = psx_video_get_scanlines(&now);
    // Adding 0.5 rounds to the nearest percent. Without it a strength stored slightly low, such as
    // 28.9999 percent, would be cut to 28.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id, state,
                          static_cast<int>(100.0f * now + 0.5f));
}

void handle_gl_interp(int id, const char*) {
    int enabled = 0, suspended = 0, history = 0, source = 0;
    double host_hz = 0.0, target_hz = 0.0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    uint32_t flip_period = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    gl_renderer_interpolation_source_diag(&source, &flip_period, &captures, &duplicates);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,\"target_hz\":%.3f,"
        "\"swaps\":%llu,\"source\":\"%s\",\"flip_period\":%u,\"captures\":%llu,\"duplicates\":%llu}",
        id, enabled, suspended, history, host_hz, target_hz, (unsigned long long)swaps, source ? "flip" : "vblank",
        flip_period, (unsigned long long)captures, (unsigned long long)duplicates);
}

void handle_gl_programs(int id, const char*) {
    // Sized from the report itself, so a long list is never cut into invalid JSON.
    std::string out(static_cast<size_t>(gl_renderer_program_report(nullptr, 0)) + 1, '\0');
    // The second call fills the buffer, and shrinking to its returned length drops the spare byte
    // for the terminator, which would otherwise end the reply early at c_str().
    out.resize(static_cast<size_t>(gl_renderer_program_report(&out[0], static_cast<int>(out.size()))));
    // The report is spliced in as bare object members, so it has to come without braces of its
    // own.
    debug_server_send_line(("{\"id\":" + std::to_string(id) + ",\"ok\":true," + out + "}").c_str());
}

void handle_batch_sites(int id, const char*) {
    std::string out = "{\"id\":" + std::to_string(id) + ",\"ok\":true,\"tex\":[";
    // Kind 0 goes under "tex" and kind 1 under "flat". The textured list is appended first, so if
    // the shared size limit is reached, the flat list is the one cut short.
    append_sites(&out, 0);
    out += "],\"flat\":[";
    append_sites(&out, 1);
    out += "]}";
    debug_server_send_line(out.c_str());
}

}  // extern "C"
