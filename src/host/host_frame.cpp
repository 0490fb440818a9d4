#include "host/host_frame.h"

#include <cstdio>

#include "debug/debug_hooks.h"
#include "host/capture.h"
#include "host/frame_pacer.h"
#include "host/controller_policy.h"
#include "host/game_window.h"
#include "host/host_devices.h"
#include "host/host_events.h"
#include "host/local_mouse.h"
#include "host/pad_hooks.h"
#include "host/speed_control.h"
#include "host/video_resolution.h"
#include "host/pad_sampling.h"
#include "host/psx_sdl_audio.h"
#include "host/telemetry.h"
#include "machine/scheduler.h"
#include "machine/timers.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "present/present_cadence.h"
#include "present/sw_present.h"

namespace {

uint64_t s_frames = 0;
uint64_t s_deadline = 0;
int s_pace = 0;
int s_exit_requested = 0;
int s_exit_status = 0;

// Generous: a frame of the heaviest legitimate guest takes milliseconds of host time.
constexpr uint32_t kDefaultWatchdogSeconds = 60;
uint32_t s_watchdog_s = kDefaultWatchdogSeconds;
uint64_t s_frame_start_ns = 0;

bool rumble_trace_set() {
    static const bool set = cvx::platform::env_get("PSX_RUMBLE_TRACE").has_value();
    return set;
}

uint32_t watchdog_setting() {
    const auto v = cvx::platform::env_get("PSX_FRAME_WATCHDOG_SECONDS");
    if (!v) return kDefaultWatchdogSeconds;
    const auto n = cvx::platform::parse_u32(*v, cvx::platform::NumberNotation::decimal);
    if (!n) {
        std::fprintf(stderr, "corvantix: PSX_FRAME_WATCHDOG_SECONDS='%s' is not a number of seconds; using %u\n",
                     v->c_str(), kDefaultWatchdogSeconds);
        return kDefaultWatchdogSeconds;
    }
    return *n;
}

}  // namespace

extern "C" {

uint64_t psx_host_frame_count(void) { return s_frames; }

void psx_host_frame_sync_video_standard(void) { sync_guest_cadence_to_video_standard(); }

double psx_host_frame_period_ms(void) { return g_frame_period_ms; }

void psx_host_frame_reset(int pace) {
    s_frames = 0;
    s_deadline = 0;
    s_pace = pace;
    s_exit_requested = 0;
    s_exit_status = 0;
    s_watchdog_s = watchdog_setting();
    s_frame_start_ns = cvx::platform::monotonic_ns();
    psx_telemetry_session_reset();
}

uint32_t psx_host_frame_watchdog_seconds(void) { return s_watchdog_s; }

void psx_host_frame_watchdog_poll(void) {
    if (s_watchdog_s == 0 || s_frame_start_ns == 0) return;
    const uint64_t now = cvx::platform::monotonic_ns();
    if (now - s_frame_start_ns <= (uint64_t)s_watchdog_s * 1000000000u) return;
    char msg[200];
    std::snprintf(msg, sizeof msg,
                  "host watchdog: guest frame %llu took more than %u s of host time; the guest program is holding "
                  "the host (limit set by PSX_FRAME_WATCHDOG_SECONDS, 0 turns it off)",
                  (unsigned long long)s_frames + 1, s_watchdog_s);
    psx_fatal_halt(msg);
}

int psx_host_exit_requested(void) { return s_exit_requested; }
void psx_host_exit_clear(void) { s_exit_requested = 0; }
int psx_host_frame_exit_status(void) { return s_exit_status; }

void sdl_vblank_present_body(void) {
    psx_host_frame_watchdog_poll();
    ++s_frames;
    if (s_exit_requested) {
        psx_telemetry_frame_end();
        return;
    }
    // The guest may switch its video standard at any frame; the pacing follows it.
    sync_guest_cadence_to_video_standard();
    dynres_tick();
    psx_telemetry_frame(s_frames);
    SDL_Window* const window = psx_game_window();
    const bool capture = psx_capture_requested() != 0;
    const bool mouse_player = g_players[0].kind == PSX_PLAYER_MOUSE || g_players[1].kind == PSX_PLAYER_MOUSE;
    const int mouse_live = !capture && !mouse_player && local_mouse_live(-1);
    psx_local_mouse_begin(window, mouse_live);
    host_p1_claim_update();
    if (window) {
        refresh_host_display_cadence(0, 0);  // at most once a second
        if (capture) {
            psx_game_window_pump_events();  // a capture run reads no host input: only the quit rule
        } else {
            psx_local_mouse_begin(window, mouse_live);
            if (!drain_host_events()) {
                psx_telemetry_frame_end();
                return;
            }
            recover_disconnected_controllers();
            mouse_set_relative(mouse_capture_requested());
        }
    }
    if (psx_capture_requested()) {
        // Headless, the capture reads VRAM itself; in a window the present step below hands it
        // the composed picture.
        if ((window ? psx_capture_vblank() : psx_capture_host_frame()) != 0) {
            s_exit_status = psx_capture_exit_status();
            s_exit_requested = 1;
            psx_telemetry_frame_end();
            psx_request_return_to_lobby();  // does not return while the scheduler loop runs
            return;
        }
    }
    // Pads first: a skipped movie presses Start over them.
    // Pads: the capture's input script when it has one, else the host's devices.
    uint32_t p1 = 0xFFFFu;
    int32_t p2 = -1;
    const bool scripted = psx_capture_requested() && psx_capture_input(&p1, &p2) != 0;
    s_digital_pad_injected_frame = scripted ? 1 : 0;  // the mods' digital reader steps aside
    if (scripted)
        host_pads_apply_script_frame(p1, p2);
    else
        host_pads_sample_frame(-1, -1);
    if (!g_headless || rumble_trace_set()) update_controller_rumble();
    // Turbo loads, movie skipping, fast forward and the audio handoff.
    const PsxSpeedInputs speed_in = {1, host_fast_forward_down(), g_manual_turbo_latched, manual_fast_forward_multiplier(),
                                     g_frame_period_ms};
    const PsxSpeedResult speed = psx_speed_frame(&speed_in, &s_deadline);
    if (speed.skip_present) {
        psx_telemetry_frame_end();
        return;
    }
    if (s_pace && !speed.paced && present_should_wall_pace()) {
        const uint64_t t0 = psx_telemetry_counter();
        frame_pacer_wait(&s_deadline, g_frame_period_ms);
        const uint64_t t1 = psx_telemetry_counter();
        if (t1 > t0) g_frame_report_wait_ticks += t1 - t0;
        runtime_perf_section_end(t0, &g_runtime_perf.pacer);
    }
    if (window) {
        const uint64_t tp = psx_telemetry_counter();
        psx_present_frame();
        runtime_perf_section_end(tp, &g_runtime_perf.present);
    }
    s_frame_start_ns = cvx::platform::monotonic_ns();
    psx_telemetry_frame_end();
}

void sdl_vblank_present(void) { sdl_vblank_present_body(); }

}  // extern "C"
