// Shared launcher widgets in a headless Dear ImGui context, the asset path rules, the shell's
// dialogs and the launch commit job's worker hand-over.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_widgets.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
namespace fs = std::filesystem;

namespace {

// Fixture with two ways to draw. begin() and end() wrap a bare window for single widgets, while
// ui_frame() draws the whole launcher from model_. Both clear texts_ first, so shown() speaks of
// the latest frame.
class Widgets : public ::testing::Test {
protected:
  void SetUp() override {
    cvx::test::headless_ui_open(&theme_);
    model_ = cvx::test::zeroed_model();
    model_->title = "Demo";
    cvx::test::record_texts(&texts_);
  }
  void TearDown() override { cvx::test::headless_ui_close(); }
  // Must be paired with end(). The window sits at the screen origin without a title bar, so tests
  // can use fixed screen coordinates for the mouse and the cursor.
  void begin() {
    texts_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1100, 880));
    ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoTitleBar);
  }
  void end() {
    ImGui::End();
    ImGui::Render();
  }
  // Opens and renders its own ImGui frame, so it must not be called between begin() and end().
  void ui_frame() {
    texts_.clear();
    ImGui::NewFrame();
    draw_ui(model_.get(), &theme_, 1100);
    ImGui::Render();
  }
  bool shown(const std::string& t) const {
    for (const auto& s : texts_) {
      if (s == t) return true;
    }
    return false;
  }
  LauncherTheme theme_{};
  std::unique_ptr<LauncherModel> model_;
  std::vector<std::string> texts_;
};

}  // namespace

TEST(LauncherAsset, PathRules) {
  // The process id in the folder name keeps test processes that run at the same time out of each
  // other's files.
  const fs::path root = fs::temp_directory_path() / ("cvx_asset_" + std::to_string(::getpid()));
  fs::create_directories(root / "with" / "assets");
  fs::create_directories(root / "plain");
  const std::string with = (root / "with").string(), plain = (root / "plain").string();

  // A leading "assets/" is kept when the directory has an assets folder and dropped when it has
  // none. Absolute paths, drive letters included, ignore the directory, and backslashes become
  // slashes. An empty name gives the directory itself.
  struct Case {
    const char* dir;
    const char* name;
    std::string want;
  } cases[] = {
      {with.c_str(), "assets/img/pad.tga", with + "/assets/img/pad.tga"},
      {with.c_str(), "", with},
      {with.c_str(), "theme_game.ini", with + "/theme_game.ini"},
      {plain.c_str(), "assets/img/pad.tga", plain + "/img/pad.tga"},
      {with.c_str(), "C:\\Games\\boxart.png", "C:/Games/boxart.png"},
      {with.c_str(), "/abs/file.png", "/abs/file.png"},
      {nullptr, "C:\\x\\y.tga", "C:/x/y.tga"},
  };
  for (const Case& c : cases) {
    set_assets_directory(c.dir);
    EXPECT_EQ(asset(c.name), c.want) << (c.dir ? c.dir : "(none)") << " + " << c.name;
  }
  // Without an assets folder the program's own folder is the base, joined by one slash.
  set_assets_directory(nullptr);
  // The program's folder differs between machines, so the test looks at the joint and the tail
  // instead of the whole path.
  const std::string beside = asset("assets/img/pad.tga");
  EXPECT_EQ(beside.find("//"), std::string::npos) << beside;
  EXPECT_NE(beside.find("assets/img/pad.tga"), std::string::npos);
  fs::remove_all(root);
}

