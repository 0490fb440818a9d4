// The PS2 start-up backdrop: camera path, the fixed column table and a run-to-run identical draw
// list (all randomness comes from fixed seeds).
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/ps2_background.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
using namespace cvx::launcher_ui::ps2_background_detail;

namespace {

// FNV-1a over the raw bytes. The running hash is passed in and returned, so several buffers can be
// chained into one value.
uint64_t fnv(const void* data, std::size_t size, uint64_t h) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}

// vertices counts what the scene itself added, while hash covers the whole background list, both
// vertices and indices.
struct Drawn {
  int vertices = 0;
  uint64_t hash = 0;
};

// Draws the scene in a fresh context and hashes the background list's vertices and indices.
Drawn draw_once(ImVec2 size, double time) {
  LauncherTheme theme{};
  cvx::test::headless_ui_open(&theme, ImVec2(1280, 720));
  ImGui::NewFrame();
  ImDrawList* list = ImGui::GetBackgroundDrawList();
  // The list may already hold vertices, so the scene's share is taken as a difference.
  const int before = list->VtxBuffer.Size;
  draw_ps2_startup_background(list, ImVec2(0, 0), size, time);
  Drawn d;
  d.vertices = list->VtxBuffer.Size - before;
  d.hash = fnv(list->VtxBuffer.Data, sizeof(ImDrawVert) * list->VtxBuffer.Size, 0xcbf29ce484222325ull);
  // Starting from the vertex hash ties both buffers together: a change in either one, or in their
  // order, changes the result.
  d.hash = fnv(list->IdxBuffer.Data, sizeof(ImDrawIdx) * list->IdxBuffer.Size, d.hash);
  ImGui::Render();
  cvx::test::headless_ui_close();
  return d;
}

}  // namespace

TEST(Ps2Background, NothingForAnEmptyArea) {
  // NAN fails every comparison, so a plain test for "<= 0" would let that size through.
  const std::pair<float, float> sizes[] = {{0, 720}, {1280, 0}, {-5, 720}, {1280, -1}, {NAN, 720}};
  for (const auto& s : sizes) EXPECT_EQ(draw_once(ImVec2(s.first, s.second), 1.0).vertices, 0);
  draw_ps2_startup_background(nullptr, ImVec2(0, 0), ImVec2(100, 100), 1.0);  // no list: no crash
}

// The height sinks from 31 to 30 during the first six seconds and then stays, with 30.5 at half
// time. Times that are not finite must give the camera of time 0.
TEST(Ps2Background, CameraPath) {
  const Camera start = camera_at(0.0);
  EXPECT_FLOAT_EQ(start.height, 31.0f);
  EXPECT_FLOAT_EQ(start.yaw, 0.025f);
  EXPECT_FLOAT_EQ(camera_at(3.0).height, 30.5f);
  for (double t : {6.0, 7.5, 60.0, 1000.0}) EXPECT_FLOAT_EQ(camera_at(t).height, 30.0f) << t;
  for (double t : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FLOAT_EQ(camera_at(t).yaw, 0.025f);
    EXPECT_FLOAT_EQ(camera_at(t).height, 31.0f);
  }
  // 0.045 * 34.9 is about 1.57, close to a quarter turn, so the sine is near 1 and the yaw near
  // its peak of 0.06.
  EXPECT_NEAR(camera_at(34.9).yaw, 0.025f + 0.035f * std::sin(0.045f * 34.9f), 1e-6f);
}

TEST(Ps2Background, ColumnTable) {
  const auto& field = columns();
  EXPECT_EQ(&field, &columns());  // built once
  std::set<std::pair<int, int>> places;
  for (const Column& c : field) {
    // Undoes the grid placement: x = 0 would give 5.5, midway between cells 5 and 6, so the 12
    // cells lie evenly around the centre.
    const int gx = static_cast<int>(std::lround(c.x / 2.25f + 5.5f));
    const int gz = static_cast<int>(std::lround(c.z / 1.72f + 4.5f));
    ASSERT_TRUE(gx >= 0 && gx < 12 && gz >= 0 && gz < 10);
    places.insert({gx, gz});
    // The seed depends only on the cell: gx 3 and gz 2 give 27 * 47 + 809 = 2078.
    EXPECT_EQ(c.seed, static_cast<uint32_t>(gz * 12 + gx) * 47u + 809u);
    EXPECT_GE(c.height, 3.3f);
    EXPECT_LE(c.height, 11.9f);
    EXPECT_FLOAT_EQ(c.height, 3.3f + 8.6f * random01(c.seed));
    EXPECT_EQ(c.width, 1.58f);
    EXPECT_EQ(c.depth, 1.36f);
  }
  // The grid has 12 * 10 = 120 cells, of which 90 different ones hold a column.
  EXPECT_EQ(places.size(), 90u);
  // Zero hashes to zero, but the smallest seed is 809, so no column uses it.
  EXPECT_EQ(lowbias32(0), 0u);
  EXPECT_EQ(random01(0), 0.0f);
}

TEST(Ps2Background, IdenticalDrawListsOnEveryRun) {
  const Drawn a = draw_once(ImVec2(1280, 720), 12.5);
  const Drawn b = draw_once(ImVec2(1280, 720), 12.5);
  EXPECT_GT(a.vertices, 1000);
  EXPECT_EQ(a.vertices, b.vertices);
  EXPECT_EQ(a.hash, b.hash);
  EXPECT_NE(draw_once(ImVec2(1280, 720), 13.0).hash, a.hash);  // the scene moves with time
  EXPECT_EQ(draw_once(ImVec2(1280, 720), std::numeric_limits<double>::quiet_NaN()).hash,
            draw_once(ImVec2(1280, 720), 0.0).hash);
}

TEST(Ps2Background, ThePs2ThemeDrawsItBehindTheLauncher) {
  LauncherTheme theme{};
  cvx::test::headless_ui_open(&theme, ImVec2(800, 600));
  launcher_theme_for_game(&theme, "ps2");
  ASSERT_EQ(theme.background_style, 1);
  ImGui::NewFrame();
  draw_crt_background(ImVec2(0, 0), ImVec2(800, 600));
  const int ps2 = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
  ImGui::Render();
  // The same theme object is changed between two frames of one context. ImGui empties the
  // background list for each frame, so the second count does not include the scene.
  launcher_theme_for_game(&theme, "psx");
  ImGui::NewFrame();
  draw_crt_background(ImVec2(0, 0), ImVec2(800, 600));
  const int psx = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
  ImGui::Render();
  cvx::test::headless_ui_close();
  EXPECT_GT(ps2, 1000);  // the scene
  EXPECT_LT(psx, 100);   // three gradients
}
