#include "host/video_resolution.h"
#include "platform/env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/game_config_values.h"
#include "config/settings_host_enh.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt_ring.h"
#include "core/fntrace.h"
#include "gpu/gpu.h"
#include "host/game_window.h"
#include "host/speed_control.h"
#include "host/telemetry.h"
#include "overlay/autocompile.h"
#include "host/video_options.h"
#include "mods/mod_builtin_plugins.h"
#include "netplay/netplay_interface.h"
#include "platform/sdl_video.h"
#include "present/dynres_controllers.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"
#include "state/selfcheck.h"

namespace {

// The dynamic-resolution record: the range, the level in force, the frame-time controller that
// steps it while the main thread renders and the render-thread controller that steps it while
// the render thread runs.
struct Dynres {
    bool enabled = false;
    int floor = 1, ceiling = 1, level = 1;
    int forced = 0;
    std::FILE* trace = nullptr;
    double trace_start_s = 0.0;
    DynresState ctl{};
    DynrtState rt{};
    bool rt_mode = false;  // the render-thread controller drives
    // The render thread's cumulative cost counters and back-pressure wait (ns) at the last tick.
    uint64_t rt_costs[6] = {};
    uint64_t rt_wait_ns = 0;
    uint64_t traced_rt_windows = 0;
    bool rt_trace_header = false;
    // Since the last trace line: CPU ns and frames, GPU ns and GPU-timed frames.
    uint64_t rt_cpu_ns = 0, rt_frames = 0, rt_gpu_ns = 0, rt_gpu_frames = 0;
    double last_tick_s = -1.0;
    uint64_t last_tick = 0;
    uint64_t last_wait_ticks = 0;
    uint64_t last_ledger[6] = {};
    uint64_t traced_windows = 0;
    // Ticks spent stepping the scale since the last tick (not the guest's work), and the last step.
    uint64_t step_ticks = 0;
    bool stepped = false;
    int step_from = 0, step_to = 0;
    double step_ms = 0.0, step_interval_ms = 0.0;
    bool game_entered = false;
    // Seconds of hold a save-state load asked for (0: none), taken by the next tick.
    double load_hold_s = 0.0;
    int win_w = 0, win_h = 0;
};

Dynres g_dynres;

/* Why this frame should not count (or the controller should wait): the last reason found wins.
 * Unrepresentative frames are skipped; a positive hold keeps the controller from stepping. */
struct Hold {
    const char* reason = nullptr;
    double seconds = 0.0;
    bool unrepresentative = false;
};

Hold frame_hold() {
    Hold h;
    auto note = [&h](const char* r, double s, bool u) {
        h.reason = r;
        h.seconds = s;
        h.unrepresentative = u;
    };
    if (!fntrace_is_game_started()) {
        note("boot", 0.0, true);
    } else if (!g_dynres.game_entered) {
        g_dynres.game_entered = true;
        note("game entry", 5.0, false);
    }
    if (psx_presentation_fast_forward()) note("fast-forward", 1.0, true);
    GpuDisplayInfo di{};
    gpu_get_display_info(&di);
    if (di.disabled || di.depth24) note("FMV or no display", 1.0, true);
    if (autocompile_busy()) note("overlay compile", 1.0, true);
    // Re-simulated frames run unpaced and unpresented: their cost says nothing of a real frame.
    if (psx_netplay_is_resimulating() || psx_selfcheck_resim_active()) note("resim", 1.0, true);
    if (SDL_Window* w = psx_game_window()) {
        int pw = 0, ph = 0;
        sdl_video_window_size_in_pixels(w, &pw, &ph);
        const bool changed = g_dynres.win_w != 0 && (pw != g_dynres.win_w || ph != g_dynres.win_h);
        g_dynres.win_w = pw;
        g_dynres.win_h = ph;
        if (changed) note("window resize", 1.0, false);
    }
    if (g_dynres.load_hold_s > 0.0) {
        // The loaded state's picture may cost quite differently from the one before it.
        note("savestate load", std::max(g_dynres.load_hold_s, h.seconds), false);
        g_dynres.load_hold_s = 0.0;
    }
    return h;
}

int ref_lines() {
    const int r = CorvantixV4::host_video().ref_lines;
    return r > 0 ? r : 240;
}

int primary_display_lines() {
    const int h = psx_sdl_display_pixel_height(nullptr);
    const int cap = CorvantixV4::host_video().match_max_lines;
    return cap > 0 && cap < h ? cap : h;
}

/* The render thread's back-pressure wait so far: waits for frames in flight and for ring room. */
uint64_t rt_wait_total_ns() {
    RtStats st{};
    rt_get_stats(&st);
    return st.frame_wait_ns + st.ring_wait_ns;
}

/* Baselines of the render thread's counters: the next sample counts from here. */
void rt_take_baselines() {
    gl_renderer_render_thread_costs(g_dynres.rt_costs);
    g_dynres.rt_wait_ns = rt_wait_total_ns();
}

bool is_reason(const char* reason, const char* what) { return reason && std::strcmp(reason, what) == 0; }

/* The render-thread controller's hold for a reason: a game entry or a load on a representative
 * frame holds it only briefly (its windows are short and it verifies its own steps). */
double rt_hold_seconds(const Hold& h, double seconds) {
    if ((is_reason(h.reason, "game entry") || is_reason(h.reason, "savestate load")) && !h.unrepresentative)
        return std::min(seconds, 0.5);
    return seconds;
}

/* Events after which the picture's cost may have jumped: fast descent may take several levels. */
bool arms_descent(const char* reason) {
    return is_reason(reason, "savestate load") || is_reason(reason, "game entry") || is_reason(reason, "window resize");
}

/* The render thread started or stopped: the other controller takes over at the renderer's
 * current level (a forced level stays forced) after a hold. */
void switch_controller(bool rt, double now, const Hold& hold) {
    g_dynres.rt_mode = rt;
    gl_renderer_render_thread_measure(rt ? 1 : 0);
    const int cur = std::max(g_dynres.floor, std::min(gl_renderer_dynres_level(), g_dynres.ceiling));
    const double seconds = std::max(1.0, hold.seconds);
    if (rt) {
        dynrt_init(&g_dynres.rt, nullptr, g_dynres.floor, g_dynres.ceiling, cur);
        if (g_dynres.forced > 0) dynrt_force(&g_dynres.rt, g_dynres.forced);
        rt_take_baselines();
        g_dynres.traced_rt_windows = 0;
        g_dynres.rt_cpu_ns = g_dynres.rt_frames = g_dynres.rt_gpu_ns = g_dynres.rt_gpu_frames = 0;
        dynrt_hold(&g_dynres.rt, now, rt_hold_seconds(hold, seconds));
        if (arms_descent(hold.reason)) dynrt_arm_descent(&g_dynres.rt);
        g_dynres.rt.last_reason = hold.reason ? hold.reason : "render thread started";
    } else {
        dynres_init(&g_dynres.ctl, nullptr, g_dynres.floor, g_dynres.ceiling, cur);
        if (g_dynres.forced > 0) dynres_force(&g_dynres.ctl, g_dynres.forced);
        dynres_hold(&g_dynres.ctl, now, seconds);
        g_dynres.ctl.last_reason = hold.reason ? hold.reason : "render thread stopped";
    }
    g_dynres.ctl.reason_time = g_dynres.rt.reason_time = now;
}

/* A trace line's decision: the controller's reason only when it was decided at this sample. An
 * older one would name, window after window, a decision (a gap, a hold) that no longer applies. */
const char* decision_now(const char* reason, double reason_time, double now) {
    return reason && reason_time == now ? reason : "";
}

/* One sample of the render-thread controller: the frames the render thread finished since the
 * last tick, what they cost it and how long this thread waited for it. */
int rt_tick(double now, double period, double interval, const Hold& hold) {
    if (hold.seconds > 0.0) {
        dynrt_hold(&g_dynres.rt, now, rt_hold_seconds(hold, hold.seconds));
        if (arms_descent(hold.reason)) dynrt_arm_descent(&g_dynres.rt);
        g_dynres.rt.last_reason = hold.reason;  // the decision in force is the hold
        g_dynres.rt.reason_time = now;
    }
    uint64_t costs[6] = {};
    gl_renderer_render_thread_costs(costs);
    const uint64_t wait_ns = rt_wait_total_ns();
    uint64_t d[6];
    for (int i = 0; i < 6; ++i) d[i] = costs[i] >= g_dynres.rt_costs[i] ? costs[i] - g_dynres.rt_costs[i] : 0;
    const uint64_t dwait = wait_ns >= g_dynres.rt_wait_ns ? wait_ns - g_dynres.rt_wait_ns : 0;
    std::memcpy(g_dynres.rt_costs, costs, sizeof costs);
    g_dynres.rt_wait_ns = wait_ns;
    g_dynres.rt_frames += d[0];
    g_dynres.rt_cpu_ns += d[2];
    g_dynres.rt_gpu_ns += d[3];
    g_dynres.rt_gpu_frames += d[4];
    // No frames are generated in between in this renderer: no extra cost.
    const DynrtSample sample{period,
                             interval,
                             static_cast<int32_t>(std::min<uint64_t>(d[0], 1u << 30)),
                             static_cast<double>(d[1]) / 1e9,
                             static_cast<double>(dwait) / 1e9,
                             hold.unrepresentative ? 1 : 0,
                             0.0};
    const int level = dynrt_sample(&g_dynres.rt, now, &sample);
    if (g_dynres.trace && g_dynres.rt.windows != g_dynres.traced_rt_windows) {
        g_dynres.traced_rt_windows = g_dynres.rt.windows;
        if (!g_dynres.rt_trace_header) {
            g_dynres.rt_trace_header = true;
            std::fputs("# render thread: t_s,level,load,bp_share,guest_hz,cpu_ms,gpu_ms,guest_bound,decision\n",
                       g_dynres.trace);
        }
        const double cpu_ms =
            g_dynres.rt_frames ? static_cast<double>(g_dynres.rt_cpu_ns) / 1e6 / static_cast<double>(g_dynres.rt_frames) : 0.0;
        const double gpu_ms = g_dynres.rt_gpu_frames ? static_cast<double>(g_dynres.rt_gpu_ns) / 1e6 /
                                                           static_cast<double>(g_dynres.rt_gpu_frames)
                                                     : 0.0;
        std::fprintf(g_dynres.trace, "%.3f,%d,%.3f,%.3f,%.2f,%.2f,%.2f,%d,%s\n", now - g_dynres.trace_start_s, level,
                     g_dynres.rt.load, g_dynres.rt.bp_share, g_dynres.rt.guest_hz, cpu_ms, gpu_ms,
                     g_dynres.rt.guest_bound, decision_now(g_dynres.rt.last_reason, g_dynres.rt.reason_time, now));
        std::fflush(g_dynres.trace);
        g_dynres.rt_cpu_ns = g_dynres.rt_frames = g_dynres.rt_gpu_ns = g_dynres.rt_gpu_frames = 0;
    }
    return level;
}

double now_s() {
    const uint64_t f = psx_telemetry_frequency();
    return f ? static_cast<double>(psx_telemetry_counter()) / static_cast<double>(f) : 0.0;
}

}  // namespace

