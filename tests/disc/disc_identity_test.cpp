/*
 * Runs identify_disc against discs built on the spot and checks the DiscIdentity it returns.
 * Images come from make_disc when a real file system is needed, or from write_probe_file when only
 * a volume descriptor at a chosen offset matters. Expected values are then taken from somewhere
 * other than the result being checked: zlib's CRC through python3, a separately opened ISOReader,
 * or an earlier identification of the same disc used as the reference for netplay demands. The
 * images live in a TempDir made by the test or loop pass that uses them, so no case sees another's
 * files. Python 3, genisoimage and chdman must be on the machine.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "disc/toc_fingerprint.h"
#include "disc_fixture.h"

namespace fs = std::filesystem;
using cvx_test::TempDir;
using CorvantixV4::DiscIdentity;
using CorvantixV4::identify_disc;
using CorvantixV4::NetplayDiscExpect;

namespace {

// The standard CRC-32 of a file by an independent implementation.
uint32_t python_crc32_of(const fs::path& p) {
    std::string out;
    // The path travels as sys.argv[1] inside shell single quotes, so spaces are fine but a single
    // quote in it would end the argument early.
    const std::string cmd =
        "python3 -c 'import zlib,sys;print(zlib.crc32(open(sys.argv[1],\"rb\").read()) & 0xffffffff)' '" + p.string() + "'";
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and so cannot stand
    // in a function that returns uint32_t. If the command prints nothing, std::stoul below throws
    // and the test fails there.
    EXPECT_EQ(cvx_test::run_command(cmd, &out), 0);
    return static_cast<uint32_t>(std::stoul(out));
}

// The compiler turns each double backslash into one, and the shell's single quotes leave that
// alone, so the script receives a backslash followed by the letter n, not a line break.
const char* kSlusDisc = "--exe SLUS_012.34 --cnf 'BOOT = cdrom:\\SLUS_012.34;1\\nTCB = 4\\n'";

// A cooked-looking file of `size` bytes with a volume descriptor at each given offset (cut at
// the end of the file), each carrying its own volume identifier.
void write_probe_file(const fs::path& p, uint64_t size, const std::vector<std::pair<uint64_t, std::string>>& pvds) {
    // Everything not covered by a descriptor stays zero, so a probe at any other offset finds no
    // CD001. These files hold no directory and no boot file, hence no serial.
    std::vector<uint8_t> b(size, 0);
    for (const auto& [off, vol] : pvds) {
        std::vector<uint8_t> d(2048, 0);
        d[0] = 1;
        std::memcpy(d.data() + 1, "CD001", 5);
        d[6] = 1;
        std::memset(d.data() + 40, ' ', 32);
        std::memcpy(d.data() + 40, vol.data(), std::min<size_t>(vol.size(), 32));
        // The bound on off + i cuts the descriptor at the end of the file instead of writing past
        // b. With size 39703 and off 37656 only 2047 of the 2048 bytes fit, which is how the cases
        // below get a descriptor that is one byte short.
        for (size_t i = 0; i < d.size() && off + i < size; ++i) b[off + i] = d[i];
    }
    disc_test::write_bytes(p, b);
}

}  // namespace

TEST(DiscIdentity, SlusDiscSerialRegionTocAndCrc) {
    TempDir dir;
    const uint32_t n = disc_test::make_disc(dir.path(), kSlusDisc);
    // make_disc returns 0 when its command fails, so this stops the test before it reads missing
    // files. More than 16 sectors also means that sector 16, where ISO9660 puts the first volume
    // descriptor, exists.
    ASSERT_GT(n, 16u);
    // Hashed from the .bin, not the sheet: choosing disc.cue must give the CRC of the track data,
    // never of the cue text.
    const uint32_t want_crc = python_crc32_of(dir / "disc.bin");

    // Through the cue sheet and through its .bin (redirected to the sheet): same answers.
    for (const char* chosen : {"disc.cue", "disc.bin"}) {
        SCOPED_TRACE(chosen);
        const DiscIdentity id = identify_disc((dir / chosen).string(), "", want_crc, true, true, nullptr);
        EXPECT_TRUE(id.message.empty()) << id.message;
        EXPECT_TRUE(id.image_opened);
        EXPECT_TRUE(id.has_iso9660);
        EXPECT_EQ(id.volume_id, "MY DISC");
        EXPECT_EQ(id.serial, "SLUS-01234");
        EXPECT_EQ(id.region, "NTSC-U");
        EXPECT_TRUE(id.crc_computed);
        EXPECT_EQ(id.crc_value, want_crc);
        EXPECT_TRUE(id.crc_expected);
        EXPECT_TRUE(id.crc_matches);
        EXPECT_TRUE(id.uses_cue);
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
        EXPECT_EQ(id.redirected_to_cue, std::string(chosen) == "disc.bin");
        EXPECT_TRUE(id.toc_mounted);
        EXPECT_EQ(id.track_count, 1);
        EXPECT_EQ(id.leadout_lba, n);
        // A reader opened on the sheet supplies the fingerprint for both passes, so choosing
        // disc.bin has to lead to the same table of contents as choosing disc.cue.
        PS1::ISOReader reader;
        ASSERT_TRUE(reader.Open((dir / "disc.cue").string()));
        EXPECT_EQ(id.toc_fingerprint, CorvantixV4::disc_toc_fingerprint(reader));
        EXPECT_TRUE(id.netplay_ok);
    }

    // The cooked image: CRC of its own bytes; a wrong expectation does not match.
    const DiscIdentity iso = identify_disc((dir / "disc.iso").string(), "", 0x12345678u, true, true, nullptr);
    // The .iso has a sheet in its folder too, yet its own bytes are what must be hashed. Its
    // serial is still found, so the boot file is read from 2048-byte sectors as well.
    EXPECT_EQ(iso.crc_value, python_crc32_of(dir / "disc.iso"));
    EXPECT_FALSE(iso.crc_matches);
    EXPECT_EQ(iso.serial, "SLUS-01234");

    // Checking without computing leaves both CRC results false.
    const DiscIdentity nocrc = identify_disc((dir / "disc.cue").string(), "", want_crc, true, false, nullptr);
    EXPECT_FALSE(nocrc.crc_computed);
    EXPECT_FALSE(nocrc.crc_matches);
    EXPECT_TRUE(nocrc.crc_expected);
}

TEST(DiscIdentity, SerialsRegionsAndExpectedSerialMatching) {
    struct Case {
        const char* name;
        const char* options;
        const char* expected;
        const char* serial;
        const char* region;
        bool matches;
    };
    // An empty expected string means no expectation, and then matches is false even where a serial
    // was found. The boot-file form works like this: sces-00001 corresponds to SCES_000.01, an
    // executable present on that disc, so the match holds although serial itself stays empty.
    const Case cases[] = {
        {"foreign prefix keeps its serial, no region", "", "", "ABCD-12345", "", false},
        {"lower-case expected serial matches", kSlusDisc, "slus-01234", "SLUS-01234", "NTSC-U", true},
        {"different expected serial does not match", kSlusDisc, "SLUS-99999", "SLUS-01234", "NTSC-U", false},
        {"disc letter after a known prefix is dropped",
         "--exe SLPSA123.45 --cnf 'BOOT = cdrom:\\SLPSA123.45;1\\n'", "", "SLPS-12345", "NTSC-J", false},
        {"no serial: region from the expected one, matched in boot-file form",
         "--exe SCES_000.01 --cnf none", "sces-00001", "", "PAL", true},
        {"boot line through directories", "--exe GAME/SLES_555.55 --cnf 'BOOT=cdrom:/GAME/SLES_555.55;1\\n'", "",
         "SLES-55555", "PAL", false},
        {"device name in capitals", "--exe SCUS_944.55 --cnf 'BOOT = CDROM:\\SCUS_944.55;1\\n'", "", "SCUS-94455",
         "NTSC-U", false},
        {"executable name yields no serial", "--exe MAIN.EXE --cnf 'BOOT = cdrom:\\MAIN.EXE;1\\n'", "", "", "",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_GT(disc_test::make_disc(dir.path(), c.options), 16u);
        const DiscIdentity id = identify_disc((dir / "disc.cue").string(), c.expected, 0, false, false, nullptr);
        EXPECT_TRUE(id.has_iso9660);
        EXPECT_EQ(id.serial, c.serial);
        EXPECT_EQ(id.region, c.region);
        EXPECT_EQ(id.serial_expected, std::strlen(c.expected) != 0);
        // Kept apart from the serial check because the two can differ: a disc without a readable
        // serial can still match the expected one.
        EXPECT_EQ(id.serial_matches, c.matches);
    }
}

TEST(DiscIdentity, HeaderProbesHonourFileSize) {
    struct Case {
        uint64_t size;
        std::vector<std::pair<uint64_t, std::string>> pvds;
        bool found;
        const char* volume;
    };
    // Sector 16 begins at 16 * 2048 = 32768 in a cooked image and at 16 * 2352 = 37632 in a raw
    // one, where user data follows after 16 bytes (37648) or, with a subheader, 24 bytes (37656).
    // A whole 2048-byte descriptor must fit, so the smallest sizes that work are 34816, 39696 and
    // 39704. Where both places hold one, the raw place wins. The blank volume name shows that
    // spaces and tabs are trimmed to nothing while the header still counts as found.
    const Case cases[] = {
        // 39703 bytes: the raw place cannot hold a whole descriptor, the cooked one is used.
        {39703, {{32768, "COOKED"}, {37656, "RAW"}}, true, "COOKED"},
        {39704, {{32768, "COOKED"}, {37656, "RAW"}}, true, "RAW"},
        // A MODE1/2352 image: the descriptor follows the 16-byte header (no subheader).
        {60000, {{37648, "MODE1RAW"}}, true, "MODE1RAW"},
        {39695, {{37648, "MODE1RAW"}}, false, ""},
        // A 2048-byte-sector image larger than the raw threshold is found at the cooked place.
        {60000, {{32768, "COOKED"}}, true, "COOKED"},
        {34816, {{32768, "   \t  "}}, true, ""},
        {34815, {{32768, "COOKED"}}, false, ""},
        {100, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        TempDir dir;
        write_probe_file(dir / "probe.iso", c.size, c.pvds);
        const DiscIdentity id = identify_disc((dir / "probe.iso").string(), "SLED-00001", 0, false, false, nullptr);
        EXPECT_TRUE(id.image_opened);
        EXPECT_EQ(id.has_iso9660, c.found);
        EXPECT_EQ(id.volume_id, c.volume);
        EXPECT_EQ(id.region, "PAL");  // no serial on these: taken from the expected one
        if (!c.found) {
            EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
        }
    }
}

TEST(DiscIdentity, HugeImageIsScannedInBoundsAndHashedWhole) {
    TempDir dir;
    const fs::path p = dir / "big.iso";
    write_probe_file(p, 40000, {{32768, "BIG"}});
    // Growing the file afterwards avoids holding 48 MiB in write_probe_file's vector. The new
    // bytes read as zeros, and they count in the CRC: hashing only the first 40000 bytes would
    // give a different value.
    fs::resize_file(p, 48ull << 20);  // sparse tail
    const DiscIdentity id = identify_disc(p.string(), "", 0, false, true, nullptr);
    EXPECT_TRUE(id.has_iso9660);
    EXPECT_EQ(id.volume_id, "BIG");
    EXPECT_TRUE(id.message.empty()) << id.message;
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.crc_value, python_crc32_of(p));
}

TEST(DiscIdentity, MissingImageAndNetplayExpectations) {
    TempDir dir;
    // Nothing to open, no expectation: not fit for netplay, with no netplay sentence.
    const DiscIdentity none = identify_disc((dir / "gone.iso").string(), "", 0, false, false, nullptr);
    EXPECT_FALSE(none.image_opened);
    EXPECT_FALSE(none.toc_mounted);
    EXPECT_EQ(none.message, "Could not open the disc image or its CUE-referenced BIN file.");
    EXPECT_FALSE(none.netplay_ok);
    EXPECT_EQ(none.netplay_message, "");

    // Default expectations demand no more than a table of contents that can be opened. Compared
    // with passing nullptr, the verdict for a missing image is the same, but now a netplay
    // sentence explains it.
    const NetplayDiscExpect lax;
    const DiscIdentity gone = identify_disc((dir / "gone.iso").string(), "", 0, false, false, &lax);
    EXPECT_FALSE(gone.netplay_ok);
    EXPECT_EQ(gone.netplay_message, "Disc TOC could not be opened for netplay.");

    // An unreadable cue with nothing beside it: the resolution's sentence is what the player sees.
    const DiscIdentity cue = identify_disc((dir / "gone.cue").string(), "", 0, false, false, nullptr);
    EXPECT_EQ(cue.message, "The cue sheet \"gone.cue\" could not be read.");

    ASSERT_GT(disc_test::make_disc(dir.path(), "--audio 10"), 16u);
    const std::string cue_path = (dir / "disc.cue").string();
    // This result is the reference for the cases below. Its lead-out and fingerprint are reused
    // there, so no number tied to one build of the disc is written into the test.
    const DiscIdentity base = identify_disc(cue_path, "", 0, false, false, &lax);
    EXPECT_TRUE(base.netplay_ok);
    EXPECT_EQ(base.track_count, 2);

    struct Case {
        const char* name;
        std::string path;
        NetplayDiscExpect expect;
        std::string message;
    };
    // Apart from the one named same, these expectations each set a single requirement and leave
    // the rest at defaults, so a refusal can come only from the check under test.
    NetplayDiscExpect full;
    full.require_full_cue = true;
    NetplayDiscExpect three;
    three.track_count = 3;
    NetplayDiscExpect two;
    two.track_count = 2;
    NetplayDiscExpect leadout;
    leadout.check_leadout = true;
    leadout.leadout_lba = base.leadout_lba + 1;
    NetplayDiscExpect same;
    same.require_full_cue = true;
    same.track_count = 2;
    same.check_leadout = true;
    same.leadout_lba = base.leadout_lba;
    same.toc_fingerprint = base.toc_fingerprint;
    NetplayDiscExpect other_fp;
    other_fp.toc_fingerprint = std::string(64, '0');
    const Case cases[] = {
        {"bare iso when the full cue is required", (dir / "disc.iso").string(), full,
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"track count", cue_path, three,
         "Disc has 2 track(s); netplay requires 3 (use the supported multi-track .cue dump)."},
        {"matching track count", cue_path, two, ""},
        {"lead-out", cue_path, leadout,
         ("Disc lead-out LBA " + std::to_string(base.leadout_lba) + " != required " +
          std::to_string(base.leadout_lba + 1) + ".")
             .c_str()},
        {"everything matches", cue_path, same, ""},
        {"fingerprint", cue_path, other_fp, "Disc TOC fingerprint does not match this build's required dump."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DiscIdentity id = identify_disc(c.path, "", 0, false, false, &c.expect);
        // An empty message stands for acceptance, so this one column decides both the flag and the
        // text.
        EXPECT_EQ(id.netplay_ok, c.message.empty());
        EXPECT_EQ(id.netplay_message, c.message);
    }
}

TEST(DiscIdentity, ChdImageIsInspectedThroughTheReader) {
    TempDir dir;
    const uint32_t n = disc_test::make_disc(dir.path(), kSlusDisc);
    ASSERT_GT(n, 16u);
    const fs::path chd = dir / "disc.chd";
    const std::string cmd = "chdman createcd -f -i '" + (dir / "disc.cue").string() + "' -o '" + chd.string() +
                            "' >/dev/null 2>&1";
    // Stops here if chdman is missing or fails, since everything after it needs the converted
    // image. The command is printed because its own output is discarded.
    ASSERT_EQ(cvx_test::run_command(cmd), 0) << cmd;

    const DiscIdentity id = identify_disc(chd.string(), "", 0, false, true, nullptr);
    EXPECT_TRUE(id.message.empty()) << id.message;
    EXPECT_TRUE(id.image_opened);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_TRUE(id.has_iso9660);
    EXPECT_EQ(id.volume_id, "MY DISC");
    EXPECT_EQ(id.serial, "SLUS-01234");
    EXPECT_EQ(id.region, "NTSC-U");
    EXPECT_FALSE(id.uses_cue);
    // The CRC covers every raw frame the CHD holds: the .bin's sectors, then zero frames of
    // the track padding the CHD adds.
    ASSERT_GE(id.leadout_lba, n);
    std::vector<uint8_t> raw = disc_test::read_bytes(dir / "disc.bin");
    // The ASSERT_GE above ensures this only ever lengthens the data; a smaller lead-out would cut
    // off real sectors. If the lead-out were 3 frames past n, 3 * 2352 = 7056 zero bytes would be
    // added before hashing.
    raw.resize(static_cast<size_t>(id.leadout_lba) * 2352, 0);
    disc_test::write_bytes(dir / "padded.bin", raw);
    EXPECT_TRUE(id.crc_computed);
    EXPECT_EQ(id.crc_value, python_crc32_of(dir / "padded.bin"));

    // A file that is not a CHD at all is there, so it is damaged; one that is not there is not.
    disc_test::write_text(dir / "junk.chd", "not a chd");
    const DiscIdentity junk = identify_disc((dir / "junk.chd").string(), "SCUS-00001", 0, false, false, nullptr);
    EXPECT_FALSE(junk.image_opened);
    EXPECT_FALSE(junk.toc_mounted);
    EXPECT_TRUE(junk.damaged);
    EXPECT_EQ(junk.message, "The CHD disc image was found, but it is damaged: its header or map could not be read.");
    // Unlike the probe files, which open and take their region from the expected serial, an image
    // that never opened gets no region, even though SCUS-00001 was expected.
    EXPECT_EQ(junk.region, "");
    const DiscIdentity gone = identify_disc((dir / "gone.chd").string(), "SCUS-00001", 0, false, false, nullptr);
    // The same failure to open must be told apart by whether the file exists, because the two lead
    // to different sentences for the player.
    EXPECT_FALSE(gone.damaged);
    EXPECT_EQ(gone.message, "Could not open or decode the CHD disc image.");
}
