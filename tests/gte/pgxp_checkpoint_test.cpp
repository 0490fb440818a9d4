// Checkpoints with their undo log, and projective scopes.
#include "gte/pgxp_fixture.h"

namespace {

using namespace pgxp_test;

// Exercises rollback of shadow state: writes made after pgxp_checkpoint_begin are undone from a
// log, or everything is invalidated when the log can no longer describe the tables. The tests
// write a known shadow, open a checkpoint, change the slot through the store hooks and compare
// after the rollback. The last case covers projective scopes, which switch PGXP on for a span and
// then put the earlier state back.
class PgxpCheckpointTest : public PgxpTest {};

TEST_F(PgxpCheckpointTest, SlotChangedThreeTimesComesBackAsBefore) {
    const uint32_t a = 0x80006000u;
    sw(0, a, 1);
    const Shadow before = mem(a);
    pgxp_checkpoint_begin();
    sw(0, a, 2);
    sw(0, a, 3);
    pgxp_invalidate_word(a);
    pgxp_checkpoint_rollback();
    // The comparison covers the whole shadow, so coming back to one of the intermediate states,
    // value 2, 3 or invalidated, would fail.
    EXPECT_TRUE(mem(a) == before);
}

TEST_F(PgxpCheckpointTest, OnlyTheOutermostRollbackRestores) {
    const uint32_t a = 0x1F800020u;  // scratchpad slots are logged too
    sw(0, a, 1);
    pgxp_checkpoint_begin();
    pgxp_checkpoint_begin();
    sw(0, a, 2);
    pgxp_checkpoint_rollback();
    EXPECT_EQ(mem(a).value, 2u);
    pgxp_checkpoint_rollback();
    EXPECT_EQ(mem(a).value, 1u);
    pgxp_checkpoint_rollback();  // no checkpoint open: nothing
    EXPECT_EQ(mem(a).value, 1u);
}

TEST_F(PgxpCheckpointTest, LossyRollbackWhileSuppressedDefersTheInvalidation) {
    const uint32_t a = 0x80006000u;
    sw(0, a, 1);
    const uint32_t g = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_checkpoint_begin();
    ASSERT_EQ(pgxp_set_source_tracking(1), 1);  // changes the tag space under the checkpoint
    // The log cannot restore across the tag change, so the rollback falls back to an invalidation.
    // Suppression is still open, so the generation moves only at pgxp_suppress_end.
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_test_generation(), g);
    EXPECT_EQ(pgxp_test_suppress_depth(), 1);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_generation(), g + 1);
    EXPECT_EQ(mem(a).live, 0);
}

TEST_F(PgxpCheckpointTest, LogGrowsPastItsFirstCapacity) {
    for (uint32_t i = 0; i < 70000; ++i) sw(0, 0x80000000u + i * 4, i);
    pgxp_checkpoint_begin();
    // ~i differs from i in every word, so a missed entry shows. The addresses end at 0x80000000 +
    // 279996, well below 2 MiB, so no two of them share a slot.
    for (uint32_t i = 0; i < 70000; ++i) sw(0, 0x80000000u + i * 4, ~i);
    pgxp_checkpoint_rollback();
    for (uint32_t i : {0u, 65535u, 65536u, 69999u}) EXPECT_EQ(mem(0x80000000u + i * 4).value, i);
}

// Uses plain TEST because the fixture would switch PGXP on first, and the scope has to start from
// off here.
TEST(PgxpProjectiveScope, TurnsPgxpOnForItsSpanAndRestoresCpuMode) {
    PgxpProjectiveScope scope{};
    ASSERT_EQ(pgxp_enabled(), 0);
    ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0);  // already open: nothing changes
    pgxp_projective_scope_end(&scope);
    EXPECT_EQ(pgxp_enabled(), 0);
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    EXPECT_EQ(pgxp_projective_scope_begin(nullptr), 0);

    pgxp_set_enabled(1);
    ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
    pgxp_projective_scope_end(&scope);
    EXPECT_EQ(pgxp_enabled(), 1);  // it was on before the scope
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    pgxp_set_enabled(0);
}

}  // namespace
