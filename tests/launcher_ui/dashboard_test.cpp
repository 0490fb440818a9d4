// The dashboard, footer, game panel, disc verdict and save panel in a headless Dear ImGui context
// (no back end: frames are only laid out), and the PLAY road through launch_play_now.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/dashboard.h"
#include "launcher_ui/game_panel.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/pick_requests.h"
#include "mods/launcher_mod_provider.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
namespace fs = std::filesystem;

namespace {

// Fixture for the dashboard: a PlayStation model in a headless context, a scripted file dialog and
// a record of the texts drawn in the last frame. The hooks it installs point into the fixture
// itself, so TearDown has to remove them before the members are destroyed.
class Dash : public ::testing::Test {
protected:
  void SetUp() override {
    cvx::test::headless_ui_open(&theme_);
    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(24, 24);
    style.ItemSpacing = ImVec2(16, 8);
    m_ = cvx::test::zeroed_model();
    LauncherModel& m = *m_;
    m.title = "Demo";
    m.host_persists_paths = 1;
    // The host is set up to save paths and its callback does nothing, so choosing a file in a test
    // does not reach a real settings file.
    m.persist_paths = [](void*, const char*, const char*) {};
    // A copy, so a test can change a field such as memcard_tabs without touching the shared
    // profile.
    profile_ = kSystemProfilePsx;
    m.profile = &profile_;
    m.is_playstation = 1;
    m.media_noun = "Disc";
    m.bios_usable = 1;
    m.builtin_bios_usable = 1;
    seam_.available = 1;
    // Notes each dialog request, with null titles and start folders stored as empty strings. With
    // answer_ at 1 it hands back answer_path_; at 0, the default, the dialog counts as cancelled
    // and the output is left alone.
    seam_.call = [this](PickKind kind, const char* title, const std::vector<const char*>& pats, const char*,
                        const char* start, char* out, size_t size) {
      calls_.push_back({kind, title ? title : "", start ? start : "", pats.size()});
      if (answer_ == 1) std::snprintf(out, size, "%s", answer_path_.c_str());
      return answer_;
    };
    pick_set_native_seam(&seam_);
    cvx::test::record_texts(&texts_);
    m_->mod_status[0] = '\0';
  }
  void TearDown() override {
    // The hook writes into texts_, so it goes first, before anything else is taken down.
    launcher_i18n_set_text_hook(nullptr, nullptr);
    pick_set_native_seam(nullptr);
    g_native_picker_failed = false;
    builtin_picker_finish(nullptr);
    game_panel_set_texture_loader(nullptr, nullptr);
    g_artwork = ArtworkCache{};
    cvx::test::headless_ui_close();
  }
  // One loop iteration as the main loop runs it: the due launch, then the frame.
  void frame(float width = -1) {
    // Cleared for each frame, so shown() answers for the latest frame alone.
    texts_.clear();
    ImGuiIO& io = ImGui::GetIO();
    // A given width stays in force for later calls without one.
    if (width > 0) io.DisplaySize.x = width;
    ImGui::NewFrame();
    // Runs before drawing. A click in frame 1 therefore shows "Launching..." in frame 2 and
    // launches at the start of frame 3.
    launch_step(m_.get());
    draw_ui(m_.get(), &theme_, io.DisplaySize.x);
    ImGui::Render();
  }
  // Matches a whole recorded text, so format placeholders and "##" id suffixes must be part of the
  // expected string.
  bool shown(const std::string& t) const {
    for (const auto& s : texts_) {
      if (s == t) return true;
    }
    return false;
  }
  // A loaded disc with the given verdict. In the tests below 0 reads as not recognized, 1 lets the
  // game start and 3 is a failed verification.
  void loaded_disc(int verdict) {
    m_->rom_loaded = 1;
    std::snprintf(m_->rom_path, sizeof m_->rom_path, "/discs/game.cue");
    std::snprintf(m_->rom_file_name, sizeof m_->rom_file_name, "game.cue");
    std::snprintf(m_->rom_size_text, sizeof m_->rom_size_text, "700 MB");
    m_->disc_verdict = verdict;
    m_->disc_recognised = 1;
  }
  // Needs an earlier frame, because the button's rectangle comes from the last layout. Hover,
  // press and release each take a frame, and the button acts on the release.
  void click_play() {
    const ImVec2 c((g_dash_layout.play_min.x + g_dash_layout.play_max.x) / 2,
                   (g_dash_layout.play_min.y + g_dash_layout.play_max.y) / 2);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = c;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  struct Call {
    PickKind kind;
    std::string title, start;
    size_t patterns;
  };
  LauncherTheme theme_{};
  LauncherSystemProfile profile_{};
  std::unique_ptr<LauncherModel> m_;
  std::vector<std::string> texts_;
  NativePickerSeam seam_;
  std::vector<Call> calls_;
  int answer_ = 0;
  std::string answer_path_;
};

}  // namespace

// ---- Dashboard and footer ----------------------------------------------------------------

TEST_F(Dash, OneColumnBelow820AndTwoFrom820) {
  frame(819);
  EXPECT_EQ(g_dash_layout.columns, 1);
  EXPECT_EQ(g_dash_layout.start_from, 1);
  frame(820);
  EXPECT_GE(g_dash_layout.columns, 2);
}

TEST_F(Dash, TabbedStartFromGoesUnderThePanelsOrIntoAThirdColumn) {
  frame(1400);
  frame(1400);
  // The width available at a 1400 pixel window is the baseline. If it were 900 and the wanted
  // width 923, the window would be made 1423 wide.
  const float w0 = g_dash_layout.right_avail;
  ASSERT_GT(w0, 0);
  const float gap = theme_.space_md;
  // The right-hand width follows the window width one to one.
  frame(1400 + (608 + gap + 299) - w0);
  ASSERT_FLOAT_EQ(g_dash_layout.right_avail, 608 + gap + 299);
  EXPECT_EQ(g_dash_layout.start_from, 1);
  EXPECT_EQ(g_dash_layout.columns, 2);
  // One pixel more than before: the third column appears once 300 pixels are left beside 608 and
  // the gap, while 299 keeps "start from" under the panels.
  frame(1400 + (608 + gap + 300) - w0);
  EXPECT_EQ(g_dash_layout.start_from, 3);
  EXPECT_EQ(g_dash_layout.columns, 3);
}

TEST_F(Dash, PlayBlockingReasonsInOrder) {
  char buf[1200];
  LauncherModel& m = *m_;
  // Several reasons apply at once, and each step removes the one reported so far to expose the
  // next: the BIOS, then the missing disc, the failed verdict and the running job.
  m.bios_offered = 1;
  m.bios_usable = 0;
  m.bios_file_label = "SCPH1001.BIN";
  EXPECT_STREQ(play_block_reason(&m, buf, sizeof buf), "Select the SCPH1001.BIN first");
  m.bios_file_label = nullptr;
  EXPECT_STREQ(play_block_reason(&m, buf, sizeof buf),
               "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
  m.builtin_bios_usable = 0;
  EXPECT_STREQ(play_block_reason(&m, buf, sizeof buf), "Select a valid BIOS first.");
  m.bios_usable = 1;
  EXPECT_STREQ(play_block_reason(&m, buf, sizeof buf), "Select a valid Disc first");
  loaded_disc(3);
  EXPECT_STREQ(play_block_reason(&m, buf, sizeof buf), "Select a verified Disc first");
  m.disc_verdict = 1;
  m.job_running = 1;
  EXPECT_STREQ(play_block_reason(&m, buf, sizeof buf), "Wait for the current setup job to finish");
  m.job_running = 0;
  // A size of "--" counts as having no valid medium even though a disc is loaded, and without a
  // noun the message says ROM.
  std::snprintf(m.rom_size_text, sizeof m.rom_size_text, "--");
  m.media_noun = nullptr;
  EXPECT_STREQ(play_block_reason(&m, buf, sizeof buf), "Select a valid ROM first");
}

TEST_F(Dash, DisabledPlayNamesItsReasonOnHover) {
  frame();
  frame();
  // A disabled button still has to react to the mouse here, since its tooltip is where the reason
  // appears.
  ImGui::GetIO().MousePos = ImVec2(g_dash_layout.play_min.x + 5, g_dash_layout.play_min.y + 5);
  frame();
  frame();
  EXPECT_TRUE(shown("Select a valid %s first"));
  EXPECT_TRUE(shown("PLAY"));
}

TEST_F(Dash, PlayLaunchesAfterOneLaunchingFrame) {
  loaded_disc(1);
  frame();
  EXPECT_TRUE(shown("PLAY"));
  const ImVec2 c((g_dash_layout.play_min.x + g_dash_layout.play_max.x) / 2,
                 (g_dash_layout.play_min.y + g_dash_layout.play_max.y) / 2);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = c;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();  // the click: a launch is requested
  EXPECT_EQ(m_->launch_state, 1);
  EXPECT_EQ(m_->exit_request, 0);
  frame();  // this frame draws "Launching..."
  EXPECT_TRUE(shown("Launching..."));
  EXPECT_EQ(m_->exit_request, 0);
  frame();  // and the next one launches
  EXPECT_EQ(m_->exit_request, 1);
}

TEST_F(Dash, PlayWithABiosThatBlocksOpensTheDialogInstead) {
  loaded_disc(1);
  m_->bios_offered = 1;
  m_->bios_usable = 0;
  m_->bios_needs_prepare = 1;
  std::snprintf(m_->settings.bios_path, sizeof m_->settings.bios_path, "/bios/retail.bin");
  // Both conditions matter: launching is impossible, yet the cause is a BIOS the dialog can deal
  // with, so PLAY stays clickable.
  ASSERT_TRUE(launcher_model_bios_blocks_play(m_.get()));
  ASSERT_FALSE(launcher_model_can_launch(m_.get()));
  frame();
  click_play();
  EXPECT_EQ(m_->bios_play_prompt_open, 1);
  EXPECT_EQ(m_->launch_state, 0);
  frame();
  frame();
  EXPECT_TRUE(shown("Current selection:"));
  EXPECT_EQ(m_->exit_request, 0);
}

TEST_F(Dash, ResumeLaunchesAtOnce) {
  loaded_disc(1);
  m_->resume_mode = 1;
  frame();
  EXPECT_TRUE(shown("RESUME"));
  EXPECT_TRUE(shown("QUIT GAME"));
  click_play();
  // Resuming has no "Launching..." frame, so the exit request is there right after the click and
  // launch_state stays 0.
  EXPECT_EQ(m_->exit_request, 1);
  EXPECT_EQ(m_->launch_state, 0);
}

TEST_F(Dash, TabRows) {
  const TuiPlayerTabsLook look = dash_tabs_look(&theme_);
  const char* labels[12] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L"};
  ImGui::NewFrame();
  ImGui::Begin("t");
  EXPECT_EQ(tui_tab_rows("tabs", 3, 2, labels, nullptr, 600, look, 4, 1), 0);
  const unsigned focus = g_dash_layout.focus_tab_id;
  EXPECT_NE(focus, 0u);
  EXPECT_EQ(tui_tab_rows("none", 0, 0, labels, nullptr, 600, look, 4, 0), 0);
  EXPECT_EQ(g_dash_layout.tabs_drawn, 0);
  // At most 8 tabs are drawn, so of 12 the last four are dropped and the active index 11 is pulled
  // back to 7.
  EXPECT_EQ(tui_tab_rows("many", 12, 11, labels, nullptr, 600, look, 4, 0), 7);
  EXPECT_EQ(g_dash_layout.tabs_drawn, 8);
  ImGui::End();
  ImGui::Render();
  ImGui::NewFrame();
  ImGui::Begin("t");
  // The focus requested in the previous frame takes effect in this one, which is why the id was
  // kept.
  EXPECT_EQ(GImGui->NavId, focus);
  ImGui::End();
  ImGui::Render();
  EXPECT_EQ(look.height, 34);
  EXPECT_EQ(look.gap, 4);
}

TEST_F(Dash, NarrowNetplayFooterShowsOneActionsButton) {
  TessilLauncherCNetplayCallbacks table{};
  // An empty callback table is enough: the footer is laid out without calling into it.
  m_->netplay = &table;
  m_->netplay_available = 1;
  m_->view = 3;
  frame(1100);
  EXPECT_TRUE(shown("Host Lobby"));
  EXPECT_TRUE(shown("Refresh"));
  // The part after "##" is a Dear ImGui id and is not displayed, but the recorded text includes
  // it.
  EXPECT_FALSE(shown("Actions##np_footer"));
  frame(700);
  EXPECT_TRUE(shown("Actions##np_footer"));
  EXPECT_FALSE(shown("Host Lobby"));
  EXPECT_FALSE(shown("PLAY"));
}

// ---- Play now ------------------------------------------------------------------------------

namespace {
// Globals, because the provider's callbacks are plain function pointers and a lambda converted to
// one cannot capture anything.
int g_commits = 0;
std::string g_committed;
}  // namespace

TEST_F(Dash, PlayNowAndTheModCommit) {
  loaded_disc(1);
  TessilLauncherCModProvider provider{};
  m_->mod_provider = &provider;
  EXPECT_TRUE(launch_play_now(m_.get()));  // no commit operation: launch at once
  EXPECT_EQ(m_->exit_request, 1);

  m_->exit_request = 0;
  // Returning 0 means the commit failed. The launch is then refused, the view switches to 4, and
  // since the provider's error text is empty a general message is used.
  provider.commit = [](void*, const char* path) -> int32_t {
    ++g_commits;
    g_committed = path ? path : "(null)";
    return 0;
  };
  provider.error = [](void*) -> const char* { return ""; };
  EXPECT_FALSE(launch_play_now(m_.get()));
  EXPECT_STREQ(m_->mod_status, "The mod operation failed.");
  EXPECT_EQ(m_->view, 4);
  EXPECT_EQ(m_->exit_request, 0);
  EXPECT_EQ(g_committed, "/discs/game.cue");

  // A successful commit launches and leaves the view where it was.
  provider.commit = [](void*, const char*) -> int32_t { return 1; };
  m_->view = 0;
  EXPECT_TRUE(launch_play_now(m_.get()));
  EXPECT_EQ(m_->exit_request, 1);
  EXPECT_EQ(m_->view, 0);
}

TEST_F(Dash, PlayNowRomPatchFailure) {
  loaded_disc(1);
  m_->rom_patch_offered = 1;
  m_->settings.rom_patch_enabled = 1;
  m_->rom_verdict = 0;  // the source ROM does not verify: the patch cannot be prepared
  EXPECT_FALSE(launch_play_now(m_.get()));
  EXPECT_EQ(m_->view, 4);
  m_->view = 0;
  m_->settings.rom_patch_enabled = 0;  // offered but disabled: nothing to prepare, the view stays
  EXPECT_TRUE(launch_play_now(m_.get()));
  EXPECT_EQ(m_->view, 0);
}

TEST_F(Dash, PlayNowChecksTheBiosLast) {
  loaded_disc(1);
  m_->bios_offered = 1;
  // The return value 1 says that a verdict was written; the verdict itself is in usable.
  // Everything else about this launch is in order, so the refusal comes from the BIOS alone.
  m_->bios_verify = [](const char*, TessilLauncherCBiosVerify* r) -> int32_t {
    r->usable = 0;
    std::snprintf(r->message, sizeof r->message, "BIOS checksum does not match.");
    return 1;
  };
  std::snprintf(m_->settings.bios_path, sizeof m_->settings.bios_path, "/bios/x.bin");
  EXPECT_FALSE(launch_play_now(m_.get()));
  EXPECT_NE(m_->mod_status[0], '\0');
  EXPECT_EQ(m_->view, 4);
  EXPECT_EQ(m_->exit_request, 0);
}

// ---- Game panel and verdict ------------------------------------------------------------------

TEST_F(Dash, HeroBudget) {
  // One disc, tabbed PlayStation layout: the reserve is 372 plus the window padding twice.
  const float pad = 24;
  // The picture gets what is left of the height after the reserve, here 372 + 48 = 420. With 95
  // left it is dropped, from 96 it is drawn, and it grows no taller than 368, as the case with 500
  // left shows.
  EXPECT_EQ(game_hero_height(m_.get(), 95 + 372 + 2 * pad, pad, 0), 0.0f);
  EXPECT_EQ(game_hero_height(m_.get(), 96 + 372 + 2 * pad, pad, 0), 96.0f);
  EXPECT_EQ(game_hero_height(m_.get(), 500 + 372 + 2 * pad, pad, 0), 368.0f);
  EXPECT_EQ(game_hero_height(m_.get(), 200 + 372 + 2 * pad, pad, 0), 200.0f);
  seam_.available = 0;  // no desktop picker: the built-in browse row takes 84 more
  // 200 - 84 leaves 116. The next case takes another 30 away, which falls below the minimum and
  // gives 0.
  EXPECT_EQ(game_hero_height(m_.get(), 200 + 372 + 2 * pad, pad, 0), 116.0f);
  EXPECT_EQ(game_hero_height(m_.get(), 200 + 372 + 2 * pad, pad, 30), 0.0f);  // 86: below 96
}

TEST_F(Dash, VerdictHeadlinesAndChecklist) {
  frame();
  EXPECT_STREQ(g_game_record.headline, "No disc selected");
  EXPECT_EQ(g_game_record.checklist_rows, 3);
  // The three bytes are the UTF-8 form of a long dash, shown in place of a serial that is not
  // known.
  EXPECT_STREQ(g_game_record.serial_value, "\xE2\x80\x94");
  EXPECT_FALSE(g_game_record.serial_mark);

  loaded_disc(0);
  frame();
  EXPECT_STREQ(g_game_record.headline, "Disc not recognized");
  EXPECT_EQ(g_game_record.headline_colour.r, theme_.warn.r);
  EXPECT_EQ(g_game_record.headline_colour.g, theme_.warn.g);

  m_->disc_verdict = 3;
  // A refused serial is marked in red although there is still no serial text to show.
  m_->disc_serial_verdict = 2;
  frame();
  EXPECT_STREQ(g_game_record.headline, "Disc verification failed");
  EXPECT_STREQ(g_game_record.serial_value, "\xE2\x80\x94");
  EXPECT_TRUE(g_game_record.serial_mark);
  EXPECT_FALSE(g_game_record.serial_ok);
  EXPECT_EQ(g_game_record.serial_red, launcher_model_disc_serial_refused(m_.get()) != 0);
  EXPECT_TRUE(g_game_record.serial_red);
}

TEST_F(Dash, LockedDiscHidesBrowsingAndTheSelector) {
  TessilLauncherCDisc discs[3] = {};
  // More than one disc brings up the selector. Locking hides it together with the browse button,
  // and a single disc does not need it.
  m_->discs = discs;
  m_->disc_count = 3;
  frame();
  EXPECT_TRUE(g_game_record.selector);
  EXPECT_EQ(g_game_record.browse_buttons, 1);
  m_->rom_locked = 1;
  frame();
  EXPECT_FALSE(g_game_record.selector);
  EXPECT_EQ(g_game_record.browse_buttons, 0);
  EXPECT_TRUE(shown("This disc was chosen before the game started. To change it, quit and start again."));
  m_->rom_locked = 0;
  m_->disc_count = 1;
  frame();
  EXPECT_FALSE(g_game_record.selector);
}

TEST_F(Dash, BuiltInBrowseButtonAfterAFailedDesktopPicker) {
  frame();
  EXPECT_EQ(g_game_record.browse_buttons, 1);
  // A failed desktop dialog adds the built-in picker's button beside the first one instead of
  // replacing it.
  g_native_picker_failed = true;
  frame();
  EXPECT_EQ(g_game_record.browse_buttons, 2);
}

// ---- Save panel ------------------------------------------------------------------------------

TEST_F(Dash, CardLabelsAndCounts) {
  // A path that is empty or ends in a separator has no file name, so the label falls back to the
  // card number. Backslashes separate too, and long names are cut to 39 characters.
  EXPECT_EQ(memcard_label("/cards/", 1), "Memory Card 1");
  EXPECT_EQ(memcard_label("", 2), "Memory Card 2");
  EXPECT_EQ(memcard_label("C:\\cards\\slot.mcd", 1), "slot.mcd");
  EXPECT_EQ(memcard_label(("/x/" + std::string(60, 'a')).c_str(), 1), std::string(39, 'a'));
  // One of the 16 bits does not count as a used block: 0xFFFF gives 15, and 0x8001, with two bits
  // set, gives 1.
  EXPECT_EQ(memcard_used_count(0xFFFF), 15);
  EXPECT_EQ(memcard_used_count(0x8001), 1);
}

TEST_F(Dash, WideOrNarrowCardCell) {
  for (float w : {470.0f, 480.0f}) {
    ImGui::NewFrame();
    // Without padding the content region is exactly as wide as the window, so the limit of 480 can
    // be hit precisely. Begin reads the padding, so it can be popped right after.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w, 600));
    ImGui::Begin("cell", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoTitleBar);
    ImGui::PopStyleVar();
    ASSERT_EQ(ImGui::GetContentRegionAvail().x, w);
    panel_save_draw(m_.get(), &theme_);
    ImGui::End();
    ImGui::Render();
    EXPECT_EQ(g_save_record.wide_cells, w >= 480 ? 1 : 0) << w;
    EXPECT_EQ(g_save_record.narrow_cells, w >= 480 ? 0 : 1) << w;
  }
}

TEST_F(Dash, FillModeNeedsMoreThan180) {
  profile_.memcard_tabs = 0;  // the grid of cells
  for (float h : {180.0f, 181.0f}) {
    ImGui::NewFrame();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, h));
    ImGui::Begin("grid", nullptr, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoTitleBar);
    ImGui::PopStyleVar();
    ASSERT_EQ(ImGui::GetContentRegionAvail().y, h);
    // A one-time request: drawing the panel uses it up, so it is set again for each height. It is
    // honoured above 180 and ignored at 180 itself.
    g_save_fill_h = true;
    panel_save_draw(m_.get(), &theme_);
    EXPECT_FALSE(g_save_fill_h);
    ImGui::End();
    ImGui::Render();
    EXPECT_EQ(g_save_record.fill_used, h > 180) << h;
  }
}

