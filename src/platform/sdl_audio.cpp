// The device-style audio layer over SDL2. The callback and its user pointer are set before the
// device starts and cleared after it is closed; the audio thread reads them as atomics.
#include "platform/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

SDL_AudioDeviceID s_device = 0;
std::atomic<PsxAudioCallback> s_callback{nullptr};
std::atomic<void*> s_user{nullptr};
uint8_t s_silence = 0;

constexpr int kChunkBytes = 16384;

// SDL asks for `len` bytes; the registered callback fills them in chunks. Whatever is left
// when the callback has been removed is silence (SDL2 does not clear the buffer itself).
void SDLCALL feed(void*, Uint8* stream, int len) {
    int done = 0;
    while (done < len) {
        PsxAudioCallback cb = s_callback.load(std::memory_order_acquire);
        if (!cb) break;
        const int n = std::min(kChunkBytes, len - done);
        cb(s_user.load(std::memory_order_acquire), stream + done, n);
        done += n;
    }
    if (done < len) std::memset(stream + done, s_silence, static_cast<size_t>(len - done));
}

}  // namespace

extern "C" {

uint32_t psx_sdl_audio_open(const PsxAudioSpec* desired, PsxAudioSpec* obtained) {
    if (!desired || s_device) return 0;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = desired->freq;
    want.format = static_cast<SDL_AudioFormat>(desired->format);
    want.channels = desired->channels;
    want.samples = desired->samples ? desired->samples : 1024;
    if (desired->callback) {
        s_user.store(desired->userdata, std::memory_order_relaxed);
        s_callback.store(desired->callback, std::memory_order_release);
        want.callback = feed;
    }
    SDL_AudioSpec have;
    // No allowed changes: SDL converts to the device, so callers always see their own format.
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        s_callback.store(nullptr, std::memory_order_release);
        s_user.store(nullptr, std::memory_order_relaxed);
        return 0;
    }
    s_device = id;
    s_silence = have.silence;
    if (obtained) {
        std::memset(obtained, 0, sizeof(*obtained));
        obtained->freq = desired->freq;
        obtained->format = desired->format;
        obtained->channels = desired->channels;
        obtained->samples = desired->samples;
    }
    return id;
}

int psx_sdl_audio_resume(uint32_t) {
    if (!s_device) return -1;
    SDL_PauseAudioDevice(s_device, 0);
    return SDL_GetAudioDeviceStatus(s_device) == SDL_AUDIO_PLAYING ? 0 : -1;
}

void psx_sdl_audio_set_paused(uint32_t, int paused) {
    if (s_device) SDL_PauseAudioDevice(s_device, paused ? 1 : 0);
}

void psx_sdl_audio_close(uint32_t) {
    if (s_device) SDL_CloseAudioDevice(s_device);  // waits for the audio thread to finish
    s_device = 0;
    s_callback.store(nullptr, std::memory_order_release);
    s_user.store(nullptr, std::memory_order_relaxed);
}

void psx_sdl_audio_clear(void) {
    if (s_device) SDL_ClearQueuedAudio(s_device);
}

uint32_t psx_sdl_audio_queued_size(void) { return s_device ? SDL_GetQueuedAudioSize(s_device) : 0; }

int psx_sdl_audio_queue(uint32_t, const void* data, uint32_t bytes) {
    if (!s_device || !data) return -1;
    return SDL_QueueAudio(s_device, data, bytes) == 0 ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t) {
    if (s_device) SDL_LockAudioDevice(s_device);
}

void psx_sdl_audio_unlock(uint32_t) {
    if (s_device) SDL_UnlockAudioDevice(s_device);
}

}  // extern "C"
