/*
 * Checks how cue sheets are parsed and judged. The parsing tests write a sheet, and the files it
 * names where they matter, into a temporary folder and read back the resulting CueSheet. Judgement
 * comes in layers: ok says the sheet could be read, error holds the refusal of a line, usable()
 * asks for more than an empty error, and cue_mount_refusal also compares declared sector sizes
 * with the bytes of the files. The sector size test opens the same sheets with ISOReader too, to
 * show which of them the reader turns away by itself.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "disc/cue_sheet.h"
#include "disc/iso_reader.h"
#include "disc_fixture.h"

namespace fs = std::filesystem;
using CorvantixV4::CueSheet;
using CorvantixV4::parse_cue_sheet;
using cvx_test::TempDir;
using disc_test::write_text;

namespace {

TEST(CueSheet, FileLinesNamesTypesAndResolution) {
    TempDir dir;
    write_text(dir / "My Game (Disc 1).bin", "x");
    write_text(dir / "track02.bin", "x");
    fs::create_directories(dir / "sub");
    write_text(dir / "sub" / "track03.bin", "x");
    // The lines mix CRLF with LF, quoted with bare names, and upper with lower case keywords. Six
    // lines give four entries, because CDTEXTFILE and the empty name add none.
    write_text(dir / "game.cue",
               "FILE \"My Game (Disc 1).bin\" BINARY\r\n"
               "FILE TRACK02.BIN binary\n"
               "FILE sub\\track03.bin BINARY\n"
               "FILE \"music.wav\" WAVE\n"
               "CDTEXTFILE \"cdtext.cdt\"\n"
               "FILE \"\" BINARY\n");
    const CueSheet s = parse_cue_sheet(dir / "game.cue");
    ASSERT_TRUE(s.ok);
    // Must stop the test on a mismatch, since the lines below index files up to 3.
    ASSERT_EQ(s.files.size(), 4u);
    EXPECT_EQ(s.files[0].name, "My Game (Disc 1).bin");
    EXPECT_TRUE(s.files[0].binary);
    EXPECT_TRUE(s.files[0].exists);
    // Named in upper case, found under its own lower-case name.
    EXPECT_EQ(s.files[1].name, "TRACK02.BIN");
    EXPECT_TRUE(s.files[1].binary);
    // The name keeps the sheet's spelling while resolved_path takes the spelling on disk, so code
    // that opens the file has to use resolved_path.
    EXPECT_EQ(s.files[1].resolved_path, dir / "track02.bin");
    EXPECT_TRUE(s.files[1].exists);
    // A backslash in the sheet counts as a folder separator, also where the host's own separator
    // is a slash.
    EXPECT_EQ(s.files[2].resolved_path, dir / "sub" / "track03.bin");
    EXPECT_TRUE(s.files[2].exists);
    EXPECT_FALSE(s.files[3].binary);
    EXPECT_FALSE(s.files[3].exists);
    // CDTEXTFILE is a command of its own, not a FILE line.
    EXPECT_TRUE(s.error.empty()) << s.error;
    // The sheet is unusable here although error is empty, so an empty error alone does not mean
    // that a sheet can be mounted.
    EXPECT_TRUE(s.has_non_binary_file());
    EXPECT_FALSE(s.usable());
}

// Times become sector counts at 75 sectors a second: 08:30:15 is (8 * 60 + 30) * 75 + 15 = 38265.
// POSTGAP is written after INDEX 01 and still reaches its track, whereas a PREGAP after INDEX 01
// is dropped.
TEST(CueSheet, TrackModesIndexTimesAndGaps) {
    TempDir dir;
    write_text(dir / "a.bin", "x");
    write_text(dir / "d.cue",
               "REM comment\n"
               "FILE \"a.bin\" BINARY\n"
               "  TRACK 01 MODE2/2352\n"
               "    INDEX 01 00:00:00\n"
               "    POSTGAP 00:02:00\n"
               "  TRACK 02 MODE1/2048\n"
               "    PREGAP 00:01:00\n"
               "    INDEX 00 08:28:15\n"
               "    INDEX 01 08:30:15\n"
               "    PREGAP 00:03:00\n"
               "    INDEX 01 09:00:00\n"
               "  TRACK 03 MODE2/2336\n"
               "    INDEX 01 10:00:00\n"
               "  TRACK 04 CDG\n"
               "    INDEX 01 11:00:00\n"
               "  TRACK 05 AUDIO\n"
               "    INDEX 00 12:00:00\n"
               "  TRACK 06 AUDIO\n"
               "  TRACK 07 MODE1/999\n"
               "    INDEX 01 13:00:00\n");
    const CueSheet s = parse_cue_sheet(dir / "d.cue");
    ASSERT_TRUE(s.usable());
    // A track is listed only once it has an INDEX 01, so positions in tracks and track numbers
    // drift apart: tracks[4] is track 7. The INDEX 00 of the dropped track 05 must not leak into a
    // later one, which the has0 value of track 7 checks.
    ASSERT_EQ(s.tracks.size(), 5u);  // 05 never reaches INDEX 01; 06 has no index
    // A size of 0 marks a mode without a known sector size here, as for CDG and MODE1/999. Such a
    // track stays in the list and leaves the sheet usable, so code that divides by sector_size has
    // to rule out 0 first.
    const struct {
        int number, size;
        bool audio;
        uint32_t index1, index0, pregap, postgap;
        bool has0;
    } want[] = {
        {1, 2352, false, 0, 0, 0, 150, false},
        {2, 2048, false, 38265, 38115, 75, 0, true},  // second INDEX 01 and late PREGAP ignored
        {3, 2336, false, 45000, 0, 0, 0, false},
        {4, 0, false, 49500, 0, 0, 0, false},
        {7, 0, false, 58500, 0, 0, 0, false},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s.tracks[i].number, want[i].number);
        EXPECT_EQ(s.tracks[i].sector_size, want[i].size);
        EXPECT_EQ(s.tracks[i].audio, want[i].audio);
        EXPECT_EQ(s.tracks[i].index1, want[i].index1);
        EXPECT_EQ(s.tracks[i].index0, want[i].index0);
        // index0 is 0 both when INDEX 00 is absent and when it stands at 00:00:00; has_index0
        // tells the two apart.
        EXPECT_EQ(s.tracks[i].has_index0, want[i].has0);
        EXPECT_EQ(s.tracks[i].pregap, want[i].pregap);
        EXPECT_EQ(s.tracks[i].postgap, want[i].postgap);
        EXPECT_EQ(s.tracks[i].file_index, 0u);
    }
}

// An empty sheet was read, so ok is true although nothing in it can be mounted; only the sheet
// that is not there gives ok false.
TEST(CueSheet, EmptyUnreadableAndAllAudioSheets) {
    TempDir dir;
    write_text(dir / "empty.cue", "");
    const CueSheet empty = parse_cue_sheet(dir / "empty.cue");
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.files.empty());
    EXPECT_FALSE(empty.usable());
    EXPECT_FALSE(empty.has_non_binary_file());

    const CueSheet missing = parse_cue_sheet(dir / "nothing.cue");
    EXPECT_FALSE(missing.ok);

    write_text(dir / "a.bin", "x");
    write_text(dir / "b.bin", "x");
    write_text(dir / "audio.cue",
               "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
               "FILE b.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    const CueSheet audio = parse_cue_sheet(dir / "audio.cue");
    // With no data track in the sheet the answer falls back to file 0, so 0 does not prove that
    // the first file holds data.
    EXPECT_EQ(audio.data_file_index(), 0u);
    write_text(dir / "mixed.cue",
               "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
               "FILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    // The first file holds only audio, so the file of the MODE2/2352 track is chosen, at index 1.
    EXPECT_EQ(parse_cue_sheet(dir / "mixed.cue").data_file_index(), 1u);
}

// PREGAP 1:2 lacks a field and -1 carries a sign, so neither is read as a time. The bad INDEX 01
// must not use up the track's one INDEX 01, or the good line after it would be ignored as a repeat
// and index1 would not be 5.
TEST(CueSheet, MalformedTimesAreSkipped) {
    TempDir dir;
    write_text(dir / "a.bin", "x");
    // Text that is no time at all is skipped like any unrecognised line.
    write_text(dir / "d.cue",
               "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nPREGAP 1:2\nINDEX 01 -1:00:00\n"
               "INDEX 01 00:00:05\n");
    const CueSheet s = parse_cue_sheet(dir / "d.cue");
    EXPECT_TRUE(s.error.empty()) << s.error;
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].index1, 5u);
    EXPECT_EQ(s.tracks[0].pregap, 0u);
}

// A time out of range would place the track somewhere else (the overflowing one used to wrap to
// sector 59): the sheet is refused, naming the line.
TEST(CueSheet, TimesOutOfRangeRefuseTheSheetWithTheirLine) {
    TempDir dir;
    write_text(dir / "a.bin", "x");
    // Seconds end at 59, frames at 74, and the whole position must fit 32 bits. 954437:10:45 is
    // 954437 * 4500 + 10 * 75 + 45 = 4294967295, the largest that fits. The long seconds value
    // times 75 is 2^64 + 59, so a check made after a 64-bit multiplication would see a harmless
    // 59; the fields have to be checked before.
    const struct {
        const char* line;
        const char* error;  // expected start of the refusal; empty: accepted
    } cases[] = {
        {"INDEX 01 00:245956587649460689:00", "line 3: INDEX time out of range"},
        {"INDEX 01 00:99:00", "line 3: INDEX time out of range"},
        {"INDEX 01 00:00:75", "line 3: INDEX time out of range"},
        {"INDEX 01 99999999999999999999:00:00", "line 3: INDEX time out of range"},
        {"INDEX 01 954437:10:46", "line 3: INDEX time out of range"},  // one past 32 bits
        {"PREGAP 00:60:00", "line 3: PREGAP time out of range"},
        {"INDEX 01 954437:10:45", ""},  // 0xFFFFFFFF
        {"INDEX 01 00:59:74", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        write_text(dir / "t.cue", std::string("FILE a.bin BINARY\nTRACK 01 MODE2/2352\n") + c.line +
                                      "\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nPOSTGAP 00:00:99\n");
        const CueSheet s = parse_cue_sheet(dir / "t.cue");
        if (*c.error) {
            // rfind with position 0 can match only at the start, so this is a prefix test: the
            // line number has to come first in the message.
            EXPECT_EQ(s.error.rfind(c.error, 0), 0u) << s.error;
            EXPECT_FALSE(s.usable());
        } else {
            // Only the POSTGAP on line 6 is refused then.
            EXPECT_EQ(s.error.rfind("line 6: POSTGAP", 0), 0u) << s.error;
        }
    }
    // Without the bad POSTGAP the largest time can be seen to pass on its own. usable() does not
    // measure the index against the file, as a.bin holds a single byte. 0xFFFFFFFF is thus a valid
    // index1 and cannot stand for "not set".
    write_text(dir / "ok.cue", "FILE a.bin BINARY\nTRACK 01 MODE2/2352\nINDEX 01 954437:10:45\n");
    const CueSheet ok = parse_cue_sheet(dir / "ok.cue");
    EXPECT_TRUE(ok.usable()) << ok.error;
    ASSERT_EQ(ok.tracks.size(), 1u);
    EXPECT_EQ(ok.tracks[0].index1, 0xFFFFFFFFu);
}

// FILE is a command only at the start of a line: a word in a title, a performer or a remark is
// text, and must neither add a file nor drop the track it sits in.
TEST(CueSheet, FileIsMatchedAsTheCommandWordOnly) {
    TempDir dir;
    write_text(dir / "a.bin", "x");
    // x.bin is really there, so a parser that took the REM line for a FILE would find it and list
    // two files.
    write_text(dir / "x.bin", "x");
    write_text(dir / "d.cue",
               "REM FILE \"x.bin\" BINARY\n"
               "  file a.bin binary\n"
               "  TRACK 01 MODE2/2352\n"
               "    TITLE \"PROFILE\"\n"
               "    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n"
               "    PERFORMER \"FILE MAKER\"\n"
               "    INDEX 01 00:02:00\n");
    const CueSheet s = parse_cue_sheet(dir / "d.cue");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].resolved_path, dir / "a.bin");
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[1].number, 2);
    // 00:02:00 is 2 * 75 = 150 sectors, which proves that the INDEX after the PERFORMER line still
    // reached track 2.
    EXPECT_EQ(s.tracks[1].index1, 150u);
    EXPECT_TRUE(s.usable());
}

// FILE targets stay inside the sheet's folder and are regular files; anything else refuses the
// sheet (a shared image must not mount a file of the player's machine as a track).
TEST(CueSheet, FileTargetsStayInsideTheFolderAndAreRegularFiles) {
    TempDir dir;
    fs::create_directories(dir / "disc" / "sub");
    // The target outside the folder exists, so its refusal cannot be put down to a missing file.
    write_text(dir / "outside.bin", "x");
    write_text(dir / "disc" / "sub" / "t.bin", "x");
    fs::create_directories(dir / "disc" / "folder.bin");
    // Opening a FIFO for reading normally blocks until a writer comes, so the type has to be known
    // before the file is opened; otherwise this case would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "disc" / "pipe.bin").c_str(), 0600), 0);
    fs::create_symlink(dir / "outside.bin", dir / "disc" / "out.bin");
    // A relative link target is resolved from the folder that holds the link, so this one leads to
    // disc/sub/t.bin.
    fs::create_symlink("sub/t.bin", dir / "disc" / "in.bin");
    // Drive letters and //server paths are refused on this host as well, where they would be
    // ordinary relative or root paths. A name that enters sub and then climbs twice is judged by
    // where it ends, not by how it starts.
    const struct {
        std::string name;
        const char* error;  // part of the refusal; empty: accepted
    } cases[] = {
        {"sub/t.bin", ""},
        {"sub\\t.bin", ""},
        {"../outside.bin", "leaves the cue sheet's folder"},
        {"sub/../../outside.bin", "leaves the cue sheet's folder"},
        {"..\\outside.bin", "leaves the cue sheet's folder"},
        {(dir / "outside.bin").string(), "absolute path"},
        {"C:\\games\\t.bin", "absolute path"},
        {"//server/share/t.bin", "absolute path"},
        {"pipe.bin", "is not a regular file"},
        {"folder.bin", "is not a regular file"},
        {"out.bin", "is a link that leads out of the cue sheet's folder"},
        {"in.bin", ""},  // a link that stays inside is a file of the folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(dir / "disc" / "d.cue", "TITLE \"x\"\nFILE \"" + c.name + "\" BINARY\nTRACK 01 MODE2/2352\nINDEX 01 00:00:00\n");
        const CueSheet s = parse_cue_sheet(dir / "disc" / "d.cue");
        ASSERT_EQ(s.files.size(), 1u);
        if (*c.error) {
            EXPECT_NE(s.error.find(c.error), std::string::npos) << s.error;
            EXPECT_EQ(s.error.rfind("line 2: FILE", 0), 0u) << s.error;
            // A refused file stays in the list but reports exists as false, even when something is
            // on disk at that path.
            EXPECT_FALSE(s.files[0].exists);
            EXPECT_FALSE(s.usable());
        } else {
            EXPECT_TRUE(s.usable()) << s.error;
        }
    }
}

// Sheets the reader cannot lay out, and sheets whose declared sector size the file's own bytes
// contradict, are refused naming the TRACK line; the reader itself refuses the first kind too.
TEST(CueSheet, SectorSizesTheReaderCannotUseOrTheFilesContradictAreNamed) {
    TempDir dir;
    // Builds four raw sectors that carry just what the check looks at: the 12-byte sync pattern of
    // 00, ten FF and 00, and the mode byte at offset 15. Sector 1, for example, has its FF bytes
    // at 2353 to 2362 and its mode at 2367.
    auto raw = [](uint8_t mode) {
        std::vector<uint8_t> b(4 * 2352, 0);
        for (size_t s = 0; s < 4; ++s) {
            std::fill(b.begin() + static_cast<long>(s * 2352 + 1), b.begin() + static_cast<long>(s * 2352 + 11), 0xFF);
            b[s * 2352 + 15] = mode;
        }
        return b;
    };
    // Four sectors of 2,048 bytes make 8192 and four of 2,352 make 9408, the sizes quoted in the
    // expected messages; changing the sector count means changing those texts.
    disc_test::write_bytes(dir / "cooked.iso", std::vector<uint8_t>(4 * 2048, 0));
    disc_test::write_bytes(dir / "raw2.bin", raw(2));
    disc_test::write_bytes(dir / "raw1.bin", raw(1));
    disc_test::write_bytes(dir / "audio.bin", std::vector<uint8_t>(4 * 2352, 0x11));
    const std::string i1 = "    INDEX 01 00:00:00\n", i2 = "    INDEX 01 00:00:02\n";
    auto one = [&](const char* file, const char* mode) {
        return std::string("FILE \"") + file + "\" BINARY\n  TRACK 01 " + mode + "\n" + i1;
    };
    const struct {
        const char* name;
        std::string sheet;
        std::string refusal;  // empty: mountable
        bool geometry;        // the reader refuses it too
    } cases[] = {
        {"2336-byte Mode 2", one("raw2.bin", "MODE2/2336"),
         "line 2: TRACK 1 MODE2/2336 has 2,336-byte sectors, which cannot be read; a track must be MODE1/2048, "
         "MODE2/2048, MODE1/2352, MODE2/2352 or AUDIO",
         true},
        {"2336-byte CD-i", one("raw2.bin", "CDI/2336"), "line 2: TRACK 1 CDI/2336 has 2,336-byte sectors", true},
        {"2324-byte Mode 2", one("raw2.bin", "MODE2/2324"), "line 2: TRACK 1 MODE2/2324 has 2,324-byte sectors", true},
        {"CD+G", one("raw2.bin", "CDG"), "line 2: TRACK 1 CDG has 2,448-byte CD+G sectors", true},
        {"two sizes in one file", one("raw2.bin", "MODE1/2048") + "  TRACK 02 MODE2/2352\n" + i2,
         "line 4: TRACK 2 MODE2/2352 gives \"raw2.bin\" 2,352-byte sectors, but TRACK 1 MODE1/2048 (line 2) gives it "
         "2,048-byte sectors; one FILE holds sectors of one size",
         true},
        {"data and audio sizes in one file", one("cooked.iso", "MODE1/2048") + "  TRACK 02 AUDIO\n" + i2,
         "line 4: TRACK 2 AUDIO gives \"cooked.iso\" 2,352-byte sectors, but TRACK 1 MODE1/2048 (line 2)", true},
        {"raw mode over 2,048-byte sectors", one("cooked.iso", "MODE2/2352"),
         "line 2: TRACK 1 MODE2/2352 declares raw 2,352-byte sectors, but \"cooked.iso\" (8192 bytes) does not start "
         "with the CD sync pattern: it holds 2,048-byte sectors (MODE1/2048)",
         false},
        {"2,048-byte mode over a raw Mode 2 file", one("raw2.bin", "MODE1/2048"),
         "line 2: TRACK 1 MODE1/2048 declares 2,048-byte sectors, but \"raw2.bin\" (9408 bytes) starts with the CD sync "
         "pattern of raw sectors: it holds 2,352-byte sectors (MODE2/2352)",
         false},
        {"2,048-byte mode over a raw Mode 1 file", one("raw1.bin", "MODE2/2048"),
         "line 2: TRACK 1 MODE2/2048 declares 2,048-byte sectors, but \"raw1.bin\" (9408 bytes) starts with the CD sync "
         "pattern of raw sectors: it holds 2,352-byte sectors (MODE1/2352)",
         false},
        {"raw over raw", one("raw2.bin", "MODE2/2352"), "", false},
        {"cooked over cooked", one("cooked.iso", "MODE1/2048"), "", false},
        {"each file its own size", one("cooked.iso", "MODE1/2048") + "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n" + i1,
         "", false},
        // A file that starts with an audio track has no sync to look for.
        {"audio first", one("audio.bin", "AUDIO") + "  TRACK 02 MODE2/2352\n" + i2, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(dir / "t.cue", c.sheet);
        const CueSheet s = parse_cue_sheet(dir / "t.cue");
        // Every sheet here is usable(), including those refused below, so a caller has to ask
        // cue_mount_refusal as well before it mounts one.
        ASSERT_TRUE(s.usable()) << s.error;
        const std::string refusal = CorvantixV4::cue_mount_refusal(s);
        if (c.refusal.empty())
            EXPECT_EQ(refusal, "");
        else
            EXPECT_EQ(refusal.rfind(c.refusal, 0), 0u) << refusal;
        // Where geometry is false but a refusal is expected, the sheet is consistent in itself and
        // only the file's bytes speak against it. Open still succeeds on those, so they are caught
        // by cue_mount_refusal alone.
        EXPECT_EQ(CorvantixV4::cue_geometry_refusal(s).empty(), !c.geometry);
        PS1::ISOReader reader;
        EXPECT_EQ(reader.Open((dir / "t.cue").string()), !c.geometry);
    }
}

// Case is ignored in the path and in the wanted extension alike. Only the last extension counts,
// it must match in full, and a bare "cue" without a dot has none.
TEST(CueSheet, ExtensionTestIgnoresCase) {
    using CorvantixV4::path_has_extension_ci;
    EXPECT_TRUE(path_has_extension_ci("a/GAME.CuE", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("x.chd", ".CHD"));
    EXPECT_FALSE(path_has_extension_ci("x.cue.bin", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("cue", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("x.cues", ".cue"));
}

}  // namespace
