// Slot files: names and scopes, which disc's file a slot shows, thumbnails, atomic replacement,
// and the one-time move of old unscoped files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "state/savestate.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
// The accepted form of a content scope is 64 characters in lower case; the table in the first test
// tries one character fewer and one capital.
const std::string kDigest(64, 'a');

// SetUp leaves the module unconfigured on purpose: some tests must set a disc scope or roster, or
// plant old files, before savestate_configure runs. S is only a name under the temporary folder at
// that point, so a test that needs files there earlier has to create it.
class Slots : public ::testing::Test {
protected:
    void SetUp() override {
        savestate_reset_configuration();
        S = dir.path() / "S";
    }
    void TearDown() override { savestate_reset_configuration(); }
    std::string path(int slot) {
        char buf[600];
        return savestate_slot_path(slot, buf, sizeof buf) ? std::string(buf) : std::string("<none>");
    }
    // Takes the disc explicitly so that files can be planted for discs other than the current one.
    // The three bytes are no valid state; the lookup is judged by which files exist and by their
    // times, set here to fixed seconds so the order does not depend on the clock.
    void touch(int slot, int disc, time_t mtime) {
        char buf[600];
        ASSERT_EQ(savestate_slot_file_path(slot, disc, "pst", buf, sizeof buf), 1);
        cvx_test::write_file(buf, {1, 2, 3});
        struct utimbuf t{mtime, mtime};
        ::utime(buf, &t);
    }
    cvx_test::TempDir dir;
    fs::path S;
};

TEST_F(Slots, PathsFollowTheScopes) {
    EXPECT_EQ(path(0), "<none>") << "not configured";
    savestate_set_disc_scope(2);
    savestate_configure(S.c_str(), 1, 0x80010000u, "openbios", 0);
    const std::string base = (S / "openbios").string() + "/state_80010000";
    // Names are built as base, disc, mods digest, slot. Disc 2 with a digest and slot 3 gives
    // "_disc2_mods_<digest>_slot03.pst", and slot 12 is spelled "quick". A malformed scope gives
    // no path at all, rather than falling back to the unmodded file and mixing the two sets of
    // saves.
    const struct {
        // Kept apart from the text because null and an empty string are both tried; either one
        // leaves the mods part out of the name.
        bool null_scope;
        std::string scope;
        int slot;
        std::string want;
    } rows[] = {
        {true, "", 3, base + "_disc2_slot03.pst"},
        {true, "", 12, base + "_disc2_quick.pst"},
        {true, "", 13, "<none>"},
        {false, kDigest, 3, base + "_disc2_mods_" + kDigest + "_slot03.pst"},
        {false, "", 0, base + "_disc2_slot00.pst"},
        {false, "abc", 3, "<none>"},
        {false, std::string(63, 'a'), 3, "<none>"},
        {false, std::string(63, 'a') + "A", 3, "<none>"},
    };
    for (const auto& r : rows) {
        savestate_set_content_scope(r.null_scope ? nullptr : r.scope.c_str());
        EXPECT_EQ(path(r.slot), r.want) << r.scope << " slot " << r.slot;
    }
    savestate_set_content_scope(nullptr);
    savestate_set_disc_scope(0);
    // Disc scope 0 drops the disc part altogether, so the name goes straight from the base to the
    // slot.
    EXPECT_EQ(path(1), base + "_slot01.pst");
    EXPECT_TRUE(fs::is_directory(S / "openbios"));
}

TEST_F(Slots, ASlotShowsTheNewestFileOfAnotherDisc) {
    // The -1 and 0 are skipped without using up a place, so the kept list is 2, 3, 4, 5, 6, 7, 8,
    // 9.
    const int roster[] = {2, -1, 0, 3, 4, 5, 6, 7, 8, 9, 1};
    savestate_set_disc_roster(roster, 11);
    savestate_set_disc_scope(2);
    savestate_configure(S.c_str(), 1, 0x80010000u, "openbios", 0);
    // Only the first eight positive entries count: 1 is past them.
    touch(4, 1, 5000);
    // Disc 1's file is the newest at 5000 but is not looked at, so the choice is between 4000 for
    // disc 3 and 3000 for disc 9.
    touch(4, 3, 4000);
    touch(4, 9, 3000);
    EXPECT_EQ(savestate_slot_disc(4), 3) << "disc 1 is not in the kept roster";
    touch(4, 8, 4500);
    EXPECT_EQ(savestate_slot_disc(4), 8);
    EXPECT_EQ(savestate_slot_exists(4), 1);
    int64_t t = 0;
    EXPECT_EQ(savestate_slot_mtime(4, &t), 1);
    EXPECT_EQ(t, 4500);
    // Stays off for the rest of the test. Disc 2 has no file yet, so the slot reads as empty
    // although three other discs have one, until disc 2's own file is written below.
    savestate_set_cross_disc(0);
    EXPECT_EQ(savestate_slot_disc(4), 0);
    EXPECT_EQ(savestate_slot_exists(4), 0);
    touch(4, 2, 1000);
    EXPECT_EQ(savestate_slot_disc(4), 2) << "the current disc's own file wins";
}

