// Geometry correction: cells recorded by projections, generations, and the windows that leave
// no lasting trace.
#include <gtest/gtest.h>

#include "gte/gte_correction.h"
#include "gte/pgxp.h"
#include "gte_test_util.h"

using namespace gte_test;

namespace {

// Projects one vertex at IR (x, y) with n = 1.0 and the given 16.16 screen offsets.
uint32_t project(Gte& g, int x, int y, int32_t ofx = 0, int32_t ofy = 0) {
    // An identity matrix, 0x1000 being 1.0, so the translation alone places the vertex.
    g.rot(0x1000, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000);
    g.tr(x, y, 1000);
    // H equals the depth of 1000, so the quotient is 1.0 and the screen position is x, y plus the
    // offsets.
    g.c(26, 1000);
    g.c(24, static_cast<uint32_t>(ofx));
    g.c(25, static_cast<uint32_t>(ofy));
    g.run(cmd(kRTPS));
    // SXY2 holds the newest projected vertex, packed as the whole-pixel word that the lookups take
    // as their key.
    return g.d(14);
}

// The correction switch outlives a test, so the fixture turns it on before and off after each one.
// Tests here compare exact counter values and so rely on the counters starting from zero.
struct CorrectionOn : ::testing::Test {
    void SetUp() override {
        pgxp_set_position_fallback(1);
        gte_geometry_correction_set(1);
        ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    }
    // OffMeansNoLookups depends on this: it expects correction to be off without switching it off
    // itself.
    void TearDown() override { gte_geometry_correction_set(0); }
    Gte g;
};

}  // namespace

TEST_F(CorrectionOn, RecordsAndLooksUpSubPixelPositions) {
    // The offsets add half and a quarter of a pixel, giving 100.5 and 50.25. The packed word keeps
    // only (100, 50), while the cell keeps the fractions.
    const uint32_t sxy = project(g, 100, 50, 0x8000, 0x4000);
    int32_t x = 0, y = 0;
    ASSERT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 1);
    EXPECT_EQ(x, (100 << 16) + 0x8000);
    EXPECT_EQ(y, (50 << 16) + 0x4000);
    EXPECT_EQ(gte_geometry_correction_lookup(pair(101, 50), &x, &y), 0);  // never recorded
    EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy, nullptr, nullptr), 1);
    int32_t lookups, hits, unrec, ambig;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    // Three queries were made, but the probe is not counted: one hit and one unrecorded cell make
    // two.
    EXPECT_EQ(lookups, 2);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(unrec, 1);
    EXPECT_EQ(ambig, 0);
    EXPECT_EQ(gte_geometry_correction_hits(), 1);
}

TEST_F(CorrectionOn, TwoPositionsInOneCellAreAmbiguous) {
    // The two positions lie 1/16 and 1/8 pixel past x = 100, so both pack to the same word. The
    // lookup then refuses to answer rather than pick one.
    const uint32_t a = project(g, 100, 50, 0x1000, 0);
    const uint32_t b = project(g, 100, 50, 0x2000, 0);
    ASSERT_EQ(a, b);
    EXPECT_EQ(gte_geometry_correction_lookup(a, nullptr, nullptr), 0);
    int32_t ambig = 0;
    gte_geometry_correction_stats(nullptr, nullptr, nullptr, &ambig);
    EXPECT_EQ(ambig, 1);
}

TEST_F(CorrectionOn, EdgePointsAreNotRecorded) {
    struct Case {
        int x;
        bool recorded;
    } cases[] = {{1022, true}, {1023, false}, {-1023, true}, {-1024, false}, {2000, false}};
    // SX saturates to -1024..1023, so a word at either limit may stand for a point far outside:
    // 2000 also packs as 1023. Points one pixel inside the limits are recorded.
    for (const Case& k : cases) {
        const uint32_t sxy = project(g, k.x, 0, 0x100, 0);
        EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy, nullptr, nullptr), k.recorded ? 1 : 0) << k.x;
    }
}

