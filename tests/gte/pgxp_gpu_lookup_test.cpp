// Precise vertex and word lookups as the GPU makes them.
#include <cstring>

#include "gte/pgxp_fixture.h"
#include "gte/pgxp_native.h"

namespace {

using namespace pgxp_test;

// The tests plant a shadow on one RAM word through seed, then ask for it back by address, word
// value and integer position. A vertex lookup returns 2 when it hands out the precise position and
// 0 when it falls back to the integer one, with coordinates in 16.16 fixed point. The word lookup
// is stricter, since it also wants a depth, and it logs the reason for each miss these tests
// provoke in a ring that they read back.
class PgxpGpuLookupTest : public PgxpTest {
protected:
    // Puts an arbitrary shadow on the word at addr.
    void seed(uint32_t addr, uint32_t value, int32_t x, int32_t y, uint16_t z, uint16_t flags) {
        // The record must carry the current generation, or the publish is refused. The ASSERT
        // leaves only this helper, so a failed seed does not stop the calling test.
        PGXPWordRecord r{};
        r.address = addr & 0x1FFFFFFFu;
        r.value = value;
        r.gen = pgxp_test_generation();
        r.state = 1;
        r.x = x;
        r.y = y;
        r.z = z;
        r.flags = flags;
        ASSERT_EQ(pgxp_native_publish_words(&addr, &r, 1), 1);
    }
    static constexpr uint32_t A = 0x80007000u;
};

TEST_F(PgxpGpuLookupTest, ConsistencyAndToleranceAroundTheIntegerPosition) {
    const uint16_t XY = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
    struct Case {
        double x;
        uint16_t extra;
        int expect;
        const char* what;
    } cases[] = {
        {100.4, 0, 2, "within the tolerance"},
        {100.6, 0, 0, "outside the tolerance"},
        {99.7, PGXP_X_FRACTION, 2, "fraction below the integer"},
        {98.9, PGXP_X_FRACTION, 0, "fraction too far below"},
        {101.3, PGXP_X_FRACTION, 2, "fraction within one pixel above"},
    };
    const uint32_t w = sxy_word(100, 7);
    for (const Case& c : cases) {
        // 100.4 is 0.4 away and passes, 100.6 is 0.6 away and fails. With PGXP_X_FRACTION the
        // window reaches further above the integer than below it: 101.3 passes at 1.3 above, 98.9
        // fails at 1.1 below.
        seed(A, w, fix(c.x), 7 << 16, 40, XY | c.extra);
        int32_t fx = 0, fy = 0;
        uint16_t z = 0;
        EXPECT_EQ(pgxp_get_precise_vertex(A, w, 100, 7, &fx, &fy, &z), c.expect) << c.what;
        // A rejected lookup still fills the outputs, here with 100 << 16.
        EXPECT_EQ(fx, c.expect ? fix(c.x) : 100 << 16) << c.what;
        EXPECT_EQ(pgxp_probe_precise_vertex(A, w, 100, 7), c.expect) << c.what;
    }
    // Rejected only by the tolerance test: the depth is still handed out.
    seed(A, w, fix(100.6), 7 << 16, 40, XY);
    uint16_t z = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(A, w, 100, 7, nullptr, nullptr, &z), 0);
    EXPECT_EQ(z, 40);
    // With the tolerance test off only consistency counts.
    pgxp_set_tolerance(-1.0f);
    EXPECT_EQ(pgxp_get_precise_vertex(A, w, 100, 7, nullptr, nullptr, &z), 2);
}

TEST_F(PgxpGpuLookupTest, FlagBitsAboveTheCoordinateMoveThePreciseX) {
    const uint32_t w = (7u << 16) | 0x8064u;  // low half: 100 in 11 bits, -32668 as 16 bits
    // The shadow follows the signed 16-bit reading, -32667.75. The GPU's 100 lies 32768 above
    // -32668, so the lookup must shift the precise x by the same amount, giving 100.25.
    seed(A, w, fix(-32668 + 0.25), 7 << 16, 0, PGXP_X_VALID | PGXP_Y_VALID);
    int32_t fx = 0;
    EXPECT_EQ(pgxp_get_precise_vertex(A, w, 100, 7, &fx, nullptr, nullptr), 2);
    EXPECT_EQ(fx, fix(100.25));
}

TEST_F(PgxpGpuLookupTest, WordWithoutDepthIsPartialForTheWordLookupOnly) {
    const uint32_t w = sxy_word(5, 6);
    seed(A, w, fix(5.25), fix(6.5), 0, PGXP_X_VALID | PGXP_Y_VALID);
    int32_t x = 0, y = 0;
    // Starts at 9 so that the 0 expected below proves the lookup wrote it.
    uint16_t z = 9;
    EXPECT_EQ(pgxp_load_precise_word(A, w, &x, &y, &z), 0);
    EXPECT_EQ(x, fix(5.25));
    EXPECT_EQ(z, 0);
    const PGXPMissRingEntry* ring = nullptr;
    uint32_t cap = 0;
    uint64_t n = pgxp_word_miss_ring(&ring, &cap);
    ASSERT_GE(n, 1u);
    // n is a running total, not an index, so the newest entry sits at (n - 1) % cap; the check for
    // n >= 1 keeps the subtraction from wrapping.
    EXPECT_EQ(ring[(n - 1) % cap].reason, 4);
    EXPECT_EQ(pgxp_get_precise_vertex(A, w, 5, 6, nullptr, nullptr, nullptr), 2);

    // Other value: mismatch; untracked address: reason 1.
    EXPECT_EQ(pgxp_load_precise_word(A, w + 1, &x, &y, &z), 0);
    n = pgxp_word_miss_ring(&ring, &cap);
    EXPECT_EQ(ring[(n - 1) % cap].reason, 2);
    EXPECT_EQ(pgxp_load_precise_word(0x1F801810u, w, &x, &y, &z), 0);
    n = pgxp_word_miss_ring(&ring, &cap);
    EXPECT_EQ(ring[(n - 1) % cap].reason, 1);
}

TEST_F(PgxpGpuLookupTest, UntrackedOrUnknownSourceGivesTheIntegerPosition) {
    // Nonzero start values show that the fallback writes every output.
    int32_t fx = 1, fy = 1;
    uint16_t z = 1;
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, sxy_word(3, 4), 3, 4, &fx, &fy, &z), 0);
    EXPECT_EQ(fx, 3 << 16);
    EXPECT_EQ(fy, 4 << 16);
    EXPECT_EQ(z, 0);
    pgxp_set_enabled(0);
    EXPECT_EQ(pgxp_load_precise_word(A, 0, nullptr, nullptr, nullptr), 0);
}

}  // namespace