TEST_F(Slots, ThumbnailsAndSlotsAreReplacedAtomically) {
    // A thumbnail is made from the picture in VRAM, so memory, the renderer and the GPU have to be
    // up before the first capture.
    cvx_test::boot_memory();
    gr_set_backend(0);
    gpu_init();
    savestate_configure(S.c_str(), 1, 0x80010000u, "openbios", 0);
    ASSERT_EQ(savestate_capture_thumb(1), 1);
    const fs::path thumb = S / "openbios" / "state_80010000_slot01.thumb";
    std::vector<uint8_t> first = cvx_test::read_file(thumb);
    // 12 bytes of header plus 128 * 96 * 4 = 49152 bytes of pixels. No blob has been written for
    // the slot yet, and the file carries no tag.
    ASSERT_EQ(first.size(), 49164u);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), "PSTH");
    std::vector<uint32_t> px(128 * 96);
    EXPECT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 1);
    // The caller's size has to match the stored one exactly; nothing is scaled or cropped.
    EXPECT_EQ(savestate_read_thumb(1, px.data(), 128, 95), 0);

    // savestate_write_slot stores the bytes it is given without checking that they form a state,
    // so any ten will do.
    ASSERT_EQ(savestate_write_slot(1, first.data(), 10), 1);
    const fs::path pst = S / "openbios" / "state_80010000_slot01.pst";
    // Writes that fail part-way (the file-size limit stands in for a full disk, as root ignores
    // folder permissions) fail both saves; the old files stay.
    const std::vector<uint8_t> other(20, 7);
    // Turns the picture white so that a new thumbnail would differ from the first. Without this,
    // an unchanged file after the failed capture would prove nothing.
    std::vector<uint16_t> white(1024 * 512, 0x7FFF);
    gr_vram_transfer_in(0, 0, 1024, 512, white.data());
    {
        // Eight bytes is less than either write needs (20 for the slot, over 49000 for the
        // thumbnail), so both break off midway. The limit lasts until the end of this block, and
        // the writes after it depend on its being lifted.
        const cvx_test::FileSizeLimit full(8);
        EXPECT_EQ(savestate_write_slot(1, other.data(), other.size()), 0);
        EXPECT_EQ(savestate_capture_thumb(1), 0);
    }
    EXPECT_EQ(cvx_test::read_file(pst), std::vector<uint8_t>(first.begin(), first.begin() + 10));
    EXPECT_EQ(cvx_test::read_file(thumb), first);
    // Whatever stands at the names older versions wrote through (a FIFO no one reads, a link to
    // a file the player keeps) is neither opened nor followed: the saves go on.
    const fs::path victim = dir.path() / "victim";
    cvx_test::write_file(victim, {9, 9});
    // Opening a FIFO for writing blocks until someone reads it, so a save that went through this
    // name would hang the test.
    ASSERT_EQ(::mkfifo((pst.string() + ".tmp").c_str(), 0644), 0);
    fs::create_symlink(victim, thumb.string() + ".tmp");
    EXPECT_EQ(savestate_write_slot(1, other.data(), other.size()), 1);
    EXPECT_EQ(savestate_capture_thumb(1), 1);
    EXPECT_EQ(cvx_test::read_file(pst), other);
    // Following the link would have put thumbnail bytes in here.
    EXPECT_EQ(cvx_test::read_file(victim), (std::vector<uint8_t>{9, 9}));
    EXPECT_TRUE(fs::is_fifo(pst.string() + ".tmp"));
    // The planted names go first, so that the count below sees just the slot, its thumbnail and
    // anything the saves themselves left.
    fs::remove(pst.string() + ".tmp");
    fs::remove(thumb.string() + ".tmp");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(S / "openbios")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 2u) << "no temporary left behind";

    // A thumbnail whose header says height 95 is refused.
    std::vector<uint8_t> bad = first;
    // Byte 8 is the low byte of the height, the third header word. The file keeps its full length,
    // so the refusal has to come from the header and not from a short read.
    bad[8] = 95;
    cvx_test::write_file(thumb, bad);
    EXPECT_EQ(savestate_read_thumb(1, px.data(), 128, 96), 0);
}

