// The host audio ring: polyphase windowed-sinc resampler with a fill-steering rate controller.
#include "host/audio_ring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Time for the gain to cross its whole 0 to 1 range. At 48,000 Hz that is 144 frames, so rab_pull
// changes the gain by 1/144 a frame.
constexpr double kRampMs = 3.0;

double clampd(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

void design_filter(RabBuffer* r) {
    const RabConfig& c = r->config;
    const int half = r->half_taps;
    // The cutoff is relative to the input's Nyquist frequency. When the output is slower it
    // shrinks with the ratio so that nothing folds back: 48,000 to 44,100 gives 0.92 * 0.91875 =
    // 0.845, while 44,100 to 48,000 stays at 0.92.
    const double cutoff = c.input_rate > c.output_rate ? 0.92 * c.output_rate / c.input_rate : 0.92;
    for (int j = 0; j < c.phases; ++j) {
        float* row = r->filter + static_cast<size_t>(j) * c.taps;
        double sum = 0;
        for (int k = 0; k < c.taps; ++k) {
            // Distance of tap k from the read position, in input frames. With 32 taps, phase 0
            // spans -15 to 16, and row j shifts that by j / phases. rab_pull relies on this layout
            // when it picks its first frame.
            const double x = (k + 1 - half) - static_cast<double>(j) / c.phases;
            const double u = x / half;
            // Blackman window: 0.42 + 0.5 + 0.08 = 1 at the centre and 0 at both ends, so the
            // kernel fades out instead of being cut off.
            const double window =
                (u > -1 && u < 1) ? 0.42 - 0.5 * std::cos(M_PI * (u + 1)) + 0.08 * std::cos(2 * M_PI * (u + 1)) : 0.0;
            const double a = M_PI * x * cutoff;
            // At the centre the sinc is 0 / 0, so its limit, the cutoff itself, is used.
            const double kernel = std::fabs(x * cutoff) < 1e-9 ? cutoff : cutoff * std::sin(a) / a;
            row[k] = static_cast<float>(window * kernel);
            sum += row[k];
        }
        // Unit gain in every phase, so a constant passes unchanged whatever the position.
        if (sum > 1e-12)
            for (int k = 0; k < c.taps; ++k) row[k] = static_cast<float>(row[k] / sum);
    }
}

int16_t to_s16(double v) {
    // The scale mirrors the division in rab_push. Full scale 1.0 would become 32768, one more than
    // int16_t holds, and the filter can overshoot, so the clamp must come before the cast.
    const double s = clampd(v * 32768.0, -32768.0, 32767.0);
    return static_cast<int16_t>(std::lround(s));
}

}  // namespace

