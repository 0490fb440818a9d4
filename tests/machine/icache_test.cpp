// Instruction cache model: which fetches miss, what a refill costs, isolated stores, the
// lockstep shadow copies and the snapshot section.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "machine/cpu_state.h"
#include "machine/lockstep.h"
#include "machine/slow_features.h"
#include "machine/cycle_scale.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"

namespace {

// Each test drives one cache of 1024 word entries, global to the process, and judges it by the
// cycles a fetch adds to psx_cycle_count and by the raw entries. A valid entry holds the full word
// address, an invalidated one the same address with bit 1 set, and a reset one the value 1, so a
// plain compare with the fetch address decides a hit. The fixture clears the cycle, lockstep and
// shadow state around each test because these are globals too. Tests that change PSX_ICACHE must
// reset the cache afterwards, since the switch is read there.
class ICacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* env = std::getenv("PSX_ICACHE");
        had_env_ = env != nullptr;
        // Copied into a string because the pointer from getenv may stop being valid once the
        // environment is changed.
        if (had_env_) saved_env_ = env;
        // Must come before psx_icache_reset below, which reads the switch; a value from the
        // caller's shell could otherwise turn the model off for every test.
        unsetenv("PSX_ICACHE");

        psx_cycles_reset_for_boot();
        psx_next_service_cycle = UINT64_MAX;  // keep device service out of the measurements
        g_ls_replay_active = 0;
        g_event_step_conservative = 0;
        psx_slow_features_refresh();
        psx_guest_cycle_scale_reset();
        psx_icache_shadow_abort();
        psx_icache_reset();
        psx_cpu_state_init(&cpu);
    }
    void TearDown() override {
        g_ls_replay_active = 0;
        psx_slow_features_refresh();
        // A test may end with a recording still open; without the abort the next
        // psx_icache_shadow_record_begin would be refused.
        psx_icache_shadow_abort();
        if (had_env_)
            setenv("PSX_ICACHE", saved_env_.c_str(), 1);
        else
            unsetenv("PSX_ICACHE");
        // Runs after the variable is restored, so the model is left as the caller's environment
        // asks.
        psx_icache_reset();
        psx_guest_cycle_scale_reset();
        psx_cycles_reset_for_boot();
    }

    // Returns the cycles the fetch committed: 0 for a hit, 7 for a miss on word 0 of a cached
    // line. Cycles waiting in an open batch are not in the first reading, so they show up in the
    // result when the fetch commits them.
    uint64_t fetch(uint32_t addr) {
        const uint64_t before = psx_cycle_count;
        psx_icache_fetch(&cpu, addr);
        return psx_cycle_count - before;
    }

    static std::vector<uint32_t> entries() { return {g_psx_icache_tv, g_psx_icache_tv + 1024}; }
    // Address bits 2 to 11 pick the entry, so addresses 0x1000 apart share one.
    static uint32_t entry(uint32_t addr) { return g_psx_icache_tv[(addr >> 2) & 1023]; }

    CPUState cpu;
    bool had_env_ = false;
    std::string saved_env_;
};

// A refill costs 3 cycles plus one per word filled. The miss on word 1 fills words 1 to 3 for 6;
// word 0 then misses by itself and fills all four for 7.
TEST_F(ICacheTest, ColdLineFillsFromTheMissedWordToTheEnd) {
    EXPECT_EQ(fetch(0x80010004u), 6u);
    EXPECT_EQ(fetch(0x80010008u), 0u);
    EXPECT_EQ(fetch(0x8001000Cu), 0u);
    EXPECT_EQ(fetch(0x80010000u), 7u) << "words before the missed one are left invalid";
    EXPECT_EQ(fetch(0x80010004u), 0u);
    EXPECT_EQ(fetch(0x80010008u), 0u);
}

TEST_F(ICacheTest, RefillCostDependsOnTheWordWithinTheLine) {
    const uint32_t cost_by_word[4] = {7, 6, 5, 4};
    for (uint32_t w = 0; w < 4; ++w) {
        const uint32_t addr = 0x80020000u + 0x10u * w + 4 * w;  // a fresh line per word
        SCOPED_TRACE(addr);
        EXPECT_EQ(fetch(addr), cost_by_word[w]);
        EXPECT_EQ(fetch(addr), 0u);
    }
}

