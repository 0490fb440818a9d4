/*
 * Checks how the reader finds, lists and reads files on an ISO 9660 volume, using small discs
 * generated in a temporary folder. Some tests compare the reader with the plain ISO bytes, or with
 * what bchunk and chdman make of the same image, so those two programs must be installed. Others
 * change a few bytes of a good image and expect a refusal or a short read. A lookup fills an
 * ISOFileEntry, whose LBA and size then drive the file read.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "disc/iso_reader.h"
#include "disc_fixture.h"

namespace fs = std::filesystem;
using cvx_test::TempDir;
using disc_test::make_disc;
using disc_test::read_bytes;
using disc_test::write_bytes;
using PS1::ISOFileEntry;
using PS1::ISOReader;

namespace {

// The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Offset in the ISO of the directory record named `name` (with its ";1") in the root.
size_t root_record(const std::vector<uint8_t>& iso, const std::string& name) {
    // The volume descriptor is in sector 16 and holds the root's directory record at byte 156. The
    // extent's LBA is 2 bytes into that record, hence 158.
    const uint32_t root = le32(iso.data() + 16 * 2048 + 158);
    const size_t base = static_cast<size_t>(root) * 2048;
    // Each record starts with its own length, which is the step to the next; a zero length ends
    // the walk. Only the first sector of the root is searched.
    for (size_t off = base; off < base + 2048 && iso[off] != 0; off += iso[off]) {
        // The name's length is at byte 32 of a record and the name itself follows at 33.
        if (iso[off + 32] == name.size() && std::memcmp(&iso[off + 33], name.data(), name.size()) == 0) return off;
    }
    // ADD_FAILURE marks the test as failed but does not stop it, so a value must still be
    // returned.
    ADD_FAILURE() << "no record " << name;
    return 0;
}

TEST(ISO9660, VolumeLookupAndListing) {
    TempDir dir;
    ASSERT_GT(make_disc(dir.path(), "--file DATA/MAIN.EXE=5000 --file BIG.BIN=9000 --file A/B/C.BIN=10"), 0u);
    // The same files must appear whether sectors are stored as 2048 bytes or as 2352 raw bytes.
    for (const char* image : {"disc.iso", "disc.cue", "disc.bin"}) {
        SCOPED_TRACE(image);
        ISOReader r;
        ASSERT_TRUE(r.Open((dir / image).string()));
        EXPECT_EQ(r.GetVolumeID(), "MYDISC");
        EXPECT_NE(r.GetRootDirectory().first, 0u);

        ISOFileEntry e;
        // Lookup ignores letter case and accepts a leading slash or backslash.
        for (const char* name : {"SYSTEM.CNF", "system.cnf", "/SYSTEM.CNF", "\\SYSTEM.CNF"}) {
            e = {};
            EXPECT_TRUE(r.FindFile(name, &e)) << name;
            EXPECT_EQ(e.name, "SYSTEM.CNF");
            EXPECT_FALSE(e.is_directory);
        }
        // Names are kept without their version suffix, so asking for one with it finds nothing.
        EXPECT_FALSE(r.FindFile("SYSTEM.CNF;1", &e));
        EXPECT_TRUE(r.FindFile("data\\main.exe", &e));
        EXPECT_EQ(e.size, 5000u);
        EXPECT_TRUE(r.FindFile("A/B", &e));
        EXPECT_TRUE(e.is_directory);
        // A marker in the entry shows that a failed lookup leaves the caller's data unchanged.
        e.name = "kept";
        EXPECT_FALSE(r.FindFile("A/B/C.BIN", &e));  // one directory level at most
        EXPECT_EQ(e.name, "kept");
        EXPECT_FALSE(r.FindFile("NOPE.BIN", &e));

        std::vector<std::string> names;
        for (const ISOFileEntry& f : r.ListFiles("")) names.push_back(f.name);
        // Directories are listed beside files, while the records for the directory itself and its
        // parent are left out.
        EXPECT_EQ(names, (std::vector<std::string>{"A", "ABCD_123.45", "BIG.BIN", "DATA", "SYSTEM.CNF"}));
        ASSERT_EQ(r.ListFiles("data").size(), 1u);
        EXPECT_TRUE(r.ListFiles("DATA/X").empty());
        EXPECT_EQ(r.GetFileSize("BIG.BIN"), 9000u);
        // A missing file gives 0, the same as an empty one, so the size alone cannot tell them
        // apart.
        EXPECT_EQ(r.GetFileSize("MISSING"), 0u);
    }
}

TEST(ISO9660, ReadFileAcrossSectorsAndBounds) {
    TempDir dir;
    ASSERT_GT(make_disc(dir.path(), "--file BIG.BIN=9000"), 0u);
    const std::vector<uint8_t> iso = read_bytes(dir / "disc.iso");
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "disc.cue").string()));
    ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("BIG.BIN", &e));
    const uint8_t* file = iso.data() + static_cast<size_t>(e.lba) * 2048;

    std::array<uint8_t, 10> ten{};
    // The read crosses a sector border: 8 bytes come from the file's first sector and 2 from the
    // next.
    ASSERT_EQ(r.ReadFile(e, 2040, ten.data(), 10), 10u);
    EXPECT_EQ(0, std::memcmp(ten.data(), file + 2040, 10));

    // The buffer is larger than the file, so the read must stop at 9000; the 0xAA left at that
    // index shows nothing was written past the end.
    std::vector<uint8_t> all(20000, 0xAA);
    ASSERT_EQ(r.ReadFile(e, 0, all.data(), all.size()), 9000u);
    EXPECT_EQ(0, std::memcmp(all.data(), file, 9000));
    EXPECT_EQ(all[9000], 0xAA);
    // Offset 4096 is the start of the third sector, and 4904 bytes are two whole sectors plus 808.
    ASSERT_EQ(r.ReadFile(e, 4096, all.data(), 4904), 4904u);  // aligned whole sectors then a tail
    EXPECT_EQ(0, std::memcmp(all.data(), file + 4096, 4904));
    // An offset equal to the size is already past the last byte, so nothing is read.
    EXPECT_EQ(r.ReadFile(e, 9000, all.data(), 1), 0u);
    EXPECT_EQ(r.ReadFile(e, 0, nullptr, 1), 0u);
    EXPECT_EQ(r.ReadFile("big.bin", all.data(), 3), 3u);

    // The LBA and size are usable, so only the directory flag can cause the refusal.
    ISOFileEntry d;
    d.is_directory = true;
    d.size = 2048;
    d.lba = e.lba;
    EXPECT_EQ(r.ReadFile(d, 0, all.data(), 10), 0u);
    // A file entry near the top of the LBA range stops instead of wrapping.
    ISOFileEntry top{"X", 0xFFFFFFFFu, 0xFFFFFFF0u, false};
    // The offset is far below the claimed size, so it is the sector address that has to stop the
    // read.
    EXPECT_EQ(r.ReadFile(top, 4096, all.data(), 10), 0u);
}

TEST(ISO9660, ImageWithoutVolumeDescriptorOpensWithNoFiles) {
    TempDir dir;
    ASSERT_GT(make_disc(dir.path()), 0u);
    std::vector<uint8_t> iso = read_bytes(dir / "disc.iso");
    // Spoils the CD001 identifier, which starts at byte 1 of the descriptor. The image still
    // opens, because its sectors can be read without a file system.
    iso[16 * 2048 + 1] = 'X';
    write_bytes(dir / "bad.iso", iso);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "bad.iso").string()));
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), std::make_pair(0u, 0u));
    ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", &e));
    EXPECT_TRUE(r.ListFiles("").empty());
}

TEST(ISO9660, LyingDirectoryDataIsRefusedWithoutOverReading) {
    TempDir dir;
    ASSERT_GT(make_disc(dir.path()), 0u);
    const std::vector<uint8_t> iso = read_bytes(dir / "disc.iso");

    // Root extent claiming ~4 GiB: no listing, no huge buffer.
    std::vector<uint8_t> huge = iso;
    const uint32_t big = 0xFFFFF000u;
    // The size is at byte 10 of the root record. ISO 9660 stores it in both byte orders, and only
    // the little-endian copy is changed, so that is the one the reader must be using.
    std::memcpy(&huge[16 * 2048 + 156 + 10], &big, 4);
    write_bytes(dir / "huge.iso", huge);
    // Root extent starting past the end of the image.
    std::vector<uint8_t> past = iso;
    // This is the LBA of the last sector, so an extent of two sectors begins inside the image and
    // runs out of it.
    const uint32_t far = static_cast<uint32_t>(iso.size() / 2048) - 1;
    std::memcpy(&past[16 * 2048 + 156 + 2], &far, 4);
    past[16 * 2048 + 156 + 10] = 0;
    past[16 * 2048 + 156 + 11] = 0x10;  // 4096 bytes: one sector beyond the end
    write_bytes(dir / "past.iso", past);
    for (const char* name : {"huge.iso", "past.iso"}) {
        ISOReader r;
        ASSERT_TRUE(r.Open((dir / name).string()));
        EXPECT_TRUE(r.ListFiles("").empty()) << name;
    }

    // A record whose name length runs past its record is rejected; the others still list.
    std::vector<uint8_t> name = iso;
    const size_t rec = root_record(iso, "SYSTEM.CNF;1");
    // A name of 200 bytes would need a record of at least 233. The record's own length byte is
    // left intact, so the walk can still step over it.
    name[rec + 32] = 200;
    write_bytes(dir / "name.iso", name);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "name.iso").string()));
    ISOFileEntry e;
    EXPECT_FALSE(r.FindFile("SYSTEM.CNF", &e));
    EXPECT_TRUE(r.FindFile("ABCD_123.45", &e));

    uint8_t record[40] = {};
    // A record has 33 fixed bytes before the name, so a length of 34 leaves room for one name
    // byte.
    record[0] = 34;
    record[32] = 2;  // two name bytes need 35
    EXPECT_FALSE(r.ParseDirectoryRecord(record, &e));
    record[32] = 1;
    // A one-byte name of value 1 is the standard mark for the parent directory, and bit 1 of the
    // flags at byte 25 marks a directory.
    record[33] = 1;
    record[25] = 2;
    ASSERT_TRUE(r.ParseDirectoryRecord(record, &e));
    EXPECT_EQ(e.name, "..");
    EXPECT_TRUE(e.is_directory);
}

TEST(ISO9660, TruncatedImageFailsReadsCleanly) {
    TempDir dir;
    ASSERT_GT(make_disc(dir.path(), "--file BIG.BIN=60000"), 0u);
    std::vector<uint8_t> bin = read_bytes(dir / "disc.bin");
    ISOReader full;
    ASSERT_TRUE(full.Open((dir / "disc.bin").string()));
    ISOFileEntry e;
    ASSERT_TRUE(full.FindFile("BIG.BIN", &e));
    // The 100 extra bytes do not make a fourth sector. The directory lies before the cut, so the
    // file is still found with its full size.
    bin.resize((static_cast<size_t>(e.lba) + 3) * 2352 + 100);  // three sectors of the file survive
    write_bytes(dir / "cut.bin", bin);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "cut.bin").string()));
    ASSERT_TRUE(r.FindFile("BIG.BIN", &e));
    std::vector<uint8_t> buf(60000);
    // A read that fails midway returns the bytes gathered so far, 3 * 2048 = 6144, and not zero.
    EXPECT_EQ(r.ReadFile(e, 0, buf.data(), buf.size()), 3u * 2048);
}

// bchunk splits the raw image independently: its track 1 must equal our sectors of track 1,
// and its audio track our raw sectors from track 2's start.
TEST(ISO9660, RawImageAgreesWithBchunk) {
    TempDir dir;
    const uint32_t n = make_disc(dir.path(), "--audio 30 --index0 150");
    ASSERT_GT(n, 0u);
    ISOReader r;
    ASSERT_TRUE(r.Open((dir / "disc.cue").string()));
    EXPECT_EQ(r.TrackCount(), 2);
    EXPECT_EQ(r.TrackPregapLBA(2), n);
    EXPECT_EQ(r.TrackStartLBA(2), n + 150);
    // The pregap is stored in the image, so the total is n + 150 + 30.
    EXPECT_EQ(r.GetSectorCount(), n + 180);

    const std::string cd = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(cvx_test::run_command(cd + "bchunk disc.bin disc.cue cooked >/dev/null 2>&1"), 0);
    // With -r bchunk keeps 2352 bytes per data sector; without it only the 2048 user bytes are
    // written.
    ASSERT_EQ(cvx_test::run_command(cd + "bchunk -r disc.bin disc.cue raw >/dev/null 2>&1"), 0);
    const std::vector<uint8_t> cooked = read_bytes(dir / "cooked01.iso");
    const std::vector<uint8_t> raw = read_bytes(dir / "raw01.iso");
    const std::vector<uint8_t> audio = read_bytes(dir / "cooked02.cdr");
    EXPECT_EQ(cooked, read_bytes(dir / "disc.iso"));
    // The sector counts below divide by 2048, so a partial sector would make them wrong.
    ASSERT_EQ(cooked.size() % 2048, 0u);
    ASSERT_EQ(raw.size(), cooked.size() / 2048 * 2352);

    std::array<uint8_t, 2352> s{};
    for (uint32_t lba = 0; lba < cooked.size() / 2048; ++lba) {
        ASSERT_TRUE(r.ReadSector(lba, s.data()));
        ASSERT_EQ(0, std::memcmp(s.data(), &cooked[lba * 2048u], 2048)) << lba;
        ASSERT_TRUE(r.ReadRawSector(lba, s.data()));
        ASSERT_EQ(0, std::memcmp(s.data(), &raw[lba * 2352u], 2352)) << lba;
    }
    // bchunk starts the audio file at INDEX 01, so it holds 30 sectors and none of the pregap.
    // Checking the size first keeps the loop inside the buffer.
    ASSERT_EQ(audio.size(), 30u * 2352);
    for (uint32_t i = 0; i < 30; ++i) {
        ASSERT_TRUE(r.ReadRawSector(r.TrackStartLBA(2) + i, s.data()));
        ASSERT_EQ(0, std::memcmp(s.data(), &audio[i * 2352u], 2352)) << i;
    }
}

}  // namespace

namespace {

// chdman packs the same cue into a CHD: the reader's CHD branch must present the same disc.
TEST(ISO9660, ChdOfTheCueReadsTheSame) {
    TempDir dir;
    ASSERT_GT(make_disc(dir.path(), "--audio 30 --index0 150"), 0u);
    const std::string cd = "cd '" + dir.path().string() + "' && ";
    ASSERT_EQ(cvx_test::run_command(cd + "chdman createcd -i disc.cue -o disc.chd >/dev/null 2>&1"), 0);
    ISOReader bin, chd;
    ASSERT_TRUE(bin.Open((dir / "disc.cue").string()));
    ASSERT_TRUE(chd.Open((dir / "disc.chd").string()));
    EXPECT_EQ(chd.GetVolumeID(), "MYDISC");
    ASSERT_EQ(chd.TrackCount(), 2);
    // Track positions must come out as in the cue, however the CHD arranges its tracks inside.
    EXPECT_EQ(chd.TrackStartLBA(2), bin.TrackStartLBA(2));
    EXPECT_TRUE(chd.TrackIsAudio(2));
    std::array<uint8_t, 2352> a{}, b{};
    for (uint32_t lba = 0; lba < 20; ++lba) {
        ASSERT_TRUE(chd.ReadSector(lba, a.data()));
        ASSERT_TRUE(bin.ReadSector(lba, b.data()));
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 2048)) << lba;
    }
    // A CHD holds audio samples in the opposite byte order to a bin file, so equal bytes here also
    // show that they were swapped back.
    for (uint32_t i = 0; i < 30; ++i) {
        const uint32_t lba = bin.TrackStartLBA(2) + i;
        ASSERT_TRUE(chd.ReadRawSector(lba, a.data()));
        ASSERT_TRUE(bin.ReadRawSector(lba, b.data()));
        ASSERT_EQ(0, std::memcmp(a.data(), b.data(), 2352)) << lba;
    }
}

}  // namespace