extern "C" {

void rab_config_defaults(RabConfig* c) {
    if (!c) return;
    c->channels = 2;
    c->input_rate = 48000;
    c->output_rate = 48000;
    c->taps = 32;
    c->phases = 512;
    c->target_ms = 180;
    c->high_mark_ms = 280;
    // With these defaults the correction reaches its 0.005 limit at a smoothed relative error of
    // 0.25, which is 45 ms away from the 180 ms target.
    c->kp = 0.02;
    c->ki = 0;
    c->correction_limit = 0.005;
    c->smoothing_ms = 75;
    c->slew_pct_per_s = 0.75;
    c->dead_band_ms = 1.0;
    c->reserved0 = 12.0;
    c->reserved1 = 235.0;
}

int rab_init(RabBuffer* r, const RabConfig* c) {
    if (!r || !c) return RAB_ERR_NULL;
    if (c->channels != 1 && c->channels != 2) return RAB_ERR_CHANNELS;
    if (c->taps < 4 || (c->taps & 1)) return RAB_ERR_TAPS;
    if (c->phases < 16) return RAB_ERR_PHASES;
    // Written as negated comparisons so that a NaN rate is refused as well.
    if (!(c->input_rate > 0) || !(c->output_rate > 0)) return RAB_ERR_RATE;
    r->config = *c;
    r->half_taps = c->taps / 2;
    r->filter = static_cast<float*>(std::malloc(sizeof(float) * static_cast<size_t>(c->phases) * c->taps));
    if (!r->filter) return RAB_ERR_FILTER_ALLOC;
    // The store holds at least 40 ms more than the target. The defaults give max(220, 280) = 280
    // ms, which is 13,440 frames at 48,000 Hz, plus 34 for the filter taps and rounding.
    const double span_ms = std::max(40.0 + c->target_ms, c->high_mark_ms);
    r->capacity = static_cast<int64_t>(span_ms * c->input_rate / 1000.0) + c->taps + 2;
    r->samples = static_cast<float*>(std::calloc(static_cast<size_t>(r->capacity) * c->channels, sizeof(float)));
    if (!r->samples) {
        std::free(r->filter);
        r->filter = nullptr;
        return RAB_ERR_STORE_ALLOC;
    }
    design_filter(r);
    r->write_pos.store(0, std::memory_order_relaxed);
    // Starts far enough in that the filter's first tap lands on frame 0. With 32 taps that is
    // position 15, and F + 1 - 16 = 0.
    r->read_pos.store(r->half_taps - 1, std::memory_order_relaxed);
    r->step = c->input_rate / c->output_rate;
    r->smoothed_error = r->correction = r->integral = 0;
    r->gain = 0;
    r->primed.store(0, std::memory_order_relaxed);
    r->last_out[0] = r->last_out[1] = 0;
    r->fade_origin[0] = r->fade_origin[1] = 0;
    r->fade_remaining = r->fade_length = 0;
    r->frames_pushed.store(0, std::memory_order_relaxed);
    r->frames_pulled.store(0, std::memory_order_relaxed);
    r->underruns.store(0, std::memory_order_relaxed);
    r->overflow_frames.store(0, std::memory_order_relaxed);
    r->fill_ms.store(0, std::memory_order_relaxed);
    // Publishes the set-up ring to a reader that later acquires write_pos.
    r->last_correction.store(0, std::memory_order_release);
    return RAB_OK;
}

void rab_free(RabBuffer* r) {
    if (!r) return;
    std::free(r->filter);
    std::free(r->samples);
    r->filter = nullptr;
    r->samples = nullptr;
}

double rab_fill_ms(const RabBuffer* r) {
    const double w = static_cast<double>(r->write_pos.load(std::memory_order_acquire));
    // The difference is negative in a fresh ring, where the read position starts ahead of the
    // write position, so it is clamped to 0 below.
    const double d = w - r->read_pos.load(std::memory_order_acquire);
    return std::max(0.0, d) * 1000.0 / r->config.input_rate;
}

void rab_push(RabBuffer* r, const int16_t* samples, int32_t frames) {
    if (!r || !r->samples || !samples || frames <= 0) return;
    const int ch = r->config.channels;
    uint64_t w = r->write_pos.load(std::memory_order_relaxed);
    double rd = r->read_pos.load(std::memory_order_relaxed);
    uint64_t overflow = 0;
    for (int32_t i = 0; i < frames; ++i) {
        // A full store moves the reader on by one whole frame for each new one. The fractional
        // part of the position is kept, so the filter phase does not jump.
        if (static_cast<double>(w) - rd >= static_cast<double>(r->capacity - 1)) {
            rd += 1;
            ++overflow;
        }
        float* slot = r->samples + static_cast<size_t>(w % static_cast<uint64_t>(r->capacity)) * ch;
        const bool fading = r->fade_remaining > 0;
        // After rab_resume_after_sink the first pushed frame has mix 0 and equals the fade origin.
        // With a length of 144 the last faded frame has mix 143/144, and the next one passes
        // unchanged.
        const double mix = fading ? 1.0 - static_cast<double>(r->fade_remaining) / r->fade_length : 1.0;
        for (int c = 0; c < ch; ++c) {
            float v = static_cast<float>(samples[i * ch + c] / 32768.0);
            if (fading) v = static_cast<float>((v - r->fade_origin[c]) * mix + r->fade_origin[c]);
            slot[c] = v;
        }
        if (fading) --r->fade_remaining;
        ++w;
    }
    // The read position belongs to rab_pull and is written here only when frames were dropped.
    // That shared write is one reason why push and pull must not overlap.
    if (overflow) {
        r->read_pos.store(rd, std::memory_order_release);
        r->overflow_frames.fetch_add(overflow, std::memory_order_relaxed);
    }
    // The samples are stored before the position that makes them visible.
    r->write_pos.store(w, std::memory_order_release);
    r->frames_pushed.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
}

// Measures the fill once, trims the step from it, then produces each frame either by filtering at
// the read position or by holding the last frame while the gain falls. The caller gets a full
// block even when the store is dry.
int32_t rab_pull(RabBuffer* r, int16_t* out, int32_t frames) {
    if (!r || !out || frames <= 0) return frames > 0 ? frames : 0;
    const RabConfig& c = r->config;
    const int ch = c.channels;
    if (!r->samples || !r->filter) {
        std::fill(out, out + static_cast<size_t>(frames) * ch, int16_t{0});
        return frames;
    }
    // Pairs with the release store in rab_push, so the samples before this position are visible
    // here.
    const uint64_t w = r->write_pos.load(std::memory_order_acquire);
    double rd = r->read_pos.load(std::memory_order_relaxed);

    // Rate control, once per request.
    const double fill = std::max(0.0, static_cast<double>(w) - rd) * 1000.0 / c.input_rate;
    r->fill_ms.store(fill, std::memory_order_relaxed);
    int32_t primed = r->primed.load(std::memory_order_relaxed);
    // Playback starts only at the full target. With the defaults that takes 8,640 frames beyond
    // the starting read position of 15.
    if (!primed && fill >= c.target_ms) primed = 1;
    double dt = frames * 1000.0 / c.output_rate;
    // Bounds how far a single request can move the smoothing and the slew, however small or large
    // it is. 480 frames at 48,000 Hz count as 10 ms.
    dt = dt < 0.1 ? 0.1 : std::min(dt, 100.0);
    const double dts = dt / 1000.0;
    // The error is relative to the target: a fill of 200 ms against 180 gives 20 / 180 = 0.11, and
    // 180.5 ms lies inside the dead band and gives 0.
    const double err = (fill > c.target_ms - c.dead_band_ms && fill < c.target_ms + c.dead_band_ms)
                           ? 0.0
                           : (fill - c.target_ms) / c.target_ms;
    // One-pole smoothing. A 10 ms request with a 75 ms constant closes 10 / 85, about 12 percent,
    // of the gap.
    r->smoothed_error += dt / (c.smoothing_ms + dt) * (err - r->smoothed_error);
    const double lim = c.correction_limit;
    double v = c.kp * r->smoothed_error + r->integral;
    // Anti-windup: the integral only grows while it is not pushing further into the limit.
    if ((v >= -lim && v <= lim) || (v > lim && r->smoothed_error < 0) || (v < -lim && r->smoothed_error > 0))
        r->integral = clampd(r->integral + r->smoothed_error * c.ki * dts, -lim, lim);
    v = clampd(v, -lim, lim);
    // At 0.75 percent per second a 10 ms request may change the correction by at most 0.000075, so
    // the pitch glides rather than jumps.
    const double max_step = c.slew_pct_per_s / 100.0 * dts;
    r->correction += clampd(v - r->correction, -max_step, max_step);
    r->last_correction.store(r->correction, std::memory_order_relaxed);
    // A fill above the target makes the correction positive. The step then grows, input is used up
    // faster and the fill sinks back.
    r->step = c.input_rate / c.output_rate * (1.0 + r->correction);

    const int half = r->half_taps;
    const int taps = c.taps;
    const uint64_t cap = static_cast<uint64_t>(r->capacity);
    const double ramp = 1.0 / (c.output_rate * kRampMs / 1000.0);
    uint64_t underruns = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const double fl = std::floor(rd);
        const auto F = static_cast<uint64_t>(fl);
        float val[2] = {r->last_out[0], r->last_out[1]};
        // The newest frame the filter touches is F + half, so it must already be written.
        if (primed && F + half < w) {
            // The limit keeps the row index valid should the product round up to the number of
            // phases.
            const int phase = std::min(static_cast<int>((rd - fl) * c.phases), c.phases - 1);
            const float* coef = r->filter + static_cast<size_t>(phase) * taps;
            const uint64_t first = F + 1 - half;
            for (int cc = 0; cc < ch; ++cc) {
                float acc = 0;
                for (int k = 0; k < taps; ++k) acc += r->samples[((first + k) % cap) * ch + cc] * coef[k];
                val[cc] = acc;
            }
            r->last_out[0] = val[0];
            r->last_out[1] = val[1];
            rd += r->step;
            r->gain = std::min(1.0, r->gain + ramp);
        } else {
            // Hold the last frame and ramp down; a dry store waits for the full target again.
            if (primed) {
                // Counted once per dry spell, because clearing primed sends the following frames
                // past this branch. The read position stays put meanwhile.
                ++underruns;
                primed = 0;
            }
            r->gain = std::max(0.0, r->gain - ramp);
        }
        for (int cc = 0; cc < ch; ++cc) out[i * ch + cc] = to_s16(val[cc] * r->gain);
    }
    r->primed.store(primed, std::memory_order_relaxed);
    if (underruns) r->underruns.fetch_add(underruns, std::memory_order_relaxed);
    r->read_pos.store(rd, std::memory_order_release);
    r->frames_pulled.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
    return frames;
}

