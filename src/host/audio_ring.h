/* The host audio ring: a resampling FIFO between the emulated SPU (pushed on the main thread at
 * 44,100 Hz) and the sound device (pulled on SDL's audio thread at the device's rate). A
 * windowed-sinc polyphase filter reads the stored input at a fractional position whose step a
 * rate controller trims, so the fill stays at a target latency although the two clocks drift;
 * starts and stops are 3 ms gain ramps instead of clicks.
 *
 * The caller owns the record. Push, pull and resume must not run at the same time (the host
 * holds the audio device lock around push and resume; SDL holds it around pull). The positions
 * and counters are atomics so statistics may be read without the lock, one pull old. */
#ifndef CVX_HOST_AUDIO_RING_H
#define CVX_HOST_AUDIO_RING_H

#include <stdint.h>

#include <atomic>

extern "C" {

typedef struct RabConfig {
    int32_t channels;           /* 1 or 2, interleaved */
    double input_rate;          /* Hz of pushed frames */
    double output_rate;         /* Hz of pulled frames */
    int32_t taps;               /* filter length: even, at least 4 */
    int32_t phases;             /* sub-sample positions: at least 16 */
    double target_ms;           /* fill the controller steers to; playback starts there */
    double high_mark_ms;        /* sizes the store */
    double kp;                  /* gain on the smoothed relative fill error */
    double ki;                  /* integral gain per second (0: none) */
    double correction_limit;    /* bound on the ratio correction */
    double smoothing_ms;        /* time constant of the error smoothing */
    double slew_pct_per_s;      /* largest change of the correction per second of output */
    double dead_band_ms;        /* no error within this distance of the target */
    double reserved0;
    double reserved1;
} RabConfig;

typedef struct RabBuffer {
    RabConfig config;
    int32_t half_taps;
    float* filter;  /* phases x taps, phase-major, each phase of unit gain */
    float* samples; /* capacity x channels, values in [-1, 1) */
    int64_t capacity;
    std::atomic<uint64_t> write_pos; /* frames ever written; frame n at slot n % capacity */
    std::atomic<double> read_pos;    /* fractional input position of the next output frame */
    double step;
    double smoothed_error;
    double correction;
    double integral;
    double gain;
    std::atomic<int32_t> primed;
    float last_out[2];
    float fade_origin[2];
    int32_t fade_remaining;
    int32_t fade_length;
    std::atomic<uint64_t> frames_pushed;
    std::atomic<uint64_t> frames_pulled;
    std::atomic<uint64_t> underruns;
    std::atomic<uint64_t> overflow_frames;
    std::atomic<double> fill_ms;
    std::atomic<double> last_correction;
} RabBuffer;

typedef struct RabStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underruns;
    uint64_t overflow_frames;
    double fill_ms;
    double last_correction;
} RabStats;

enum {
    RAB_OK = 0,
    RAB_ERR_NULL = 1,
    RAB_ERR_CHANNELS = 2,
    RAB_ERR_TAPS = 3,
    RAB_ERR_PHASES = 4,
    RAB_ERR_RATE = 5,
    RAB_ERR_FILTER_ALLOC = 6,
    RAB_ERR_STORE_ALLOC = 7
};

void rab_config_defaults(RabConfig* config);
/* Sets the ring up empty, not primed, with gain 0. The record's buffers are not freed first:
 * call rab_free before initialising a ring again. */
int rab_init(RabBuffer* ring, const RabConfig* config);
void rab_free(RabBuffer* ring);
double rab_fill_ms(const RabBuffer* ring);
/* Appends interleaved signed 16-bit frames; when the store is full the oldest frame goes. */
void rab_push(RabBuffer* ring, const int16_t* samples, int32_t frames);
/* Writes exactly `frames` interleaved 16-bit frames and returns `frames`. */
int32_t rab_pull(RabBuffer* ring, int16_t* out, int32_t frames);
/* Prepares the ring to continue after a stretch whose input was discarded. */
void rab_resume_after_sink(RabBuffer* ring);
void rab_get_stats(const RabBuffer* ring, RabStats* stats);

}  // extern "C"

#endif
