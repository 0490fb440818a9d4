/*
 * Drives the memory-card code two ways: through card commands clocked over the serial port with
 * transfer(), and through the memcard_* host calls, with the card file on disk as the final
 * witness. Command builders make whole write and read exchanges, and the tests check replies by
 * byte position. A write that ends in 0x47 must have reached the file, while one that ends in 0x4E
 * must leave it untouched. Every test starts from two cards created in its own temporary folder,
 * so what one test does to a card or binding does not carry over to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "sio/memcard.h"
#include "sio/sio_diag.h"
#include "sio_test_util.h"

using namespace sio_test;
namespace fs = std::filesystem;

namespace {

// Builds the full 138-byte write exchange: 6 bytes of header and frame number, 128 of data, the
// checksum, then 3 zero bytes that clock out the card's closing replies, the last of which is the
// result. The checksum is the XOR of both frame-number bytes and all the data; a checksum_delta
// other than 0 spoils it on purpose.
std::vector<uint8_t> write_command(uint16_t frame, const uint8_t data[128], int checksum_delta) {
    std::vector<uint8_t> b = {0x81, 0x57, 0x00, 0x00, static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame)};
    uint8_t sum = static_cast<uint8_t>((frame >> 8) ^ (frame & 0xFF));
    for (int i = 0; i < 128; ++i) {
        b.push_back(data[i]);
        sum ^= data[i];
    }
    b.push_back(static_cast<uint8_t>(sum + checksum_delta));
    b.insert(b.end(), {0x00, 0x00, 0x00});
    return b;
}

// Builds a 140-byte read exchange. The zeros after the frame number only clock replies out: frame
// data comes back at reply indexes 10 to 137, the checksum at 138 and the end byte at 139, which
// is why the tests use those positions.
std::vector<uint8_t> read_command(uint16_t frame) {
    std::vector<uint8_t> b = {0x81, 0x52, 0x00, 0x00, static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame)};
    b.resize(140, 0x00);
    return b;
}

// Finds temporary files that a save left behind, by the ".tmp." in their names. It looks only at
// the folder's own entries, not in subfolders.
std::vector<std::string> leftovers(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp.") != std::string::npos) names.push_back(e.path().string());
    return names;
}

// Boots the machine before the cards are loaded, then creates both cards in a new folder. A failed
// ASSERT in SetUp keeps the test body from running, so the tests may rely on card1 being set.
class Memcard : public ::testing::Test {
protected:
    void SetUp() override {
        boot();
        ASSERT_EQ(memcard_init(tmp.path().c_str()), 0);
        card1 = tmp / "card1.mcd";
    }
    cvx_test::TempDir tmp;
    fs::path card1;
};

TEST_F(Memcard, FreshCardMatchesThePublishedLayout) {
    ASSERT_EQ(fs::file_size(card1), 131072u);
    ASSERT_TRUE(fs::exists(tmp / "card2.mcd"));
    std::string out;
    const std::string cmd = "python3 " CVX_SOURCE_DIR "/tests/sio/check_memcard.py " + card1.string();
    EXPECT_EQ(cvx_test::run_command(cmd, &out), 0) << out;
    const auto img = cvx_test::read_file(card1);
    // The last byte of a header or directory frame is the XOR of the 127 before it. In frame 0
    // only 'M' and 'C' count: 0x4D ^ 0x43 = 0x0E.
    EXPECT_EQ(img[127], 0x0E);
    EXPECT_EQ(img[128 + 127], 0xA0);
    EXPECT_EQ(img[16 * 128 + 127], 0x00);
    EXPECT_EQ(img[8192], 0xFF);
    // Frame 63, the last of the first block, must repeat the header frame byte for byte.
    EXPECT_EQ(std::memcmp(img.data(), img.data() + 63 * 128, 128), 0);
}

TEST_F(Memcard, FrameWriteChangesExactlyThatFrame) {
    const auto before = cvx_test::read_file(card1);
    fs::copy_file(card1, tmp / "before.mcd");
    uint8_t data[128];
    // Complementing each old byte makes all 128 differ, so cmp -l, which prints one line per
    // differing byte, must print exactly 128. Data that happened to match the old contents would
    // lower that count.
    for (int i = 0; i < 128; ++i) data[i] = static_cast<uint8_t>(~before[5 * 128 + i]);
    const auto x = transfer(0, write_command(5, data, 0));
    ASSERT_EQ(x.size(), 138u);
    EXPECT_EQ(x[1].reply, 0x08) << "FLAG of a new card";
    EXPECT_EQ(x.back().reply, 0x47);
    EXPECT_FALSE(x.back().ack);
    for (size_t i = 0; i + 1 < x.size(); ++i) EXPECT_TRUE(x[i].ack) << i;

    std::string out;
    cvx_test::run_command("cmp -l " + (tmp / "before.mcd").string() + " " + card1.string(), &out);
    size_t lines = 0, pos = 0;
    while ((pos = out.find('\n', pos)) != std::string::npos) ++lines, ++pos;
    EXPECT_EQ(lines, 128u);
    const auto after = cvx_test::read_file(card1);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // Frame 5 covers bytes 640 to 767; everything outside that range has to equal the earlier
        // image.
        const uint8_t want = (i >= 5 * 128 && i < 6 * 128) ? data[i - 5 * 128] : before[i];
        ASSERT_EQ(after[i], want) << i;
    }
    EXPECT_TRUE(leftovers(tmp.path()).empty());

    const auto r = transfer(0, read_command(5));
    ASSERT_EQ(r.size(), 140u);
    EXPECT_EQ(r[1].reply, 0x00) << "FLAG cleared by the write";
    for (int i = 0; i < 128; ++i) ASSERT_EQ(r[10 + i].reply, data[i]);
    EXPECT_EQ(r[139].reply, 0x47);
}

TEST_F(Memcard, BadChecksumAnswers4EAndLeavesTheFile) {
    const auto before = cvx_test::read_file(card1);
    uint8_t data[128];
    std::memset(data, 0x33, sizeof data);
    const auto x = transfer(0, write_command(5, data, 1));
    EXPECT_EQ(x.back().reply, 0x4E);
    EXPECT_EQ(cvx_test::read_file(card1), before);
    // The refused write still clears the FLAG: the next command answers 0x00, not the 0x08 of a
    // new card.
    EXPECT_EQ(transfer(0, {0x81, 0x53})[1].reply, 0x00);
}

TEST_F(Memcard, ReadOfFrameBeyondTheCard) {
    const auto r = transfer(0, read_command(0x400));
    for (int i = 0; i < 128; ++i) ASSERT_EQ(r[10 + i].reply, 0xFF);
    // The checksum still adds up for a frame that does not exist: 0x04 ^ 0x00 from the frame
    // number, and 128 bytes of 0xFF cancel out in pairs, leaving 0x04. The end byte is 0xFF, not
    // 0x47, so a caller can tell that no frame was read.
    EXPECT_EQ(r[138].reply, 0x04);
    EXPECT_EQ(r[139].reply, 0xFF);
}

TEST_F(Memcard, GetIdAndAbsentCard) {
    const auto x = transfer(0, {0x81, 0x53, 0, 0, 0, 0, 0, 0});
    // The last four replies give the card's size, high byte first: 0x0400 frames of 0x0080 bytes,
    // which is 1024 * 128 = 131072, the size of the file.
    EXPECT_EQ(replies(x), (std::vector<uint8_t>{0xFF, 0x08, 0x5A, 0x5D, 0x04, 0x00, 0x00, 0x80}));
    EXPECT_EQ(acks(x), (std::vector<bool>{true, true, true, true, true, true, true, false}));
    ASSERT_EQ(memcard_rebind_path(1, ""), 0);
    // Both counters are taken as differences, since earlier exchanges have already moved them.
    // Selecting an absent card counts as a probe but not as an acknowledged one.
    const uint32_t probes = sio_get_mc_probe_count(), acked = sio_get_mc_ack_count();
    const auto y = transfer(1, {0x81, 0x53});
    EXPECT_FALSE(y[0].ack);
    EXPECT_EQ(sio_get_mc_probe_count(), probes + 1);
    EXPECT_EQ(sio_get_mc_ack_count(), acked);
}

TEST_F(Memcard, CardsReplacedDuringAReadGiveFFBytes) {
    const std::vector<uint8_t> cmd = read_command(0);
    ctrl(0x1003);
    std::vector<uint8_t> rep;
    // The bytes are sent by hand because the replacement has to fall inside one exchange, after
    // four bytes have gone out and before the frame number does. From there on the read must not
    // deliver data from either the old or the new card.
    for (size_t i = 0; i < cmd.size(); ++i) {
        if (i == 4) sio_cards_replaced();
        psx_write_byte(0x1F801040, cmd[i]);
        psx_advance_cycles(1258);
        rep.push_back(psx_read_byte(0x1F801040));
        i_stat = 0;
        ctrl(0x1013);
    }
    ctrl(0);
    EXPECT_EQ(rep[10], 0xFF);
    EXPECT_EQ(rep[139], 0xFF);
}

TEST_F(Memcard, ReplacedCardsAnswerAsNewlyInsertedUntilTheNextWrite) {
    uint8_t data[128] = {};
    ASSERT_EQ(transfer(0, write_command(5, data, 0)).back().reply, 0x47);
    ASSERT_EQ(transfer(0, {0x81, 0x53})[1].reply, 0x00) << "FLAG cleared by the write";
    sio_cards_replaced();  // a replay's cards go in, or the player's come back
    EXPECT_EQ(transfer(0, {0x81, 0x53})[1].reply, 0x08);
    EXPECT_EQ(sio_card_flag(1) & 0x08, 0x08);
    ASSERT_EQ(transfer(0, write_command(5, data, 0)).back().reply, 0x47);
    EXPECT_EQ(transfer(0, {0x81, 0x53})[1].reply, 0x00);
}

// Another program saves to the card file while this run has nothing unsaved: the frame command
// that finds it ends as on a card just inserted (a write is not made, a read gives no frame), the
// next commands answer FLAG 08, and the card then reads as the other program left it.
TEST_F(Memcard, CardChangedByAnotherProgramAnswersAsNewlyInserted) {
    // Both rounds share one card file. The write at the top of each round saves the card and
    // clears the FLAG, so the round starts with nothing unsaved and a 0x08 seen later can only
    // come from the other program's change.
    for (const bool writing : {true, false}) {
        SCOPED_TRACE(writing ? "write" : "read");
        uint8_t data[128] = {};
        ASSERT_EQ(transfer(0, write_command(5, data, 0)).back().reply, 0x47);
        ASSERT_EQ(transfer(0, {0x81, 0x53})[1].reply, 0x00) << "FLAG cleared by the write";
        std::vector<uint8_t> other = cvx_test::read_file(card1);
        other[2 * 128 + 0] = 0x51;
        // The marker differs between rounds, so a frame left in memory from the first round cannot
        // pass for the second one's. Data byte 10 comes back as reply 10 + 10 = 20.
        other[2 * 128 + 10] = writing ? 'W' : 'R';
        cvx_test::write_file(tmp / "other.mcd", other);
        // The rename puts a different file in place of the card in one step, so the card file is
        // never seen half written.
        fs::rename(tmp / "other.mcd", card1);

        std::fill(std::begin(data), std::end(data), 0x77);
        if (writing) {
            // The checksum is right here; 0x4E comes from the changed file alone.
            EXPECT_EQ(transfer(0, write_command(2, data, 0)).back().reply, 0x4E);
        } else {
            const std::vector<uint8_t> rep = replies(transfer(0, read_command(2)));
            EXPECT_EQ(rep[10], 0xFF);
            EXPECT_EQ(rep[139], 0xFF);
        }
        EXPECT_EQ(cvx_test::read_file(card1), other) << "the other program's frames are kept";
        EXPECT_EQ(transfer(0, {0x81, 0x53})[1].reply, 0x08);
        const std::vector<uint8_t> rep = replies(transfer(0, read_command(2)));
        // Reading does not clear the FLAG: it is still 0x08 after the ID command and during this
        // read. Only a write clears it.
        EXPECT_EQ(rep[1], 0x08);
        EXPECT_EQ(rep[10], 0x51);
        EXPECT_EQ(rep[20], writing ? 'W' : 'R');
        EXPECT_EQ(rep[139], 0x47);
    }
}

// The game is told the write failed, so the write is taken back out of the card: the next read
// gives the frame as the file holds it, and no later save writes it.
TEST_F(Memcard, FailedFlushTakesTheWriteBackAndLeavesNoTemporary) {
    // A card bound below a plain file cannot be published anywhere.
    const auto original = cvx_test::read_file(card1);
    cvx_test::write_file(tmp / "blocker", {1, 2, 3});
    const std::string bad = (tmp / "blocker" / "card.mcd").string();
    ASSERT_EQ(memcard_rebind_path(0, bad.c_str()), 0);
    uint8_t data[128] = {};
    const auto x = transfer(0, write_command(7, data, 0));
    EXPECT_EQ(x.back().reply, 0x4E);
    EXPECT_EQ(memcard_last_flush_result(0), -1);
    EXPECT_TRUE(leftovers(tmp.path()).empty());
    EXPECT_EQ(cvx_test::read_file(card1), original);
    uint8_t f[128];
    ASSERT_EQ(memcard_read_sector(0, 7, f), 0);
    // Frame 7 is a directory frame, which starts with 0xA0 on a formatted card. The refused write
    // was all zeros, so 0xA0 shows that it was undone.
    EXPECT_EQ(f[0], 0xA0) << "the card in memory is the file's again";
    // Starts at 1 so that the check passes only if the call really stores 0.
    int32_t dirty = 1;
    memcard_debug_info(0, nullptr, 0, nullptr, nullptr, &dirty);
    EXPECT_EQ(dirty, 0);
}

TEST_F(Memcard, OverLongPathIsRefusedNotTruncated) {
    const std::string longpath = (tmp.path() / std::string(MEMCARD_PATH_MAX + 100, 'a')).string();
    EXPECT_EQ(memcard_rebind_path(0, longpath.c_str()), -1);
    EXPECT_EQ(memcard_rebind_paths(longpath.c_str(), nullptr), -1);
    char path[MEMCARD_PATH_MAX] = {};
    memcard_debug_info(0, path, sizeof path, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(path), card1.string());
    cvx_test::TempDir other;
    const std::string deep = (other.path() / std::string(MEMCARD_PATH_MAX, 'b')).string();
    const MemcardSlotSpec specs[2] = {{nullptr, 1}, {nullptr, 0}};
    EXPECT_EQ(memcard_init_slots(deep.c_str(), specs), -1);
    EXPECT_EQ(memcard_is_present(0), 0);
    // Short components that add up past the limit, or a folder that fits while its card paths
    // do not: refused with nothing created.
    for (size_t extra : {size_t{MEMCARD_PATH_MAX + 100}, MEMCARD_PATH_MAX - 5 - other.path().string().size()}) {
        // Adds components of ten characters, then pads with 'e' to the exact length, so no single
        // name is too long and only the total can be refused. In the second case the folder is
        // MEMCARD_PATH_MAX - 5 long: it fits, but the ten characters of "/card1.mcd" do not.
        std::string tree = other.path().string();
        while (tree.size() + 10 < other.path().string().size() + extra) tree += "/d12345678";
        tree.resize(other.path().string().size() + extra, 'e');
        EXPECT_EQ(memcard_init_slots(tree.c_str(), specs), -1) << tree.size();
        EXPECT_TRUE(std::filesystem::is_empty(other.path())) << tree.size();
    }
}

// An install folder of 1,015 characters (parents of 200) is an ordinary place for the default
// cards: both load there and a save lands in card1.mcd of that folder, whole.
TEST_F(Memcard, DefaultCardsOfALongFolderLoadAndSaveThere) {
    cvx_test::TempDir other;
    std::string folder = other.path().string();
    while (folder.size() + 201 < 1015) folder += "/" + std::string(200, 'f');
    // The last component fills what remains, less one for its slash. The loop above stops only
    // when at most 200 characters are left for the name, so it stays within the usual limit for a
    // file name.
    folder += "/" + std::string(1015 - folder.size() - 1, 'g');
    ASSERT_EQ(folder.size(), 1015u);
    ASSERT_EQ(memcard_init(folder.c_str()), 0);
    ASSERT_EQ(memcard_is_present(0), 1);
    ASSERT_EQ(memcard_is_present(1), 1);
    uint8_t data[128];
    std::memset(data, 0x3C, sizeof data);
    ASSERT_EQ(memcard_write_sector(0, 70, data), 0);
    memcard_flush(0);
    ASSERT_EQ(memcard_last_flush_result(0), 0);
    const auto card = cvx_test::read_file(folder + "/card1.mcd");
    ASSERT_EQ(card.size(), 131072u);
    EXPECT_TRUE(std::equal(data, data + 128, card.begin() + 70 * 128));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/card2.mcd"));
    char path[MEMCARD_PATH_MAX] = {};
    EXPECT_EQ(memcard_debug_info(0, path, sizeof path, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(path), folder + "/card1.mcd");
    // A buffer too small for it gets no path rather than a cut one naming another file.
    char small[1024];
    // Filled with 'x' so that an empty result proves the call wrote the terminator. The path is
    // 1015 + 10 = 1025 characters, too long for 1024 bytes.
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(memcard_debug_info(0, small, sizeof small, nullptr, nullptr, nullptr), -2);
    EXPECT_STREQ(small, "");
}

TEST_F(Memcard, ExtensionBytesAreCarriedThrough) {
    auto img = cvx_test::read_file(card1);
    std::vector<uint8_t> withext = img;
    for (int i = 0; i < 100; ++i) withext.push_back(static_cast<uint8_t>(i));
    cvx_test::write_file(card1, withext);
    // The file was changed behind the card's back, so it is loaded again; the save below must then
    // write the 100 extra bytes back after the card's own 131072.
    ASSERT_EQ(memcard_reload_bound(), 0);
    uint8_t data[128];
    std::memset(data, 0x5A, sizeof data);
    ASSERT_EQ(memcard_write_sector(0, 70, data), 0);
    memcard_flush(0);
    ASSERT_EQ(memcard_last_flush_result(0), 0);
    const auto after = cvx_test::read_file(card1);
    ASSERT_EQ(after.size(), 131072u + 100u);
    EXPECT_TRUE(std::equal(withext.begin() + 131072, withext.end(), after.begin() + 131072));

    // Leaves 131073 bytes after the card, one more than a whole card image. Loading and writing a
    // frame in memory still succeed; it is the flush that refuses with -2 and leaves the file as
    // it was.
    withext.resize(131072 + 131073, 0x11);
    cvx_test::write_file(card1, withext);
    ASSERT_EQ(memcard_reload_bound(), 0);
    ASSERT_EQ(memcard_write_sector(0, 70, data), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), -2);
    EXPECT_EQ(cvx_test::read_file(card1), withext);
    // Frames run from 0 to 1023, so 1024 is the first one past the end.
    EXPECT_EQ(memcard_write_sector(0, 1024, data), -1);
}

TEST_F(Memcard, SummaryCountsUsedBlocks) {
    auto img = cvx_test::read_file(card1);
    // Bytes 128 and 256 open directory frames 1 and 2, which describe the first two blocks. Their
    // checksums are left unadjusted, and the summary still counts both as used.
    img[128] = 0x51;
    img[256] = 0x52;
    const fs::path p = tmp / "s.mcd";
    cvx_test::write_file(p, img);
    MemcardSummary s{};
    ASSERT_EQ(memcard_summary_path(p.c_str(), &s), 0);
    EXPECT_EQ(s.formatted, 1);
    EXPECT_EQ(s.used_blocks, 2);
    EXPECT_EQ(s.total_blocks, 15);
    EXPECT_EQ(s.in_use[0] + s.in_use[1], 2);
    EXPECT_EQ(s.in_use[2], 0);
}

TEST_F(Memcard, ReplayHoldsThePlayersCardsAside) {
    std::vector<uint8_t> images(2 * 131072, 0x77);
    // The second argument is a mask of slots: 2 has only bit 1 set, so slot 1 gets its image and
    // slot 0 reads as empty, although the buffer holds an image for each.
    ASSERT_EQ(memcard_replay_begin(images.data(), 2), 0);
    EXPECT_EQ(memcard_is_present(0), 0);
    uint8_t f[128];
    ASSERT_EQ(memcard_read_sector(1, 0, f), 0);
    EXPECT_EQ(f[0], 0x77);
    memcard_replay_end();
    ASSERT_EQ(memcard_read_sector(0, 0, f), 0);
    EXPECT_EQ(f[0], 'M');
}

}  // namespace