void rab_resume_after_sink(RabBuffer* r) {
    if (!r || !r->samples) return;
    const uint64_t w = r->write_pos.load(std::memory_order_relaxed);
    const double rd = r->read_pos.load(std::memory_order_relaxed);
    const int ch = r->config.channels;
    if (r->primed.load(std::memory_order_relaxed) && static_cast<uint64_t>(std::floor(rd)) + r->half_taps < w) {
        if (w >= 1) {
            const float* last = r->samples + static_cast<size_t>((w - 1) % static_cast<uint64_t>(r->capacity)) * ch;
            r->fade_origin[0] = last[0];
            r->fade_origin[1] = ch > 1 ? last[1] : last[0];
            // At least one frame, because rab_push divides by the length.
            r->fade_length = r->fade_remaining = std::max(1, static_cast<int>(0.003 * r->config.input_rate));
        }
    } else {
        // Too little input is left to continue, so the next pull fades out and waits for the
        // target, without counting an underrun.
        r->primed.store(0, std::memory_order_relaxed);
        r->fade_remaining = 0;
    }
    // The controller starts again from the plain rate ratio, while the gain and the read position
    // carry on.
    r->smoothed_error = r->correction = r->integral = 0;
    r->step = r->config.input_rate / r->config.output_rate;
}

void rab_get_stats(const RabBuffer* r, RabStats* s) {
    if (!r || !s) return;
    s->frames_pushed = r->frames_pushed.load(std::memory_order_relaxed);
    s->frames_pulled = r->frames_pulled.load(std::memory_order_relaxed);
    s->underruns = r->underruns.load(std::memory_order_relaxed);
    s->overflow_frames = r->overflow_frames.load(std::memory_order_relaxed);
    s->fill_ms = r->fill_ms.load(std::memory_order_relaxed);
    s->last_correction = r->last_correction.load(std::memory_order_relaxed);
}

}  // extern "C"
