// The in-game menu's input and draw forwarding and the look-row snapshot over fake mod tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host/ovl_look_sink.h"
#include "mods/mod_launcher_provider.h"

namespace {

// Feeds the overlay menu code hand-built provider tables and checks what it forwards and which
// look rows it marks available. The callbacks below stand in for a menu and a mod list, and this
// flag changes how many options the fake feature reports between snapshots.
bool g_with_scanlines = true;

// Two entries are reported, but index 0 fails in the getter, so a snapshot must go on to index 1
// to find the filter.
int32_t count_one(void*) { return 2; }
int32_t feature(void*, int32_t index, TessilLauncherCModFeature* out) {
  if (index == 0) return 0;  // a feature that fails to describe itself is skipped
  std::snprintf(out->package_id, sizeof out->package_id, "psx.enhancement.crt-filter");
  std::snprintf(out->id, sizeof out->id, "crt-filter");
  out->option_count = g_with_scanlines ? 2 : 1;
  return 1;
}
int32_t option(void*, const char*, const char*, int32_t index, TessilLauncherCModOption* out) {
  std::snprintf(out->key, sizeof out->key, "%s", index == 1 ? "scanlines" : "mask");
  return 1;
}

struct Menu {
  int inputs = 0;
  int last_w = 0, last_h = 0;
};
// Returns 1 on odd calls and 0 on even ones, so the test can tell a forwarded result from a
// constant.
int menu_input(void* user, const void*) { return ++static_cast<Menu*>(user)->inputs % 2; }
void menu_draw(void* user, int w, int h) {
  static_cast<Menu*>(user)->last_w = w;
  static_cast<Menu*>(user)->last_h = h;
}

TEST(OvlLookSink, ForwardingNeedsAnAttachedMenu) {
  ovl_attach(nullptr);
  int event = 0;
  EXPECT_EQ(ovl_sink(&event, nullptr), 0);
  ovl_draw(640, 480, nullptr);  // nothing to call

  Menu menu;
  OvlMenuProviderHead p{};
  p.user = &menu;
  p.input = menu_input;
  p.draw = menu_draw;
  ovl_attach(&p);
  EXPECT_EQ(ovl_sink(&event, nullptr), 1);
  EXPECT_EQ(ovl_sink(&event, nullptr), 0);
  ovl_draw(640, 480, nullptr);
  EXPECT_EQ(menu.last_w, 640);
  EXPECT_EQ(menu.last_h, 480);
  // Clearing the field after attaching takes effect at once, so the sink reads the caller's
  // struct, which must outlive the attachment. A copied callback would return 1 on this third
  // call.
  p.input = nullptr;
  EXPECT_EQ(ovl_sink(&event, nullptr), 0);
  // Detaches before the local provider and menu go out of scope.
  ovl_attach(nullptr);
}

TEST(OvlLookSink, SnapshotMarksTheRowsAModBacks) {
  TessilLauncherCModProvider t{};
  t.feature_count = count_one;
  t.feature_get = feature;
  t.feature_option_get = option;
  struct {
    bool scanlines;
    bool feature_get;
    // Both options give 256 + 1024 = 1280, mask alone gives 256, and a table without a feature
    // getter gives 0.
    int marked_mask;  // bit i: item i available
  } const cases[] = {{true, true, (1 << 8) | (1 << 10)}, {false, true, 1 << 8}, {true, false, 0}};
  for (auto c : cases) {
    g_with_scanlines = c.scanlines;
    t.feature_get = c.feature_get ? feature : nullptr;
    ovl_look_catalog_snapshot_from(&t);
    int mask = 0;
    for (int i = 0; i < 15; ++i) mask |= ovl_look_available(i) << i;
    EXPECT_EQ(mask, c.marked_mask) << c.scanlines << c.feature_get;
  }
  // Row 9 exists but has no mod behind it, while index 5 has no row at all.
  EXPECT_EQ(ovl_look_row(9)->mod, nullptr);
  EXPECT_EQ(ovl_look_row(5), nullptr);
  // The runtime's own table lists no feature yet: nothing is available.
  ovl_look_catalog_snapshot();
  for (int i = 0; i < 15; ++i) EXPECT_EQ(ovl_look_available(i), 0) << i;
  TessilLauncherCModProvider* runtime = mod_runtime_launcher_provider();
  ASSERT_NE(runtime, nullptr);
  EXPECT_EQ(runtime->feature_count(runtime->user), 0);
}

}  // namespace
