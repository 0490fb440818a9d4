#include "host/host_frame.h"

#include "core/fntrace.h"
#include "disc/cdrom.h"
#include "host/capture.h"
#include "host/pad_hotkeys.h"
#include "host/frame_pacer.h"
#include "host/pad_sampling.h"
#include "host/psx_sdl_audio.h"
#include "host/telemetry.h"
#include "machine/scheduler.h"
#include "machine/timers.h"
#include "platform/sdl_input.h"

#include <vector>

namespace {

uint64_t s_frames = 0;
uint64_t s_deadline = 0;
int s_pace = 0;
int s_exit_requested = 0;
int s_exit_status = 0;

// The guest's field rate; the pacer holds the host to it when a presenter is attached.
constexpr double kNtscFramePeriodMs = 1000.0 / 59.94;
constexpr double kPalFramePeriodMs = 1000.0 / 50.0;
double s_frame_period_ms = kNtscFramePeriodMs;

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

uint32_t p1_host_buttons_down() {
    const int pad = g_players[0].gamepad;
    if (pad < 0) return 0;
    uint32_t down = 0;
    for (int b = 0; b < SDL_INPUT_BUTTON_COUNT; ++b)
        if (sdl_input_gamepad_button(pad, b)) down |= 1u << b;
    return down;
}

}  // namespace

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
        // No rewind in this build: the rewind shortcut never takes part while rewind is off.
        if (i == 0 && !g_rewind_enabled) continue;
        claimed |= single_button_of(codes[i]);
    }
    g_p1_claim_latched = (g_p1_claim_latched | claimed) & p1_buttons_down;
    g_p1_claimed_buttons = g_p1_claim_latched | claimed;
}

uint64_t psx_host_frame_count(void) { return s_frames; }

void psx_host_frame_sync_video_standard(void) {
    s_frame_period_ms = psx_video_timing_is_pal() ? kPalFramePeriodMs : kNtscFramePeriodMs;
}

double psx_host_frame_period_ms(void) { return s_frame_period_ms; }

void psx_host_frame_reset(int pace) {
    s_frames = 0;
    s_deadline = 0;
    s_pace = pace;
    s_exit_requested = 0;
    s_exit_status = 0;
    psx_telemetry_session_reset();
}

int psx_host_exit_requested(void) { return s_exit_requested; }
void psx_host_exit_clear(void) { s_exit_requested = 0; }
int psx_host_frame_exit_status(void) { return s_exit_status; }

void sdl_vblank_present_body(HostFrameResult* out) {
    HostFrameResult r = {0, 0, -1};
    ++s_frames;
    if (s_exit_requested) {
        r.skip_present = 1;
        if (out) *out = r;
        psx_telemetry_frame_end();
        return;
    }
    psx_telemetry_frame(s_frames);
    if (psx_capture_requested()) {
        // No picture-producing presenter in this build: the capture reads VRAM itself.
        if (psx_capture_host_frame() != 0) {
            s_exit_status = psx_capture_exit_status();
            s_exit_requested = 1;
            r.skip_present = 1;
            if (out) *out = r;
            psx_telemetry_frame_end();
            psx_request_return_to_lobby();  // does not return while the scheduler loop runs
            return;
        }
    }
    // Pads: the capture's input script when it has one, else the host's devices.
    uint32_t p1 = 0xFFFFu;
    int32_t p2 = -1;
    const bool scripted = psx_capture_requested() && psx_capture_input(&p1, &p2) != 0;
    r.p1_input_override = scripted ? static_cast<int32_t>(p1) : -1;
    host_frame_claim_hotkeys(p1_host_buttons_down());
    if (scripted)
        host_pads_apply_script_frame(p1, p2);
    else
        host_pads_sample_frame(-1, -1);
    // No turbo loads in this build: the turbo decision is always off.
    load_transition_note(s_frames, cdrom_data_read_active(),
                         fntrace_is_game_started() && cdrom_load_in_progress(), 0, 0);
    sdl_audio_pump(false);
    for (void (*hook)(void) : frame_hooks()) hook();
    if (s_pace) {
        const uint64_t t0 = psx_telemetry_counter();
        frame_pacer_wait(&s_deadline, s_frame_period_ms);
        const uint64_t t1 = psx_telemetry_counter();
        if (t1 > t0) g_frame_report_wait_ticks += t1 - t0;
        runtime_perf_section_end(t0, &g_runtime_perf.pacer);
    }
    // No presenter in this build: every frame skips its present.
    r.skip_present = 1;
    if (out) *out = r;
    psx_telemetry_frame_end();
}

void sdl_vblank_present(void) {
    HostFrameResult r;
    sdl_vblank_present_body(&r);
    // Offline frames were paced inside the body; there is no netplay tail in this build.
}

}  // extern "C"
