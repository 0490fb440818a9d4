// Disc images a player names on the command line, checked by the installed program: a cut copy
// is refused with the launcher's own sentence, a damaged CHD is called damaged, and each fault of
// a cue sheet is named by its own reason before anything else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/disc_images.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

struct Started {
    int status;
    std::string out;
};

Started start(const fs::path& dir, const fs::path& exe, const std::string& args) {
    Started r;
    r.status = cvx_test::run_command("cd " + cvx_test::shell_quote(dir) + " && timeout 60 " + cvx_test::shell_quote(exe) +
                                         " --no-launcher --headless --exit-at-frame 3 " + args + " 2>&1",
                                     &r.out);
    return r;
}

// A cut image is refused with `sentence` by the direct start and by the launcher's disc check.
void expect_cut_refused(const fs::path& dir, const fs::path& exe, const fs::path& disc, const std::string& sentence) {
    const Started direct = start(dir, exe, "--disc " + cvx_test::shell_quote(disc));
    EXPECT_EQ(direct.status, 1) << direct.out;
    EXPECT_TRUE(cvx_test::contains(direct.out, "Disc verification failed: " + sentence + "\n")) << direct.out;
    EXPECT_FALSE(cvx_test::contains(direct.out, "native kernel boot entry")) << direct.out;
    std::string out;
    EXPECT_EQ(cvx_test::run_command("cd " + cvx_test::shell_quote(dir) + " && timeout 60 " + cvx_test::shell_quote(exe) +
                                        " --launcher-disc-check --disc " + cvx_test::shell_quote(disc) + " 2>&1",
                                    &out),
              1)
        << out;
    EXPECT_TRUE(cvx_test::contains(out, " verdict=3 iso=1 ")) << out;
    EXPECT_TRUE(cvx_test::contains(out, "launcher-disc-check reason: " + sentence + "\n")) << out;
}

TEST(DiscChecksProgram, CutImageIsRefusedWithTheLaunchersSentence) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const uintmax_t sectors = fs::file_size(kDemo) / 2048;
    const fs::path cut = dir / "cut.iso";
    fs::copy_file(kDemo, cut);
    fs::resize_file(cut, (sectors / 2) * 2048);
    const Started r = start(dir.path(), exe, "--disc " + cvx_test::shell_quote(cut));
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string sentence = "The disc image is cut short: it holds " + std::to_string(sectors / 2) +
                                 " sectors, its volume declares " + std::to_string(sectors) + ".";
    EXPECT_TRUE(cvx_test::contains(r.out, "Disc verification failed: " + sentence + "\n")) << r.out;
    EXPECT_TRUE(cvx_test::contains(r.out, "corvantix: start refused (wrong_disc)\n")) << r.out;
    EXPECT_FALSE(cvx_test::contains(r.out, "native kernel boot entry")) << r.out;
    // The run report carries the same sentence.
    EXPECT_TRUE(cvx_test::contains(cvx_test::read_text(dir / "bin" / "psx_last_run_report.json"), sentence));

    // The whole image still boots.
    const Started whole = start(dir.path(), exe, "--disc " + cvx_test::shell_quote(kDemo));
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_FALSE(cvx_test::contains(whole.out, "cut short")) << whole.out;
}

// The demo grown to `sectors` sectors of 2,048 bytes (zeros after its files), its volume saying
// so: long enough that a raw copy cut by more than a track's postgap is still a whole volume's
// worth short.
fs::path grown_demo(const fs::path& dir, uint32_t sectors) {
    std::vector<uint8_t> image = cvx_test::read_file(kDemo);
    image.resize(static_cast<size_t>(sectors) * 2048, 0);
    uint8_t* pvd = image.data() + 16 * 2048;
    for (int i = 0; i < 4; ++i) {
        pvd[80 + i] = static_cast<uint8_t>(sectors >> (8 * i));
        pvd[87 - i] = static_cast<uint8_t>(sectors >> (8 * i));
    }
    const fs::path out = dir / "grown.iso";
    cvx_test::write_file(out, image);
    return out;
}

