// The moderation list and moderation.ini: the written layout against a golden text and a second
// reader (python3 configparser), the reading rules, the table operations, and labels or ids from
// other players that try to break the file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher_ui/netplay_moderation.h"
#include "support/machine_fixture.h"

namespace {

const char* const kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

class Moderation : public ::testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/cvx_moderation_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    path = dir + "/moderation.ini";
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  void write(const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
  }
  std::string read() const {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  bool exists(const std::string& p) const {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
  }
  struct Got {
    std::string id, label;
    int level = 0;
  };
  Got get(int i) {
    char id[40], label[64];
    Got g;
    EXPECT_EQ(tessil_moderation_get(i, id, sizeof id, label, sizeof label, &g.level), 1);
    g.id = id;
    g.label = label;
    return g;
  }

  std::string dir, path;
};

}  // namespace

TEST_F(Moderation, WrittenFileMatchesGoldenAndConfigparserReadsIt) {
  tessil_moderation_load(dir.c_str());
  EXPECT_FALSE(exists(path));  // a missing file is an empty list, and nothing is written yet
  tessil_moderation_set("acc-1", "Alice", 1);
  tessil_moderation_set("acc-2", "Bob \xF0\x9F\x98\x80", 2);
  tessil_moderation_set("acc-3", "Carol", 1);
  const std::string golden = std::string(kHeader) +
                             "\n[ignored]\nacc-1 = Alice\nacc-3 = Carol\n"
                             "\n[blocked]\nacc-2 = Bob \xF0\x9F\x98\x80\n";
  EXPECT_EQ(read(), golden);
  EXPECT_FALSE(exists(path + ".tmp"));

  const std::string py = "python3 -c \"import configparser,sys\n"
                         "c=configparser.ConfigParser(interpolation=None)\n"
                         "c.optionxform=str\n"
                         "c.read(sys.argv[1],encoding='utf-8')\n"
                         "for s in c.sections():\n"
                         "  for k,v in c.items(s): print(s,k,v,sep='|')\n\" '" + path + "'";
  FILE* p = popen(py.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, "ignored|acc-1|Alice\nignored|acc-3|Carol\nblocked|acc-2|Bob \xF0\x9F\x98\x80\n");

  // An empty list writes the header alone.
  tessil_moderation_set("acc-1", "", 0);
  tessil_moderation_set("acc-2", "", 0);
  tessil_moderation_set("acc-3", "", 0);
  EXPECT_EQ(read(), kHeader);
}

// A list in a folder past a thousand bytes is read and written there: the path is held whole,
// where a 1,024-byte one left the list in memory only.
TEST_F(Moderation, AListInALongFolderIsKeptThere) {
  std::string deep = dir;
  for (int i = 0; i < 5; ++i) {
    deep += "/" + std::string(220, static_cast<char>('a' + i));
    ASSERT_EQ(::mkdir(deep.c_str(), 0755), 0);
  }
  path = deep + "/moderation.ini";
  write(std::string(kHeader) + "\n[blocked]\nacc-9 = Mallory\n");
  tessil_moderation_load(deep.c_str());
  EXPECT_EQ(tessil_moderation_level("acc-9"), 2);
  tessil_moderation_set("acc-1", "Alice", 1);
  EXPECT_EQ(read(), std::string(kHeader) + "\n[ignored]\nacc-1 = Alice\n\n[blocked]\nacc-9 = Mallory\n");
}

