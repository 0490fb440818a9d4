// The lock two writers of a file replaced by rename (a memory card) take across their re-read,
// check and rename: the second waits for the first, then holds the file the first published,
// never the one both read before; a new file is locked before it takes the name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/lock_file.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using cvx::platform::ReplacedFileLock;

namespace {

std::string contents_of(int fd) {
    char buf[64] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void put(const fs::path& p, const std::string& text) {
    cvx_test::write_file(p, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(ReplacedFileLock, ASecondWriterWaitsThenHoldsTheFirstOnesFile) {
    cvx_test::TempDir dir;
    const fs::path card = dir / "card1.mcd";
    put(card, "old");
    ReplacedFileLock first;
    ASSERT_EQ(first.acquire(card.string(), 0), ReplacedFileLock::Result::kHeld);
    EXPECT_EQ(contents_of(first.fd()), "old");
    {
        ReplacedFileLock busy;
        std::string why;
        EXPECT_EQ(busy.acquire(card.string(), 30, &why), ReplacedFileLock::Result::kFailed);
        EXPECT_NE(why.find("another program keeps it locked"), std::string::npos) << why;
    }
    // The first writer's new file is locked before it takes the name, so a writer that opens it
    // under the new name waits as well.
    const fs::path made = dir / "card1.mcd.new";
    put(made, "new");
    ASSERT_GE(first.hold_successor(made.string()), 0);
    ASSERT_EQ(::rename(made.c_str(), card.c_str()), 0);
    ReplacedFileLock second;
    ReplacedFileLock::Result got = ReplacedFileLock::Result::kFailed;
    const auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] { got = second.acquire(card.string(), 5000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    first.release();
    waiter.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(got, ReplacedFileLock::Result::kHeld);
    EXPECT_GE(waited, std::chrono::milliseconds(140)) << "the second writer waited for the first";
    EXPECT_EQ(contents_of(second.fd()), "new") << "and holds the file the first published";
}

TEST(ReplacedFileLock, WhatStandsAtTheName) {
    cvx_test::TempDir dir;
    ReplacedFileLock lock;
    put(dir / "plain", "x");
    fs::create_directories(dir / "folder");
    fs::create_symlink("plain", dir / "link");
    ::mkfifo((dir / "fifo").c_str(), 0600);
    const struct {
        const char* name;
        ReplacedFileLock::Result want;
    } cases[] = {
        {"missing", ReplacedFileLock::Result::kMissing},
        {"plain/below", ReplacedFileLock::Result::kMissing},  // a folder on the way that is none
        {"plain", ReplacedFileLock::Result::kHeld},
        {"folder", ReplacedFileLock::Result::kFailed},
        {"link", ReplacedFileLock::Result::kFailed},  // never through a link
        {"fifo", ReplacedFileLock::Result::kFailed},  // never waits for a FIFO's writer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lock.acquire((dir / c.name).string(), 10), c.want);
        lock.release();
    }
}

}  // namespace
