// Card files the player's machine makes awkward: unreadable, short, a folder, in a missing or
// read-only folder, left-over temporaries of killed saves. A card that exists is never replaced
// by a fresh one; each problem is said once on the host with the path, and the slot then
// behaves as if no card were inserted.
#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/lock_file.h"
#include "sio/memcard.h"
#include "sio_test_util.h"

namespace {

namespace fs = std::filesystem;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::vector<uint8_t> card_with_save() {
    std::vector<uint8_t> img(MEMCARD_IMAGE_BYTES);
    memcard_format(img.data());
    img[128] = 0x51;  // block 1 in use
    img[8192] = 0x53;
    return img;
}

// Binds slot 1 alone to `path` and answers what the host was told.
std::string bind_slot1(const std::string& path) {
    const MemcardSlotSpec specs[2] = {{path.c_str(), 1}, {nullptr, 0}};
    ::testing::internal::CaptureStderr();
    memcard_init_slots(nullptr, specs);
    return ::testing::internal::GetCapturedStderr();
}

class MemcardFiles : public ::testing::Test {
protected:
    void SetUp() override { sio_test::boot(); }
    void TearDown() override {
        const MemcardSlotSpec none[2] = {{nullptr, 0}, {nullptr, 0}};
        memcard_init_slots(nullptr, none);
    }
    cvx_test::TempDir tmp;
};

// The player cannot read their own card (mode 0200): the save on it must survive. Tests run as
// root, who reads anything, so the load runs in a child that has dropped to an ordinary user.
TEST_F(MemcardFiles, UnreadableCardIsReportedNeverReformatted) {
    const fs::path dir = tmp / "cards";
    fs::create_directories(dir);
    const fs::path card = dir / "card1.mcd";
    const auto save = card_with_save();
    cvx_test::write_file(card, save);
    const uid_t nobody = 65534;
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(dir.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(card.c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(::chmod(card.c_str(), 0200), 0);
    const fs::path log = tmp / "stderr.txt";
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::FILE* out = std::freopen(log.c_str(), "w", stderr);
        if (!out) ::_exit(3);
        if (root && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(4);
        const MemcardSlotSpec specs[2] = {{nullptr, 1}, {nullptr, 0}};
        memcard_init_slots(dir.c_str(), specs);
        uint8_t frame[128] = {};
        const int wrote = memcard_write_sector(0, 1, frame);
        memcard_flush_all();
        std::fflush(stderr);
        ::_exit(memcard_is_present(0) == 0 && wrote == -1 ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the slot must behave as having no card";
    ASSERT_EQ(::chmod(card.c_str(), 0600), 0);
    EXPECT_EQ(cvx_test::read_file(card), save) << "the unreadable card was replaced";
    const auto said = cvx_test::read_file(log);
    const std::string text(said.begin(), said.end());
    EXPECT_EQ(count(text, "corvantix: memory card " + card.string() + ": cannot be read (Permission denied)"), 1u)
        << text;
}

// Each awkward card path leaves the slot empty, keeps whatever is there and is said once.
TEST_F(MemcardFiles, AwkwardCardPathsAreSaidOnceAndLeaveTheSlotEmpty) {
    cvx_test::write_file(tmp / "blocker", {1});
    fs::create_directories(tmp / "folder.mcd");
    const struct {
        std::string name;
        int size;  // bytes of an existing card file; -1: none made here
        std::string says;
    } cases[] = {
        {"empty.mcd", 0, "is 0 bytes, shorter than a card (131072)"},
        {"4k.mcd", 4096, "is 4096 bytes, shorter than a card (131072)"},
        {"almost.mcd", 131071, "is 131071 bytes, shorter than a card (131072)"},
        {"folder.mcd", -1, "is not a regular file"},
        {"missing/card.mcd", -1, "cannot create a new card (cannot create "},
        {"blocker/card.mcd", -1, "cannot create a new card (cannot create "},
        {std::string(MEMCARD_PATH_MAX, 'a') + ".mcd", -1, "the path is too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const fs::path p = tmp / c.name;
        std::vector<uint8_t> bytes(c.size > 0 ? c.size : 0, 0x5A);
        if (c.size >= 0) cvx_test::write_file(p, bytes);
        const std::string said = bind_slot1(p.string());
        EXPECT_EQ(count(said, "corvantix: memory card " + p.string() + ": " + c.says), 1u) << said;
        EXPECT_EQ(count(said, "corvantix: memory card"), 1u) << said;
        EXPECT_EQ(memcard_is_present(0), 0);
        uint8_t frame[128] = {};
        EXPECT_EQ(memcard_write_sector(0, 1, frame), -1);
        if (c.size >= 0) EXPECT_EQ(cvx_test::read_file(p), bytes) << "the short card was changed";
        std::error_code ec;
        if (c.size < 0) EXPECT_FALSE(fs::is_regular_file(p, ec));
    }
    // A missing card in an existing folder is the one case that makes a card.
    const std::string said = bind_slot1((tmp / "new.mcd").string());
    EXPECT_EQ(said, "");
    EXPECT_EQ(memcard_is_present(0), 1);
    EXPECT_EQ(fs::file_size(tmp / "new.mcd"), MEMCARD_IMAGE_BYTES);
}

// A save that cannot reach the file (a folder turned read-only, a full disk) keeps the old card
// and is said once, not at every save; after a good save the next failure is said again.
TEST_F(MemcardFiles, FailedSavesAreSaidOncePerRun) {
    const fs::path good = tmp / "card1.mcd";
    ASSERT_EQ(bind_slot1(good.string()), "");
    cvx_test::write_file(tmp / "blocker", {1});
    const std::string bad = (tmp / "blocker" / "card1.mcd").string();
    ASSERT_EQ(memcard_rebind_path(0, bad.c_str()), 0);
    uint8_t frame[128] = {};
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(memcard_write_sector(0, 1, frame), 0);
        memcard_flush(0);
        EXPECT_EQ(memcard_last_flush_result(0), -1);
    }
    ASSERT_EQ(memcard_rebind_path(0, good.c_str()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), -1) << "the failed writes were taken back: nothing left to save";
    ASSERT_EQ(memcard_write_sector(0, 1, frame), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    ASSERT_EQ(memcard_rebind_path(0, bad.c_str()), 0);
    ASSERT_EQ(memcard_write_sector(0, 1, frame), 0);
    memcard_flush(0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, "corvantix: memory card " + bad + ": save failed (cannot create " + bad + "." + std::to_string(::getpid()) + "."), 2u)
        << said;
    EXPECT_NE(said.find("Not a directory); the card file keeps its previous contents"), std::string::npos) << said;
}

// Another copy of the program saves to the card (its file replaced whole, as every save does).
void save_from_another_copy(const fs::path& card, const std::vector<uint8_t>& image) {
    cvx_test::write_file(card.string() + ".other", image);
    fs::rename(card.string() + ".other", card);
}

std::vector<uint8_t> dir_frame(uint8_t state, const char* name) {
    std::vector<uint8_t> f(128, 0);
    f[0] = state;
    f[8] = f[9] = 0xFF;
    std::memcpy(f.data() + 10, name, std::strlen(name));
    for (int i = 0; i < 127; ++i) f[127] ^= f[static_cast<size_t>(i)];
    return f;
}

// A card another copy saved to is taken at the start of this run's next request while this run
// has nothing unsaved, so both copies' saves stay. A frame write laid over a copy's save made
// since this run read the card is not made: the card is read again and the caller is told, so
// the game is shown a new card. A whole-card write (the end of the run) that meets such a change
// while this run has changes of its own keeps the other copy's card and names each save it loses
// to the player, once per save.
TEST_F(MemcardFiles, ACardSavedByAnotherCopyIsReadAgainOrEachLostSaveIsNamed) {
    const fs::path card = tmp / "card1.mcd";
    ASSERT_EQ(bind_slot1(card.string()), "");
    std::vector<std::string> notices;
    static std::vector<std::string>* s_notices;
    s_notices = &notices;
    memcard_set_notice([](uint32_t, const char* text) { s_notices->push_back(text); });

    save_from_another_copy(card, card_with_save());
    ::testing::internal::CaptureStderr();
    uint8_t got[128] = {};
    ASSERT_EQ(memcard_read_sector(0, 1, got), 0);
    EXPECT_EQ(got[0], 0xA0) << "within a request, frames come from the card as this run read it";
    const uint32_t changes = memcard_outside_change_count();
    EXPECT_EQ(memcard_refresh(0), 1);
    EXPECT_EQ(memcard_refresh(0), 0) << "taken once";
    EXPECT_EQ(memcard_outside_change_count(), changes + 1);
    ASSERT_EQ(memcard_read_sector(0, 1, got), 0);
    EXPECT_EQ(got[0], 0x51) << "the other copy's save is seen";
    const std::vector<uint8_t> mine = dir_frame(0x51, "BESLES-00001MINE");
    ASSERT_EQ(memcard_write_sector(0, 2, mine.data()), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, "the card file was changed by another program (another run from the same folder?) while "
                          "this run had nothing unsaved; read it again"),
              1u)
        << said;
    std::vector<uint8_t> file = cvx_test::read_file(card);
    ASSERT_EQ(file.size(), size_t{MEMCARD_IMAGE_BYTES});
    EXPECT_EQ(file[128], 0x51);
    EXPECT_EQ(file[8192], 0x53);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 256, file.begin() + 384), mine);

    // A frame written on the card as this run read it, after the other copy saved again: the
    // write is not made, and this run's card is the file's again.
    std::vector<uint8_t> other = file;
    other[64 * 128 * 5] = 0x42;
    save_from_another_copy(card, other);
    const uint8_t data[128] = {7};
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(memcard_write_sector(0, 64 * 2, data), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_CHANGED_ELSEWHERE);
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, "the card file was changed by another program (another run from the same folder?) while "
                          "this run was saving; the write of frame 128 was not made, the card was read again"),
              1u)
        << said;
    EXPECT_EQ(cvx_test::read_file(card), other);
    ASSERT_EQ(memcard_read_sector(0, 64 * 2, got), 0);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 128), std::vector<uint8_t>(other.begin() + 64 * 128 * 2,
                                                                        other.begin() + 64 * 128 * 2 + 128));
    // Written again on the card as it now is, it goes on beside the other copy's change.
    ASSERT_EQ(memcard_write_sector(0, 64 * 2, data), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    file = cvx_test::read_file(card);
    EXPECT_EQ(file[64 * 128 * 5], 0x42);
    EXPECT_EQ(file[64 * 128 * 2], 7);
    EXPECT_TRUE(notices.empty());
    other = file;
    other[64 * 128 * 6] = 0x43;

    // A change of this run's own is not yet on the file when the other copy saves, and this run
    // ends: refused and named.
    ::testing::internal::CaptureStderr();
    const struct {
        uint32_t frame;
        const char* named;  // the save newly named, or null
    } writes[] = {
        {64 * 2 + 1, "the save \"BESLES-00001MINE\" (block 2)"},
        {64 * 2 + 2, nullptr},
        {64 * 2 + 1, "the save \"BESLES-00001MINE\" (block 2)"},  // the same save written again
        {2, nullptr},                                             // its directory entry
        {64 * 4, "the save in block 4"},
    };
    bool first = true;
    for (const auto& w : writes) {
        SCOPED_TRACE(w.frame);
        const size_t before = notices.size();
        ASSERT_EQ(memcard_write_sector(0, w.frame, data), 0);
        if (first) save_from_another_copy(card, other);
        first = false;
        memcard_flush_all();
        EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_CHANGED_ELSEWHERE);
        if (w.named) {
            ASSERT_EQ(notices.size(), before + 1);
            EXPECT_EQ(notices.back(), "Memory card card1.mcd: save failed: " + std::string(w.named) +
                                          " was not written, because the card file was changed by another program "
                                          "(another run from the same folder?) since this run read it and this run "
                                          "has changes of its own not yet saved; that program's saves are kept");
        } else {
            EXPECT_EQ(notices.size(), before);
        }
    }
    said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, ": save failed: "), 3u) << said;
    EXPECT_EQ(cvx_test::read_file(card), other) << "the other copy's card is kept";
    memcard_set_notice(nullptr);
}

