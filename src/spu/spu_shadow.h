/* The high-quality SPU option: a floating-point shadow of the voice mix with cubic instead of
 * Gaussian interpolation, heard only while the audio verifier finds it tracking the canonical
 * mix, and never while CD or XA audio plays. */
#ifndef CVX_SPU_SPU_SHADOW_H
#define CVX_SPU_SPU_SHADOW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SpuShadowInfo {
    int32_t enabled;
    int32_t active; /* the shadow mix is what is heard */
    uint64_t fallbacks;
    float last_correlation;
    float last_ratio;
    float gain;
    char reason[160];
} SpuShadowInfo;

/* One voice of one tap frame. */
typedef struct SpuShadowVoice {
    int16_t s[4]; /* decoded samples idx-1 (not below 0), idx, idx+1, idx+2 (not above 27) */
    float t;      /* phase / 4096 */
    int16_t env;
    int16_t vol_l_half, vol_r_half;
    uint8_t sampled;
    uint8_t pad;
} SpuShadowVoice;

typedef struct SpuShadowFrame {
    SpuShadowVoice v[48];
    int16_t main_l_half, main_r_half;
    uint32_t enabled;
} SpuShadowFrame;

/* The setting; the decision is made again at the next query. PSX_AUDIO_SHADOW overrides it. */
void spu_shadow_set_enabled(int on);
int spu_shadow_enabled(void);
void spu_shadow_reset(void);
/* Judges one rendered chunk and, while the shadow is trusted, replaces its frames. */
void spu_shadow_process(int16_t* frames, int32_t count);
void spu_shadow_get_info(SpuShadowInfo* out);
const SpuShadowFrame* spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);

#ifdef __cplusplus
}
#endif

#endif