extern "C" {

int effective_internal_resolution(void) {
    const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    // The environment, else a mod's request, else the session.
    const int requested = static_cast<int>(psx_mod_internal_resolution_request());
    const int code = v.internal_res_env ? v.internal_res_env : requested ? requested : v.internal_res;
    return code == -2 ? -1 : code;
}

void session_internal_resolution(void) {
    CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    g_video_scale = v.title_scale;
    if (!r.resolution_set) {
        v.internal_res = 1;
        v.dynres = false;
        v.mod_supersample = false;
        v.ss_milli = 1000;
        v.dynres_min = v.title_dynres_min;
        return;
    }
    int code = v.title_internal_res;
    bool dyn = v.title_dynres;
    if (r.internal_resolution != 0) {
        code = r.internal_resolution;
        dyn = code == -2;
    }
    if (r.dynamic_resolution == 1 || r.dynamic_resolution == 2) dyn = r.dynamic_resolution == 2;
    v.internal_res = code;
    v.dynres = dyn;
    v.mod_supersample = r.supersample_milli > 0;
    v.ss_milli = r.supersample_milli > 0 ? r.supersample_milli : v.title_ss_milli;
    v.dynres_min = r.resolution_min != 0 ? r.resolution_min : v.title_dynres_min;
    if (r.internal_resolution != 0) {
        char lines[32];
        std::snprintf(lines, sizeof lines, "%d lines", r.internal_resolution);
        const char* label = r.internal_resolution >= 2 ? lines : "?";
        for (const PsxIrPreset& p : k_psx_ir_presets)
            if (p.code == r.internal_resolution) label = p.label;
        std::printf("corvantix: player settings: Internal resolution %s\n", label);
    }
}

void apply_internal_resolution(int display_lines) {
    CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    const int code = effective_internal_resolution();
    if (code == 0 && !v.mod_supersample) return;
    int ss = v.ss_milli;
    if (v.ss_disable_at_lines > 0 && psx_sdl_display_pixel_height(nullptr) >= v.ss_disable_at_lines) ss = 1000;
    g_video_scale = static_cast<int>(psx_host_enh_render_scale(code, v.ref_lines, display_lines,
                                                               g_video_renderer == 1 ? 32 : 4, ss, v.match_max_lines,
                                                               v.title_scale, v.mod_supersample));
}

int settle_internal_scale(SDL_Window* window) {
    const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    // With no code from anywhere the game's own scale stands.
    if (effective_internal_resolution() == 0) g_video_scale = v.title_scale;
    int display = psx_sdl_display_pixel_height(window);
    if (v.match_max_lines > 0 && v.match_max_lines < display) display = v.match_max_lines;
    apply_internal_resolution(display);
    if (g_video_scale < 1) g_video_scale = 1;
    return g_video_scale;
}

void dynres_setup(void) {
    if (g_dynres.trace) std::fclose(g_dynres.trace);
    if (g_dynres.rt_mode) gl_renderer_render_thread_measure(0);  // the next tick switches it on again
    g_dynres = Dynres{};
    const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    const bool requested = v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres;
    const int c = gl_renderer_dynamic_resolution_ceiling();
    if (!g_gl_active || c <= 1) {
        if (requested && g_gl_active)
            std::printf("corvantix: dynamic resolution off: the internal scale is fixed here (1x, the high-resolution "
                        "window, or dual raster)\n");
        return;
    }
    const int display = primary_display_lines();
    const int code = v.internal_res_env ? v.internal_res_env : v.internal_res;
    int floor_code = v.dynres_min_env ? v.dynres_min_env : v.dynres_min;
    if (floor_code == -1 && code != 0) floor_code = code == -2 ? -1 : code;
    const int r = ref_lines();
    int f = 1;
    if (floor_code <= -101) {
        f = std::max(1, std::min(-floor_code - 100, c));
    } else {
        const int lines = (floor_code == -1 || floor_code == -2) ? display : floor_code >= 2 ? floor_code : 0;
        f = lines <= r ? 1 : std::min((lines + r - 1) / r, c);
    }
    g_dynres.floor = std::min(f, c);
    g_dynres.ceiling = c;
    g_dynres.level = c;
    g_dynres.enabled = f < c;
    dynres_init(&g_dynres.ctl, nullptr, g_dynres.floor, c, g_dynres.level);
    dynrt_init(&g_dynres.rt, nullptr, g_dynres.floor, c, g_dynres.level);
    const auto forced = cvx::platform::env_get("PSX_DYNRES_FORCE");
    const auto forced_n = forced ? cvx::platform::parse_i32(*forced, cvx::platform::NumberNotation::decimal) : std::nullopt;
    if (forced_n && *forced_n > 0) {
        g_dynres.enabled = true;
        g_dynres.forced = *forced_n;
        g_dynres.level = g_dynres.forced;
        dynres_force(&g_dynres.ctl, g_dynres.forced);
        dynrt_force(&g_dynres.rt, g_dynres.forced);
        // The renderer goes to the forced level itself, even below a floor equal to the ceiling.
        dynres_apply_level(g_dynres.forced);
    }
    if (const char* t = std::getenv("PSX_DYNRES_TRACE"); t && *t) {
        g_dynres.trace = std::fopen(t, "w");
        if (g_dynres.trace) std::fputs("t_s,level,load,late,vblank_hz,decision\n", g_dynres.trace);
        g_dynres.trace_start_s = now_s();
    }
    std::printf("corvantix: dynamic resolution %s: %dx..%dx (%d..%d lines)\n",
                g_dynres.enabled ? "on" : "inert (floor = ceiling)", g_dynres.floor, c, g_dynres.floor * r, c * r);
    std::fflush(stdout);
}

void dynres_tick(void) {
    if (!g_dynres.enabled || !g_gl_active) return;
    // One sample a frame: the interval since the previous tick less its idle parts (the pacer's
    // wait, the swap's wait for the display while the frame was on time) and the scale steps.
    const uint64_t tick = psx_telemetry_counter();
    const uint64_t freq = psx_telemetry_frequency();
    const double now = freq ? static_cast<double>(tick) / static_cast<double>(freq) : 0.0;
    const uint64_t wait_ticks = g_frame_report_wait_ticks;
    uint64_t ledger[6] = {};
    gl_renderer_host_ledger(ledger);
    if (g_dynres.last_tick_s < 0 || freq == 0) {
        g_dynres.last_tick_s = now;
        g_dynres.last_tick = tick;
        g_dynres.last_wait_ticks = wait_ticks;
        std::memcpy(g_dynres.last_ledger, ledger, sizeof ledger);
        return;
    }
    const double f = static_cast<double>(freq);
    const double interval = static_cast<double>(tick - g_dynres.last_tick) / f;
    const double waited = static_cast<double>(wait_ticks - g_dynres.last_wait_ticks) / f;
    const double period = g_frame_period_ms / 1000.0;
    double swap = static_cast<double>(ledger[3] - g_dynres.last_ledger[3]) / f;
    if (interval > period * g_dynres.ctl.params.late_factor) swap = 0.0;  // a late frame's swap was work
    const double steps = static_cast<double>(g_dynres.step_ticks) / f;
    g_dynres.step_ticks = 0;
    g_dynres.last_tick_s = now;
    g_dynres.last_tick = tick;
    g_dynres.last_wait_ticks = wait_ticks;
    std::memcpy(g_dynres.last_ledger, ledger, sizeof ledger);
    if (g_dynres.stepped) {
        g_dynres.stepped = false;
        g_dynres.step_interval_ms = interval * 1000.0;
        if (g_dynres.trace)
            std::fprintf(g_dynres.trace, "%.3f,%d,,,,step %d->%d %.2f ms interval %.2f ms\n",
                         now - g_dynres.trace_start_s, g_dynres.step_to, g_dynres.step_from, g_dynres.step_to,
                         g_dynres.step_ms, interval * 1000.0);
    }
    const Hold hold = frame_hold();
    const bool rt = gl_renderer_render_thread_active() != 0;
    if (rt != g_dynres.rt_mode) switch_controller(rt, now, hold);
    if (rt) {
        dynres_apply_level(rt_tick(now, period, interval, hold));
        return;
    }
    if (hold.seconds > 0.0) {
        dynres_hold(&g_dynres.ctl, now, hold.seconds);
        g_dynres.ctl.last_reason = hold.reason;
        g_dynres.ctl.reason_time = now;
    }
    // The controller's own scale step is no pause of the game: the frame that carries it is judged
    // without it, or its cost (a tenth of a second on a software GL) would read as a gap, hold the
    // controller and throw away the verification of the step it just took.
    const DynresSample sample{period, interval - steps, interval - waited - swap - steps, hold.unrepresentative ? 1 : 0};
    const int level = dynres_sample(&g_dynres.ctl, now, &sample);
    if (g_dynres.trace && g_dynres.ctl.windows != g_dynres.traced_windows) {
        g_dynres.traced_windows = g_dynres.ctl.windows;
        std::fprintf(g_dynres.trace, "%.3f,%d,%.4f,%d,%.2f,%s\n", now - g_dynres.trace_start_s, level,
                     g_dynres.ctl.load, g_dynres.ctl.late, g_dynres.ctl.vblank_hz,
                     decision_now(g_dynres.ctl.last_reason, g_dynres.ctl.reason_time, now));
        std::fflush(g_dynres.trace);
    }
    dynres_apply_level(level);
}

void dynres_apply_level(int level) {
    g_dynres.level = level;
    if (level == gl_renderer_dynres_level()) return;
    const int from = gl_renderer_dynres_level();
    const uint64_t t0 = psx_telemetry_counter();
    const int ok = gl_renderer_step_internal_scale_now(level);
    const uint64_t t1 = psx_telemetry_counter();
    if (!ok) return;  // the controller keeps its choice and decides again later
    const uint64_t freq = psx_telemetry_frequency();
    const double secs = freq && t1 >= t0 ? static_cast<double>(t1 - t0) / static_cast<double>(freq) : 0.0;
    dynres_note_step_cost(&g_dynres.ctl, secs);
    g_dynres.stepped = true;
    g_dynres.step_from = from;
    g_dynres.step_to = level;
    g_dynres.step_ms = secs * 1000.0;
    g_dynres.step_ticks += t1 - t0;
}

int psx_dynres_force(int level) {
    if (!g_dynres.enabled) return -1;
    // The driving controller answers the level in force (a release continues from the current
    // one); the other one takes the force over when it starts driving.
    const int l = g_dynres.rt_mode ? dynrt_force(&g_dynres.rt, level) : dynres_force(&g_dynres.ctl, level);
    g_dynres.forced = level > 0 ? l : 0;
    dynres_apply_level(l);
    return l;
}

void dynres_note_state_load(void) {
    if (g_dynres.enabled) g_dynres.load_hold_s = 2.0;
}

void dynres_off(void) {
    if (g_dynres.trace) std::fclose(g_dynres.trace);
    g_dynres.trace = nullptr;
    g_dynres.enabled = false;
    // Nobody reads the render thread's frame costs now; a later set-up starts over.
    if (g_dynres.rt_mode) gl_renderer_render_thread_measure(0);
    g_dynres.rt_mode = false;
}

void dynres_force_on(void) {
    if (g_dynres.ceiling > 1) g_dynres.enabled = true;
}

const DynrtState* dynres_render_thread_controller(void) {
    return g_dynres.enabled && g_dynres.rt_mode ? &g_dynres.rt : nullptr;
}

const DynresState* dynres_frame_time_controller(double* last_interval_ms) {
    if (last_interval_ms) *last_interval_ms = g_dynres.step_interval_ms;
    return g_dynres.enabled && !g_dynres.rt_mode ? &g_dynres.ctl : nullptr;
}

int dynres_enabled(int* floor_scale, int* ceiling_scale) {
    if (floor_scale) *floor_scale = g_dynres.floor;
    if (ceiling_scale) *ceiling_scale = g_dynres.ceiling;
    return g_dynres.enabled ? 1 : 0;
}

}  // extern "C"
