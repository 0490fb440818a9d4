// The high-quality shadow mix switch, the audio verifier and the CD bypass.
#include "spu_fixture.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "spu/audio_shadow.h"
#include "spu/spu_cd_input.h"
#include "spu/spu_shadow.h"

using namespace spu_test;

namespace {

// A null env means the variable is unset and the setting decides. Otherwise the variable wins in
// both directions: "yes" turns the switch on over setting 0, and "0" turns it off over setting 1.
TEST(SpuShadowSwitch, EnvironmentOverridesTheSetting) {
    struct Case {
        const char* env;
        int setting;
        int expect;
    };
    const Case cases[] = {{nullptr, 1, 1}, {nullptr, 0, 0}, {"yes", 0, 1}, {"0", 1, 0},
                          {"on", 0, 1},    {"Off", 0, 1},   {"true", 0, 1}, {"", 1, 0}, {"nope", 1, 0}};
    for (const Case& c : cases) {
        // The unset branch matters because the environment belongs to the process: without it a
        // value from an earlier case would still override the setting.
        if (c.env) setenv("PSX_AUDIO_SHADOW", c.env, 1);
        else unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(c.setting);
        EXPECT_EQ(spu_shadow_enabled(), c.expect) << (c.env ? c.env : "(unset)") << "/" << c.setting;
    }
    // The last case leaves a value that forces the switch off. Left in place, it would override
    // the tests below that enable the shadow with setting 1.
    unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(0);
}

// An amplitude-modulated tone: the contour varies, so correlation is measurable.
float tone(uint64_t i) {
    // The envelope swings between 0.1 and 0.5 over 30,000 samples, so a window of 65,536 frames
    // sees a little over two full swings.
    const double a = 0.3 + 0.2 * std::sin(static_cast<double>(i) * 2 * M_PI / 30000.0);
    return static_cast<float>(a * std::sin(static_cast<double>(i) * 2 * M_PI / 100.0));
}

// Feeds one verdict window (65,536 frames) and returns its verdict.
int window(ShadowVerifier* v, uint64_t* t, float factor, bool use_gain, bool scramble = false) {
    int verdict = 0;
    // The index advances through the pointer, so the next window continues the tone where this one
    // stopped.
    for (int k = 0; k < 65536; ++k, ++*t) {
        const float c = tone(*t);
        // Scrambling reads the tone at seven times the index, which speeds up carrier and envelope
        // alike. With use_gain the verifier's own current gain is applied to the shadow samples,
        // closing the calibration loop.
        float s = (scramble ? tone(*t * 7 + 12345) : c) * factor * (use_gain ? v->gain : 1.0f);
        const int r = shadow_verifier_judge(v, c, c, s, s);
        if (r) verdict = r;
    }
    return verdict;
}

// The reference pair stays near zero while the shadow pair is loud. Three windows' worth of such
// frames must still give no verdict.
TEST(AudioVerifier, SilenceNeverJudges) {
    ShadowVerifier* v = new ShadowVerifier;
    shadow_verifier_init(v);
    for (int k = 0; k < 65536 * 3; ++k) ASSERT_EQ(shadow_verifier_judge(v, 0.001f, 0.0f, 0.5f, 0.5f), 0);
    delete v;
}

// The gain settles near 1 / 0.7 = 1.43 while three windows return 0. The corrected level is then
// 0.7 * 1.43 = 1.0, and the fourth window passes.
TEST(AudioVerifier, ConstantLevelFactorCalibratesThenPasses) {
    ShadowVerifier* v = new ShadowVerifier;
    shadow_verifier_init(v);
    uint64_t t = 0;
    for (int w = 0; w < 3; ++w) EXPECT_EQ(window(v, &t, 0.7f, true), 0) << w;
    EXPECT_TRUE(v->calibrated);
    EXPECT_NEAR(v->gain, 1.0 / 0.7, 0.02);
    EXPECT_EQ(window(v, &t, 0.7f, true), 1);
    EXPECT_TRUE(v->active);
    delete v;
}

TEST(AudioVerifier, ThreeBadVerdictsFallBackAndDoubleTheRequirement) {
    ShadowVerifier* v = new ShadowVerifier;
    shadow_verifier_init(v);
    uint64_t t = 0;
    ASSERT_EQ(window(v, &t, 1.0f, false), 1);
    ASSERT_TRUE(v->active);
    // The gain is not applied here, so the verifier sees the raw ratio of 0.15. Two bad verdicts
    // leave the shadow active and the third drops it.
    EXPECT_EQ(window(v, &t, 0.15f, false), 2);
    EXPECT_EQ(window(v, &t, 0.15f, false), 2);
    EXPECT_TRUE(v->active);
    EXPECT_EQ(window(v, &t, 0.15f, false), 2);
    EXPECT_FALSE(v->active);
    EXPECT_EQ(v->fallbacks, 1u);
    EXPECT_EQ(v->required, 2u);
    const std::string reason = v->reason;
    EXPECT_NE(reason.find("level ratio 0.15"), std::string::npos) << reason;
    EXPECT_EQ(reason.rfind("shadow/canon correlation ", 0), 0u) << reason;
    // Two good verdicts are now needed.
    EXPECT_EQ(window(v, &t, 1.0f, false), 1);
    EXPECT_FALSE(v->active);
    EXPECT_EQ(window(v, &t, 1.0f, false), 1);
    EXPECT_TRUE(v->active);
    // An unrelated contour at the right level is judged uncorrelated.
    window(v, &t, 1.0f, false, true);
    EXPECT_TRUE(v->uncorrelated);
    delete v;
}

// The 5,000 queued frames outlast the 4,000 rendered. Rendering in two calls shows that the
// message is not repeated by the second.
TEST_F(SpuTest, CdInputBypassesTheShadowWithOneMessage) {
    spu_shadow_set_enabled(1);
    spu_init();
    wr(0x1AA, 0x8001);
    std::vector<int16_t> cd(2 * 5000, 100);
    spu_cd_audio_push(cd.data(), 5000);
    testing::internal::CaptureStderr();
    frames(3000);
    frames(1000);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[spu_shadow] CD/XA input: canonical mix immediately\n");
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_STREQ(info.reason, "CD/XA input uses the complete canonical mix");
    EXPECT_EQ(info.active, 0);
    spu_shadow_set_enabled(0);
}

TEST_F(SpuTest, ShadowTapRecordsTheSampledVoices) {
    spu_shadow_set_enabled(1);
    spu_init();
    int16_t smp[28];
    for (int i = 0; i < 28; ++i) smp[i] = static_cast<int16_t>(i * 10);
    const int16_t hist[3] = {};
    wr(0x1AA, 0x8000);
    wr(0x180, 0x2000);
    wr(0x20, 0x1000);
    place_voice(2, smp, hist, 5, 0x400, 0x7FFF);
    frames(2);
    ASSERT_EQ(spu_shadow_tap_count(), 2u);
    const SpuShadowFrame& f = spu_shadow_tap_buffer()[0];
    // The voice stands at sample 5, so the four taps run from sample 4 (40) to sample 7 (70). The
    // fraction is 0x400 / 0x1000 = 0.25.
    EXPECT_EQ(f.v[2].sampled, 1);
    EXPECT_EQ(f.v[2].s[0], 40);
    EXPECT_EQ(f.v[2].s[1], 50);
    EXPECT_EQ(f.v[2].s[3], 70);
    EXPECT_FLOAT_EQ(f.v[2].t, 0.25f);
    EXPECT_EQ(f.v[2].vol_l_half, 0x1000);
    EXPECT_EQ(f.v[0].sampled, 0);
    EXPECT_EQ(f.main_l_half, 0x2000);
    EXPECT_EQ(f.enabled, 1u);
    spu_shadow_set_enabled(0);
}

}  // namespace
