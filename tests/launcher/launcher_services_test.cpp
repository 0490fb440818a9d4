// The launcher's small services and the native file pickers (driven through a fake zenity).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_services.h"
#include "launcher_fixture.h"
#include "platform/env.h"

using launcher_test::InTempDir;
namespace fs = std::filesystem;

TEST_F(InTempDir, AssetsFolderIsCachedPerBase) {
  fs::create_directories(dir() / "with" / "assets");
  fs::create_directories(dir() / "without");
  char out[4096];
  // The base may end in one slash or several. They are stripped before the folder name is added,
  // so the result never has a doubled slash.
  const std::string with = at("with") + "/";
  ASSERT_GT(launcher_assets_dir_resolve(with.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), at("with") + "/assets");
  // Without an assets folder the base itself is the answer, with both slashes removed.
  const std::string without = at("without") + "//";
  ASSERT_GT(launcher_assets_dir_resolve(without.c_str(), out, sizeof out), 0);
  EXPECT_EQ(std::string(out), at("without"));
  // The same base again is answered from the cache, even after the folder appeared.
  fs::create_directories(dir() / "without" / "assets");
  launcher_assets_dir_resolve(without.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), at("without"));
  EXPECT_EQ(launcher_assets_dir_resolve("", out, sizeof out), 0);
  // Four bytes can't hold the path. The call returns 0 and leaves an empty string, not a cut-off
  // path that might name another folder.
  char tiny[4];
  EXPECT_EQ(launcher_assets_dir_resolve(with.c_str(), tiny, sizeof tiny), 0);
  EXPECT_EQ(tiny[0], '\0');
}

TEST(LauncherServices, CommandLineSwitches) {
  struct Case {
    std::vector<const char*> args;
    int result;
    std::vector<std::string> kept;
  };
  // The result is 1 to show the launcher, 2 to skip it and 0 when no switch was given. Recognised
  // switches are removed, the last one wins, and nothing after \"--\" is treated as a switch, so
  // the first row keeps its --no-launcher.
  const Case cases[] = {
      {{"game", "--launcher", "--", "--no-launcher"}, 1, {"game", "--", "--no-launcher"}},
      {{"game", "--no-launcher", "disc.cue"}, 2, {"game", "disc.cue"}},
      {{"game", "--launcher", "--skip-launcher"}, 2, {"game"}},
      {{"game", "x"}, 0, {"game", "x"}},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    // Mirrors the argv that main receives, which ends in a null pointer. When switches are removed
    // the terminator has to move down with the rest, which the last check in the loop confirms.
    argv.push_back(nullptr);
    int argc = static_cast<int>(c.args.size());
    EXPECT_EQ(tessil_launcher_parse_cli_args(&argc, argv.data()), c.result);
    // Stops the test here on a mismatch, because the loop below uses argc to index the expected
    // list.
    ASSERT_EQ(argc, static_cast<int>(c.kept.size()));
    for (int i = 0; i < argc; ++i) EXPECT_EQ(c.kept[static_cast<size_t>(i)], argv[static_cast<size_t>(i)]);
    EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
  }
  // The first argument is the parse result and takes precedence: 2 skips whatever the setting, 1
  // shows the launcher even when the setting says skip, and 0 leaves it to the setting.
  EXPECT_TRUE(tessil_launcher_cli_should_skip(2, 0));
  EXPECT_TRUE(tessil_launcher_cli_should_skip(0, 1));
  EXPECT_FALSE(tessil_launcher_cli_should_skip(1, 1));
}

