// Pick requests through a fake desktop dialog, and the built-in file browser on temp folders.
#include <gtest/gtest.h>
#include <imgui.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/shown_text.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the scope (restores the old value).
class EnvVar {
public:
  // Passing null as the value unsets the variable for the scope. The old value is put back by the
  // destructor, so nested objects for the same name unwind in reverse order.
  EnvVar(const char* name, const char* value) : name_(name) {
    // The text is copied before the variable is changed, because the pointer from getenv may stop
    // being valid once setenv or unsetenv runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // A variable that was unset before is unset again. Writing an empty string instead would leave
  // it visible to getenv as a set variable.
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  // No value here means the variable was not set at all, which differs from being set to an empty
  // string.
  std::optional<std::string> old_;
};

// The temporary stream closes at the end of the statement, so the whole file is on disk when this
// returns. The parent folder must already exist, and a failed write is not reported.
void touch(const fs::path& p, size_t size = 4) {
  std::ofstream(p, std::ios::binary) << std::string(size, 'x');
}

// Fixture giving each test an empty folder, a zeroed model and a scripted desktop dialog. Tests
// set answer_ and path_ before a request, then read calls_ for what the dialog was asked and
// results_ for what the callback got. The browser's state is global, so TearDown has to reset it
// for the next test.
class Picks : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and the test name together keep parallel test processes, and the tests within
    // one process, out of each other's folders.
    dir_ = fs::temp_directory_path() / ("cvx_picks_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown may have left a folder under the same process id and test
    // name, and its files would show up in the listings.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    m_ = std::make_unique<LauncherModel>();
    std::memset(static_cast<void*>(m_.get()), 0, sizeof *m_);
    // The host keeps the chosen paths: nothing is written beside the test program.
    m_->host_persists_paths = 1;
    // A lambda without captures converts to a plain function pointer, so the hook can be set to a
    // real function that does nothing.
    m_->persist_paths = [](void*, const char*, const char*) {};
    seam_.available = 1;
    // Stands in for the desktop dialog. It records its arguments and returns answer_: 1 means a
    // path was written to out, 0 means the user cancelled and -1 means the dialog could not be
    // used.
    seam_.call = [this](PickKind kind, const char* title, const std::vector<const char*>& pats, const char* desc,
                        const char* start, char* out, size_t size) {
      // A std::string must not be built from a null pointer, so missing texts are stored as
      // "(null)". That also keeps them distinct from empty ones in the record.
      Call c{kind, title ? title : "(null)", desc ? desc : "(null)", start ? start : "(null)", {}};
      for (const char* p : pats) c.patterns.push_back(p);
      calls_.push_back(c);
      // The buffer is written for answer 1 alone. snprintf cuts a path that is too long at size -
      // 1 characters, which is how LongPathsArePickedWhole produces a truncated answer.
      if (answer_ == 1) std::snprintf(out, size, "%s", path_.c_str());
      return answer_;
    };
    // The seam is registered by address and its call captures this fixture, so it must be
    // unregistered before the fixture is destroyed.
    pick_set_native_seam(&seam_);
  }
  // Clears what outlives the test in global variables. A request still pending in g_picker can
  // hold a callback that captures this fixture, so it is dropped here, while the fixture is still
  // alive.
  void TearDown() override {
    pick_set_native_seam(nullptr);
    g_native_picker_failed = false;
    g_picker = BuiltinPickerState{};
    fs::remove_all(dir_);
  }
  struct Call {
    PickKind kind;
    std::string title, description, start;
    std::vector<std::string> patterns;
  };
  // Returns the browser's entries in the order it lists them, with folders marked "[D]". A folder
  // that cannot be opened gives one marker entry, so it is not mistaken for an empty folder.
  std::vector<std::string> listed() {
    std::vector<PickerEntry> e;
    std::vector<std::string> names;
    if (!builtin_picker_list(&e)) return {"(unopenable)"};
    for (const auto& x : e) names.push_back((x.is_dir ? "[D]" : "") + x.path.filename().string());
    return names;
  }
  // Opens the built-in browser directly, without asking the desktop dialog. The path may also name
  // a file, in which case the browser starts in that file's folder.
  void open_in(const fs::path& folder, PickKind kind, std::vector<std::string> patterns = {}) {
    PickRequest r;
    r.kind = kind;
    r.patterns = std::move(patterns);
    r.start_path = folder.string();
    r.on_pick = [this](const char* p) { results_.push_back(p ? std::optional<std::string>(p) : std::nullopt); };
    open_builtin_picker(nullptr, std::move(r));
  }
  fs::path dir_;
  std::unique_ptr<LauncherModel> m_;
  // Must live as long as it is registered, from SetUp to TearDown.
  NativePickerSeam seam_;
  std::vector<Call> calls_;
  int answer_ = 1;
  // Nothing has to exist at this path: a desktop answer is handed on as it is.
  std::string path_ = "/chosen/file.bin";
  // One entry per callback run, with no value where the callback got null. The size therefore
  // shows how often a callback ran, and the entry shows how it ended.
  std::vector<std::optional<std::string>> results_;
};

}  // namespace

