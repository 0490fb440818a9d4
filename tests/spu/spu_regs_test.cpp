// Register face, sound RAM transfers and the sound-RAM interrupt.
#include "spu_fixture.h"

#include "spu/spu_ctrl.h"
#include "spu/spu_debug.h"
#include "spu/spu_dma.h"

using namespace spu_test;

namespace {

constexpr uint32_t kIrqBit = 1u << 9;

TEST_F(SpuTest, VoiceVolumeIsDoubledIntoTheCurrentVolumeWord) {
    wr(5 * 16, 0x4000);
    EXPECT_EQ(rd(5 * 16), 0x4000);
    EXPECT_EQ(spu_read(0x1F801E00u + 4 * 5), 0x8000);  // -32768
    // A sweep-form write leaves the level where it was.
    wr(5 * 16, 0x8000 | 0x7F);
    EXPECT_EQ(spu_read(0x1F801E00u + 4 * 5), 0x8000);
    EXPECT_EQ(rd(5 * 16), 0x8000);  // sweep form reads the envelope level
    // Main volume: the register reads back as written, the current word doubled.
    wr(0x180, 0x1234);
    EXPECT_EQ(rd(0x180), 0x1234);
    EXPECT_EQ(rd(0x1B8), 0x2468);
}

TEST_F(SpuTest, KeyOnTakesOnlyTheLowHalfOfA32BitStore) {
    spu_write(0x1F801D88u, 0x12345678u);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.active_mask, 0x5678u & 0xFFFFu);
    EXPECT_EQ(rd(0x188), 0x5678);
    EXPECT_EQ(spu_event_total(), 8u);  // voices 3,4,5,6,9,10,12,14
}

TEST_F(SpuTest, ReadsOutsideTheWindowsAndEndFlagHalves) {
    EXPECT_EQ(spu_read(0x1F801E60u), 0);
    EXPECT_EQ(spu_read(0x1F801FFEu), 0);
    spu_write(0x1F801E00u, 0x1234);  // outside the register file: ignored
    EXPECT_EQ(spu_read(0x1F801E00u), 0);
    // Voices 1 and 17 reach an end block: ENDX's halves split them.
    std::vector<uint8_t> blk(16, 0);
    blk[1] = 0x01;
    wr(0x1A6, 0x400);
    for (int i = 0; i < 8; ++i) wr(0x1A8, blk[2 * i] | (blk[2 * i + 1] << 8));
    for (int v : {1, 17}) {
        wr(v * 16 + 6, 0x400);
        wr(v * 16 + 4, 0x1000);
    }
    wr(0x1AA, 0x8000);
    wr(0x188, 1u << 1);
    wr(0x18A, 1u << 1);
    frames(1);
    EXPECT_EQ(rd(0x19C), 1u << 1);
    EXPECT_EQ(rd(0x19E), 1u << 1);
}

TEST_F(SpuTest, ControlBit6ClearsAndRearmsTheInterrupt) {
    wr(0x1A4, 0x200);          // IRQ address 0x1000
    wr(0x1A6, 0x200);          // transfer address 0x1000
    wr(0x1AA, 0x8040);         // enable with IRQ: the transfer address is in the unit
    EXPECT_TRUE(i_stat & kIrqBit);
    EXPECT_TRUE(rd(0x1AE) & 0x40);
    EXPECT_EQ(spu_irq_can_raise(), 0);
    i_stat = 0;
    wr(0x1AA, 0x8000);
    EXPECT_FALSE(rd(0x1AE) & 0x40);
    EXPECT_EQ(spu_irq_can_raise(), 0);  // bit 6 clear
    wr(0x1AA, 0x8040);
    EXPECT_TRUE(i_stat & kIrqBit);
    // Edge-like: a second access in the unit does not raise again.
    i_stat = 0;
    wr(0x1A8, 0x1111);
    EXPECT_FALSE(i_stat & kIrqBit);
    SpuEvent ev[4];
    const uint32_t n = spu_event_get(ev, 4);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(ev[n - 1].kind, SPU_EV_IRQ);
    EXPECT_EQ(ev[n - 1].v, 0xFF);
    EXPECT_EQ(ev[n - 1].addr, 0x1000u);
}

