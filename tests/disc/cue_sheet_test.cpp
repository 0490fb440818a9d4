#include <gtest/gtest.h>

#include <sys/stat.h>

#include "disc/cue_sheet.h"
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
    write_text(dir / "game.cue",
               "FILE \"My Game (Disc 1).bin\" BINARY\r\n"
               "FILE TRACK02.BIN binary\n"
               "FILE sub\\track03.bin BINARY\n"
               "FILE \"music.wav\" WAVE\n"
               "CDTEXTFILE \"cdtext.cdt\"\n"
               "FILE \"\" BINARY\n");
    const CueSheet s = parse_cue_sheet(dir / "game.cue");
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(s.files.size(), 4u);
    EXPECT_EQ(s.files[0].name, "My Game (Disc 1).bin");
    EXPECT_TRUE(s.files[0].binary);
    EXPECT_TRUE(s.files[0].exists);
    // Named in upper case, found under its own lower-case name.
    EXPECT_EQ(s.files[1].name, "TRACK02.BIN");
    EXPECT_TRUE(s.files[1].binary);
    EXPECT_EQ(s.files[1].resolved_path, dir / "track02.bin");
    EXPECT_TRUE(s.files[1].exists);
    EXPECT_EQ(s.files[2].resolved_path, dir / "sub" / "track03.bin");
    EXPECT_TRUE(s.files[2].exists);
    EXPECT_FALSE(s.files[3].binary);
    EXPECT_FALSE(s.files[3].exists);
    // CDTEXTFILE is a command of its own, not a FILE line.
    EXPECT_TRUE(s.error.empty()) << s.error;
    EXPECT_TRUE(s.has_non_binary_file());
    EXPECT_FALSE(s.usable());
}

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
    ASSERT_EQ(s.tracks.size(), 5u);  // 05 never reaches INDEX 01; 06 has no index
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
        EXPECT_EQ(s.tracks[i].has_index0, want[i].has0);
        EXPECT_EQ(s.tracks[i].pregap, want[i].pregap);
        EXPECT_EQ(s.tracks[i].postgap, want[i].postgap);
        EXPECT_EQ(s.tracks[i].file_index, 0u);
    }
}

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
    EXPECT_EQ(audio.data_file_index(), 0u);
    write_text(dir / "mixed.cue",
               "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
               "FILE b.bin BINARY\nTRACK 02 MODE2/2352\nINDEX 01 00:00:00\n");
    EXPECT_EQ(parse_cue_sheet(dir / "mixed.cue").data_file_index(), 1u);
}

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
            EXPECT_EQ(s.error.rfind(c.error, 0), 0u) << s.error;
            EXPECT_FALSE(s.usable());
        } else {
            // Only the POSTGAP on line 6 is refused then.
            EXPECT_EQ(s.error.rfind("line 6: POSTGAP", 0), 0u) << s.error;
        }
    }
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
    EXPECT_EQ(s.tracks[1].index1, 150u);
    EXPECT_TRUE(s.usable());
}

// FILE targets stay inside the sheet's folder and are regular files; anything else refuses the
// sheet (a shared image must not mount a file of the player's machine as a track).
TEST(CueSheet, FileTargetsStayInsideTheFolderAndAreRegularFiles) {
    TempDir dir;
    fs::create_directories(dir / "disc" / "sub");
    write_text(dir / "outside.bin", "x");
    write_text(dir / "disc" / "sub" / "t.bin", "x");
    fs::create_directories(dir / "disc" / "folder.bin");
    ASSERT_EQ(::mkfifo((dir / "disc" / "pipe.bin").c_str(), 0600), 0);
    fs::create_symlink(dir / "outside.bin", dir / "disc" / "out.bin");
    fs::create_symlink("sub/t.bin", dir / "disc" / "in.bin");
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
            EXPECT_FALSE(s.files[0].exists);
            EXPECT_FALSE(s.usable());
        } else {
            EXPECT_TRUE(s.usable()) << s.error;
        }
    }
}

TEST(CueSheet, ExtensionTestIgnoresCase) {
    using CorvantixV4::path_has_extension_ci;
    EXPECT_TRUE(path_has_extension_ci("a/GAME.CuE", ".cue"));
    EXPECT_TRUE(path_has_extension_ci("x.chd", ".CHD"));
    EXPECT_FALSE(path_has_extension_ci("x.cue.bin", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("cue", ".cue"));
    EXPECT_FALSE(path_has_extension_ci("x.cues", ".cue"));
}

}  // namespace
