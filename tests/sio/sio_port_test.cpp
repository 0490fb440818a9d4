/*
 * Exercises the SIO0 serial port purely through bus reads and writes, with guest time advanced by
 * exact cycle counts. A byte written to 0x1F801040 shifts for 1088 cycles, and its acknowledge
 * follows 170 cycles later, at 1258. Most expectations sit on one of those two edges. Tests that
 * care only about answers use transfer(), while the timing tests set the control register
 * themselves and clear i_stat between bytes.
 */
#include <gtest/gtest.h>

#include "sio/sio_diag.h"
#include "sio/sio_pad.h"
#include "sio/sio_progress.h"
#include "sio_test_util.h"

using namespace sio_test;

namespace {

class SioPort : public ::testing::Test {
protected:
    void SetUp() override {
        boot();
        sio_set_pad_connected(0, 1);
        sio_set_pad_type(0, SIO_PAD_DIGITAL, 0x80, 0x80, 0x80, 0x80);
    }
};

TEST_F(SioPort, DigitalPollTranscriptAndAcks) {
    // The button word comes back low byte first, so 0xFE7F ends the replies as 0x7F, 0xFE. The
    // fifth byte gets no acknowledge because the packet is over.
    sio_set_pad_state_slot(0, 0xFE7F);
    const auto x = transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(replies(x), (std::vector<uint8_t>{0xFF, 0x41, 0x5A, 0x7F, 0xFE}));
    EXPECT_EQ(acks(x), (std::vector<bool>{true, true, true, true, false}));
}

TEST_F(SioPort, AckInterruptComes1258CyclesAfterEachWrite) {
    ctrl(0x1003);
    for (uint8_t b : {0x01, 0x42, 0x00}) {
        psx_write_byte(0x1F801040, b);
        // Stops one cycle short of 1258, so the pair of checks pins the interrupt to a single
        // cycle.
        psx_advance_cycles(1257);
        (void)psx_read_word(0x1F801070);
        EXPECT_EQ(i_stat & 0x80u, 0u) << "byte " << int(b);
        psx_advance_cycles(1);
        (void)psx_read_word(0x1F801070);
        EXPECT_NE(i_stat & 0x80u, 0u) << "byte " << int(b);
        i_stat = 0;
        // Bit 4 acknowledges the port. Without it STAT bit 9 stays set and the next byte raises no
        // interrupt, as the next test shows.
        ctrl(0x1013);
    }
}

TEST_F(SioPort, SecondAckWithoutAcknowledgeRaisesNothing) {
    ctrl(0x1003);
    psx_write_byte(0x1F801040, 0x01);
    psx_advance_cycles(1258);
    ASSERT_NE(psx_read_word(0x1F801070) & 0x80u, 0u);
    i_stat = 0;  // the guest clears I_STAT but not the port's STAT bit 9
    psx_write_byte(0x1F801040, 0x42);
    psx_advance_cycles(1258);
    EXPECT_EQ(psx_read_word(0x1F801070) & 0x80u, 0u);
    EXPECT_NE(psx_read_half(0x1F801044) & 0x200, 0);
}

TEST_F(SioPort, BufferedByteStartsWhenTheFirstCompletes) {
    ctrl(0x1003);
    psx_write_byte(0x1F801040, 0x01);
    psx_write_byte(0x1F801040, 0x42);
    psx_advance_cycles(1088);
    EXPECT_EQ(sio_peek_stat() & 0x7u, 0x7u) << "second byte still shifting";
    uint64_t pace[16];
    sio_get_pace_state(pace);
    EXPECT_EQ(pace[2], 1u);
    EXPECT_EQ(pace[3], 1088u);
    // The second byte starts at 1088 and ends at 2176. The one read then gives 0x41, the answer to
    // 0x42, although the first reply was never read.
    psx_advance_cycles(1088);
    EXPECT_EQ(psx_read_byte(0x1F801040), 0x41);
}

TEST_F(SioPort, StatBit7VisibleForTwoReads) {
    ctrl(0x0003);  // no ACK interrupt: bit 7 alone tells the guest
    psx_write_byte(0x1F801040, 0x01);
    psx_advance_cycles(1258);
    EXPECT_NE(psx_read_half(0x1F801044) & 0x80, 0);
    EXPECT_NE(psx_read_half(0x1F801044) & 0x80, 0);
    EXPECT_EQ(psx_read_half(0x1F801044) & 0x80, 0);
    EXPECT_EQ(i_stat & 0x80u, 0u);
}

TEST_F(SioPort, TransmitDisableDropsTheShiftingByte) {
    ctrl(0x1003);
    psx_write_byte(0x1F801040, 0x01);
    psx_advance_cycles(500);
    // Clears bit 0 with 588 of the 1088 cycles left. Waiting 2000 more passes the point where the
    // acknowledge would have come.
    ctrl(0x1002);
    psx_advance_cycles(2000);
    EXPECT_EQ(i_stat & 0x80u, 0u);
    EXPECT_EQ(sio_cycles_to_irq(0x80), 0xFFFFFFFFu);
}

TEST_F(SioPort, UnknownFirstByteAndAbsentPadGetNoAnswer) {
    EXPECT_EQ(acks(transfer(0, {0x55})), (std::vector<bool>{false}));
    EXPECT_EQ(replies(transfer(0, {0x55})), (std::vector<uint8_t>{0xFF}));
    const auto x = transfer(1, {0x01, 0x42});
    EXPECT_EQ(replies(x), (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(acks(x), (std::vector<bool>{false, false}));
}

TEST_F(SioPort, DeadlinesNeedTheSioMaskBit) {
    ctrl(0x1003);
    psx_write_byte(0x1F801040, 0x01);
    EXPECT_EQ(sio_cycles_to_irq(0x01), 0xFFFFFFFFu);
    // The nearest deadline is the end of the shift, not the acknowledge at 1258.
    EXPECT_EQ(sio_cycles_to_irq(0x80), 1088u);
}

TEST_F(SioPort, EveryExchangeAdvancesTheSequence) {
    const uint32_t before = sio_get_seq();
    transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_seq() - before, 5u);
}

TEST_F(SioPort, RegistersReadBack) {
    psx_write_half(0x1F801048, 0x000D);
    psx_write_half(0x1F80104E, 0x0088);
    psx_write_half(0x1F80105A, 0xFFFF);
    EXPECT_EQ(psx_read_half(0x1F801048), 0x000D);
    EXPECT_EQ(psx_read_half(0x1F80104E), 0x0088);
    // Bits 4 and 6, acknowledge and reset, read back as zero: 0xFFFF less 0x50 is 0xFFAF.
    EXPECT_EQ(psx_read_half(0x1F80105A), 0xFFAF);
    ctrl(0x0040);  // reset
    EXPECT_EQ(psx_read_half(0x1F801044) & 0x7, 0x5);
    EXPECT_EQ(psx_read_half(0x1F801048), 0);
}

}  // namespace