TEST_F(Widgets, ElideLeftAndDisabledCallToAction) {
  begin();
  char out[64];
  elide_left("short", 1000, out, sizeof out);
  EXPECT_STREQ(out, "short");
  // One pixel has no room for any character, so just the ellipsis remains, which is three bytes in
  // UTF-8.
  elide_left("a/very/long/path/to/some/disc.cue", 1.0f, out, sizeof out);
  EXPECT_STREQ(out, "\xE2\x80\xA6");
  const std::string path = "/home/player/games/psx/Some Game (USA)/Some Game (USA).cue";
  // Room for the ellipsis and " (USA).cue" plus one pixel of slack, far less than the whole path
  // needs.
  const float w = ImGui::CalcTextSize("\xE2\x80\xA6 (USA).cue").x + 1.0f;
  elide_left(path.c_str(), w, out, sizeof out);
  EXPECT_EQ(std::strncmp(out, "\xE2\x80\xA6", 3), 0);
  EXPECT_LE(ImGui::CalcTextSize(out).x, w);
  // Skips the three ellipsis bytes. What follows must be a true ending of the path and shorter
  // than it, so text is cut on the left only.
  EXPECT_TRUE(path.size() > std::strlen(out + 3) &&
              path.compare(path.size() - std::strlen(out + 3), std::string::npos, out + 3) == 0);
  end();

  // A disabled call-to-action never reports a click, even with the mouse pressed on it.
  ImGuiIO& io = ImGui::GetIO();
  // Frame 0 hovers, frame 1 presses, frame 2 releases and frame 3 follows up. The button covers
  // (20,20) to (230,66), so the mouse at (60,40) is inside it.
  for (int f = 0; f < 4; ++f) {
    io.MousePos = ImVec2(60, 40);
    io.MouseDown[0] = (f == 1);
    begin();
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    EXPECT_FALSE(neon_cta("##play", "PLAY", ImVec2(210, 46), false, true)) << "frame " << f;
    end();
  }
  bool clicked = false;
  for (int f = 0; f < 4; ++f) {
    io.MousePos = ImVec2(60, 40);
    io.MouseDown[0] = (f == 1);
    begin();
    ImGui::SetCursorScreenPos(ImVec2(20, 20));
    // The click is reported in one of the four frames, so the results are gathered with |=. The
    // enabled argument is the one difference from the loop above.
    clicked |= neon_cta("##play", "PLAY", ImVec2(210, 46), true, true);
    end();
  }
  EXPECT_TRUE(clicked);
}

TEST_F(Widgets, ShellDialogsFollowTheirFlags) {
  // The member pointer lets one loop raise and lower each dialog's flag in turn. The text must be
  // one that appears just while that dialog is open.
  struct Case {
    uint8_t LauncherModel::*flag;
    const char* text;
  } cases[] = {
      {&LauncherModel::bios_confirm_open, "Selected: OpenBIOS"},
      {&LauncherModel::bios_play_prompt_open, "Current selection: OpenBIOS"},
      {&LauncherModel::pgo_confirm_open, "Start training"},
      {&LauncherModel::fmv_timing_confirm_open, "Generate & rebuild"},
      {&LauncherModel::restore_confirm_open, "Restore Defaults"},
      {&LauncherModel::skip_confirm_open, "Skip on Boot"},
  };
  for (const Case& c : cases) {
    (*model_).*c.flag = 1;
    // Two frames give the popup time to open, or to close further down. The check reads the second
    // frame, as ui_frame() clears the texts.
    ui_frame();
    ui_frame();
    EXPECT_TRUE(shown(c.text)) << c.text;
    (*model_).*c.flag = 0;
    ui_frame();
    ui_frame();
    EXPECT_FALSE(shown(c.text)) << c.text;
  }
}

TEST_F(Widgets, AssistToolsViewBindsTheSettings) {
  model_->view = 5;
  model_->fast_forward_min = 2;
  model_->fast_forward_max = 8;
  model_->fast_forward_scale = 1;
  ui_frame();
  EXPECT_TRUE(shown("Enable Assist Tools / Cheats"));
  EXPECT_TRUE(shown("FAST-FORWARD SPEED"));
  model_->fast_forward_scale = 4;  // the host scales speeds itself: no slider
  ui_frame();
  EXPECT_FALSE(shown("FAST-FORWARD SPEED"));
}

