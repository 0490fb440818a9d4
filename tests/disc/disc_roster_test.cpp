// Roster placement of a chosen disc, serial keys, program subsets and the original-disc check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disc/disc_roster.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

// A path is first matched by its key, then by file name alone, which lets a disc in another folder
// find its place. The result is a zero-based index, or -1.
TEST(DiscRoster, IndexByKeyThenByUniqueName) {
    cvx_test::TempDir tmp;
    const std::vector<fs::path> roster = {tmp / "Game (Disc 1).cue", tmp / "Game (Disc 2).cue"};
    // The binary of disc 2 in other letter case: same key (extension dropped, upper-cased).
    EXPECT_EQ(disc_roster_index(roster, tmp / "GAME (DISC 2).bin"), 1);
    EXPECT_EQ(disc_roster_index(roster, "/elsewhere/Game (Disc 1).iso"), 0);
    EXPECT_EQ(disc_roster_index(roster, ""), -1);
    // Both entries share one file name, so a path from a third folder fits either. The answer is
    // -1 and not the first match.
    const std::vector<fs::path> twice = {tmp / "a" / "disc.cue", tmp / "b" / "disc.cue"};
    EXPECT_EQ(disc_roster_index(twice, "/elsewhere/disc.bin"), -1);
}

// The key is upper case with a dash after the letters: tkqz_605.19 loses its dot and turns the
// underscore into a dash, and a ;1 suffix is dropped. The fifth letter of SLUSA12345 gives way to
// the dash, but ABCDA12345 stays as it is, so that step depends on the prefix.
TEST(DiscRoster, SerialKeys) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"tkqz_605.19", "TKQZ-60519"}, {"TKQZ-60519", "TKQZ-60519"}, {"TKQZ_605.19;1", "TKQZ-60519"},
        {"SLUSA12345", "SLUS-12345"},  {"ABCDA12345", "ABCDA12345"}, {"ab-12", "AB-12"},
    };
    for (const auto& c : cases) EXPECT_EQ(disc_roster_serial_key(c.in), c.out) << c.in;
    // An empty serial is skipped and leaves no stray separator.
    EXPECT_EQ(disc_roster_serial_list({"TKQZ_605.19", "", "VRNP-31842"}), "TKQZ-60519, VRNP-31842");
}

TEST(DiscRoster, ProgramSubsetAndExpectedSerial) {
    const std::vector<fs::path> roster = {"/d/one.cue", "/d/two.cue", "/d/three.cue"};
    // Disc numbers count from 1, so 2 picks the second entry; 9, 0 and -1 fall outside the roster
    // and are ignored.
    EXPECT_EQ(disc_roster_program_subset(roster, {2, 9, 0, -1}), std::vector<fs::path>{"/d/two.cue"});
    // An empty selection means the whole roster.
    EXPECT_EQ(disc_roster_program_subset(roster, {}).size(), 3u);
    const std::vector<std::string> serials = {"AAAA-00001", "BBBB-00002", "CCCC-00003"};
    // With disc 2 selected, disc 1 gets the fallback and disc 2 its own serial. A path outside the
    // roster gets an empty string, and a missing serial list gives the fallback again.
    EXPECT_EQ(disc_roster_expected_serial(roster, serials, {2}, "/d/one.cue", "FB"), "FB");
    EXPECT_EQ(disc_roster_expected_serial(roster, serials, {2}, "/d/two.cue", "FB"), "BBBB-00002");
    EXPECT_EQ(disc_roster_expected_serial(roster, serials, {2}, "/x/other.cue", "FB"), "");
    EXPECT_EQ(disc_roster_expected_serial(roster, {}, {2}, "/d/two.cue", "FB"), "FB");
}

TEST(RequiredDisc, ContentAndLayoutChecks) {
    std::string msg = "untouched";
    // With neither digests nor fingerprints required, even an empty path passes and the message is
    // left alone.
    EXPECT_TRUE(required_disc_content_matches("", {}, &msg, {}));
    EXPECT_EQ(msg, "untouched");
    EXPECT_FALSE(required_disc_content_matches("", {"00"}, &msg, {}));
    EXPECT_EQ(msg, "Cannot verify the required original disc. Select the original supported disc image.");

    cvx_test::TempDir tmp;
    ASSERT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py '" + tmp.path().string() +
                                    "' >/dev/null"),
              0);
    const fs::path cue = tmp / "disc.cue";
    std::string digest, err;
    ASSERT_TRUE(disc_content_sha256(cue, digest, &err)) << err;
    ASSERT_EQ(digest.size(), 64u);
    std::string fp;
    ASSERT_TRUE(disc_layout_fingerprint(cue, fp));
    EXPECT_TRUE(required_disc_content_matches(cue, {digest}, &msg, {fp}));
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Digests are compared with case, so a list must hold them in lower case.
    EXPECT_FALSE(required_disc_content_matches(cue, {upper}, &msg, {}));
    EXPECT_EQ(msg, "Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: " + digest);
    // An empty digest list skips the content check, which leaves the layout alone to decide.
    EXPECT_FALSE(required_disc_content_matches(cue, {}, &msg, {std::string(64, '0')}));
    EXPECT_EQ(msg, "Unsupported disc layout. Use the original disc and track layout; apply changes through Mods.");
    EXPECT_FALSE(required_disc_content_matches(tmp / "missing.cue", {digest}, &msg, {}));
    // Finding the text at position 0 tests for a prefix, because the rest of the message varies
    // with the cause.
    EXPECT_EQ(msg.rfind("Cannot verify the required original disc. cannot fingerprint image: ", 0), 0u) << msg;
}

}  // namespace