TEST_F(Moderation, ReadingRules) {
  const std::string key39(39, 'k'), key40(40, 'K');
  write("stray = before any header\n"
        "[Ignored]\n"
        "caseid = skipped, header case differs\n"
        "[blocked]\n"
        "  bare  \r\n"
        "; a comment\n"
        "# another\n"
        "\n" +
        key39 + " = long key\n" + key40 + " = too long\n" +
        "  spaced\t=\t padded label  \n"
        " = empty key\n"
        "[other]\n"
        "hidden = unknown section\n"
        "[ignored]\n"
        "dup = first\n"
        "dup = second\n"
        "lab = " + std::string(80, 'L') + "\n");
  tessil_moderation_load(dir.c_str());
  ASSERT_EQ(tessil_moderation_count(), 6);
  struct Want {
    const char* id;
    std::string label;
    int level;
  } want[] = {{"bare", "", 2},      {key39.c_str(), "long key", 2}, {"spaced", "padded label", 2},
              {"dup", "first", 1},  {"dup", "second", 1},           {"lab", std::string(63, 'L'), 1}};
  for (int i = 0; i < 6; ++i) {
    const Got g = get(i);
    EXPECT_EQ(g.id, want[i].id) << i;
    EXPECT_EQ(g.label, want[i].label) << i;
    EXPECT_EQ(g.level, want[i].level) << i;
  }
  EXPECT_EQ(tessil_moderation_level("caseid"), 0);
  EXPECT_EQ(tessil_moderation_level("hidden"), 0);
  EXPECT_EQ(tessil_moderation_level("stray"), 0);
  EXPECT_EQ(tessil_moderation_level(key40.c_str()), 0);

  // Blocked implies ignored, not the reverse.
  EXPECT_EQ(tessil_moderation_is_ignored("bare"), 1);
  EXPECT_EQ(tessil_moderation_is_blocked("bare"), 1);
  EXPECT_EQ(tessil_moderation_is_ignored("dup"), 1);
  EXPECT_EQ(tessil_moderation_is_blocked("dup"), 0);
  EXPECT_EQ(tessil_moderation_level(nullptr), 0);
  EXPECT_EQ(tessil_moderation_level(""), 0);

  // A line without "=" is saved back with the separator and nothing after it.
  tessil_moderation_set("new", "N", 1);
  EXPECT_NE(read().find("\n[blocked]\nbare = \n"), std::string::npos);

  // Out-of-range indices and null buffers.
  int level = 9;
  EXPECT_EQ(tessil_moderation_get(-1, nullptr, 0, nullptr, 0, &level), 0);
  EXPECT_EQ(tessil_moderation_get(tessil_moderation_count(), nullptr, 0, nullptr, 0, &level), 0);
  EXPECT_EQ(level, 9);
  char small[4];
  EXPECT_EQ(tessil_moderation_get(1, small, sizeof small, nullptr, 0, nullptr), 1);
  EXPECT_STREQ(small, "kkk");
}

TEST_F(Moderation, SetUpdateRemoveAndFullTable) {
  tessil_moderation_load(dir.c_str());
  tessil_moderation_set("a", "Ann", 1);
  tessil_moderation_set("b", "Ben", 1);
  tessil_moderation_set("c", "Cid", 2);
  // Level 2 on an ignored account keeps its place, and its old label when the new one is empty.
  tessil_moderation_set("a", "", 2);
  Got g = get(0);
  EXPECT_EQ(g.id, "a");
  EXPECT_EQ(g.label, "Ann");
  EXPECT_EQ(g.level, 2);
  tessil_moderation_set("a", "Anna", 2);
  EXPECT_EQ(get(0).label, "Anna");
  // Removing the first of three moves the third into its place.
  tessil_moderation_set("a", "x", 0);
  ASSERT_EQ(tessil_moderation_count(), 2);
  EXPECT_EQ(get(0).id, "c");
  EXPECT_EQ(get(1).id, "b");
  // Removing an unknown id or a null id does nothing.
  tessil_moderation_set("zz", "x", 0);
  tessil_moderation_set(nullptr, "x", 1);
  tessil_moderation_set("", "x", 1);
  EXPECT_EQ(tessil_moderation_count(), 2);
  // Ids are cut to 39 bytes.
  tessil_moderation_set(std::string(50, 'q').c_str(), "", 1);
  EXPECT_EQ(tessil_moderation_level(std::string(39, 'q').c_str()), 1);

  // Fill to 512; the 513th is refused and the file is not written again.
  for (int i = tessil_moderation_count(); i < TESSIL_MODERATION_MAX; ++i)
    tessil_moderation_set(("id" + std::to_string(i)).c_str(), "", 1);
  ASSERT_EQ(tessil_moderation_count(), 512);
  ASSERT_EQ(unlink(path.c_str()), 0);
  tessil_moderation_set("one-too-many", "x", 2);
  EXPECT_EQ(tessil_moderation_count(), 512);
  EXPECT_EQ(tessil_moderation_level("one-too-many"), 0);
  EXPECT_FALSE(exists(path));
  // A full file loads back whole.
  ASSERT_EQ(tessil_moderation_save(), 0);
  tessil_moderation_load(dir.c_str());
  EXPECT_EQ(tessil_moderation_count(), 512);
}

