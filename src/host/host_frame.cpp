#include "host/host_frame.h"

#include "host/capture.h"
#include "host/frame_pacer.h"
#include "host/pad_sampling.h"
#include "host/psx_sdl_audio.h"
#include "host/telemetry.h"
#include "machine/scheduler.h"
#include "machine/timers.h"
#include "state/session_states.h"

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

}  // namespace

extern "C" {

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

void sdl_vblank_present_body(void) {
    ++s_frames;
    if (s_exit_requested) {
        psx_telemetry_frame_end();
        return;
    }
    psx_telemetry_frame(s_frames);
    if (psx_capture_requested()) {
        // No picture-producing presenter in this build: the capture reads VRAM itself.
        if (psx_capture_host_frame() != 0) {
            s_exit_status = psx_capture_exit_status();
            s_exit_requested = 1;
            psx_telemetry_frame_end();
            psx_request_return_to_lobby();  // does not return while the scheduler loop runs
            return;
        }
    }
    sdl_audio_pump(false);
    psx_state_session_frame(s_frames);
    // Pads: the capture's input script when it has one, else the host's devices.
    uint32_t p1 = 0xFFFFu;
    int32_t p2 = -1;
    if (psx_capture_requested() && psx_capture_input(&p1, &p2) != 0)
        host_pads_apply_script_frame(p1, p2);
    else
        host_pads_sample_frame(-1, -1);
    if (s_pace) {
        const uint64_t t0 = psx_telemetry_counter();
        frame_pacer_wait(&s_deadline, s_frame_period_ms);
        const uint64_t t1 = psx_telemetry_counter();
        if (t1 > t0) g_frame_report_wait_ticks += t1 - t0;
        runtime_perf_section_end(t0, &g_runtime_perf.pacer);
    }
    psx_telemetry_frame_end();
}

void sdl_vblank_present(void) { sdl_vblank_present_body(); }

}  // extern "C"