// Two copies saving at once: a save made while the other copy holds the card's lock (it is
// publishing) waits for it, then finds the other copy's file and does not write over it.
TEST_F(MemcardFiles, ASaveWhileAnotherCopyPublishesWaitsAndFindsItsFile) {
    const fs::path card = tmp / "card1.mcd";
    ASSERT_EQ(bind_slot1(card.string()), "");
    cvx::platform::HeldLock other;
    ASSERT_EQ(other.acquire(card.string() + ".lock"), cvx::platform::HeldLock::Result::kHeld);
    const uint8_t data[128] = {5};
    ASSERT_EQ(memcard_write_sector(0, 64 * 2, data), 0);
    ::testing::internal::CaptureStderr();
    std::thread saver([] { memcard_flush(0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<uint8_t> theirs = card_with_save();
    const fs::path made = card.string() + ".other";
    cvx_test::write_file(made, theirs);
    fs::rename(made, card);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    other.release();
    saver.join();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(memcard_last_flush_result(0), MEMCARD_FLUSH_CHANGED_ELSEWHERE) << said;
    EXPECT_EQ(cvx_test::read_file(card), theirs) << "the other copy's save is kept";
    uint8_t got[128] = {};
    ASSERT_EQ(memcard_read_sector(0, 1, got), 0);
    EXPECT_EQ(got[0], theirs[128]) << "this run's card is the other copy's now";
}

// A save keeps who may read the card: the card's own mode, less the write bits of group and
// others (as every file the program writes); a card the program makes takes the usual mode of a
// new file, never one narrower than the player's other files.
TEST_F(MemcardFiles, ASaveKeepsTheCardsMode) {
    const mode_t old_umask = ::umask(022);
    const struct {
        int before;  // -1: no card file yet, the program makes it
        mode_t after;
    } cases[] = {{-1, 0644}, {0644, 0644}, {0640, 0640}, {0600, 0600}, {0666, 0644}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const fs::path card = tmp / ("card" + std::to_string(n++) + ".mcd");
        if (c.before >= 0) {
            cvx_test::write_file(card, card_with_save());
            ASSERT_EQ(::chmod(card.c_str(), static_cast<mode_t>(c.before)), 0);
        }
        ASSERT_EQ(bind_slot1(card.string()), "");
        const uint8_t data[128] = {9};
        ASSERT_EQ(memcard_write_sector(0, 64 * 3, data), 0);
        memcard_flush(0);
        ASSERT_EQ(memcard_last_flush_result(0), 0);
        struct stat st {};
        ASSERT_EQ(::stat(card.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(cvx_test::read_file(card)[64 * 3 * 128], 9);
    }
    ::umask(old_umask);
}

// Temporaries of killed saves ("<card>.tmp.<pid>.<n>") are removed when the card is opened;
// those of a live process, of other cards and other shapes stay.
TEST_F(MemcardFiles, StaleTemporariesOfTheCardAreRemovedOnOpen) {
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), self = std::to_string(::getpid());
    // The writer's names ("<card>.<pid>.<random>.tmp"), older versions' ("<card>.tmp.<pid>.<n>") and
    // the card's lock file that a killed save left.
    const std::vector<std::string> removed = {"card1.mcd.tmp." + dead + ".0", "card1.mcd.tmp." + dead + ".31",
                                              "card1.mcd.tmp." + self + ".7", "card1.mcd." + dead + ".4f2a9c.tmp",
                                              "card1.mcd." + self + ".0b.tmp", "card1.mcd.lock",
                                              "card1.mcd.lock." + dead + ".new"};
    const std::vector<std::string> kept = {"card1.mcd.tmp.1.5", "card1.mcd.1.4f2a9c.tmp",  // pid 1 is alive
                                           "card2.mcd.tmp." + dead + ".0", "card1.mcd.tmp." + dead,
                                           "card2.mcd." + dead + ".4f2a9c.tmp", "card1.mcd." + dead + ".xyz.tmp",
                                           "card1.mcd.tmp." + dead + ".1.bak", "xcard1.mcd.tmp." + dead + ".0",
                                           "card1.mcd.bak", "card2.mcd.lock", "card1.mcd.lock.1.new"};
    for (const auto& n : removed) cvx_test::write_file(tmp / n, {1, 2});
    for (const auto& n : kept) cvx_test::write_file(tmp / n, {1, 2});
    fs::create_directories(tmp / ("card1.mcd.tmp." + dead + ".9"));  // not a file: never removed
    ASSERT_EQ(bind_slot1((tmp / "card1.mcd").string()), "");
    for (const auto& n : removed) EXPECT_FALSE(fs::exists(tmp / n)) << n;
    for (const auto& n : kept) EXPECT_TRUE(fs::exists(tmp / n)) << n;
    EXPECT_TRUE(fs::is_directory(tmp / ("card1.mcd.tmp." + dead + ".9")));
    EXPECT_EQ(memcard_is_present(0), 1);
}

// A save waits for another copy's save of the same card (it holds the card's lock) only for a
// bounded time, on the game's thread: the save then fails, is taken back and said; the next save
// while the lock is still held fails at once; once it is let go, saves land again.
TEST_F(MemcardFiles, ASaveWaitsForAHeldLockOnlyBriefly) {
    const fs::path card = tmp / "card1.mcd";
    ASSERT_EQ(bind_slot1(card.string()), "");
    const auto before = cvx_test::read_file(card);
    const pid_t holder = ::fork();
    if (holder == 0) {
        cvx::platform::HeldLock other;
        if (other.acquire(card.string() + ".lock") != cvx::platform::HeldLock::Result::kHeld) ::_exit(1);
        ::sleep(30);
        ::_exit(0);
    }
    for (int i = 0; i < 200 && !fs::exists(card.string() + ".lock"); ++i) ::usleep(10000);
    ::usleep(50000);
    const uint8_t data[128] = {0x51};
    ::testing::internal::CaptureStderr();
    double took[2];
    for (double& t : took) {
        ASSERT_EQ(memcard_write_sector(0, 1, data), 0);
        const auto start = std::chrono::steady_clock::now();
        memcard_flush(0);
        t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(memcard_last_flush_result(0), -1);
        uint8_t got[128];
        ASSERT_EQ(memcard_read_sector(0, 1, got), 0);
        EXPECT_EQ(got[0], 0xA0) << "the failed write is taken back";
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(took[0], 3.0);
    EXPECT_LT(took[1], took[0] / 4) << "a wait that ran out is not made again";
    EXPECT_EQ(count(said, "is locked by another running copy (another copy of the program is saving this card)"), 1u)
        << said;
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(cvx_test::read_file(card), before);
    ASSERT_EQ(memcard_write_sector(0, 1, data), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_EQ(cvx_test::read_file(card)[128], 0x51);
    EXPECT_FALSE(fs::exists(card.string() + ".lock")) << "the killed holder's lock file is taken and removed";
}

std::vector<std::string> g_notices;
std::vector<uint32_t> g_notice_slots;
void keep_notice(uint32_t slot, const char* text) {
    g_notices.push_back(text);
    g_notice_slots.push_back(slot);
}

// Card files the slot must refuse, or must keep saving into, and what the player is shown: a
// file longer than a card and its trailer is refused before it is read (it could never be saved
// back whole); a card that is a symbolic link keeps receiving the saves at its target and stays a
// link; a link to nothing is refused; a failed save reaches the player once.
TEST_F(MemcardFiles, LongAndLinkedCardsAndWhatThePlayerIsShown) {
    g_notices.clear();
    memcard_set_notice(keep_notice);
    std::vector<uint8_t> long_card = card_with_save();
    long_card.resize(2 * MEMCARD_IMAGE_BYTES + 1, 0xEE);
    const fs::path long_path = tmp / "long.mcd";
    cvx_test::write_file(long_path, long_card);
    std::string said = bind_slot1(long_path.string());
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_NE(said.find("memory card " + long_path.string() + ": is 262145 bytes, longer than a card (131072) and the "
                        "131072 bytes that may follow it; the slot has no card this run and the file is left alone"),
              std::string::npos)
        << said;
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].rfind("Memory card long.mcd: is 262145 bytes", 0), 0u) << g_notices[0];
    EXPECT_EQ(cvx_test::read_file(long_path), long_card);

    fs::create_directories(tmp / "store");
    cvx_test::write_file(tmp / "store" / "real.mcd", card_with_save());
    fs::create_symlink("store/real.mcd", tmp / "card1.mcd");
    EXPECT_EQ(bind_slot1((tmp / "card1.mcd").string()), "");
    ASSERT_EQ(memcard_is_present(0), 1);
    uint8_t frame[128];
    std::memset(frame, 0x77, sizeof frame);
    ASSERT_EQ(memcard_write_sector(0, 65, frame), 0);
    memcard_flush(0);
    EXPECT_EQ(memcard_last_flush_result(0), 0);
    EXPECT_TRUE(fs::is_symlink(tmp / "card1.mcd"));
    const std::vector<uint8_t> target = cvx_test::read_file(tmp / "store" / "real.mcd");
    ASSERT_EQ(target.size(), MEMCARD_IMAGE_BYTES);
    EXPECT_EQ(target[65 * 128], 0x77);
    EXPECT_EQ(target[8192], 0x53) << "the rest of the card is kept";

    fs::create_symlink("store/gone.mcd", tmp / "dangling.mcd");
    said = bind_slot1((tmp / "dangling.mcd").string());
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_NE(said.find("it is a symbolic link whose target cannot be found"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(tmp / "store" / "gone.mcd"));

    g_notices.clear();
    ASSERT_EQ(bind_slot1((tmp / "card1.mcd").string()), "");
    cvx_test::write_file(tmp / "blocker", {1});
    const std::string bad = (tmp / "blocker" / "card1.mcd").string();
    ASSERT_EQ(memcard_rebind_path(0, bad.c_str()), 0);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(memcard_write_sector(0, 1, frame), 0);
        memcard_flush(0);
    }
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(g_notices.size(), 1u);
    EXPECT_EQ(g_notices[0].rfind("Memory card card1.mcd: save failed (cannot create ", 0), 0u) << g_notices[0];
    memcard_set_notice(nullptr);
}

// Both cards refused at one start: each is told as its own slot's, so the host shows two notes
// (one would replace the other were they told as one subject).
TEST_F(MemcardFiles, EachRefusedCardIsToldAsItsOwnSlots) {
    g_notices.clear();
    g_notice_slots.clear();
    memcard_set_notice(keep_notice);
    fs::create_directories(tmp / "card1.mcd");
    fs::create_directories(tmp / "card2.mcd");
    const std::string c1 = (tmp / "card1.mcd").string(), c2 = (tmp / "card2.mcd").string();
    const MemcardSlotSpec specs[2] = {{c1.c_str(), 1}, {c2.c_str(), 1}};
    ::testing::internal::CaptureStderr();
    memcard_init_slots(nullptr, specs);
    ::testing::internal::GetCapturedStderr();
    memcard_set_notice(nullptr);
    ASSERT_EQ(g_notices.size(), 2u);
    EXPECT_EQ(g_notice_slots, (std::vector<uint32_t>{0u, 1u}));
    EXPECT_EQ(g_notices[0].rfind("Memory card card1.mcd: is not a regular file", 0), 0u) << g_notices[0];
    EXPECT_EQ(g_notices[1].rfind("Memory card card2.mcd: is not a regular file", 0), 0u) << g_notices[1];
    EXPECT_EQ(memcard_is_present(0), 0);
    EXPECT_EQ(memcard_is_present(1), 0);
}

}  // namespace

