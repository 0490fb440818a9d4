// New memory-card files: the formatted image, the create-new rule and no partial file on failure.
#include <signal.h>
#include <sys/resource.h>

#include "launcher/memcard_format.h"
#include "launcher_fixture.h"
#include "sio/memcard.h"

namespace {

using namespace launcher_test;

class MemcardFormat : public InTempDir {};

TEST_F(MemcardFormat, NewCardIsTheFormattedImage) {
  const std::string card = at("card1.mcd");
  ASSERT_EQ(tessilui_memcard_format_file(card.c_str()), 0);
  const auto img = read_bytes(card);
  ASSERT_EQ(img.size(), 131072u);
  EXPECT_TRUE(std::equal(img.begin(), img.begin() + 128, img.begin() + 63 * 128));
  EXPECT_EQ(img[0], 'M');
  EXPECT_EQ(img[1], 'C');
  EXPECT_EQ(img[127], 0x0E);
  for (int f = 1; f <= 15; ++f) {
    EXPECT_EQ(img[f * 128], 0xA0) << f;
    EXPECT_EQ(img[f * 128 + 127], 0xA0) << f;
  }
  for (size_t i = 64 * 128; i < img.size(); ++i) ASSERT_EQ(img[i], 0xFF) << i;
  // Every frame of the directory block carries its XOR check byte.
  for (int f = 0; f < 64; ++f) {
    uint8_t x = 0;
    for (int i = 0; i < 128; ++i) x ^= img[f * 128 + i];
    EXPECT_EQ(x, 0) << f;
  }

  // The runtime's own formatter writes the same card, and its reader sees it formatted and empty.
  std::vector<uint8_t> runtime(131072);
  ASSERT_EQ(memcard_format(runtime.data()), 0);
  write_text(at("runtime.mcd"), std::string(runtime.begin(), runtime.end()));
  EXPECT_EQ(run_tool({"/usr/bin/cmp", card, at("runtime.mcd")}).exit_code, 0);
  MemcardSummary s;
  memcard_summary_path(card.c_str(), &s);
  EXPECT_EQ(s.formatted, 1);
  EXPECT_EQ(s.used_blocks, 0);

  // Owner read and write only, and no temporary left beside it.
  EXPECT_EQ(std::filesystem::status(card).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 2);
}

TEST_F(MemcardFormat, ExistingFileAndBadPathsAreRefused) {
  const std::string card = at("card.mcd");
  write_text(card, "a card the player already has");
  EXPECT_EQ(tessilui_memcard_format_file(card.c_str()), -1);
  EXPECT_EQ(read_text(card), "a card the player already has");
  EXPECT_EQ(tessilui_memcard_format_file(nullptr), -1);
  EXPECT_EQ(tessilui_memcard_format_file(""), -1);
  EXPECT_EQ(tessilui_memcard_format_file(at("missing/card.mcd").c_str()), -1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 1);
  // A name that is not UTF-8 is a name like any other.
  EXPECT_EQ(tessilui_memcard_format_file(at("caf\xe9.mcd").c_str()), 0);
  EXPECT_EQ(std::filesystem::file_size(at("caf\xe9.mcd")), 128u * 1024u);
}

TEST_F(MemcardFormat, FailedWriteLeavesNothing) {
  // A file-size limit below one card makes the write fail part-way, as a full disk would.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int rc = tessilui_memcard_format_file(at("card.mcd").c_str());
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir()), {}), 0);
  // The same path works once space is back.
  EXPECT_EQ(tessilui_memcard_format_file(at("card.mcd").c_str()), 0);
}

}  // namespace
