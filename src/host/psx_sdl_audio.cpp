// The host audio pump, the device callback and the session's audio set-up and teardown.
#include "host/psx_sdl_audio.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>

#include "machine/interrupts.h"
#include "platform/env.h"
#include "platform/sdl_audio.h"
#include "spu/audio_trace.h"
#include "spu/spu.h"
#include "spu/spu_mod.h"
#include "osd/host_osd.h"
#include "state/selfcheck.h"
#include "disc/disc_change_services.h"

// Services of the host shell and the self-check that are not in this tree yet; weak so their
// owners' definitions replace them. Without them there is no capture and no self-check
// re-simulation runs (state/selfcheck.h). The volume is the on-screen display's host volume.
extern "C" {
__attribute__((weak)) void psx_capture_audio(const int16_t*, int32_t) {}
}

uint32_t sdl_audio_device = 0;
RabBuffer s_drc;
int16_t sdl_audio_buf[PSX_AUDIO_STAGE_FRAMES * 2];
int32_t sdl_audio_fadein_left = 0;
int32_t s_audio_gate = 0;
int32_t g_audio_cycle_resync = 0;
int32_t g_audio_unmute_resync = 0;
uint64_t g_turbo_audio_sink_frames = 0;
uint64_t g_legacy_underruns = 0;
uint64_t audio_bridge_inits = 0;
uint64_t audio_stream_clears = 0;
uint64_t audio_host_closes = 0;
int32_t g_audio_host_rate = 0;

namespace {

constexpr int kHostRate = 44100;
constexpr int kTraceTapHost = 2;
enum { kEvPump = 2, kEvQueueHigh = 3, kEvUnderrun = 4, kEvSunk = 10 };

// Set to 1 only after rab_init succeeds and back to 0 before rab_free; the release stores pair
// with the callback's acquire load, so the audio thread never sees a half-built ring.
std::atomic<int> s_drc_ready{0};
int s_legacy_mode = -1;  // unknown until first asked
// Stays false until the first buffer is queued, so the empty queue at the start is not counted as
// an underrun.
bool s_legacy_queued = false;
uint64_t s_underrun_baseline = 0;

// Flushes piled-up SPU output after a host pause; true when it did (the pump then stops).
bool handle_cycle_resync(bool clear_stream) {
    if (!g_audio_cycle_resync) return false;
    spu_output_flush();
    g_audio_cycle_resync = 0;
    if (clear_stream) {
        ++audio_stream_clears;
        psx_sdl_audio_clear();
    } else {
        // In ring mode the device queue is left alone; instead the next pump takes the ring's
        // underrun count as its new baseline, so underruns that piled up during the pause are not
        // traced as fresh ones.
        g_audio_unmute_resync = 1;
    }
    return true;
}

void apply_fade_in(int16_t* buf, uint32_t frames) {
    if (sdl_audio_fadein_left <= 0) return;
    const uint32_t left = static_cast<uint32_t>(sdl_audio_fadein_left);
    const uint32_t m = left < frames ? left : frames;
    for (uint32_t i = 0; i < m; ++i) {
        // The gain climbs linearly from silence: with 1764 frames left the first frame gets 1 -
        // 1764/1764 = 0, and with 441 left it gets 0.75. Because the remaining count carries over,
        // the ramp continues across buffers.
        const double g = 1.0 - static_cast<double>(left - i) / PSX_AUDIO_FADE_FRAMES;
        buf[2 * i] = static_cast<int16_t>(buf[2 * i] * g);
        buf[2 * i + 1] = static_cast<int16_t>(buf[2 * i + 1] * g);
    }
    sdl_audio_fadein_left -= static_cast<int32_t>(m);
}

}  // namespace

