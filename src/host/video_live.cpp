/*
 * Reads, changes and saves the video settings of a running session, and holds the display-aspect,
 * pacing and artwork setters that mods call. A live request is compared with a snapshot of the
 * session, and the parts that can change are pushed into the shared switches, the window, the
 * present cadence and the renderer. The request's differences then go to the settings file, and
 * the caller gets bits for what still needs a relaunch. The first snapshot doubles as the boot
 * record those bits are measured against, so it has to be taken before anything is changed. The
 * aspect setters all end in one function that informs the renderers and refreshes the widescreen
 * projection, while the adaptive view feeds it once per host frame.
 */
#include "host/video_live.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <string>

#include "config/game_config_values.h"
#include "config/user_settings.h"
#include "gl/gl_pass.h"
#include "gl/gl_renderer.h"
#include "gl/gl_wide.h"
#include "gpu/gpu_render.h"
#include "gpu/vk_stub.h"
#include "host/game_window.h"
#include "host/speed_control.h"
#include "host/video_options.h"
#include "host/video_resolution.h"
#include "host/ws_refresh.h"
#include "netplay/netplay_state.h"
#include "osd/host_osd.h"
#include "platform/sdl_video.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"
#include "widescreen/widescreen.h"

namespace {

PsxHostVideoSettings g_video_boot{};
bool g_video_boot_valid = false;
std::mutex g_video_res_applied_mutex;
// The resolution code and supersample (in thousandths, 1000 = 1x) last put in force. The two are
// written and read together under the mutex above, so a reader never gets the code of one change
// with the supersample of another.
int g_video_res_applied_ir = 0;
int g_video_res_applied_ss = 1000;
// Atomic because they are read without the mutex. The first is refreshed by each psx_video_current
// call; the second holds the outcome of the latest live resolution attempt.
std::atomic<int> g_video_res_live_capable{0};
std::atomic<int> g_video_res_live_failed{0};
int g_frame_generation = 0;
std::string s_settings_path;

int g_mod_texfilter = -1;
int g_ws_hud_size = 0;
// The limit is the widest aspect the adaptive view may reach; 0:0 means no limit.
int g_ws_adaptive_view = 0, g_ws_adaptive_max_num = 0, g_ws_adaptive_max_den = 0;
int g_auto_skip_fmv = 0;
std::string g_bezel_path;

bool live_capable() {
    // Only an OpenGL renderer can change its internal scale live.
    return g_gl_active && CorvantixV4::host_video().scale_applies && gl_renderer_internal_scale_live_capable() != 0;
}

// Accepts 4:3 and wider. The ratio is compared by cross-multiplying, so nothing is rounded: 16:9
// gives 48 >= 36 and passes, 5:4 gives 15 >= 16 and fails. The cap of 99 also keeps the products
// small and the later casts to int exact.
bool valid_aspect(unsigned num, unsigned den) { return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4; }

// Writes into the player's settings.toml what the request changed from the session, and only
// that: the session's other values may come from the command line or the environment
// (--renderer software, PSX_RENDER_THREAD=1), which are this run's and not the player's choice.
void remember_request(const PsxHostVideoSettings& cur, const PsxHostVideoSettings& req, unsigned changes,
                      bool res_applied) {
    // The resolution and the supersample each only when the request changed it: a request that
    // names one keeps the other as the session has it, which the file need not hold.
    const bool resolution =
        res_applied && req.internal_resolution != 0 && req.internal_resolution != cur.internal_resolution;
    // Thousandths, so the accepted range is 1x to 4x. As with the resolution, a change the
    // renderer did not take is not written.
    const bool supersample = res_applied && req.supersample_milli != cur.supersample_milli &&
                             req.supersample_milli >= 1000 && req.supersample_milli <= 4000;
    // The mask bits are 0x1 full-screen, 0x40 frame generation and 0x100 vsync. Threads and
    // renderer have no bit tested here and are compared directly. With nothing to record, the file
    // is neither read nor rewritten.
    if (!(changes & (0x1 | 0x40 | 0x100)) && !resolution && !supersample && req.render_thread == cur.render_thread &&
        req.present_thread == cur.present_thread && req.renderer == cur.renderer)
        return;
    // Read afresh rather than kept from the start, so settings this request does not touch are
    // written back as the file has them now.
    CorvantixV4::UserSettings us = CorvantixV4::load_user_settings(s_settings_path);
    // A file that did not parse is left as it is: saving the record over it would replace text the
    // loader could not take in.
    if (us.parse_failed) return;
    if (changes & 0x1) {
        us.has_fullscreen = true;
        us.fullscreen = psx_window_fullscreen_state()->mode;  // the mode in force, not a refused one
    }
    if (changes & 0x40) {
        us.has_frame_generation = true;
        us.frame_generation = req.frame_generation != 0;
    }
    if (req.render_thread != cur.render_thread) {
        us.has_render_thread = true;
        us.render_thread = req.render_thread != 0;
    }
    if (req.present_thread != cur.present_thread) {
        us.has_present_thread = true;
        us.present_thread = req.present_thread != 0;
    }
    if (changes & 0x100) {
        us.has_vsync = true;
        us.vsync = req.vsync;
    }
    if (req.renderer != cur.renderer) {
        us.has_renderer = true;
        us.renderer = req.renderer;
    }
    if (resolution) {
        // Code -2 stands for dynamic resolution. Only the flag is written then, and the fixed
        // resolution already in the file stays for when dynamic resolution is switched off.
        if (req.internal_resolution == -2) {
            us.extra_settings["video.dynamic_resolution"] = "true";
        } else {
            // A preset by its name; any other count of lines (480, 960) as the number.
            std::string text = req.internal_resolution >= 2 ? std::to_string(req.internal_resolution) : "";
            // A preset's name replaces the number when the codes match. A code below 2 that
            // matches no preset leaves the text empty, and then neither key is touched.
            for (const PsxIrPreset& p : k_psx_ir_presets)
                if (p.code == req.internal_resolution) text = p.id;
            if (!text.empty()) {
                us.extra_settings["video.internal_resolution"] = text;
                us.extra_settings["video.dynamic_resolution"] = "false";
            }
        }
    }
    if (supersample) {
        char text[16];
        // The shortest form is written: 1500 becomes "1.5" and 2000 becomes "2".
        std::snprintf(text, sizeof text, "%g", req.supersample_milli / 1000.0);
        us.extra_settings["video.supersample"] = text;
    }
    CorvantixV4::save_user_settings(s_settings_path, us, nullptr, nullptr, true);  // loaded just above
}

}  // namespace