TEST_F(Dash, SaveNameOneCharacterTooWideEndsInEllipsis) {
  ImGui::NewFrame();
  const std::string name = "a_long_battery_save_name.srm";
  const float full = ImGui::CalcTextSize(name.c_str()).x;
  const float one = ImGui::CalcTextSize("m").x;
  // Half the width of an "m" is missing, so the name no longer fits and must lose at least one
  // character.
  const std::string cut = fit_with_ellipsis(name.c_str(), full - one * 0.5f);
  EXPECT_NE(cut, name);
  // The ellipsis is a single character of three UTF-8 bytes, so the last three bytes are checked
  // and the rest must be an unchanged start of the name.
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
  EXPECT_LE(ImGui::CalcTextSize(cut.c_str()).x, full - one * 0.5f);
  EXPECT_EQ(name.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0);
  EXPECT_EQ(fit_with_ellipsis(name.c_str(), full), name);
  EXPECT_EQ(fit_with_ellipsis(name.c_str(), 1.0f), "\xE2\x80\xA6");
  ImGui::Render();
}

TEST_F(Dash, NewCardIsFormattedThroughTheModel) {
  // The process id keeps test runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("cvx_newcard_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  answer_ = 1;
  answer_path_ = (dir / "fresh.mcd").string();
  memcard_new_request(m_.get(), 1);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].kind, PickKind::save_file);
  EXPECT_EQ(calls_[0].title, "Create new memory card");
  // 131072 bytes is a full PlayStation card, 16 blocks of 8 KiB. The new card goes into slot index
  // 1, which is labelled as card 2.
  EXPECT_EQ(fs::file_size(answer_path_), 131072u);
  EXPECT_STREQ(m_->settings.memcard_path[1], answer_path_.c_str());
  EXPECT_EQ(launcher_model_memcard_blocks_used(m_.get(), 1), 0);
  EXPECT_EQ(memcard_label(m_->settings.memcard_path[1], 2), "fresh.mcd");
  // A cancelled dialog leaves the slot alone.
  answer_ = 0;
  memcard_new_request(m_.get(), 0);
  EXPECT_STREQ(m_->settings.memcard_path[0], "");
  fs::remove_all(dir);
}

