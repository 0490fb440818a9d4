/*
 * Polls emulated controllers over the serial port and compares whole reply sequences, ID byte and
 * acknowledge included, for pads, a mouse, a light gun and a JogCon. Host calls set the device,
 * buttons and motion first; transfer() or sio_read_pad_packet() then delivers them, and several
 * pending changes take effect or are used up only at such a delivery. A packet from
 * sio_read_pad_packet() lacks the first 0xFF reply, so its indexes are one lower than those of
 * transfer(). Configuration commands depend on order: command 0x43 must enter the mode before the
 * others are sent.
 */
#include <gtest/gtest.h>

#include "sio/sio_pad.h"
#include "sio_test_util.h"

using namespace sio_test;

namespace {

// Starts each test from a booted machine with a pad connected in slot 0 only; the last test relies
// on slot 1 having none.
class SioPad : public ::testing::Test {
protected:
    void SetUp() override {
        boot();
        sio_set_pad_connected(0, 1);
    }
};

TEST_F(SioPad, AnalogPollCarriesSticksRightThenLeft) {
    // The sticks are passed left X, left Y, right X, right Y, but the reply carries the right pair
    // first: 0x33, 0x44, then 0x11, 0x22.
    sio_set_pad_type(0, SIO_PAD_ANALOG, 0x11, 0x22, 0x33, 0x44);
    const auto x = transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(replies(x), (std::vector<uint8_t>{0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x33, 0x44, 0x11, 0x22}));
    EXPECT_FALSE(x.back().ack);
    EXPECT_TRUE(x[7].ack);
}

TEST_F(SioPad, DualShockConfigModeAndCommand46) {
    sio_set_pad_type(0, SIO_PAD_ANALOG, 0x80, 0x80, 0x80, 0x80);
    // Byte 3 of command 0x43 chooses: 1 enters configuration mode and 0 leaves it. While it is on,
    // the ID reads 0xF3.
    transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    ASSERT_EQ(sio_get_pad_config_mode(0), 1);
    const auto x = transfer(0, {0x01, 0x46, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(replies(x), (std::vector<uint8_t>{0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x01, 0x01, 0x14}));
    EXPECT_EQ(acks(x), (std::vector<bool>{true, true, true, true, true, true, true, true, false}));
    // Byte 3 of command 0x46 selects which constants come back, so the same command with 0 there,
    // not 1, gives a different last four bytes.
    const auto y = transfer(0, {0x01, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(replies(y), (std::vector<uint8_t>{0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}));
    // Leaving configuration mode brings the analog ID back.
    transfer(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    EXPECT_EQ(transfer(0, {0x01, 0x42})[1].reply, 0x73);
}

TEST_F(SioPad, DigitalPadInConfigModePollsWithSticks) {
    // The digital type is given stick values too, because configuration mode answers with the long
    // packet whatever the pad's own mode is.
    sio_set_pad_type(0, SIO_PAD_DIGITAL, 1, 2, 3, 4);
    transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    const auto x = transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(replies(x), (std::vector<uint8_t>{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 3, 4, 1, 2}));
}

TEST_F(SioPad, Command44LocksAnalogAndCancelsToggle) {
    sio_set_pad_type(0, SIO_PAD_DIGITAL, 0x80, 0x80, 0x80, 0x80);
    transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    // Byte 3 picks analog and byte 4, 0x03, locks that choice. From then on the host's toggle is
    // refused with 0 and the mode stays.
    transfer(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    EXPECT_EQ(sio_toggle_pad_mode(0), 0);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG);
}

TEST_F(SioPad, RumbleMapRoutesPollBytesToMotors) {
    sio_set_pad_type(0, SIO_PAD_ANALOG, 0x80, 0x80, 0x80, 0x80);
    transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00});
    // Each byte from index 3 on says which motor the poll byte at the same index drives: 0 the
    // small one, 1 the large one, 0xFF none. The poll below therefore sends 0x01 to the small
    // motor and 0xC0 to the large one.
    transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    transfer(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    transfer(0, {0x01, 0x42, 0x00, 0x01, 0xC0, 0, 0, 0, 0});
    uint8_t small = 0, large = 0;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0xC0);
    EXPECT_EQ(small, 0x01);
}

TEST_F(SioPad, MouseMotionIsSpreadOverPolls) {
    sio_set_port_device(0, SIO_DEVICE_MOUSE);
    // One packet carries at most 127 in a direction and the rest waits: 300 goes out as 127 + 127
    // + 46. The -5 fits, so the first poll takes all of it.
    sio_mouse_add_motion(0, 300, -5);
    std::vector<int> xs;
    for (int i = 0; i < 3; ++i) {
        const auto x = transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0});
        ASSERT_EQ(x[1].reply, 0x12);
        xs.push_back(x[5].reply);
        if (i == 0) {
            EXPECT_EQ(x[4].reply, 0xFC);
            EXPECT_EQ(static_cast<int8_t>(x[6].reply), -5);
        }
    }
    EXPECT_EQ(xs, (std::vector<int>{127, 127, 46}));
    sio_mouse_add_motion(0, 5000, 0);
    uint8_t pkt[34];
    EXPECT_EQ(sio_read_pad_packet(0, pkt), 6);
    EXPECT_EQ(pkt[4], 127);
}

TEST_F(SioPad, ShortMouseClickIsReportedOnce) {
    sio_set_port_device(0, SIO_DEVICE_MOUSE);
    // Latches a left press with no button held, as when a click begins and ends between two polls.
    // The first packet reports it and uses it up, so the second shows both buttons released.
    sio_mouse_latch_press(0, 1, 0);
    uint8_t pkt[34];
    ASSERT_EQ(sio_read_pad_packet(0, pkt), 6);
    EXPECT_EQ(pkt[3] & 0x0C, 0x04);  // left held (active low), right released
    ASSERT_EQ(sio_read_pad_packet(0, pkt), 6);
    EXPECT_EQ(pkt[3] & 0x0C, 0x0C);
}

TEST_F(SioPad, GunConIdleStateAndHostMask) {
    sio_set_port_device(0, SIO_DEVICE_GUNCON);
    auto x = transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(replies(x), (std::vector<uint8_t>{0xFF, 0x63, 0x5A, 0xFF, 0xFF, 1, 0, 10, 0}));
    // All 16 buttons are given as held (active low), but the gun has only three, so only their
    // bits drop: 0xF7 and 0x9F. X goes out low byte first: 300 = 0x012C gives 0x2C, 0x01.
    sio_set_guncon_state(0, 0x0000, 300, 120);
    x = transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(replies(x), (std::vector<uint8_t>{0xFF, 0x63, 0x5A, 0xF7, 0x9F, 0x2C, 0x01, 120, 0}));
    sio_set_port_device(0, SIO_DEVICE_PAD);
    sio_set_guncon_state(0, 0, 5, 5);  // a pad takes no gun input
    EXPECT_EQ(transfer(0, {0x01, 0x42})[1].reply, 0x41);
}

TEST_F(SioPad, JogConReportsSteeringDirection) {
    sio_set_pad_type(0, SIO_PAD_JOGCON, 0x80, 0x80, 0x80, 0x80);
    // A poll with the stick centred comes first, so the move from 0x80 to 0x90 falls between two
    // polls. The second one reports the offset 0x10, low byte first, with the direction in the low
    // four bits of byte 7.
    transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    sio_set_pad_sticks(0, 0x90, 0x80, 0x80, 0x80);
    const auto x = transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(x[1].reply, 0xE3);
    EXPECT_EQ(x[5].reply, 0x10);
    EXPECT_EQ(x[6].reply, 0x00);
    EXPECT_EQ(x[7].reply & 0x0F, 1);
}

TEST_F(SioPad, HostInterfaceEdges) {
    sio_set_pad_type(0, SIO_PAD_ANALOG, 0x80, 0x80, 0x80, 0x80);
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);
    EXPECT_EQ(sio_toggle_pad_mode(0), 1);
    uint8_t pkt[34];
    // Reading a packet lets queued mode changes take effect before the mode is checked.
    sio_read_pad_packet(0, pkt);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_ANALOG) << "two toggles cancel";

