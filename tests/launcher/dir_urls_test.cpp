// Folder addresses: the fixed table, python's pathlib as the oracle for the pure conversion, and
// the checked form on real folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/dir_urls.h"
#include "launcher_fixture.h"

namespace fs = std::filesystem;

// Tests the turning of folder paths into file URLs at two levels. The pure conversion works on
// text alone and is held against fixed answers, then against python's pathlib, which gets the same
// inputs through a script in a temp folder. The checked form needs real folders; its URLs are
// compared with those of the pure conversion, so the first two tests must hold for the third to
// mean much.
TEST(DirectoryUrl, Table) {
  // The style of a path decides how a backslash is read: after a drive it separates, while in
  // /tmp/back\slash it belongs to the name and becomes %5C. C: with no separator after it is taken
  // as a plain name, so its colon is escaped. A .. stops at the drive root: C:\..\x gives C:/x.
  const struct {
    const char* in;
    const char* want;
  } table[] = {
      {"C:\\Games\\My Game\\", "file:///C:/Games/My%20Game/"},
      {"C:\\Games\\..\\Saves", "file:///C:/Saves"},
      {"C:", "file:///C%3A"},
      {"\\\\machine\\share\\dir", "file://machine/share/dir"},
      {"/x", "file:///x"},
      {"C:/a/./b//c", "file:///C:/a/b/c"},
      {"C:\\..\\x", "file:///C:/x"},
      {"/a/b/../c/", "file:///a/c/"},
      {"/tmp/back\\slash", "file:///tmp/back%5Cslash"},
      {"", "file:///"},
  };
  for (const auto& row : table) EXPECT_EQ(launcher_directory_path_url(row.in), row.want) << row.in;
}

TEST(DirectoryUrl, MatchesPathlibAsUri) {
  // Inputs without trailing separators or "..", where pathlib's as_uri is defined the same way.
  const std::vector<std::pair<std::string, bool>> cases{
      {"C:\\Games\\My Game", true},
      {"D:\\x\\#%&+;=?[]@ y", true},
      {"C:\\Spiele\\Gr\xc3\xbc\xc3\x9f" "e\\\xe6\x97\xa5\xe6\x9c\xac", true},
      {"\\\\machine\\share\\dir", true},
      {"\\\\srv\\sh are\\\xc3\xa9t\xc3\xa9", true},
      {"/home/p/My Games/#%&+;=?[]@", false},
      {"/srv/\xc3\xa9t\xc3\xa9/~tilde-_.x", false},
  };
  std::string script = "import pathlib,sys\nfor line in sys.stdin.buffer.read().split(b'\\0')[:-1]:\n"
                       "    kind, p = line[:1], line[1:].decode()\n"
                       "    cls = pathlib.PureWindowsPath if kind == b'w' else pathlib.PurePosixPath\n"
                       "    print(cls(p).as_uri())\n";
  cvx_test::TempDir tmp;
  launcher_test::write_text(tmp / "as_uri.py", script);
  std::string input;
  // The NUL is added as a counted string; appending "\0" as a C string would add nothing and run
  // the records together.
  for (const auto& c : cases) input += (c.second ? "w" : "p") + c.first + std::string(1, '\0');
  launcher_test::write_text(tmp / "in.bin", input);
  const std::string out =
      launcher_test::sh("/usr/bin/python3 " + (tmp / "as_uri.py").string() + " < " + (tmp / "in.bin").string());
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Text after the last newline counts as a line even if empty, so the size check below needs sh
  // to return the output without its final newline.
  while (start <= out.size()) {
    const auto nl = out.find('\n', start);
    lines.push_back(out.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  ASSERT_EQ(lines.size(), cases.size()) << out;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(launcher_directory_path_url(cases[i].first), lines[i]) << cases[i].first;
  }
}

TEST(DirectoryUrl, CheckedFolderTexts) {
  cvx_test::TempDir tmp;
  fs::create_directories(tmp / "a b");
  launcher_test::write_text(tmp / "file.txt", "x");
  // Both start with text so that the checks show success clearing the error and failure clearing
  // the URL.
  std::string url = "stale", error = "stale";
  EXPECT_TRUE(launcher_directory_url((tmp / "a b").c_str(), &url, &error));
  EXPECT_EQ(url, launcher_directory_path_url(tmp / "a b"));
  EXPECT_NE(url.find("a%20b"), std::string::npos);
  EXPECT_TRUE(error.empty());

  EXPECT_FALSE(launcher_directory_url(nullptr, &url, &error));
  EXPECT_EQ(error, "No folder selected.");
  EXPECT_TRUE(url.empty());
  EXPECT_FALSE(launcher_directory_url("", &url, &error));
  EXPECT_EQ(error, "No folder selected.");
  EXPECT_FALSE(launcher_directory_url((tmp / "file.txt").c_str(), &url, &error));
  EXPECT_EQ(error, "The selected folder does not exist.");
  EXPECT_FALSE(launcher_directory_url((tmp / "missing").c_str(), &url, &error));
  EXPECT_EQ(error, std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_TRUE(url.empty());
  // A folder whose name is not UTF-8 opens too: its bytes are escaped in the URL.
  const fs::path latin1 = tmp / "x\xff";
  fs::create_directory(latin1);
  EXPECT_TRUE(launcher_directory_url(latin1.c_str(), &url, &error)) << error;
  EXPECT_EQ(url.substr(url.size() - 4), "x%FF");

  const fs::path old = fs::current_path();
  fs::current_path(tmp.path());
  EXPECT_TRUE(launcher_directory_url("a b/../a b", &url, &error)) << error;
  // Restored before tmp is destroyed, and reached even after a failed check because EXPECT does
  // not leave the test.
  fs::current_path(old);
  EXPECT_EQ(url, launcher_directory_path_url(tmp / "a b"));
}
