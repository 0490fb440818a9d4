/*
 * Drives the C interface to a disc image, first with no plan view set and then with one whose
 * function pointers are the fakes below. The plan view is state shared by the whole process: once
 * set, it changes what calls on an open handle report, adding tracks, redirecting sector reads and
 * patching data. The expected numbers hang on the count returned by make_disc, which is the LBA
 * where the data track ends. The last test prints a summary of a generated disc into memory and
 * searches the text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "disc/disc_reader_c.h"
#include "disc/disc_summary.h"
#include "disc_fixture.h"

using cvx_test::TempDir;
using disc_test::make_disc;

namespace {

// A stand-in plan: an extent of 100 sectors at 300000 whose sectors carry 0xE0 bytes, a patch
// that stamps 0x5A on user byte 0 of every sector, and optionally a three-track audio layout.
uint32_t fake_extent_start() { return 300000; }
// The total never shrinks below the end of the extent: a small disc gives 300000 + 100 = 300100.
uint32_t fake_sector_count(uint32_t base) { return base > 300100 ? base : 300100; }
// Returning 0 refuses the read, both outside the 100 sectors and when the buffer is too short for
// the form asked for.
int fake_read_extent(uint32_t lba, int raw, uint8_t* buf, uint32_t len) {
    if (lba < 300000 || lba >= 300100 || len < (raw ? 2352u : 2048u)) return 0;
    std::memset(buf, 0xE0, raw ? 2352 : 2048);
    return 1;
}
// User data begins at byte 24 of a raw Mode 2 sector, after 12 sync, 4 header and 8 subheader
// bytes, and at byte 0 of a 2048-byte read.
void fake_patch(uint32_t, int raw, uint8_t* buf, uint32_t) { buf[raw ? 24 : 0] = 0x5A; }
int fake_cdda_count() { return 3; }
// Index 0 gives the end of the audio layout, not a track; track 1 starts at 0.
uint32_t fake_cdda_start(int i) { return i == 0 ? 9000 : i == 2 ? 1000 : i == 3 ? 5000 : 0; }
// A result of 1 means the buffer was filled here, 2 that the caller must fetch the disc sector
// named in redirect.
int fake_read_cdda(uint32_t lba, uint8_t* buf, uint32_t, uint32_t* redirect) {
    if (lba >= 5000) {
        *redirect = 0;  // from the disc itself
        return 2;
    }
    std::memset(buf, 0xC0, 2352);
    return 1;
}

// A failed ASSERT returns from the test early, so the view is cleared in a destructor to keep it
// out of later tests.
struct PlanGuard {
    ~PlanGuard() { iso_set_plan_view(nullptr); }
};

TEST(DiscReaderC, NoPlanForwardsToTheReader) {
    TempDir dir;
    // With no pregap, track 2 starts right at n and its ten audio sectors end the disc at n + 10.
    const uint32_t n = make_disc(dir.path(), "--audio 10 --index0 0");
    void* r = iso_open((dir / "disc.cue").string().c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(iso_track_count(r), 2);
    EXPECT_EQ(iso_track_start_lba(r, 2), n);
    // A track number past the last gives 0 instead of an error.
    EXPECT_EQ(iso_track_start_lba(r, 3), 0u);
    EXPECT_EQ(iso_track_is_audio(r, 2), 1);
    EXPECT_EQ(iso_sector_count(r), n + 10);
    // With no plan, the audio layout is that of the disc itself.
    EXPECT_EQ(iso_cdda_track_count(r), 2);
    EXPECT_EQ(iso_cdda_sector_count(r), n + 10);
    std::array<uint8_t, 2352> buf{};
    EXPECT_EQ(iso_read_sector(r, 16, buf.data(), 2048), 1);
    EXPECT_EQ(0, std::memcmp(buf.data() + 1, "CD001", 5));
    // One byte too few for the sector is enough to refuse the read.
    EXPECT_EQ(iso_read_sector(r, 16, buf.data(), 2047), 0);
    EXPECT_EQ(iso_read_raw_sector(r, 16, buf.data(), 2351), 0);
    EXPECT_EQ(iso_read_cdda_sector(r, n, buf.data(), 2352), 1);
    int valid = 0;
    EXPECT_EQ(iso_read_subq(r, 0, buf.data(), 11, &valid), 0);
    ASSERT_EQ(iso_read_subq(r, 0, buf.data(), 12, &valid), 1);
    EXPECT_EQ(valid, 1);
    // Low byte of the inverted Q checksum, which shows that all 12 bytes were written.
    EXPECT_EQ(buf[11], 0x32);
    iso_close(r);
    iso_close(nullptr);
    EXPECT_EQ(iso_open((dir / "missing.cue").string().c_str()), nullptr);
    // A null handle reports one track but no sectors.
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf.data(), 2048), 0);
}

TEST(DiscReaderC, PlanExtentPatchesAndAudioLayout) {
    PlanGuard guard;
    TempDir dir;
    const uint32_t n = make_disc(dir.path());
    void* r = iso_open((dir / "disc.bin").string().c_str());
    ASSERT_NE(r, nullptr);
    DiscPlanView view{};
    view.disc_extent_start = fake_extent_start;
    view.disc_sector_count = fake_sector_count;
    view.read_disc_extent = fake_read_extent;
    view.patch_disc_sector = fake_patch;
    iso_set_plan_view(&view);

    // The image has a single track; the extent appears after it as data track 2, with no pregap.
    EXPECT_EQ(iso_track_count(r), 2);
    EXPECT_EQ(iso_track_start_lba(r, 2), 300000u);
    EXPECT_EQ(iso_track_pregap_lba(r, 2), 300000u);
    EXPECT_EQ(iso_track_is_audio(r, 2), 0);
    EXPECT_EQ(iso_sector_count(r), 300100u);
    std::array<uint8_t, 2352> buf{};
    int valid = 0;
    // Sector 300075 is 75 into track 2, so its relative time is 00:01:00. The absolute time adds
    // 150 sectors: 300225 / 75 = 4003 seconds, or 66:43:00, in BCD.
    ASSERT_EQ(iso_read_subq(r, 300075, buf.data(), 12, &valid), 1);
    const uint8_t want[10] = {0x41, 0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x66, 0x43, 0x00};
    EXPECT_EQ(0, std::memcmp(buf.data(), want, 10));

    // Patched whether the sector came from the image or from the extent.
    ASSERT_EQ(iso_read_sector(r, 16, buf.data(), 2048), 1);
    // The patch replaces only the descriptor's first byte, so the CD001 after it must survive.
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(0, std::memcmp(buf.data() + 1, "CD001", 5));
    ASSERT_EQ(iso_read_sector(r, 300001, buf.data(), 2048), 1);
    EXPECT_EQ(buf[0], 0x5A);
    EXPECT_EQ(buf[1], 0xE0);
    ASSERT_EQ(iso_read_raw_sector(r, 3, buf.data(), 2352), 1);
    EXPECT_EQ(buf[24], 0x5A);
    EXPECT_EQ(iso_read_sector(r, n + 5, buf.data(), 2048), 0);  // between disc and extent

    // The audio layout is separate from the data layout: track 1 is data, later ones up to the
    // count are audio, and a number past the count is not audio.
    view.cdda_track_count = fake_cdda_count;
    view.cdda_track_start = fake_cdda_start;
    view.read_cdda_sector = fake_read_cdda;
    iso_set_plan_view(&view);
    EXPECT_EQ(iso_cdda_track_count(r), 3);
    EXPECT_EQ(iso_cdda_track_is_audio(r, 1), 0);
    EXPECT_EQ(iso_cdda_track_is_audio(r, 2), 1);
    EXPECT_EQ(iso_cdda_track_is_audio(r, 3), 1);
    EXPECT_EQ(iso_cdda_track_is_audio(r, 4), 0);
    EXPECT_EQ(iso_cdda_track_start_lba(r, 3), 5000u);
    EXPECT_EQ(iso_cdda_track_pregap_lba(r, 3), 5000u);
    // This is the value the plan gives for index 0.
    EXPECT_EQ(iso_cdda_sector_count(r), 9000u);
    ASSERT_EQ(iso_read_cdda_sector(r, 1000, buf.data(), 2352), 1);
    EXPECT_EQ(buf[24], 0xC0);  // no patch on the audio path
    // The fake answers 2 with redirect 0, so the bytes come from raw sector 0 of the image. A
    // patch would have left 0x5A at byte 24.
    ASSERT_EQ(iso_read_cdda_sector(r, 5000, buf.data(), 2352), 1);
    EXPECT_EQ(buf[1], 0xFF);  // disc LBA 0's sync pattern, unpatched
    EXPECT_EQ(buf[24], 0x00);
    iso_close(r);
}

TEST(DiscSummary, PrintsTocRootAndBootExecutable) {
    TempDir dir;
    ASSERT_GT(make_disc(dir.path(), "--audio 10"), 0u);
    char* text = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&text, &len);
    ASSERT_TRUE(disc_print_summary((dir / "disc.cue").string(), out));
    // open_memstream guarantees text and len only after a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the caller.
    std::fclose(out);
    const std::string s(text, len);
    std::free(text);
    EXPECT_NE(s.find("volume: MYDISC"), std::string::npos) << s;
    EXPECT_NE(s.find("track 02 audio"), std::string::npos) << s;
    EXPECT_NE(s.find("SYSTEM.CNF"), std::string::npos) << s;
    EXPECT_NE(s.find("boot: ABCD_123.45 (4096 bytes"), std::string::npos) << s;
    EXPECT_NE(s.find("STACK 801FFFF0"), std::string::npos) << s;

    // The failed print still needs the close before the free, since text still holds the pointer
    // freed above until the stream updates it.
    out = open_memstream(&text, &len);
    EXPECT_FALSE(disc_print_summary((dir / "none.cue").string(), out));
    std::fclose(out);
    std::free(text);
}

}  // namespace
