// Exact NCLIP on precise screen coordinates, with the widescreen layer wanting precise NCLIP
// evaluation (the option on, projection widescreen at 16:9 during gameplay).
#include <gtest/gtest.h>

#include "gte/ws_gte_notes.h"
#include "gte/gte_correction.h"
#include "gte/gte_nclip.h"
#include "gte/pgxp_debug.h"
#include "gte_test_util.h"
#include "widescreen/widescreen.h"

using namespace gte_test;

namespace {

// Native and precise coordinates are set separately, so a test can make them disagree.
struct V {
    int sx, sy;
    int32_t px, py;  // precise 16.16
};

// Loads the three vertices as SXY0..SXY2, seeds each with its precise position under the same
// packed word, and returns MAC0.
int32_t nclip(Gte& g, const V (&v)[3]) {
    for (int i = 0; i < 3; ++i) g.d(12 + i, pair(v[i].sx, v[i].sy));
    for (int i = 0; i < 3; ++i) g.d(17 + i, 100);  // depths SZ1..SZ3
    for (uint32_t i = 0; i < 3; ++i) pgxp_test_seed_gte_sxy(i, pair(v[i].sx, v[i].sy), v[i].px, v[i].py, 100, 1);
    g.run(cmd(kNCLIP));
    return g.ds(24);
}

// Widescreen state and the exact switch outlive a test, so SetUp sets both anew. The first test
// leaves the exact switch off, and TearDown does not restore it.
struct ExactNclip : ::testing::Test {
    void SetUp() override {
        gpu_ws_reset_all();
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_precise_nclip(1);
        ASSERT_EQ(gpu_ws_precise_nclip_enabled(), 1);
        gte_nclip_stats_reset();
        gte_nclip_exact_set_enabled(1);
    }
    void TearDown() override { gpu_ws_reset_all(); }
    Gte g;
};

constexpr int32_t P(int v) { return v * 65536; }

}  // namespace

TEST_F(ExactNclip, DegenerateNativeWithPositivePreciseArea) {
    // The whole-pixel points are collinear, but the last precise y is 1/256 pixel lower on screen.
    // The precise area is 10 * (20 + 1/256) - 20 * 10, just above zero.
    const V tri[3] = {{0, 0, P(0), P(0)}, {10, 10, P(10), P(10)}, {20, 20, P(20), P(20) + 0x100}};
    ASSERT_EQ(nclip(g, tri), 0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 4), 1);
    EXPECT_EQ(gte_nclip_exact_sign(0, 4), 1);  // exact answer differing from the native sign
    GteNclipStat st[2];
    ASSERT_EQ(gte_nclip_site_stats(st, 2), 1);
    // Both queries used site 4, and both were settled by precise data, so a equals count.
    EXPECT_EQ(st[0].count, 2u);
    EXPECT_EQ(st[0].a, 2u);
    uint64_t hits = 0, dis = 0;
    gte_nclip_precise_stats(&hits, nullptr, &dis);
    // These totals are not cleared per test, hence lower bounds.
    EXPECT_GE(hits, 1u);
    EXPECT_GE(dis, 1u);
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_zero_positive(0, 4), 0);
    EXPECT_EQ(gte_nclip_exact_sign(0, 4), 0);
}

TEST_F(ExactNclip, HorizontallySaturatedAndHistory) {
    // SX sits at the limit while the precise x is 1100. The native area is 1023 * (0 - 10) =
    // -10230, and the precise one, -11000, has the same sign.
    const V edge[3] = {{1023, 0, P(1100), P(0)}, {0, 0, P(0), P(0)}, {0, 10, P(0), P(10)}};
    const int32_t first = nclip(g, edge);
    EXPECT_EQ(first, -10230);
    int sign = 0;
    ASSERT_EQ(gte_nclip_native_wide_sign(first, &sign), 1);
    EXPECT_EQ(sign, -1);
    // The caller's MAC0 must match the recorded NCLIP; one off gets no answer.
    EXPECT_EQ(gte_nclip_native_wide_sign(first + 1, &sign), 0);

    const V plain[3] = {{0, 0, P(0), P(0)}, {10, 0, P(10), P(0)}, {0, 10, P(0), P(10)}};
    const int32_t second = nclip(g, plain);
    EXPECT_EQ(second, 100);
    EXPECT_EQ(gte_nclip_native_wide_sign(second, &sign), 0);  // not touching the edge
    sign = 0;
    // The earlier result is still found after one more NCLIP, through the previous-sign query.
    ASSERT_EQ(gte_nclip_native_wide_previous_sign(first, &sign), 1);
    EXPECT_EQ(sign, -1);
    gte_precision_timeline_invalidate();  // a generation change ends both answers
    EXPECT_EQ(gte_nclip_native_wide_previous_sign(first, &sign), 0);
}

TEST_F(ExactNclip, DisagreeingPreciseVertexStillGivesTheSign) {
    // The precise y of vertex 2 is a whole pixel off its SY: no saturation or zero safety.
    const V tri[3] = {{0, 0, P(0), P(0)}, {10, 10, P(10), P(10)}, {20, 20, P(20), P(21)}};
    ASSERT_EQ(nclip(g, tri), 0);
    // The precise area is 10 * 21 - 20 * 10 = 10. The zero rule refuses it because of the
    // mismatch, yet the exact sign is still positive.
    EXPECT_EQ(gte_nclip_zero_positive(0, 1), 0);
    EXPECT_EQ(gte_nclip_exact_sign(0, 1), 1);
}

TEST_F(ExactNclip, MissingVertexCountsAFallback) {
    const V tri[3] = {{0, 0, P(0), P(0)}, {10, 0, P(10), P(0)}, {0, 10, P(0), P(10)}};
    for (int i = 0; i < 3; ++i) g.d(12 + i, pair(tri[i].sx, tri[i].sy));
    pgxp_test_seed_gte_sxy(0, pair(0, 0), 0, 0, 100, 1);
    pgxp_test_seed_gte_sxy(1, pair(10, 0), P(10), 0, 100, 0);  // stale
    pgxp_test_seed_gte_sxy(2, pair(0, 10), 0, P(10), 100, 1);
    uint64_t fb0 = 0, fb1 = 0;
    gte_nclip_precise_stats(nullptr, &fb0, nullptr);
    g.run(cmd(kNCLIP));
    gte_nclip_precise_stats(nullptr, &fb1, nullptr);
    EXPECT_EQ(fb1, fb0 + 1);
    // With a vertex stale, the answer is the sign of the value passed in: -100 gives -1, though
    // this triangle's own area is +100.
    EXPECT_EQ(gte_nclip_exact_sign(-100, 2), -1);
}
