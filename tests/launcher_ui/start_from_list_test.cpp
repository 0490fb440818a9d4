// The START FROM section in a headless Dear ImGui context (frames are laid out, not rendered):
// the rows it draws with their composed titles, the notes, selection by click and by the model,
// and the thumbnail cache with a recording texture maker.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/start_from_list.h"
#include "support/machine_fixture.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kT0 = 1706745540;  // 2024-01-31 23:59:00 UTC

struct Row {
  std::string id, title, subtitle, badge;
  bool selected;
  const LauncherTexture* texture;
  ImVec2 min, max;
};

struct Made {
  std::vector<uint8_t> rgba;
  int w, h;
};
std::vector<Made> g_made;
std::vector<unsigned> g_freed;
unsigned g_next_id = 100;

LauncherTexture fake_make(const uint8_t* rgba, int w, int h) {
  g_made.push_back({std::vector<uint8_t>(rgba, rgba + static_cast<size_t>(w) * static_cast<size_t>(h) * 4), w, h});
  return LauncherTexture{g_next_id++, w, h};
}
void fake_free(LauncherTexture* t) {
  g_freed.push_back(t->id);
  t->id = 0;
}

// A ".thumb" sidecar: "PSTH", width, height, then little-endian ARGB words.
void write_thumb(const fs::path& p, int w, int h, uint32_t first_pixel) {
  std::ofstream f(p, std::ios::binary);
  const uint32_t head[3] = {0x48545350u, static_cast<uint32_t>(w), static_cast<uint32_t>(h)};
  f.write(reinterpret_cast<const char*>(head), sizeof head);
  for (int i = 0; i < w * h; ++i) {
    const uint32_t px = i == 0 ? first_pixel : 0xFF808080u;
    f.write(reinterpret_cast<const char*>(&px), 4);
  }
}

LauncherStartEntry entry(int kind, int slot, int disc, int build, const char* label, int64_t mtime) {
  LauncherStartEntry e;
  std::memset(&e, 0, sizeof e);
  e.kind = kind;
  e.slot = slot;
  e.disc = disc;
  e.build = build;
  e.mtime = mtime;
  std::snprintf(e.label, sizeof e.label, "%s", label);
  std::snprintf(e.path, sizeof e.path, "/saves/%s", label);
  return e;
}

class StartList : public ::testing::Test {
protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    old_tz_ = tz ? std::make_unique<std::string>(tz) : nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
    cvx::test::headless_ui_open(&theme_, ImVec2(700, 2000));
    m_ = cvx::test::zeroed_model();
    m_->is_playstation = 1;
    m_->start_selected = -1;
    g_made.clear();
    g_freed.clear();
    start_thumbs_set_texture_maker(fake_make, fake_free);
    start_rows_set_observer(
        [](const StartRowSeen& r, void* ctx) {
          static_cast<StartList*>(ctx)->rows_.push_back({r.id, r.title ? r.title : "", r.subtitle ? r.subtitle : "",
                                                         r.badge ? r.badge : "", r.selected, r.texture, r.min, r.max});
        },
        this);
    cvx::test::record_texts(&texts_);
  }
  void TearDown() override {
    launcher_i18n_set_text_hook(nullptr, nullptr);
    start_rows_set_observer(nullptr, nullptr);
    start_thumbs_release();
    start_thumbs_set_texture_maker(nullptr, nullptr);
    cvx::test::headless_ui_close();
    if (old_tz_) setenv("TZ", old_tz_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  void set_entries(const std::vector<LauncherStartEntry>& e, LauncherStartScanStatus status = {1, 0, 0, 0}) {
    launcher_model_set_start_entries(m_.get(), e.data(), static_cast<int>(e.size()), &status);
  }

  // One frame of the section in a plain window; the rows and texts of that frame are kept.
  void frame() {
    rows_.clear();
    texts_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 1900));
    ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_start_from(m_.get(), &theme_);
    ImGui::End();
    ImGui::Render();
  }

  void click(const std::string& id) {
    frame();
    const Row* r = row(id);
    ASSERT_NE(r, nullptr) << id;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((r->min.x + r->max.x) / 2, (r->min.y + r->max.y) / 2);
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();  // the click lands on release
    frame();  // and the rows show it from the next frame on
  }

  const Row* row(const std::string& id) const {
    for (const Row& r : rows_)
      if (r.id == id) return &r;
    return nullptr;
  }
  bool shown(const std::string& text) const {
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
  }

  LauncherTheme theme_{};
  std::unique_ptr<LauncherModel> m_;
  std::vector<Row> rows_;
  std::vector<std::string> texts_;
  std::unique_ptr<std::string> old_tz_;
};

