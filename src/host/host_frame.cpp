#include "host/game_entry_wait.h"
#include "host/host_frame.h"
#include "host/netplay_session.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_loader.h"
#include "host/ws_refresh.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/debug_server_hooks.h"
#include "machine/debug_hooks.h"
#include "host/debug_pad_overrides.h"
#include "machine/host_profiler.h"
#include "host/runtime_perf_log.h"
#include "machine/debug_server_hooks.h"
#include "core/interp/interp.h"
#include "gl/latency_ring.h"
#include "core/fntrace.h"
#include "disc/cdrom.h"
#include "host/capture.h"
#include "host/load_transitions.h"
#include "host/pad_hotkeys.h"
#include "disc/cdrom_tray.h"
#include "host/frame_pacer.h"
#include "host/controller_policy.h"
#include "host/game_window.h"
#include "host/host_devices.h"
#include "host/host_events.h"
#include "host/host_pause.h"
#include "host/host_pause_loops.h"
#include "host/local_mouse.h"
#include "host/pad_hooks.h"
#include "host/slow_notice.h"
#include "host/speed_control.h"
#include "host/video_live.h"
#include "host/video_resolution.h"
#include "host/pad_sampling.h"
#include "host/psx_sdl_audio.h"
#include "host/replay_host.h"
#include "host/telemetry.h"
#include "machine/scheduler.h"
#include "mdec/mdec.h"
#include "machine/timers.h"
#include "mods/mod_plugin_api.h"
#include "osd/host_osd.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "gl/present_cadence.h"
#include "gl/gl_present_thread.h"
#include "gl/gl_renderer.h"
#include "gl/gl_rt_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/video_options.h"
#include "gl/sw_present.h"
#include "platform/sdl_input.h"

#include <vector>
#include "state/rewind.h"
#include "state/replay_session.h"
#include "host/signal_exit.h"
#include "state/selfcheck.h"
#include "state/session_states.h"

namespace {

uint64_t s_frames = 0;
uint64_t s_deadline = 0;
int s_pace = 0;
SlowNotice s_slow_notice;
int s_exit_requested = 0;
int s_exit_status = 0;
int s_frame_turbo = 0;  // turbo loading ran in this frame (the post-load probe's turbo flag)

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

std::vector<void (*)(void)>& frame_hooks() {
    static std::vector<void (*)(void)> hooks;
    return hooks;
}

// A pad hotkey code that names exactly one host button: its bit, else 0.
uint32_t single_button_of(int code) {
    if (code <= 1000) return 0;
    const uint32_t mask = static_cast<uint32_t>(code - 1000);
    return (mask & (mask - 1)) == 0 ? mask : 0;
}


}  // namespace

static void host_render_thread_vblank(void);

extern "C" {

uint32_t g_direct_shortcut_allowed = 0;
int g_rewind_enabled = 0;
uint32_t g_p1_claim_latched = 0;

void mod_register_frame_hook(void (*hook)(void)) {
    if (hook) frame_hooks().push_back(hook);
}

void host_frame_claim_hotkeys(uint32_t p1_buttons_down) {
    const int codes[4] = {g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
                          g_hotkey_pad_fast_forward_toggle};
    uint32_t claimed = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(g_direct_shortcut_allowed & (1u << i))) continue;
        // The rewind shortcut takes part only while rewind runs and the title allows it.
        if (i == 0 && (!g_rewind_enabled || psx_rewind_title_blocked())) continue;
        claimed |= single_button_of(codes[i]);
    }
    // The in-game menu's chord (Back + left-stick press) is the menu's, not the game's: once both
    // are down neither reaches the guest (Back would be its Select) until each is released.
    const uint32_t menu_chord = (1u << SDL_INPUT_BUTTON_BACK) | (1u << SDL_INPUT_BUTTON_LEFT_STICK);
    if ((p1_buttons_down & menu_chord) == menu_chord) claimed |= menu_chord;
    g_p1_claim_latched = (g_p1_claim_latched | claimed) & p1_buttons_down;
    g_p1_claimed_buttons = g_p1_claim_latched | claimed;
}