extern "C" {

void sdl_audio_apply_volume(int16_t* buf, uint32_t frames, int v) {
    if (!buf || v > 99) return;
    // The product is computed in int, so 32767 * 99 does not overflow before the division; at 50
    // percent a sample of -3 becomes -150 / 100 = -1.
    for (uint32_t i = 0; i < frames * 2; ++i) buf[i] = static_cast<int16_t>(buf[i] * v / 100);
}

int sdl_audio_ring_ready(void) { return s_drc_ready.load(std::memory_order_acquire); }

bool audio_legacy_mode(void) {
    if (s_legacy_mode < 0) s_legacy_mode = cvx::platform::env_flag_set_and_nonzero("CORVANTIX_AUDIO_LEGACY") ? 1 : 0;
    return s_legacy_mode == 1;
}

void audio_legacy_mode_reset_for_test(void) { s_legacy_mode = -1; }

void sdl_drc_callback(void*, uint8_t* buffer, int bytes) {
    // A frame is two 16-bit samples, 4 bytes; a request of 4098 bytes gives 1024 frames, and the
    // last 2 bytes are zeroed below.
    const int frames = bytes / 4;
    auto* out = reinterpret_cast<int16_t*>(buffer);
    if (!s_drc_ready.load(std::memory_order_acquire)) {
        for (int i = 0; i < bytes; ++i) buffer[i] = 0;
        return;
    }
    rab_pull(&s_drc, out, frames);
    for (int i = frames * 4; i < bytes; ++i) buffer[i] = 0;
    audio_trace_pcm(kTraceTapHost, out, frames);
}

void sdl_audio_pump(bool sink) {
    const bool device = sdl_audio_device != 0;
    const bool legacy = audio_legacy_mode();
    bool deliver = false;
    int32_t trace_arg = 0;
    if (!sink && device && legacy) {
        const uint32_t q = psx_sdl_audio_queued_size();
        if (q == 0 && s_legacy_queued) {
            ++g_legacy_underruns;
            audio_trace_event(kEvUnderrun, 0, 0);
        }
        if (q > PSX_AUDIO_QUEUE_HIGH_BYTES) audio_trace_event(kEvQueueHigh, static_cast<int32_t>(q), 0);
        spu_catch_up();
        if (handle_cycle_resync(true)) return;
        // While the queue is too full the SPU output is dropped rather than queued.
        deliver = q <= PSX_AUDIO_QUEUE_HIGH_BYTES;
        trace_arg = static_cast<int32_t>(q);
    } else if (!sink && device && s_drc_ready.load(std::memory_order_relaxed)) {
        // The ring's count is treated as a running total, and the trace gets the difference since
        // the last look. With a baseline of 5 and a count of 8, the event carries 3 and the
        // baseline moves to 8.
        const uint64_t u = s_drc.underruns.load(std::memory_order_relaxed);
        if (g_audio_unmute_resync) {
            s_underrun_baseline = u;
            g_audio_unmute_resync = 0;
        } else if (u > s_underrun_baseline) {
            audio_trace_event(kEvUnderrun, static_cast<int32_t>(u - s_underrun_baseline), 1);
            s_underrun_baseline = u;
        }
        spu_catch_up();
        if (handle_cycle_resync(false)) return;
        deliver = true;
        trace_arg = static_cast<int32_t>(s_drc.fill_ms.load(std::memory_order_relaxed));
    } else {
        // Reached when sinking, with no device, or when the ring is not ready. The SPU still has
        // to be caught up and its output popped, or it would pile up; deliver stays false, so
        // nothing is played.
        spu_catch_up();
        if (handle_cycle_resync(legacy && device)) return;
    }

    uint32_t avail = spu_output_available();
    if (avail == 0) return;
    if (avail > PSX_AUDIO_STAGE_FRAMES) {
        // Keep the newest frames; older ones would only add latency.
        const uint32_t excess = avail - PSX_AUDIO_STAGE_FRAMES;
        spu_output_drop(excess);
        // Dropped frames count as sunk too: with 3000 waiting, 952 are added here and 2048 below,
        // 3000 in total.
        if (sink) g_turbo_audio_sink_frames += excess;
        avail = PSX_AUDIO_STAGE_FRAMES;
    }
    audio_trace_event(kEvPump, static_cast<int32_t>(avail), static_cast<uint32_t>(trace_arg));
    const uint32_t n = spu_output_pop(sdl_audio_buf, PSX_AUDIO_STAGE_FRAMES);
    // Capture gets the samples before fade-in and host volume, and also those that are sunk or not
    // delivered, so it does not depend on what the speakers play.
    psx_capture_audio(sdl_audio_buf, static_cast<int32_t>(n));
    if (sink) {
        g_turbo_audio_sink_frames += n;
        audio_trace_event(kEvSunk, static_cast<int32_t>(n), 0);
        return;
    }
    if (!deliver || !device || n == 0) return;
    apply_fade_in(sdl_audio_buf, n);
    sdl_audio_apply_volume(sdl_audio_buf, n, host_volume_get());
    if (legacy) {
        // Legacy mode has no callback, so the host tap is traced here; in ring mode
        // sdl_drc_callback traces what it pulled.
        audio_trace_pcm(kTraceTapHost, sdl_audio_buf, static_cast<int32_t>(n));
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, n * 4);
        s_legacy_queued = true;
    } else {
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, sdl_audio_buf, static_cast<int32_t>(n));
        psx_sdl_audio_unlock(sdl_audio_device);
    }
}

