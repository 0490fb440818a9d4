// Read streams through the bus: sector timing, the data FIFO by register and by DMA channel 3,
// whole-sector mode, the request register, stream continuation and data ends.
#include "disc/cdrom_test_fixture.h"

#include <cstring>

#include "disc/cdrom_dma.h"

using namespace cdrom_test;

namespace {

constexpr uint32_t kMadr3 = 0x1F8010B0u, kBcr3 = 0x1F8010B4u, kChcr3 = 0x1F8010B8u, kDpcr = 0x1F8010F0u;

class CdromReadTest : public CdromTest {
protected:
    std::vector<uint8_t> iso_sector(uint32_t lba) {
        const auto all = disc_test::read_bytes(dir / "disc.iso");
        return std::vector<uint8_t>(all.begin() + lba * 2048, all.begin() + (lba + 1) * 2048);
    }
    std::vector<uint8_t> bin_sector(uint32_t lba) {
        const auto all = disc_test::read_bytes(dir / "disc.bin");
        return std::vector<uint8_t>(all.begin() + lba * 2352, all.begin() + (lba + 1) * 2352);
    }
    static std::vector<uint8_t> read_data(int n) {
        std::vector<uint8_t> v;
        for (int i = 0; i < n; ++i) v.push_back(rd(2));
        return v;
    }
    static void request(uint8_t v) {
        index(0);
        wr(3, v);
    }
    // Setloc to lba, Setmode, ReadN; returns after the INT3 of the read.
    static void start_read(uint32_t lba, uint8_t mode, uint8_t cmd = 0x06) {
        const uint32_t a = lba + 150;
        auto b = [](uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); };
        ASSERT_EQ(exec(0x0E, {mode}).code, 3);
        ASSERT_EQ(exec(0x02, {b(a / 4500), b((a / 75) % 60), b(a % 75)}).code, 3);
        ASSERT_EQ(exec(cmd).code, 3);
    }
    // Moves the FIFO's sector into RAM at `addr` with DMA channel 3 (BS = 0: the sector's words).
    static void dma_sector(uint32_t addr) {
        dma_write(kDpcr, 0x0FEDCBA9u);
        dma_write(kMadr3, addr);
        dma_write(kBcr3, 0);
        dma_write(kChcr3, 0x11000000u);
        for (int i = 0; i < 64 && (dma_read(kChcr3) & 0x01000000u); ++i) run(1024, 256);
        ASSERT_EQ(dma_read(kChcr3) & 0x01000000u, 0u);
    }
};

}  // namespace

TEST_F(CdromReadTest, DoubleSpeedReadDeliversIsoSectorsAtTheSectorRate) {
    mount();
    ASSERT_EQ(exec(0x0E, {0x80}).code, 3);
    ASSERT_EQ(exec(0x02, {0x00, 0x02, 0x00}).code, 3);
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    const uint64_t t0 = psx_cycle_count;
    ASSERT_EQ(exec(0x06).code, 3);
    uint64_t last = 0;
    // From the start of the disc through the volume descriptors and past them.
    for (uint32_t k = 0; k < 20; ++k) {
        ASSERT_NE(wait_irq(2'000'000, 16), ~0ull);
        const uint64_t at = psx_cycle_count;
        EXPECT_EQ(flag(), 1);
        EXPECT_EQ(response(), bytes({0x22}));
        if (k == 0) {
            EXPECT_GE(at - t0, 451584u + 5000u);
            EXPECT_LT(at - t0, 451584u + 5000u + 64u);
        } else {
            EXPECT_GE(at - last, 225792u - 32);
            EXPECT_LE(at - last, 225792u + 32);
        }
        last = at;
        request(0x80);
        EXPECT_EQ(rd(0) & 0x40, 0x40);
        EXPECT_EQ(read_data(2048), iso_sector(k)) << k;
        EXPECT_EQ(rd(0) & 0x40, 0);
        EXPECT_EQ(rd(2), 0);  // drained
        request(0x00);
        ack();
    }
    EXPECT_EQ(cdrom_get_delivered_lba(), 19);
}

TEST_F(CdromReadTest, Dma3MovesTheSectorIntoRam) {
    mount();
    start_read(16, 0x80);
    for (uint32_t k = 0; k < 2; ++k) {
        ASSERT_NE(wait_irq(), ~0ull);
        EXPECT_EQ(flag(), 1);
        request(0x80);
        EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
        const uint32_t addr = 0x00100000u + k * 0x1000;
        dma_sector(addr);
        std::vector<uint8_t> ram(2048);
        for (uint32_t i = 0; i < 2048; ++i) ram[i] = psx_read_byte(addr + i);
        EXPECT_EQ(ram, iso_sector(16 + k));
        EXPECT_EQ(cdrom_dma_ready(), 0);
        request(0x00);
        ack();
    }
}

