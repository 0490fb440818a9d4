// The drive's diagnostic records and the resident read service.
#include "disc/cdrom_test_fixture.h"

#include <cstring>

#include "disc/cdrom_diag.h"
#include "disc/cdrom_dma.h"

using namespace cdrom_test;

namespace {

// Adds read-start and image helpers to the shared fixture. Call mount() before either: start_read
// needs a disc in the drive, and iso_sector opens the disc.iso that mount() builds.
class CdromDiagTest : public CdromTest {
protected:
    // Packs a value below 100 as two decimal digits, one per nibble: 16 becomes 0x16.
    static uint8_t b(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
    // Each exec waits for its reply and acknowledges it, so on return no sector has been taken
    // yet. The 150 is the two-second lead of disc addresses: LBA 16 becomes 166, sent as 00:02:16.
    // Replies are not checked here.
    static void start_read(uint32_t lba, uint8_t mode) {
        const uint32_t a = lba + 150;
        exec(0x0E, {mode});
        exec(0x02, {b(a / 4500), b((a / 75) % 60), b(a % 75)});
        exec(0x06);
    }
    std::vector<uint8_t> iso_sector(uint32_t lba) {
        const auto all = disc_test::read_bytes(dir / "disc.iso");
        return std::vector<uint8_t>(all.begin() + lba * 2048, all.begin() + (lba + 1) * 2048);
    }
};

// Counted from 0 by each test that reads it: the tests may run in any order.
int s_copies = 0;
// The comma expression counts the call and still returns 1, the success value. copy_fails leaves
// the count alone.
int copy_ok(void*) { return ++s_copies, 1; }
int copy_fails(void*) { return 0; }

}  // namespace

// The returned count is the running total, not capped at the ring size. The last record has
// sequence number 69999 and lands in slot 69999 - 65536 = 4463.
TEST_F(CdromDiagTest, TraceRingWrapsAtItsSize) {
    mount();
    cdrom_debug_clear_trace();
    for (int i = 0; i < 70000; ++i) rd(0);
    const CdromTraceEntry* ring = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 70000u);
    EXPECT_EQ(ring[4463].seq, 69999u);
    EXPECT_EQ(ring[4463].kind, 'R');
    EXPECT_EQ(ring[4463].a, 0x1F801800u);
}

// Clearing zeroes only the slots the count says were written; after a wrap that is all of them,
// and before one just the first few, so a clear that trusted the wrapped index would leave records.
TEST_F(CdromDiagTest, ClearingTheTraceLeavesNoRecordInAnySlot) {
    mount();
    const CdromTraceEntry* ring = nullptr;
    const std::vector<uint8_t> zero(sizeof(CdromTraceEntry) * CDROM_TRACE_SIZE, 0);
    // The counts sit around the wrap: well past it, exactly on it (where a wrapped index is back
    // at 0), one short of it, a few records, and none.
    for (const int reads : {70000, 65536, 65535, 3, 0}) {
        SCOPED_TRACE(reads);
        cdrom_debug_clear_trace();
        for (int i = 0; i < reads; ++i) rd(0);
        cdrom_debug_clear_trace();
        EXPECT_EQ(cdrom_debug_get_trace(&ring), 0u);
        EXPECT_EQ(std::memcmp(ring, zero.data(), zero.size()), 0);
    }
}

TEST_F(CdromDiagTest, CommandAndSectorHistories) {
    mount();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    start_read(16, 0x80);
    next();
    const CdromCommandRecord* cmds = nullptr;
    // The three records are the commands of start_read in order, so index 1 is the one carrying
    // the address.
    ASSERT_EQ(cdrom_debug_get_command_history(&cmds), 3u);
    EXPECT_EQ(cmds[1].command, 0x02);
    EXPECT_EQ(cmds[1].param_count, 3);
    EXPECT_EQ(cmds[1].params[2], 0x16);
    EXPECT_EQ(cmds[1].kind, 'C');
    const CdromSectorRecord* secs = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&secs), 1u);
    EXPECT_EQ(secs[0].lba, 16);
    EXPECT_EQ(secs[0].length, 2048);
    EXPECT_EQ(std::memcmp(secs[0].bytes, iso_sector(16).data(), 128), 0);
    uint8_t dest[100];
    // A copy is cut at the sector's end: from offset 2040 only 8 of the 100 bytes exist, and from
    // 2048 none.
    EXPECT_EQ(cdrom_debug_copy_last_sector(2040, 100, dest, nullptr), 8);
    EXPECT_EQ(std::memcmp(dest, iso_sector(16).data() + 2040, 8), 0);
    EXPECT_EQ(cdrom_debug_copy_last_sector(2048, 100, dest, nullptr), 0);
    CdromLastSectorInfo info{};
    // With no destination nothing is copied, yet the sector's details are still filled in.
    EXPECT_EQ(cdrom_debug_copy_last_sector(0, 10, nullptr, &info), 0);
    EXPECT_EQ(info.lba, 16);
    EXPECT_EQ(info.size, 2048);
}

TEST_F(CdromDiagTest, PauseBeforeFirstSectorIsASilentRead) {
    mount();
    uint64_t starts0, silent0, run0;
    // The counters are not reset here, so the test compares against values taken beforehand. The
    // longest run can only be bounded from below.
    cdrom_silent_read_stats(&starts0, &silent0, &run0);
    start_read(16, 0x80);
    exec(0x09);
    uint64_t starts, silent, maxrun;
    cdrom_silent_read_stats(&starts, &silent, &maxrun);
    EXPECT_EQ(starts, starts0 + 1);
    EXPECT_EQ(silent, silent0 + 1);
    EXPECT_GE(maxrun, 1u);
}