TEST_F(Picks, DesktopAnswersReachTheCallbackOnce) {
  struct Case {
    int answer;
    int calls_with_path, calls_with_null;
    bool builtin_opened;
  };
  // The failing answer comes last on purpose: the browser it opens is still open, with the
  // callback waiting, for the checks after the loop.
  for (const Case c : {Case{1, 1, 0, false}, Case{0, 0, 1, false}, Case{-1, 0, 0, true}}) {
    answer_ = c.answer;
    results_.clear();
    g_picker = BuiltinPickerState{};
    ui_pick_file(m_.get(), nullptr, {"*.bin"}, nullptr,
                 [this](const char* p) { results_.push_back(p ? std::optional<std::string>(p) : std::nullopt); });
    int with_path = 0, with_null = 0;
    // Counts both outcomes separately, so a callback that ran twice, or ran with null as well as a
    // path, fails the case.
    for (const auto& r : results_) (r ? with_path : with_null)++;
    EXPECT_EQ(with_path, c.calls_with_path) << c.answer;
    EXPECT_EQ(with_null, c.calls_with_null) << c.answer;
    EXPECT_EQ(g_picker.is_open, c.builtin_opened) << c.answer;
    EXPECT_EQ(g_native_picker_failed, c.answer == -1);
  }
  // The failed call leaves the request, callback and all, to the built-in browser.
  EXPECT_EQ(g_picker.patterns, std::vector<std::string>{"*.bin"});
  // The loop cleared results_ before the last case and the failed dialog called nothing, so the
  // single entry found here comes from this cancellation.
  builtin_picker_finish(nullptr);
  EXPECT_EQ(results_.size(), 1u);
  EXPECT_FALSE(results_[0].has_value());
  // Later requests still try the desktop dialog first.
  const size_t before = calls_.size();
  // g_native_picker_failed was last seen true in the loop, so this shows that an earlier failure
  // does not switch the desktop dialog off.
  answer_ = 1;
  ui_pick_folder(m_.get(), "Pick", nullptr);
  EXPECT_EQ(calls_.size(), before + 1);
  EXPECT_EQ(calls_.back().kind, PickKind::folder);
}

// A missing dialog is not a failed one: the seam's call is never made and the failure flag stays
// false, yet the request still ends up in the browser.
TEST_F(Picks, NoDesktopDialogGoesStraightToTheBrowser) {
  seam_.available = 0;
  ui_pick_file(m_.get(), "T", {}, nullptr, nullptr);
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(g_picker.is_open);
  EXPECT_FALSE(g_native_picker_failed);
}

