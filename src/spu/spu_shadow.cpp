// The shadow tap filled by the sample loop, the shadow render and its replacement of the
// canonical chunk.
#include "spu/spu_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env.h"
#include "spu/audio_shadow.h"
#include "spu/spu_cd_input.h"
#include "spu/spu_internal.h"

static_assert(sizeof(SpuShadowVoice) == 20, "tap voice layout");
static_assert(sizeof(SpuShadowFrame) == 968, "tap frame layout");
// The fields take 188 bytes (28 before the text, 160 of text); the 64-bit counter's alignment
// rounds that up to 192.
static_assert(sizeof(SpuShadowInfo) == 192, "info layout");

namespace {

SpuShadowFrame s_tap[cvx_spu::kChunkFrames];  // static: the render path never allocates
uint32_t s_tap_frames = 0;

// -1 means undecided; decide() then caches 0 or 1 until spu_shadow_set_enabled clears it.
int s_enabled = -1;
int s_cfg = 0;
int s_cd_bypass = 0;
uint64_t s_cd_consumed = 0;
float s_shadow_l[cvx_spu::kChunkFrames], s_shadow_r[cvx_spu::kChunkFrames];
ShadowVerifier s_verifier;
SpuShadowInfo s_info;

// The environment variable wins over the configured setting whenever it exists, even when empty,
// which means off.
int decide() {
    if (s_enabled < 0) {
        const auto e = cvx::platform::env_get("PSX_AUDIO_SHADOW");
        if (e) s_enabled = !e->empty() && std::strchr("1oOtTyY", (*e)[0]) != nullptr;
        else s_enabled = s_cfg;
    }
    return s_enabled;
}

}  // namespace

namespace cvx_spu {

bool g_shadow_tap_on = false;
uint32_t g_shadow_tap_frame = 0;

void shadow_tap_begin(uint32_t frames, bool) {
    g_shadow_tap_on = decide() != 0;
    // Both counts are reset before the early return, so a chunk rendered with the tap off cannot
    // be judged against frames of an earlier one.
    g_shadow_tap_frame = 0;
    s_tap_frames = 0;
    if (!g_shadow_tap_on) return;
    // Voices that record nothing must read as sampled 0, and frames without a main record as
    // disabled. frames may not exceed kChunkFrames.
    std::memset(s_tap, 0, frames * sizeof(SpuShadowFrame));
    s_tap_frames = frames;
}

// Writes into the frame g_shadow_tap_frame points at, which the sample loop must advance.
// sample_idx itself is not clamped and must be 0..27 here.
void shadow_tap_voice(int vi, const Voice& v) {
    SpuShadowVoice& r = s_tap[g_shadow_tap_frame].v[vi];
    const int idx = static_cast<int>(v.sample_idx);
    // Neighbours stop at the edges of the decoded block: at index 0 the first two samples are
    // equal, at 27 the last three are. The offset of 3 below skips the older samples kept in front
    // of the block.
    const int k0 = idx > 0 ? idx - 1 : 0, k2 = idx + 1 > 27 ? 27 : idx + 1, k3 = idx + 2 > 27 ? 27 : idx + 2;
    r.s[0] = v.smp[3 + k0];
    r.s[1] = v.smp[3 + idx];
    r.s[2] = v.smp[3 + k2];
    r.s[3] = v.smp[3 + k3];
    r.t = static_cast<float>(v.phase) / 4096.0f;
    r.env = v.env;
    const bool hw = vi < kHwVoices;
    const uint16_t* regs = hw ? &g.regs[vi * 8] : g.private_regs[vi - kHwVoices];
    // Volumes are halved here and divided by 16384 in the render, so 0x4000 stands for full
    // volume.
    r.vol_l_half = static_cast<int16_t>(effective_volume(regs[0], g.voice_env[vi][0]) >> 1);
    r.vol_r_half = static_cast<int16_t>(effective_volume(regs[1], g.voice_env[vi][1]) >> 1);
    r.sampled = 1;
}

void shadow_tap_main(uint32_t frame, int32_t ml, int32_t mr, bool enabled) {
    SpuShadowFrame& f = s_tap[frame];
    f.main_l_half = static_cast<int16_t>(ml >> 1);
    f.main_r_half = static_cast<int16_t>(mr >> 1);
    f.enabled = enabled ? 1u : 0u;
}

void shadow_chunk_end(int16_t* frames, uint32_t count) { spu_shadow_process(frames, static_cast<int32_t>(count)); }

void shadow_reset() { spu_shadow_reset(); }

}  // namespace cvx_spu