// A CHD converted from a cut cue/bin is as short as the bin was: refused on the direct start and
// by the launcher's check with the sentence the cut ISO gets, while the whole disc's CHD starts.
TEST(DiscChecksProgram, CutChdIsRefusedAsTheCutIsoIs) {
    if (cvx_test::run_command("command -v chdman >/dev/null") != 0) GTEST_SKIP() << "chdman not installed";
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const fs::path iso = grown_demo(dir.path(), 600);
    cvx_test::write_raw_mode2_image(iso, dir / "whole.bin");
    const std::vector<uint8_t> raw = cvx_test::read_file(dir / "whole.bin");
    cvx_test::write_file(dir / "cut.bin", std::vector<uint8_t>(raw.begin(), raw.begin() + 300 * 2352));
    const std::vector<uint8_t> cooked = cvx_test::read_file(iso);
    cvx_test::write_file(dir / "cut.iso", std::vector<uint8_t>(cooked.begin(), cooked.begin() + 300 * 2048));
    // Raw sectors, where a track may end before the volume's last 150 (its postgap), and 2,048-byte
    // ones, where it may not.
    const struct {
        const char* chd;
        const char* file;
        const char* mode;
    } sources[] = {{"whole", "whole.bin", "MODE2/2352"}, {"cut", "cut.bin", "MODE2/2352"},
                   {"cut-cooked", "cut.iso", "MODE1/2048"}};
    for (const auto& src : sources) {
        const std::string base = src.chd;
        cvx_test::write_text(dir / (base + ".cue"), "FILE \"" + std::string(src.file) + "\" BINARY\n  TRACK 01 " +
                                                        src.mode + "\n    INDEX 01 00:00:00\n");
        ASSERT_EQ(cvx_test::run_command("chdman createcd -f -i " + cvx_test::shell_quote(dir / (base + ".cue")) +
                                        " -o " + cvx_test::shell_quote(dir / (base + ".chd")) + " >/dev/null 2>&1"),
                  0);
    }
    const std::string sentence = "The disc image is cut short: it holds 300 sectors, its volume declares 600.";
    for (const char* disc : {"cut.iso", "cut.chd", "cut-cooked.chd"}) {
        SCOPED_TRACE(disc);
        expect_cut_refused(dir.path(), exe, dir / disc, sentence);
    }
    const Started whole = start(dir.path(), exe, "--disc " + cvx_test::shell_quote(dir / "whole.chd"));
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_FALSE(cvx_test::contains(whole.out, "cut short")) << whole.out;
}

// A multi-track disc cut inside its data track: the audio after it makes the disc as long as a
// whole one, but the volume is measured against the track that holds it, in a CHD as in a cue of
// two FILEs or of one FILE holding both tracks. Each is refused by the start, the launcher's check
// and discinfo; the whole disc's CHD starts.
TEST(DiscChecksProgram, MultiTrackDiscCutInsideItsDataTrackIsRefused) {
    if (cvx_test::run_command("command -v chdman >/dev/null") != 0) GTEST_SKIP() << "chdman not installed";
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    cvx_test::write_raw_mode2_image(grown_demo(dir.path(), 471), dir / "data.bin");
    const std::vector<uint8_t> data = cvx_test::read_file(dir / "data.bin");
    const std::vector<uint8_t> cut(data.begin(), data.begin() + 314 * 2352);
    std::vector<uint8_t> audio(3000 * 2352);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 37);
    cvx_test::write_file(dir / "whole.bin", data);
    cvx_test::write_file(dir / "cut.bin", cut);
    cvx_test::write_file(dir / "audio.bin", audio);
    std::vector<uint8_t> one = cut;
    one.insert(one.end(), audio.begin(), audio.end());
    cvx_test::write_file(dir / "one.bin", one);
    const std::string audio_file = "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    for (const char* base : {"whole", "cut"})
        cvx_test::write_text(dir / (std::string(base) + ".cue"), "FILE \"" + std::string(base) +
                                                                     ".bin\" BINARY\n  TRACK 01 MODE2/2352\n"
                                                                     "    INDEX 01 00:00:00\n" + audio_file);
    cvx_test::write_text(dir / "one.cue", "FILE \"one.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                          "  TRACK 02 AUDIO\n    INDEX 01 00:04:14\n");
    for (const char* base : {"whole", "cut"}) {
        const fs::path cue = dir / (std::string(base) + ".cue");
        ASSERT_EQ(cvx_test::run_command("chdman createcd -f -i " + cvx_test::shell_quote(cue) + " -o " +
                                        cvx_test::shell_quote(dir / (std::string(base) + ".chd")) + " >/dev/null 2>&1"),
                  0);
    }
    const std::string sentence = "The disc image is cut short: it holds 314 sectors, its volume declares 471.";
    const std::string discinfo = (fs::path(CVX_BINARY_DIR) / "src" / "discinfo").string();
    for (const char* disc : {"cut.chd", "cut.cue", "one.cue"}) {
        SCOPED_TRACE(disc);
        expect_cut_refused(dir.path(), exe, dir / disc, sentence);
        std::string out;
        EXPECT_EQ(cvx_test::run_command("timeout 20 " + discinfo + " " + cvx_test::shell_quote(dir / disc) + " 2>&1",
                                        &out),
                  1)
            << out;
        EXPECT_TRUE(cvx_test::contains(out, sentence)) << out;
    }
    const Started whole = start(dir.path(), exe, "--disc " + cvx_test::shell_quote(dir / "whole.chd"));
    EXPECT_EQ(whole.status, 0) << whole.out;
    EXPECT_FALSE(cvx_test::contains(whole.out, "cut short")) << whole.out;
}

