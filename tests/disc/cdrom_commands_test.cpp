// The controller as the guest drives it through the bus: registers, first and second responses,
// the command queue, and refusals.
#include "disc/cdrom_test_fixture.h"

#include "disc/cdrom_diag.h"
#include "disc/cdrom_dma.h"
#include "disc/cdrom_tray.h"

using namespace cdrom_test;

namespace {
// Packs two decimal digits into a byte, as the drive's time fields expect: 68 becomes 0x68. Valid
// up to 99.
uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }
}  // namespace

TEST_F(CdromTest, TestSubfunction20AnswersVersionAsInt3After5000Cycles) {
    mount();
    // Uses command instead of exec so that the state between the write and the interrupt can be
    // examined.
    command(0x19, {0x20});
    // Bit 5 of the status port says that the response FIFO holds data, which is true well before
    // the interrupt announces it.
    EXPECT_EQ(rd(0) & 0x20, 0x20);  // response bytes are there at once
    const uint64_t t = wait_irq();
    EXPECT_GE(t, 5000u);
    EXPECT_LT(t, 5000u + 128);
    EXPECT_EQ(flag(), 3);
    EXPECT_EQ(response(), bytes({0x94, 0x09, 0x19, 0xC0}));
    ack();
    EXPECT_EQ(exec(0x19, {0x05}).bytes, bytes({0x00, 0x00}));
    // An unknown subfunction, or none at all, is still answered with INT3 and the plain stat byte,
    // not with an error.
    const auto r = exec(0x19, {0x77});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.bytes, bytes({0x02}));
    EXPECT_EQ(exec(0x19).bytes, bytes({0x02}));
}

TEST_F(CdromTest, UnknownCommandsAnswerErrorWithStatOrOne) {
    mount();
    // 0x03 is the motor bit, 0x02, with the error bit, 0x01. The three parameters make no
    // difference to the answer.
    for (int c : {0x00, 0x04, 0x05, 0x12, 0x17, 0x18, 0x1C, 0x1D, 0x1F, 0x20, 0x57, 0xFF}) {
        const auto r = exec(static_cast<uint8_t>(c), {1, 2, 3});
        EXPECT_EQ(r.code, 5) << c;
        EXPECT_EQ(r.bytes, bytes({0x03})) << c;
    }
}

TEST_F(CdromTest, SetlocAcceptsValidBcdAndRefusesTheRest) {
    mount();
    auto r = exec(0x02, {0x00, 0x02, 0x00});
    // Setloc takes absolute time, so 00:02:00 is LBA 0.
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    struct Case {
        uint8_t m, s, f;
    };
    // Covers seconds and frames just past their ranges (60 and 75) and digits above 9 in either
    // nibble: 0x0A and 0x1A in the low one, 0xA0 in the high one.
    for (const Case& c : {Case{0x00, 0x60, 0x00}, Case{0x00, 0x0A, 0x00}, Case{0x1A, 0x00, 0x00},
                          Case{0x00, 0x00, 0x75}, Case{0xA0, 0x00, 0x00}}) {
        r = exec(0x02, {c.m, c.s, c.f});
        EXPECT_EQ(r.code, 5);
        EXPECT_EQ(r.bytes, bytes({0x03, 0x10}));
        EXPECT_EQ(cdrom_get_setloc_lba(), 0);  // nothing changed
    }
    // Too few parameters: an ordinary answer, nothing changes.
    r = exec(0x02, {0x00, 0x03});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    // 01:02:03 is 62 * 75 + 3 = 4,653 frames, less 150, so LBA 4,503. This shows that the refusals
    // did not block later targets.
    r = exec(0x02, {0x01, 0x02, 0x03});
    EXPECT_EQ(cdrom_get_setloc_lba(), (60 + 2) * 75 + 3 - 150);
}