uint64_t psx_host_frame_count(void) { return s_frames; }

void psx_host_frame_sync_video_standard(void) { sync_guest_cadence_to_video_standard(); }

double psx_host_frame_period_ms(void) { return g_frame_period_ms; }

void psx_host_frame_reset(int pace) {
    s_frames = 0;
    s_deadline = 0;
    s_pace = pace;
    s_slow_notice = SlowNotice{};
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

void psx_host_frame_resume_after_pause(void) {
    s_deadline = 0;
    s_frame_start_ns = cvx::platform::monotonic_ns();
}

int psx_host_exit_requested(void) { return s_exit_requested; }
void psx_host_exit_clear(void) { s_exit_requested = 0; }
int psx_host_frame_exit_status(void) { return s_exit_status; }

void sdl_vblank_present_body(HostFrameResult* out) {
    HostFrameResult r = {0, 0, -1};
    psx_host_frame_watchdog_poll();
    ++s_frames;
    latency_ring_frame_begin();
    // Debug commands run here, between frames; then the debug frame counter advances. While a
    // movie plays the debug traces stay quiet (only the quiet count grows).
    debug_server_set_fmv_quiet(mdec_recently_active(2));
    debug_server_poll();
    psx_host_signal_exit_poll();
    debug_server_record_frame();
    debug_server_record_display_frame();
    debug_server_history_frame();
    host_frame_stamp(s_frame_count, g_dirty_ram_insns_run, 0);
    psx_headroom_record_frame();
    if (s_exit_requested) {
        r.skip_present = 1;
        if (out) *out = r;
        psx_telemetry_frame_end();
        return;
    }
    // The guest may switch its video standard at any frame; the pacing follows it.
    sync_guest_cadence_to_video_standard();
    dynres_tick();
    CorvantixV4::game_entry_wait_frame(s_frames);
    psx_telemetry_frame(s_frames);
    runtime_perf_diag_tick();
    openxr_ready_report_tick(s_frame_count);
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
            host_pause_service();
            runtime_menu_poll_chord();
            recover_disconnected_controllers();
            savestate_menu_poll_toggle_buttons();
            rewind_poll_toggle_buttons();
            mouse_set_relative(mouse_capture_requested());
            // The nested loops: each returns into this frame once its menu or pause has ended.
            while (psx_runtime_menu_is_open()) runtime_menu_host_loop();
            while (savestate_menu_is_open()) savestate_menu_host_pause_loop();
            while (psx_rewind_is_open()) rewind_host_pause_loop();
            while (psx_host_pause_depth() > 0) host_pause_loop();
        }
    } else if (!capture) {
        while (psx_runtime_menu_is_open()) runtime_menu_host_loop();
        if (debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr)) {
            rewind_poll_toggle_buttons();
            while (psx_rewind_is_open()) rewind_host_pause_loop();
        }
        while (psx_host_pause_depth() > 0) host_pause_loop();
    }
    if (psx_capture_requested()) {
        // Headless, the capture reads VRAM itself; in a window the present step below hands it
        // the composed picture.
        if ((window ? psx_capture_vblank() : psx_capture_host_frame()) != 0) {
            s_exit_status = psx_capture_exit_status();
            psx_crash_trace_set_exit_origin(psx_capture_end_origin());
            s_exit_requested = 1;
            r.skip_present = 1;
            if (out) *out = r;
            psx_telemetry_frame_end();
            psx_request_return_to_lobby();  // does not return while the scheduler loop runs
            return;
        }
    }
    // Between guest frames: at most one announced overlay shard is committed, then autocapture
    // decides whether to capture and compile.
    if (const CodeProviderOps* provider = static_cast<const CodeProviderOps*>(code_provider_active())) {
        const uint64_t t = psx_telemetry_counter();
        const uint64_t span = host_span_begin();
        provider->poll_main();
        host_span_end(HOST_SPAN_PROVIDER_POLL, span, 0);
        runtime_perf_section_end(t, &g_runtime_perf.provider_poll);
    }
    {
        const uint64_t t = psx_telemetry_counter();
        const uint64_t span = host_span_begin();
        overlay_autocapture_tick();
        host_span_end(HOST_SPAN_AUTOCAPTURE_TICK, span, 0);
        runtime_perf_section_end(t, &g_runtime_perf.autocapture);
    }
    // Rewind notes the frame (and animates its browser).
    psx_state_session_frame(s_frames);
    // Pads first: a skipped movie presses Start over them.
    // Pads: the capture's input script when it has one, else the host's devices.
    uint32_t p1 = 0xFFFFu;
    int32_t p2 = -1;
    const bool scripted = psx_capture_requested() && psx_capture_input(&p1, &p2) != 0;
    r.p1_input_override = scripted ? static_cast<int32_t>(p1) : -1;
    s_digital_pad_injected_frame = scripted ? 1 : 0;  // the mods' digital reader steps aside
    // A playing replay owns pad 1 (and holds pad 2 released); a recording observes the pads.
    replay_host_test_hooks();
    uint16_t replay_buttons = 0xFFFF;
    uint8_t replay_sticks[4] = {0x80, 0x80, 0x80, 0x80};
    const bool replayed = replay_host_frame_prepare(&replay_buttons, replay_sticks) != 0;
    uint16_t mash = 0xFFFF;
    if (psx_selfcheck_replay_input()) {
        // The self-check feeds its recorded pads itself while it re-simulates.
    } else if (replayed || replay_session_owns_p1()) {
        host_pads_apply_replay_frame(replay_buttons, replay_sticks);
    } else if (scripted) {
        host_pads_apply_script_frame(p1, p2);
    } else {
        const int debug_p1 = debug_server_get_input_override();
        const int debug_p2 = debug_server_get_input_override_port2();
        host_pads_sample_frame(psx_selfcheck_mash_override(&mash) ? mash : debug_p1, debug_p2);
    }
    latency_ring_restamp_input();  // the input this frame acts on is taken now
    replay_host_frame_observe();
    host_pads_note_selfcheck();
    psx_selfcheck_finish_frame(0);
    psx_selfcheck_flush_load();
    if (!g_headless || rumble_trace_set()) update_controller_rumble();
    // The drive's catch-up after a state load lasts its count of host frames: counted here, before
    // turbo loads ask whether the drive is still catching up. A re-simulated frame is no host frame.
    if (!psx_selfcheck_resim_active()) cdrom_savestate_boost_vblank();
    // The fast-forward latch (pad chord, and the Turbo key in toggle mode), then turbo loads,
    // movie skipping, fast forward and the audio handoff.
    fast_forward_toggle_poll_buttons();
    const PsxSpeedInputs speed_in = {1, host_fast_forward_down(), g_manual_turbo_latched, manual_fast_forward_multiplier(),
                                     g_frame_period_ms};
    const PsxSpeedResult speed = psx_speed_frame(&speed_in, &s_deadline);
    s_frame_turbo = speed.turbo ? 1 : 0;
    load_transition_note(s_frames, cdrom_data_read_active(),
                         fntrace_is_game_started() && cdrom_load_in_progress(), speed.turbo,
                         psx_turbo_loads_window_reads());
    for (void (*hook)(void) : frame_hooks()) hook();
    // A mod's disc provider may ask for another disc of the set; the tray tries it once.
    int32_t disc_index = 0;
    // A disc the tray refused or could not open was said on screen with its reason already.
    if (psx_disc_tray_auto_poll(mod_runtime_disc_request(&disc_index), disc_index) > 0 && !*psx_disc_tray_refusal())
        host_osd_push_about("disc", "Disc unavailable. Open game menu to choose another.", 5000);
    psx_host_adaptive_display_aspect_frame();
    host_ws_frame();
    if (speed.skip_present) {
        if (g_gl_active) gl_renderer_unshown_frame_end();
        r.skip_present = 1;
        if (out) *out = r;
        psx_telemetry_frame_end();
        return;
    }
    // Re-simulated frames of the self-check replay guest time already shown: no wall-clock wait.
    if (s_pace && !speed.paced && present_should_wall_pace() && !psx_selfcheck_resim_active()) {
        const uint64_t t0 = psx_telemetry_counter();
        frame_pacer_wait(&s_deadline, g_frame_period_ms);
        const uint64_t t1 = psx_telemetry_counter();
        if (t1 > t0) g_frame_report_wait_ticks += t1 - t0;
        runtime_perf_section_end(t0, &g_runtime_perf.pacer);
    }
    if (window) {
        // A player whose machine cannot keep the game at full speed is told once, with the
        // setting that helps; frames meant to run at another speed do not count.
        static const bool notice_on = [] {
            const char* v = std::getenv("PSX_SLOW_NOTICE");
            return !(v && std::strcmp(v, "0") == 0);
        }();
        const bool at_console_speed = notice_on && s_pace && !speed.paced && present_should_wall_pace() &&
                                      !psx_selfcheck_resim_active() && fntrace_is_game_started() &&
                                      !speed.turbo && !psx_presentation_fast_forward();
        if (slow_notice_frame(&s_slow_notice, static_cast<double>(cvx::platform::monotonic_ns()) / 1e9,
                              g_frame_period_ms / 1000.0, at_console_speed)) {
            int dyn = 0;
            psx_dynres_summary(&dyn, nullptr, nullptr, nullptr);
            host_osd_push_about("slow", slow_notice_text(gr_backend() == 1, gr_scale(), dyn), 6000);
        }
        if (gpu_depth24_present_hold_tick()) {
            // A 24-bit display whose height just changed is still uploading its new picture:
            // the window keeps the last one for those frames rather than show a torn half.
            if (g_gl_active) gl_renderer_unshown_frame_end();
            r.skip_present = 1;
        } else {
            const uint64_t tp = psx_telemetry_counter();
            const uint64_t span = host_span_begin();
            psx_present_frame();
            host_span_end(HOST_SPAN_FRAME_PRESENT, span, static_cast<uint32_t>(s_frames));
            runtime_perf_section_end(tp, &g_runtime_perf.present);
        }
    } else {
        r.skip_present = 1;  // headless: nothing is presented
    }
    // The next tick runs only once the session admits it (returns at once without a session).
    netplay_barrier_admit(-1);
    s_frame_start_ns = cvx::platform::monotonic_ns();
    if (out) *out = r;
    psx_telemetry_frame_end();
}