TEST_F(StartList, EmptyListShowsPowerOnAndBothNotes) {
  frame();
  ASSERT_EQ(rows_.size(), 1u);
  EXPECT_EQ(rows_[0].id, "##power_on");
  EXPECT_TRUE(rows_[0].selected);
  EXPECT_EQ(rows_[0].title, "Power on");
  EXPECT_EQ(rows_[0].subtitle, "The game starts as the console does.");
  EXPECT_EQ(rows_[0].badge, "");
  for (const char* t : {"START FROM", "Save states", "Replays",
                        "No save state yet. Make one in the game with the save-state menu.", "No replay yet."})
    EXPECT_TRUE(shown(t)) << t;
  EXPECT_FALSE(shown("Not checked whether this build made them: one that another build made may not load."));
  EXPECT_FALSE(shown("older ones are not listed."));
}

TEST_F(StartList, RowTitlesSubtitlesAndNotes) {
  LauncherStartEntry replay = entry(2, -1, 0, 1, "Replay from power-on", kT0);
  replay.frames = 3600;
  set_entries({entry(1, 0, 2, 1, "Slot 1", kT0 + 60), entry(1, 3, 0, 2, "Slot 4", kT0 - 86400), replay},
              {0, 2, 6, 1});
  frame();
  ASSERT_EQ(rows_.size(), 4u);
  EXPECT_EQ(rows_[1].id, "##start0");
  EXPECT_EQ(rows_[1].title, "Slot 1 \xC2\xB7 Disc 2");
  EXPECT_EQ(rows_[1].subtitle, "2024-02-01 00:00");
  EXPECT_EQ(rows_[1].badge, "");
  EXPECT_EQ(rows_[2].title, "Slot 4");
  EXPECT_EQ(rows_[2].subtitle, "2024-01-30 23:59");
  EXPECT_EQ(rows_[2].badge, "other build");
  EXPECT_EQ(rows_[3].id, "##start2");
  EXPECT_EQ(rows_[3].title, "Replay from power-on");
  EXPECT_EQ(rows_[3].subtitle, "2024-01-31 23:59 \xC2\xB7 3600 frames");
  // Rows with a thumbnail box are 58 high; power on has none and is two lines + 18.
  EXPECT_FLOAT_EQ(rows_[1].max.y - rows_[1].min.y, 58.0f);
  EXPECT_FLOAT_EQ(rows_[0].max.y - rows_[0].min.y, 2 * ImGui::GetTextLineHeight() + 18.0f);
  EXPECT_FALSE(shown("No save state yet. Make one in the game with the save-state menu."));
  EXPECT_FALSE(shown("No replay yet."));
  EXPECT_TRUE(shown("older ones are not listed."));
  EXPECT_TRUE(shown("of the other BIOS or of another program are not listed."));
  EXPECT_TRUE(shown("Not checked whether this build made them: one that another build made may not load."));
  EXPECT_TRUE(shown("Disc"));
  EXPECT_TRUE(shown("frames"));
}

TEST_F(StartList, OtherBuildWarningFollowsTheSelection) {
  set_entries({entry(1, 0, 0, 2, "Slot 1", kT0), entry(2, -1, 0, 2, "Replay", kT0), entry(1, 1, 0, 1, "Slot 2", kT0)});
  const char* state_warning = "Another build made this save state. This build will refuse to load it.";
  const char* replay_warning = "Another build made this replay. It plays, but may not stay in sync.";
  click("##start0");
  EXPECT_EQ(launcher_model_start_selected(m_.get()), 0);
  EXPECT_TRUE(row("##start0")->selected);
  EXPECT_FALSE(row("##power_on")->selected);
  EXPECT_TRUE(shown(state_warning));
  EXPECT_FALSE(shown(replay_warning));
  click("##start1");
  EXPECT_TRUE(shown(replay_warning));
  click("##start2");
  EXPECT_FALSE(shown(state_warning));
  EXPECT_FALSE(shown(replay_warning));
  click("##start0");
  click("##power_on");
  EXPECT_EQ(launcher_model_start_selected(m_.get()), -1);
  EXPECT_FALSE(shown(state_warning));
  EXPECT_FALSE(shown("Not checked whether this build made them: one that another build made may not load."));
}

TEST_F(StartList, RecordReplayMovesTheSelectionToPowerOn) {
  set_entries({entry(1, 0, 0, 1, "Slot 1", kT0)});
  click("##start0");
  ASSERT_EQ(launcher_model_start_selected(m_.get()), 0);
  EXPECT_EQ(m_->settings.record_replay, 0);  // selecting an entry switched recording off
  m_->settings.record_replay = 1;
  frame();
  EXPECT_EQ(launcher_model_start_selected(m_.get()), -1);
  EXPECT_TRUE(row("##power_on")->selected);
  EXPECT_FALSE(row("##start0")->selected);
}