TEST_F(CdromTest, CommandWrittenWhileResponseWaitsIsQueuedAndTheLastOneWins) {
    mount();
    command(0x19, {0x20});
    ASSERT_NE(wait_irq(), ~0ull);
    // The first response has not been acknowledged yet, so these two commands must wait. There is
    // room for one, and the later write takes its place.
    command(0x19, {0x05});
    command(0x0F);  // Getparam replaces the queued Test
    // Bit 7 is the busy flag, set while a command is queued; bit 3 set means that the parameter
    // FIFO is empty.
    EXPECT_EQ(rd(0) & 0x80, 0x80);
    EXPECT_EQ(rd(0) & 0x08, 0x08);  // parameters went with the queued command
    // Queueing leaves the unread response untouched. The acknowledge below is what releases the
    // waiting command.
    EXPECT_EQ(response(), bytes({0x94, 0x09, 0x19, 0xC0}));
    ack();
    const uint64_t t = wait_irq();
    EXPECT_GE(t, 10000u);  // 5000 to release, 5000 to present
    EXPECT_LT(t, 10000u + 512);
    EXPECT_EQ(response(), bytes({0x02, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(rd(0) & 0x80, 0);
}

TEST_F(CdromTest, AcknowledgeBitsAndFlagReadback) {
    mount();
    command(0x01);
    ASSERT_NE(wait_irq(), ~0ull);
    index(1);
    // The top three bits read as ones, so INT3 appears as 0xE3.
    EXPECT_EQ(rd(3), 0xE3);
    index(0);
    wr(2, 0x11);
    wr(2, 0x22);
    EXPECT_EQ(rd(0) & 0x08, 0);
    index(1);
    // Bit 6 is separate from the acknowledge bits: the two parameters are dropped, but INT3 stays
    // pending and its response stays readable.
    wr(3, 0x40);  // empties the parameter FIFO only
    EXPECT_EQ(rd(0) & 0x08, 0x08);
    EXPECT_EQ(flag(), 3);
    // Past the last response byte: 0, and the read index stays.
    EXPECT_EQ(rd(1), 0x02);
    EXPECT_EQ(rd(1), 0x00);
    EXPECT_EQ(rd(1), 0x00);
    ack(0x07);
    EXPECT_EQ(flag(), 0);
    index(0);
    EXPECT_EQ(rd(3), 0x1F);  // irq_enable at index 0
}

TEST_F(CdromTest, FullParameterFifoIgnoresFurtherPushes) {
    mount();
    index(0);
    for (int i = 0; i < 20; ++i) wr(2, static_cast<uint8_t>(i));
    // Bit 4 means that there is room, so it drops to 0 at 16 entries; the last four of the 20
    // pushes have no effect.
    EXPECT_EQ(rd(0) & 0x10, 0);  // full
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.param_count, 16);
    // Index 0 is still selected, so this write is a command, Getstat. It is answered normally in
    // spite of the 16 leftover parameters.
    wr(1, 0x01);
    EXPECT_EQ(next().code, 3);
}

TEST_F(CdromTest, GetIdAnswersDiscRegionAfterItsDelay) {
    mount();
    // Taken before the command is written, so the measured time covers both the 5,000 cycles to
    // the first response and the 33,868 to the second.
    const uint64_t t0 = psx_cycle_count;
    auto r = exec(0x1A);
    EXPECT_EQ(r.code, 3);
    wait_irq();
    const uint64_t t = psx_cycle_count - t0;
    EXPECT_GE(t, 33868u + 5000u);
    EXPECT_LT(t, 33868u + 5000u + 128);
    EXPECT_EQ(flag(), 2);
    EXPECT_EQ(response(), bytes({0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}));
    ack();
}

TEST_F(CdromTest, GetIdRegionFollowsTheBootSerial) {
    struct Case {
        const char* exe;
        const char* letters;
    };
    for (const Case& c : {Case{"SCES_123.45", "SCEE"}, Case{"SLPS_123.45", "SCEI"}, Case{"SLUS_123.45", "SCEA"}}) {
        // A fresh directory for each serial, so that each disc is built and mounted on its own.
        cvx_test::TempDir d;
        const std::string exe = c.exe;
        ASSERT_GT(disc_test::make_disc(d.path(), "--exe " + exe + " --cnf 'BOOT = cdrom:\\\\" + exe + ";1\\n'"), 0u);
        cdrom_init((d / "disc.cue").string().c_str());
        exec(0x1A);
        // exec has already taken the first response, so this is the second one, whose last four
        // bytes are the region letters.
        const auto r = next();
        ASSERT_EQ(r.code, 2) << c.exe;
        EXPECT_EQ(std::string(r.bytes.begin() + 4, r.bytes.end()), c.letters) << c.exe;
    }
}

TEST_F(CdromTest, WithoutDiscReadsSeeksAndGetIdAreRefused) {
    // A cue that does not exist leaves the drive empty. Stat then shows 0x10, lid open, and the
    // refusals add bits to it: 0x01 error, 0x04 seek error (0x15 in all) and 0x08 ID error (0x18).
    cdrom_init((dir / "missing.cue").string().c_str());
    EXPECT_FALSE(cdrom_has_disc());
    EXPECT_EQ(exec(0x01).bytes, bytes({0x10}));
    auto r = exec(0x06);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.bytes, bytes({0x11}));
    r = exec(0x15);
    EXPECT_EQ(r.bytes, bytes({0x15}));
    r = exec(0x14, {0x01});
    EXPECT_EQ(r.bytes, bytes({0x11, 0x80}));
    r = exec(0x03);
    EXPECT_EQ(r.bytes, bytes({0x11}));
    EXPECT_EQ(exec(0x1A).code, 3);
    r = next();
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.bytes, bytes({0x18, 0x80}));
    // The track query is not refused: it reports a first and last track of 1 even without a disc.
    EXPECT_EQ(exec(0x13).bytes, bytes({0x10, 0x01, 0x01}));
}