TEST_F(SpuTest, TransfersAtTheEndOfSoundRam) {
    // FIFO at 0x7FFFE stores its two bytes and wraps to 0.
    wr(0x1A6, 0xFFFF);  // 0x7FFF8
    wr(0x1A8, 0x1111);
    wr(0x1A8, 0x2222);
    wr(0x1A8, 0x3333);
    wr(0x1A8, 0xBEEF);  // at 0x7FFFE
    uint8_t tail[2];
    ASSERT_EQ(spu_ram_peek(0x7FFFE, tail, 2), 2u);
    EXPECT_EQ(tail[0] | (tail[1] << 8), 0xBEEF);
    wr(0x1A8, 0xCAFE);  // wrapped to 0
    uint8_t head[2];
    spu_ram_peek(0, head, 2);
    EXPECT_EQ(head[0] | (head[1] << 8), 0xCAFE);
    // A DMA word at 0x7FFFE is dropped and the address becomes 2.
    wr(0x1A6, 0xFFFF);
    wr(0x1A8, 0x1111);           // 0x7FFF8 -> 0x7FFFA
    spu_dma_write(0);            // 0x7FFFA..0x7FFFD
    spu_dma_write(0xAABBCCDDu);  // at 0x7FFFE: crosses the end, dropped
    ASSERT_EQ(spu_ram_peek(0x7FFFE, tail, 2), 2u);
    EXPECT_EQ(tail[0] | (tail[1] << 8), 0xBEEF);
    spu_dma_write(0x11223344u);  // at 2
    EXPECT_EQ(spu_get_ram()[2], 0x44);
    EXPECT_EQ(spu_get_ram()[5], 0x11);
    // DMA reads come back little-endian from the transfer address.
    wr(0x1A6, 0);
    EXPECT_EQ(spu_dma_read(), 0x3344CAFEu);
    EXPECT_EQ(spu_dma_read(), 0x1122u);
    // A read at 0x7FFFE answers 0 and wraps to 2.
    wr(0x1A6, 0xFFFF);
    wr(0x1A8, 0x1111);
    spu_dma_read();
    EXPECT_EQ(spu_dma_read(), 0u);
    EXPECT_EQ(spu_dma_read(), 0x11223344u);
}

TEST_F(SpuTest, RamPeekBounds) {
    uint8_t buf[100];
    EXPECT_EQ(spu_ram_peek(0x7FFF0, buf, 100), 16u);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 1), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 1), 0u);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
}

TEST_F(SpuTest, StatusMirrorsControlAndCtrlReadDoesNotCatchUp) {
    wr(0x1AA, 0x8000 | 0x20 | 0x3);
    EXPECT_EQ(rd(0x1AE), 0x20 | 0x3 | 0x80);
    const uint64_t blocks = g_spu_render_blocks;
    psx_cycle_count += 768 * 10;
    EXPECT_EQ(spu_ctrl_read(), 0x8023);
    EXPECT_EQ(g_spu_render_blocks, blocks);
    // Capture position bit 9: after 256 frames the capture half flag turns on.
    frames(246);
    EXPECT_TRUE(rd(0x1AE) & 0x800);
}

TEST_F(SpuTest, KeyOffLeavesIdleVoicesAlone) {
    wr(0x18C, 0xFFFF);
    EXPECT_EQ(spu_event_total(), 0u);
    wr(0x188, 1);
    wr(0x18C, 1);
    SpuEvent ev[2];
    ASSERT_EQ(spu_event_get(ev, 2), 2u);
    EXPECT_EQ(ev[1].kind, SPU_EV_KEYOFF);
    SpuVoiceState vs;
    spu_get_voice_state(0, &vs);
    EXPECT_EQ(vs.env_phase, 3);
}

}  // namespace

// The capture buffers written every frame (CD left and right at 0x000 and 0x400, voices 1 and 3
// at 0x800 and 0xC00, two bytes a frame) raise the interrupt at the first frame whose write lands
// in the IRQ address's 8-byte unit, and not a frame before; run in chunks of one frame too, as a
// program polling the SPU renders them.
TEST_F(SpuTest, CaptureWritesRaiseTheInterruptInTheUnitOfTheIrqAddress) {
    struct Case {
        uint32_t unit;   // IRQ address / 8
        uint32_t frame;  // first frame writing into it
    };
    const Case cases[] = {{0x000, 0}, {0x003, 12}, {0x080 + 1, 4}, {0x100 + 0x40, 256}, {0x180 + 0x7F, 508}};
    for (const bool one_at_a_time : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << "unit " << k.unit << (one_at_a_time ? " frame by frame" : ""));
            spu_init();
            wr(0x1A6, 0x4000 / 8);  // the transfer address away from every unit tried
            wr(0x1A4, k.unit);
            wr(0x1AA, 0x8040);
            i_stat = 0;
            if (one_at_a_time) {
                for (uint32_t f = 0; f < k.frame; ++f) frames(1);
            } else if (k.frame) {
                frames(k.frame);
            }
            EXPECT_FALSE(i_stat & kIrqBit);
            frames(1);
            EXPECT_TRUE(i_stat & kIrqBit);
        }
    }
}
