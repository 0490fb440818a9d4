/*
 * Saves and restores the serial port's state while a transfer is under way. The fixture stops in
 * the middle of a shifting byte, so the tests start from live card, pad and mouse state instead of
 * a freshly reset port. They then check that the bytes survive a round trip, that shorter layouts
 * still load, and that a refused snapshot leaves the running state untouched. Fields are patched
 * by byte offset, so a change of layout means changing these offsets too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sio/memcard.h"
#include "sio/sio_pad.h"
#include "sio/sio_snapshot.h"
#include "sio_test_util.h"

using namespace sio_test;

namespace {

std::vector<uint8_t> snap() {
    std::vector<uint8_t> b(sio_snapshot_bytes());
    EXPECT_EQ(sio_snapshot_write(b.data()), 1);
    return b;
}

class SioSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        boot();
        ASSERT_EQ(memcard_init(tmp.path().c_str()), 0);
        sio_set_pad_connected(0, 1);
        sio_set_pad_type(0, SIO_PAD_ANALOG, 1, 2, 3, 4);
        sio_set_port_device(1, SIO_DEVICE_MOUSE);
        sio_set_pad_connected(1, 1);
        sio_mouse_add_motion(1, 40, -7);
        // Leave a card read half done on port 0 and a pad packet in flight.
        ctrl(0x1003);
        // 0x81 selects the card, 0x52 asks for a read, and the fifth and sixth bytes give the
        // address, 0x0003. Each byte runs its full 1258 cycles and is acknowledged before the
        // next.
        for (uint8_t b : {0x81, 0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}) {
            psx_write_byte(0x1F801040, b);
            psx_advance_cycles(1258);
            i_stat = 0;
            ctrl(0x1013);
        }
        psx_write_byte(0x1F801040, 0x00);
        psx_advance_cycles(600);  // mid-shift
    }
    cvx_test::TempDir tmp;
};

TEST_F(SioSnapshot, RoundTripsByteForByte) {
    ASSERT_EQ(sio_snapshot_bytes(), 655u);
    const auto a = snap();
    // Wipes the live state, so that the equality below can only come from what the read put back.
    sio_init();
    ASSERT_EQ(sio_snapshot_read(a.data(), a.size()), 1);
    EXPECT_EQ(snap(), a);
    uint32_t ends[5];
    sio_snapshot_section_ends(ends);
    EXPECT_EQ(ends[4], 655u);
}

TEST_F(SioSnapshot, RestoredTransferFinishesTheSameWay) {
    const auto a = snap();
    psx_advance_cycles(2000);
    const uint8_t expected = psx_read_byte(0x1F801040);
    // Goes back to the middle of the shift, 488 cycles before its end, after the first run has
    // already finished the byte.
    ASSERT_EQ(sio_snapshot_read(a.data(), a.size()), 1);
    psx_advance_cycles(2000);
    EXPECT_EQ(psx_read_byte(0x1F801040), expected);
}

TEST_F(SioSnapshot, OlderLengthsLoad) {
    const auto a = snap();
    for (size_t len : {571u, 567u, 563u, 547u}) {
        std::vector<uint8_t> older(a.begin(), a.begin() + static_cast<long>(len));
        EXPECT_EQ(sio_snapshot_validate(older.data(), len), 1) << len;
        EXPECT_EQ(sio_snapshot_read(older.data(), len), 1) << len;
        EXPECT_EQ(sio_get_port_device(1), SIO_DEVICE_MOUSE) << len;
    }
    // The last length loaded was 547, so the three bytes checked here lie just past what that
    // snapshot held.
    const auto b = snap();
    EXPECT_EQ(b[547], 0x00);
    EXPECT_EQ(b[548], 0x01);
    EXPECT_EQ(b[549], 0xFF);
}

TEST_F(SioSnapshot, RefusedSectionsChangeNothing) {
    const auto a = snap();
    std::vector<uint8_t> wrong(600, 0);
    EXPECT_EQ(sio_snapshot_read(wrong.data(), wrong.size()), 0);
    EXPECT_EQ(sio_snapshot_read(nullptr, 655), 0);
    struct Case {
        size_t offset;
        uint32_t value;
        const char* what;
    };
    // Each row overwrites four bytes of a good snapshot with one value out of range. Port 1's
    // saved state lies 143 bytes after port 0's, at 334 against 191.
    const Case cases[] = {
        {44, 23, "card state"},          {48, 2, "card port"},
        {185, 129, "data index"},        {191, 30, "saved state port 0"},
        {191 + 137, 200, "saved index"}, {334, 0xFFFFFFFF, "saved state port 1"},
        {23, 2, "selected port"},        {477, 3, "active device"},
        {19, 3, "pad state"},            {519, 4, "bus owner"},
    };
    for (const Case& c : cases) {
        auto bad = a;
        std::memcpy(bad.data() + c.offset, &c.value, 4);
        EXPECT_EQ(sio_snapshot_read(bad.data(), bad.size()), 0) << c.what;
        // Comparing the whole snapshot shows that a bad field late in the data leaves no earlier
        // field half loaded.
        EXPECT_EQ(snap(), a) << c.what;
    }
}

TEST_F(SioSnapshot, PadReplyLengthRules) {
    auto a = snap();
    a[35] = 20;
    a[36] = 0;
    a[19] = 2;
    ASSERT_EQ(sio_snapshot_read(a.data(), a.size()), 1);
    EXPECT_EQ(snap()[35], 20);
    // Loads the same bytes at the shorter length: the reply length of 20 and the pad state of 2,
    // both kept at full length, now come back as 0.
    ASSERT_EQ(sio_snapshot_read(a.data(), 571), 1);
    const auto b = snap();
    EXPECT_EQ(b[35], 0);
    EXPECT_EQ(b[19], 0);
}

}  // namespace