extern "C" {

// Null counts as empty, and an empty path turns saving off in psx_video_apply_live.
void psx_video_set_settings_path(const char* path) { s_settings_path = path ? path : ""; }
// The pointer belongs to the stored string and is good only until the path is set again.
const char* psx_video_settings_path(void) { return s_settings_path.c_str(); }

// Builds the record from the switches and globals in force. Dynamic resolution is looked at first,
// with a non-negative dynres_env beating the configured flag, then the environment's fixed
// resolution, then the configured one. With dynres_env 0, dynres on and an environment value of
// 1080, the result is 1080.
void psx_video_current(PsxHostVideoSettings* out) {
    if (!out) return;
    const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    PsxHostVideoSettings s{};
    s.fullscreen = psx_window_fullscreen_state()->mode;
    s.frame_generation = g_frame_generation != 0;
    s.renderer = g_video_renderer;
    // The resolution in force: PSX_INTERNAL_RESOLUTION's while it pins the session's.
    s.internal_resolution = (v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres) ? -2
                            : v.internal_res_env                               ? v.internal_res_env
                                                                               : v.internal_res;
    // After the first call the boot value is reported, because g_video_scale is overwritten with
    // the renderer's internal scale when a live resolution change succeeds.
    s.window_scale = g_video_boot_valid ? g_video_boot.window_scale : g_video_scale;
    s.render_thread = v.render_thread;
    s.present_thread = v.present_thread;
    s.supersample_milli = v.ss_milli;
    s.vsync = g_video_vsync;
    g_video_res_live_capable = live_capable() ? 1 : 0;
    // The first call fixes the boot record and seeds the applied pair from it.
    // psx_video_apply_live calls this function before it changes anything, so even a session whose
    // first call is a live request gets an unmodified baseline.
    if (!g_video_boot_valid) {
        g_video_boot = s;
        g_video_boot_valid = true;
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        g_video_res_applied_ir = s.internal_resolution;
        g_video_res_applied_ss = s.supersample_milli;
    }
    *out = s;
}

// Works in a fixed order: snapshot, change mask, live application, save, relaunch bits. The
// snapshot must come first, since both the mask and the save compare the request with the state
// before the change.
unsigned psx_video_apply_live(const PsxHostVideoSettings* req) {
    if (!req) return 0;
    CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    PsxHostVideoSettings cur{};
    psx_video_current(&cur);
    const unsigned changes = psx_host_video_live_changes(&cur, req);
    unsigned result = 0;
    const bool netplay = netplay_active() != 0;
    // Full-screen (0x1) and vsync (0x100) are the changes netplay permits. A mask of 0x81 leaves
    // 0x80 after the masking and reports the refusal, while its full-screen part still goes ahead
    // below.
    if (netplay && (changes & ~0x101u)) result |= PSX_VIDEO_REFUSED_NETPLAY;

    if (changes & 0x1) {
        SDL_Window* w = psx_game_window();
        // A return of 0 means the window took the mode, and the present cadence is then worked out
        // again. A refusal is shown to the player; with no window there is neither a change nor a
        // message.
        if (w && psx_window_fullscreen_set(w, psx_window_fullscreen_state(), req->fullscreen) == 0) {
            apply_present_cadence();
            log_present_cadence();
        } else if (w) {
            host_osd_push_about("fullscreen", "Fullscreen change failed", 2500);
        }
    }
    // Values outside -1..2 leave the pacing as it is. The global and the session switch are stored
    // together so they do not drift apart, and both are in place before the cadence is applied.
    if ((changes & 0x100) && req->vsync >= -1 && req->vsync <= 2) {
        g_video_vsync = req->vsync;
        v.vsync = req->vsync;
        apply_present_cadence();
        log_present_cadence();
    }
    bool res_applied = false;
    if ((changes & 0x80) && !netplay) {
        const int cur_code = cur.internal_resolution;
        // Kept because the request may clear the override just below, and the failure path has to
        // put it back.
        const int env_code = v.internal_res_env;
        const bool dyn_was_wanted = v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres;
        // A code of 0 means the request names no resolution, so a request for supersample alone
        // keeps the session's resolution and the environment's override.
        if (req->internal_resolution != 0 && req->internal_resolution != cur_code) {
            v.internal_res = req->internal_resolution;
            v.dynres = req->internal_resolution == -2;
            // A live request is newer than the start's environment: from now on the request is
            // the resolution in force, so what is drawn is what the reply says was applied.
            v.internal_res_env = 0;
        }
        if (req->supersample_milli >= 1000 && req->supersample_milli <= 4000) v.ss_milli = req->supersample_milli;
        // Worked out again after the request is stored. A dynres_env that is set decides both
        // before and after, so the request cannot alter the answer in that case.
        const bool dyn_wanted = v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres;
        const int old_scale = g_video_scale;
        // Stays 0 when the renderer cannot rescale live, which leads to the failure branch below.
        // The capability flag is current, because the snapshot at the top refreshed it.
        int new_scale = 0;
        if (g_gl_active) gl_renderer_set_dynamic_resolution(dyn_wanted ? 1 : 0);
        if (g_video_res_live_capable) new_scale = gl_renderer_set_internal_scale_live(settle_internal_scale(psx_game_window()));
        if (new_scale > 0) {
            std::printf("corvantix: internal scale %dx (live)\n", new_scale);
            g_video_scale = new_scale;
            {
                // Held only for the two stores, so a reader on another thread never waits for the
                // renderer work around it.
                std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
                g_video_res_applied_ir = req->internal_resolution;
                g_video_res_applied_ss = v.ss_milli;
            }
            g_video_res_live_failed = 0;
            dynres_setup();
            res_applied = true;
            if (env_code && !v.internal_res_env)
                std::printf("corvantix: PSX_INTERNAL_RESOLUTION gives way to the live internal-resolution change for "
                            "the rest of this run\n");
        } else {
            // Nothing changed on screen: the environment's resolution is still the one drawn.
            v.internal_res_env = env_code;
            // Puts back the scale noted before settle_internal_scale ran, so the global keeps
            // matching the size being drawn.
            g_video_scale = old_scale;
            g_video_res_live_failed = 1;
            std::printf("corvantix: internal resolution change needs a relaunch (live change unavailable)\n");
        }
        // Dynamic resolution follows the request: off stops the controllers (the renderer returns
        // to its ceiling after the next present); newly on starts them over the ceiling.
        if (!dyn_wanted) {
            dynres_off();
        } else if (!dyn_was_wanted || !dynres_enabled(nullptr, nullptr)) {
            // Also taken when dynamic resolution was already wanted but no controllers are
            // running. With a ceiling of 1 they are set up but not forced on.
            dynres_setup();
            if (gl_renderer_dynamic_resolution_ceiling() > 1) dynres_force_on();
        }
        std::fflush(stdout);
    }
    if ((changes & 0x40) && g_gl_active) {
        // Frame generation cannot start in a running session; the saved setting carries an
        // "on" request to the next start, and the caller is told it needs a relaunch.
        g_frame_generation = 0;
        gl_renderer_set_frame_generation(0);
    }
    // Only a request for "on" needs the new start; "off" is already in effect. During netplay the
    // refusal bit from above stands instead of this one.
    if ((changes & 0x40) && req->frame_generation && !netplay) result |= PSX_VIDEO_RELAUNCH_FRAME_GEN;

    // Given the snapshot from before the changes: compared with the state now, an applied setting
    // would look unchanged and would not be saved.
    if (!s_settings_path.empty()) remember_request(cur, *req, changes, res_applied);

    // Renderer, threads and window scale are measured against the boot record, but resolution and
    // supersample against what was last applied. After a live change from 720 to 1080 the
    // comparison is 1080 with 1080, so no relaunch is asked for.
    PsxHostVideoSettings boot = g_video_boot;
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        boot.internal_resolution = g_video_res_applied_ir;
        boot.supersample_milli = g_video_res_applied_ss;
    }
    return result | psx_host_video_restart_bits_backend(&boot, req, 0);
}

