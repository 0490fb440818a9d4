/*
 * Decides how frames are paced on the host display: by synchronised swaps, by a wall-clock pacer,
 * or by both. A change of the guest's video standard sets a new frame period, and a probe of the
 * panel may then replace it with the panel's own period when the two rates are close. The probe
 * ends by pushing the resulting swap interval to the renderers and the latency ring. The answers
 * are worked out from shared globals at each call, so a changed setting reaches the swap interval
 * only when apply_present_cadence runs again.
 */
#include "gl/present_cadence.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/latency_ring.h"
#include "gl/gl_renderer.h"
#include "gl/present_host_hooks.h"
#include "machine/timers.h"
#include "netplay/netplay_state.h"
#include "platform/sdl_video.h"

extern "C" {

// Both 1 and -1 ask for vsync and are passed on as the swap interval; other values turn it off.
int g_video_vsync = 1;
double g_guest_frame_period_ms = PSX_NTSC_FRAME_PERIOD_MS;
// The period actually paced to: the guest's own, or the panel's when the two match. Zero or less
// means uncapped.
double g_frame_period_ms = PSX_NTSC_FRAME_PERIOD_MS;
double g_host_refresh_hz = 0.0;
double g_host_refresh_max_hz = 0.0;
int g_host_refresh_display_idx = -1;
uint64_t g_host_refresh_last_probe_ms = 0;
// -1 makes the first sync see a change.
int g_video_timing_generation_seen = -1;
int g_mod_native_vblank_rate = 0;
int g_frame_interpolation = 0;
int g_video_renderer = 0;
int g_gl_active = 0;
int g_vk_active = 0;

}  // extern "C"

namespace {

SDL_Window* s_window = nullptr;
SDL_Renderer* s_sdl_renderer = nullptr;
int s_fullscreen_mode = 0;

// Returns 0 for "no override", which covers an unset, empty, non-numeric or negative variable.
double env_positive(const char* name) {
    const char* e = std::getenv(name);
    if (!e || !*e) return 0.0;
    const double v = std::atof(e);
    return v > 0.0 ? v : 0.0;
}

// The panel is within 2% of the guest's rate: pacing follows the panel.
bool panel_matches_guest() {
    if (g_host_refresh_hz <= 0.0 || g_guest_frame_period_ms <= 0.0) return false;
    const double guest_hz = 1000.0 / g_guest_frame_period_ms;
    // For a 59.94 Hz guest the band is about 58.74 to 61.14 Hz: a 60 Hz panel matches, a 75 Hz one
    // does not.
    return std::fabs(g_host_refresh_hz - guest_hz) <= 0.02 * guest_hz;
}

bool vsync_requested() { return g_video_vsync == 1 || g_video_vsync == -1; }

// Everything that lets the driver's vsync own the cadence, shared by the cadence line and the
// GL present path's question.
bool driver_vsync_owns() {
    // Stricter than present_effective_swap_interval: a 144 Hz panel may still get synchronised
    // swaps, but it cannot hold a 60 Hz guest to its rate, so it fails the match here.
    return vsync_requested() && !psx_present_vsync_disabled() && !host_driver_vsync_unreliable() &&
           g_frame_period_ms > 0.0 && !g_frame_interpolation && !netplay_vsync_forced_off() && !netplay_active() &&
           panel_matches_guest();
}

}  // namespace