// Both addresses map to index 0 and differ only in the segment bits, which the stored address
// keeps.
TEST_F(ICacheTest, TagIncludesTheSegment) {
    EXPECT_EQ(fetch(0x80010000u), 7u);
    EXPECT_EQ(fetch(0x00010000u), 7u);
    EXPECT_EQ(fetch(0x80010000u), 7u) << "the KUSEG refill replaced the KSEG0 line";
}

TEST_F(ICacheTest, LinesFourKilobytesApartEvictEachOther) {
    EXPECT_EQ(fetch(0x80010000u), 7u);
    EXPECT_EQ(fetch(0x80011000u), 7u);
    EXPECT_EQ(fetch(0x80010000u), 7u);
    EXPECT_EQ(fetch(0x80010010u), 7u) << "the neighbouring line is a different index";
    EXPECT_EQ(fetch(0x80010000u), 0u);
}

// The repeated address shows that an uncached fetch never turns into a hit.
TEST_F(ICacheTest, UncachedSegmentsAlwaysCostFourAndTouchNoEntry) {
    const std::vector<uint32_t> cold = entries();
    for (uint32_t addr : {0xBFC00000u, 0xBFC00000u, 0xBFC00000u, 0xA0010000u, 0xFFFE0130u}) {
        SCOPED_TRACE(addr);
        EXPECT_EQ(fetch(addr), 4u);
    }
    EXPECT_EQ(entries(), cold);
    EXPECT_EQ(fetch(0x9FFFFFF0u), 7u) << "the top of KSEG0 is still cached";
}

// ld_index names the register whose load is pending and ld_delay holds its remaining cycles. The
// miss clears only that register's count and the index, so register 6 keeps its 3. The second
// fetch hits because the first one filled the whole line.
TEST_F(ICacheTest, MissAbsorbsThePendingLoadDelayAndAHitDoesNot) {
    cpu.ld_index = 5;
    cpu.ld_delay[5] = 2;
    cpu.ld_delay[6] = 3;
    fetch(0x80030000u);
    EXPECT_EQ(cpu.ld_delay[5], 0);
    EXPECT_EQ(cpu.ld_index, 0);
    EXPECT_EQ(cpu.ld_delay[6], 3);

    cpu.ld_index = 6;
    fetch(0x80030004u);
    EXPECT_EQ(cpu.ld_index, 6);
    EXPECT_EQ(cpu.ld_delay[6], 3);
}

