// Shadow tables, address mapping, generations, suppression and the arming of the tables.
#include "gte/pgxp_fixture.h"

#include <string>

#include "support/machine_fixture.h"

namespace {

using namespace pgxp_test;

// Arming lasts for the process: the case runs in a fresh one, so it runs in a whole-binary run too.
TEST(PgxpArming, MemoryShadowAndStoreRingExistOnlyOnceArmed) {
    std::string out;
    EXPECT_EQ(cvx_test::run_in_fresh_process("PgxpArming.DISABLED_FromUnarmed", "", &out), 0) << out;
}

// The DISABLED_ prefix keeps gtest from running this in an ordinary run, where an earlier case may
// already have armed the tables and the first assertion would fail. The case above starts it in
// its own process.
TEST(PgxpArming, DISABLED_FromUnarmed) {
    const PGXPStoreRingEntry* base = nullptr;
    // Starts at 1 so that reading 0 afterwards proves the call wrote it.
    uint32_t cap = 1;
    pgxp_store_ring(nullptr, &cap);
    ASSERT_EQ(cap, 0u) << "a fresh process starts unarmed";
    EXPECT_EQ(pgxp_store_ring(&base, &cap), 0u);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(cap, 0u);
    // Unarmed, main RAM has no shadow slots, while the scratchpad address on the next line already
    // has one.
    EXPECT_EQ(pgxp_debug_shadow(0, 0x80001000u, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pgxp_debug_shadow(0, 0x1F800010u, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(pgxp_active(), 0);

    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_active(), 1);
    EXPECT_EQ(psx_pgxp_plain_enabled, 1);
    pgxp_store_ring(&base, &cap);
    EXPECT_NE(base, nullptr);
    EXPECT_EQ(cap, 262144u);
    EXPECT_EQ(pgxp_debug_shadow(0, 0x80001000u, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Switching off ends the activity only; the tables stay armed for the rest of the process.
    pgxp_set_enabled(0);
    EXPECT_EQ(pgxp_active(), 0);
}

class PgxpCoreTest : public PgxpTest {};

TEST_F(PgxpCoreTest, AddressMapping) {
    // One store is read back through four aliases below. 0x80201000 is the same offset 2 MiB
    // higher, and 0x80001002 falls in the same word because the low two address bits do not select
    // a slot.
    sw(0, 0x80001000u, 0x1234u);
    // Every segment and the 2 MiB mirrors reach the same slot.
    for (uint32_t a : {0x00001000u, 0xA0001000u, 0x80201000u, 0x80001002u}) {
        EXPECT_EQ(mem(a).value, 0x1234u) << std::hex << a;
        EXPECT_EQ(mem(a).live, 1) << std::hex << a;
    }
    // The return value tells whether an address has a slot. The I/O register has none, and neither
    // has 0x1F800400, the first byte past the 1 KiB scratchpad.
    EXPECT_EQ(pgxp_debug_shadow(0, 0x1F801810u, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(pgxp_debug_shadow(0, 0x1F000000u, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(pgxp_debug_shadow(0, 0x80800000u, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(pgxp_debug_shadow(0, 0x1F800400u, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // A store to the I/O area has no shadow to write and changes nothing.
    sw(0, 0x1F801810u, 5);
    EXPECT_EQ(mem(0x80001000u).value, 0x1234u);
}

TEST_F(PgxpCoreTest, InvalidationIsOneGenerationStep) {
    sw(0, 0x80001000u, 7);
    const uint32_t g = pgxp_test_generation();
    // A slot counts as live only while its generation matches the current one, so a single step
    // retires them all without touching their contents.
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), g + 1);
    EXPECT_EQ(mem(0x80001000u).live, 0);
    EXPECT_EQ(mem(0x80001000u).value, 7u);  // untouched, just no longer believed
}

TEST_F(PgxpCoreTest, GenerationWrapClearsEverything) {
    // The next step from this value would wrap. The tables are wiped and counting restarts at 1,
    // since a slot stamped long ago could otherwise match a reused generation and look live again.
    pgxp_test_set_generation(0xFFFFFFFFu);
    sw(0, 0x80001000u, 7);
    // Slot 2 of the screen FIFO is read back below as GTE register 14, so the wipe is checked
    // outside memory too.
    pgxp_test_seed_gte_sxy(2, 0x10001u, 1 << 16, 1 << 16, 5, 1);
    ASSERT_EQ(mem(0x80001000u).live, 1);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    EXPECT_TRUE(mem(0x80001000u) == Shadow{});
    EXPECT_TRUE(gte(14) == Shadow{});
}

TEST_F(PgxpCoreTest, SuppressionDefersInvalidationToTheOutermostEnd) {
    const uint32_t g = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_active(), 0);
    // Two requests under suppression merge into one pending invalidation: the generation ends at g
    // + 1, not g + 2.
    pgxp_invalidate_all();
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), g);
    EXPECT_EQ(pgxp_suppress_end(), 1);
    EXPECT_EQ(pgxp_test_generation(), g);
    EXPECT_EQ(pgxp_suppress_end(), 1);  // active again
    EXPECT_EQ(pgxp_test_generation(), g + 1);
    // An end without a matching begin returns 0 and leaves the depth at 0 instead of going
    // negative.
    EXPECT_EQ(pgxp_suppress_end(), 0);  // not suppressed
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
}

TEST_F(PgxpCoreTest, HooksAreInertWhileInactive) {
    uint64_t before[PGXP_HOOK_STAT_COUNT];
    // The counters run on across tests, so the check compares with this snapshot and not with
    // zero.
    pgxp_get_hook_stats(before);
    pgxp_suppress_begin();
    sw(0, 0x80001000u, 7);
    lw(8, 0x80001000u, 7);
    pgxp_invalidate_word(0x80001000u);
    pgxp_suppress_end();
    EXPECT_EQ(mem(0x80001000u).live, 0);
    EXPECT_EQ(gpr(8).live, 0);
    uint64_t hooks[PGXP_HOOK_STAT_COUNT];
    pgxp_get_hook_stats(hooks);
    EXPECT_EQ(hooks[1] + hooks[2], before[1] + before[2]);
}

TEST_F(PgxpCoreTest, SourceTagsFollowTheWord) {
    ASSERT_EQ(pgxp_set_source_tracking(1), 1);
    EXPECT_EQ(pgxp_tag_word_source(0x80001002u, 9, 77), 0);  // unaligned
    EXPECT_EQ(pgxp_tag_word_source(0x80001000u, 9, 77), 1);
    EXPECT_EQ(pgxp_load_source(0x80001000u, 9), 77u);
    // A tag belongs to the word's value as well as its address: asking with 10 where 9 was tagged
    // yields 0.
    EXPECT_EQ(pgxp_load_source(0x80001000u, 10), 0u);
    // The tag travels from memory to r8 and on to the second address, with no tagging call for the
    // latter.
    lw(8, 0x80001000u, 9);
    sw(8, 0x80002000u, 9);
    EXPECT_EQ(pgxp_load_source(0x80002000u, 9), 77u);
    EXPECT_EQ(pgxp_set_source_tracking(0), 1);
    EXPECT_EQ(pgxp_load_source(0x80002000u, 9), 0u);
}

TEST(PgxpSwitches, ModRequestIsHandedOutOnce) {
    // The first argument is the request itself; with 0 there the two parts are not reported.
    pgxp_mod_request(0, 1, 1);
    // Preset to 5 so that the zeros below show both outputs are written even when there is no
    // request.
    int cpu = 5, cull = 5;
    EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 0);
    EXPECT_EQ(cpu + cull, 0);  // parts only count with the request itself
    pgxp_mod_request(1, 1, 0);
    // Taking consumes the request, so the second take returns 0 and clears its outputs. A null
    // output pointer is accepted.
    EXPECT_EQ(pgxp_mod_request_take(&cpu, nullptr), 1);
    EXPECT_EQ(cpu, 1);
    EXPECT_EQ(pgxp_mod_request_take(&cpu, &cull), 0);
    EXPECT_EQ(cpu, 0);
}

}  // namespace