extern "C" {

void spu_shadow_set_enabled(int on) {
    s_cfg = on != 0;
    s_enabled = -1;
}

int spu_shadow_enabled(void) { return decide(); }

void spu_shadow_reset(void) {
    s_cd_bypass = 0;
    s_cd_consumed = 0;
    shadow_verifier_init(&s_verifier);
    std::memset(&s_info, 0, sizeof s_info);
    s_info.enabled = decide();
    s_info.gain = 1.0f;
}

void spu_shadow_process(int16_t* frames, int32_t count) {
    using namespace cvx_spu;
    if (!decide() || !frames || count <= 0) return;
    const uint64_t queued = spu_cd_audio_queued();
    const uint64_t consumed = spu_cd_audio_pushed() - queued;
    // Both tests are needed, since a queue can be filled and drained between two chunks. With
    // 1,000 pushed, none queued and 900 consumed last time, 1,000 differs from 900 and shows that
    // CD audio was used.
    if (queued != 0 || consumed != s_cd_consumed) {
        s_cd_consumed = consumed;
        // Control bit 0 lets CD audio into the mix. While it is clear the CD is not heard, so the
        // comparison can go on.
        if (ctrl() & 1u) {
            // Only the first chunk of a CD stretch resets the verifier and logs. Afterwards the
            // shadow has to prove itself from the start.
            if (!s_cd_bypass) {
                shadow_verifier_init(&s_verifier);
                s_info.active = 0;
                s_info.last_correlation = 0;
                s_info.last_ratio = 0;
                s_info.gain = 1.0f;
                std::snprintf(s_info.reason, sizeof s_info.reason, "%s", "CD/XA input uses the complete canonical mix");
                std::fputs("[spu_shadow] CD/XA input: canonical mix immediately\n", stderr);
            }
            s_cd_bypass = 1;
            return;
        }
    }
    s_cd_bypass = 0;
    const uint32_t n = static_cast<uint32_t>(count) < s_tap_frames ? static_cast<uint32_t>(count) : s_tap_frames;
    // Read once, before judging, so one gain holds for the whole chunk; what the verifier changes
    // below counts from the next chunk.
    const float gain = s_verifier.gain;
    for (uint32_t i = 0; i < n; ++i) {
        const SpuShadowFrame& f = s_tap[i];
        if (!f.enabled) {
            s_shadow_l[i] = s_shadow_r[i] = 0;
            continue;
        }
        float sl = 0, sr = 0;
        for (const SpuShadowVoice& v : f.v) {
            if (v.sampled != 1) continue;
            const float s0 = v.s[0], s1 = v.s[1], s2 = v.s[2], s3 = v.s[3], t = v.t;
            // Catmull-Rom cubic, giving s1 at t = 0 and s2 at t = 1. Samples 0, 100, 100, 0 at t =
            // 0.5 give a = 0, b = -50, c = 50 and y = 112.5: it can overshoot its neighbours, one
            // reason for the clamp at the end.
            const float a = -0.5f * s0 + 1.5f * s1 - 1.5f * s2 + 0.5f * s3;
            const float b = s0 - 2.5f * s1 + 2.0f * s2 - 0.5f * s3;
            const float c = -0.5f * s0 + 0.5f * s2;
            float y = ((a * t + b) * t + c) * t + s1;
            y = y * static_cast<float>(v.env) / 32768.0f;
            sl += static_cast<float>(v.vol_l_half) / 16384.0f * y;
            sr += static_cast<float>(v.vol_r_half) / 16384.0f * y;
        }
        s_shadow_l[i] = static_cast<float>(f.main_l_half) / 16384.0f * sl * gain / 32768.0f;
        s_shadow_r[i] = static_cast<float>(f.main_r_half) / 16384.0f * sr * gain / 32768.0f;
    }
    // Taken before the judging loop, so that a fall from active to inactive within this chunk can
    // be noticed and logged.
    const bool was_active = s_verifier.active;
    for (uint32_t i = 0; i < n; ++i)
        shadow_verifier_judge(&s_verifier, frames[2 * i] / 32768.0f, frames[2 * i + 1] / 32768.0f, s_shadow_l[i],
                              s_shadow_r[i]);
    s_info.enabled = 1;
    s_info.active = s_verifier.active;
    s_info.fallbacks = s_verifier.fallbacks;
    s_info.last_correlation = s_verifier.last_correlation;
    s_info.last_ratio = s_verifier.last_ratio;
    s_info.gain = s_verifier.gain;
    if (was_active && !s_verifier.active && s_verifier.reason[0]) {
        std::snprintf(s_info.reason, sizeof s_info.reason, "%s", s_verifier.reason);
        std::fprintf(stderr, "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 %s\n", s_verifier.reason);
        s_verifier.reason[0] = '\0';
    }
    // Judging has to finish before any frame is replaced, otherwise the shadow would be compared
    // with itself. While inactive, the canonical frames stay as they were.
    if (!s_verifier.active) return;
    for (uint32_t i = 0; i < n; ++i) {
        // Clamped before the conversion, because casting a float outside the 16-bit range is
        // undefined.
        const float v[2] = {s_shadow_l[i] * 32768.0f, s_shadow_r[i] * 32768.0f};
        for (int ch = 0; ch < 2; ++ch)
            frames[2 * i + ch] = v[ch] > 32767.0f ? 32767 : (v[ch] < -32768.0f ? -32768 : static_cast<int16_t>(v[ch]));
    }
}

void spu_shadow_get_info(SpuShadowInfo* out) {
    if (out) std::memcpy(out, &s_info, sizeof s_info);
}

// The same static buffer every time: the next tapped chunk overwrites it, and only the first
// spu_shadow_tap_count() frames belong to the last one.
const SpuShadowFrame* spu_shadow_tap_buffer(void) { return s_tap; }
uint32_t spu_shadow_tap_count(void) { return s_tap_frames; }

}  // extern "C"