TEST(LauncherCommitJob, WorkerResultAndCrossThreadFlags) {
  // commit would succeed and with_progress never does, so the failure checked at the end proves
  // that the progress variant is preferred when both slots are filled.
  struct Provider {
    static int32_t commit(void*, const char*) { return 1; }
    static const char* error(void*) { return "stopped"; }
    static int32_t with_progress(void*, const char*, int32_t (*report)(void*, float, const char*), void* ctx) {
      // The worker stays in its callback until report returns 0, which happens once the test
      // requests a cancel.
      if (!report(ctx, 0.5f, "half")) return 0;
      while (report(ctx, 0.5f, "half")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    }
  };
  TessilLauncherCModProvider p{};
  p.commit = &Provider::commit;
  p.error = &Provider::error;
  p.commit_with_progress = &Provider::with_progress;
  LauncherModPreparation prep;
  ASSERT_TRUE(prep.arm(&p, "/games/demo.cue"));
  // The global now points at a local object, so it has to be cleared before the test returns.
  s_launch_commit = &prep;
  EXPECT_TRUE(launch_commit_active());
  // Arming only marks the run as pending. start() creates the worker thread and clears the mark.
  ASSERT_TRUE(prep.job.start_pending);
  prep.job.start();
  EXPECT_FALSE(prep.job.start_pending);
  for (;;) {
    std::string text;
    // Seeing "half" proves that the worker is inside its callback before the cancel is requested.
    // A null pointer skips the fraction.
    prep.job.snapshot(nullptr, &text);
    if (text == "half") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  prep.job.cancel_requested = true;
  // After the join no other thread writes to the job, so its fields can be read directly.
  prep.job.worker.join();
  EXPECT_TRUE(prep.job.finished.load());
  EXPECT_FALSE(prep.job.succeeded.load());
  EXPECT_STREQ(prep.job.error, "stopped");
  EXPECT_STREQ(prep.job.progress_text, "half");
  EXPECT_EQ(prep.job.game_path, "/games/demo.cue");
  s_launch_commit = nullptr;
  EXPECT_FALSE(launch_commit_active());
}

namespace {
struct FakeFeatures {
  std::vector<std::pair<std::string, int>> features;  // name, enabled
};
int32_t fake_count(void* user) { return static_cast<int32_t>(static_cast<FakeFeatures*>(user)->features.size()); }
// at() throws on a bad index, so a caller that reads past fake_count fails loudly.
int32_t fake_get(void* user, int32_t i, TessilLauncherCModFeature* out) {
  const auto& f = static_cast<FakeFeatures*>(user)->features.at(static_cast<size_t>(i));
  std::snprintf(out->package_id, sizeof out->package_id, "pkg.%d", i);
  std::snprintf(out->name, sizeof out->name, "%s", f.first.c_str());
  out->enabled = f.second;
  return 1;
}
}  // namespace

TEST(LauncherFrame, LobbyHeaderNamesTheModsInPlay) {
  auto model = std::make_unique<LauncherModel>();
  // Zeroing the whole model also leaves mod_provider null, the case in which the header is plain
  // "LOBBY".
  std::memset(static_cast<void*>(model.get()), 0, sizeof *model);
  EXPECT_EQ(lobby_mods_label(model.get()), "LOBBY");
  FakeFeatures data;
  TessilLauncherCModProvider provider{};
  provider.user = &data;
  model->mod_provider = &provider;
  EXPECT_EQ(lobby_mods_label(model.get()), "Mods: vanilla match");  // cannot count features
  provider.feature_count = fake_count;
  provider.feature_get = fake_get;
  data.features = {{"Widescreen", 0}, {"Turbo", 0}};
  EXPECT_EQ(lobby_mods_label(model.get()), "Mods: vanilla match");
  data.features = {{"Widescreen", 1}, {"Turbo", 0}};
  EXPECT_EQ(lobby_mods_label(model.get()), "Mods: Widescreen");
  // Three features are on: the first one gives its name and the other two become "+2 more".
  data.features = {{"Widescreen", 1}, {"Turbo", 1}, {"HD", 1}};
  EXPECT_EQ(lobby_mods_label(model.get()), "Mods: Widescreen +2 more");
}

TEST(LauncherPanels, FindComposedNeedsTheProfileList) {
  auto model = std::make_unique<LauncherModel>();
  std::memset(static_cast<void*>(model.get()), 0, sizeof *model);
  // The save panel's own test passes on the PlayStation profile (memory cards).
  LauncherSystemProfile profile = kSystemProfilePsx;
  model->profile = &profile;
  // The panel lists end with a null entry, which is where the search stops.
  const char* const without_save[] = {"game", "controller", nullptr};
  const char* const with_save[] = {"game", "save", nullptr};
  // The "save" panel is registered, as the next check shows, but a profile that does not list it
  // gets null. A null list gives null too, and names are compared with case.
  EXPECT_EQ(find_composed(without_save, "save", model.get()), nullptr);
  ASSERT_NE(launcher_panel_find("save"), nullptr);
  EXPECT_EQ(find_composed(with_save, "save", model.get()), launcher_panel_find("save"));
  EXPECT_EQ(find_composed(nullptr, "game", model.get()), nullptr);
  EXPECT_EQ(find_composed(with_save, "Game", model.get()), nullptr);
}

TEST(LauncherEvents, WheelPointerPositionIsScaledToo) {
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  w.wheel.y = 1;
  w.wheel.mouseX = 400;
  w.wheel.mouseY = 300;
  // A scale of 2 halves the pointer position, 400 to 200 and 300 to 150, while the scroll amount
  // stays as it was.
  scale_pointer_event(&w, 2.0f);
  EXPECT_EQ(w.wheel.mouseX, 200);
  EXPECT_EQ(w.wheel.mouseY, 150);
  EXPECT_EQ(w.wheel.y, 1);  // the amount is not a position
}