// The code returned is the effective resolution, which can differ from the one requested. The
// first four pointers may be null; the window sizes are filled by the SDL helpers.
void psx_video_resolution_info(int* code, int* ref_lines, int* requested_scale, int* hidpi_window, int* win_w,
                               int* win_h, int* px_w, int* px_h) {
    const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    const int c = effective_internal_resolution();
    if (code) *code = c;
    if (ref_lines) *ref_lines = v.ref_lines;
    if (requested_scale) *requested_scale = v.requested_scale;
    if (hidpi_window) *hidpi_window = 0;  // the software window never asks for high density
    SDL_Window* w = psx_game_window();
    sdl_video_window_size(w, win_w, win_h);
    sdl_video_window_size_in_pixels(w, px_w, px_h);
}

// Returns 1 when the latest live resolution attempt failed, else 0. Every pointer may be null.
// Code and supersample are copied under one lock and so belong to the same change.
int psx_video_resolution_applied(int* code, int* supersample, int* live_capable, int* live_failed) {
    {
        std::lock_guard<std::mutex> lock(g_video_res_applied_mutex);
        if (code) *code = g_video_res_applied_ir;
        if (supersample) *supersample = g_video_res_applied_ss;
    }
    const int cap = g_video_res_live_capable.load(), failed = g_video_res_live_failed.load();
    if (live_capable) *live_capable = cap;
    if (live_failed) *live_failed = failed;
    return failed;
}

