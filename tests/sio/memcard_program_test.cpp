// Card files as a player leaves them beside the built program, with a disc whose program formats
// card 1 and saves a file on it: a card file too long to be a card is refused in words on screen
// and kept byte for byte; a card1.mcd that is a symbolic link stays one and its target receives
// the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sio/memcard.h"
#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

std::string q(const fs::path& p) { return cvx_test::shell_quote(p); }

struct CardRun {
    int status = -1;
    std::string out;
};

CardRun run_card_program(const fs::path& dir) {
    const fs::path disc = dir / "disc";
    if (!fs::exists(disc / "disc.cue"))
        EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(disc) +
                                        " --file-from ABCD_123.45=" + q(CVX_GUEST_DIR "/nk_card.exe") + " >/dev/null"),
                  0);
    CardRun r;
    r.status = cvx_test::run_command("timeout 60 " + q(dir / "bin" / "corvantix") + " --no-launcher --headless --disc " +
                                         q(disc / "disc.cue") + " 2>&1",
                                     &r.out);
    return r;
}

TEST(MemcardProgram, LongCardIsRefusedOnScreenAndKept) {
    cvx_test::TempDir dir;
    cvx_test::install_program(dir / "bin");
    std::vector<uint8_t> card(MEMCARD_IMAGE_BYTES);
    memcard_format(card.data());
    card.resize(2 * MEMCARD_IMAGE_BYTES + 512, 0xA5);
    cvx_test::write_file(dir / "bin" / "card1.mcd", card);
    const CardRun r = run_card_program(dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("corvantix: osd: Memory card card1.mcd: is 262656 bytes, longer than a card"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("format 0\n"), std::string::npos) << "the game sees no card\n" << r.out;
    EXPECT_EQ(cvx_test::read_file(dir / "bin" / "card1.mcd"), card);
}

TEST(MemcardProgram, LinkedCardKeepsItsLinkAndTheTargetGetsTheSave) {
    cvx_test::TempDir dir;
    cvx_test::install_program(dir / "bin");
    fs::create_directories(dir / "cards");
    std::vector<uint8_t> card(MEMCARD_IMAGE_BYTES);
    memcard_format(card.data());
    cvx_test::write_file(dir / "cards" / "mine.mcd", card);
    fs::create_symlink("../cards/mine.mcd", dir / "bin" / "card1.mcd");
    const CardRun r = run_card_program(dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("file TESTSAVE 24576"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir / "bin" / "card1.mcd"));
    std::string report;
    EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/sio/check_memcard.py " + q(dir / "cards" / "mine.mcd"),
                                    &report),
              0)
        << report;
    EXPECT_NE(cvx_test::read_file(dir / "cards" / "mine.mcd"), card) << "the save reached the link's target";
}

}  // namespace