void sdl_vblank_present(void) {
    HostFrameResult r;
    s_frame_turbo = 0;
    sdl_vblank_present_body(&r);
    host_render_thread_vblank();
    // After every vblank, whichever way the body ended.
    post_load_probe_on_vblank(s_frame_turbo, r.skip_present ? 0 : 1);
    // Offline frames were paced inside the body; there is no netplay tail in this build.
}

}  // extern "C"

namespace {
bool s_render_thread_tried = false;
}

/* The render thread as the setting asks: tried once at the first vblank (OpenGL drawing the
 * game), then one frame boundary per vblank. */
static void host_render_thread_vblank(void) {
    const CorvantixV4::HostVideoSwitches& v = CorvantixV4::host_video();
    if (!v.render_thread) return;
    if (!s_render_thread_tried) {
        s_render_thread_tried = true;
        gl_renderer_set_present_thread(v.present_thread, v.present_thread_slots);
        if (g_gl_active && gr_backend() == 1 && gl_renderer_render_thread_start(v.render_thread_frames)) {
            apply_present_cadence();
            log_present_cadence();
            RtStats st{};
            rt_get_stats(&st);
            std::printf("corvantix: render thread on (OpenGL, %d frame(s) in flight)\n", st.frames_in_flight);
        } else {
            std::printf("corvantix: render thread requested but not started (needs the OpenGL backend without "
                        "netplay, frame interpolation or a 24-bit display)\n");
        }
        std::fflush(stdout);
        return;
    }
    gl_renderer_render_thread_frame_boundary();
}