int psx_video_set_scanlines(int on, float strength) {
    // One record of the choice: the session's switches (a renderer adopted later reads them),
    // the software presenter's globals, and the OpenGL presentation's own copy.
    CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    g_video_scanlines = on != 0 ? 1 : 0;
    // A strength outside 0..1 keeps the previous one, so a caller can pass -1 to switch the lines
    // on or off without touching the strength.
    if (strength >= 0.0f && strength <= 1.0f) g_video_scanline_strength = strength;
    v.scanlines = g_video_scanlines != 0;
    v.scanline_strength = g_video_scanline_strength;
    return gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
}

int psx_video_get_scanlines(float* strength) {
    if (strength) *strength = g_video_scanline_strength;
    return g_video_scanlines ? 1 : 0;
}

int psx_ws_set_native_wide(int on) {
    g_ws_native_wide = on != 0;
    // The layer's mode follows at once: the next configuration is forced even when the aspect
    // stays the same.
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    return 1;
}
int psx_ws_get_native_wide(void) { return g_ws_native_wide; }

// Filters above 2 are ignored altogether. Otherwise the mod's choice is recorded even when the
// environment's value is the one handed to the renderer.
void psx_mod_set_texture_filter(unsigned f) {
    if (f > 2) return;
    g_mod_texfilter = static_cast<int>(f);
    const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    // The player's choice (environment) beats the mod's.
    gr_set_texture_filter(v.texfilter_from_env ? v.texfilter : static_cast<int>(f));
}

