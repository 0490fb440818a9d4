// NCLIP: the console's signed area, and the exact-sign queries on top of it.
#include <gtest/gtest.h>

#include <array>

#include "gte/ws_gte_notes.h"
#include "gte/gte_correction.h"
#include "gte/gte_nclip.h"
#include "gte_test_util.h"
#include "widescreen/widescreen.h"

using namespace gte_test;

namespace {

int32_t nclip(Gte& g, int x0, int y0, int x1, int y1, int x2, int y2) {
    g.d(12, pair(x0, y0));
    g.d(13, pair(x1, y1));
    g.d(14, pair(x2, y2));
    g.run(cmd(kNCLIP));
    return g.ds(24);
}

}  // namespace

TEST(GteNclip, SignedAreaTable) {
    struct Case {
        int x0, y0, x1, y1, x2, y2;
        int32_t mac0;
        uint32_t flag;
    } cases[] = {
        {0, 0, 10, 0, 0, 10, 100, 0},
        {0, 0, 0, 10, 10, 0, -100, 0},
        {5, 5, 10, 10, 15, 15, 0, 0},  // collinear
        {-1024, -1024, 1023, -1024, -1024, 1023, 2047 * 2047, 0},
        {3, -7, -20, 4, 9, 13, 3 * (4 - 13) + -20 * (13 + 7) + 9 * (-7 - 4), 0},
        // 65535 * 65535 does not fit: bit 16 and the low 32 bits.
        {-32768, -32768, 32767, -32768, -32768, 32767, static_cast<int32_t>(0xFFFE0001u), bit(31) | bit(16)},
        {-32768, -32768, -32768, 32767, 32767, -32768, static_cast<int32_t>(0x0001FFFFu), bit(31) | bit(15)},
    };
    for (const Case& k : cases) {
        Gte g;
        g.c(31, 0x7FFFF000u);  // a command starts with FLAG 0
        EXPECT_EQ(nclip(g, k.x0, k.y0, k.x1, k.y1, k.x2, k.y2), k.mac0) << k.x1 << "," << k.y1;
        EXPECT_EQ(g.flag(), k.flag);
    }
}

TEST(GteNclip, ExactSignFallsBackToNativeSign) {
    gte_nclip_stats_reset();
    Gte g;
    EXPECT_EQ(nclip(g, 0, 0, 10, 0, 0, 10), 100);
    // Without precise vertices there is no exact answer: the native sign, counted as b.
    EXPECT_EQ(gte_nclip_exact_sign(100, 7), 1);
    EXPECT_EQ(gte_nclip_exact_sign(-3, 7), -1);
    EXPECT_EQ(gte_nclip_exact_sign(0, 7), 0);
    GteNclipStat st[4];
    ASSERT_EQ(gte_nclip_site_stats(st, 4), 1);
    EXPECT_EQ(st[0].key, 7u);
    EXPECT_EQ(st[0].count, 3u);
    EXPECT_EQ(st[0].a, 0u);
    EXPECT_EQ(st[0].b, 3u);
    int sign = 5;
    EXPECT_EQ(gte_nclip_native_wide_sign(100, &sign), 0);
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(100, &sign), 0);
    EXPECT_EQ(sign, 5);
    gte_nclip_stats_reset();
    EXPECT_EQ(gte_nclip_site_stats(st, 4), 0);
}

TEST(GteNclip, ZeroRuleNeedsExactFacts) {
    gte_nclip_stats_reset();
    Gte g;
    EXPECT_EQ(nclip(g, 5, 5, 10, 10, 15, 15), 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 3), 0);
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_exact_enabled(), 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 3), 0);
    gte_nclip_exact_set_enabled(5);
    EXPECT_EQ(gte_nclip_exact_enabled(), 1);
    GteNclipStat st[2];
    ASSERT_EQ(gte_nclip_site_stats(st, 2), 1);
    EXPECT_EQ(st[0].count, 2u);
    EXPECT_EQ(st[0].b, 2u);  // the rule was not taken
}

TEST(GteNclip, QueriesInsideTheSideEffectWindowRecordNothing) {
    gte_nclip_stats_reset();
    Gte g;
    nclip(g, 0, 0, 10, 0, 0, 10);
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_nclip_exact_sign(100, 9), 1);
    EXPECT_EQ(gte_nclip_zero_positive(0, 9), 0);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_nclip_site_stats(nullptr, 256), 0);
}

TEST(GteNclip, FullSiteTableStillAnswers) {
    gte_nclip_stats_reset();
    for (uint32_t site = 1; site <= 256; ++site) gte_nclip_exact_sign(1, site);
    EXPECT_EQ(gte_nclip_site_stats(nullptr, 1000), 256);
    EXPECT_EQ(gte_nclip_exact_sign(-4, 999), -1);
    EXPECT_EQ(gte_nclip_zero_positive(0, 1000), 0);
    uint32_t fd = 9, sd = 0;
    gte_nclip_dropped(&fd, &sd);
    EXPECT_EQ(sd, 2u);
    EXPECT_EQ(fd, 0u);
    GteNclipStat one;
    EXPECT_EQ(gte_nclip_site_stats(&one, 1), 1);  // capacity limits the copy
    gte_nclip_stats_reset();
    gte_nclip_dropped(&fd, &sd);
    EXPECT_EQ(sd, 0u);
}

TEST(GteNclip, PreciseEvaluationNeedsTheWidescreenOption) {
    // The option is off: NCLIPs count neither hits nor fallbacks (the counters are
    // process-wide, so compare before and after); on, a triangle without precise vertices
    // counts a fallback.
    auto counters = [] {
        uint64_t c[3] = {0, 0, 0};
        gte_nclip_precise_stats(&c[0], &c[1], &c[2]);
        return std::array<uint64_t, 3>{c[0], c[1], c[2]};
    };
    gpu_ws_set_precise_nclip(0);
    Gte g;
    const auto before = counters();
    nclip(g, 0, 0, 10, 0, 0, 10);
    EXPECT_EQ(counters(), before);
    // The option alone does not ask for precise NCLIPs while nothing is widened.
    gpu_ws_set_precise_nclip(1);
    nclip(g, 0, 0, 10, 0, 0, 10);
    EXPECT_EQ(counters(), before);
    // Projection widescreen at 16:9 during gameplay: the cull margin is positive.
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    nclip(g, 0x123, 0, 10, 0x77, 0, 10);
    gpu_ws_reset_all();
    const auto after = counters();
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1] + 1);
}