TEST_F(ICacheTest, IsolatedStores) {
    struct Case {
        const char* what;
        uint32_t ctrl, addr, value;
        bool taken;
        uint32_t valid;  // bit w: word w left valid
    };
    // Bit 11 of ctrl enables the code cache and bits 0 to 2 let the store through; bit 2 also
    // selects the tag test. With it, the low four bits of the shifted value mark the valid words:
    // 5 keeps words 0 and 2. At byte 1 the value 0xF becomes 0xF00, whose low four bits are zero,
    // so no word stays valid.
    const Case cases[] = {
        {"tag test, value 5", 0x804u, 0x80040000u, 0x5u, true, 0x5u},
        {"tag test, all valid", 0x804u, 0x80040000u, 0xFFu, true, 0xFu},
        {"tag test at byte 1 shifts the value out", 0x804u, 0x80040001u, 0xFu, true, 0x0u},
        {"no tag test invalidates", 0x801u, 0x80040000u, 0xFu, true, 0x0u},
        {"code cache not enabled", 0x004u, 0x80040000u, 0xFu, false, 0},
        {"no store bit", 0x800u, 0x80040000u, 0xFu, false, 0},
        {"store bit outside bits 0 to 2", 0x808u, 0x80040000u, 0xFu, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts every entry back to 1, which is how a store that was not taken is recognised below.
        psx_icache_reset();
        psx_icache_isc_store(c.ctrl, c.addr, c.value);
        const uint32_t base = c.addr & ~0xFu;
        for (uint32_t w = 0; w < 4; ++w) {
            SCOPED_TRACE(w);
            const uint32_t word = base + 4 * w;
            if (!c.taken) {
                EXPECT_EQ(entry(word), 1u);
                continue;
            }
            const bool valid = (c.valid >> w) & 1u;
            EXPECT_EQ(entry(word), valid ? word : (word | 2u));
            // With value 5, the fetch of word 1 costs 6 and also fills word 3, which is why the
            // store is repeated before the next word.
            EXPECT_EQ(fetch(word), valid ? 0u : 7u - w);
            // Refill from the missed word leaves earlier words as they were; restore the
            // isolated state for the next word's check.
            psx_icache_isc_store(c.ctrl, c.addr, c.value);
        }
    }
}

TEST_F(ICacheTest, SwitchIsReadFromTheEnvironmentAtReset) {
    struct Case {
        const char* value;  // nullptr: unset
        int on;
    };
    // The "0ff" row shows that a leading 0 is enough to switch the model off.
    const Case cases[] = {{nullptr, 1}, {"1", 1}, {"", 1}, {"yes", 1}, {"0", 0}, {"0ff", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            setenv("PSX_ICACHE", c.value, 1);
        else
            unsetenv("PSX_ICACHE");
        psx_icache_reset();
        EXPECT_EQ(psx_icache_enabled(), c.on);
        EXPECT_EQ(g_psx_icache_active, c.on);
        EXPECT_EQ(fetch(0x80050000u), c.on ? 7u : 0u);
        // With the model off even an uncached fetch is free.
        EXPECT_EQ(fetch(0xBFC00000u), c.on ? 4u : 0u);
    }
}

TEST_F(ICacheTest, ModelOffIgnoresIsolatedStores) {
    setenv("PSX_ICACHE", "0", 1);
    psx_icache_reset();
    psx_icache_isc_store(0x804u, 0x80040000u, 0xFu);
    EXPECT_EQ(entry(0x80040000u), 1u);
}

TEST_F(ICacheTest, UndecidedModelTakesTheCachedSwitchOnFirstUse) {
    setenv("PSX_ICACHE", "0", 1);
    psx_icache_reset();
    setenv("PSX_ICACHE", "1", 1);  // not re-read until the next reset
    // -1 means undecided; the first fetch settles it from the value the reset cached, here 0.
    g_psx_icache_active = -1;
    psx_slow_features_refresh();
    EXPECT_EQ(fetch(0x80060000u), 0u);
    EXPECT_EQ(g_psx_icache_active, 0);
}

TEST_F(ICacheTest, RefillIsScaledWithTheSharedFraction) {
    // Each cycle is charged as 65536 / 3 = 0x5555 parts of 0x10000. Whole cycles are committed and
    // the rest stays in g_psx_gcs_frac.
    psx_guest_cycle_scale_set(3);
    EXPECT_EQ(fetch(0xBFC00000u), 1u);  // 4 x 0x5555 = 0x15554
    EXPECT_EQ(g_psx_gcs_frac, 0x5554u);

    psx_guest_cycle_scale_set(64);
    EXPECT_EQ(fetch(0x80070000u), 0u) << "7/64 of a cycle charges nothing";
    // 65536 / 64 = 0x400 per cycle, so 7 cycles give 0x1C00. This exact value also requires that
    // setting the scale dropped the 0x5554 left from before.
    EXPECT_EQ(g_psx_gcs_frac, 7u * 0x400u);
    EXPECT_EQ(fetch(0x80070000u), 0u);
    EXPECT_EQ(g_psx_gcs_frac, 7u * 0x400u) << "the line was filled even though nothing was charged";
}

TEST_F(ICacheTest, RefillFoldsInTheOpenBatch) {
    g_psx_cyc_batch = 5;
    g_psx_cyc_batch_limit = 64;
    // The 5 batched cycles and the 7 of the refill are committed together, and the batch is
    // closed.
    EXPECT_EQ(fetch(0x80080000u), 12u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);
}

// A replay repeats work the live run has already done, so fetches and isolated stores must not
// change the live entries. They take effect only while the shadow replay has its own copy in
// place, and ending it brings back the live entry, still 1.
TEST_F(ICacheTest, LockstepReplayLeavesTheCacheAloneUnlessTheShadowReplays) {
    g_ls_replay_active = 1;
    psx_slow_features_refresh();
    psx_icache_fetch(&cpu, 0x80090000u);
    psx_icache_isc_store(0x804u, 0x800A0000u, 0xFu);
    EXPECT_EQ(entry(0x80090000u), 1u);
    EXPECT_EQ(entry(0x800A0000u), 1u);

    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    psx_icache_fetch(&cpu, 0x80090000u);
    EXPECT_EQ(entry(0x80090000u), 0x80090000u);
    psx_icache_shadow_replay_end();
    EXPECT_EQ(entry(0x80090000u), 1u);
}

TEST_F(ICacheTest, ShadowReplayRunsFromTheRecordedCacheAndPutsTheLiveOneBack) {
    fetch(0x80010000u);
    const std::vector<uint32_t> at_record = entries();
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    // A second recording is refused, so the copy taken first stays the start of the window.
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);

    fetch(0x80011000u);  // the live run evicts the recorded line
    const std::vector<uint32_t> live = entries();

    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
    EXPECT_EQ(entries(), at_record);
    // This also maps to index 0 and evicts a line in the replay's copy; the comparison after the
    // end shows that the change was thrown away.
    fetch(0x80020000u);
    psx_icache_shadow_replay_end();
    EXPECT_EQ(entries(), live);

    // Idle again: a new window can start, and a replay needs a recording first.
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
}

TEST_F(ICacheTest, ShadowAbort) {
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    fetch(0x80010000u);
    const std::vector<uint32_t> live = entries();
    psx_icache_shadow_abort();
    EXPECT_EQ(entries(), live) << "aborting a recording keeps the live cache";
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0);

    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    fetch(0x80030000u);
    psx_icache_shadow_abort();
    EXPECT_EQ(entries(), live) << "aborting a replay puts the live cache back";
    // After an abort there is no replay left to end, so this call must leave the entries alone.
    psx_icache_shadow_replay_end();
    EXPECT_EQ(entries(), live);
}

