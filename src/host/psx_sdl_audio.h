/* The host's audio path: a pump on the main thread moves SPU output into the audio ring (or,
 * in legacy mode, straight into the device queue), and the device's pull callback on SDL's
 * audio thread drains the ring. Everything but the callback runs on the main thread; the ring
 * is touched there only under psx_sdl_audio_lock. */
#ifndef CVX_HOST_PSX_SDL_AUDIO_H
#define CVX_HOST_PSX_SDL_AUDIO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
#include "host/audio_ring.h"
extern "C" {
#endif

#define PSX_AUDIO_STAGE_FRAMES 2048
#define PSX_AUDIO_FADE_FRAMES 1764
/* 200 ms of 44,100 Hz stereo 16-bit: above this the legacy queue takes no more. */
#define PSX_AUDIO_QUEUE_HIGH_BYTES 35280u

extern uint32_t sdl_audio_device;
#ifdef __cplusplus
extern RabBuffer s_drc;
#endif
extern int16_t sdl_audio_buf[PSX_AUDIO_STAGE_FRAMES * 2];
extern int32_t sdl_audio_fadein_left;
/* 0 normal, 1 muted while a movie is skipped, 2 turbo audio sink. */
extern int32_t s_audio_gate;
extern int32_t g_audio_cycle_resync;
extern int32_t g_audio_unmute_resync;
extern uint64_t g_turbo_audio_sink_frames;
extern uint64_t g_legacy_underruns;
extern uint64_t audio_bridge_inits;
extern uint64_t audio_stream_clears;
extern uint64_t audio_host_closes;
extern int32_t g_audio_host_rate;

/* Whether the ring is initialised (the audio thread reads it too). */
int sdl_audio_ring_ready(void);

/* CORVANTIX_AUDIO_LEGACY set, non-empty and not beginning with '0'; read once. */
bool audio_legacy_mode(void);
/* Forgets the CORVANTIX_AUDIO_LEGACY value read so far; the next query reads it again. */
void audio_legacy_mode_reset_for_test(void);
/* The device's pull callback in ring mode: silence without a ring. */
void sdl_drc_callback(void* user, uint8_t* buffer, int bytes);
/* Moves pending SPU output on; `sink` discards it (turbo audio sink). */
void sdl_audio_pump(bool sink);
void sdl_audio_pump_midframe(void);
/* Scales interleaved stereo frames by a volume in percent (100 and above: unchanged),
 * truncating toward zero. */
void sdl_audio_apply_volume(int16_t* frames, uint32_t count, int volume);
/* The SPU's output gate: nonzero while its output must not be queued. */
int spu_output_suppressed(void);
bool psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflow_frames,
                         double* correction, int* legacy, int* host_rate);

/* Session set-up: initialises SDL audio (skipped for a headless capture), opens the device at
 * 44,100 Hz stereo 16-bit, sets up the ring with the given target fill, resumes the device,
 * installs the mid-frame pump and the SPU output gate and runs one pump. Without a device the
 * pumps still drain the SPU. */
void sdl_audio_session_open(int target_ms, bool headless_capture);
/* Session teardown: clears and closes the device and frees the ring. */
void sdl_audio_session_close(void);

#ifdef __cplusplus
}
#endif

#endif
