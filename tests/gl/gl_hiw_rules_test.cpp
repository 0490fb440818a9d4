// The high-resolution window's tile rules: alignment, which tiles a request replaces in which
// order, and when a tile may be made at all.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gl/gl_hiw.h"

namespace {

struct PlanCase {
    const char* what;
    std::vector<std::pair<int, int>> tiles;
    int x0, x1;
    int hit;                                          // expected tile index, or -1
    std::vector<glr::HiwAttempt> attempts;            // expected attempts when no hit
};

TEST(GlHiwRules, PlanAlignsMergesAndFallsBack) {
    const PlanCase cases[] = {
        {"first tile is the request aligned outward", {}, 100, 420, -1, {{64, 448, 0}}},
        {"a tile holding the unaligned request is reused", {{64, 448}}, 100, 420, 0, {}},
        {"first holder in tile order wins", {{0, 512}, {64, 448}}, 100, 420, 0, {}},
        {"request overlapping every tile: union, then an extra tile, no overlap try",
         {{0, 384}}, 320, 704, -1, {{0, 704, 1u}, {320, 704, 0}}},
        {"disjoint request: union replacing all, then an extra tile", {{0, 128}}, 640, 700, -1,
         {{0, 704, 1u}, {640, 704, 0}}},
        {"overlapping some tiles: union, overlap merge, extra",
         {{0, 128}, {512, 640}}, 576, 800, -1, {{0, 832, 3u}, {512, 832, 2u}, {576, 832, 0}}},
        {"request on an aligned edge stays put", {}, 64, 128, -1, {{64, 128, 0}}},
    };
    for (const PlanCase& c : cases) {
        int tx0[4], tx1[4];
        const int n = static_cast<int>(c.tiles.size());
        for (int i = 0; i < n; ++i) {
            tx0[i] = c.tiles[static_cast<size_t>(i)].first;
            tx1[i] = c.tiles[static_cast<size_t>(i)].second;
        }
        glr::HiwAttempt out[3];
        int count = -1;
        EXPECT_EQ(glr::hiw_plan(tx0, tx1, n, c.x0, c.x1, out, &count), c.hit) << c.what;
        ASSERT_EQ(count, static_cast<int>(c.attempts.size())) << c.what;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(out[i].x0, c.attempts[static_cast<size_t>(i)].x0) << c.what << " #" << i;
            EXPECT_EQ(out[i].x1, c.attempts[static_cast<size_t>(i)].x1) << c.what << " #" << i;
            EXPECT_EQ(out[i].replace, c.attempts[static_cast<size_t>(i)].replace) << c.what << " #" << i;
        }
    }
}

TEST(GlHiwRules, TileLimitsBudgetAndNoFifthTile) {
    constexpr uint64_t kMiB = 1024ull * 1024ull;
    // (448 - 64) columns at 4x: 384 * 16 * 4096 bytes = 24 MiB.
    EXPECT_EQ(glr::hiw_tile_bytes(64, 448, 4), 24 * kMiB);
    EXPECT_TRUE(glr::hiw_tile_allowed(64, 448, 4, 0, 0, 2048, 2048 * kMiB));
    EXPECT_TRUE(glr::hiw_tile_allowed(0, 512, 4, 0, 0, 2048, 0));       // 2048 wide is at the limit
    EXPECT_FALSE(glr::hiw_tile_allowed(0, 576, 4, 0, 0, 2048, 0));      // 2304 wide is past it
    EXPECT_FALSE(glr::hiw_tile_allowed(0, 64, 5, 0, 0, 2048, 0));       // 2560 rows
    EXPECT_TRUE(glr::hiw_tile_allowed(0, 1024, 4, 0, 0, 0, 0));         // no limit known
    EXPECT_TRUE(glr::hiw_tile_allowed(64, 448, 4, 1, 8 * kMiB, 0, 32 * kMiB));   // 24 + 8 fits 32
    EXPECT_FALSE(glr::hiw_tile_allowed(64, 448, 4, 1, 9 * kMiB, 0, 32 * kMiB));  // 24 + 9 does not
    EXPECT_TRUE(glr::hiw_tile_allowed(0, 64, 2, 3, 0, 0, 0));
    EXPECT_FALSE(glr::hiw_tile_allowed(0, 64, 2, 4, 0, 0, 0));  // four kept: never a fifth
}

// A copy between tiles runs in bands of at most the GPU limit over the output scale columns,
// against the overlap as a memmove does.
TEST(GlHiwRules, CopyBandsRunAgainstTheOverlap) {
    int st[8], wd[8];
    struct Row {
        int sx, dx, w, max_dim, scale, n;
        int st[5], wd[5];
    } rows[] = {
        {0, 100, 1000, 2048, 4, 2, {512, 0}, {488, 512}},     // source left: right to left
        {100, 0, 1000, 2048, 4, 2, {0, 512}, {512, 488}},     // source right: left to right
        {0, 0, 300, 0, 4, 1, {0}, {300}},                      // no limit known: one band
        {0, 8, 20, 16, 4, 5, {16, 12, 8, 4, 0}, {4, 4, 4, 4, 4}},
    };
    for (const Row& r : rows) {
        const int n = glr::hiw_copy_bands(r.sx, r.dx, r.w, r.max_dim, r.scale, st, wd, 8);
        ASSERT_EQ(n, r.n) << r.sx << "->" << r.dx;
        for (int i = 0; i < n && i < 5; ++i) {
            EXPECT_EQ(st[i], r.st[i]) << i;
            EXPECT_EQ(wd[i], r.wd[i]) << i;
        }
    }
}

}  // namespace
