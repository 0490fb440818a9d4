// The audio verifier. A verdict is made from 1,024 points of the four envelope followers taken
// every 64th frame (about 1.49 s of audio): the level ratio and, across small lags, the best
// Pearson correlation of the contours.
#include "spu/audio_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Turns two stereo streams, fed frame by frame, into an occasional good or bad verdict and keeps
// the switch state that follows from it. Samples pass through the followers into the point arrays;
// a full window goes to analyse, which measures it and hands the outcome to good or bad. Those two
// alone move the active flag and its counters. All state lives in the caller's record, which must
// be initialised before the first frame.
static_assert(sizeof(ShadowVerifier) == 16632, "verifier record layout");

namespace {

constexpr int kN = SHADOW_VERIFIER_POINTS;
constexpr int kMaxLag = 56;

// Pearson correlation of canonical points 56.. and shadow points 56-k..; false when a window is flat.
bool pearson(const ShadowVerifier* v, int ch, int k, double* out) {
    // With 1,024 points and a largest lag of 56, every lag compares 968 pairs, and shadow index 56
    // - k never goes below 0. The lag only lets the shadow contour run ahead of the canonical one.
    const int n = kN - kMaxLag;
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) {
        ma += v->canon[kMaxLag + i][ch];
        mb += v->shadow[kMaxLag - k + i][ch];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < n; ++i) {
        const double a = v->canon[kMaxLag + i][ch] - ma, b = v->shadow[kMaxLag - k + i][ch] - mb;
        sab += a * b;
        saa += a * a;
        sbb += b * b;
    }
    // Keeps the division below away from zero; on false, out is left unwritten.
    if (saa <= 1e-12 || sbb <= 1e-12) return false;
    *out = sab / std::sqrt(saa * sbb);
    return true;
}

int good(ShadowVerifier* v) {
    if (!v->active) {
        if (++v->good_count >= v->required) {
            v->active = 1;
            v->bad_count = 0;
        }
    } else if (v->bad_count > 0) {
        // While active, a good window cancels one bad one: bad, bad, good, bad, bad counts 1, 2,
        // 1, 2, 3 and falls back.
        --v->bad_count;
    }
    return 1;
}

int bad(ShadowVerifier* v, double corr, double ratio) {
    if (!v->active) {
        // While inactive, one bad window restarts the count, so the required good verdicts may
        // have no bad one between them.
        v->good_count = 0;
    } else if (++v->bad_count >= 3) {
        std::snprintf(v->reason, sizeof v->reason,
                      "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)", corr,
                      ratio);
        // Successive fallbacks raise the requirement 1, 2, 4, 8, 16, where it stays.
        v->required = v->required * 2 > 16 ? 16 : v->required * 2;
        v->active = 0;
        v->good_count = 0;
        v->bad_count = 0;
        ++v->fallbacks;
    }
    return 2;
}

int analyse(ShadowVerifier* v) {
    double mc[2] = {0, 0}, ms[2] = {0, 0};
    for (int i = 0; i < kN; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            mc[ch] += v->canon[i][ch];
            ms[ch] += v->shadow[i][ch];
        }
    for (int ch = 0; ch < 2; ++ch) {
        mc[ch] /= kN;
        ms[ch] /= kN;
    }
    const double level = (mc[0] + mc[1]) / 2;
    // Leaves before the ratio divides by this level, and leaves the counters and last measurements
    // as they were.
    if (level < 0.002) return 0;  // too quiet to judge
    const double ratio = ((ms[0] + ms[1]) / 2) / level;
    double var[2] = {0, 0};
    for (int i = 0; i < kN; ++i)
        for (int ch = 0; ch < 2; ++ch) {
            const double d = v->canon[i][ch] - mc[ch];
            var[ch] += d * d;
        }
    // A flat canonical contour has no shape to correlate, so the level ratio alone decides.
    const bool steady = var[0] / kN <= 1e-10 && var[1] / kN <= 1e-10;
    double corr = 0;
    bool have = false;
    if (steady) {
        corr = 1.0;
        have = true;
    } else {
        for (int k = 0; k <= kMaxLag; k += 2) {
            double sum = 0;
            int used = 0;
            for (int ch = 0; ch < 2; ++ch) {
                double r;
                if (pearson(v, ch, k, &r)) {
                    sum += r;
                    ++used;
                }
            }
            if (!used) continue;
            // Averages only the channels that could be measured, so a flat channel does not pull
            // the result down.
            const double lag = sum / used;
            if (!have || lag > corr) corr = lag;
            have = true;
        }
        if (!have) corr = 0;
    }
    v->last_correlation = static_cast<float>(corr);
    v->last_ratio = static_cast<float>(ratio);
    v->uncorrelated = 0;
    if (!v->calibrated && (steady || corr >= 0.7)) {
        if (ratio < 0.2 || ratio > 5.0) return bad(v, corr, ratio);
        if (ratio >= 0.85 && ratio <= 1.15) return good(v);
        if (v->calib_attempts < 6) {
            // Three rolling slots: a fourth attempt overwrites the first.
            v->calib_ratios[v->calib_attempts % 3] = static_cast<float>(ratio);
            ++v->calib_attempts;
            if (v->calib_attempts >= 3) {
                const double m = (v->calib_ratios[0] + v->calib_ratios[1] + v->calib_ratios[2]) / 3.0;
                bool close = m > 0;
                for (float r : v->calib_ratios) close = close && std::fabs(r - m) <= 0.1 * m;
                if (close) {
                    // Three ratios near 0.5 turn a gain of 1.0 into 2.0.
                    double gain = v->gain / m;
                    gain = gain < 0.25 ? 0.25 : (gain > 4.0 ? 4.0 : gain);
                    v->gain = static_cast<float>(gain);
                    v->calibrated = 1;
                }
            }
            return 0;
        }
        // Reached once six attempts have found no agreement; the wider band then applies.
        return (ratio >= 0.55 && ratio <= 1.6) ? good(v) : bad(v, corr, ratio);
    }
    if (ratio < 0.55 || ratio > 1.6) return bad(v, corr, ratio);
    if (steady || corr >= 0.5) return good(v);
    // Marks a window whose level passed but whose contour did not.
    v->uncorrelated = 1;
    return bad(v, corr, ratio);
}

}  // namespace

extern "C" {

void shadow_verifier_init(ShadowVerifier* v) {
    if (!v) return;
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    // Must not stay 0, since doubling would never raise it.
    v->required = 1;
}

int shadow_verifier_judge(ShadowVerifier* v, float cl, float cr, float sl, float sr) {
    if (!v) return 0;
    const float x[4] = {std::fabs(cl), std::fabs(cr), std::fabs(sl), std::fabs(sr)};
    for (int i = 0; i < 4; ++i) v->env[i] += (x[i] - v->env[i]) * 0.0075f;
    if (++v->decimation < 64) return 0;
    v->decimation = 0;
    v->canon[v->point_count][0] = v->env[0];
    v->canon[v->point_count][1] = v->env[1];
    v->shadow[v->point_count][0] = v->env[2];
    v->shadow[v->point_count][1] = v->env[3];
    if (++v->point_count < static_cast<uint32_t>(kN)) return 0;
    v->point_count = 0;  // points are discarded after every analysis
    return analyse(v);
}

}  // extern "C"