TEST_F(CdromTest, TrackQueries) {
    mount("--audio 20");
    EXPECT_EQ(exec(0x13).bytes, bytes({0x02, 0x01, 0x02}));
    // Lead-out: data + 150 pregap + 20 audio sectors, + 150 for the absolute time.
    const uint32_t leadout = iso_sectors + 150 + 20 + 150;
    // Track 0 asks for the lead-out. The answer has minutes and seconds only, so leftover frames
    // are dropped: frame 500 would be reported as 00:06.
    const auto td0 = exec(0x14, {0x00}).bytes;
    ASSERT_EQ(td0.size(), 3u);
    EXPECT_EQ(td0[1], bcd(leadout / 4500));
    EXPECT_EQ(td0[2], bcd((leadout / 75) % 60));
    const auto td2 = exec(0x14, {0x02}).bytes;
    // Track 2 begins after its own 150-frame pregap; the other 150 turn the LBA into absolute
    // time.
    const uint32_t t2 = iso_sectors + 150 + 150;
    EXPECT_EQ(td2, bytes({0x02, bcd(t2 / 4500), bcd((t2 / 75) % 60)}));
}

TEST_F(CdromTest, SingleTrackDiscHasOneTrack) {
    mount();
    EXPECT_EQ(exec(0x13).bytes, bytes({0x02, 0x01, 0x01}));
}

TEST_F(CdromTest, NewCommandCancelsPendingSecondResponse) {
    mount();
    exec(0x1A);  // GetID second response pending
    exec(0x01);
    // The cancelled response was due about 33,868 cycles after the command, far inside this wait.
    // A result of ~0 means that no interrupt came.
    EXPECT_EQ(wait_irq(1'000'000), ~0ull);
}

TEST_F(CdromTest, MotorOnWhileRunningAndInitSequence) {
    mount();
    // The motor already runs after mounting, so MotorOn is refused with error 0x20. After Stop the
    // same command is accepted, and the motor bit appears only in its second response.
    auto r = exec(0x07);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.bytes, bytes({0x03, 0x20}));
    const uint64_t t0 = psx_cycle_count;
    r = exec(0x0A);
    EXPECT_EQ(r.bytes, bytes({0x02}));
    wait_irq();
    const uint64_t t = psx_cycle_count - t0;
    EXPECT_GE(t, 131072u + 5000u);
    EXPECT_LT(t, 131072u + 5000u + 128);
    EXPECT_EQ(flag(), 2);
    ack();
    r = exec(0x08);  // Stop
    EXPECT_EQ(r.code, 3);
    r = next();
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.bytes, bytes({0x00}));
    r = exec(0x07);
    EXPECT_EQ(r.bytes, bytes({0x00}));
    r = next();
    EXPECT_EQ(r.bytes, bytes({0x02}));
}

TEST_F(CdromTest, SetmodeGetparamMuteAndFilter) {
    mount();
    exec(0x0E, {0x80});
    exec(0x0D, {0x01, 0x02});
    // Getparam answers stat, mode, a zero, then the filter's file and channel.
    EXPECT_EQ(exec(0x0F).bytes, bytes({0x02, 0x80, 0x00, 0x01, 0x02}));
    exec(0x0D, {0x05});  // one parameter: the filter stays
    exec(0x0E);          // no parameter: the mode stays
    EXPECT_EQ(exec(0x0F).bytes, bytes({0x02, 0x80, 0x00, 0x01, 0x02}));
}

TEST_F(CdromTest, SeekThenGetloc) {
    mount();
    exec(0x02, {0x00, 0x02, 0x10});
    // GetlocL reports the header of the last sector read, so it fails with 0x80 until one has been
    // read. A seek alone does not provide it.
    auto r = exec(0x10);
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.bytes, bytes({0x03, 0x80}));
    r = exec(0x15);
    EXPECT_EQ(r.bytes, bytes({0x42}));
    r = next();
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.bytes, bytes({0x22}));
    EXPECT_EQ(exec(0x10).code, 5);  // no sector since the seek
    // GetlocP works from the head position and needs no sector header: track 1, index 1, relative
    // 00:00:10, absolute 00:02:10.
    EXPECT_EQ(exec(0x11).bytes, bytes({0x01, 0x01, 0x00, 0x00, 0x10, 0x00, 0x02, 0x10}));
}

