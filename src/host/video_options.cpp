/*
 * Collects the run's video switches from the environment into one shared record, chooses the
 * renderer and bounds the internal scale. Settings already in the record act as defaults, and a
 * variable that is unset leaves its field alone. Nothing is printed here: messages are appended to
 * strings the caller passes in or to the returned choice. The supersample parser at the end has C
 * linkage and reports refusal as 0.
 */
#include "host/video_options.h"
#include "platform/env.h"

#include <optional>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/game_config_values.h"

namespace CorvantixV4 {

namespace {

// A flag variable is on when set, not empty and not starting with '0'; unset leaves `cur`.
bool env_flag(const char* name, bool cur) {
    const auto v = cvx::platform::env_get(name);
    return v ? cvx::platform::flag_set_and_nonzero_value(v->c_str()) : cur;
}

// An integer switch: its whole text in base 10, or nothing (unset, or not a number in range).
std::optional<int32_t> env_int(const char* name) {
    const auto v = cvx::platform::env_get(name);
    return v ? cvx::platform::parse_i32(*v, cvx::platform::NumberNotation::decimal) : std::nullopt;
}

// The line with the switch's whole text in it, however long the player made it.
std::string fmt(const char* f, const char* a) {
    // The first call only measures and the second writes. The string gets one extra character for
    // the terminating zero snprintf adds, which is then removed. The format must hold exactly one
    // %s, matching the single argument.
    const int n = std::snprintf(nullptr, 0, f, a);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), f, a);
    out.pop_back();
    return out;
}

}  // namespace

// One instance, created on the first call and handed out by reference, so a change made through it
// is seen by every later caller.
HostVideoSwitches& host_video() {
    static HostVideoSwitches v;
    return v;
}

// Codes 1 and 2 both draw with OpenGL unless the run is headless. A hidden context wins over both
// the code and the headless flag.
bool renderer_draws_opengl(int renderer, bool headless, bool hidden_gl) {
    // Vulkan stands in as OpenGL in this build.
    return hidden_gl || ((renderer == 1 || renderer == 2) && !headless);
}

RendererChoice choose_renderer(int renderer, bool headless, bool hidden_gl) {
    RendererChoice c;
    // Comes before the Vulkan test, so a run with a hidden context does not log the Vulkan
    // replacement line.
    if (hidden_gl) renderer = 1;
    if (renderer == 2) {
        c.log += "corvantix: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using OpenGL "
                 "instead.\n";
        renderer = 1;
    }
    const bool wants_gl = renderer_draws_opengl(renderer, headless, hidden_gl);
    c.log += std::string("corvantix: renderer backend requested: ") + (wants_gl ? "opengl" : "software") +
             (hidden_gl ? " (hidden context)" : (headless && renderer != 0) ? " (headless)" : "") + "\n";
    // The OpenGL backend takes over once the window's (or the hidden) context is up; until then,
    // and whenever the context fails, the software renderer draws.
    c.backend = 0;
    return c;
}