TEST(LauncherServices, ModTextPathRegistry) {
  // The providers stay empty because only their addresses matter: they identify the owner of an
  // entry, so b can't see what a registered.
  TessilLauncherCModProvider a{}, b{};
  TessilLauncherCModTextPath d{};
  std::snprintf(d.filter_description, sizeof d.filter_description, "Pictures");
  d.filter_count = 1;
  std::snprintf(d.filters[0], 64, "*.png");
  // Fills the registry to its limit of 128 entries, so the next new key, opt128, is refused.
  for (int i = 0; i < 128; ++i) {
    const std::string key = "opt" + std::to_string(i);
    ASSERT_EQ(tessil_launcher_register_mod_text_path_v1(&a, "pkg", "", key.c_str(), &d), 1) << i;
  }
  EXPECT_EQ(tessil_launcher_register_mod_text_path_v1(&a, "pkg", "", "opt128", &d), 0);
  d.filter_count = 0;
  // Registering an existing key replaces its entry and needs no free slot, so this works while the
  // registry is full. A null third argument names the same entry as an empty one, as the lookup
  // below shows.
  EXPECT_EQ(tessil_launcher_register_mod_text_path_v1(&a, "pkg", nullptr, "opt5", &d), 1);
  TessilLauncherCModTextPath got{};
  EXPECT_EQ(tessil_launcher_get_mod_text_path_v1(&a, "pkg", "", "opt5", &got), 1);
  EXPECT_EQ(got.filter_count, 0);
  EXPECT_EQ(tessil_launcher_get_mod_text_path_v1(&b, "pkg", "", "opt5", &got), 0);
  TessilLauncherCModTextPath bad = d;
  bad.filter_count = 9;
  EXPECT_EQ(tessil_launcher_register_mod_text_path_v1(&b, "pkg", "", "k", &bad), 0);
  bad.filter_count = 2;
  std::snprintf(bad.filters[0], 64, "*.png");
  bad.filters[1][0] = '\0';
  EXPECT_EQ(tessil_launcher_register_mod_text_path_v1(&b, "pkg", "", "k", &bad), 0);
  EXPECT_EQ(tessil_launcher_register_mod_text_path_v1(&a, "", "", "k", &d), 0);
  // Drops every entry of this provider at once. The freed slots are what let b register its key
  // afterwards.
  tessil_launcher_unregister_mod_text_paths(&a);
  EXPECT_EQ(tessil_launcher_get_mod_text_path_v1(&a, "pkg", "", "opt1", &got), 0);
  EXPECT_EQ(tessil_launcher_register_mod_text_path_v1(&b, "pkg", "", "k", &d), 1);
  // Entries are tied to the address of a local variable and outlive the test, so they must be
  // removed before it goes out of scope.
  tessil_launcher_unregister_mod_text_paths(&b);
}

namespace {
// Reached through the provider's user pointer, since the callbacks are plain function pointers and
// can't capture the list.
struct Features {
  std::vector<TessilLauncherCModFeature> list;
};
TessilLauncherCModFeature feature(const char* package, int hidden, int enabled) {
  TessilLauncherCModFeature f{};
  std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
  f.hidden = hidden;
  f.enabled = enabled;
  return f;
}
}  // namespace

TEST(LauncherServices, ModListingRules) {
  // Inside this test the name fs means this list and hides the filesystem alias.
  Features fs{{feature("psx.runtime.settings", 0, 1), feature("only.concealed", 1, 0), feature("open", 0, 0),
               feature("shown.when.on", 1, 1)}};
  TessilLauncherCModProvider p{};
  p.user = &fs;
  p.feature_count = [](void* u) { return static_cast<int32_t>(static_cast<Features*>(u)->list.size()); };
  p.feature_get = [](void* u, int32_t i, TessilLauncherCModFeature* out) {
    *out = static_cast<Features*>(u)->list[static_cast<size_t>(i)];
    return int32_t{1};
  };
  // This feature is enabled and not hidden, yet it is left out, so the decision here rests on its
  // package id.
  EXPECT_EQ(launcher_mod_feature_listed(&p, &fs.list[0]), 0);
  EXPECT_EQ(launcher_mod_feature_listed(&p, &fs.list[1]), 0);  // concealed, off
  EXPECT_EQ(launcher_mod_feature_listed(&p, &fs.list[3]), 1);  // concealed, on, conceal flag 0
  // While the conceal flag is 0 a package stays listed even if its only feature is not. Packages
  // and features follow separate rules.
  EXPECT_EQ(launcher_mod_package_listed(&p, "only.concealed"), 1);
  // Counts \"open\" and \"shown.when.on\". Being disabled doesn't remove a feature unless it is
  // hidden as well.
  EXPECT_EQ(launcher_mod_listed_feature_count(&p), 2);
  // With the flag set, a hidden feature is left out even when enabled. The count falls to 1, and a
  // package whose features are all concealed goes too, while one with no features at all stays.
  p.hide_hidden_features = 1;
  EXPECT_EQ(launcher_mod_feature_concealed(&p, &fs.list[1]), 1);
  EXPECT_EQ(launcher_mod_feature_listed(&p, &fs.list[3]), 0);
  EXPECT_EQ(launcher_mod_package_listed(&p, "only.concealed"), 0);
  EXPECT_EQ(launcher_mod_package_listed(&p, "open"), 1);
  EXPECT_EQ(launcher_mod_package_listed(&p, "no.features"), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&p), 1);
}

