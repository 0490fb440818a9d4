// The program-set lock across processes: `flock -n` from util-linux stands in for a second
// program of the set trying the same saves folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/program_lock.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

bool other_process_can_lock(const fs::path& file) {
    return cvx_test::run_command("flock -n -E 7 '" + file.string() + "' true") == 0;
}

TEST(ProgramSetLock, RefusesBadFolders) {
    EXPECT_EQ(psx_program_set_lock_acquire(nullptr), -1);
    EXPECT_EQ(psx_program_set_lock_acquire(""), -1);
    cvx_test::TempDir tmp;
    EXPECT_EQ(psx_program_set_lock_acquire((tmp / "missing").c_str()), -1);
    EXPECT_EQ(psx_program_set_lock_acquire(std::string(1181, 'a').c_str()), -1);
    // A folder text of exactly 1180 characters is accepted.
    std::string long_dir = tmp.path().string();
    while (long_dir.size() + 201 < 1180) long_dir += "/" + std::string(200, 'b');
    long_dir += "/" + std::string(1180 - long_dir.size() - 1, 'c');
    ASSERT_EQ(long_dir.size(), 1180u);
    fs::create_directories(long_dir);
    EXPECT_EQ(psx_program_set_lock_acquire(long_dir.c_str()), 1);
}

TEST(ProgramSetLock, HeldAgainstOtherProcessesAndKeptOnDisk) {
    cvx_test::TempDir tmp;
    const fs::path file = tmp / ".program-set.lock";
    ASSERT_EQ(psx_program_set_lock_acquire((tmp.path().string() + "/").c_str()), 1);  // no doubled separator
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(other_process_can_lock(file));
    EXPECT_EQ(psx_program_set_lock_acquire(tmp.path().c_str()), 1);  // already held
}

TEST(ProgramSetLock, SecondFolderIsLockedInItsOwnRight) {
    cvx_test::TempDir a, b;
    ASSERT_EQ(psx_program_set_lock_acquire(a.path().c_str()), 1);
    ASSERT_EQ(psx_program_set_lock_acquire(b.path().c_str()), 1);
    EXPECT_FALSE(other_process_can_lock(b / ".program-set.lock"));
    EXPECT_FALSE(other_process_can_lock(a / ".program-set.lock"));
}

TEST(ProgramSetLock, FolderHeldElsewhereAnswersZero) {
    cvx_test::TempDir tmp;
    const fs::path file = tmp / ".program-set.lock";
    // Another process holds the lock while we try.
    const std::string cmd = "flock -n '" + file.string() + "' sleep 3 >/dev/null 2>&1 &";
    std::string out;
    ASSERT_EQ(cvx_test::run_command("(" + cmd + ") ; sleep 0.5", &out), 0);
    EXPECT_EQ(psx_program_set_lock_acquire(tmp.path().c_str()), 0);
}

}  // namespace
