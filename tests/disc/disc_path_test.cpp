/*
 * Checks how resolve_disc_path turns the file a player picked into the path to mount and the path
 * of the data track. The main test is a table: a case fills a fresh TempDir through its setup,
 * resolves one name in it, and compares the paths, flags and exact message that come back. The
 * image files hold a single byte, so the answers rest on file names, sheet text and which files
 * exist, not on disc contents. The last test covers relative, network and empty paths, which do
 * not fit that table.
 */
#include <gtest/gtest.h>

#include <functional>

#include "disc/disc_path.h"
#include "disc_fixture.h"

namespace fs = std::filesystem;
using cvx_test::TempDir;
using CorvantixV4::DiscPathResolution;
using CorvantixV4::resolve_disc_path;
using disc_test::write_text;

namespace {

// Gives the file one byte of content, enough for it to exist. Calling it on a sheet written
// earlier would replace the sheet's text.
void touch(const fs::path& p) { write_text(p, "x"); }

// All three tracks share one file, so game.bin alone makes this sheet usable, and its track count
// is the 3 that the redirect message reports. The one-track sheet below differs in that
// redirecting to it produces no message.
const char* kThreeTracks =
    "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n  TRACK 03 AUDIO\n    INDEX 01 00:20:00\n";

const char* kOneTrack = "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";

// The setup is a std::function so that lambdas, each of its own type, can share one array. The
// file named by choose need not exist: some cases pick a sheet that was never written. The three
// flags are, in order, uses_cue, redirected_to_cue and cue_fallback.
struct Case {
    const char* name;
    std::function<void(const fs::path&)> setup;
    const char* choose;
    const char* mount;  // file name in the folder
    const char* data;
    bool uses_cue, redirected, fallback;
    const char* message;
};

}  // namespace