TEST(LauncherPickers, ExtensionRule) {
  struct Case {
    const char* path;
    std::vector<const char*> patterns;
    int allowed;
  };
  // Only the part after the last dot of the file name counts, ignoring case. So a.tar.gz matches
  // *.gz but not *.tar.gz, and the dot in the folder name dir.cue gives \"file\" no extension.
  // Null and empty patterns are passed over, \"*.\" matches nothing here, and \"*.*\" also accepts
  // a name without a dot.
  const Case cases[] = {
      {"/discs/Game.cue", {"*.CUE"}, 1},
      {"/discs/a.tar.gz", {"*.tar.gz"}, 0},
      {"/discs/a.tar.gz", {"*.gz"}, 1},
      {"x.cue", {"*."}, 0},
      {"README", {"*.txt"}, 0},
      {"README", {"*"}, 1},
      {"README", {"*.*"}, 1},
      {"C:\\games\\disc.BIN", {nullptr, "", "*.bin"}, 1},
      {"dir.cue/file", {"*.cue"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(launcher_picker_extension_allowed(c.path, c.patterns.data(), static_cast<int>(c.patterns.size())),
              c.allowed);
  }
}

// A fake zenity first on PATH: it logs its arguments one per line and answers from a file.
class FakeZenity : public InTempDir {
protected:
  // The base class goes first because dir() is needed to create the bin folder. PATH is copied
  // into a string, since the pointer from getenv may not survive a later change to the
  // environment.
  void SetUp() override {
    InTempDir::SetUp();
    fs::create_directories(dir() / "bin");
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  // PATH belongs to the whole process, so it is put back before the fixture ends. Later tests
  // would otherwise keep looking for tools in this fixture's folder.
  void TearDown() override {
    cvx::platform::env_set("PATH", old_path_.c_str());
    InTempDir::TearDown();
  }
  // Writes a new script over the previous one, so a test can change the answer midway. The answer
  // sits inside single quotes in the script and must not contain one. The log is appended to, so
  // it still holds the arguments of earlier calls.
  void install(const std::string& answer, int status) {
    const std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + at("log") +
                               "'\nprintf '%s' '" + answer + "'\nexit " + std::to_string(status) + "\n";
    launcher_test::write_text(dir() / "bin" / "zenity", script);
    ::chmod((dir() / "bin" / "zenity").c_str(), 0755);
    cvx::platform::env_set("PATH", (at("bin") + ":/usr/bin:/bin").c_str());
  }
  std::string log() const { return launcher_test::read_text(dir() / "log"); }
  std::string old_path_;
};

TEST_F(FakeZenity, PickedPathIsCheckedAgainstThePatterns) {
  install("/discs/Game.cue\n", 0);
  const char* cue[] = {"*.CUE"};
  char buf[512];
  // The quotes and $(...) must reach zenity as one unchanged argument. If a shell had expanded the
  // title, the logged line would differ. The newline ending the answer is not part of the returned
  // path.
  EXPECT_EQ(launcher_try_pick_file("Pick \"it\" $(touch pwned) now", cue, 1, "Discs", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/discs/Game.cue");
  EXPECT_NE(log().find("Pick \"it\" $(touch pwned) now\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir() / "pwned"));
  EXPECT_NE(log().find("Discs | *.CUE\n"), std::string::npos);

  // The extension rule also applies to what the dialog returns: the file ends in .gz, which
  // *.tar.gz doesn't match. The pick is refused, the buffer is emptied, and a second zenity call
  // shows the warning found in the log.
  install("/x/a.tar.gz\n", 0);
  const char* tgz[] = {"*.tar.gz"};
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_try_pick_file(nullptr, tgz, 1, "Archives", buf, sizeof buf), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(buf, "");
  EXPECT_NE(log().find("--warning\n"), std::string::npos);
  EXPECT_NE(log().find("That file type is not allowed for this picker.\nPlease choose a file matching the filter "
                       "(for PlayStation discs, select the .cue sheet).\n"),
            std::string::npos);
  // Without a buffer the result is -1, which keeps a bad call apart from the 0 of a cancelled or
  // refused pick.
  EXPECT_EQ(launcher_try_pick_file(nullptr, tgz, 1, "Archives", nullptr, 0), -1);
}

TEST_F(FakeZenity, CancelEmptyAndInvalidAnswers) {
  char buf[64] = "old";
  // Exit status 1 with no output is how a cancelled dialog looks. The old buffer contents must be
  // cleared, so a caller can't mistake them for a new pick.
  install("", 1);
  EXPECT_EQ(launcher_pick_rom(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  // An answer that is not UTF-8 is a path all the same: its bytes are kept.
  install("/old/caf\xe9.cue\n", 0);
  EXPECT_EQ(launcher_pick_rom(buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "/old/caf\xe9.cue");
  // Only the final newline is removed. One left in the middle means the answer is not a single
  // path, so it is refused.
  install("/a\n/b\n", 0);
  EXPECT_EQ(launcher_pick_rom(buf, sizeof buf), 0);
  install("/saves/one.sav\n", 0);
  EXPECT_EQ(launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, buf, sizeof buf), 1);
  EXPECT_NE(log().find("--save\n"), std::string::npos);
  // The start folder is passed with a slash added, so the dialog opens inside it. The space in its
  // name must not split the argument.
  EXPECT_EQ(launcher_try_pick_folder_in("Folder", "/start here", buf, sizeof buf), 1);
  EXPECT_NE(log().find("/start here/\n"), std::string::npos);
}

// A picked path is handed over whole or not at all: each kind of picker, an answer that fits the
// buffer exactly and one a byte longer (refused with a line naming it, the buffer left empty).
TEST_F(FakeZenity, PickedPathsAreWholeOrRefused) {
  // The path is 1111 bytes long: 1 + 200 + 1 + 900 + 9. It exists nowhere, which is fine because
  // the pickers pass the answer on without opening it.
  const std::string deep = "/" + std::string(200, 'f') + "/" + std::string(900, 'g') + "/disc.cue";
  using Pick = int (*)(char*, size_t);
  const struct {
    const char* kind;
    Pick pick;
  } kinds[] = {
      {"open", [](char* b, size_t n) { return launcher_try_pick_file(nullptr, nullptr, 0, nullptr, b, n); }},
      {"save", [](char* b, size_t n) { return launcher_try_pick_save_file(nullptr, nullptr, 0, nullptr, b, n); }},
      {"folder", [](char* b, size_t n) { return launcher_try_pick_folder_in(nullptr, nullptr, b, n); }},
  };
  install(deep + "\n", 0);
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    // The exact buffer has 1112 bytes, the path plus its terminator. The other has 1111, so the
    // message gives 1110 bytes as the most it can take. Filling both with 'x' shows that the empty
    // string was written by the picker.
    std::vector<char> exact(deep.size() + 1, 'x'), short_by_one(deep.size(), 'x');
    EXPECT_EQ(k.pick(exact.data(), exact.size()), 1);
    EXPECT_EQ(std::string(exact.data()), deep);
    testing::internal::CaptureStderr();
    EXPECT_EQ(k.pick(short_by_one.data(), short_by_one.size()), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(short_by_one.data(), "");
    EXPECT_EQ(said, "corvantix: launcher: the chosen path " + deep + " is too long (" +
                        std::to_string(deep.size() - 1) + " bytes at most); it is not taken\n");
  }
}

TEST_F(FakeZenity, SelfTestAndAvailability) {
  // The bin folder is still empty and is the only one on PATH, so no picker tool can be found.
  cvx::platform::env_set("PATH", at("bin").c_str());  // neither tool
  EXPECT_EQ(launcher_native_file_picker_available(), 0);
  cvx::platform::env_set("TESSIL_UI_PICKER_SELFTEST", "1");
  testing::internal::CaptureStdout();
  // A result of 1 means the self-test ran, not that a file was picked: here the pick itself gives
  // 0 and the built-in picker is reported as the fallback.
  EXPECT_EQ(launcher_file_picker_selftest(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[picker-selftest] native_available=0\n[picker-selftest] result=0 path=[]\n"
            "[picker-selftest] builtin_fallback=yes\n");
  // This also resets PATH, so the fake is found from here on and the fallback is no longer needed.
  install("/d/game.cue\n", 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(launcher_file_picker_selftest(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[picker-selftest] native_available=1\n[picker-selftest] result=1 path=[/d/game.cue]\n"
            "[picker-selftest] builtin_fallback=no\n");
  // The value is read, not just its presence: \"false\" turns the self-test off. The variable is
  // then unset so it doesn't reach later tests.
  cvx::platform::env_set("TESSIL_UI_PICKER_SELFTEST", "false");
  EXPECT_EQ(launcher_file_picker_selftest(), 0);
  cvx::platform::env_unset("TESSIL_UI_PICKER_SELFTEST");
}
