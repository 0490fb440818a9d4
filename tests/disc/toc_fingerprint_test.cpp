/*
 * Checks that a disc's table of contents becomes one fixed text and that its fingerprint is the
 * lowercase SHA-256 of exactly that text. The tests build small discs in a temporary folder, open
 * them through the reader as ISO, cue sheet or CHD, and compare the text with a literal layout. An
 * outside hash of the same text then confirms the digest.
 */
#include <gtest/gtest.h>

#include "disc/iso_reader.h"
#include "disc/toc_fingerprint.h"
#include "disc_fixture.h"

using cvx_test::TempDir;
using CorvantixV4::disc_toc_fingerprint;
using CorvantixV4::disc_toc_text;

namespace {

// SHA-256 of a file's bytes by an independent implementation.
std::string python_sha256_of(const std::filesystem::path& p) {
    std::string out;
    // The path goes in as an argument, so Python never parses it as source; the single quotes
    // around it mean it must not contain one itself.
    const std::string cmd = "python3 -c 'import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],\"rb\").read()).hexdigest())' '" +
                            p.string() + "'";
    EXPECT_EQ(cvx_test::run_command(cmd, &out), 0);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// 64 digits are the 32 digest bytes at two each; uppercase is refused because hexdigest prints
// lowercase.
bool lower_hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

TEST(TocFingerprint, SingleDataTrackTextAndDigest) {
    TempDir dir;
    const uint32_t n = disc_test::make_disc(dir.path());
    // Sector 16 holds the ISO 9660 volume descriptor, so a usable image needs more than 16
    // sectors.
    ASSERT_GT(n, 16u);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open((dir / "disc.iso").string()));
    const std::string text = disc_toc_text(reader);
    EXPECT_EQ(text, "corvantix-toc-v1\ntracks=1\nleadout=" + std::to_string(n) + "\nt=1,a=0,start=0,pregap=0\n");

    // Hashing the saved text proves the fingerprint covers these bytes and nothing else.
    disc_test::write_text(dir / "toc.txt", text);
    const std::string fp = disc_toc_fingerprint(reader);
    EXPECT_TRUE(lower_hex64(fp)) << fp;
    EXPECT_EQ(fp, python_sha256_of(dir / "toc.txt"));
}

TEST(TocFingerprint, AudioTrackLineCarriesFlagStartAndPregap) {
    TempDir dir;
    const uint32_t n = disc_test::make_disc(dir.path(), "--audio 20 --index0 150");
    ASSERT_GT(n, 16u);
    PS1::ISOReader reader;
    ASSERT_TRUE(reader.Open((dir / "disc.cue").string()));
    const std::string text = disc_toc_text(reader);
    // Here pregap is the sector where the gap begins, not its length: with n = 200, track 2 would
    // read start=350,pregap=200.
    const std::string expect = "corvantix-toc-v1\ntracks=2\nleadout=" + std::to_string(reader.GetSectorCount()) +
                               "\nt=1,a=0,start=0,pregap=0\nt=2,a=1,start=" + std::to_string(n + 150) +
                               ",pregap=" + std::to_string(n) + "\n";
    EXPECT_EQ(text, expect);

    // The audio layout is part of the identity: the bare data image must differ.
    PS1::ISOReader iso;
    ASSERT_TRUE(iso.Open((dir / "disc.iso").string()));
    EXPECT_NE(disc_toc_fingerprint(reader), disc_toc_fingerprint(iso));
}

TEST(TocFingerprint, ReaderWithoutTracksDescribesOneTrack) {
    PS1::ISOReader reader;  // never opened: no tracks, no sectors
    EXPECT_EQ(disc_toc_text(reader), "corvantix-toc-v1\ntracks=1\nleadout=0\nt=1,a=0,start=0,pregap=0\n");
    EXPECT_TRUE(lower_hex64(disc_toc_fingerprint(reader)));
}

// The fingerprint names the disc, not its container: a CHD made by chdman from the same cue
// sheet must give the same TOC text and digest.
TEST(TocFingerprint, ChdOfTheSameCueMatches) {
    if (cvx_test::run_command("command -v chdman >/dev/null") != 0) GTEST_SKIP() << "chdman not installed";
    TempDir dir;
    ASSERT_GT(disc_test::make_disc(dir.path(), "--audio 20 --index0 150"), 16u);
    const std::string cmd = "chdman createcd -i '" + (dir / "disc.cue").string() + "' -o '" +
                            (dir / "disc.chd").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(cvx_test::run_command(cmd), 0);
    PS1::ISOReader cue, chd;
    ASSERT_TRUE(cue.Open((dir / "disc.cue").string()));
    ASSERT_TRUE(chd.Open((dir / "disc.chd").string()));
    // The text is compared first because a mismatch there shows which field differs, which two
    // unequal digests cannot.
    EXPECT_EQ(disc_toc_text(chd), disc_toc_text(cue));
    EXPECT_EQ(disc_toc_fingerprint(chd), disc_toc_fingerprint(cue));
}