int psx_mod_set_widescreen_hud_size(unsigned s) {
    if (s > 1) return 0;
    g_ws_hud_size = static_cast<int>(s);
    return 1;
}

// The one place where the display aspect changes. If either number is not positive, both fall back
// to 4:3, so a half-valid pair is never mixed with the default.
void psx_host_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) {
        num = 4;
        den = 3;
    }
    // Stored before the calls below, because the software presenter and the projection refresh are
    // given no aspect of their own.
    g_video_aspect_num = num;
    g_video_aspect_den = den;
    // Whatever exists already follows: a renderer told only when its window was made would keep
    // presenting at the old aspect.
    if (g_gl_active) gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    sw_present_apply_display_aspect();
    refresh_widescreen_projection();
}

void psx_host_display_aspect_session_reset(int num, int den) {
    g_ws_adaptive_view = 0;
    g_ws_adaptive_max_num = 16;
    g_ws_adaptive_max_den = 9;
    psx_host_set_display_aspect(num, den);
}

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den) {
    if (!valid_aspect(num, den)) {
        std::fprintf(stderr, "corvantix: mod rejected invalid display aspect %u:%u\n", num, den);
        return 0;
    }
    psx_host_set_display_aspect(static_cast<int>(num), static_cast<int>(den));
    // The adaptive view has to be off as well, or the next host frame would replace the fixed
    // aspect with the window's.
    g_ws_adaptive_view = 0;
    std::printf("corvantix: mod selected fixed display aspect %u:%u\n", num, den);
    return 1;
}