TEST_F(CdromReadTest, WholeSectorModeFromRawImageAndFromIsoImage) {
    mount();
    start_read(20, 0xA0);
    ASSERT_NE(wait_irq(), ~0ull);
    request(0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    const auto raw = bin_sector(20);
    EXPECT_EQ(read_data(2340), std::vector<uint8_t>(raw.begin() + 12, raw.begin() + 12 + 2340));
    EXPECT_EQ(raw[12], 0x00);
    EXPECT_EQ(raw[13], 0x02);
    EXPECT_EQ(raw[14], 0x20);
    ack();

    // An image without raw sectors: a made-up header, a zero subheader, the user data.
    cdrom_init((dir / "disc.iso").string().c_str());
    start_read(21, 0xA0);
    ASSERT_NE(wait_irq(), ~0ull);
    request(0x80);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
    const auto got = read_data(2060);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 12), bytes({0x00, 0x02, 0x21, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 12, got.end()), iso_sector(21));
    EXPECT_EQ(rd(0) & 0x40, 0);
}

TEST_F(CdromReadTest, RequestBitReloadsNewestSectorFromItsStart) {
    mount();
    start_read(18, 0x80);
    ASSERT_NE(wait_irq(), ~0ull);
    request(0x80);
    const auto first = read_data(100);
    request(0x00);
    EXPECT_EQ(rd(2), 0);  // no request: nothing
    request(0x80);
    EXPECT_EQ(read_data(100), first);
    // DMA ready needs four bytes.
    read_data(2048 - 100 - 3);
    EXPECT_EQ(cdrom_dma_ready(), 0);
    EXPECT_EQ(cdrom_dma_read(), 0u);
}

TEST_F(CdromReadTest, RepeatedReadNContinuesTheStreamOnItsSchedule) {
    mount();
    start_read(16, 0x80);
    ASSERT_NE(wait_irq(), ~0ull);
    const uint64_t first = psx_cycle_count;
    ack();
    run(50'000);
    command(0x06);
    ASSERT_NE(wait_irq(), ~0ull);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), bytes({0x22}));
    ack();
    ASSERT_NE(wait_irq(), ~0ull);
    EXPECT_EQ(flag(), 1);
    EXPECT_NEAR(static_cast<double>(psx_cycle_count - first), 225792.0, 128.0);
    EXPECT_EQ(cdrom_get_delivered_lba(), 17);
}

TEST_F(CdromReadTest, GetlocLAfterFirstSectorAndPauseEndsStream) {
    mount();
    start_read(16, 0x80);
    ASSERT_EQ(next().code, 1);
    const auto l = exec(0x10).bytes;
    EXPECT_EQ(l, bytes({0x00, 0x02, 0x16, 0x02, 0x00, 0x00, 0x08, 0x00}));
    auto r = exec(0x09);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.bytes, bytes({0x02}));
    r = next();
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(wait_irq(1'000'000), ~0ull);  // no more sectors
}

// The status byte the guest sees through a read: seeking (0x42) from the ReadN until the first
// sector, reading (0x22) from then on.
TEST_F(CdromReadTest, StatusThroughAReadShowsSeekingThenReading) {
    mount();
    ASSERT_EQ(exec(0x0A).code, 3);
    ASSERT_EQ(next().code, 2);
    ASSERT_EQ(exec(0x0E, {0x80}).code, 3);
    ASSERT_EQ(exec(0x02, {0x00, 0x02, 0x16}).code, 3);
    auto r = exec(0x06);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.bytes, bytes({0x42}));
    EXPECT_EQ(exec(0x01).bytes, bytes({0x42}));
    r = next();
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.bytes, bytes({0x22}));
    EXPECT_EQ(exec(0x01).bytes, bytes({0x22}));
}

TEST_F(CdromReadTest, HeldDataReadyIsAnsweredAfterTheAcknowledge) {
    // The drive's counters count for the process: this test's share is the difference.
    CdromDebugSnapshot before;
    cdrom_debug_snapshot(&before);
    mount();
    start_read(16, 0x80);
    command(0x01);  // a command whose INT3 is still waiting when the sector comes
    run(440'000);
    command(0x01);
    ASSERT_NE(wait_irq(), ~0ull);
    EXPECT_EQ(flag(), 3);
    run(20'000);  // the sector became due meanwhile
    ack();
    const uint64_t t0 = psx_cycle_count;
    ASSERT_NE(wait_irq(), ~0ull);
    EXPECT_EQ(flag(), 1);
    EXPECT_NEAR(static_cast<double>(psx_cycle_count - t0), 5500.0, 128.0);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.int1_pended - before.int1_pended, 1u);
    EXPECT_EQ(s.held_dataready, 0);
}

TEST_F(CdromReadTest, AllAudioDiscRefusesDataReadsUnlessCddaMode) {
    mount();
    // A cue sheet whose only track is audio.
    disc_test::write_text(dir / "audio.cue", "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    cdrom_init((dir / "audio.cue").string().c_str());
    auto r = exec(0x06);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.bytes, bytes({0x03, 0x40}));
    exec(0x0E, {0x01});
    EXPECT_EQ(exec(0x06).code, 3);
}