TEST_F(Slots, LegacyFilesMoveOnceByTheirBiosFamily) {
    fs::create_directories(S);
    std::vector<uint8_t> openbios_blob(64, 0);
    // The third word equals the BIOS value passed to savestate_configure below, which sends this
    // file to the openbios folder. The five-byte file next to it is too short to hold that word
    // and goes to scph1001.
    const uint32_t head[3] = {0x50535842u, 13, 0xC0FFEEu};
    std::memcpy(openbios_blob.data(), head, 12);
    cvx_test::write_file(S / "state_80010000_slot01.pst", openbios_blob);
    cvx_test::write_file(S / "state_80010000_slot02.pst", {1, 2, 3, 4, 5});
    cvx_test::write_file(S / "state_80010000_quick.pst", {9});            // not a legacy slot name
    cvx_test::write_file(S / "state_80010000_disc2_slot01.pst", {9});     // scoped: left alone
    fs::create_directories(S / "scph1001");
    // Its target already exists, so this file must stay where it is and be counted as skipped.
    cvx_test::write_file(S / "state_1234_slot03.pst", {7});
    cvx_test::write_file(S / "scph1001" / "state_1234_slot03.pst", {8});  // never overwritten

    testing::internal::CaptureStdout();
    savestate_configure(S.c_str(), 1, 0x80010000u, "openbios", 0xC0FFEEu);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(S / "openbios" / "state_80010000_slot01.pst"));
    EXPECT_TRUE(fs::exists(S / "scph1001" / "state_80010000_slot02.pst"));
    EXPECT_TRUE(fs::exists(S / "state_80010000_quick.pst"));
    EXPECT_TRUE(fs::exists(S / "state_80010000_disc2_slot01.pst"));
    EXPECT_TRUE(fs::exists(S / "state_1234_slot03.pst"));
    EXPECT_EQ(cvx_test::read_file(S / "scph1001" / "state_1234_slot03.pst"), std::vector<uint8_t>{8});
    const auto marker = cvx_test::read_file(S / ".pst_bios_isolated");
    // Moved are slots 01 and 02, skipped is state_1234's slot 03. The quick and disc2 files are in
    // neither count because they were never candidates.
    EXPECT_EQ(std::string(marker.begin(), marker.end()), "corvantix-pst-bios-isolated-v1\nmoved=2\nskipped=1\n");
    EXPECT_EQ(out, "corvantix: savestate BIOS isolate — migrated 2 legacy .pst (skipped 1) under " + S.string() + "\n");

    // Has a legacy name and would have moved on the first run, so its staying put shows that the
    // marker alone decides.
    cvx_test::write_file(S / "state_80010000_slot04.pst", {1});
    savestate_configure(S.c_str(), 1, 0x80010000u, "openbios", 0xC0FFEEu);
    EXPECT_TRUE(fs::exists(S / "state_80010000_slot04.pst")) << "the marker stops a second migration";
}

}  // namespace