// Answers a console gives that the drive must match: the position Init parks the head at, and
// seeks at, around and past the end of the disc.
TEST_F(CdromTest, InitParksTheHeadInThePregap) {
    // The seek to 00:02:10 first moves the head away, so that the position found afterwards must
    // come from Init. 00:01:68 is frame 143, seven frames before LBA 0.
    mount();
    exec(0x02, {0x00, 0x02, 0x10});
    exec(0x15);
    next();
    ASSERT_EQ(exec(0x0A).code, 3);
    ASSERT_EQ(next().code, 2);
    // Track 01, relative time clamped in the pregap, absolute 00:01:68.
    EXPECT_EQ(exec(0x11).bytes, bytes({0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x68}));
}

TEST_F(CdromTest, SeekPastTheEndOfTheDiscFailsWithSeekError) {
    mount();
    auto msf = [](uint32_t lba) {
        const uint32_t a = lba + 150;
        return std::vector<uint8_t>{bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)};
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> target;
        uint8_t seek;
        bool fails;
    };
    // The limit is exact: iso_sectors - 1 can still be reached and iso_sectors cannot. The pregap
    // target, 00:01:00, is LBA -75 and succeeds, so times before the first sector are not errors.
    const Case cases[] = {
        {"last sector", msf(iso_sectors - 1), 0x15, false},
        {"lead-out", msf(iso_sectors), 0x15, true},
        {"74:30:00", {0x74, 0x30, 0x00}, 0x15, true},
        {"74:30:00 by SeekP", {0x74, 0x30, 0x00}, 0x16, true},
        {"pregap", {0x00, 0x01, 0x00}, 0x15, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(exec(0x02, {c.target[0], c.target[1], c.target[2]}).code, 3);
        auto r = exec(c.seek);
        EXPECT_EQ(r.code, 3);
        ASSERT_EQ(r.bytes.size(), 1u);
        // Even a seek that will fail is accepted at first; the failure arrives in the second
        // response. Only the seeking bit is compared here.
        EXPECT_EQ(r.bytes[0] & 0x40, 0x40);  // seeking
        r = next();
        if (c.fails) {
            EXPECT_EQ(r.code, 5);
            EXPECT_EQ(r.bytes, bytes({0x04, 0x04}));
        } else {
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.bytes, bytes({0x22}));
        }
        // The error is reported once; the drive answers plainly afterwards.
        EXPECT_EQ(exec(0x01).bytes, bytes({c.fails ? 0x02 : 0x22}));
    }
}

TEST_F(CdromTest, RandomGuestRegisterTrafficKeepsTheDriveSound) {
    mount("--audio 10");
    // The fixed seed repeats the same traffic on each run, so a failure can be reproduced.
    uint32_t x = 12345;
    // Advances a linear congruential generator and returns the state without its low 8 bits, which
    // vary least in such a generator.
    auto rnd = [&] { return x = x * 1664525u + 1013904223u, x >> 8; };
    for (int i = 0; i < 8000; ++i) {
        // Four of the eight values write to the port of that number, three read a random port and
        // one lets time pass, so that commands progress amid the traffic.
        const uint32_t op = rnd() % 8;
        if (op < 4) wr(static_cast<int>(op), static_cast<uint8_t>(rnd()));
        else if (op < 7) rd(static_cast<int>(rnd() % 4));
        else run(rnd() % 300000, 4096);
        // The limits are checked after every step, so a failure points to the operation that broke
        // them. 2,340 is a raw sector without its 12 sync bytes.
        CdromDebugSnapshot s;
        cdrom_debug_snapshot(&s);
        ASSERT_LE(s.param_count, 16);
        ASSERT_LE(s.response_count, 16);
        ASSERT_LE(s.data_fifo_read_pos, 2340);
        ASSERT_LE(s.data_fifo_size, 2340);
    }
    // Quiet the drive and check it still answers.
    index(1);
    wr(2, 0x1F);  // interrupt enable, which the traffic may have cleared
    // Repeatedly acknowledges and waits, so that responses held back by unacknowledged ones can
    // come out before Pause is sent.
    for (int i = 0; i < 50; ++i) {
        ack();
        run(100000, 4096);
    }
    exec(0x09);
    run(10'000'000, 8192);
    ack();
    run(50000);
    ack();
    // The version query has a fixed answer that does not depend on the mode, target or filter left
    // by the random writes.
    command(0x19, {0x20});
    const auto r = next();
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.bytes, bytes({0x94, 0x09, 0x19, 0xC0}));
}
