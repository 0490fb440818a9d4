// The program's one lock across processes and accounts: another account can neither take nor
// hold it (a private file it cannot open; an open one replaced at once, also while that account
// holds it), a holder of this account is waited for only as long as asked, and the lock files of
// killed holders are swept unless someone holds them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/lock_file.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using cvx::platform::HeldLock;

namespace {

constexpr uid_t kOther = 65534;

// A child that opens `path` as another account, locks it and holds it until `release` is
// written; its answer: 'y' held, 'o' it could not open the file, 'b' busy.
struct Holder {
    pid_t pid = -1;
    int to = -1;
    char answer = 0;
    Holder(const std::string& path, uid_t uid, int how = LOCK_EX) {
        int to_child[2], from_child[2];
        if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::close(to_child[1]);
            if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(2);
            const int fd = ::open(path.c_str(), O_RDONLY);
            char got = fd < 0 ? 'o' : ::flock(fd, how | LOCK_NB) == 0 ? 'y' : 'b';
            (void)!::write(from_child[1], &got, 1);
            char go;
            (void)!::read(to_child[0], &go, 1);
            ::_exit(0);
        }
        ::close(to_child[0]);
        ::close(from_child[1]);
        to = to_child[1];
        if (::read(from_child[0], &answer, 1) != 1) answer = 0;
        ::close(from_child[0]);
    }
    ~Holder() {
        if (to >= 0) ::close(to);
        if (pid > 0) ::waitpid(pid, nullptr, 0);
    }
};

mode_t mode_of(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

class LockFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "another account is needed (run as root)";
    }
    cvx_test::TempDir dir;
};

TEST_F(LockFile, AnotherAccountCanNeitherTakeNorHoldIt) {
    ::chmod(dir.path().c_str(), 0755);
    const std::string lock = (dir.path() / "card1.mcd.lock").string();
    HeldLock mine;
    ASSERT_EQ(mine.acquire(lock), HeldLock::Result::kHeld);
    EXPECT_EQ(mode_of(lock), 0600u);
    {
        Holder other(lock, kOther);
        EXPECT_EQ(other.answer, 'o') << "another account cannot open the lock file";
    }
    mine.release();

    // A lock file an older version made 0644, or one another account owns: held by that account,
    // it is replaced at once, and the new one is private.
    struct Case {
        const char* name;
        uid_t owner;
        int how;
    } cases[] = {{"wide, held exclusive", 0, LOCK_EX}, {"wide, held shared", 0, LOCK_SH},
                 {"another account's", kOther, LOCK_EX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::fchmod(fd, 0644);
        ASSERT_EQ(::fchown(fd, c.owner, c.owner), 0);
        ::close(fd);
        Holder other(lock, kOther, c.how);
        ASSERT_EQ(other.answer, 'y');
        const auto start = std::chrono::steady_clock::now();
        std::string why;
        EXPECT_EQ(mine.acquire(lock, &why, 5000), HeldLock::Result::kHeld) << why;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "not waited for";
        EXPECT_EQ(mode_of(lock), 0600u);
        struct stat st {};
        ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        Holder again(lock, kOther);
        EXPECT_EQ(again.answer, 'o');
        mine.release();
        EXPECT_FALSE(fs::exists(lock));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0)
            << "the replaced file is gone";
    }
}

