// Disc paths that must not hold or misuse the host: a FIFO as the image or as a cue sheet's
// track file (opening it for reading waits for a writer forever), and cue sheets whose FILE
// leaves their folder. The built tools run under `timeout`, so a hang shows as status 124.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "disc_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;
using cvx_test::TempDir;
using disc_test::write_text;

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A copy of the program in a folder of its own: what a run writes beside the program never lands
// in the build's folder.
std::string corvantix() {
    static const TempDir dir;
    static const std::string copy = cvx_test::install_program(dir / "bin").string();
    return copy;
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

constexpr const char* kTrack = "TRACK 01 MODE2/2352\nINDEX 01 00:00:00\n";

TEST(UnsafeDiscPaths, DiscinfoNeverWaitsOnAFifo) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    write_text(dir / "pipe.cue", std::string("FILE \"pipe.bin\" BINARY\n") + kTrack);
    for (const char* image : {"pipe.bin", "pipe.cue"}) {
        SCOPED_TRACE(image);
        std::string out;
        const int rc = cvx_test::run_command("timeout 20 " CVX_BINARY_DIR "/src/discinfo " + q(dir / image) + " 2>&1", &out);
        EXPECT_EQ(rc, 1) << out;
        EXPECT_TRUE(has(out, "cannot open disc image")) << out;
    }
}

// The launch refuses such a sheet with one clear line instead of waiting or mounting the file.
TEST(UnsafeDiscPaths, LaunchRefusesFifoAndEscapingCueFiles) {
    TempDir dir;
    fs::create_directories(dir / "disc");
    ASSERT_EQ(::mkfifo((dir / "disc" / "pipe.bin").c_str(), 0600), 0);
    write_text(dir / "secret.bin", std::string(2352 * 20, 'S'));
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"pipe.bin", "line 1: FILE \"pipe.bin\" is not a regular file"},
        {"../secret.bin", "line 1: FILE \"../secret.bin\" leaves the cue sheet's folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        write_text(dir / "disc" / "game.cue", std::string("FILE \"") + c.file + "\" BINARY\n" + kTrack);
        std::string out;
        const int rc = cvx_test::run_command("cd " + q(dir.path()) + " && timeout 30 " + q(corvantix()) +
                                                 " --no-launcher --headless --disc " + q(dir / "disc" / "game.cue") +
                                                 " --capture-out " + q(dir / "frames") + " --capture-to 2 2>&1",
                                             &out);
        EXPECT_NE(rc, 124) << out;
        EXPECT_NE(rc, 0) << out;
        EXPECT_TRUE(has(out, "The cue sheet \"game.cue\" is refused: " + std::string(c.says))) << out;
    }
}

}  // namespace