TEST_F(ICacheTest, SnapshotSectionIsTheEntriesLittleEndianInIndexOrder) {
    fetch(0x80010104u);
    uint8_t bytes[PSX_ICACHE_SNAPSHOT_BYTES];
    psx_icache_snapshot_write(bytes);
    const uint32_t index = (0x80010100u >> 2) & 1023;
    const uint8_t word0[4] = {0x02, 0x01, 0x01, 0x80};  // invalid word 0
    const uint8_t word1[4] = {0x04, 0x01, 0x01, 0x80};
    EXPECT_EQ(0, std::memcmp(bytes + 4 * index, word0, 4));
    EXPECT_EQ(0, std::memcmp(bytes + 4 * (index + 1), word1, 4));
    const uint8_t reset_value[4] = {1, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes, reset_value, 4));

    const std::vector<uint32_t> saved = entries();
    psx_icache_reset();
    const std::vector<uint32_t> cold = entries();
    // A length one byte short or one word long is refused before any entry changes; only the exact
    // size loads.
    EXPECT_EQ(psx_icache_snapshot_read(bytes, PSX_ICACHE_SNAPSHOT_BYTES - 1), 0);
    EXPECT_EQ(psx_icache_snapshot_read(bytes, PSX_ICACHE_SNAPSHOT_BYTES + 4), 0);
    EXPECT_EQ(entries(), cold);
    EXPECT_EQ(psx_icache_snapshot_read(bytes, PSX_ICACHE_SNAPSHOT_BYTES), 1);
    EXPECT_EQ(entries(), saved);
    EXPECT_EQ(fetch(0x80010104u), 0u);
}

}  // namespace