TEST_F(Picks, BiosRequest) {
  // The null in the middle checks that gaps in the host's list are skipped and do not end it: of
  // the three entries, "*.bin" and "*.img" remain.
  const char* host[] = {"*.bin", nullptr, "*.img"};
  request_bios_picker(m_.get(), nullptr, false);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].title, "Select BIOS file");
  EXPECT_EQ(calls_[0].patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
  EXPECT_EQ(calls_[0].description, "BIOS image (.bin .rom)");
  m_->bios_file_patterns = host;
  m_->bios_file_pattern_count = 0;  // an empty host list is ignored
  // An empty title is treated like a null one and gives the default text.
  request_bios_picker(m_.get(), "", false);
  EXPECT_EQ(calls_[1].title, "Select BIOS file");
  EXPECT_EQ(calls_[1].patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
  m_->bios_file_pattern_count = 3;
  request_bios_picker(m_.get(), "Pick one", false);
  EXPECT_EQ(calls_[2].title, "Pick one");
  EXPECT_EQ(calls_[2].patterns, (std::vector<std::string>{"*.bin", "*.img"}));
  // The default description spells out .bin and .rom. With the host's own patterns those
  // extensions could be wrong, so the plain wording is used.
  EXPECT_EQ(calls_[2].description, "BIOS image");
}

// Checks how the start path is chosen. The hint counts only if it names an existing file, and it
// is also the fallback when the model's current path is a folder or is missing.
TEST_F(Picks, GameFileRequestAndItsStartPath) {
  const fs::path file = dir_ / "game.cue";
  touch(file);
  // Unset first, so that a value from the environment running the tests cannot change the empty
  // start path expected below.
  EnvVar hint("TESSIL_DISC_HINT", nullptr);
  PickRequest r = rom_pick_request(m_.get(), "", nullptr, 0, nullptr, false);
  EXPECT_EQ(r.title, "Select game file");
  EXPECT_TRUE(r.patterns.empty());
  EXPECT_EQ(r.start_path, "");
  const char* pats[] = {nullptr, "*.cue", "*.bin"};
  // The count of 2 covers the null and "*.cue", so "*.bin" lies past the end and must not be read.
  // With the null skipped, one pattern is left.
  r = rom_pick_request(m_.get(), "T", pats, 2, "Disc", true);
  EXPECT_EQ(r.patterns, std::vector<std::string>{"*.cue"});
  EXPECT_TRUE(r.in_wizard);
  {
    EnvVar folder_hint("TESSIL_DISC_HINT", dir_.c_str());  // a folder never qualifies
    EXPECT_EQ(rom_pick_request(m_.get(), "T", nullptr, 0, nullptr, false).start_path, "");
  }
  {
    EnvVar file_hint("TESSIL_DISC_HINT", file.c_str());
    EXPECT_EQ(rom_pick_request(m_.get(), "T", nullptr, 0, nullptr, false).start_path, file.string());
    // The model's current file names a folder, then a missing file: the hint is used.
    std::snprintf(m_->rom_path, sizeof m_->rom_path, "%s", dir_.c_str());
    EXPECT_EQ(rom_pick_request(m_.get(), "T", nullptr, 0, nullptr, false).start_path, file.string());
    std::snprintf(m_->rom_path, sizeof m_->rom_path, "%s", (dir_ / "gone.cue").c_str());
    EXPECT_EQ(rom_pick_request(m_.get(), "T", nullptr, 0, nullptr, false).start_path, file.string());
  }
}

// Runs each request builder with the dialog answering at once, so that the callback each one
// attaches is seen changing the model.
TEST_F(Picks, BuildersReachTheModel) {
  const fs::path disc = dir_ / "disc.iso";
  touch(disc, 4096);
  path_ = disc.string();
  // Game file: the model takes it as its current file.
  request_rom_picker(m_.get(), "Select Disc", nullptr, 0, nullptr, false);
  EXPECT_STREQ(m_->rom_path, path_.c_str());
  // Disc slot: stored as that slot's path (a bad slot index is ignored by the model).
  TessilLauncherCDisc discs[2] = {};
  // The model is given the address of this local array, so the array has to stay in scope for all
  // the disc calls below.
  m_->discs = discs;
  m_->disc_count = 2;
  // Slot 0 is selected while slot 1 is picked for, so the path must go to the requested slot and
  // not to the selected one.
  m_->disc_selected = 0;
  request_disc_slot_picker(m_.get(), 1, "Select Disc 2", nullptr, 0, nullptr, false);
  EXPECT_STREQ(launcher_model_disc_path(m_.get(), 1), path_.c_str());
  // BIOS: the model records the request (checked and adopted, or its reason kept).
  m_->bios_offered = 1;
  request_bios_picker(m_.get(), nullptr, false);
  // The file holds only 'x' bytes, so the test does not insist on its being adopted. Any one of
  // the three traces proves that the callback reached the model.
  EXPECT_TRUE(std::strcmp(m_->settings.bios_path, path_.c_str()) == 0 || m_->bios_status[0] != '\0' ||
              std::strcmp(m_->bios_pending_path, path_.c_str()) == 0);
  // A cancelled pick changes nothing.
  answer_ = 0;
  // A marker value: if the cancelled pick wrote anything, even an empty string, the comparison
  // below would fail.
  std::snprintf(m_->rom_path, sizeof m_->rom_path, "/kept");
  request_rom_picker(m_.get(), "Select Disc", nullptr, 0, nullptr, false);
  EXPECT_STREQ(m_->rom_path, "/kept");
}

// ---- Built-in browser ----------------------------------------------------------------------

TEST_F(Picks, PatternMatching) {
  // "cabin" ends in "bin" without a dot and "readme" has no dot at all, which separates "*.bin"
  // from "*bin" and tests "*.*". The mixed case tests matching and sorting.
  for (const char* n : {"X.BIN", "cabin", "a.tar.gz", "track.bin", "GAME.CUE", "readme"}) touch(dir_ / n);
  fs::create_directory(dir_ / "sub");
  fs::create_directory(dir_ / "target");
  // A link to a folder has to be listed as a folder, so that it can be entered.
  fs::create_directory_symlink(dir_ / "target", dir_ / "link");
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> files;
  };
  // The order ignores case. Sorted by byte value, "GAME.CUE" and "X.BIN" would come before
  // "a.tar.gz".
  const std::vector<std::string> all = {"a.tar.gz", "cabin", "GAME.CUE", "readme", "track.bin", "X.BIN"};
  // No pattern, an empty one, "*" and "*.*" all let every file through, even "readme". "x?bin"
  // finds nothing although X.BIN would fit, because the question mark is no wildcard here.
  // Matching ignores case, as "game.cue" shows.
  for (const Case& c : {Case{{}, all}, Case{{""}, all}, Case{{"*"}, all}, Case{{"*.*"}, all},
                        Case{{"*.bin"}, {"track.bin", "X.BIN"}}, Case{{"*bin"}, {"cabin", "track.bin", "X.BIN"}},
                        Case{{"*.tar.gz"}, {"a.tar.gz"}}, Case{{"game.cue"}, {"GAME.CUE"}},
                        Case{{"x?bin"}, {}}}) {
    open_in(dir_, PickKind::open_file, c.patterns);
    // Folders come first and are never filtered, since otherwise a pattern would block the way
    // into them.
    std::vector<std::string> want = {"[D]link", "[D]sub", "[D]target"};
    want.insert(want.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(listed(), want) << (c.patterns.empty() ? "(none)" : c.patterns[0]);
  }
  // A folder pick lists no files, not even track.bin and X.BIN, which match the pattern.
  open_in(dir_, PickKind::folder, {"*.bin"});
  EXPECT_EQ(listed(), (std::vector<std::string>{"[D]link", "[D]sub", "[D]target"}));
}

TEST_F(Picks, UpHomeAndMissingFolders) {
  open_in(dir_ / "nowhere", PickKind::open_file);  // a missing start falls back to a real folder
  EXPECT_NE(listed(), std::vector<std::string>{"(unopenable)"});
  // The root has no parent, so going up must stay there and not produce an empty path.
  g_picker.current_folder = "/";
  builtin_picker_up();
  EXPECT_EQ(g_picker.current_folder, "/");
  // With a trailing slash, the parent_path of std::filesystem gives "sub" itself. Going up must
  // still leave "sub" in one step, and the folder does not have to exist for that.
  g_picker.current_folder = (dir_ / "sub").string() + "/";
  builtin_picker_up();
  EXPECT_EQ(fs::path(g_picker.current_folder), dir_);
  g_picker.current_folder.clear();
  builtin_picker_up();
  EXPECT_EQ(g_picker.current_folder, "");
  {
    // Without HOME there is nowhere to go, so the shown folder has to stay as it was.
    EnvVar home("HOME", nullptr);
    g_picker.current_folder = dir_.c_str();
    builtin_picker_home();
    EXPECT_EQ(fs::path(g_picker.current_folder), dir_);
  }
  {
    EnvVar home("HOME", "/");
    builtin_picker_home();
    EXPECT_EQ(g_picker.current_folder, "/");
  }
  // Typing a missing folder: the listing is empty; Enter names the problem; Enter on a real
  // folder clears it.
  g_picker.current_folder = (dir_ / "missing").c_str();
  EXPECT_EQ(listed(), std::vector<std::string>{"(unopenable)"});
  builtin_picker_enter_folder_text();
  EXPECT_STREQ(g_picker.message, "That folder does not exist or cannot be opened.");
  g_picker.current_folder = dir_.c_str();
  builtin_picker_enter_folder_text();
  EXPECT_STREQ(g_picker.message, "");
}

// The browser shows bytes that are not UTF-8 as U+FFFD. Different names can then look the same and
// the shown text may name nothing on disk, so picks must use the original bytes.
TEST_F(Picks, NamesThatAreNotUtf8AreShownReadablyAndPickedAsTheirBytes) {
  // An old archive's Latin-1 names: the folder "dossier\xe9" holding "caf\xe9 disc.iso".
  const fs::path folder = dir_ / "dossier\xe9";
  const fs::path disc = folder / "caf\xe9 disc.iso";
  fs::create_directory(folder);
  touch(disc);
  open_in(disc, PickKind::open_file, {"*.iso"});
  EXPECT_EQ(std::string(g_picker.current_folder), dir_.string() + "/dossier\xEF\xBF\xBD");
  EXPECT_EQ(std::string(g_picker.file_text), g_picker.current_folder + ("/caf\xEF\xBF\xBD disc.iso"));
  // The listing returns the real bytes, not the shown text, because an entry's path is used to
  // open or pick it.
  EXPECT_EQ(listed(), std::vector<std::string>{"caf\xe9 disc.iso"});
  // Confirming without an edit must give back the start file's own bytes, although the text field
  // holds the replaced form.
  builtin_picker_confirm();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(*results_[0], disc.string());

  // Up leaves it and lists it as a folder; Enter on its shown text finds it; a save lands in it.
  open_in(folder, PickKind::save_file);
  // The text field holds "dossier" followed by U+FFFD, which is no folder on disk. It is accepted
  // because it is still the text shown for the real folder.
  builtin_picker_enter_folder_text();
  EXPECT_STREQ(g_picker.message, "");
  builtin_picker_edit_file("new.mcd");
  builtin_picker_confirm();
  ASSERT_EQ(results_.size(), 2u);
  // The typed name is joined to the folder's real bytes, not to the replaced text on screen.
  EXPECT_EQ(*results_[1], (folder / "new.mcd").string());
  open_in(folder, PickKind::folder);
  builtin_picker_up();
  EXPECT_EQ(fs::path(g_picker.current_folder), dir_);
  EXPECT_EQ(listed(), std::vector<std::string>{"[D]dossier\xe9"});
  // A folder text the player typed is the path itself, whatever was shown before.
  open_in(folder, PickKind::folder);
  g_picker.current_folder = (dir_ / "missing").c_str();
  EXPECT_EQ(listed(), std::vector<std::string>{"(unopenable)"});
}

// A folder past a thousand bytes: the browser shows, lists, climbs out of and picks from it
// whole, and a desktop dialog's long answer reaches the callback whole. An answer that fills the
// dialog's buffer was cut, so it is refused with a line rather than taken as another path.
TEST_F(Picks, LongPathsArePickedWhole) {
  fs::path deep = dir_;
  // Each part is 220 bytes, below the usual limit of 255 for one name, while five parts with their
  // slashes add 5 * 221 = 1105 bytes. The total passes 1100 without breaking the limit on a single
  // name.
  for (int i = 0; i < 5; ++i) deep /= std::string(220, static_cast<char>('a' + i));
  fs::create_directories(deep);
  const fs::path disc = deep / "game.bin";
  touch(disc);
  ASSERT_GT(disc.string().size(), 1100u);

  open_in(disc, PickKind::open_file, {"*.bin"});
  EXPECT_EQ(g_picker.current_folder, deep.string());
  EXPECT_EQ(g_picker.file_text, disc.string());
  EXPECT_EQ(listed(), std::vector<std::string>{"game.bin"});
  {
    // A drawn frame with the file field focused leaves both fields whole.
    LauncherTheme th{};
    cvx::test::headless_ui_open(&th, ImVec2(900, 700));
    ImGui::NewFrame();
    ImGui::Begin("b");
    // A text field with a fixed buffer could cut the path while drawing and write the short form
    // back, so both texts are compared again after the frame.
    draw_builtin_rom_picker_contents(nullptr, &th, false);
    ImGui::End();
    ImGui::Render();
    cvx::test::headless_ui_close();
    EXPECT_EQ(g_picker.current_folder, deep.string());
    EXPECT_EQ(g_picker.file_text, disc.string());
    EXPECT_EQ(g_picker.message, std::string());
  }
  builtin_picker_confirm();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(*results_[0], disc.string());

  open_in(deep, PickKind::save_file);
  builtin_picker_edit_file("new.mcd");
  builtin_picker_confirm();
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_EQ(*results_[1], (deep / "new.mcd").string());
  open_in(deep, PickKind::folder);
  builtin_picker_up();
  EXPECT_EQ(fs::path(g_picker.current_folder), deep.parent_path());

  // The first two lengths must pass unchanged. snprintf stores at most size - 1 characters, so an
  // answer of exactly that length cannot be told from a longer one that was cut, and both are
  // refused.
  const struct {
    size_t length;
    bool taken;
  } answers[] = {{disc.string().size(), true}, {3000, true}, {2 * PATH_MAX - 1, false}, {3 * PATH_MAX, false}};
  for (const auto& a : answers) {
    SCOPED_TRACE(a.length);
    // The slash plus length - 1 letters gives exactly the wanted length. Such a name is too long
    // to exist on common file systems, so the 3000 case also shows that desktop answers are not
    // checked for existence.
    path_ = a.length == disc.string().size() ? disc.string() : "/" + std::string(a.length - 1, 'p');
    results_.clear();
    testing::internal::CaptureStderr();
    ui_pick_file(m_.get(), nullptr, {"*.bin"}, nullptr,
                 [this](const char* p) { results_.push_back(p ? std::optional<std::string>(p) : std::nullopt); });
    // The capture ends before the first assertion, because a failing ASSERT returns at once and
    // would leave stderr redirected.
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(results_.size(), 1u);
    if (a.taken) {
      EXPECT_EQ(results_[0], std::optional<std::string>(path_));
      EXPECT_EQ(said, "");
    } else {
      // A refused answer still runs the callback once, with null, so the requester sees a
      // cancelled pick and is not left waiting.
      EXPECT_FALSE(results_[0].has_value());
      EXPECT_NE(said.find("is longer than any path the system opens; it is not taken"), std::string::npos) << said;
    }
  }
}

// Valid sequences of two and four bytes must pass unchanged. Every byte that belongs to no valid
// sequence becomes its own U+FFFD, so the three surrogate bytes give three marks.
TEST(ShownText, OnlyBytesOutsideUtf8AreReplaced) {
  const struct {
    std::string raw, shown;
  } cases[] = {
      {"caf\xc3\xa9 \xf0\x9f\x8e\xae.iso", "caf\xc3\xa9 \xf0\x9f\x8e\xae.iso"},
      // A Latin-1 lead byte keeps the characters after it (a decoder that took it as a 3-byte
      // lead would swallow " d").
      {"caf\xe9 disc.iso", "caf\xEF\xBF\xBD disc.iso"},
      {"\xc3", "\xEF\xBF\xBD"},                                   // cut inside a sequence
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(shown_text(c.raw), c.shown) << c.raw;
}

TEST_F(Picks, UnableToOpenShownWhileDrawing) {
  LauncherTheme th{};
  cvx::test::headless_ui_open(&th, ImVec2(900, 700));
  open_in(dir_, PickKind::open_file);
  // Sets the text without pressing Enter, so the message can only come from the frame that tries
  // to list the folder. Its wording differs from the one Enter gives.
  g_picker.current_folder = (dir_ / "missing").c_str();
  ImGui::NewFrame();
  ImGui::Begin("b");
  draw_builtin_rom_picker_contents(nullptr, &th, false);
  ImGui::End();
  ImGui::Render();
  EXPECT_STREQ(g_picker.message, "Unable to open this folder.");
  cvx::test::headless_ui_close();
}

TEST_F(Picks, SaveNamesLandInTheShownFolderAndOverwriteArms) {
  fs::create_directory(dir_ / "sub");
  touch(dir_ / "exists.mcd");
  open_in(dir_, PickKind::save_file);
  EXPECT_STREQ(builtin_picker_confirm_label(), "Save here");
  builtin_picker_edit_file("");
  builtin_picker_confirm();
  EXPECT_STREQ(g_picker.message, "Type a file name to save as.");
  // A relative name is resolved against the shown folder. A missing subfolder is reported, not
  // created.
  builtin_picker_edit_file("nosuch/x.mcd");
  builtin_picker_confirm();
  EXPECT_STREQ(g_picker.message, "That folder does not exist.");
  builtin_picker_edit_file("exists.mcd");
  builtin_picker_confirm();
  // The first confirm on an existing file only arms the overwrite and leaves the callback alone; a
  // second one is needed to pick it.
  EXPECT_TRUE(g_picker.overwrite_armed);
  EXPECT_STREQ(builtin_picker_confirm_label(), "Overwrite");
  EXPECT_STREQ(g_picker.message, "That file already exists. Press Overwrite to replace it.");
  // The text is the same as before, so it is the edit itself that disarms, not a change of name.
  builtin_picker_edit_file("exists.mcd");  // any edit disarms
  EXPECT_FALSE(g_picker.overwrite_armed);
  // The edit above disarmed the picker, so the first call arms it again and the second one picks.
  // The single result proves that arming called nothing.
  builtin_picker_confirm();
  builtin_picker_confirm();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(*results_[0], (dir_ / "exists.mcd").string());
  EXPECT_FALSE(g_picker.is_open);

  open_in(dir_, PickKind::save_file);
  builtin_picker_edit_file("sub/new.mcd");
  builtin_picker_confirm();
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_EQ(*results_[1], (dir_ / "sub" / "new.mcd").string());
  // Here the browser starts inside "sub", so a bare name must land there and not in the folder of
  // an earlier pick.
  open_in(dir_ / "sub", PickKind::save_file);
  builtin_picker_edit_file("bare.mcd");
  builtin_picker_confirm();
  EXPECT_EQ(*results_[2], (dir_ / "sub" / "bare.mcd").string());
  EXPECT_FALSE(fs::exists(dir_ / "sub" / "bare.mcd"));  // choosing never creates the file
}

TEST_F(Picks, OpenFileConfirmAndCancel) {
  touch(dir_ / "a.bin");
  touch(dir_ / "b.txt");
  PickRequest r;
  r.patterns = {"*.bin"};
  r.description = "Disc image";
  r.start_path = (dir_ / "a.bin").string();
  r.on_pick = [this](const char* p) { results_.push_back(p ? std::optional<std::string>(p) : std::nullopt); };
  open_builtin_picker(nullptr, std::move(r));
  EXPECT_EQ(fs::path(g_picker.current_folder), dir_);
  EXPECT_EQ(std::string(g_picker.file_text), (dir_ / "a.bin").string());  // the start file is preselected
  // An absolute path typed into the field is taken as it stands. b.txt exists, so it is the
  // pattern alone that refuses it.
  builtin_picker_edit_file((dir_ / "b.txt").c_str());
  builtin_picker_confirm();
  EXPECT_STREQ(g_picker.message, "Select an existing file matching: Disc image");
  builtin_picker_edit_file((dir_ / "a.bin").c_str());
  builtin_picker_confirm();
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_EQ(*results_[0], (dir_ / "a.bin").string());

  open_in(dir_, PickKind::folder);
  builtin_picker_finish(nullptr);  // Cancel
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_FALSE(results_[1].has_value());
  EXPECT_FALSE(g_picker.is_open);

  // A folder pick started on a file shows the file's folder with nothing selected.
  PickRequest f;
  f.kind = PickKind::folder;
  f.start_path = (dir_ / "a.bin").string();
  open_builtin_picker(nullptr, std::move(f));
  EXPECT_EQ(fs::path(g_picker.current_folder), dir_);
  EXPECT_EQ(g_picker.file_text, "");
  EXPECT_STREQ(g_picker.title, "Select folder");
  // With nothing selected, a folder pick can still be confirmed, unlike a save without a file
  // name.
  builtin_picker_confirm();
  EXPECT_FALSE(g_picker.is_open);
}

// The callback of the replaced request is never run, not even with null. The one result at the end
// belongs to the second request.
TEST_F(Picks, ReplacingAPendingPickDropsItsCallback) {
  open_in(dir_, PickKind::open_file);
  open_in(dir_, PickKind::save_file);
  EXPECT_TRUE(results_.empty());
  EXPECT_STREQ(g_picker.title, "Save file");
  builtin_picker_finish(nullptr);
  EXPECT_EQ(results_.size(), 1u);
}
