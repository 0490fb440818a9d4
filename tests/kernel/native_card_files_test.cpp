// The native kernel's memory-card file layer and port driver: a guest program's round trip on
// a real card image, the directory the create writes, asynchronous requests at vblank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/native_fixture.h"
#include "sio/memcard.h"
#include "sio/sio.h"

namespace {

class NativeCard : public nk_test::NativeKernel {
protected:
    void SetUp() override {
        nk_test::NativeKernel::SetUp();
        sio_init();  // the serial port's card flags start as a console's do, whatever ran before
        ASSERT_EQ(memcard_init(tmp.path().c_str()), 0);
        w(0xB118, 1);
        w(0xB11C, 1);
    }
    std::vector<uint8_t> frame(uint32_t port, uint32_t n) {
        std::vector<uint8_t> f(128);
        EXPECT_EQ(memcard_read_sector(port, n, f.data()), 0);
        return f;
    }
    void put_string(uint32_t addr, const char* s) {
        size_t i = 0;
        for (; s[i]; ++i) psx_write_byte(addr + static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
        psx_write_byte(addr + static_cast<uint32_t>(i), 0);
    }
    cvx_test::TempDir tmp;
};

TEST_F(NativeCard, GuestRoundTripLeavesAWellFormedCard) {
    const std::string out = run_program("nk_card");
    EXPECT_EQ(out,
              "format 1\ncreate 2\nclose 0\nagain -1\nwrite 8192\nseek 0\nread 8192\nsame 1\ntail 576\n"
              "file TESTSAVE 24576 40\nmissing -1\nbad -1\n");
    const auto card = tmp / "card1.mcd";
    ASSERT_EQ(std::filesystem::file_size(card), 131072u);
    std::string report;
    EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/sio/check_memcard.py " + card.string(), &report), 0)
        << report;
    const auto img = cvx_test::read_file(card);
    const uint8_t states[3] = {0x51, 0x52, 0x53};
    const uint16_t nexts[3] = {1, 2, 0xFFFF};
    for (int b = 0; b < 3; ++b) {
        const uint8_t* f = &img[128 * (b + 1)];
        EXPECT_EQ(f[0], states[b]) << b;
        EXPECT_EQ(f[8] | (f[9] << 8), nexts[b]) << b;
    }
    EXPECT_EQ(img[128 + 4] | (img[128 + 5] << 8), 24576);
    EXPECT_EQ(std::memcmp(&img[128 + 10], "TESTSAVE", 9), 0);
    EXPECT_EQ(img[64 * 128 + 1], 13) << "file data starts at frame 64";
}

TEST_F(NativeCard, OneBlockFileAndSynchronousPartialRead) {
    // Format, create a one-block file, then read 300 bytes from position 100.
    put_string(0x80100000u, "bu00:");
    ASSERT_EQ(call(0xB0, 0x41, 0x80100000u), 1);
    ASSERT_EQ(v0(), 1u);
    put_string(0x80100000u, "bu00:ONE");
    ASSERT_EQ(call(0xB0, 0x32, 0x80100000u, 0x10200u | 3u), 1);
    const uint32_t fd = v0();
    ASSERT_EQ(fd, 2u);
    const auto e = frame(0, 1);
    EXPECT_EQ(e[0], 0x51);
    EXPECT_EQ(e[8] | (e[9] << 8), 0xFFFF);
    ASSERT_EQ(call(0xB0, 0x33, fd, 100, 0), 1);
    ASSERT_EQ(call(0xB0, 0x34, fd, 0x80110000u, 300), 1);
    EXPECT_EQ(v0(), 300u);
    EXPECT_EQ(r(0xB180 + 44 * fd + 0x10), 400u);
    // A position beyond the size fails; a read across the end is cut.
    ASSERT_EQ(call(0xB0, 0x33, fd, 8100, 0), 1);
    ASSERT_EQ(call(0xB0, 0x34, fd, 0x80110000u, 300), 1);
    EXPECT_EQ(v0(), 92u);
    w(0xB180 + 44 * fd + 0x10, 9000);
    ASSERT_EQ(call(0xB0, 0x34, fd, 0x80110000u, 1), 1);
    EXPECT_EQ(v0(), 0xFFFFFFFFu);
    // A directory entry with a bad checksum makes open fail on that card.
    auto bad = frame(0, 2);
    bad[127] ^= 1;
    ASSERT_EQ(memcard_write_sector(0, 2, bad.data()), 0);
    put_string(0x80100000u, "bu00:ONE");
    ASSERT_EQ(call(0xB0, 0x32, 0x80100000u, 3), 1);
    EXPECT_EQ(v0(), 0xFFFFFFFFu);
}

TEST_F(NativeCard, SectorRequestsAlternatePortsAtVblank) {
    ASSERT_EQ(call(0xB0, 0x4A, 0), 1);
    w(0xB104, 1);  // card polling on without linking the chain node
    std::vector<uint8_t> pattern(128);
    for (int i = 0; i < 128; ++i) pattern[i] = static_cast<uint8_t>(i ^ 0x5A);
    for (int i = 0; i < 128; ++i) psx_write_byte(0x80100000u + i, pattern[i]);
    ASSERT_EQ(call(0xB0, 0x4E, 0x00, 200, 0x80100000u), 1);
    EXPECT_EQ(v0(), 1u);
    ASSERT_EQ(call(0xB0, 0x4F, 0x10, 0, 0x80100100u), 1);
    EXPECT_EQ(v0(), 1u);
    ASSERT_EQ(call(0xB0, 0x4F, 0x00, 0, 0x80100100u), 1);
    EXPECT_EQ(v0(), 0u) << "port 0 is busy";
    ASSERT_EQ(call(0xB0, 0x5C, 0), 1);
    EXPECT_EQ(v0(), 4u);
    // A fresh card reports itself as new until the game acknowledges it (B0:50).
    psx_native_card_vblank(&cpu);  // serves port 1 (the flip from 0)
    EXPECT_EQ(r(0xB11C), 1u);
    EXPECT_EQ(r(0xB118), 4u) << "port 0 waits for the next vblank";
    EXPECT_EQ(psx_read_byte(0x80100100u), 0u) << "a new card's request moves no data";
    ASSERT_EQ(call(0xB0, 0x4F, 0x10, 0, 0x80100100u), 1);
    ASSERT_EQ(call(0xB0, 0x50), 1);
    psx_native_card_vblank(&cpu);  // serves port 0
    EXPECT_EQ(r(0xB118), 1u);
    EXPECT_EQ(r(0xB11C), 2u);
    EXPECT_EQ(frame(0, 200), pattern);
    ASSERT_EQ(call(0xB0, 0x50), 1);
    psx_native_card_vblank(&cpu);  // port 1 again
    EXPECT_EQ(r(0xB11C), 1u);
    EXPECT_EQ(psx_read_byte(0x80100100u), 'M');
    EXPECT_EQ(call(0xB0, 0x5C, 2), 0) << "port above 1";
}

// A raw frame request (B0:4F read, B0:4E write) served after another copy saved to the card
// since this run read it: the request is not carried out, the port ends idle with a new card
// (not a failure, never "done"), the card is this run's again as the file holds it, and the
// serial port's card shows itself newly inserted until a write ends.
TEST_F(NativeCard, ARawRequestAfterAnotherCopysSaveIsANewCard) {
    const std::string card = (tmp.path() / "card1.mcd").string();
    for (const uint32_t fn : {0x4Fu, 0x4Eu}) {
        SCOPED_TRACE(fn);
        ASSERT_EQ(memcard_init(tmp.path().c_str()), 0);
        ASSERT_EQ(call(0xB0, 0x4A, 0), 1);
        w(0xB104, 1);
        sio_card_mark_written(0);  // the fresh card acknowledged
        std::vector<uint8_t> other = cvx_test::read_file(card);
        other[2 * 128] = 0x51;
        other[2 * 128 + 10] = 'B';
        cvx_test::write_file(card + ".other", other);
        ASSERT_EQ(std::rename((card + ".other").c_str(), card.c_str()), 0);

        for (uint32_t i = 0; i < 128; ++i) psx_write_byte(0x80100000u + i, 0x33);
        ASSERT_EQ(call(0xB0, fn, 0x00, 2, 0x80100000u), 1);
        ASSERT_EQ(v0(), 1u);
        psx_native_card_vblank(&cpu);  // port 1
        psx_native_card_vblank(&cpu);  // port 0
        EXPECT_EQ(r(0xB118), 1u) << "a new card, not a failure (0x21)";
        EXPECT_EQ(psx_read_byte(0x80100000u), 0x33) << "no data moved";
        EXPECT_EQ(cvx_test::read_file(card), other) << "the other copy's save is kept";
        EXPECT_EQ(frame(0, 2)[10], 'B') << "the card as the file holds it";
        EXPECT_EQ(sio_card_flag(0) & 0x08, 0x08);

        // Acknowledged (B0:50), the same request is carried out on the card as it now is.
        ASSERT_EQ(call(0xB0, 0x50), 1);
        ASSERT_EQ(call(0xB0, fn, 0x00, 3, 0x80100000u), 1);
        psx_native_card_vblank(&cpu);
        psx_native_card_vblank(&cpu);
        EXPECT_EQ(r(0xB118), 1u);
        const std::vector<uint8_t> now = cvx_test::read_file(card);
        EXPECT_EQ(now[2 * 128 + 10], 'B');
        if (fn == 0x4E) {
            EXPECT_EQ(now[3 * 128], 0x33) << "the write went on beside the other copy's save";
            EXPECT_EQ(sio_card_flag(0) & 0x08, 0) << "a write ends the new card";
        } else {
            EXPECT_EQ(psx_read_byte(0x80100000u), 0xA0) << "frame 3 read: a free directory entry";
        }
    }
}

TEST_F(NativeCard, AsynchronousShortWriteCompletesAtOnce) {
    put_string(0x80100000u, "bu00:");
    ASSERT_EQ(call(0xB0, 0x41, 0x80100000u), 1);
    put_string(0x80100000u, "bu00:ASYNC");
    ASSERT_EQ(call(0xB0, 0x32, 0x80100000u, 0x10200u | 0x8003u), 1);
    const uint32_t fd = v0();
    ASSERT_EQ(fd, 2u);
    ASSERT_EQ(call(0xB0, 0x35, fd, 0x80110000u, 100), 1);
    EXPECT_EQ(v0(), 0u);
    EXPECT_EQ(r(0xB118), 1u) << "nothing queued";
    ASSERT_EQ(call(0xB0, 0x35, fd, 0x80110000u, 256), 1);
    EXPECT_EQ(v0(), 0u);
    EXPECT_EQ(r(0xB118), 10u) << "a two-frame write is queued";
    EXPECT_EQ(r(0xB120 + 24), 256u);
}

TEST_F(NativeCard, PadPollSkipsAPortWithoutBuffer) {
    ASSERT_EQ(call(0xB0, 0x12, 0x80100000u, 34, 0, 0), 1);
    psx_write_byte(0x80000000u, 0x77);
    psx_native_card_vblank(&cpu);
    EXPECT_EQ(psx_read_byte(0x80000000u), 0x77) << "port 2 had no buffer: address 0 is left alone";
    EXPECT_EQ(psx_read_byte(0x80100000u), 0xFF) << "no pad on port 1";
}

TEST_F(NativeCard, LegacyButtonWordFromPadBuffers) {
    struct Case {
        uint8_t bytes[7];
        uint32_t low;  // port 1's half of the word
    };
    const Case cases[] = {
        {{0x00, 0x41, 0x12, 0x34, 0, 0, 0}, 0x1234},            // digital pad
        {{0x00, 0x23, 0xFF, 0xFF, 0, 0x80, 0x00}, 0xFFBF},      // NeGcon: twist pressed, I released
        {{0x00, 0x23, 0x00, 0x00, 0, 0x00, 0x20}, 0x0747},      // NeGcon: button I pressed
        {{0xFF, 0x41, 0x00, 0x00, 0, 0, 0}, 0xFFFF},            // no pad
    };
    for (const Case& c : cases) {
        w(0xB0E0, 0x80100000u);
        w(0xB0E4, 0x80100040u);
        w(0xB0E8, 1);
        w(0xB0EC, 0x80100080u);
        for (int i = 0; i < 7; ++i) psx_write_byte(0x80100000u + i, c.bytes[i]);
        psx_write_word(0x80100040u, 0xFFFFFFFFu);
        ASSERT_EQ(call(0xB0, 0x16), 1);
        EXPECT_EQ(v0(), 0xFFFF0000u | c.low) << std::hex << c.low;
        EXPECT_EQ(psx_read_word(0x80100080u), v0());
    }
}

TEST_F(NativeCard, PadPollingWithoutInitPadStops) {
    w(0xB108, 1);
    EXPECT_EXIT(psx_native_card_vblank(&cpu), ::testing::ExitedWithCode(1),
                "native BIOS PAD provider gap: active driver has no InitPAD buffers");
}

}  // namespace