TEST_F(LockFile, AHolderOfThisAccountIsWaitedForAsLongAsAsked) {
    const std::string lock = (dir.path() / ".program-set.lock").string();
    HeldLock first;
    ASSERT_EQ(first.acquire(lock), HeldLock::Result::kHeld);
    {
        Holder same(lock, ::geteuid());
        EXPECT_EQ(same.answer, 'b');
    }
    pid_t child = ::fork();
    if (child == 0) {
        HeldLock second;
        const auto start = std::chrono::steady_clock::now();
        std::string why;
        const HeldLock::Result got = second.acquire(lock, &why, 300);
        const auto took = std::chrono::steady_clock::now() - start;
        const bool busy = got == HeldLock::Result::kBusy && why.find("another running copy") != std::string::npos;
        bool stopped = false;
        {
            int asks = 0;
            const auto at = std::chrono::steady_clock::now();
            stopped = second.acquire(lock, nullptr, 60000, [&] { return ++asks > 2; }) == HeldLock::Result::kBusy &&
                      std::chrono::steady_clock::now() - at < std::chrono::seconds(1);
        }
        ::_exit(busy && took >= std::chrono::milliseconds(290) && took < std::chrono::seconds(2) && stopped ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "busy after the bound, and at once when stopped";
    // The holder lets go in the middle of a wait: the waiter has it.
    child = ::fork();
    if (child == 0) {
        HeldLock second;
        ::_exit(second.acquire(lock, nullptr, 5000) == HeldLock::Result::kHeld ? 0 : 1);
    }
    ::usleep(100000);
    first.release();
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(LockFile, AKilledHoldersFilesAreSweptAndAHeldOneStays) {
    const std::string held = (dir.path() / "a.crvnpl.lock").string();
    const std::string left = (dir.path() / "b.crvnpl.lock").string();
    const std::string foreign = (dir.path() / "c.crvnpl.lock").string();
    const std::string other = (dir.path() / "notes.lock").string();
    HeldLock mine;
    ASSERT_EQ(mine.acquire(held), HeldLock::Result::kHeld);
    for (const std::string& p : {left, foreign, other}) cvx_test::write_file(p, {});
    ASSERT_EQ(::chown(foreign.c_str(), kOther, kOther), 0);
    const int removed = cvx::platform::sweep_unheld_lock_files(dir.path().string(), [](const std::string& n) {
        return n.size() > 12 && n.compare(n.size() - 12, 12, ".crvnpl.lock") == 0;
    });
    EXPECT_EQ(removed, 1);
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(foreign)) << "another account's file is not this run's to remove";
    EXPECT_TRUE(fs::exists(other)) << "only the names asked for";
}

// The shared mode: copies of this account hold it together and keep an exclusive taker out;
// another account's hold of a file others may open stops neither a shared nor a later exclusive
// taker; the last holder to let go removes the file.
TEST_F(LockFile, ASharedHoldIsSharedWithinTheAccountAndNotStoppedByAnother) {
    ::chmod(dir.path().c_str(), 0755);
    const std::string lock = (dir.path() / "overlay-clang-x.lock").string();
    const auto shared = HeldLock::Mode::kShared;
    HeldLock mine;
    ASSERT_EQ(mine.acquire(lock, nullptr, 0, {}, shared), HeldLock::Result::kHeld);
    EXPECT_EQ(mode_of(lock), 0600u);
    {
        Holder copy(lock, ::geteuid(), LOCK_SH);
        EXPECT_EQ(copy.answer, 'y') << "a second copy shares it";
        Holder writer(lock, ::geteuid(), LOCK_EX);
        EXPECT_EQ(writer.answer, 'b') << "a writer is kept out";
        HeldLock second;
        EXPECT_EQ(second.acquire(lock, nullptr, 0, {}, shared), HeldLock::Result::kHeld);
        second.release();
        EXPECT_TRUE(fs::exists(lock)) << "another still holds it";
    }
    mine.release();
    EXPECT_FALSE(fs::exists(lock)) << "the last holder removes it";
    cvx_test::write_file(lock, {});
    ::chmod(lock.c_str(), 0600);
    {
        Holder writer(lock, ::geteuid(), LOCK_EX);
        ASSERT_EQ(writer.answer, 'y');
        std::string why;
        EXPECT_EQ(mine.acquire(lock, &why, 0, {}, shared), HeldLock::Result::kBusy) << "this account's writer has it";
    }

    struct Case {
        const char* name;
        uid_t owner;
        int how;
        bool replaced;  // a shared hold of another account is shared; only an exclusive one is replaced
    } cases[] = {{"wide, held exclusive by another account", 0, LOCK_EX, true},
                 {"another account's, held exclusive", kOther, LOCK_EX, true},
                 {"wide, held shared by another account", 0, LOCK_SH, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::fchmod(fd, 0644);
        ASSERT_EQ(::fchown(fd, c.owner, c.owner), 0);
        ::close(fd);
        struct stat before {};
        ASSERT_EQ(::lstat(lock.c_str(), &before), 0);
        Holder other(lock, kOther, c.how);
        ASSERT_EQ(other.answer, 'y');
        const auto start = std::chrono::steady_clock::now();
        std::string why;
        EXPECT_EQ(mine.acquire(lock, &why, 5000, {}, shared), HeldLock::Result::kHeld) << why;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "not waited for";
        struct stat now {};
        ASSERT_EQ(::lstat(lock.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino != before.st_ino, c.replaced);
        if (c.replaced) EXPECT_EQ(mode_of(lock), 0600u);
        // This account's exclusive taker still finds it held.
        Holder writer(lock, ::geteuid(), LOCK_EX);
        EXPECT_EQ(writer.answer, 'b');
        mine.release();
        fs::remove(lock);
    }
}

// A cached file held by a copy of this account stays; another account's lock on the file itself
// (which it may read) neither makes the hold fail as if a remover had it nor keeps the file from
// the cache's bound.
TEST_F(LockFile, AnotherAccountsLockOnAHeldFileIsNoHold) {
    ::chmod(dir.path().c_str(), 0755);
    const std::string image = (dir.path() / "disc.bin").string();
    for (const int how : {LOCK_EX, LOCK_SH}) {
        SCOPED_TRACE(how == LOCK_EX ? "exclusive" : "shared");
        cvx_test::write_file(image, {1, 2, 3});
        ::chmod(image.c_str(), 0644);
        Holder other(image, kOther, how);
        ASSERT_EQ(other.answer, 'y');
        cvx::platform::SharedFileHold hold;
        EXPECT_TRUE(hold.hold(image));
        EXPECT_FALSE(hold.busy());
        EXPECT_FALSE(cvx::platform::remove_file_unless_held(image)) << "this copy holds it";
        hold.release();
        EXPECT_TRUE(cvx::platform::remove_file_unless_held(image)) << "only another account holds it";
        EXPECT_FALSE(fs::exists(image));
        EXPECT_FALSE(fs::exists(image + ".hold"));
    }
    // A hold made under the name a file is about to be published as covers it once it is there.
    const std::string tmp = image + ".tmp.1";
    cvx_test::write_file(tmp, {1});
    cvx::platform::SharedFileHold hold;
    ASSERT_TRUE(hold.hold(tmp, image));
    fs::rename(tmp, image);
    EXPECT_FALSE(cvx::platform::remove_file_unless_held(image));
    hold.release();
    EXPECT_TRUE(cvx::platform::remove_file_unless_held(image));
}

}  // namespace