// Both strings must be non-null, as they are written through without a test. Text that cannot be
// understood leaves its switch unchanged.
void apply_video_environment(HostVideoSwitches& v, std::string* log, std::string* err) {
    if (const char* t = std::getenv("PSX_INTERNAL_RESOLUTION")) {
        if (!psx_ir_parse(t, &v.internal_res_env))
            *log += fmt("corvantix: PSX_INTERNAL_RESOLUTION=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, "
                        "8k, display, or lines)\n",
                        t);
    }
    if (const char* t = std::getenv("PSX_SUPERSAMPLE")) {
        // 0 can serve as the refusal because accepted values begin at 1000.
        const int m = psx_ss_parse_milli(t);
        if (m) v.ss_milli = m;
        else *log += fmt("corvantix: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", t);
    }
    if (const char* t = std::getenv("PSX_AA_MODE")) {
        if (!std::strcmp(t, "off")) v.post_aa_env = 0;
        else if (!std::strcmp(t, "fxaa")) v.post_aa_env = 1;
        else if (!std::strcmp(t, "fxaa_hq")) v.post_aa_env = 2;
        else *log += fmt("corvantix: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", t);
    }
    if (v.ss_disable_at_lines == 0 && v.ss_milli != 1000) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "corvantix: supersample %.3gx on the internal-resolution target\n",
                      v.ss_milli / 1000.0);
        *log += buf;
    }
    if (v.scale <= 0) v.scale = 1;
    // PSX_DYNRES=0 is an override too: it stores 0, which psx_video_current puts ahead of the
    // configured flag. Only an unset variable leaves the configuration in charge.
    if (const auto t = cvx::platform::env_get("PSX_DYNRES")) v.dynres_env = cvx::platform::flag_set_and_nonzero_value(t->c_str()) ? 1 : 0;
    if (const char* t = std::getenv("PSX_DYNRES_MIN")) {
        if (!psx_ir_parse(t, &v.dynres_min_env))
            *log += fmt("corvantix: PSX_DYNRES_MIN=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
                        "display, or lines)\n",
                        t);
    }
    // The marker makes psx_mod_set_texture_filter keep the player's filter over a mod's. It is set
    // only when the number parses, so unreadable text does not lock mods out.
    if (const auto n = env_int("PSX_TEXTURE_FILTER")) {
        v.texfilter = *n;
        v.texfilter_from_env = true;
    }

    // Switches the OpenGL renderer and its presentation take when the context comes up.
    v.pgxp_depth_buffer = env_flag("PSX_PGXP_DEPTH", v.pgxp_depth_buffer);
    v.pgxp_color_correction = env_flag("PSX_PGXP_COLOR", v.pgxp_color_correction);
    if (const auto n = env_int("PSX_PGXP_SEAM")) v.pgxp_seam = *n;
    v.fmv_chroma = env_flag("PSX_FMV_CHROMA", v.fmv_chroma);
    if (const auto n = env_int("PSX_TEXTURE_LOD")) v.texture_lod = *n;
    if (const auto n = env_int("PSX_ANISO")) v.aniso = *n;
    v.accurate_blending = env_flag("PSX_ACCURATE_BLENDING", v.accurate_blending);
    if (const char* t = std::getenv("PSX_PGXP_DEPTH_THRESHOLD")) v.pgxp_depth_threshold = static_cast<float>(std::atof(t));
    // Presence is tested first so that an unset variable keeps the field as it was instead of
    // storing the fallback of false.
    if (std::getenv("PSX_GL_TEXWIN_BATCH")) v.texture_window_batching = env_flag("PSX_GL_TEXWIN_BATCH", false);
    v.render_thread = env_flag("PSX_RENDER_THREAD", v.render_thread);
    v.present_thread = env_flag("PSX_PRESENT_THREAD", v.present_thread);
    // The same presence test: without it the call's fallback would replace a configured slot
    // count.
    if (cvx::platform::env_get("PSX_PRESENT_THREAD_SLOTS"))
        v.present_thread_slots = static_cast<int>(cvx::platform::env_number("PSX_PRESENT_THREAD_SLOTS", 2, 4, 3, err));
    if (std::getenv("PSX_FRAME_GEN")) v.frame_generation = false;
    if (const char* t = std::getenv("PSX_FRAME_GEN_METHOD")) {
        if (!std::strcmp(t, "reprojection")) v.frame_generation_method = 1;
        else if (!std::strcmp(t, "redraw")) v.frame_generation_method = 0;
        else if (*t) *err += fmt("corvantix: PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", t);
    }
    if (cvx::platform::env_get("PSX_RENDER_THREAD_FRAMES"))
        v.render_thread_frames = static_cast<int>(cvx::platform::env_number("PSX_RENDER_THREAD_FRAMES", 1, 8, 2, err));
    v.scanlines = env_flag("PSX_SCANLINES", v.scanlines);
    if (const char* t = std::getenv("PSX_SCANLINE_STRENGTH")) {
        const float s = static_cast<float>(std::atof(t));
        if (s >= 0.0f && s <= 1.0f) v.scanline_strength = s;
    }
}

// Brings the scale into 1..32 for OpenGL or 1..4 for software: 40 becomes 32 in the first case, 8
// becomes 4 in the second. A scale of zero or less becomes 1 without a message.
void clamp_internal_scale(HostVideoSwitches& v, bool opengl, std::string* log) {
    if (v.scale <= 0) v.scale = 1;
    const int cap = opengl ? 32 : 4;
    if (v.scale > cap) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "corvantix: supersampling %dx clamped to %dx (%s maximum)\n", v.scale, cap,
                      opengl ? "opengl" : "software");
        *log += buf;
        v.scale = cap;
    }
    // Recorded after the clamp, so it never exceeds what the backend accepts. The flag set next is
    // one of the conditions for live rescaling in video_live.cpp.
    v.requested_scale = v.scale;
    v.scale_applies = 1;
}

}  // namespace CorvantixV4

extern "C" int psx_ss_parse_milli(const char* text) {
    if (!text) return 0;
    const char* p = text;
    if (*p < '0' || *p > '9') return 0;
    long whole = 0;
    while (*p >= '0' && *p <= '9') {
        whole = whole * 10 + (*p - '0');
        // Stops a long run of digits well before the sum could overflow.
        if (whole > 100) return 0;
        ++p;
    }
    int frac = 0, digits = 0;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            // Digits after the third are read but dropped, so "1.23456" gives 1234 and "4.0009"
            // still counts as 4000.
            if (digits < 3) {
                frac = frac * 10 + (*p - '0');
                ++digits;
            }
            ++p;
        }
        // Pads to three places, without which "1.5" would come out as 1005. A bare "1." is padded
        // to 1000.
        while (digits < 3) {
            frac *= 10;
            ++digits;
        }
    }
    if (*p == 'x' || *p == 'X') ++p;
    if (*p) return 0;
    const long milli = whole * 1000 + frac;
    return (milli >= 1000 && milli <= 4000) ? static_cast<int>(milli) : 0;
}
