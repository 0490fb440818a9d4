// The dispatch-miss record: ring, per-PC counting, segment-form search and the summary order.
#include <gtest/gtest.h>

#include "core/dispatch_miss.h"

namespace {

// Only these two KSEG0 addresses count as native, so another segment form of either one is a miss
// with a known home.
int native_only_kseg0(uint32_t a) { return a == 0x80012340u || a == 0x80012350u; }

class DispatchMiss : public ::testing::Test {
protected:
    // The record lives outside the fixture, so it is emptied on both sides of a test; leftover
    // entries would shift the totals and sequence numbers checked below.
    void SetUp() override { psx_segment_miss_reset(); }
    void TearDown() override { psx_segment_miss_reset(); }
};

}  // namespace

TEST_F(DispatchMiss, AliasOfAKseg0EntryIsRecordedPerDispatchAndCountedOnce) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(psx_segment_miss_note(0x00012340u, native_only_kseg0, 0x80011000u, 0x801FFF00u, 7), 0x80012340u);
    EXPECT_EQ(psx_segment_miss_total(), 3u);
    EXPECT_EQ(psx_segment_miss_unique(), 1u);
    // Sequence numbers start at 0, so the third of three records is number 2.
    const PsxSegmentMiss m = psx_segment_miss_get(2);
    EXPECT_EQ(m.seq, 2u);
    EXPECT_EQ(m.pc, 0x00012340u);
    EXPECT_EQ(m.home, 0x80012340u);
    EXPECT_EQ(m.ra, 0x80011000u);
    EXPECT_EQ(m.sp, 0x801FFF00u);
    EXPECT_EQ(m.frame, 7u);
    EXPECT_EQ(m.kind, 0u);
    // kind starts at 9 so that the 0 expected below can only come from the summary writing it.
    uint32_t pc = 0, home = 0, kind = 9;
    uint64_t count = 0;
    ASSERT_EQ(psx_segment_miss_summary(&pc, &home, &count, &kind, 1), 1u);
    EXPECT_EQ(pc, 0x00012340u);
    EXPECT_EQ(home, 0x80012340u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(kind, 0u);
}

TEST_F(DispatchMiss, NoteAndHomeDeclineWithoutAMiss) {
    EXPECT_EQ(psx_segment_miss_note(0x80012340u, native_only_kseg0, 0, 0, 0), 0u);  // native itself
    EXPECT_EQ(psx_segment_miss_note(0x00012344u, native_only_kseg0, 0, 0, 0), 0u);  // no form
    EXPECT_EQ(psx_segment_miss_note(0x00012340u, nullptr, 0, 0, 0), 0u);
    // Looking up a home is separate from recording: 0xA0012350 and 0x80012350 share physical
    // address 0x12350, yet the total stays 0.
    EXPECT_EQ(psx_segment_miss_home(0xA0012350u, native_only_kseg0), 0x80012350u);
    EXPECT_EQ(psx_segment_miss_total(), 0u);
}

TEST_F(DispatchMiss, RingWrapsWhileTheTotalKeepsCounting) {
    // The inclusive bound makes one record more than the ring holds, so the last one lands in slot
    // 0 over the first. The step of 4 keeps every PC distinct.
    for (uint32_t i = 0; i <= PSX_SEGMENT_MISS_RING; ++i) psx_segment_miss_record(0x100u + 4 * i, 0x80000100u + 4 * i, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_total(), PSX_SEGMENT_MISS_RING + 1u);
    EXPECT_EQ(psx_segment_miss_get(0).seq, PSX_SEGMENT_MISS_RING);
    EXPECT_EQ(psx_segment_miss_get(0).pc, 0x100u + 4 * PSX_SEGMENT_MISS_RING);
    EXPECT_EQ(psx_segment_miss_unique(), PSX_SEGMENT_MISS_UNIQUE);  // the table filled up
}

TEST_F(DispatchMiss, SummaryOrdersByCountThenLowerPcAndPcZeroIsNotCounted) {
    // Recorded in the reverse of the expected order, so insertion order alone cannot pass.
    psx_segment_miss_record_kind(0x300u, 0x80000300u, 0, 0, 0, 1);
    psx_segment_miss_record(0x200u, 0x80000200u, 0, 0, 0);
    psx_segment_miss_record(0x100u, 0x80000100u, 0, 0, 0);
    psx_segment_miss_record(0x100u, 0x80000100u, 0, 0, 0);
    psx_segment_miss_record(0, 0, 0, 0, 0);
    EXPECT_EQ(psx_segment_miss_total(), 5u);
    EXPECT_EQ(psx_segment_miss_unique(), 3u);
    uint32_t pcs[4] = {}, kinds[4] = {};
    uint64_t counts[4] = {};
    // An output array may be null, here the homes; the last argument is the room in the others.
    ASSERT_EQ(psx_segment_miss_summary(pcs, nullptr, counts, kinds, 4), 3u);
    EXPECT_EQ(pcs[0], 0x100u);
    EXPECT_EQ(counts[0], 2u);
    // 0x200 and 0x300 tie at one miss each, so the lower PC comes first.
    EXPECT_EQ(pcs[1], 0x200u);
    EXPECT_EQ(pcs[2], 0x300u);
    EXPECT_EQ(kinds[2], 1u);
    EXPECT_STREQ(psx_segment_miss_kind_name(kinds[2]), "bios");
    EXPECT_STREQ(psx_segment_miss_kind_name(7), "game");
    EXPECT_EQ(psx_segment_miss_summary(pcs, nullptr, nullptr, nullptr, 0), 0u);
}
