/* The audio verifier: judges, from loudness contours, whether the high-quality shadow mix still
 * tracks the sample-exact ("canonical") SPU mix, with calibration of a level gain and a
 * fallback that doubles the good verdicts needed to come back. */
#ifndef CVX_SPU_AUDIO_SHADOW_H
#define CVX_SPU_AUDIO_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHADOW_VERIFIER_POINTS 1024

typedef struct ShadowVerifier {
    float env[4]; /* followers: canonical L, R, shadow L, R */
    float canon[SHADOW_VERIFIER_POINTS][2];
    float shadow[SHADOW_VERIFIER_POINTS][2];
    uint32_t point_count;
    uint32_t decimation;
    uint32_t bad_count;
    float gain;
    uint8_t calibrated;
    float calib_ratios[3];
    uint32_t calib_attempts;
    uint8_t active;
    uint32_t required;
    uint32_t good_count;
    uint64_t fallbacks;
    char reason[160];
    float last_correlation;
    float last_ratio;
    uint8_t uncorrelated;
} ShadowVerifier;

void shadow_verifier_init(ShadowVerifier* v);
/* One frame (full scale 1.0): 0 no verdict, 1 good, 2 not good. */
int shadow_verifier_judge(ShadowVerifier* v, float canon_l, float canon_r, float shadow_l, float shadow_r);

#ifdef __cplusplus
}
#endif

#endif
