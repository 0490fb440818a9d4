// The drive's snapshot section: exact round trips, the older lengths, and refusal of sections
// whose indices or sizes are out of range (the drive is then left exactly as it was).
#include "disc/cdrom_test_fixture.h"

#include <cstring>

#include "disc/cdrom_dma.h"
#include "disc/cdrom_tray.h"

using namespace cdrom_test;

namespace {

constexpr int kFull = 23765;
// Offsets in the section.
constexpr int kParamCount = 37, kRespRead = 57, kRespCount = 61, kFifoPos = 2405, kFifoSize = 2413;
constexpr int kLastSize = 4761, kQueuedCount = 4925, kCdf2 = 4935;
constexpr int kSlot0 = kCdf2 + 20;

void put32(std::vector<uint8_t>& v, int at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

std::vector<uint8_t> save() {
    std::vector<uint8_t> v(static_cast<size_t>(cdrom_snapshot_bytes()));
    EXPECT_EQ(cdrom_snapshot_write(v.data()), 1);
    return v;
}

class CdromSnapshotTest : public CdromTest {
protected:
    // A drive in the middle of a double-speed read with a sector in the FIFO and a response
    // waiting.
    void busy_drive() {
        mount();
        exec(0x0E, {0x80});
        exec(0x02, {0x00, 0x02, 0x16});
        exec(0x06);
        for (int i = 0; i < 3; ++i) {
            ASSERT_NE(wait_irq(), ~0ull);
            ack();
        }
        ASSERT_NE(wait_irq(), ~0ull);
        index(0);
        wr(3, 0x80);
        for (int i = 0; i < 100; ++i) rd(2);
        index(0);
        wr(2, 0x12);
        command(0x19);  // queued behind the INT1
    }
};

}  // namespace

TEST_F(CdromSnapshotTest, RoundTripsByteForByte) {
    busy_drive();
    EXPECT_EQ(cdrom_snapshot_bytes(), kFull);
    const auto a = save();
    EXPECT_EQ(std::memcmp(&a[kCdf2], "CDF2", 4), 0);
    cdrom_init((dir / "disc.cue").string().c_str());
    EXPECT_NE(save(), a);
    ASSERT_EQ(cdrom_snapshot_validate(a.data(), kFull), 1);
    ASSERT_EQ(cdrom_snapshot_read(a.data(), kFull), 1);
    EXPECT_EQ(save(), a);
    // The restored drive carries on: the rest of the sector, then the queued command.
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(rd(0) & 0x80, 0x80);
    int n = 0;
    while (rd(0) & 0x40) {
        rd(2);
        ++n;
    }
    EXPECT_EQ(n, 2048 - 100);
    ack();
    const auto r = next();
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.bytes, bytes({0x22}));
}

TEST_F(CdromSnapshotTest, OlderLengthsLoad) {
    busy_drive();
    const auto full = save();
    for (int len : {4935, 23739, 23745, 23757}) {
        ASSERT_EQ(cdrom_snapshot_read(full.data(), len), 1) << len;
    }
    // Base only: the ring holds just the data FIFO's sector in slot 0.
    ASSERT_EQ(cdrom_snapshot_read(full.data(), 4935), 1);
    const auto now = save();
    EXPECT_EQ(std::memcmp(&now[kSlot0], &full[65], 2340), 0);
    uint32_t pos, size;
    std::memcpy(&pos, &now[kSlot0 + 2340], 4);
    std::memcpy(&size, &now[kSlot0 + 2344], 4);
    EXPECT_EQ(pos, 100u);
    EXPECT_EQ(size, 2048u);
    for (int s = 1; s < 8; ++s) {
        std::memcpy(&size, &now[kSlot0 + s * 2348 + 2344], 4);
        EXPECT_EQ(size, 0u) << s;
    }
}

TEST_F(CdromSnapshotTest, RefusesOutOfRangeFieldsAndLeavesDriveUnchanged) {
    busy_drive();
    const auto good = save();
    struct Case {
        const char* what;
        int offset;
        uint32_t value;
        int length;
    };
    const Case cases[] = {
        {"parameter count", kParamCount, 17, kFull},
        {"parameter count negative", kParamCount, 0xFFFFFFFFu, kFull},
        {"response read", kRespRead, 17, kFull},
        {"response count", kRespCount, 17, kFull},
        {"response count negative", kRespCount, 0x80000000u, kFull},
        {"last sector size", kLastSize, 2341, kFull},
        {"last sector size negative", kLastSize, 0xFFFFFFFFu, kFull},
        {"queued parameter count", kQueuedCount, 17, kFull},
        {"parameter count in base-only section", kParamCount, 200, 4935},
        {"ring read index", kCdf2 + 4, 8, kFull},
        {"ring write index", kCdf2 + 8, 0xFFFFFFFFu, kFull},
        {"held slot", kCdf2 + 12, 9, kFull},
        {"held presentation", kCdf2 + 16, 502, kFull},
        {"slot size", kSlot0 + 2344, 2341, kFull},
        {"slot position past size", kSlot0 + 2340, 2049, kFull},
        {"queued release", kFull - 4, 5002, kFull},
    };
    for (const Case& c : cases) {
        auto bad = good;
        put32(bad, c.offset, c.value);
        EXPECT_EQ(cdrom_snapshot_validate(bad.data(), c.length), 0) << c.what;
        EXPECT_EQ(cdrom_snapshot_read(bad.data(), c.length), 0) << c.what;
        EXPECT_EQ(save(), good) << c.what;
    }
    auto tag = good;
    tag[kCdf2] = 'X';
    EXPECT_EQ(cdrom_snapshot_read(tag.data(), kFull), 0);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), kFull - 1), 0);
    EXPECT_EQ(cdrom_snapshot_read(good.data(), 0), 0);
    EXPECT_EQ(cdrom_snapshot_read(nullptr, kFull), 0);
    EXPECT_EQ(save(), good);
    // A FIFO size or position beyond the buffer is reset rather than refused.
    auto odd = good;
    put32(odd, kFifoSize, 5000);
    put32(odd, kFifoPos, 4000);
    EXPECT_EQ(cdrom_snapshot_read(odd.data(), kFull), 1);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.data_fifo_size, 0);
    EXPECT_EQ(s.data_fifo_read_pos, 0);
}

TEST_F(CdromSnapshotTest, ResponseTimeIsRelativeToTheLoad) {
    mount();
    command(0x01);
    run(2000, 100);  // 3000 cycles before the response is shown
    const auto a = save();
    run(100'000);
    ack();
    ASSERT_EQ(cdrom_snapshot_read(a.data(), kFull), 1);
    psx_devices_mmio_sync();  // the state loader takes the devices' new deadlines
    const uint64_t t = wait_irq(100'000, 16);
    EXPECT_NEAR(static_cast<double>(t), 3000.0, 32.0);
}

TEST_F(CdromSnapshotTest, StateTakenDuringLidCycleReopensTheLid) {
    mount();
    begin_tray_open_cycle();
    next();
    const auto a = save();
    cdrom_init((dir / "disc.cue").string().c_str());
    run(1'000'000, 4096);
    ASSERT_EQ(cdrom_snapshot_read(a.data(), kFull), 1);
    EXPECT_FALSE(cdrom_has_disc());
    run(67'737'600 - 100'000, 8192);
    EXPECT_FALSE(cdrom_has_disc());
    run(200'000, 4096);
    EXPECT_TRUE(cdrom_has_disc());
    EXPECT_EQ(exec(0x01).bytes, bytes({0x12}));
}