// ---- Cover gallery -------------------------------------------------------------------------

namespace {
unsigned g_next_texture = 1;
// Hands out a new non-zero id on each call without opening the file, so the test needs no graphics
// back end.
LauncherTexture fake_load(const char*) { return LauncherTexture{g_next_texture++, 300, 400}; }
void fake_free(LauncherTexture* t) { *t = LauncherTexture{}; }
}  // namespace

TEST_F(Dash, GalleryArrowsAndCounter) {
  const fs::path root = fs::temp_directory_path() / ("cvx_art_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "ABCD-12345");
  // Just the eight-byte PNG signature; the fake loader never decodes a picture.
  const std::string png = "\x89PNG\r\n\x1a\n";
  auto put = [&](const char* name) { std::ofstream(root / "ABCD-12345" / name, std::ios::binary) << png; };
  put("front.png");
  // The model keeps a pointer to this text, so the string must live as long as frames are drawn.
  const std::string root_text = root.string();
  m_->artwork_dir = root_text.c_str();
  std::snprintf(m_->disc_serial, sizeof m_->disc_serial, "ABCD-12345");
  game_panel_set_texture_loader(fake_load, fake_free);
  frame();
  EXPECT_EQ(g_artwork.textures.size(), 1u);
  EXPECT_FALSE(g_game_record.arrows);
  EXPECT_STREQ(g_game_record.counter, "");

  put("back.png");
  put("disc.png");
  // The cache is keyed by the serial and does not notice new files under the same key. Switching
  // away and back makes it read the folder again and find three pictures.
  std::snprintf(m_->disc_serial, sizeof m_->disc_serial, "ABCD-1234");  // a new key rebuilds the cache
  frame();
  std::snprintf(m_->disc_serial, sizeof m_->disc_serial, "ABCD-12345");
  frame();
  ASSERT_EQ(g_artwork.textures.size(), 3u);
  EXPECT_TRUE(g_game_record.arrows);
  EXPECT_STREQ(g_game_record.counter, "1 / 3");
  ImGuiIO& io = ImGui::GetIO();
  // Going back from the first picture wraps round to the last. The extra frame after the release
  // lets the counter be drawn with the new index.
  io.MousePos = g_game_record.previous_centre;
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  frame();
  EXPECT_STREQ(g_game_record.counter, "3 / 3");
  fs::remove_all(root);
}