void sdl_audio_pump_midframe(void) {
    // Muted means no pump at all, not even a draining one; the SPU's output gate, which reports
    // suppression in the same state, keeps output from being queued meanwhile.
    if (s_audio_gate == 1) return;
    sdl_audio_pump(s_audio_gate == 2);
}

int spu_output_suppressed(void) {
    // Gate value 2 is not listed here, because the sink pump needs the SPU to produce the frames
    // that it counts and captures.
    return (psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || s_audio_gate == 1) ? 1 : 0;
}

bool psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflow_frames,
                         double* correction, int* legacy, int* host_rate) {
    const bool leg = audio_legacy_mode();
    if (legacy) *legacy = leg ? 1 : 0;
    if (host_rate) *host_rate = g_audio_host_rate;
    // Ring figures are used only when the ring is ready; otherwise the queue figures are filled
    // in, and the result tells whether a device is open. Each output pointer may be null.
    if (!leg && s_drc_ready.load(std::memory_order_acquire)) {
        RabStats st;
        rab_get_stats(&s_drc, &st);
        if (fill_ms) *fill_ms = st.fill_ms;
        if (target_ms) *target_ms = s_drc.config.target_ms;
        if (underruns) *underruns = st.underruns;
        if (overflow_frames) *overflow_frames = st.overflow_frames;
        if (correction) *correction = st.last_correction;
        return true;
    }
    const bool device = sdl_audio_device != 0;
    // 44,100 frames of 4 bytes make 176,400 bytes a second, so 17,640 queued bytes are 100 ms.
    if (fill_ms) *fill_ms = device ? psx_sdl_audio_queued_size() * 1000.0 / 176400.0 : 0.0;
    if (target_ms) *target_ms = 0;
    if (underruns) *underruns = g_legacy_underruns;
    if (overflow_frames) *overflow_frames = 0;
    if (correction) *correction = 0;
    return device;
}

void sdl_audio_session_open(int target_ms, bool headless_capture) {
    const bool legacy = audio_legacy_mode();
    if (!headless_capture && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        PsxAudioSpec want{};
        want.freq = kHostRate;
        want.format = PSX_AUDIO_S16LE;
        want.channels = 2;
        want.samples = 1024;
        if (!legacy) {
            want.has_callback = 1;
            want.callback = sdl_drc_callback;
        }
        PsxAudioSpec have{};
        const uint32_t dev = psx_sdl_audio_open(&want, &have);
        if (dev) {
            sdl_audio_device = dev;
            if (!legacy) {
                // If rab_init fails, the device still runs: the callback finds the ready flag at 0
                // and writes silence, while the pump drains the SPU without delivering.
                RabConfig cfg;
                rab_config_defaults(&cfg);
                cfg.channels = 2;
                cfg.input_rate = kHostRate;
                cfg.output_rate = have.freq;
                cfg.target_ms = target_ms;
                // The device is still paused: the audio thread sees the ring only after resume.
                if (rab_init(&s_drc, &cfg) == RAB_OK) {
                    ++audio_bridge_inits;
                    s_drc_ready.store(1, std::memory_order_release);
                }
            }
            g_audio_host_rate = have.freq;
            audio_trace_set_tap_rate(kTraceTapHost, static_cast<uint32_t>(have.freq));
            psx_sdl_audio_resume(dev);
        }
    }
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    sdl_audio_pump_midframe();
}

void sdl_audio_session_close(void) {
    ++audio_stream_clears;
    psx_sdl_audio_clear();
    ++audio_host_closes;
    psx_sdl_audio_close(sdl_audio_device);
    // With the id at zero, a later pump takes the draining branch and no longer queues or pushes.
    sdl_audio_device = 0;
    // The device is closed, so the audio thread no longer pulls from the ring.
    if (s_drc_ready.load(std::memory_order_relaxed)) {
        s_drc_ready.store(0, std::memory_order_release);
        rab_free(&s_drc);
    }
}

}  // extern "C"