TEST(DiscPath, ResolutionTable) {
    const Case cases[] = {
        {"upper-case cue is a usable sheet",
         [](const fs::path& d) { write_text(d / "GAME.CUE", kOneTrack); touch(d / "game.bin"); },
         "GAME.CUE", "GAME.CUE", "game.bin", true, false, false, ""},
        {"mixed-case cue extension",
         [](const fs::path& d) { write_text(d / "game.Cue", kOneTrack); touch(d / "game.bin"); },
         "game.Cue", "game.Cue", "game.bin", true, false, false, ""},
        {"chd is returned unchanged", [](const fs::path& d) { touch(d / "DISC.CHD"); },
         "DISC.CHD", "DISC.CHD", "DISC.CHD", false, false, false, ""},
        {"bin of a three-track sheet mounts the sheet",
         [](const fs::path& d) { write_text(d / "game.cue", kThreeTracks); touch(d / "game.bin"); },
         "game.bin", "game.cue", "game.bin", true, true, false,
         "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 3 tracks (including CD audio) are available."},
        {"bin of a one-track sheet mounts it quietly",
         [](const fs::path& d) { write_text(d / "game.cue", kOneTrack); touch(d / "game.bin"); },
         "game.bin", "game.cue", "game.bin", true, true, false, ""},
        {"another sheet in the folder owns the bin",
         [](const fs::path& d) {
             // The sheet with the same stem names other.bin, which exists, so it is usable but
             // does not own game.bin. Ownership follows the FILE line, not the sheet's name, and
             // real.cue is the one to mount.
             write_text(d / "game.cue", "FILE \"other.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
             touch(d / "other.bin");
             write_text(d / "real.cue", kOneTrack);
             touch(d / "game.bin");
         },
         "game.bin", "real.cue", "game.bin", true, true, false, ""},
        {"an unusable owner does not redirect",
         [](const fs::path& d) {
             // This sheet does own game.bin, but t2.bin is never created. The chosen image is then
             // kept as it is, with no message, since the player did not ask for the sheet.
             write_text(d / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                        "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
             touch(d / "game.bin");
         },
         "game.bin", "game.bin", "game.bin", false, false, false, ""},
        {"missing audio file falls back to the data file",
         [](const fs::path& d) {
             // The same sheet as in the case before, but now chosen directly. The player asked for
             // it, so mounting game.bin instead is flagged as a fallback and the loss of CD audio
             // is spelled out.
             write_text(d / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                        "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
             touch(d / "game.bin");
         },
         "game.cue", "game.bin", "game.bin", false, false, true,
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.bin\". "
         "CD audio tracks described by the cue will not be available."},
        {"wave payload wins over missing files",
         [](const fs::path& d) {
             write_text(d / "game.cue", "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                        "FILE \"t2.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
             touch(d / "t2.wav");
         },
         "game.cue", "game.cue", "game.cue", false, false, false,
         "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3) on line 4, which has no fixed "
         "sector geometry and cannot be mounted."},
        {"two missing files are both named",
         [](const fs::path& d) {
             // No game.bin or other image exists here, so there is nothing to fall back to. The
             // chosen path stays, and the message lists the missing files in sheet order.
             write_text(d / "game.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                        "FILE \"b.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
         },
         "game.cue", "game.cue", "game.cue", false, false, false,
         "The cue sheet \"game.cue\" references files that are not next to it: \"a.bin\", \"b.bin\"."},
        {"unreadable cue falls back to its same-name bin", [](const fs::path& d) { touch(d / "game.bin"); },
         "game.cue", "game.bin", "game.bin", false, false, true,
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.bin\". "
         "CD audio tracks described by the cue will not be available."},
        {"sibling image found by stem in another letter case of extension",
         [](const fs::path& d) { write_text(d / "game.cue", "REM nothing\n"); touch(d / "game.ISO"); },
         "game.cue", "game.ISO", "game.ISO", false, false, true,
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to \"game.ISO\". "
         "CD audio tracks described by the cue will not be available."},
        {"unreadable cue with nothing beside it", [](const fs::path&) {}, "game.cue", "game.cue", "game.cue", false,
         false, false, "The cue sheet \"game.cue\" could not be read."},
        {"cue without FILE", [](const fs::path& d) { write_text(d / "game.cue", "REM nothing\n"); }, "game.cue",
         "game.cue", "game.cue", false, false, false, "The cue sheet \"game.cue\" names no FILE."},
        {"first track audio: data file is the first data track's",
         [](const fs::path& d) {
             // The mount path and the data path differ here for a reason other than a redirect:
             // the sheet is mounted, while data_path skips the audio file of track 1 and points at
             // d.bin, the file of track 2.
             write_text(d / "game.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                        "FILE \"d.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n");
             touch(d / "a.bin");
             touch(d / "d.bin");
         },
         "game.cue", "game.cue", "d.bin", true, false, false, ""},
        {"unknown extension unchanged", [](const fs::path& d) { touch(d / "game.mdf"); }, "game.mdf", "game.mdf",
         "game.mdf", false, false, false, ""},
        {"image without any sheet unchanged", [](const fs::path& d) { touch(d / "game.iso"); }, "game.iso",
         "game.iso", "game.iso", false, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.setup(dir.path());
        const DiscPathResolution r = resolve_disc_path(dir / c.choose);
        EXPECT_EQ(r.requested, dir / c.choose);
        // The table stores bare file names because the TempDir path is known only at run time. The
        // parent_path checks below complete the comparison, so a right name in a wrong folder
        // still fails.
        EXPECT_EQ(r.mount_path.filename(), fs::path(c.mount));
        EXPECT_EQ(r.data_path.filename(), fs::path(c.data));
        EXPECT_EQ(r.mount_path.parent_path(), dir.path());
        EXPECT_EQ(r.data_path.parent_path(), dir.path());
        EXPECT_EQ(r.uses_cue, c.uses_cue);
        EXPECT_EQ(r.redirected_to_cue, c.redirected);
        EXPECT_EQ(r.cue_fallback, c.fallback);
        EXPECT_EQ(r.message, c.message);
    }
}

TEST(DiscPath, RelativeImageComesBackAbsoluteAndNetworkPathsStay) {
    TempDir dir;
    touch(dir / "game.iso");
    // The working folder belongs to the whole process, so it is saved here and put back straight
    // after the call, before anything is checked. Left changed, it would alter relative paths in
    // later tests.
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    const DiscPathResolution r = resolve_disc_path("game.iso");
    fs::current_path(old);
    EXPECT_EQ(r.requested, dir / "game.iso");
    EXPECT_EQ(r.mount_path, dir / "game.iso");
    EXPECT_EQ(r.data_path, dir / "game.iso");

    // Both spellings of a network path must come back untouched and without a message, although no
    // such server is reached. On POSIX the backslash form counts as a relative name, so simply
    // making it absolute would put the working folder in front of it.
    for (const char* p : {"\\\\server\\share\\game.iso", "//server/share/game.iso"}) {
        const DiscPathResolution n = resolve_disc_path(p);
        EXPECT_EQ(n.requested, fs::path(p));
        EXPECT_EQ(n.mount_path, fs::path(p));
        EXPECT_EQ(n.data_path, fs::path(p));
        EXPECT_EQ(n.message, "");
    }

    // An empty choice must stay empty and silent, rather than turn into the working folder the way
    // a relative name is completed.
    const DiscPathResolution e = resolve_disc_path("");
    EXPECT_TRUE(e.requested.empty());
    EXPECT_TRUE(e.message.empty());
}