TEST_F(StartList, ThumbnailCache) {
  cvx_test::TempDir dir;
  const fs::path a = dir / "a.thumb", late = dir / "late.thumb";
  write_thumb(a, 3, 2, 0x12345678u);  // alpha 0x12 is not used
  auto with_thumb = [](LauncherStartEntry e, const fs::path& p, uint32_t offset, int w, int h) {
    std::snprintf(e.thumb_path, sizeof e.thumb_path, "%s", p.c_str());
    e.thumb_offset = offset;
    e.thumb_width = w;
    e.thumb_height = h;
    return e;
  };
  set_entries({with_thumb(entry(1, 0, 0, 1, "Slot 1", kT0), a, 12, 3, 2),
               with_thumb(entry(1, 1, 0, 1, "Slot 2", kT0), a, 12, 3, 2),      // the same file and offset
               with_thumb(entry(1, 2, 0, 1, "Slot 3", kT0), late, 12, 3, 2),   // not there yet
               with_thumb(entry(1, 3, 0, 1, "Slot 4", kT0), a, 16, 3, 2),      // runs past the file's end
               entry(1, 4, 0, 1, "Slot 5", kT0)});                             // no thumbnail
  frame();
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_EQ(g_made[0].w, 3);
  EXPECT_EQ(g_made[0].h, 2);
  // 0x12345678 is stored as 78 56 34 12 and becomes red 0x34, green 0x56, blue 0x78, opaque.
  EXPECT_EQ(std::vector<uint8_t>(g_made[0].rgba.begin(), g_made[0].rgba.begin() + 4),
            (std::vector<uint8_t>{0x34, 0x56, 0x78, 0xFF}));
  ASSERT_NE(row("##start0")->texture, nullptr);
  EXPECT_EQ(row("##start0")->texture, row("##start1")->texture);
  EXPECT_EQ(row("##start2")->texture, nullptr);
  EXPECT_EQ(row("##start3")->texture, nullptr);
  EXPECT_EQ(row("##start4")->texture, nullptr);
  ASSERT_EQ(g_start_thumbs.size(), 3u);  // a@12, late@12 (failed), and the short read (failed)
  EXPECT_EQ(g_start_thumbs[0].key, a.string() + "@12");

  // The file goes away: the texture stays. The late file shows up: it is not tried again.
  fs::remove(a);
  write_thumb(late, 3, 2, 0xFF000000u);
  frame();
  frame();
  EXPECT_EQ(g_made.size(), 1u);
  ASSERT_NE(row("##start0")->texture, nullptr);
  EXPECT_EQ(row("##start0")->texture->id, 100u);
  EXPECT_EQ(row("##start2")->texture, nullptr);
  EXPECT_EQ(g_start_thumbs.size(), 3u);

  // The teardown frees the one real texture and forgets the failures.
  start_thumbs_release();
  EXPECT_EQ(g_freed, std::vector<unsigned>{100u});
  EXPECT_TRUE(g_start_thumbs.empty());
}

}  // namespace

// In a panel of bounded height with more rows than it holds, the notes on the chosen entry end
// inside the panel (the rows scroll above them), whether the panel is the dashboard's auto-sized
// one or a fixed column; without a bound the section lays out as before, notes last.
TEST_F(StartList, NotesStayInsideABoundedPanel) {
  std::vector<LauncherStartEntry> many;
  for (int i = 0; i < 12; ++i) many.push_back(entry(1, i, 0, i == 0 ? 2 : 1, "Slot", kT0 + i));
  LauncherStartScanStatus unknown_build = {0, 0, 0, 0};
  set_entries(many, unknown_build);
  launcher_model_select_start(m_.get(), 0);  // another build's state: its warning shows
  const char* warning = "Another build made this save state. This build will refuse to load it.";
  for (const float panel : {330.0f, 260.0f}) {
    SCOPED_TRACE(panel);
    float end = 0.0f, rows_bottom = 0.0f;
    for (int f = 0; f < 4; ++f) {  // the rows' height settles from the frame before
      rows_.clear();
      texts_.clear();
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 1900));
      ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::BeginChild("panel", ImVec2(400, panel), true);
      draw_start_from(m_.get(), &theme_, panel);
      end = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
      ImGui::EndChild();
      rows_bottom = ImGui::GetItemRectMax().y;
      ImGui::End();
      ImGui::Render();
    }
    EXPECT_TRUE(shown(warning));
    EXPECT_TRUE(shown("Not checked whether this build made them: one that another build made may not load."));
    EXPECT_LE(end, panel + 0.5f) << "the notes end below the panel's bottom";
    EXPECT_GT(rows_bottom, 0.0f);
    EXPECT_NE(row("##start0"), nullptr);  // the rows are still drawn, in their own scrolling region
  }
}
