// Guest cycle scale: configuration limits, the shared fraction, the gates that hold the scale
// at 1, and the snapshot section.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/cycle_scale.h"

namespace {

// One recorded call of the fake RAM reader. The reader logs its arguments here before it answers,
// so a test can check the address, size and predicate index it was asked for, or show from an
// empty log that RAM was not consulted. The cycle scale state is global, so the fixture resets it
// around each test and clears the log and fake values beforehand.
struct ReaderCall {
    uint32_t addr;
    uint32_t size;
    uint32_t index;
};

// Fake guest RAM for the predicates: one value per predicate index.
std::vector<uint32_t> g_ram_values;
std::vector<ReaderCall> g_reader_calls;

// Answers by predicate index, not by address. An index past the end of g_ram_values reads as 0,
// which satisfies a predicate whose expected value is 0.
uint32_t fake_ram_reader(uint32_t phys_addr, uint32_t size, uint32_t index, void*) {
    g_reader_calls.push_back({phys_addr, size, index});
    return index < g_ram_values.size() ? g_ram_values[index] : 0;
}

class GuestCycleScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scale, gates, predicates and fraction outlive a test, so a leftover from an earlier
        // one would change the live scale seen here.
        psx_guest_cycle_scale_reset();
        g_ram_values.clear();
        g_reader_calls.clear();
    }
    void TearDown() override { psx_guest_cycle_scale_reset(); }
};

TEST_F(GuestCycleScaleTest, ConfiguredScaleIsClampedAndSetsTheReciprocal) {
    struct Case {
        uint32_t requested, scale, recip;
    };
    // The reciprocal is 0x10000 divided by the scale, rounded down: 3 gives 0x5555 and 5 gives
    // 0x3333. Requests of 0 and above 64 land on the nearest limit.
    const Case cases[] = {
        {0, 1, 0x10000}, {1, 1, 0x10000}, {2, 2, 0x8000}, {3, 3, 0x5555},
        {5, 5, 0x3333},  {64, 64, 0x400}, {65, 64, 0x400}, {100, 64, 0x400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // There is no reset between cases, so each call must fully replace the scale and
        // reciprocal left by the one before.
        psx_guest_cycle_scale_set(c.requested);
        EXPECT_EQ(psx_guest_cycle_scale_config(), c.scale);
        EXPECT_EQ(psx_guest_cycle_scale(), c.scale);
        EXPECT_EQ(psx_mod_guest_cycle_scale(), c.scale);
        EXPECT_EQ(g_psx_gcs_recip_q16, c.recip);
    }
}

TEST_F(GuestCycleScaleTest, FractionCarriesAcrossCharges) {
    // At scale 3 each guest cycle adds 0x5555 to a 16-bit fraction, and the carry out of it is the
    // charge. Three cycles reach 0xFFFF and still charge nothing, because the reciprocal was
    // rounded down. The fourth makes 0x14554: one cycle charged, 0x5554 kept.
    psx_guest_cycle_scale_set(3);
    ASSERT_EQ(g_psx_gcs_frac, 0u);
    EXPECT_EQ(psx_gcs_scale(1), 0u);
    EXPECT_EQ(psx_gcs_scale(1), 0u);
    EXPECT_EQ(psx_gcs_scale(1), 0u);
    EXPECT_EQ(g_psx_gcs_frac, 0xFFFFu);
    EXPECT_EQ(psx_gcs_scale(1), 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0x5554u);
}

TEST_F(GuestCycleScaleTest, FractionSurvivesAnApplyThatChangesNothingButNotAScaleChange) {
    psx_guest_cycle_scale_set(3);
    psx_gcs_scale(1);
    ASSERT_EQ(g_psx_gcs_frac, 0x5555u);

    // Neither call alters the effective scale, so the partial cycle already accumulated must not
    // be lost.
    psx_guest_cycle_scale_apply();
    psx_guest_cycle_scale_set(3);
    EXPECT_EQ(g_psx_gcs_frac, 0x5555u);

    // The fraction was built up in steps of the old reciprocal, so a new scale starts again from
    // zero.
    psx_guest_cycle_scale_set(4);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(GuestCycleScaleTest, ModGateHoldsTheScaleAtOneOnlyWhileGated) {
    psx_guest_cycle_scale_set(4);
    // Gating takes effect at once because the mod gate starts closed. The configured scale is
    // remembered and returns when the gate opens.
    psx_guest_cycle_scale_set_gated(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
    EXPECT_EQ(psx_guest_cycle_scale_config(), 4u);

    // Any nonzero gate value is stored as 1.
    psx_mod_set_guest_cycle_scale_gate(7);
    EXPECT_EQ(psx_guest_cycle_scale_mod_gate(), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);

    psx_guest_cycle_scale_gate_open(0);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);

    // The gate is still closed here; with gating off it no longer counts.
    psx_guest_cycle_scale_set_gated(0);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
}

TEST_F(GuestCycleScaleTest, RefusedPredicatesChangeNothing) {
    psx_guest_cycle_scale_set(4);
    struct Case {
        const char* what;
        uint32_t addr, size;
    };
    const Case cases[] = {
        {"odd address, size 2", 0x80001001u, 2},
        {"size 4 on a halfword boundary", 0x00001002u, 4},
        {"size 3", 0x00001000u, 3},
        {"size 0", 0x00001000u, 0},
        {"bit 23 set", 0x80800000u, 4},
        {"bit 28 set", 0x10000000u, 4},
    };
    // All masks and expected values are acceptable, so the address or the size alone must cause
    // each refusal.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(c.addr, c.size, 0xFFFFFFFFu, 0), 0);
        // An accepted predicate would have dropped the live scale to 1 at once.
        EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    }
    // With a reader installed, a predicate stored despite its refusal would show up as a logged
    // call.
    psx_guest_cycle_scale_set_ram_reader(fake_ram_reader);
    psx_guest_cycle_scale_vblank();
    EXPECT_TRUE(g_reader_calls.empty());
}

TEST_F(GuestCycleScaleTest, NinthPredicateIsRefused) {
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_ram_reader(fake_ram_reader);
    // Eight zeros match the expected value 0 of all eight predicates, so the vblank opens the RAM
    // gate.
    g_ram_values.assign(8, 0);
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x100u + 4 * i, 4, 0xFFu, 0), 1);
    psx_guest_cycle_scale_vblank();
    ASSERT_EQ(psx_guest_cycle_scale(), 4u);

    // The refusal must also leave the evaluated result alone: an accepted predicate would close
    // the gate until the next vblank.
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x200u, 4, 0xFFu, 0), 0);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate(), 1);
}

