// The set-up wizard and its progress modal in a headless Dear ImGui context, with the model's flags
// set by hand (no host set-up callbacks exist in this program), and their decision rules as tables.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/pick_requests.h"
#include "launcher_ui/setup_progress.h"
#include "launcher_ui/setup_wizard.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;

namespace {

class SetupScreens : public ::testing::Test {
protected:
  void SetUp() override {
    cvx::test::headless_ui_open(&theme_);
    model_ = cvx::test::zeroed_model();
    model_->title = "Demo";
    model_->job_progress = -1.0f;
    model_->host_persists_paths = 1;  // finishing the set-up writes no sidecar files beside the tests
    cvx::test::record_texts(&texts_);
  }
  void TearDown() override {
    launcher_i18n_set_text_hook(nullptr, nullptr);
    g_picker.is_open = false;
    g_picker.in_wizard = false;
    cvx::test::headless_ui_close();
  }
  void frame() {
    texts_.clear();
    ImGui::NewFrame();
    draw_setup_wizard_modal(model_.get(), &theme_);
    ImGui::Render();
  }
  bool shown(const std::string& t) const {
    for (const auto& s : texts_) {
      if (s == t) return true;
    }
    return false;
  }
  // A wizard that opens on the content page with a readable game file.
  void open_with_file() {
    model_->setup_offered = 1;
    model_->setup_active = 1;
    model_->rom_loaded = 1;
    std::strcpy(model_->rom_path, "/games/demo.iso");
    std::strcpy(model_->rom_size_text, "1.00 MB (8 Mbit)");
  }
  LauncherTheme theme_{};
  std::unique_ptr<LauncherModel> model_;
  std::vector<std::string> texts_;
};

// Width-in-characters measure: 20 characters a line, 10 units a line.
float measure(const std::string& s) {
  int chars = 0;
  for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
  const int lines = chars == 0 ? 1 : (chars + 19) / 20;
  return 10.0f * static_cast<float>(lines);
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

TEST(SetupProgressStatus, ColourAndShortening) {
  struct Case {
    const char* status;
    const char* shown;
    bool warn;
  };
  const Case cases[] = {
      {"", "Working\xE2\x80\xA6", false},
      {nullptr, "Working\xE2\x80\xA6", false},
      {"Copying tracks", "Copying tracks", false},
      {"WARNING: slow disk", "WARNING: slow disk", true},
      {"Please DO NOT unplug", "Please DO NOT unplug", true},
      {"Do not close the window", "Do not close the window", true},
      {"do not close (lower case)", "do not close (lower case)", false},
  };
  for (const Case& c : cases) {
    const SetupStatusLine line = setup_status_line(c.status, 21.0f, measure);
    EXPECT_EQ(line.text, c.shown) << (c.status ? c.status : "(null)");
    EXPECT_EQ(line.warn, c.warn) << (c.status ? c.status : "(null)");
  }
  // Three lines become two ending in "…": 39 characters and the ellipsis fill 40.
  const std::string three(55, 'a');
  const SetupStatusLine cut = setup_status_line(three.c_str(), 21.0f, measure);
  EXPECT_EQ(cut.text, std::string(39, 'a') + "\xE2\x80\xA6");
  EXPECT_FALSE(cut.warn);
  // A shortened warning still shows in `warn`.
  const std::string warning = "WARNING " + std::string(60, 'w');
  EXPECT_TRUE(setup_status_line(warning.c_str(), 21.0f, measure).warn);
  // Multi-byte text is cut at a character boundary.
  std::string wide;
  for (int i = 0; i < 50; ++i) wide += "\xC3\xA9\xE2\x82\xAC";  // "é€"
  const SetupStatusLine w = setup_status_line(wide.c_str(), 21.0f, measure);
  EXPECT_TRUE(valid_utf8(w.text));
  EXPECT_LE(measure(w.text), 21.0f);
  EXPECT_EQ(w.text.size(), 19 * 5 + 2 + 3u);  // 39 characters: 19 pairs, one "é"; then the ellipsis
  // Nothing fits: only the ellipsis.
  EXPECT_EQ(setup_status_line(three.c_str(), 5.0f, measure).text, "\xE2\x80\xA6");
  // Text beyond the 259-byte buffer never ends in a split character.
  std::string long_wide;
  for (int i = 0; i < 200; ++i) long_wide += "\xE2\x82\xAC";
  EXPECT_TRUE(valid_utf8(setup_status_line(long_wide.c_str(), 1e9f, measure).text));
}

TEST_F(SetupScreens, ProgressModalWhileAJobRuns) {
  model_->job_running = 1;  // a job started from another screen: shown without the set-up flow
  frame();
  EXPECT_TRUE(shown("Working\xE2\x80\xA6"));
  EXPECT_TRUE(shown("Please wait \xE2\x80\x94 %s is working. Do not close this window."));
  EXPECT_FALSE(shown("Setup required"));
  EXPECT_STREQ(setup_progress_title(model_.get()), "Setup");
  model_->prepare_action_label = "Generate";
  EXPECT_STREQ(setup_progress_title(model_.get()), "Generate");
  std::strcpy(model_->job_title, "Installing toolchain");
  EXPECT_STREQ(setup_progress_title(model_.get()), "Installing toolchain");
  ImGuiWindow* modal = ImGui::FindWindowByName("Setup progress");
  ASSERT_NE(modal, nullptr);
  EXPECT_EQ(modal->Size.x, 480.0f);
}

TEST_F(SetupScreens, UnknownProgressFillsInStepsAndWraps) {
  model_->job_running = 1;
  float last = model_->job_pulse;
  int wraps = 0;
  for (int i = 0; i < 120; ++i) {
    frame();
    if (model_->job_pulse < last) {
      ++wraps;
      EXPECT_EQ(model_->job_pulse, 0.0f);
      EXPECT_GT(last, 0.97f);
    } else {
      EXPECT_NEAR(model_->job_pulse - last, 0.02f, 1e-4f);
    }
    last = model_->job_pulse;
  }
  EXPECT_EQ(wraps, 2);
}

TEST(SetupWizardRules, FamiliesAndFallbacks) {
  struct Case {
    const char* name;
    SetupFamily family;
  };
  const Case cases[] = {{"PlayStation 2", SetupFamily::playstation}, {"psx", SetupFamily::playstation},
                        {"Sony PS1", SetupFamily::playstation},      {"Nintendo gBa", SetupFamily::gba},
                        {"GAME BOY ADVANCE", SetupFamily::gba},      {"Super Nintendo", SetupFamily::snes},
                        {"snes", SetupFamily::snes},                 {"Genesis", SetupFamily::other},
                        {"", SetupFamily::other},                    {nullptr, SetupFamily::other}};
  for (const Case& c : cases) EXPECT_EQ(setup_family(c.name), c.family) << (c.name ? c.name : "(null)");
  EXPECT_FALSE(setup_plat_contains_ci("", ""));
  EXPECT_TRUE(setup_plat_contains_ci("x-PS1", "ps1"));
  EXPECT_FALSE(setup_plat_contains_ci("PS_1", "PS-1"));  // other bytes compare exactly
  EXPECT_FALSE(setup_plat_contains_ci("\xC3\x89", "\xC3\xA9"));

  LauncherModel m;
  std::memset(static_cast<void*>(&m), 0, sizeof m);
  EXPECT_STREQ(setup_game_title(&m), "this game");
  m.title = "";
  EXPECT_STREQ(setup_game_title(&m), "this game");
  m.title = "Demo";
  EXPECT_STREQ(setup_game_title(&m), "Demo");
  EXPECT_STREQ(setup_media_noun(&m), "ROM");
  m.media_noun = "";
  EXPECT_STREQ(setup_media_noun(&m), "ROM");
  m.media_noun = "Disc";
  EXPECT_STREQ(setup_media_noun(&m), "Disc");

  // "Find other discs": none located explains itself, all located is silent, in between enabled.
  EXPECT_EQ(setup_find_discs_state(0, 3), 0);
  EXPECT_EQ(setup_find_discs_state(3, 3), 1);
  EXPECT_EQ(setup_find_discs_state(1, 3), 2);
  EXPECT_EQ(setup_find_discs_state(2, 3), 2);

  // Game file: an unreadable one ("--") is still needed though its path is set.
  EXPECT_TRUE(setup_game_needed(&m));
  m.rom_loaded = 1;
  std::strcpy(m.rom_path, "/games/demo.iso");
  std::strcpy(m.rom_size_text, "--");
  EXPECT_TRUE(setup_game_needed(&m));
  std::strcpy(m.rom_size_text, "1.00 MB");
  EXPECT_FALSE(setup_game_needed(&m));

  // The finish button's first matching reason.
  EXPECT_EQ(setup_finish_blocker(&m), "");
  m.job_running = 1;
  EXPECT_EQ(setup_finish_blocker(&m), "Wait for the current job to finish");
  m.rom_path[0] = '\0';
  EXPECT_EQ(setup_finish_blocker(&m), "Select a Disc first");

  // The toolchain zip pick keeps a long path whole and clears the error; one past the field is
  // refused and said, never cut into another file's name.
  std::strcpy(m.job_error, "old error");
  const std::string long_path(700, 'z');
  setup_toolchain_zip_picked(&m, long_path.c_str());
  EXPECT_EQ(m.toolchain_zip_path, long_path);
  EXPECT_STREQ(m.job_error, "");
  setup_toolchain_zip_picked(&m, nullptr);  // a cancelled pick changes nothing
  EXPECT_EQ(m.toolchain_zip_path, long_path);
  const std::string too_long(sizeof m.toolchain_zip_path, 'y');
  setup_toolchain_zip_picked(&m, too_long.c_str());
  EXPECT_EQ(m.toolchain_zip_path, long_path);
  EXPECT_NE(std::string(m.job_error).find("too long"), std::string::npos) << m.job_error;
}

TEST_F(SetupScreens, ClosedWithoutFlowOrJob) {
  model_->setup_active = 1;  // the flow is off in this program
  frame();
  EXPECT_TRUE(texts_.empty());
  EXPECT_EQ(ImGui::FindWindowByName("First-run setup"), nullptr);
}

TEST_F(SetupScreens, ContentPageForAnUnreadableFile) {
  open_with_file();
  model_->title = nullptr;
  std::strcpy(model_->rom_size_text, "--");
  frame();
  EXPECT_TRUE(shown("Setup required"));
  EXPECT_TRUE(shown("%s needs a playable %s before you can launch. Pick your file below (you must legally own "
                    "this dump)."));
  EXPECT_TRUE(shown("this game"));
  EXPECT_TRUE(shown("Needed"));
  EXPECT_FALSE(shown("OK"));
  EXPECT_TRUE(shown("Select your game ROM file."));
  EXPECT_TRUE(shown("Continue to launcher"));
  EXPECT_TRUE(shown("Quit"));
}

TEST_F(SetupScreens, DiscSetRows) {
  open_with_file();
  model_->media_noun = "Disc";
  TessilLauncherCDisc discs[2] = {{1, "Disc 1", "/nowhere/demo (Disc 1).cue"}, {2, "Disc 2", nullptr}};
  model_->discs = discs;
  model_->disc_count = 2;
  frame();
  EXPECT_TRUE(shown("%d. Disc images (%d)"));
  EXPECT_TRUE(shown("%d of %d located"));
  EXPECT_TRUE(shown("(not selected)"));  // disc 2 has no expected name
  EXPECT_TRUE(shown("Find other discs"));
}

TEST_F(SetupScreens, BuildToolsPages) {
  open_with_file();
  model_->toolchain_step = 1;
  frame();
  EXPECT_TRUE(shown("Build tools"));
  EXPECT_TRUE(shown("Download latest portable toolchain##tc"));
  EXPECT_TRUE(shown("Toolchain zip"));  // automatic download off: the zip section shows
  EXPECT_TRUE(shown("Next##tc_next"));
  EXPECT_FALSE(shown("Setup required"));

  model_->toolchain_ok = 1;
  model_->toolchain_versions_known = 1;
  model_->toolchain_auto_download = 1;
  frame();
  EXPECT_TRUE(shown("Toolchain update"));
  EXPECT_TRUE(shown("Installed: %s   Latest: %s"));
  EXPECT_TRUE(shown("Skip for now##tc_skip"));
  EXPECT_FALSE(shown("Toolchain zip"));

  model_->setup_toolchain_done = 1;
  frame();
  EXPECT_TRUE(shown("Setup required"));
  EXPECT_TRUE(shown("Back"));
}

TEST_F(SetupScreens, EmbeddedBrowserWidensTheWizard) {
  open_with_file();
  frame();
  ImGuiWindow* w = ImGui::FindWindowByName("First-run setup");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->Size.x, 640.0f);
  g_picker.is_open = true;
  g_picker.in_wizard = true;
  frame();
  frame();
  EXPECT_EQ(ImGui::FindWindowByName("First-run setup")->Size.x, 720.0f);
  EXPECT_FALSE(shown("Setup required"));
  EXPECT_FALSE(shown("Quit"));
}

TEST_F(SetupScreens, RequiredBuildFinishesByItself) {
  open_with_file();
  model_->setup_media_required = 1;
  frame();
  EXPECT_EQ(model_->setup_active, 1);  // the build has not run yet
  EXPECT_FALSE(shown("Continue to launcher"));

  model_->media_confirmed = 1;  // what a finished build leaves
  model_->exit_request = 3;     // a relaunch is pending: stay
  frame();
  EXPECT_EQ(model_->setup_active, 1);
  model_->exit_request = 0;
  frame();
  EXPECT_EQ(model_->setup_active, 0);
  frame();
  EXPECT_TRUE(texts_.empty());
}
