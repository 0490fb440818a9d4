// The in-game menu's host table with doubles for netplay, discs, save states and the window.
#include <gtest/gtest.h>

#include <cstring>

#include "host/runtime_menu_host.h"
#include "mods/launcher_mod_provider.h"

namespace {

// Calls the menu's function table as the menu would and collects the outcome as the host would.
// Requests made through the table wait as posts until mh_take_posts() hands them over and clears
// them, while values read through it come from the doubles, the video snapshot or a wish still
// waiting. SetUp installs the doubles before it refreshes the snapshot and empties the posts last,
// so each test starts with none. The doubles read plain globals, which lets a test switch netplay,
// disc count or window width midway.
int g_netplay = 0, g_discs = 1, g_width = 0;
int netplay() { return g_netplay; }
int discs() { return g_discs; }
int mounted() { return 1; }
const char* path(int n) { return n == 1 ? "/games/disc1.cue" : ""; }
int exists(int slot) { return slot == 3; }
int not_blocked() { return 0; }
int supported() { return 1; }
int width() { return g_width; }
int no_vulkan() { return 0; }
int g_rewind = 0;
int rewind_on() { return g_rewind; }
int rewind_depth() { return 100; }
// The renderer's values in force: internal resolution 4x (index 3), dithering "Console" (1);
// texture filtering is one the rows have no choice for.
int in_force(int item, int* value) {
  if (item == 6) *value = 3;
  else if (item == 14) *value = 1;
  else return 0;
  return 1;
}

class MenuHost : public ::testing::Test {
protected:
  void SetUp() override {
    g_netplay = 0;
    g_discs = 1;
    g_width = 0;
    MenuHostServices s{};
    s.netplay_active = netplay;
    s.disc_count = discs;
    s.mounted_disc = mounted;
    s.disc_path = path;
    s.slot_exists = exists;
    s.title_blocked = not_blocked;
    s.savestates_supported = supported;
    s.window_width = width;
    s.vulkan_available = no_vulkan;
    s.rewind_enabled = rewind_on;
    s.rewind_depth = rewind_depth;
    s.look_in_force = in_force;
    menu_host_set_services(&s);
    mh_reset_look_posts();
    video_ = PsxHostVideoSettings{};
    video_.renderer = 1;
    video_.supersample_milli = 1000;
    mh_refresh_snapshot(video_);
    mh_take_posts();
  }
  void TearDown() override { menu_host_set_services(nullptr); }
  PsxHostVideoSettings video_{};
};

TEST_F(MenuHost, PostedRequests) {
  const PsxMenuHost& h = g_menu_host;
  EXPECT_EQ(h.version, 2u);
  EXPECT_EQ(h.state_slot_count(), 12);
  // The twelve slots are numbered from 0, so 12 is the first number out of range.
  EXPECT_EQ(h.state_save(12), 0);
  EXPECT_EQ(h.state_save(3), 1);
  // A request holds the slot plus one, and a save adds 0x100: slot 3 gives 0x104 here and 4 for
  // the load below.
  EXPECT_EQ(mh_take_posts().state_request, 0x104);
  EXPECT_EQ(h.state_load(2), 0) << "slot 2 does not exist";
  EXPECT_EQ(h.state_load(3), 1);
  EXPECT_EQ(mh_take_posts().state_request, 4);

  // Seven is not passed on: it comes out as exit code 0, posted as 1. Two is kept and posted as 3.
  h.request_exit(7);
  EXPECT_EQ(mh_take_posts().exit_code_plus_one, 1);
  h.request_exit(2);
  EXPECT_EQ(mh_take_posts().exit_code_plus_one, 3);

  // With one disc, disc 2 gives -1; with two discs in netplay the answer is 3; once netplay is off
  // it is 0 and the request is posted.
  EXPECT_EQ(h.disc_insert(2), -1);
  g_discs = 2;
  g_netplay = 1;
  EXPECT_EQ(h.disc_insert(2), 3);
  EXPECT_EQ(h.state_save(3), 0) << "no save states in netplay";
  EXPECT_EQ(h.set_paused(1), 0);
  g_netplay = 0;
  EXPECT_EQ(h.disc_insert(2), 0);
  EXPECT_EQ(mh_take_posts().disc_request, 2);

  // Without an option and a value nothing is queued, so the take below finds just the second
  // change.
  EXPECT_EQ(h.mod_set("m", "f", nullptr, nullptr), 0);
  EXPECT_EQ(h.mod_set("m", "f", "o", "v"), 0);
  const auto posts = mh_take_posts();
  ASSERT_EQ(posts.mod_changes.size(), 1u);
  EXPECT_EQ(posts.mod_changes[0][2], "o");
}

TEST_F(MenuHost, SessionScaleAndSettings) {
  const PsxMenuHost& h = g_menu_host;
  // The scale matches the width divided by 320 and rounded to the nearest whole number: 1000 gives
  // 3.125 and so 3, 1120 gives 3.5 and so 4, and 479 falls just short of 1.5 and stays at 1.
  struct {
    int width, scale;
  } const widths[] = {{1000, 3}, {1120, 4}, {479, 1}, {640, 2}};
  for (auto c : widths) {
    g_width = c.width;
    int v = 0;
    ASSERT_EQ(h.session_get(1, &v), 1);
    EXPECT_EQ(v, c.scale) << c.width;
  }
  g_width = 1000;
  video_.fullscreen = 1;
  mh_refresh_snapshot(video_);
  // Fullscreen refuses a new scale. The refusal is based on the snapshot, so a change to video_
  // counts only after the refresh.
  EXPECT_EQ(h.session_set(1, 2), 0);
  video_.fullscreen = 0;
  mh_refresh_snapshot(video_);
  EXPECT_EQ(h.session_set(1, 2), 1);
  int v = 0;
  h.session_get(1, &v);
  // The posted scale is what reads back: the width is still 1000, which by itself would give 3.
  EXPECT_EQ(v, 2);
  EXPECT_EQ(h.session_get(1, nullptr), 0);

  video_.vsync = -1;
  mh_refresh_snapshot(video_);
  TessilLauncherCSettings s;
  std::memset(&s, 0, sizeof s);
  h.launcher_settings_get(&s);
  // The launcher numbers its vsync choices differently from the host, whose -1 appears here as 3.
  EXPECT_EQ(s.vsync, 3);
  s.vsync = 4;
  h.launcher_settings_apply(&s);
  EXPECT_TRUE(mh_take_posts().settings_pending);

  // Applying vsync 4 gives the host code 2: read back through a video apply of the same mapping.
  PsxHostVideoSettings want = video_;
  want.vsync = 2;
  h.video_apply(&want);
  const auto posts = mh_take_posts();
  EXPECT_TRUE(posts.video_pending);
  EXPECT_EQ(posts.video.vsync, 2);
}

TEST_F(MenuHost, LookRowsWithoutTheirModShowTheValueInForce) {
  // No mod backs any row here: a row reads what the renderer does, or reports no value, never
  // its first choice.
  const PsxMenuHost& h = g_menu_host;
  struct {
    int item, ok, value;
  } const cases[] = {{6, 1, 3}, {14, 1, 1}, {12, 0, -1}, {13, 0, -1}};
  for (auto c : cases) {
    // No case expects -1 from a successful read, so the last two also show that a failed read
    // leaves the output alone.
    int v = -1;
    EXPECT_EQ(h.session_get(c.item, &v), c.ok) << c.item;
    EXPECT_EQ(v, c.value) << c.item;
  }
  // A value the menu posted is what the row shows until the session starts again.
  EXPECT_EQ(h.session_set(14, 2), 1);
  int v = -1;
  // in_force still answers 1 for this row, so the 2 can only come from the posted choice.
  EXPECT_EQ(h.session_get(14, &v), 1);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(mh_take_posts().dithering, 2);
}

TEST_F(MenuHost, RewindRowsPostForTheMainThread) {
  const PsxMenuHost& h = g_menu_host;
  int v = -1;
  // SetUp does not touch g_rewind, so the test sets its own starting value.
  g_rewind = 0;
  ASSERT_EQ(h.session_get(15, &v), 1);
  EXPECT_EQ(v, 0);
  ASSERT_EQ(h.session_get(16, &v), 1);
  EXPECT_EQ(v, 100);
  EXPECT_EQ(h.session_set(15, 1), 1);
  EXPECT_EQ(h.session_set(16, 150), 1);
  // Both calls are out of range and must not disturb the wishes posted just before, which the take
  // below still finds as 1 and 150.
  EXPECT_EQ(h.session_set(15, 2), 0);
  EXPECT_EQ(h.session_set(16, 0), 0);
  h.session_get(15, &v);
  EXPECT_EQ(v, 1) << "the posted wish reads back before it is applied";
  const auto posts = mh_take_posts();
  EXPECT_EQ(posts.rewind, 1);
  EXPECT_EQ(posts.rewind_depth, 150);
  g_rewind = 1;
  h.session_get(15, &v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(mh_take_posts().rewind, -1) << "taken once";
  g_netplay = 1;
  EXPECT_EQ(h.session_enabled(15), 0);
  EXPECT_EQ(h.session_set(15, 0), 0);
}

TEST_F(MenuHost, GameInfoForTheMenusPages) {
  TessilLauncherCGameInfo gi{};
  gi.system_name = "psx";
  MenuHostSetup setup;
  setup.game_name = "Test Title";
  menu_host_set_setup(setup);
  g_menu_host.launcher_game_info(&gi);
  EXPECT_STREQ(gi.system_name, "PLAYSTATION");
  EXPECT_STREQ(gi.title, "Test Title");
  EXPECT_EQ(gi.max_players, 2);
  // The Vulkan double answers 0, so only two renderers are offered.
  ASSERT_EQ(gi.renderer_count, 2);
  EXPECT_STREQ(gi.renderer_labels[0], "Software");
  EXPECT_STREQ(gi.renderer_labels[1], "OpenGL");
  ASSERT_EQ(gi.disc_count, 1);
  EXPECT_STREQ(gi.discs[0].label, "Game disc");
  // Discs are numbered from 1 but the array starts at 0, so the first entry gets the path of disc
  // 1.
  EXPECT_STREQ(gi.discs[0].default_path, "/games/disc1.cue");
  EXPECT_NE(gi.disc_verify, nullptr);
  ASSERT_NE(gi.mod_provider, nullptr);
  EXPECT_EQ(gi.mod_provider->feature_count(gi.mod_provider->user), 3) << "the player-settings pages";
  EXPECT_EQ(gi.render_pipeline_offered, 1);
  EXPECT_EQ(gi.adaptive_vsync_offered, 1);
  EXPECT_EQ(gi.smooth_motion_hidden, 0);
  // With flags of 0 or 1, the sum reaches 3 only when all three devices are offered.
  EXPECT_EQ(gi.mouse_pair_offered + gi.guncon_offered + gi.negcon_offered, 3);
  EXPECT_EQ(gi.pad_mode_selectable, 1);
}

}  // namespace