TEST_F(Moderation, BlockedListJoinsWhatFits) {
  tessil_moderation_load(dir.c_str());
  char buf[16] = "junk";
  EXPECT_EQ(tessil_moderation_blocked_list(nullptr, 0), 0u);
  EXPECT_EQ(tessil_moderation_blocked_list(buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  tessil_moderation_set("ab", "", 2);
  tessil_moderation_set("ig", "", 1);
  tessil_moderation_set("cde", "", 2);
  struct Case {
    size_t size;
    const char* text;
  } cases[] = {{7, "ab;cde"}, {16, "ab;cde"}, {6, "ab"}, {4, "ab"}, {3, "ab"}, {2, ""}, {1, ""}};
  for (const auto& c : cases) {
    std::snprintf(buf, sizeof buf, "junk");
    EXPECT_EQ(tessil_moderation_blocked_list(buf, c.size), 6u) << c.size;
    EXPECT_STREQ(buf, c.text) << c.size;
  }
  EXPECT_EQ(tessil_moderation_blocked_list(nullptr, 0), 6u);
  std::snprintf(buf, sizeof buf, "keep");
  EXPECT_EQ(tessil_moderation_blocked_list(buf, 0), 6u);
  EXPECT_STREQ(buf, "keep");
}

TEST_F(Moderation, HostileLabelsAndIdsCannotHideEntries) {
  tessil_moderation_load(dir.c_str());
  tessil_moderation_set("evil", "Eve\n[x]\r\tzz\x7f", 1);
  tessil_moderation_set("victim", "V", 2);
  const struct {
    const char* id;
  } refused[] = {{"a=b"}, {"[blocked]"}, {"#c"}, {";c"}, {"new\nline"}, {"tab\tid"}, {" lead"}, {"trail "},
                 {"del\x7f"}};
  for (const auto& r : refused) {
    tessil_moderation_set(r.id, "x", 2);
    EXPECT_EQ(tessil_moderation_level(r.id), 0) << r.id;
  }
  EXPECT_EQ(tessil_moderation_count(), 2);
  EXPECT_EQ(get(0).label, "Eve [x]  zz ");

  tessil_moderation_load(dir.c_str());
  ASSERT_EQ(tessil_moderation_count(), 2);
  EXPECT_EQ(tessil_moderation_level("evil"), 1);
  EXPECT_EQ(tessil_moderation_level("victim"), 2);
  // An update's label is cleaned the same way.
  tessil_moderation_set("victim", "V\n[ignored]", 2);
  tessil_moderation_load(dir.c_str());
  EXPECT_EQ(tessil_moderation_level("victim"), 2);
  EXPECT_EQ(get(1).label, "V [ignored]");
}

TEST_F(Moderation, FailedWriteKeepsTheOldFile) {
  tessil_moderation_load(dir.c_str());
  tessil_moderation_set("kept", "K", 2);
  const std::string before = read();
  // The temporary cannot be written whole (the file-size limit stands in for a full disk): the
  // save fails, the file on disk stays whole, and the list in memory keeps the change.
  {
    const cvx_test::FileSizeLimit full(16);
    tessil_moderation_set("later", "L", 1);
    EXPECT_EQ(tessil_moderation_save(), -1);
  }
  EXPECT_EQ(read(), before);
  EXPECT_EQ(tessil_moderation_level("later"), 1);
  EXPECT_EQ(tessil_moderation_save(), 0);
  EXPECT_NE(read().find("later = L"), std::string::npos);

  // A folder that does not exist: an empty list whose saves fail.
  tessil_moderation_load((dir + "/missing/folder").c_str());
  EXPECT_EQ(tessil_moderation_count(), 0);
  tessil_moderation_set("x", "y", 1);
  EXPECT_EQ(tessil_moderation_save(), -1);
  EXPECT_EQ(tessil_moderation_level("x"), 1);
}
