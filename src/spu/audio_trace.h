/* The audio trace: four PCM taps (the SPU output, the CD input, the host output and the SPU's
 * voices-only mix), each keeping its last 4,194,304 stereo frames with running statistics, and
 * one ring of audio events. Always on; nothing is allocated. Tap 2 is written by the SDL audio
 * thread, everything else by the emulation thread; readers are diagnostics and accept a frame
 * being overwritten while they look. */
#ifndef CVX_SPU_AUDIO_TRACE_H
#define CVX_SPU_AUDIO_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_TRACE_TAP_FRAMES 0x400000u
#define AUDIO_TRACE_EVENTS 0x80000u

typedef struct AudioTraceEvent {
    uint64_t seq;
    uint64_t tap0_frames;
    uint32_t frame;
    uint32_t kind;
    uint32_t value;
    uint32_t aux;
} AudioTraceEvent;

typedef struct AudioTraceStats {
    uint64_t frames[4];
    uint64_t nonzero[4];
    uint64_t audible[4];
    uint32_t peak[4];
    uint64_t pump_calls;
    uint64_t pump_skips;
    uint64_t underruns;
    uint32_t queue_hiwater;
    uint32_t queue_lowater; /* 0 until the first pump sample */
    uint64_t mutes;
    uint64_t unmutes;
    uint64_t events;
} AudioTraceStats;

void audio_trace_init(void);
void audio_trace_set_tap_rate(uint32_t tap, uint32_t rate);
uint32_t audio_trace_tap_rate(uint32_t tap);
void audio_trace_note_frame(uint32_t frame);
/* Appends interleaved 16-bit stereo frames to a tap. */
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int32_t count);
/* Kinds: 1 SPU write, 2 pump, 3 pump skip, 4 underrun, 5 mute, 6 unmute, 7 CD push,
 * 8/11 DMA to/from the SPU, 9 XA, 10 host pump. */
void audio_trace_event(uint32_t kind, int32_t value, uint32_t aux);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total(void);
/* The last min(count, retained) events, oldest first. */
uint32_t audio_trace_events_get(AudioTraceEvent* dst, uint32_t count);
/* Writes frames of a tap as a 16-bit stereo WAV file; the number of frames, or -1. */
int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start, int64_t count);

#ifdef __cplusplus
}
#endif

#endif