extern "C" {

void present_cadence_set_window(SDL_Window* window) { s_window = window; }
void present_cadence_set_sdl_renderer(SDL_Renderer* renderer) { s_sdl_renderer = renderer; }
void present_cadence_set_fullscreen_mode(int mode) { s_fullscreen_mode = mode; }

void present_cadence_reset(void) {
    g_video_vsync = 1;
    g_guest_frame_period_ms = g_frame_period_ms = PSX_NTSC_FRAME_PERIOD_MS;
    g_host_refresh_hz = g_host_refresh_max_hz = 0.0;
    g_host_refresh_display_idx = -1;
    g_host_refresh_last_probe_ms = 0;
    g_video_timing_generation_seen = -1;
    g_mod_native_vblank_rate = 0;
    g_frame_interpolation = 0;
    g_video_renderer = 0;
    g_gl_active = g_vk_active = 0;
    s_window = nullptr;
    s_sdl_renderer = nullptr;
    s_fullscreen_mode = 0;
    psx_present_vsync_reset();
}

void sync_guest_cadence_to_video_standard(void) {
    const int gen = static_cast<int>(psx_video_timing_generation());
    if (gen == g_video_timing_generation_seen) return;
    // Recorded before the returns below, so each generation is handled once even when it changes
    // nothing.
    g_video_timing_generation_seen = gen;
    if (g_mod_native_vblank_rate) return;
    const bool pal = psx_video_timing_is_pal() != 0;
    const double period = pal ? PSX_PAL_FRAME_PERIOD_MS : PSX_NTSC_FRAME_PERIOD_MS;
    if (period == g_guest_frame_period_ms) return;
    // Back to the guest's period first; the refresh below may swap in the panel's.
    g_guest_frame_period_ms = g_frame_period_ms = period;
    std::printf("corvantix: guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", pal ? 50.0 : 59.94);
    if (s_window) {
        refresh_host_display_cadence(1, 1);
        log_present_cadence();
    }
    // Frame interpolation would be re-armed here; it exists only with the OpenGL renderer.
}

// force_probe skips the one-second limit on probing; force reapplies the cadence even if the rate
// has not moved.
void refresh_host_display_cadence(int force, int force_probe) {
    const int display = sdl_video_window_display(s_window);
    const uint64_t now = s_window ? sdl_video_ticks_ms() : 0;
    // Moving to another display probes at once. The now >= last test keeps the unsigned
    // subtraction from wrapping.
    if (!force_probe && display == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
        now >= g_host_refresh_last_probe_ms && now - g_host_refresh_last_probe_ms < 1000)
        return;
    // 0 is kept for "not probed yet", so a clock reading of 0 is stored as 1.
    g_host_refresh_last_probe_ms = now ? now : 1;

    double hz = 0.0, max_hz = 0.0;
    if (display >= 0) {
        SdlDisplayMode cur{};
        if (sdl_video_current_mode(display, &cur) == 0 && cur.refresh_hz > 0.0f) {
            hz = cur.refresh_hz;
            max_hz = hz;
            SdlDisplayMode modes[256];
            const int n = sdl_video_fullscreen_modes(display, modes, 256);
            for (int i = 0; i < n && i < 256; ++i)
                if (modes[i].w == cur.w && modes[i].h == cur.h && modes[i].refresh_hz > max_hz)
                    max_hz = modes[i].refresh_hz;
        }
    }
    // Applied after the probe, so an override works even when the display reports no rate.
    if (const double e = env_positive("PSX_HOST_REFRESH_HZ"); e > 0.0) hz = e;
    if (const double e = env_positive("PSX_HOST_REFRESH_MAX_HZ"); e > 0.0) max_hz = e;
    g_host_refresh_max_hz = hz > max_hz ? hz : max_hz;

    if (force || display != g_host_refresh_display_idx) {
        const bool changed = display != g_host_refresh_display_idx || std::fabs(hz - g_host_refresh_hz) > 0.05;
        g_host_refresh_display_idx = display;
        g_host_refresh_hz = hz;
        if (changed) gl_renderer_invalidate_display_rate();
    } else {
        // Without force, a shift of up to 0.05 Hz counts as noise and leaves pacing and swap
        // interval alone.
        if (std::fabs(hz - g_host_refresh_hz) <= 0.05) return;
        g_host_refresh_hz = hz;
        gl_renderer_invalidate_display_rate();
    }

    // Starting again from the guest's period undoes the pacing taken from a previous panel that
    // matched.
    g_frame_period_ms = g_guest_frame_period_ms;
    const double guest_hz = g_guest_frame_period_ms > 0.0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
    if (hz > 0.0 && panel_matches_guest()) {
        // On a 60 Hz panel this gives 16.6667 ms in place of the 16.6834 ms of 59.94 Hz, so pacer
        // and panel do not drift apart.
        g_frame_period_ms = 1000.0 / hz;
        std::printf("corvantix: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", hz, g_frame_period_ms);
    } else if (hz <= 0.0) {
        std::printf("corvantix: host refresh unknown; keeping %.2f Hz pacing\n", guest_hz);
    } else {
        std::printf("corvantix: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", hz,
                    guest_hz);
    }
    // Comes last because the swap interval depends on the period and refresh rate stored above.
    apply_present_cadence();
}

int host_driver_vsync_unreliable(void) {
    const char* trust = std::getenv("PSX_TRUST_DRIVER_VSYNC");
    // Any value that does not start with '0' counts as trust; an empty one does not.
    if (trust && trust[0] && trust[0] != '0') return 0;
    // Only a GL render thread on that vendor's driver swaps without pacing; Mesa never matches.
    return g_video_renderer == 1 && g_gl_active && s_fullscreen_mode != 2 && gl_renderer_render_thread_active() &&
           gl_renderer_vendor_is_nvidia();
}

int present_effective_swap_interval(void) {
    // The panel must reach 98% of the paced rate: at 60 Hz pacing that is 58.8 Hz. Synchronised
    // swaps on a slower panel would hold the game back.
    if (psx_capture_requested() || netplay_vsync_forced_off() || netplay_active() || g_frame_interpolation ||
        psx_present_vsync_disabled() || host_driver_vsync_unreliable() || g_frame_period_ms <= 0.0 ||
        !vsync_requested() || g_host_refresh_hz <= 0.0 || g_host_refresh_hz < 0.98 * (1000.0 / g_frame_period_ms))
        return 0;
    return g_video_vsync;
}

void apply_present_cadence(void) {
    const int i = present_effective_swap_interval();
    if (g_gl_active) gl_renderer_set_swap_interval(i);
    // SDL's renderer gets a plain on or off, so -1 counts as on.
    if (s_sdl_renderer) sdl_video_set_render_vsync(s_sdl_renderer, i != 0);
    latency_ring_set_present_mode(i);
}

int psx_present_vsync_owns_cadence(void) { return driver_vsync_owns() ? 1 : 0; }

void log_present_cadence(void) {
    if (driver_vsync_owns()) {
        std::printf("corvantix: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                    g_host_refresh_hz, g_frame_period_ms);
    } else if (g_frame_period_ms <= 0.0) {
        std::printf("corvantix: present cadence: uncapped (no pacer, no vsync)\n");
    } else if (g_video_vsync != 0 && !g_frame_interpolation && !netplay_vsync_forced_off() && !netplay_active()) {
        if (host_driver_vsync_unreliable())
            std::printf("corvantix: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (%s)\n",
                        g_frame_period_ms, "Windows GL, NVIDIA render thread: DWM composes");
        else if (present_effective_swap_interval() != 0)
            std::printf("corvantix: present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz "
                        "panel\n",
                        g_frame_period_ms, g_host_refresh_hz);
        else if (g_host_refresh_hz > 0.0)
            std::printf("corvantix: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz "
                        "panel\n",
                        g_frame_period_ms, g_host_refresh_hz);
        else
            std::printf("corvantix: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh "
                        "unknown)\n",
                        g_frame_period_ms);
    } else {
        std::printf("corvantix: present cadence: wall-clock pacer (%.4f ms/frame)\n", g_frame_period_ms);
    }
    std::fflush(stdout);
}

// Stays 1 when the driver's vsync owns the cadence, where the pacer acts as a cap. Capture runs
// unpaced, and active interpolation does its own timing.
int present_should_wall_pace(void) {
    if (psx_capture_requested()) return 0;
    if (g_gl_active && gl_renderer_interpolation_owns_cadence()) return 0;
    return g_frame_period_ms > 0.0 ? 1 : 0;
}

}  // extern "C"
