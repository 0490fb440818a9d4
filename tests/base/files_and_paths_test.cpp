/*
 * Drives psx::atomic_write_file and the CorvantixV4 host path functions against the real file
 * system. The atomic write tests work in scratch folders and check the returned flag, the error
 * text, the bytes on disk and usually the folder listing, so a leftover temporary shows up as an
 * extra name. The host path tests compare spellings without normalising them, and take the current
 * folder as the base for relative input. That folder belongs to the whole process, so a test that
 * changes it has to put it back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

#include "base/atomic_write.h"
#include "base/host_paths.h"

#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

using cvx_test::TempDir;

// Lists one level only. The set makes comparisons independent of directory order, and a missing
// folder throws.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A missing file reads as an empty string, so a test that expects empty contents must check that
// the file exists as well.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_plain(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// For r.json in process 42 this gives r.json.42.tmp in the same folder.
std::string temporary_for(const fs::path& destination) {
  return destination.string() + "." + std::to_string(::getpid()) + ".tmp";
}

// ---------------------------------------------------------------------------------------------
// Atomic write

TEST(AtomicWrite, RefusesDestinationsWithoutFilename) {
  TempDir dir;
  // The second path ends in a separator, so its filename is empty although "sub" is named.
  for (const fs::path& destination : {fs::path(), dir.path() / "sub" / "", fs::path("/")}) {
    // The starting text proves that the call overwrites the message.
    std::string error = "unchanged";
    EXPECT_FALSE(psx::atomic_write_file(destination, "data", &error)) << destination;
    EXPECT_EQ(error, "destination has no filename") << destination;
  }
  EXPECT_TRUE(names_in(dir.path()).empty());
  // The error pointer is optional, even on a failing call.
  EXPECT_FALSE(psx::atomic_write_file(fs::path(), "data", nullptr));
}

TEST(AtomicWrite, MissingFolderFailsTheTemporaryWrite) {
  TempDir dir;
  std::string error;
  // The parent folder is not created on demand, so the failure comes before any replace.
  EXPECT_FALSE(psx::atomic_write_file(dir.path() / "absent" / "r.json", "{}", &error));
  EXPECT_EQ(error, "temporary write failed");
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(AtomicWrite, WritesAndReplacesExactContents) {
  TempDir dir;
  const fs::path target = dir.path() / "r.json";
  std::string error;

  ASSERT_TRUE(psx::atomic_write_file(target, "", &error)) << error;
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_EQ(fs::file_size(target), 0u);

  // The explicit length keeps the bytes after the embedded NUL; built from the literal alone, the
  // string would end after "a".
  const std::string binary("a\0b\xff\n", 5);
  ASSERT_TRUE(psx::atomic_write_file(target, binary, &error)) << error;
  EXPECT_EQ(read_file(target), binary);

  // Shorter replacement of a longer file, with a file at the name older versions wrote through
  // in the way: neither may leak into the result, and that file is not touched.
  write_plain(target, std::string(10000, 'x'));
  write_plain(temporary_for(target), std::string(20000, 'y'));
  ASSERT_TRUE(psx::atomic_write_file(target, "short", &error)) << error;
  EXPECT_EQ(read_file(target), "short");
  EXPECT_EQ(read_file(temporary_for(target)), std::string(20000, 'y'));

  // Exactly the target and the planted file remain, so the write's own temporary is gone.
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"r.json", fs::path(temporary_for(target)).filename().string()}));
}

TEST(AtomicWrite, RelativeDestinationUsesTheCurrentFolder) {
  TempDir dir;
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.path());
  std::string error;
  const bool ok = psx::atomic_write_file("plain.txt", "relative", &error);
  // Restored before the assertion, because a failing ASSERT_TRUE leaves the test at once and later
  // tests would run in the scratch folder.
  fs::current_path(old_cwd);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(read_file(dir.path() / "plain.txt"), "relative");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"plain.txt"});
}

TEST(AtomicWrite, FailedReplaceLeavesDestinationAndNoTemporary) {
  TempDir dir;
  // A non-empty folder cannot be replaced by a file.
  const fs::path target = dir.path() / "occupied";
  fs::create_directory(target);
  write_plain(target / "inner", "keep");

  std::string error;
  EXPECT_FALSE(psx::atomic_write_file(target, "data", &error));
  // This message belongs to the last step, unlike "temporary write failed", so the listing below
  // also checks the cleanup of a temporary.
  EXPECT_EQ(error, "atomic replace failed");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(read_file(target / "inner"), "keep");
  EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"occupied"});
}

TEST(AtomicWrite, ForeignFolderOnTheTemporaryNameIsLeftAlone) {
  TempDir dir;
  const fs::path target = dir.path() / "r.json";
  write_plain(target, "old");
  fs::create_directory(temporary_for(target));

  // The temporary's name carries a random part too, so a folder planted at the name of the
  // process id alone neither stops the write nor is touched by it.
  std::string error;
  EXPECT_TRUE(psx::atomic_write_file(target, "new", &error)) << error;
  EXPECT_EQ(read_file(target), "new");
  EXPECT_TRUE(fs::is_directory(temporary_for(target)));
}

// ---------------------------------------------------------------------------------------------
// Host paths

TEST(HostPaths, AbsoluteRule) {
  struct Case {
    const char* path;
    bool absolute;
  };
  // A leading slash alone decides; dot elements further on do not matter.
  const Case cases[] = {
      {"/", true},
      {"/usr/lib", true},
      {"//server/share/file", true},
      {"/a/../b", true},
      {"", false},
      {"relative/file", false},
      {"./file", false},
      {"../file", false},
      // Windows spellings are plain names on this platform.
      {"C:\\games\\disc.cue", false},
      {"C:disc.cue", false},
      {"\\\\server\\share", false},
      {"\\root", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CorvantixV4::host_path_is_absolute(c.path), c.absolute) << "\"" << c.path << "\"";
  }
}

TEST(HostPaths, AbsoluteFormKeepsElementsAndReportsFailure) {
  const fs::path cwd = fs::current_path();
  // Starts as an error so that the check below proves success clears it.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(CorvantixV4::host_absolute("/a/./b/../c", ec), fs::path("/a/./b/../c"));
  EXPECT_FALSE(ec);
  EXPECT_EQ(CorvantixV4::host_absolute("//server/share", ec), fs::path("//server/share"));

  EXPECT_EQ(CorvantixV4::host_absolute("x/../y", ec), cwd / "x/../y");
  EXPECT_FALSE(ec);

  // The library cannot make an empty path absolute: reported, with an empty result.
  const fs::path empty = CorvantixV4::host_absolute("", ec);
  EXPECT_TRUE(ec);
  EXPECT_TRUE(empty.empty());
}

TEST(HostPaths, ResolveAgainstBase) {
  const fs::path cwd = fs::current_path();
  struct Case {
    const char* base;
    const char* path;
    // A path rather than a C string, since some expectations are built from the current folder at
    // run time.
    fs::path expected;
  };
  // An absolute path ignores the base, and a relative base is itself taken from the current
  // folder. Joining an empty path only adds a separator, hence "/base/".
  const Case cases[] = {
      {"/base", "/abs/file", "/abs/file"},
      {"/base", "//server/share", "//server/share"},
      {"relative", "/abs/../file", "/abs/../file"},
      {"/base/dir", "sub/../file.bin", "/base/dir/sub/../file.bin"},
      {"/base/dir/", "file.bin", "/base/dir/file.bin"},
      {"", "file.bin", cwd / "file.bin"},
      {"", "../up/file.bin", cwd / "../up/file.bin"},
      {"rel/base", "file.bin", cwd / "rel/base/file.bin"},
      {"/base", "", "/base/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CorvantixV4::host_resolve(c.base, c.path), c.expected)
        << "base \"" << c.base << "\" path \"" << c.path << "\"";
  }
}

TEST(HostPaths, OverlayCompilerFailureMessage) {
  try {
    // The call must throw; if it returned, FAIL would end the test.
    CorvantixV4::host_overlay_compiler_failure("/opt/store/cc/bin/cc1");
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "shared overlay compiler unavailable or corrupt: /opt/store/cc/bin/cc1; repair "
                 "or reinstall the shared compiler store, or rebuild as portable");
  }
}

}  // namespace
