/* Our thin device-style audio layer: open with a desired format and a pull callback, resume,
 * pause, close, clear, queue, queued size, lock and unlock. One device per process; the device
 * argument of each call is accepted for the callers' sake and ignored. Built on SDL2's audio
 * device (its callback runs on SDL's audio thread under the device lock). */
#ifndef CVX_PLATFORM_SDL_AUDIO_H
#define CVX_PLATFORM_SDL_AUDIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called on the audio thread to fill `bytes` bytes of interleaved samples. */
typedef void (*PsxAudioCallback)(void* user, uint8_t* buffer, int bytes);

typedef struct PsxAudioSpec {
    int32_t freq;         /* Hz */
    uint32_t format;      /* sample format code (0x8010: signed 16-bit little-endian) */
    uint8_t channels;
    uint16_t samples;     /* buffer size in frames; carried through */
    uint32_t has_callback; /* set by callers that pass a callback; not read here */
    PsxAudioCallback callback;
    void* userdata;
} PsxAudioSpec;

#define PSX_AUDIO_S16LE 0x8010u

/* Opens the default playback device paused; 0 when desired is null, a device is already open
 * or the device cannot be opened. Without a callback the device plays what is queued. */
uint32_t psx_sdl_audio_open(const PsxAudioSpec* desired, PsxAudioSpec* obtained);
int psx_sdl_audio_resume(uint32_t device);
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(void);
uint32_t psx_sdl_audio_queued_size(void);
int psx_sdl_audio_queue(uint32_t device, const void* data, uint32_t bytes);
/* The lock the audio thread holds while it runs the callback. */
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

#ifdef __cplusplus
}
#endif

#endif
