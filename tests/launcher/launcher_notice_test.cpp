// The host notice the launcher shows above its views: refusals added one after another, and a
// notice too long for its buffer cut after a whole entry with a mark saying more follows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher_fixture.h"

using namespace launcher_test;

namespace {

const std::string kMark = " \xE2\x80\xA6 (more in the log)";

std::string many_refusals(const std::string& folder, int count) {
  std::string text = "Not used from " + folder + ", as another user could have put them there: ";
  for (int i = 0; i < count; ++i)
    text += (i ? ", " : "") + std::string("file") + std::to_string(i) + ".ini (the file is writable by every user)";
  return text;
}

}  // namespace

TEST(LauncherNotice, EntriesAreKeptWholeOrCutWithAMark) {
  const std::string folder = "/" + std::string(300, 'd') + "/" + std::string(300, 'e');
  struct Case {
    const char* what;
    std::vector<std::string> adds;
    bool cut;
  };
  const Case cases[] = {
      {"one refusal", {many_refusals(folder, 2)}, false},
      {"two notices on two lines", {"settings.toml was set aside", many_refusals(folder, 3)}, false},
      {"many refusals under a long path", {many_refusals(folder, 200)}, true},
      {"a second notice that no longer fits", {many_refusals(folder, 50), many_refusals(folder, 50)}, true},
      {"nothing after a cut notice", {many_refusals(folder, 200), "late note"}, true},
  };
  for (const Case& c : cases) {
    auto m = new_model();
    std::string all;
    for (const std::string& a : c.adds) {
      launcher_model_add_notice(m.get(), a.c_str());
      all += (all.empty() ? "" : "\n") + a;
    }
    const std::string shown = m->host_notice;
    ASSERT_LT(shown.size(), sizeof m->host_notice) << c.what;
    if (!c.cut) {
      EXPECT_EQ(shown, all) << c.what;
      continue;
    }
    ASSERT_GT(shown.size(), kMark.size()) << c.what;
    EXPECT_EQ(shown.substr(shown.size() - kMark.size()), kMark) << c.what;
    const std::string kept = shown.substr(0, shown.size() - kMark.size());
    // What is kept is the start of what was said, ending where an entry ends.
    EXPECT_EQ(all.compare(0, kept.size(), kept), 0) << c.what;
    const std::string rest = all.substr(kept.size());
    EXPECT_TRUE(rest.rfind(", ", 0) == 0 || rest.rfind("\n", 0) == 0)
        << c.what << ": cut before " << rest.substr(0, 20);
    EXPECT_EQ(kept.find("late note"), std::string::npos) << c.what;
  }
}
