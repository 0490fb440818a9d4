/*
 * Decides once per host frame how far the guest may outrun real time, whether the frame is
 * presented and what happens to its sound. psx_speed_frame first settles turbo loads and movie
 * skipping, passes both to sdl_audio_update, then applies fast forward, turbo pacing and the
 * present skips, returning early once a frame is not to be shown. The file-level settings,
 * counters and mute state carry over from call to call without a lock, so everything here belongs
 * to one thread.
 */
#include "host/speed_control.h"

#include "state/selfcheck.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "gl/latency_ring.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "host/video_options.h"
#include "host/frame_pacer.h"
#include "host/psx_sdl_audio.h"
#include "kernel/bios_hle.h"
#include "machine/memory.h"
#include "mdec/mdec.h"
#include "netplay/netplay_state.h"
#include "osd/host_osd.h"
#include "platform/sdl_audio.h"
#include "sio/sio_pad.h"
#include "spu/spu.h"

namespace {

constexpr int kFadeFrames = PSX_AUDIO_FADE_FRAMES;  // 40 ms at 44,100 Hz
// Calls that stay silent after the last skipped movie frame: eight count down, and the ninth
// starts the fade-in.
constexpr int kMuteHangover = 8;
// During turbo loads and movie skips the counters run 1 to 29 without a present; the wrap to 0
// lets one frame in thirty through, so the picture still moves.
constexpr int kSkipPresentEvery = 30;
constexpr int kMaxFfPresentEvery = 4;
// After a decode with XA playing, frames without a decode see the hold at 4, 3, 2 and 1. Those
// above 1 still skip, so three quiet frames are bridged while XA goes on.
constexpr int kXaHold = 4;

PsxSpeedSettings s_settings{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
TurboLoadsGate s_turbo_gate{};
uint64_t g_turbo_loads_frames = 0;
int s_turbo_present_skip = 0;
int turbo_was_down = 0, turbo_skip = 0;
int s_presentation_fast_forward = 0;
uint32_t s_fmv_skip_last_mdec = 0;
int s_fmv_skip_hold = 0;
int s_fmv_skip_present_skip = 0;
void (*s_pacer)(uint64_t*, double) = nullptr;
PsxSpeedSources s_src{nullptr, nullptr, nullptr, nullptr};

int src_reading() { return s_src.load_reading ? s_src.load_reading() : cdrom_data_load_read_now() != 0; }
// The real drive's answer leaves out loads in XA mode; an answer from a replaced source is used as
// it is.
int src_loading() {
    return s_src.load_in_progress ? s_src.load_in_progress() : (cdrom_load_in_progress() && !cdrom_xa_mode_enabled());
}
uint32_t src_decodes() { return s_src.decode_count ? s_src.decode_count() : mdec_get_decode_count(); }
int src_xa() { return s_src.xa_active ? s_src.xa_active() : cdrom_xa_stream_active() != 0; }

// Audio handoff state.
bool s_muted = false;
int s_hangover = 0;
bool s_sink_was_active = false;

void pace(uint64_t* deadline, double period) {
    if (s_pacer) s_pacer(deadline, period);
    else frame_pacer_wait(deadline, period);
}

// Later steps override earlier ones: the gate decides first, the BIOS boot can force turbo on, and
// a self-check re-simulation forces it off.
int turbo_loads_step(int game_started) {
    int turbo = 0;
    if (!s_settings.turbo_loads_enabled || netplay_active()) {
        // Resetting the gate on every such frame means that turbo loads start from a fresh gate
        // once they are allowed again.
        turbo_loads_gate_reset(&s_turbo_gate);
    } else if (!game_started) {
        turbo = turbo_loads_gate_step(&s_turbo_gate, 0, 0, s_settings.turbo_load_release_frames);
    } else {
        // A movie (24-bit display) is never a load.
        const bool movie = gpu_display_is_depth24() != 0;
        // The gate is still stepped during a movie, but with both inputs at 0, so the movie's own
        // disc reads cannot start or prolong turbo.
        const int reading = movie ? 0 : src_reading();
        const int loading = movie ? 0 : src_loading();
        // Waiting on the drive after a state load is turbo at once; the gate is not stepped
        // meanwhile and keeps its state.
        turbo = cdrom_savestate_cd_wait_active()
                    ? 1
                    : turbo_loads_gate_step(&s_turbo_gate, reading, loading, s_settings.turbo_load_release_frames);
    }
    // Standing outside the branches above, this holds even with turbo loads switched off or
    // netplay active.
    if (psx_bios_hle_boot_turbo_active()) turbo = 1;
    // A self-check re-simulation replays frames already shown: no turbo, so its frames match.
    if (psx_selfcheck_resim_active()) turbo = 0;
    return turbo;
}

// Ends the movie in one of two ways: the guest's length entry for the current movie is overwritten
// (movie 3 is the halfword at table + 6), or a Start press is put on pad slot 0.
void fmv_skip_action() {
    if (s_settings.fmv_skip_total_table) {
        const uint8_t movie = psx_read_byte(s_settings.fmv_skip_movie_id);
        psx_host_write_half(s_settings.fmv_skip_total_table + 2u * movie, s_settings.fmv_skip_end_total);
    } else {
        sio_set_pad_state_slot(0, 0xFFF7);  // Start, active low
    }
}

// A movie is recognised by the decode count changing since the last call. The hold keeps the skip
// going over frames in which the guest decodes nothing, so a slow movie does not flicker in and
// out of it.
int movie_skip_step() {
    if (!s_settings.auto_skip_fmv || netplay_active()) return 0;
    const uint32_t count = src_decodes();
    const int xa = src_xa();
    int skip = 0;
    if (count == s_fmv_skip_last_mdec) {
        if (s_fmv_skip_hold > 0) {
            const int held = s_fmv_skip_hold--;
            if (held > 1 && (xa || s_settings.fmv_skip_no_xa)) skip = 1;
        }
    } else if (xa) {
        s_fmv_skip_hold = kXaHold;
        skip = 1;
    } else if (s_settings.fmv_skip_no_xa) {
        // A configured hold of 3 skips the decoding frame and two quiet ones after it; a hold of 0
        // skips nothing.
        s_fmv_skip_hold = s_settings.fmv_skip_no_xa_hold;
        skip = s_fmv_skip_hold > 0;
    } else if (s_fmv_skip_hold > 0) {
        // Decodes without XA do not count as a movie here, so a hold left from an earlier one only
        // runs out.
        --s_fmv_skip_hold;
    }
    s_fmv_skip_last_mdec = count;
    if (skip) fmv_skip_action();
    return skip;
}

}  // namespace

extern "C" {

PsxSpeedSettings* psx_speed_settings(void) { return &s_settings; }
int psx_presentation_fast_forward(void) { return s_presentation_fast_forward; }
uint64_t psx_turbo_loads_frames(void) { return g_turbo_loads_frames; }
uint32_t psx_turbo_loads_window_reads(void) {
    return static_cast<uint32_t>(turbo_loads_gate_window_reads(&s_turbo_gate));
}
int psx_turbo_audio_sink_active(void) { return s_sink_was_active ? 1 : 0; }
void psx_speed_set_pacer(void (*wait)(uint64_t*, double)) { s_pacer = wait; }
void psx_speed_set_sources(const PsxSpeedSources* sources) {
    s_src = sources ? *sources : PsxSpeedSources{nullptr, nullptr, nullptr, nullptr};
}

void psx_speed_session_reset(void) {
    s_settings.auto_skip_fmv = CorvantixV4::host_video().auto_skip_fmv ? 1 : 0;
    turbo_loads_gate_reset(&s_turbo_gate);
    g_turbo_loads_frames = 0;
    s_turbo_present_skip = 0;
    turbo_was_down = turbo_skip = 0;
    s_presentation_fast_forward = 0;
    // Starting from the present count keeps decodes of an earlier session from looking like a
    // movie on the first frame. Replaced sources must be set before this, or the count comes from
    // another counter.
    s_fmv_skip_last_mdec = src_decodes();
    s_fmv_skip_hold = 0;
    s_fmv_skip_present_skip = 0;
    sdl_audio_fadein_left = 0;
}

void psx_speed_turbo_loads_reset(int audio_sink_configured) {
    s_settings.turbo_loads_enabled = 0;
    s_settings.turbo_load_wall_multiplier = 0;
    s_settings.turbo_load_release_frames = 6;
    s_settings.turbo_audio_sink_enabled = audio_sink_configured ? 1 : 0;
}

// Must follow psx_speed_turbo_loads_reset, which would switch the request off again. With no
// request or an opt-out the settings stay as they were.
int psx_speed_apply_mod_load_acceleration(int multiplier, int release_frames, int optout) {
    if (multiplier < 0) return 0;
    if (optout) {
        std::printf("corvantix: Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)\n");
        return 0;
    }
    s_settings.turbo_loads_enabled = 1;
    s_settings.turbo_load_wall_multiplier = multiplier;
    s_settings.turbo_load_release_frames = release_frames;
    // Sped-up loads would otherwise play their audio too fast; at 1x the sound is real time.
    s_settings.turbo_audio_sink_enabled = multiplier > 1 ? 1 : 0;
    if (multiplier == 0)
        std::printf("corvantix: mod selected uncapped load acceleration (%d release frames)\n", release_frames);
    else
        std::printf("corvantix: mod selected %dx load acceleration (%d release frames)\n", multiplier, release_frames);
    return 1;
}

// Muting comes before the sink, and the sink before normal output. s_audio_gate follows the
// choice: 1 muted, 2 sink, 0 playing.
void sdl_audio_update(int fmv_skip, int sink) {
    if (fmv_skip) {
        if (!s_muted) {
            // Fade what is already produced to silence, starting from the level a pending
            // fade-in had reached, so the level never jumps.
            const int f = sdl_audio_fadein_left;
            sdl_audio_fadein_left = 0;
            spu_catch_up();
            std::vector<int16_t> buf(static_cast<size_t>(kFadeFrames) * 2);
            const uint32_t n = spu_output_pop(buf.data(), kFadeFrames);
            // f is what was left of a fade-in: with half of it to go the level is 0.5, and the
            // ramp falls from there. It is spread over the n frames really popped, so a short
            // buffer still fades out fully; with n at 0 the loop never divides.
            const double g0 = (1.0 - static_cast<double>(f) / kFadeFrames);
            for (uint32_t i = 0; i < n; ++i) {
                const double g = g0 - static_cast<double>(i) * g0 / n;
                buf[2 * i] = static_cast<int16_t>(buf[2 * i] * g);
                buf[2 * i + 1] = static_cast<int16_t>(buf[2 * i + 1] * g);
            }
            if (n && sdl_audio_device) {
                psx_sdl_audio_lock(sdl_audio_device);
                // The legacy queue counts bytes, four to a stereo 16-bit frame, while the ring
                // counts frames.
                if (audio_legacy_mode()) psx_sdl_audio_queue(sdl_audio_device, buf.data(), n * 4);
                else if (sdl_audio_ring_ready()) rab_push(&s_drc, buf.data(), static_cast<int32_t>(n));
                psx_sdl_audio_unlock(sdl_audio_device);
            }
            s_muted = true;
        }
        s_audio_gate = 1;
        // Set again on each skipped frame, so the countdown starts only when skipping stops.
        s_hangover = kMuteHangover;
        return;
    }
    if (s_muted) {
        // Returning here leaves the gate at 1 and runs no pump, whatever `sink` says.
        if (s_hangover > 0) {
            --s_hangover;
            return;
        }
        s_muted = false;
        sdl_audio_fadein_left = kFadeFrames;
        g_audio_unmute_resync = 1;
    }
    if (sink) {
        s_sink_was_active = true;
        s_audio_gate = 2;
        sdl_audio_pump(true);
        return;
    }
    // First call after the sink ended: the ring is resumed under the device lock before the pump
    // below feeds it again.
    if (s_sink_was_active) {
        s_sink_was_active = false;
        // Audio sync is not built (treated as off): resume with a fade-in.
        if (sdl_audio_device && sdl_audio_ring_ready() && !audio_legacy_mode()) {
            psx_sdl_audio_lock(sdl_audio_device);
            rab_resume_after_sink(&s_drc);
            psx_sdl_audio_unlock(sdl_audio_device);
        }
        sdl_audio_fadein_left = kFadeFrames;
        g_audio_unmute_resync = 1;
    }
    s_audio_gate = 0;
    sdl_audio_pump(false);
}

// Null inputs give an all-zero result and step nothing. An early return also leaves the later
// counters alone, so a frame dropped by fast forward is not counted as a turbo frame.
PsxSpeedResult psx_speed_frame(const PsxSpeedInputs* in, uint64_t* deadline) {
    PsxSpeedResult r{0, 0, 0, 0, 0};
    if (!in) return r;
    r.turbo = turbo_loads_step(in->game_started);
    r.fmv_skip = movie_skip_step();
    r.ff = in->ff_down != 0;

    // Audio sync is not built, so only the turbo sink can discard output.
    const int sink = r.turbo ? s_settings.turbo_audio_sink_enabled : 0;
    sdl_audio_update(r.fmv_skip, sink);
    s_presentation_fast_forward = r.turbo || r.fmv_skip;

    if (r.ff) {
        const double m = in->ff_multiplier;
        s_presentation_fast_forward = 1;
        // turbo_was_down marks the first frame of a press, so the line is pushed once per press
        // and not on every frame.
        if (!turbo_was_down && !in->ff_latched) {
            char line[48];
            if (m < 0) std::snprintf(line, sizeof line, "Fast forward: max");
            else std::snprintf(line, sizeof line, "Fast forward: %.1fx", m);
            host_osd_push_about("fast forward", line, 900);
        }
        turbo_was_down = 1;
        int n = kMaxFfPresentEvery;
        if (m >= 0) {
            // Only as many frames are presented as real time needs: 2.5x rounds up to 3, so one
            // frame in three is shown, while a 20 ms period is paced at 8 ms. At 1x each frame is
            // shown.
            n = static_cast<int>(std::ceil(m < 1.0 ? 1.0 : m));
            if (m >= 1.0 && in->frame_period_ms > 0) {
                pace(deadline, in->frame_period_ms / m);
                latency_ring_mark(1);
                r.paced = 1;
            }
        } else {
            r.paced = 1;  // unthrottled: no wait at all
        }
        turbo_skip = (turbo_skip + 1) % n;
        if (turbo_skip) {
            r.skip_present = 1;
            return r;
        }
    } else if (turbo_was_down) {
        // Clearing both makes the next press announce itself again and start its present count
        // afresh.
        turbo_was_down = 0;
        turbo_skip = 0;
    }
    if (r.turbo) {
        ++g_turbo_loads_frames;
        // A multiplier of 4 turns a 20 ms period into a 5 ms wait; 0, the uncapped setting, does
        // not wait here.
        if (s_settings.turbo_load_wall_multiplier > 1 && in->frame_period_ms > 0) {
            pace(deadline, in->frame_period_ms / s_settings.turbo_load_wall_multiplier);
            latency_ring_mark(1);
            r.paced = 1;
        }
        s_turbo_present_skip = (s_turbo_present_skip + 1) % kSkipPresentEvery;
        if (s_turbo_present_skip) {
            r.skip_present = 1;
            return r;
        }
    }
    if (r.fmv_skip) {
        // Has its own counter, so a turbo load in between does not shift the movie's rhythm of
        // presents.
        s_fmv_skip_present_skip = (s_fmv_skip_present_skip + 1) % kSkipPresentEvery;
        if (s_fmv_skip_present_skip) r.skip_present = 1;
    }
    return r;
}

}  // extern "C"