TEST_F(CorrectionOn, InvalidationAndSpeculation) {
    const uint32_t sxy = project(g, 10, 20, 0x100, 0);
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, nullptr, nullptr), 0);
    int32_t unrec = 0;
    gte_geometry_correction_stats(nullptr, nullptr, &unrec, nullptr);
    EXPECT_EQ(unrec, 1);

    // The invalidation dropped the first record, so the vertex is projected again to give the
    // speculative part a live cell to miss.
    project(g, 10, 20, 0x100, 0);
    const uint32_t gen = gte_precision_generation();
    gte_precision_speculative_begin();
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, nullptr, nullptr), 0);  // uncounted while speculating
    // An invalidation during speculation is held back: the generation stays the same until the end
    // call, which then advances it by one.
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_precision_generation(), gen);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_precision_generation(), gen + 1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, nullptr, nullptr), 0);
    gte_precision_speculative_end();  // not open: nothing
    EXPECT_EQ(gte_precision_generation(), gen + 1);
}

TEST_F(CorrectionOn, CheckpointRollbackRestoresCells) {
    const uint32_t kept = project(g, 1, 1, 0x100, 0);
    const uint32_t gen = gte_precision_generation();
    gte_precision_checkpoint_begin();
    gte_precision_checkpoint_begin();  // nested: only the outer level restores
    const uint32_t inner = project(g, 2, 2, 0x100, 0);
    project(g, 1, 1, 0x200, 0);  // makes the kept cell ambiguous inside the checkpoint
    gte_precision_checkpoint_rollback();
    // The inner rollback only closes its level, so the cell recorded inside is still there.
    EXPECT_EQ(gte_geometry_correction_lookup_probe(inner, nullptr, nullptr), 1);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_precision_generation(), gen);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(inner, nullptr, nullptr), 0);
    int32_t x = 0;
    EXPECT_EQ(gte_geometry_correction_lookup_probe(kept, &x, nullptr), 1);
    // The second position given to this cell is gone as well: it is unambiguous again and holds
    // 65536 + 256.
    EXPECT_EQ(x, (1 << 16) + 0x100);
}

TEST(GteCorrection, CheckpointThatSwitchesCorrectionOnAdvances) {
    Gte g;
    // Forces the starting state, so that the switch to on happens inside the checkpoint whatever
    // ran before.
    gte_geometry_correction_set(0);
    gte_precision_checkpoint_begin();
    gte_geometry_correction_set(1);
    const uint32_t gen = gte_precision_generation();
    const uint32_t sxy = project(g, 3, 3, 0x100, 0);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy, nullptr, nullptr), 1);
    gte_precision_checkpoint_rollback();
    // In a fresh process the table is new inside the checkpoint, so the generation advances;
    // either way the vertex recorded inside does not survive.
    EXPECT_NE(gte_precision_generation(), gen);
    EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy, nullptr, nullptr), 0);
    gte_geometry_correction_set(0);
}

TEST(GteCorrection, SideEffectWindow) {
    // Returns 1 to the caller that opens the window and 0 if it is already open. Levels are not
    // counted, unlike checkpoints: one end call closes it after two begins, as the later begin
    // returning 1 shows.
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    gte_geometry_correction_set(1);
    Gte g;
    const uint32_t sxy = project(g, 7, 7, 0x100, 0);
    EXPECT_EQ(sxy, pair(7, 7));  // registers change exactly as outside
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_geometry_correction_lookup_probe(sxy, nullptr, nullptr), 0);  // but nothing recorded
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    gte_replay_side_effects_end();
    gte_geometry_correction_set(0);
}

TEST(GteCorrection, OffMeansNoLookups) {
    EXPECT_EQ(gte_geometry_correction_enabled(), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(0, nullptr, nullptr), 0);
    // Starts at -1 so that the 0 must have been written; the lookup made while off was not
    // counted.
    int32_t lookups = -1;
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(gte_precision_load_word(0x80010000u, 0, nullptr, nullptr, nullptr), 0);
}
