// DMA controller registers: reset values, the DICR write rules and IRQ3 edges, start and stop
// decisions of CHCR writes, OTC, and the deferred completions of block transfers.
#include <algorithm>

#include "dma_fixture.h"
#include "dma/dma_diag.h"

using namespace dma_test;

namespace {

TEST_F(DmaTest, ResetValues) {
    dma_init();
    EXPECT_EQ(dma_read(kDpcr), 0x07654321u);
    EXPECT_EQ(dma_read(kDicr), 0u);
    EXPECT_EQ(dma_read(chcr(2)), 0u);
    const uint64_t open = g_io_openbus_reads;
    EXPECT_EQ(dma_read(0x1F8010F8u), 0u);
    EXPECT_EQ(g_io_openbus_reads, open + 1);
    EXPECT_EQ(dma_read(madr(3) + 0xC), 0u);
}

TEST_F(DmaTest, OtcBuildsTheEmptyTableDownwards) {
    dma_write(kDicr, kMaster | enable(6));
    run_otc(0x100, 3);
    EXPECT_EQ(peek(0x100), 0xFCu);
    EXPECT_EQ(peek(0xFC), 0xF8u);
    EXPECT_EQ(peek(0xF8), 0xFFFFFFu);
    EXPECT_EQ(peek(0xF4), 0u);
    EXPECT_EQ(dma_read(madr(6)), 0x100u);  // OTC leaves MADR alone
    EXPECT_EQ(dma_read(chcr(6)) & (kStart | kTrigger), 0u);
    EXPECT_EQ(dma_read(kDicr), 0x80000000u | kMaster | enable(6) | flag(6));
    EXPECT_TRUE(i_stat & kDma3);
}

TEST_F(DmaTest, OtcNeedsTheTriggerBitAndAnEnabledChannel) {
    dma_write(madr(6), 0x100);
    dma_write(bcr(6), 1);
    dma_write(chcr(6), kStart);
    EXPECT_EQ(peek(0x100), 0u);
    EXPECT_EQ(dma_read(chcr(6)), kStart);  // stays busy

    // Disabled in DPCR: waits, and a later DPCR write does not start it.
    dma_write(kDpcr, kAllEnabled & ~(1u << 27));
    dma_write(chcr(6), kStart | kTrigger);
    dma_write(kDpcr, kAllEnabled);
    EXPECT_EQ(peek(0x100), 0u);
    // A byte write to CHCR bits 0-7 neither starts nor stops it.
    dma_write_masked(chcr(6), 0x02u, 0xFFu);
    EXPECT_EQ(peek(0x100), 0u);
    EXPECT_EQ(dma_read(chcr(6)), kStart | kTrigger | 2u);
    // A write covering bit 24 starts it.
    dma_write_masked(chcr(6), kStart | kTrigger, 0xFF000000u);
    EXPECT_EQ(peek(0x100), 0xFFFFFFu);
}

TEST_F(DmaTest, DicrWriteRaisesOnceOnTheRisingSummaryEdge) {
    dma_write(kDicr, kMaster | enable(6));
    run_otc(0x100, 1);
    ASSERT_TRUE(dma_read(kDicr) & flag(6));
    // Master enable off keeps the flag but drops the summary.
    dma_write(kDicr, enable(6));
    EXPECT_EQ(dma_read(kDicr), enable(6) | flag(6));
    i_stat = 0;
    dma_write(kDicr, kMaster | enable(6));
    EXPECT_EQ(i_stat, kDma3);
    EXPECT_TRUE(dma_read(kDicr) & 0x80000000u);
    i_stat = 0;
    dma_write(kDicr, kMaster | enable(6));
    EXPECT_EQ(i_stat, 0u);
    // Writing 1 clears a flag, bits 7-14 never stick, bits 0-6 are kept.
    dma_write(kDicr, kMaster | enable(6) | flag(6) | 0x7F80u | 0x3Fu);
    EXPECT_EQ(dma_read(kDicr), kMaster | enable(6) | 0x3Fu);
    // The force bit raises on its own and sets the summary with no flag.
    dma_write(kDicr, 0x8000u);
    EXPECT_EQ(i_stat, kDma3);
    EXPECT_EQ(dma_read(kDicr), 0x80008000u);
}

TEST_F(DmaTest, CompletionFlagsOnlyEnabledChannelsAndRaisesOnlyFromClear) {
    run_otc(0x100, 1);  // channel enable clear: done, no flag
    EXPECT_EQ(dma_read(chcr(6)) & kStart, 0u);
    EXPECT_EQ(dma_read(kDicr), 0u);
    EXPECT_EQ(i_stat, 0u);

    dma_write(kDicr, kMaster | enable(6) | enable(5));
    run_otc(0x100, 1);
    EXPECT_EQ(i_stat, kDma3);
    i_stat = 0;
    dma_write(madr(5), 0x200);
    dma_write(bcr(5), 2);
    dma_write(chcr(5), kStart);  // PIO to RAM completes at once
    EXPECT_TRUE(dma_read(kDicr) & flag(5));
    EXPECT_EQ(i_stat, 0u);  // another flag was still set
}

TEST_F(DmaTest, CdromFromRamOnlyClearsBusy) {
    dma_write(kDicr, kMaster | enable(3));
    dma_write(chcr(3), kStart | kTrigger | 1u);
    EXPECT_EQ(dma_read(chcr(3)), 1u);
    EXPECT_EQ(dma_read(kDicr) & flag(3), 0u);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(dma_cdrom_transfer_active(), 0);
}

TEST_F(DmaTest, GpuBlockCompletesAfterOneCyclePerWord) {
    dma_write(kDicr, kMaster | enable(2));
    dma_write(madr(2), 0x1000);
    dma_write(bcr(2), 0);  // 0x10000 words
    dma_write(chcr(2), kStart | 1u);
    EXPECT_EQ(dma_read(madr(2)), 0x41000u);
    EXPECT_EQ(dma_cycles_to_internal_event(0xFFFFFFFFu), 0x10000u);
    EXPECT_EQ(dma_cycles_to_irq(0xFFFFFFFFu), 0x10000u);
    EXPECT_EQ(dma_cycles_to_irq(~kDma3), 0xFFFFFFFFu);
    dma_advance(0xFFFF);
    EXPECT_TRUE(dma_read(chcr(2)) & kStart);
    dma_advance(1);  // exactly the remaining cycles completes
    EXPECT_FALSE(dma_read(chcr(2)) & kStart);
    EXPECT_TRUE(dma_read(kDicr) & flag(2));
    EXPECT_EQ(dma_cycles_to_internal_event(0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST_F(DmaTest, SpuCompletionWaits48CyclesPerWordAndStopCancelsIt) {
    dma_write(kDicr, kMaster | enable(4));
    dma_write(madr(4), 0x2000);
    dma_write(bcr(4), (2u << 16) | 16u);
    dma_write(chcr(4), kStart | (1u << 9) | 1u);
    EXPECT_EQ(dma_read(madr(4)), 0x2000u + 32u * 4u);
    EXPECT_EQ(dma_cycles_to_internal_event(0), 48u * 32u);
    EXPECT_EQ(dma_cycles_to_deliverable_irq(kDma3), 48u * 32u);
    dma_write(kDicr, enable(4));  // master off: not deliverable any more
    EXPECT_EQ(dma_cycles_to_deliverable_irq(kDma3), 0xFFFFFFFFu);
    // A CHCR write without bit 24 stops it: no flag, no interrupt, registers kept.
    dma_write(chcr(4), (1u << 9) | 1u);
    dma_advance(48u * 32u);
    EXPECT_EQ(dma_read(kDicr) & flag(4), 0u);
    EXPECT_EQ(dma_read(madr(4)), 0x2000u + 32u * 4u);
    EXPECT_EQ(dma_cycles_to_internal_event(0), 0xFFFFFFFFu);
}

TEST_F(DmaTest, MdecJobsPaceByCredit) {
    dma_write(kDicr, kMaster | enable(0) | enable(1));
    // MDEC in, 10 words from RAM: moves once the credit pays for all 10.
    dma_write(madr(0), 0x3000);
    dma_write(bcr(0), 10);
    dma_write(chcr(0), kStart | 1u);
    EXPECT_EQ(dma_cycles_to_internal_event(0), 10u);
    dma_advance(9);
    EXPECT_EQ(dma_read(madr(0)), 0x3000u);
    dma_advance(1);
    EXPECT_EQ(dma_read(madr(0)), 0x3000u + 40u);
    EXPECT_TRUE(dma_read(kDicr) & flag(0));

    // MDEC in towards RAM: completes at the next advance without moving anything.
    dma_write(madr(0), 0x3000);
    dma_write(chcr(0), kStart);
    EXPECT_EQ(dma_cycles_to_internal_event(0), 1u);
    dma_advance(1);
    EXPECT_FALSE(dma_read(chcr(0)) & kStart);
    EXPECT_EQ(dma_read(madr(0)), 0x3000u);

    // A second start of MDEC out while its job runs leaves the job as it is.
    dma_write(bcr(1), 100);
    dma_write(chcr(1), kStart);
    dma_write(bcr(1), 5);
    dma_write(chcr(1), kStart);
    DmaDebugState st;
    dma_debug_get_state(&st);
    EXPECT_EQ(st.ch[1].active, 1u);
    EXPECT_EQ(st.ch[1].remaining_words, 100u);
    EXPECT_EQ(dma_cycles_to_irq(kDma3), 100u);
}

TEST_F(DmaTest, HostCdromWriteChecksItsRequest) {
    const uint32_t src[2] = {0x11111111u, 0x22222222u};
    EXPECT_EQ(dma_host_cdrom_write(0x5000, nullptr, 0, 7), 1);
    EXPECT_EQ(cd_dma_log_get_total(), 0u);
    EXPECT_EQ(dma_host_cdrom_write(0x5002, src, 8, 7), 0);
    EXPECT_EQ(dma_host_cdrom_write(0x5000, src, 6, 7), 0);
    EXPECT_EQ(dma_host_cdrom_write(0x5000, nullptr, 8, 7), 0);
    EXPECT_EQ(dma_host_cdrom_write(0x1FFFFC, src, 8, 7), 0);  // past the end of RAM
    EXPECT_EQ(peek(0x5000), 0u);
    EXPECT_EQ(dma_host_cdrom_write(0x80005000u, src, 8, 7), 1);
    EXPECT_EQ(peek(0x5000), 0x11111111u);
    EXPECT_EQ(peek(0x5004), 0x22222222u);
    EXPECT_EQ(g_dma_exec_depth, 0);
    EXPECT_EQ(g_dma_cur_ch, -1);
    int32_t lba = 0;
    uint32_t dest = 0, size = 0;
    cd_dma_log_get_entry(0, &lba, &dest, &size);
    EXPECT_EQ(lba, 7);
    EXPECT_EQ(dest, 0x5000u);
    EXPECT_EQ(size, 8u);
    // The excluded top window is never logged.
    EXPECT_EQ(dma_host_cdrom_write(0x1C0000, src, 8, 9), 1);
    EXPECT_EQ(cd_dma_log_get_total(), 1u);
    EXPECT_EQ(dma_read(kDicr), 0u);
}

TEST_F(DmaTest, TraceRingWrapsAndCountsEveryEntry) {
    for (int i = 0; i < 16385; ++i) dma_write(kDicr, static_cast<uint32_t>(i) & 0x3Fu);
    const DmaTraceEntry* ring = nullptr;
    EXPECT_EQ(dma_debug_get_trace(&ring), 16385u);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring[0].seq, 16384u);
    EXPECT_EQ(ring[0].kind, static_cast<uint32_t>(DMA_TRACE_DICR_WRITE));
    EXPECT_EQ(ring[0].address, kDicr);
    EXPECT_EQ(ring[0].channel, -1);
    dma_debug_clear_trace();
    EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
}

// A clear (the debug server's, or a machine reset's) leaves every entry of the ring zero, however
// far it had filled: none, a few, all but one, exactly full, and wrapped.
TEST_F(DmaTest, TraceRingClearsEveryWrittenEntry) {
    const DmaTraceEntry* ring = nullptr;
    dma_debug_get_trace(&ring);
    ASSERT_NE(ring, nullptr);
    auto all_zero = [&] {
        const auto* b = reinterpret_cast<const uint8_t*>(ring);
        return std::all_of(b, b + sizeof(DmaTraceEntry) * DMA_TRACE_RING_SIZE, [](uint8_t v) { return v == 0; });
    };
    for (const bool by_reset : {false, true}) {
        for (const uint32_t writes : {0u, 3u, DMA_TRACE_RING_SIZE - 1u, DMA_TRACE_RING_SIZE, DMA_TRACE_RING_SIZE + 77u}) {
            SCOPED_TRACE(testing::Message() << writes << " writes, cleared by " << (by_reset ? "reset" : "the debug call"));
            for (uint32_t i = 0; i < writes; ++i) dma_write(kDicr, 0);
            ASSERT_EQ(dma_debug_get_trace(nullptr), static_cast<uint64_t>(writes));
            if (by_reset) dma_init();
            else dma_debug_clear_trace();
            EXPECT_EQ(dma_debug_get_trace(nullptr), 0u);
            EXPECT_TRUE(all_zero());
        }
    }
}

}  // namespace

// The debug server's next-event answer includes a running DMA completion, but only while IRQ3
// is enabled at the controller; vblank still wins when it is nearer.
TEST_F(DmaTest, NextEventIncludesTheDmaCompletionWhenItsLineIsEnabled) {
    dma_write(kDicr, kMaster | enable(2));
    dma_write(madr(2), 0x1000);
    dma_write(bcr(2), 0x100);
    dma_write(chcr(2), kStart | 1u);
    ASSERT_EQ(dma_cycles_to_irq(0xFFFFFFFFu), 0x100u);
    i_mask = 0;
    EXPECT_EQ(cycles_to_next_event(), PSX_NO_EVENT);
    i_mask = kDma3;
    EXPECT_EQ(cycles_to_next_event(), 0x100u);
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 0x10);
    i_mask = kDma3 | 1u;
    EXPECT_EQ(cycles_to_next_event(), 0x10u);
    i_mask = 0;
}