// 0:0 asks for no upper limit. A single zero is not that special case and is rejected by
// valid_aspect. The aspect in force is not changed here; psx_host_adaptive_display_aspect_frame
// moves it once a window exists.
int psx_mod_set_adaptive_display_aspect(unsigned num, unsigned den) {
    if (num == 0 && den == 0) {
        g_ws_adaptive_view = 1;
        g_ws_adaptive_max_num = g_ws_adaptive_max_den = 0;
        std::printf("corvantix: mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect "
                    "limit)\n",
                    g_video_aspect_num, g_video_aspect_den);
        return 1;
    }
    if (!valid_aspect(num, den)) {
        std::fprintf(stderr, "corvantix: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
        return 0;
    }
    g_ws_adaptive_view = 1;
    g_ws_adaptive_max_num = static_cast<int>(num);
    g_ws_adaptive_max_den = static_cast<int>(den);
    std::printf("corvantix: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
                g_video_aspect_num, g_video_aspect_den, num, den);
    return 1;
}

void psx_adaptive_display_aspect_for(int w, int h, int* num, int* den) {
    int n = 4, d = 3;
    // One pixel of width is forgiven, so a window rounded up by a pixel stays 4:3: 641x480
    // compares 1920 < 1920 and keeps it, 642x480 compares 1920 < 1923 and becomes 107:80. The
    // products are 64-bit so large sizes cannot overflow.
    if (w > 0 && h > 0 && 4LL * h < 3LL * (w - 1)) {
        const int mn = g_ws_adaptive_max_num, md = g_ws_adaptive_max_den;
        // At or beyond the limit the limit itself is used: with 16:9, a 2560x1080 window gives
        // 23040 >= 17280 and stays at 16:9. A 1600x1000 window is below it and reduces to 8:5. A
        // 0:0 limit fails the first two tests and never applies.
        if (mn >= 1 && md >= 1 && static_cast<int64_t>(w) * md >= static_cast<int64_t>(h) * mn) {
            n = mn;
            d = md;
        } else {
            const int g = std::gcd(w, h);
            n = w / g;
            d = h / g;
        }
        // The native-wide surface must fit the renderer's largest texture.
        if (g_ws_native_wide && 4LL * d < 3LL * n) gl_renderer_fit_wide_aspect(gpu_ws_display_width(), &n, &d);
    }
    if (num) *num = n;
    if (den) *den = d;
}

void psx_host_adaptive_display_aspect_frame(void) {
    if (!g_ws_adaptive_view) return;
    SDL_Window* const window = psx_game_window();
    if (!window) return;
    int w = 0, h = 0;
    sdl_video_window_size(window, &w, &h);
    if (w <= 0 || h <= 0) return;
    // With the pair presentation each picture has half the width, so the aspect is taken from that
    // half: 1920x1080 becomes 960x1080, which gives 4:3.
    if (gl_renderer_local_pair_presentation_active()) w /= 2;
    int num = 4, den = 3;
    psx_adaptive_display_aspect_for(w, h, &num, &den);
    // The setter informs every renderer and refreshes the projection, so it runs only when the
    // aspect really differs and not on each frame.
    if (num != g_video_aspect_num || den != g_video_aspect_den) psx_host_set_display_aspect(num, den);
}

// Takes 0 for uncapped or a rate from 60 to 1000. The guest's and the host's frame periods are set
// to the same value: 120 gives 8.3333 ms, and 0 gives a period of 0. At exactly 60 the vsync
// setting is left alone; any other accepted value turns it off.
int psx_mod_set_native_vblank_rate(unsigned fps) {
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        std::fprintf(stderr, "corvantix: mod rejected invalid native VBlank rate %u FPS\n", fps);
        return 0;
    }
    g_mod_native_vblank_rate = 1;
    if (fps > 0) {
        g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / fps;
        if (fps != 60) g_video_vsync = 0;  // the mod runtime would be told here; it is not built
        std::printf("corvantix: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                    g_frame_period_ms);
    } else {
        g_guest_frame_period_ms = g_frame_period_ms = 0.0;
        g_video_vsync = 0;
        std::printf("corvantix: mod selected uncapped native guest VBlank pacing\n");
    }
    return 1;
}

int psx_mod_set_auto_skip_fmv(unsigned on) {
    if (on > 1) {
        std::fprintf(stderr, "corvantix: mod rejected invalid auto-skip-FMV value %d\n", static_cast<int>(on));
        return 0;
    }
    g_auto_skip_fmv = static_cast<int>(on);
    // The speed control holds its own copy of the flag, so both are updated together.
    psx_speed_settings()->auto_skip_fmv = g_auto_skip_fmv;
    std::printf("corvantix: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
    return 1;
}

const char* psx_bezel_artwork_path(void) { return g_bezel_path.c_str(); }

// The text is copied, so the caller may release its buffer. A null or empty path is refused and
// keeps the artwork chosen before. A new choice invalidates the pointer psx_bezel_artwork_path
// returned earlier.
int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fprintf(stderr, "corvantix: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_bezel_path = path;
    g_video_renderer = 1;  // the bezel needs the OpenGL presentation
    std::printf("corvantix: mod selected bezel artwork %s\n", path);
    return 1;
}

int psx_mod_set_frame_interpolation(unsigned) { return 0; }
int psx_mod_set_frame_interpolation_blend(unsigned) { return 0; }
int psx_mod_set_frame_interpolation_source(unsigned) { return 0; }

int psx_video_auto_skip_fmv(void) { return g_auto_skip_fmv; }
// Any pointer may be null. With the adaptive flag at 1, a maximum of 0:0 means the view has no
// upper limit.
void psx_video_display_aspect(int* num, int* den, int* adaptive, int* max_num, int* max_den) {
    if (num) *num = g_video_aspect_num;
    if (den) *den = g_video_aspect_den;
    if (adaptive) *adaptive = g_ws_adaptive_view;
    if (max_num) *max_num = g_ws_adaptive_max_num;
    if (max_den) *max_den = g_ws_adaptive_max_den;
}

}  // extern "C"