TEST_F(CdromDiagTest, TimingStatisticsCountDeliveredSectors) {
    mount();
    cdrom_timing_reset();
    start_read(16, 0x80);
    for (int i = 0; i < 3; ++i) next();
    char json[4096];
    const int n = cdrom_timing_stats_json(json, sizeof json);
    ASSERT_GT(n, 0);
    const std::string s(json);
    // The trailing comma is part of the match, so that 3 cannot also match 30.
    EXPECT_NE(s.find("\"records\":3,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"data_sectors\":3,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"irq_armed\":3,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"intc_exposed\":3,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"read_start_count\":1,"), std::string::npos) << s;
    // An index past the total returns 0, here even with a null destination.
    EXPECT_EQ(cdrom_timing_record(cdrom_timing_total() + 5, nullptr), 0);
    CdromReadBurst bursts[4];
    EXPECT_GE(cdrom_get_bursts(bursts, 4), 1);
    EXPECT_GE(bursts[0].sectors, 3u);
}

TEST_F(CdromDiagTest, ResidentCompletionRefusesWrongBytesAndTheReadGoesOn) {
    s_copies = 0;
    mount();
    start_read(16, 0x80);
    auto expected = iso_sector(19);
    // The expected bytes are those of the last sector, 16 + 4 - 1 = 19. One flipped bit must
    // refuse the request before the copy callback runs, hence the zero count below.
    expected[100] ^= 1;
    EXPECT_EQ(cdrom_resident_complete_read(16, 4, expected.data(), copy_ok, nullptr), 0);
    EXPECT_EQ(s_copies, 0);
    expected[100] ^= 1;
    EXPECT_EQ(cdrom_resident_complete_read(16, 4, expected.data(), copy_fails, nullptr), 0);
    EXPECT_EQ(cdrom_resident_complete_read(17, 4, iso_sector(20).data(), copy_ok, nullptr), 0);  // not the target
    // After three refusals the stream still delivers its first sector, 16, as if nothing had been
    // asked.
    EXPECT_EQ(next().code, 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 16);
}

TEST_F(CdromDiagTest, ResidentCompletionInWholeSectorMode) {
    s_copies = 0;
    mount();
    start_read(16, 0xA0);
    ASSERT_EQ(cdrom_resident_complete_read(16, 4, iso_sector(19).data(), copy_ok, nullptr), 1);
    EXPECT_EQ(s_copies, 1);
    EXPECT_EQ(cdrom_cycles_to_irq(0x4), 0xFFFFFFFFu);
    // A whole-sector read holds 2340 bytes. The completion leaves the 12 header bytes and 2048
    // user bytes consumed, so 2340 - 2060 = 280 remain readable.
    int unread = 0;
    while (rd(0) & 0x40) {
        rd(2);
        ++unread;
    }
    EXPECT_EQ(unread, 280);
    const auto r = exec(0x01);
    EXPECT_EQ(r.bytes[0] & 0x60, 0x20);  // read, not seeking
    EXPECT_EQ(cdrom_get_delivered_lba(), 19);
}

TEST_F(CdromDiagTest, ResidentCompletionShowsReadBitNotSeek) {
    mount();
    start_read(16, 0x80);
    ASSERT_EQ(exec(0x01).bytes, bytes({0x42}));  // seeking to the new target
    // Two sectors from 16 end at 17, so that sector's bytes are the ones to pass.
    ASSERT_EQ(cdrom_resident_complete_read(16, 2, iso_sector(17).data(), copy_ok, nullptr), 1);
    const auto st = exec(0x01).bytes[0];
    EXPECT_EQ(st & 0x40, 0);
    EXPECT_EQ(st & 0x20, 0x20);
}

TEST_F(CdromDiagTest, ResidentFeedRefusedWhileInt1WaitsAcceptedAfterConsumedUserData) {
    mount();
    start_read(16, 0xA0);
    ASSERT_NE(wait_irq(), ~0ull);  // INT1 of sector 16, unacknowledged
    EXPECT_EQ(cdrom_resident_feed_sector(17, iso_sector(17).data()), 0);
    index(0);
    wr(3, 0x80);
    // Reads exactly the 12 header bytes and the 2048 user bytes, leaving the last 280 in the FIFO.
    // That is enough for the later feed to be accepted once the flag is acknowledged.
    for (int i = 0; i < 2060; ++i) rd(2);
    EXPECT_EQ(cdrom_resident_feed_sector(17, iso_sector(17).data()), 0);  // flag still set
    response();
    ack();
    EXPECT_EQ(cdrom_resident_feed_sector(18, iso_sector(18).data()), 0);  // not the next sector
    auto wrong = iso_sector(17);
    wrong[5] ^= 0xFF;
    EXPECT_EQ(cdrom_resident_feed_sector(17, wrong.data()), 0);
    // The refusals above must not disturb the drive, since the correct next sector is still
    // accepted and then announced by an ordinary INT1.
    ASSERT_EQ(cdrom_resident_feed_sector(17, iso_sector(17).data()), 1);
    const auto r = next();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(cdrom_get_delivered_lba(), 17);
    index(0);
    wr(3, 0x80);
    std::vector<uint8_t> got;
    for (int i = 0; i < 2340; ++i) got.push_back(rd(2));
    // User data starts after the 12 header bytes, so it spans offsets 12 to 2060 of the fed
    // sector.
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 12, got.begin() + 2060), iso_sector(17));
}
