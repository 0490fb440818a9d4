// The DMA's 253-byte snapshot section: byte-exact round trip, and refused sections that leave
// the controller exactly as it was.
#include <vector>

#include "dma_fixture.h"
#include "dma/dma_diag.h"

using namespace dma_test;

namespace {

std::vector<uint8_t> snap() {
    std::vector<uint8_t> b(static_cast<size_t>(dma_snapshot_bytes()), 0xAA);
    dma_snapshot_write(b.data());
    return b;
}

class DmaSnapshot : public DmaTest {
protected:
    // A controller with something in every part of the section: registers, a flag, a paced
    // walk in the middle of a node, an MDEC job and a deferred completion.
    void SetUp() override {
        DmaTest::SetUp();
        dma_write(kDicr, kMaster | enable(2) | enable(6) | 0x15u);
        run_otc(0x100, 4);
        poke(0x1000, 0x03FFFFFFu);
        psx_in_device_service = 1;
        dma_write(madr(2), 0x1000);
        dma_write(chcr(2), kStart | (2u << 9) | 1u);
        psx_in_device_service = 0;
        dma_advance(2);
        dma_write(bcr(1), 40);
        dma_write(chcr(1), kStart);
        dma_write(madr(4), 0x3000);
        dma_write(bcr(4), 3);
        dma_write(chcr(4), kStart | 1u);
    }
};

TEST_F(DmaSnapshot, RoundTripsByteForByte) {
    ASSERT_EQ(dma_snapshot_bytes(), 253);
    const std::vector<uint8_t> a = snap();
    EXPECT_EQ(a[252] != 0xAA || a[251] != 0xAA, true);  // the whole buffer is written
    dma_init();
    i_stat = 0;
    ASSERT_EQ(dma_snapshot_read(a.data(), 253), 1);
    EXPECT_EQ(snap(), a);
    EXPECT_EQ(i_stat, 0u);  // DICR comes back as stored, with no interrupt
    EXPECT_TRUE(dma_read(kDicr) & 0x80000000u);
    // The restored walk and deferred completion carry on.
    EXPECT_TRUE(dma_gpu_linked_list_active());
    dma_advance(2);
    EXPECT_FALSE(dma_gpu_linked_list_active());
    EXPECT_EQ(dma_read(madr(2)), 0xFFFFFFu);
    EXPECT_TRUE(dma_read(kDicr) & flag(2));
}

TEST_F(DmaSnapshot, RefusedSectionsChangeNothing) {
    const std::vector<uint8_t> before = snap();
    // Another controller state to offer, so a partial apply would show.
    std::vector<uint8_t> other(before.size(), 0);
    for (size_t i = 0; i < 84; ++i) other[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> longer = other;
    longer.push_back(0);

    EXPECT_EQ(dma_snapshot_read(other.data(), 252), 0);
    EXPECT_EQ(dma_snapshot_read(longer.data(), 254), 0);
    EXPECT_EQ(dma_snapshot_read(nullptr, 253), 0);
    EXPECT_EQ(snap(), before);

    struct Bad {
        size_t off;
        uint8_t value;
        const char* what;
    };
    // Walk flags at 146 (active, phase, emit, fault); count at 162, index at 166.
    for (const Bad b : {Bad{147, 4, "phase 4"}, Bad{166, 1, "index above count"}}) {
        SCOPED_TRACE(b.what);
        std::vector<uint8_t> bad = other;
        bad[b.off] = b.value;
        EXPECT_EQ(dma_snapshot_read(bad.data(), 253), 0);
        EXPECT_EQ(snap(), before);
    }
    EXPECT_EQ(dma_snapshot_read(other.data(), 253), 1);
    EXPECT_NE(snap(), before);
}

}  // namespace