TEST_F(GuestCycleScaleTest, PredicateIsStoredPhysicalWithMaskLimitedToItsSize) {
    psx_guest_cycle_scale_set_ram_reader(fake_ram_reader);
    // Size 1 cuts the mask to 0xFF and the expected 0x1AB to 0xAB. Size 2 cuts the second mask to
    // 0xF0, which leaves 0x30 of the expected 0x1234.
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80012345u, 1, 0xFFFFFFFFu, 0x1ABu), 1);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0xA0012346u, 2, 0xFFFF00F0u, 0xFFFF1234u), 1);
    psx_guest_cycle_scale_set(2);

    // The reader may hand back bytes beyond the predicate's size; they must not matter.
    g_ram_values = {0xEEEEEEABu, 0xAAAA9939u};
    // Masked, 0xEEEEEEAB gives 0xAB and 0xAAAA9939 gives 0x30, so both predicates hold.
    psx_guest_cycle_scale_vblank();
    ASSERT_EQ(g_reader_calls.size(), 2u);
    EXPECT_EQ(g_reader_calls[0].addr, 0x00012345u);
    EXPECT_EQ(g_reader_calls[0].size, 1u);
    EXPECT_EQ(g_reader_calls[0].index, 0u);
    EXPECT_EQ(g_reader_calls[1].addr, 0x00012346u);
    EXPECT_EQ(g_reader_calls[1].size, 2u);
    EXPECT_EQ(g_reader_calls[1].index, 1u);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate(), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
}

TEST_F(GuestCycleScaleTest, PredicatesSwitchTheScaleAtVblank) {
    psx_guest_cycle_scale_set_ram_reader(fake_ram_reader);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x1000u, 4, 0xFFFFFFFFu, 0x11u), 1);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x2000u, 2, 0xFFFFu, 0x22u), 1);
    psx_guest_cycle_scale_set(4);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "predicates not yet evaluated must hold the scale";

    g_ram_values = {0x00u, 0x22u};
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_reader_calls.size(), 1u) << "evaluation stops at the first failing predicate";

    g_ram_values = {0x11u, 0x22u};
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x4000u);

    // The first predicate still holds, but 0x23 is not 0x22: all of them must match for the scale
    // to apply.
    g_ram_values = {0x11u, 0x23u};
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);

    // With no predicates left the RAM gate stops counting, and the scale returns without waiting
    // for a vblank.
    psx_guest_cycle_scale_ram_gate_clear();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
}

TEST_F(GuestCycleScaleTest, AddingAPredicateDropsALiveScaleAtOnce) {
    psx_guest_cycle_scale_set(8);
    // Three cycles at reciprocal 0x2000 leave 0x6000 in the fraction, so the zero checked below
    // comes from the drop to scale 1.
    psx_gcs_scale(3);
    ASSERT_NE(g_psx_gcs_frac, 0u);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x1000u, 4, 0xFFFFFFFFu, 0), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(GuestCycleScaleTest, VblankWithoutReaderKeepsTheScaleHeld) {
    psx_guest_cycle_scale_set(4);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x1000u, 4, 0xFFFFFFFFu, 0), 1);
    // Without a reader the predicate cannot be confirmed, and that counts as a closed gate.
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate(), 0);
}

