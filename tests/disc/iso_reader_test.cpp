/*
 * Checks how cue sheets and bare images become one run of LBAs, and how each LBA leads back to a
 * file sector or to an inserted gap. The images are filled with bytes that name their own sector,
 * so a single byte read back shows which file sector was used. Spans describe the mapping: they
 * follow one another without holes, and a segment of -1 stands for sectors that are in no file.
 * The last test gathers the layouts that must be refused and checks that nothing stays open after
 * them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "disc/iso_reader.h"
#include "disc_fixture.h"

namespace fs = std::filesystem;
using cvx_test::TempDir;
using disc_test::make_sparse;
using disc_test::write_bytes;
using disc_test::write_text;
using PS1::ISOReader;

namespace {

// Raw sectors whose every byte after the sync pattern is (tag + sector) & 0xFF.
std::vector<uint8_t> raw_sectors(uint32_t count, uint8_t tag) {
    std::vector<uint8_t> b(static_cast<size_t>(count) * 2352);
    for (uint32_t s = 0; s < count; ++s) {
        uint8_t* p = b.data() + static_cast<size_t>(s) * 2352;
        p[0] = 0;
        std::memset(p + 1, 0xFF, 10);
        p[11] = 0;
        // The header bytes get the same value as the data, so a user byte is right wherever the
        // reader takes the user area to begin. The sum wraps at 256.
        std::memset(p + 12, static_cast<uint8_t>(tag + s), 2340);
    }
    return b;
}

uint8_t user_byte(ISOReader& r, uint32_t lba) {
    std::array<uint8_t, 2048> buf{};
    // EXPECT is used because ASSERT needs a function that returns void; after a failure the test
    // goes on with whatever the buffer holds.
    EXPECT_TRUE(r.ReadSector(lba, buf.data())) << lba;
    return buf[0];
}

// Each step jumps to the end of the span just found, so the result is the whole layout in order.
// It relies on each span covering at least one sector, or the walk would not advance.
std::vector<PS1::BinSpan> spans_of(const ISOReader& r, uint32_t count) {
    std::vector<PS1::BinSpan> out;
    for (uint32_t lba = 0; lba < count;) {
        const PS1::BinSpan* s = r.SpanForLBA(lba);
        if (!s) break;
        out.push_back(*s);
        lba = s->first_lba + s->count;
    }
    return out;
}

TEST(ISOReader, CookedIsoOpensAsOneDataTrack) {
    TempDir dir;
    std::vector<uint8_t> iso(2048 * 20);
    // Sector 0 holds 1 and sector 19 holds 20, so no sector can be mistaken for a zeroed buffer.
    for (size_t i = 0; i < iso.size(); ++i) iso[i] = static_cast<uint8_t>(i / 2048 + 1);
    write_bytes(dir / "game.ISO", iso);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "game.ISO").string()));
    EXPECT_EQ(r.GetSectorCount(), 20u);
    EXPECT_EQ(r.TrackCount(), 1);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.TrackStartLBA(5), 0u);
    EXPECT_EQ(user_byte(r, 19), 20);
    std::array<uint8_t, 2352> raw{};
    // A cooked image has no sync, header or error correction bytes to give, so raw reads fail.
    EXPECT_FALSE(r.ReadRawSector(0, raw.data()));
    EXPECT_FALSE(r.ReadSector(20, raw.data()));
    EXPECT_FALSE(r.ReadSector(0, nullptr));
    EXPECT_EQ(r.GetVolumeID(), "");  // no CD001 at sector 16
    EXPECT_EQ(r.GetRootDirectory(), std::make_pair(0u, 0u));
    // Starts as true so that the false checked below must have been written by the call.
    bool is_raw = true;
    EXPECT_TRUE(ISOReader::FirstFileIsRaw((dir / "game.ISO").string(), &is_raw));
    EXPECT_FALSE(is_raw);
    r.Close();
    EXPECT_FALSE(r.IsOpen());
    EXPECT_EQ(r.GetSectorCount(), 0u);
    // After Close the same object can still be called and simply refuses reads.
    EXPECT_FALSE(r.ReadSector(0, raw.data()));
}

TEST(ISOReader, SyncPatternMakesARawImageAndDropsThePartialSector) {
    TempDir dir;
    std::vector<uint8_t> bin = raw_sectors(3, 0x10);
    // 1000 bytes are less than a sector, so the count stays at 3 and reading LBA 3 fails.
    bin.resize(bin.size() + 1000, 0xEE);
    write_bytes(dir / "game.img", bin);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "game.img").string()));
    EXPECT_EQ(r.GetSectorCount(), 3u);
    EXPECT_EQ(user_byte(r, 2), 0x12);
    std::array<uint8_t, 2352> raw{};
    ASSERT_TRUE(r.ReadRawSector(1, raw.data()));
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[1], 0xFF);
    EXPECT_EQ(raw[2351], 0x11);
    EXPECT_FALSE(r.ReadRawSector(3, raw.data()));
    EXPECT_EQ(r.GetBinPath(), (dir / "game.img").string());
}

TEST(ISOReader, IndexZeroInOneFileSplitsTheSpans) {
    TempDir dir;
    // 50 minutes are 50 * 60 * 75 = 225000 sectors; the other 300 are 150 of pregap and 150 of
    // audio. A sparse file keeps this half gigabyte from being written out.
    const uint32_t n = 225000 + 300;
    make_sparse(dir / "big.bin", static_cast<uint64_t>(n) * 2352);
    write_text(dir / "big.cue",
               "FILE \"big.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               " TRACK 02 AUDIO\n  INDEX 00 50:00:00\n  INDEX 01 50:02:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "big.cue").string()));
    EXPECT_EQ(r.TrackCount(), 2);
    EXPECT_EQ(r.TrackPregapLBA(2), 225000u);
    EXPECT_EQ(r.TrackStartLBA(2), 225150u);
    EXPECT_TRUE(r.TrackIsAudio(2));
    EXPECT_EQ(r.GetSectorCount(), n);
    // INDEX 00 starts a new span, but the pregap is in the file too. The second span therefore
    // covers all 300 sectors and continues at the same file sector.
    const auto spans = spans_of(r, n);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].first_lba, 0u);
    EXPECT_EQ(spans[0].count, 225000u);
    EXPECT_EQ(spans[1].first_lba, 225000u);
    EXPECT_EQ(spans[1].count, n - 225000);
    EXPECT_EQ(spans[1].segment, 0);
    EXPECT_EQ(spans[1].first_file_sector, 225000u);

    // Q: data at LBA 0, then the audio pregap counting down, then the audio track proper.
    const struct {
        uint32_t lba;
        // Control and address, track, index, relative time, a zero, then absolute time, with
        // track, index and times in BCD.
        std::array<uint8_t, 10> head;
    } cases[] = {
        {0, {0x41, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}},
        {225000, {0x01, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x50, 0x02, 0x00}},
        {225149, {0x01, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x50, 0x03, 0x74}},
        {225150 + 4500 + 76, {0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x00, 0x51, 0x05, 0x01}},
    };
    // At 225149 one sector of pregap is left, so the relative time is 00:00:01 with index 0. The
    // absolute time adds 150: 225299 is 50:03:74. In the last case 4576 sectors into the track are
    // 01:01:01.
    for (const auto& c : cases) {
        std::array<uint8_t, 12> q{};
        bool valid = false;
        ASSERT_TRUE(r.ReadSubChannelQ(c.lba, q.data(), &valid));
        EXPECT_TRUE(valid);
        EXPECT_EQ(std::vector<uint8_t>(q.begin(), q.begin() + 10), std::vector<uint8_t>(c.head.begin(), c.head.end()))
            << c.lba;
    }
    std::array<uint8_t, 12> q{};
    bool valid = false;
    ASSERT_TRUE(r.ReadSubChannelQ(0, q.data(), &valid));
    // The checksum is stored high byte first: 0xD7CD inverted is 0x2832.
    EXPECT_EQ(q[10], 0x28);  // CRC 0xD7CD inverted
    EXPECT_EQ(q[11], 0x32);
    EXPECT_FALSE(r.ReadSubChannelQ(0, q.data(), nullptr));
}

TEST(ISOReader, PregapOfASecondFileIsInsertedAsZeros) {
    TempDir dir;
    write_bytes(dir / "t1.bin", raw_sectors(20, 0x40));
    write_bytes(dir / "t2.bin", raw_sectors(10, 0x80));
    write_text(dir / "two.cue",
               "FILE \"t1.bin\" BINARY\n TRACK 01 MODE2/2352\n  INDEX 01 00:00:00\n"
               "FILE \"t2.bin\" BINARY\n TRACK 02 MODE2/2352\n  PREGAP 00:02:00\n  INDEX 01 00:00:00\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "two.cue").string()));
    // 20 sectors of the first file, 150 of inserted pregap and 10 of the second file.
    EXPECT_EQ(r.GetSectorCount(), 180u);
    EXPECT_EQ(r.TrackPregapLBA(2), 20u);
    EXPECT_EQ(r.TrackStartLBA(2), 170u);
    EXPECT_EQ(user_byte(r, 19), static_cast<uint8_t>(0x40 + 19));
    // The gap covers LBA 20 to 169, and file data resumes at 170 with the second file's first
    // sector.
    EXPECT_EQ(user_byte(r, 20), 0);
    EXPECT_EQ(user_byte(r, 169), 0);
    EXPECT_EQ(user_byte(r, 170), 0x80);
    EXPECT_EQ(user_byte(r, 179), 0x89);
    std::array<uint8_t, 2352> raw{};
    // Filled with another value first, so the zeros must come from the read. An inserted sector is
    // zero throughout and has no sync pattern.
    raw.fill(0x55);
    ASSERT_TRUE(r.ReadRawSector(100, raw.data()));
    EXPECT_EQ(raw[0], 0);
    EXPECT_EQ(raw[2351], 0);
    const PS1::BinSpan* gap = r.SpanForLBA(100);
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->segment, -1);
    // With several files, the path reported is that of the first.
    EXPECT_EQ(r.GetBinPath(), (dir / "t1.bin").string());

    // Reopening on another image drops the first one's layout.
    write_bytes(dir / "small.bin", raw_sectors(2, 0));
    // Open is called with no Close before it.
    ASSERT_TRUE(r.Open((dir / "small.bin").string()));
    EXPECT_EQ(r.GetSectorCount(), 2u);
    EXPECT_EQ(r.TrackCount(), 1);
}

TEST(ISOReader, PostgapInsertsZerosAfterTheTrackData) {
    TempDir dir;
    write_bytes(dir / "a.bin", raw_sectors(30, 0));
    write_text(dir / "a.cue",
               "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\nPOSTGAP 00:00:10\n"
               "TRACK 02 AUDIO\nINDEX 01 00:00:20\n");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "a.cue").string()));
    // The file's 30 sectors plus the 10 inserted ones. Track 2 is at file sector 20, which the
    // postgap moves to LBA 30.
    EXPECT_EQ(r.GetSectorCount(), 40u);
    EXPECT_EQ(r.TrackStartLBA(2), 30u);
    EXPECT_EQ(user_byte(r, 19), 19);
    EXPECT_EQ(user_byte(r, 25), 0);
    EXPECT_EQ(r.SpanForLBA(25)->segment, -1);
    // LBA 30 maps back to file sector 20, so the gap shifts the layout without skipping data.
    EXPECT_EQ(user_byte(r, 30), 20);
}

// One gap of 900000 minutes is 4050000000 sectors, which still fits in 32 bits; the second one
// takes the sum over the limit.
TEST(ISOReader, RefusedImages) {
    TempDir dir;
    write_bytes(dir / "a.bin", raw_sectors(4, 0));
    write_bytes(dir / "empty.bin", {});
    const struct {
        const char* name;
        const char* cue;  // null: open the file itself
    } cases[] = {
        {"2336.cue", "FILE a.bin BINARY\nTRACK 01 MODE2/2336\nINDEX 01 00:00:00\n"},
        {"mixed.cue",
         "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 MODE2/2352\nINDEX 01 00:00:02\n"},
        {"wave.cue", "FILE a.bin WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"missing.cue", "FILE gone.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        {"nofile.cue", "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n"},
        // Gaps that would carry the layout past 32-bit LBAs.
        {"huge.cue",
         "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nPREGAP 900000:00:00\nINDEX 01 00:00:00\n"
         "TRACK 02 MODE2/2352\nPREGAP 900000:00:00\nINDEX 01 00:00:01\n"},
        {"empty.bin", nullptr},
        {"absent.iso", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Entries without cue text are opened directly: empty.bin was written above, and
        // absent.iso does not exist.
        if (c.cue) write_text(dir / c.name, c.cue);
        ISOReader r;
        EXPECT_FALSE(r.Open((dir / c.name).string()));
        EXPECT_FALSE(r.IsOpen());
        // A failed Open leaves no tracks behind, not even those read from the cue before the
        // error.
        EXPECT_EQ(r.TrackCount(), 0);
    }
    // The static check refuses bad layouts and empty files as Open does, without needing a reader
    // object.
    bool raw = false;
    EXPECT_FALSE(ISOReader::FirstFileIsRaw((dir / "2336.cue").string(), &raw));
    EXPECT_FALSE(ISOReader::FirstFileIsRaw((dir / "mixed.cue").string(), &raw));
    EXPECT_FALSE(ISOReader::FirstFileIsRaw((dir / "empty.bin").string(), &raw));
    // The file a.bin does start with a sync pattern, so the cue and the bare file give opposite
    // answers for the same bytes.
    write_text(dir / "ok.cue", "FILE a.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n");
    raw = true;
    EXPECT_TRUE(ISOReader::FirstFileIsRaw((dir / "ok.cue").string(), &raw));
    EXPECT_FALSE(raw);  // the declared size wins over the sync pattern
    EXPECT_TRUE(ISOReader::FirstFileIsRaw((dir / "a.bin").string(), &raw));
    EXPECT_TRUE(raw);
}

}  // namespace
