// The artwork folder listing: identifier checks, the rank table, what is listed and in which
// order, on real temp folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "launcher/artwork_scan.h"
#include "launcher_fixture.h"

namespace fs = std::filesystem;

namespace {

// The stream sits in its own block so that it is closed before the resize; bytes still buffered
// could otherwise be written afterwards. Growing the file by resize makes even a 32 MiB file
// cheap. The content is a single "x", not a picture, so a listed file got in by its name and size.
void touch(const fs::path& p, std::uintmax_t size = 16) {
  { std::ofstream(p, std::ios::binary) << "x"; }
  fs::resize_file(p, size);
}

std::vector<std::string> names(const std::vector<fs::path>& v) {
  std::vector<std::string> out;
  for (const auto& p : v) out.push_back(p.filename().string());
  return out;
}

}  // namespace

TEST(ArtworkScan, RankByName) {
  // Case is ignored and just the last path component counts: "/a/front/x.png" ranks 3 in spite of
  // its folder. When two words match, the lower rank wins, so "frontback.png" is 0 and
  // "DISCBACK.tga" is 1.
  const struct {
    const char* name;
    int rank;
  } table[] = {{"Front.PNG", 0}, {"box_front.jpg", 0}, {"frontback.png", 0}, {"Back.tga", 1},
               {"disc.jpeg", 2},  {"cover.png", 3},     {"/a/front/x.png", 3}, {"DISCBACK.tga", 1}};
  for (const auto& row : table) EXPECT_EQ(launcher_artwork::rank(row.name), row.rank) << row.name;
}

TEST(ArtworkScan, BadIdentifiersGiveNothingWithoutTouchingTheDisk) {
  cvx_test::TempDir tmp;
  // Each of these would name a real folder with images if it were used.
  fs::create_directories(tmp / "game" / "x");
  touch(tmp / "game" / "x" / "front.png");
  touch(tmp / "x.png");
  // The empty identifier and "x/.." both lead back to the root itself, so this image would be
  // listed if either were joined to the path unchecked.
  touch(tmp / "game" / "front.png");
  fs::create_directories(tmp / "game" / ".hidden");
  touch(tmp / "game" / ".hidden" / "front.png");
  const fs::path root = tmp / "game";
  for (const std::string& id : {std::string(""), std::string("../x"), std::string(".hidden"), std::string("a b"),
                               std::string("x/"), std::string("x/.."), std::string(65, 'A'), std::string("x\\y")}) {
    EXPECT_TRUE(launcher_artwork::scan(root, id).empty()) << id;
  }
  // 64 characters is the longest accepted identifier; the loop above tried 65.
  fs::create_directories(root / std::string(64, 'A'));
  touch(root / std::string(64, 'A') / "front.png");
  EXPECT_EQ(launcher_artwork::scan(root, std::string(64, 'A')).size(), 1u);
  EXPECT_TRUE(launcher_artwork::scan(root, "MISSING-1").empty());
}

TEST(ArtworkScan, ListsRegularImagesInRankThenByteOrder) {
  cvx_test::TempDir tmp;
  const fs::path g = tmp / "art" / "TKQZ-60519";
  fs::create_directories(g);
  for (const char* n : {"cover.png", "Back.tga", "disc.jpeg", "front.JPG", "B.png", "a.png", "front.gif", "front.webp",
                        ".png", "notes.txt", "Box_Front.jpeg"}) {
    touch(g / n);
  }
  fs::create_directory(g / "front.png");  // a folder with an image name
  touch(tmp / "outside_front.png");
  fs::create_symlink(tmp / "outside_front.png", g / "link_front.png");
  const auto got = names(launcher_artwork::scan(tmp / "art", "TKQZ-60519"));
  // Within a rank, bytes decide and not the alphabet: 'B' (0x42) sorts before 'a' (0x61). The
  // missing link_front.png would rank 0, so its absence shows that symbolic links are left out
  // even when they lead to a regular image.
  const std::vector<std::string> want{"Box_Front.jpeg", "front.JPG", "Back.tga", "disc.jpeg", "B.png", "a.png", "cover.png"};
  EXPECT_EQ(got, want);
  const auto full = launcher_artwork::scan(tmp / "art", "TKQZ-60519");
  ASSERT_FALSE(full.empty());
  EXPECT_TRUE(full[0].is_absolute());
}

TEST(ArtworkScan, SizeCapIsReadBeforeAnyOpen) {
  cvx_test::TempDir tmp;
  const fs::path g = tmp / "id";
  fs::create_directories(g);
  // 33554432 bytes is 32 MiB and still listed; one byte more is not, so the cap is inclusive.
  touch(g / "at_cap.png", 33554432);
  touch(g / "over_cap.png", 33554433);
  // A file nobody may read: listing it needs only its size, so it still appears.
  touch(g / "locked.png");
  fs::permissions(g / "locked.png", fs::perms::none);
  const auto got = names(launcher_artwork::scan(tmp.path(), "id"));
  EXPECT_EQ(got, (std::vector<std::string>{"at_cap.png", "locked.png"}));
}

TEST(ArtworkScan, RelativeRootResolvesAgainstTheWorkingFolder) {
  cvx_test::TempDir tmp;
  fs::create_directories(tmp / "r" / "id");
  touch(tmp / "r" / "id" / "front.png");
  const fs::path old = fs::current_path();
  fs::current_path(tmp.path());
  const auto got = launcher_artwork::scan("r/../r", "id");
  // The working folder belongs to the whole process. It is put back before the assertions, because
  // a failing ASSERT returns at once and would leave later tests in a removed temp folder.
  fs::current_path(old);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (tmp / "r" / "id" / "front.png").lexically_normal());
}