TEST_F(GuestCycleScaleTest, RestoreRederivesTheScaleFromTheSavedGates) {
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_gate_open(1);
    ASSERT_EQ(psx_guest_cycle_scale(), 4u);

    // The fields are fraction, mod gate, RAM gate. The closed mod gate forces scale 1, and the
    // saved fraction is discarded with it.
    PsxGuestCycleScaleSnapshot closed = {0x1234u, 0, 0};
    psx_guest_cycle_scale_restore(&closed);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    EXPECT_EQ(psx_guest_cycle_scale_mod_gate(), 0);

    // The fraction is cut to its low 16 bits, 0x12345 becoming 0x2345, and the gate value 9 is
    // stored as 1.
    PsxGuestCycleScaleSnapshot open = {0x12345u, 9, 1};
    psx_guest_cycle_scale_restore(&open);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    EXPECT_EQ(g_psx_gcs_frac, 0x2345u);
    EXPECT_EQ(psx_guest_cycle_scale_mod_gate(), 1);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate(), 1);

    PsxGuestCycleScaleSnapshot out;
    psx_guest_cycle_scale_snapshot(&out);
    EXPECT_EQ(out.frac, 0x2345u);
    EXPECT_EQ(out.mod_gate, 1u);
    EXPECT_EQ(out.ram_gate, 1u);
}

TEST_F(GuestCycleScaleTest, SavedRamGateResultOpensTheScaleWithoutReadingRam) {
    psx_guest_cycle_scale_set_ram_reader(fake_ram_reader);
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x1000u, 4, 0xFFFFFFFFu, 0), 1);
    psx_guest_cycle_scale_set(2);
    ASSERT_EQ(psx_guest_cycle_scale(), 1u);

    // The mod gate stays closed, which is harmless because gating is off. The value 5 is stored as
    // 1 and stands in for an evaluation.
    psx_guest_cycle_scale_set_gates(0, 5);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate(), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
    EXPECT_TRUE(g_reader_calls.empty());
}

TEST_F(GuestCycleScaleTest, SnapshotSectionIsTwelveLittleEndianBytes) {
    psx_guest_cycle_scale_set(2);
    psx_guest_cycle_scale_set_gates(1, 1);
    g_psx_gcs_frac = 0xBEEFu;

    uint8_t bytes[PSX_GCS_SNAPSHOT_BYTES];
    psx_guest_cycle_scale_snapshot_write(bytes);
    // Three 32-bit fields, low byte first: the fraction 0xBEEF, then the mod gate and the RAM
    // gate.
    const uint8_t expected[12] = {0xEF, 0xBE, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), std::vector<uint8_t>(expected, expected + 12));

    g_psx_gcs_frac = 0;
    // A section of any other length is refused whole, so the cleared fraction stays 0.
    EXPECT_EQ(psx_guest_cycle_scale_snapshot_read(bytes, 11), 0);
    EXPECT_EQ(psx_guest_cycle_scale_snapshot_read(bytes, 13), 0);
    EXPECT_EQ(g_psx_gcs_frac, 0u);

    EXPECT_EQ(psx_guest_cycle_scale_snapshot_read(bytes, 12), 1);
    EXPECT_EQ(g_psx_gcs_frac, 0xBEEFu);

    const uint8_t closed[12] = {0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Gating has to be on for the closed mod gate in these bytes to matter; the scale then falls
    // to 1 and the saved fraction 0x2211 is dropped.
    psx_guest_cycle_scale_set_gated(1);
    EXPECT_EQ(psx_guest_cycle_scale_snapshot_read(closed, 12), 1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(GuestCycleScaleTest, ResetReturnsToStartUpValues) {
    psx_guest_cycle_scale_set(16);
    psx_guest_cycle_scale_set_gated(1);
    psx_guest_cycle_scale_gate_open(1);
    psx_guest_cycle_scale_set_ram_reader(fake_ram_reader);
    // The value matches the predicate, so the vblank opens the RAM gate and the next charge leaves
    // a nonzero fraction. Reset therefore has something to undo in each field checked.
    g_ram_values = {0};
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x1000u, 4, 0xFFFFFFFFu, 0), 1);
    psx_guest_cycle_scale_vblank();
    psx_gcs_scale(1);
    g_psx_gcs_batch = 1;

    psx_guest_cycle_scale_reset();
    EXPECT_EQ(psx_guest_cycle_scale_config(), 1u);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
    EXPECT_EQ(g_psx_gcs_frac, 0u);
    EXPECT_EQ(g_psx_gcs_batch, 0);
    EXPECT_EQ(psx_guest_cycle_scale_mod_gate(), 0);
    EXPECT_EQ(psx_guest_cycle_scale_ram_gate(), 0);

    // No gate and no predicate survives: a configured scale applies straight away.
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(psx_guest_cycle_scale(), 2u);
}

}  // namespace