// What is at the named path but is no disc image is said to be so, on the direct start as on the
// cue road, never a missing image or a disc found and verified that the drive then fails.
TEST(DiscChecksProgram, PathsThatHoldNoImageAreNamedForWhatTheyAre) {
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    ASSERT_EQ(::mkfifo((dir / "fifo.iso").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo.chd").c_str(), 0600), 0);
    cvx_test::write_text(dir / "empty.iso", "");
    fs::create_directories(dir / "folder.iso");
    const struct {
        const char* disc;
        const char* said;
    } cases[] = {
        {"fifo.iso", "corvantix: Disc Image Cannot Be Used: The disc image \"fifo.iso\" is not a regular file (a folder, "
                     "FIFO, socket or device); not read.\n"},
        {"fifo.chd", "corvantix: Disc Image Cannot Be Used: The disc image \"fifo.chd\" is not a regular file (a folder, "
                     "FIFO, socket or device); not read.\n"},
        {"folder.iso", "corvantix: Disc Image Cannot Be Used: The disc image \"folder.iso\" is not a regular file"},
        {"empty.iso", "corvantix: Disc Image Cannot Be Used: The disc image \"empty.iso\" is empty (0 bytes).\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc);
        const Started r = start(dir.path(), exe, "--disc " + cvx_test::shell_quote(dir / c.disc));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(cvx_test::contains(r.out, c.said)) << r.out;
        EXPECT_FALSE(cvx_test::contains(r.out, "Not Found")) << r.out;
        EXPECT_FALSE(cvx_test::contains(r.out, "found and verified")) << r.out;
        EXPECT_FALSE(cvx_test::contains(r.out, "native kernel boot entry")) << r.out;
    }
}

// A CHD that is there but cannot be read is called damaged: one whose header is broken at the
// disc check, one whose sectors cannot be decoded when the start first reads it through (the
// mods' measurement), never a missing disc or a mods failure.
TEST(DiscChecksProgram, DamagedChdIsCalledDamaged) {
    if (cvx_test::run_command("command -v chdman >/dev/null") != 0) GTEST_SKIP() << "chdman not installed";
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    // The demo with sectors of noise after it, so the CHD's hunks are its data, not its map.
    std::vector<uint8_t> image = cvx_test::read_file(kDemo);
    uint32_t x = 5;
    for (int i = 0; i < 600 * 2048; ++i) image.push_back(static_cast<uint8_t>((x = x * 1664525u + 1013904223u) >> 24));
    cvx_test::write_file(dir / "big.iso", image);
    cvx_test::write_text(dir / "big.cue", "FILE \"big.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    ASSERT_EQ(cvx_test::run_command("chdman createcd -f -i " + cvx_test::shell_quote(dir / "big.cue") + " -o " +
                                    cvx_test::shell_quote(dir / "good.chd") + " >/dev/null 2>&1"),
              0);
    std::vector<uint8_t> header = cvx_test::read_file(dir / "good.chd"), middle = header;
    for (int i = 0; i < 8; ++i) header[static_cast<size_t>(i)] = 'X';
    for (size_t i = middle.size() / 2; i < middle.size() / 2 + 4096; ++i) middle[i] ^= 0x5A;
    cvx_test::write_file(dir / "header.chd", header);
    cvx_test::write_file(dir / "middle.chd", middle);
    const struct {
        const char* disc;
        const char* said;
        const char* refusal;
    } cases[] = {
        {"header.chd",
         "corvantix: Disc Image Damaged: The CHD disc image was found, but it is damaged: its header or map could not "
         "be read.",
         "corvantix: start refused (no_disc)"},
        {"middle.chd", "corvantix: The disc image is damaged: sector ", "corvantix: start refused (disc_not_mounted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disc);
        const Started r = start(dir.path(), exe, "--disc " + cvx_test::shell_quote(dir / c.disc));
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_TRUE(cvx_test::contains(r.out, c.said)) << r.out;
        EXPECT_TRUE(cvx_test::contains(r.out, c.refusal)) << r.out;
        EXPECT_FALSE(cvx_test::contains(r.out, "Not Found")) << r.out;
        EXPECT_FALSE(cvx_test::contains(r.out, "selected mods")) << r.out;
    }
    const Started good = start(dir.path(), exe, "--disc " + cvx_test::shell_quote(dir / "good.chd"));
    EXPECT_EQ(good.status, 0) << good.out;
}

// Each fault of a sheet is refused with its own reason, the first thing said about the disc.
TEST(DiscChecksProgram, CueSheetFaultsAreNamedFirstWithTheirLine) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    const fs::path discs = dir / "discs", outside = dir / "elsewhere";
    fs::create_directories(discs);
    fs::create_directories(outside);
    fs::copy_file(kDemo, discs / "disc.iso");
    fs::copy_file(kDemo, outside / "disc.iso");
    fs::create_symlink(outside / "disc.iso", discs / "out.iso");
    const std::string sectors = std::to_string(fs::file_size(kDemo) / 2048);
    const std::string track = "  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n", index = "    INDEX 01 00:00:00\n";
    cvx_test::write_raw_mode2_image(kDemo, discs / "disc.bin");
    const std::string iso_bytes = std::to_string(fs::file_size(kDemo)),
                      bin_bytes = std::to_string(fs::file_size(discs / "disc.bin"));
    const struct {
        const char* name;
        std::string sheet;
        std::string reason;
    } cases[] = {
        {"no FILE", track, "The cue sheet \"sheet.cue\" names no FILE."},
        {"WAVE", "FILE \"disc.iso\" WAVE\n" + track,
         "The cue sheet \"sheet.cue\" references a non-BINARY track payload (WAVE/MP3) on line 1, which has no fixed "
         "sector geometry and cannot be mounted."},
        {"missing file", "FILE \"gone.bin\" BINARY\n" + track,
         "The cue sheet \"sheet.cue\" references files that are not next to it: \"gone.bin\"."},
        {"over-long name", "FILE \"" + std::string(300, 'a') + ".bin\" BINARY\n" + track,
         "The cue sheet \"sheet.cue\" is refused: line 1: FILE name is longer than any file name can be (255 bytes a "
         "part)."},
        {"FILE naming the sheet itself", "FILE \"sheet.cue\" BINARY\n" + track,
         "The cue sheet \"sheet.cue\" is refused: line 1: FILE \"sheet.cue\" names this cue sheet itself; it must "
         "name the track's image file."},
        {"link out of the folder", "FILE \"out.iso\" BINARY\n" + track,
         "The cue sheet \"sheet.cue\" is refused: line 1: FILE \"out.iso\" is a link that leads out of the cue "
         "sheet's folder; track files must be inside it."},
        {"INDEX past the end", "FILE \"disc.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:05:00\n",
         "The cue sheet \"sheet.cue\" is refused: line 3: TRACK 1 INDEX 00:05:00 lies past the end of \"disc.iso\" "
         "(it holds " + sectors + " sectors)."},
        {"a mode the reader cannot read", "FILE \"disc.iso\" BINARY\n  TRACK 01 MODE2/2336\n    INDEX 01 00:00:00\n",
         "The cue sheet \"sheet.cue\" is refused: line 2: TRACK 1 MODE2/2336 has 2,336-byte sectors, which cannot be "
         "read; a track must be MODE1/2048, MODE2/2048, MODE1/2352, MODE2/2352 or AUDIO."},
        {"two sector sizes in one file", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2048\n" + index +
                                             "  TRACK 02 MODE2/2352\n    INDEX 01 00:01:00\n",
         "The cue sheet \"sheet.cue\" is refused: line 4: TRACK 2 MODE2/2352 gives \"disc.bin\" 2,352-byte sectors, "
         "but TRACK 1 MODE1/2048 (line 2) gives it 2,048-byte sectors; one FILE holds sectors of one size."},
        {"a raw mode over 2,048-byte sectors", "FILE \"disc.iso\" BINARY\n  TRACK 01 MODE2/2352\n" + index,
         "The cue sheet \"sheet.cue\" is refused: line 2: TRACK 1 MODE2/2352 declares raw 2,352-byte sectors, but "
         "\"disc.iso\" (" + iso_bytes + " bytes) does not start with the CD sync pattern: it holds 2,048-byte sectors "
         "(MODE1/2048)."},
        {"a 2,048-byte mode over raw sectors", "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2048\n" + index,
         "The cue sheet \"sheet.cue\" is refused: line 2: TRACK 1 MODE1/2048 declares 2,048-byte sectors, but "
         "\"disc.bin\" (" + bin_bytes + " bytes) starts with the CD sync pattern of raw sectors: it holds 2,352-byte "
         "sectors (MODE2/2352)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvx_test::write_text(discs / "sheet.cue", c.sheet);
        const Started r = start(dir.path(), exe, "--disc " + cvx_test::shell_quote(discs / "sheet.cue"));
        EXPECT_EQ(r.status, 1) << r.out;
        const size_t at = r.out.find(c.reason);
        EXPECT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("No ISO9660"), std::string::npos) << "a headline before the reason\n" << r.out;
        EXPECT_EQ(r.out.find("could not mount"), std::string::npos) << r.out;
    }

    // Doubtful lines of a sheet that still mounts are each said with their line, and the game runs.
    cvx_test::write_text(discs / "sheet.cue", "FILE \"disc.iso\" BINARY\n"
                                              "  TRACK 01 MODE1/2048\n"
                                              "    INDEX 01 00:00:00\n"
                                              "    INDEX 99 00:00:10\n"
                                              "  TRACK 02 MODE1/2048\n"
                                              "  TRACK 03 MODE1/2048\n"
                                              "    INDEX 00 00:01:00\n"
                                              "    INDEX 01 00:00:30\n"
                                              "FILE \"disc.iso\" BINARY\n");
    const Started ok = start(dir.path(), exe, "--disc " + cvx_test::shell_quote(discs / "sheet.cue"));
    EXPECT_EQ(ok.status, 0) << ok.out;
    const std::string prefix = "corvantix: cue sheet " + (discs / "sheet.cue").string() + ": ";
    for (const char* line : {"line 4: INDEX 99 is not used (only INDEX 00 and 01 place a track)",
                             "line 5: TRACK 2 has no INDEX 01; left out",
                             "line 8: INDEX 1 00:00:30 goes back before 00:01:00",
                             "line 9: FILE \"disc.iso\" holds no TRACK"})
        EXPECT_TRUE(cvx_test::contains(ok.out, prefix + line + "\n")) << line << "\n" << ok.out;
}

}  // namespace