namespace {

// A thumbnail file as a save writes it: header, pixels of one colour, and the tag of its blob.
std::vector<uint8_t> thumb_bytes(uint32_t colour, const uint32_t* tag) {
    // 49164 bytes without a tag and 49172 with one. A null tag produces the older layout, which
    // ends at the last pixel.
    std::vector<uint8_t> b(12 + 128 * 96 * 4 + (tag ? 8 : 0));
    const uint32_t head[3] = {0x48545350u, 128, 96};
    std::memcpy(b.data(), head, 12);
    for (size_t i = 0; i < 128 * 96; ++i) std::memcpy(&b[12 + i * 4], &colour, 4);
    if (tag) {
        // The tail is a marker word followed by the tag, so a reader can tell a tagged file from
        // an old one.
        const uint32_t tail[2] = {0x42545350u, *tag};
        std::memcpy(&b[12 + 128 * 96 * 4], tail, 8);
    }
    return b;
}

TEST_F(Slots, AThumbnailShowsOnlyBesideTheBlobItWasTakenWith) {
    savestate_configure(S.c_str(), 1, 0x80010000u, "openbios", 0);
    const fs::path pst = path(2), thumb = fs::path(pst).replace_extension(".thumb");
    const uint32_t tag_new = 0x11223344u, tag_old = 0x55667788u;
    std::vector<uint8_t> blob(64, 0);
    std::memcpy(&blob[60], &tag_new, 4);  // a blob ends in its tag
    cvx_test::write_file(pst, blob);
    std::vector<uint32_t> px(128 * 96);
    // The blob on disk carries tag_new in each row. A tagged thumbnail is shown only if its tag
    // matches, and an untagged one is let through. In the two "killed" rows the temporary wins
    // only when its own tag is the blob's; otherwise it is dropped and the file in place stays.
    const struct {
        const char* name;
        std::vector<uint8_t> in_place, temporary;  // empty: no such file
        uint32_t shown;                            // 0: no thumbnail; else the colour shown
        bool in_place_after;
    } rows[] = {
        {"its own thumbnail", thumb_bytes(0xFF0000FFu, &tag_new), {}, 0xFF0000FF, true},
        {"another save's thumbnail", thumb_bytes(0xFF00FF00u, &tag_old), {}, 0, true},
        {"an old untagged thumbnail", thumb_bytes(0xFFFF0000u, nullptr), {}, 0xFFFF0000, true},
        {"killed between the renames", thumb_bytes(0xFF00FF00u, &tag_old), thumb_bytes(0xFF0000FFu, &tag_new),
         0xFF0000FF, true},
        {"killed before the blob's rename", thumb_bytes(0xFF0000FFu, &tag_new), thumb_bytes(0xFF00FF00u, &tag_old),
         0xFF0000FF, true},
    };
    // A killed save's thumbnail temporary carries the id of a process that is gone.
    const std::string gone = std::to_string(cvx_test::dead_pid());
    // Temporaries are named after the final file, then the process id, then a suffix. The id is
    // how a later start tells a dead save from one in progress.
    const std::string thumb_tmp = thumb.string() + "." + gone + ".5a5a5a.tmp";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows share one set of paths, so both files are put back to the row's state before
        // the start that settles them.
        cvx_test::write_file(thumb, r.in_place);
        fs::remove(thumb_tmp);
        if (!r.temporary.empty()) cvx_test::write_file(thumb_tmp, r.temporary);
        // A reader never opens a temporary; the next start settles it.
        savestate_configure(S.c_str(), 1, 0x80010000u, "openbios", 0);
        const int ok = savestate_read_thumb(2, px.data(), 128, 96);
        EXPECT_EQ(ok, r.shown ? 1 : 0);
        // One pixel is enough because thumb_bytes fills the picture with a single colour. On a
        // refusal the buffer may still hold the previous row's pixels, so it is not looked at.
        if (r.shown) EXPECT_EQ(px[0], r.shown);
        EXPECT_FALSE(fs::exists(thumb_tmp)) << "the start settles the temporary";
    }
    // A new configuration sweeps what an unfinished save left, once it is older than any save
    // takes, and never what a copy still running is writing.
    const struct {
        // Two conditions must both hold for a sweep: the file is old and no live process owns it.
        // At 900 seconds the dead process's file and the one without an id go; at 5 seconds the
        // dead one stays, and this process's own files stay even at 900.
        std::string name;
        int age_seconds;
        bool swept;
    } temporaries[] = {
        {pst.string() + "." + gone + ".0a.tmp", 900, true},
        {pst.string() + ".tmp", 900, true},
        {pst.string() + "." + gone + ".0b.tmp", 5, false},
        {pst.string() + "." + std::to_string(::getpid()) + ".0c.tmp", 900, false},
        {thumb.string() + "." + std::to_string(::getpid()) + ".0d.tmp", 900, false},
    };
    for (const auto& t : temporaries) {
        cvx_test::write_file(t.name, {1, 2, 3});
        // The files were written a moment ago, so their times are set back to give them an age.
        fs::last_write_time(t.name, fs::file_time_type::clock::now() - std::chrono::seconds(t.age_seconds));
    }
    // Fresh, yet settled at once, because its tag matches the blob. The thumbnail in place has
    // that tag too after the last row, so only the new colour can show that the move took place.
    cvx_test::write_file(thumb_tmp, thumb_bytes(0xFF123456u, &tag_new));
    savestate_configure(S.c_str(), 1, 0x80010000u, "openbios", 0);
    for (const auto& t : temporaries) EXPECT_EQ(fs::exists(t.name), !t.swept) << t.name;
    EXPECT_FALSE(fs::exists(thumb_tmp));
    ASSERT_EQ(savestate_read_thumb(2, px.data(), 128, 96), 1);
    EXPECT_EQ(px[0], 0xFF123456u) << "the finished save's thumbnail was moved into place";
}

}  // namespace