    sio_set_pad_type(0, SIO_PAD_DIGITAL, 0x80, 0x80, 0x80, 0x80);
    const uint64_t gen = sio_pad_host_type_generation();
    sio_request_pad_type(0, 5);
    EXPECT_EQ(sio_pad_host_type_generation(), gen) << "already digital: nothing queued";

    sio_set_pad_state_slot(0, 0xFFBF);
    // The same state again, with bit 6 still held, is not a new press; only the change from
    // released to pressed counts.
    sio_set_pad_state_slot(0, 0xFFBF);
    SioPadHistory h{};
    ASSERT_EQ(sio_get_resolved_digital_pad(0, &h), 1);
    EXPECT_EQ(h.presses[6], 1u);

    EXPECT_EQ(sio_get_pad_buttons_slot(2), -1);
    uint8_t sticks[4] = {};
    sio_get_pad_sticks(2, sticks);
    // A slot that does not exist reports centred sticks, so a caller that ignores the range sees
    // no movement. The array starts at zero, which shows that 0x80 was really written.
    EXPECT_EQ(sticks[0], 0x80);
    EXPECT_EQ(sticks[3], 0x80);
    // An empty port still gives one byte, 0xFF, while a slot number out of range gives no bytes at
    // all.
    EXPECT_EQ(sio_read_pad_packet(1, pkt), 1);
    EXPECT_EQ(pkt[0], 0xFF);
    EXPECT_EQ(sio_read_pad_packet(2, pkt), 0);
}

}  // namespace
