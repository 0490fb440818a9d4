// Editing the settings copy: cycles and labels, the label lister, the mod provider query and the
// Start-from hand-over.
#include <gtest/gtest.h>

#include "launcher/launcher_model_settings.h"
#include "launcher_fixture.h"
#include "mods/launcher_mod_provider.h"

using namespace launcher_test;

namespace {

// Edits a model's settings copy through the launcher's cycle, toggle and select calls, then checks
// the field or label that results. psx_model opens several gates on the game info and runs tweak
// before launcher_model_init, so a test's own gates are in place when the model is built. Most
// checks write a starting value straight into m->settings and make one call. The mod tests read
// the global g_features through a fake provider, so a test must fill that list before it queries.
std::unique_ptr<LauncherModel> psx_model(void (*tweak)(TessilLauncherCGameInfo*) = nullptr) {
  TessilLauncherCGameInfo gi = psx_info();
  gi.fmv_filter_offered = 1;
  gi.vsync_offered = 1;
  gi.scanlines_offered = 1;
  gi.rewind_offered = 1;
  gi.internal_resolution_offered = 1;
  if (tweak) tweak(&gi);
  TessilLauncherCSettings s{};
  auto m = new_model();
  launcher_model_init(m.get(), &s, &gi, nullptr);
  return m;
}

// Collects the labels in the order the lister reports them. The callback captures nothing, so out
// travels through its void pointer, and the returned count must match the number of callbacks.
std::vector<std::string> labels_of(LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label) {
  std::vector<std::string> out;
  const int n = launcher_model_each_cycle_label(m, cycle, label, [](const char* l, void* u) {
    static_cast<std::vector<std::string>*>(u)->push_back(l);
  }, &out);
  EXPECT_EQ(size_t(n), out.size());
  return out;
}

}  // namespace

TEST(LauncherSettings, CyclesAndLabels) {
  auto m = psx_model();
  // Window size label follows the aspect, with the multiplication sign.
  m->settings.window_width = 960;
  // The height comes from the width and the aspect: 960 at 4:3 gives 720.
  m->settings.aspect = 0;
  EXPECT_STREQ(launcher_model_window_size_label(m.get()), "960 \xC3\x97 720");
  m->settings.window_width = 1280;
  m->settings.aspect = 1;
  EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1280 \xC3\x97 720");
  m->settings.window_width = 1600;
  // 1600 at 21:9 gives 685.7, and the fraction is cut off, not rounded.
  m->settings.aspect = 2;
  EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1600 \xC3\x97 685");
  m->settings.window_width = 1366;
  EXPECT_EQ(launcher_model_cycle_window_size(m.get()), 1280);

  struct Step {
    int from, to;
  };
  // The order is 32000, 44100, 48000, 32040 and back to 32000. A rate outside the list, such as
  // 22050, restarts at 32000.
  for (Step s : {Step{32000, 44100}, Step{44100, 48000}, Step{48000, 32040}, Step{32040, 32000}, Step{22050, 32000}}) {
    m->settings.audio_rate = s.from;
    EXPECT_EQ(launcher_model_cycle_freq(m.get()), s.to) << s.from;
  }
  // 0 steps to 2 just as 1 does, while 9, above the top value 4, goes to 1.
  for (Step s : {Step{1, 2}, Step{4, 1}, Step{0, 2}, Step{9, 1}}) {
    m->settings.supersampling = s.from;
    launcher_model_cycle_supersampling(m.get());
    EXPECT_EQ(m->settings.supersampling, s.to) << s.from;
  }
  // 3 is not one of the steps, so the cycle returns it to 0, the same as wrapping from 8.
  for (Step s : {Step{0, 2}, Step{2, 4}, Step{8, 0}, Step{3, 0}}) {
    m->settings.antialiasing = s.from;
    launcher_model_cycle_aa(m.get());
    EXPECT_EQ(m->settings.antialiasing, s.to) << s.from;
  }
  // A value without a step of its own still gets a label, the plain "On".
  m->settings.antialiasing = 3;
  EXPECT_STREQ(launcher_model_aa_label(m.get()), "On");
  // Here 0 moves to 1, unlike supersampling, where 0 moves to 2.
  for (Step s : {Step{1, 2}, Step{4, 1}, Step{0, 1}}) {
    m->settings.fmv_filter = s.from;
    launcher_model_cycle_fmv_filter(m.get());
    EXPECT_EQ(m->settings.fmv_filter, s.to) << s.from;
  }
  // Switching scanlines on at strength 0 also raises the strength to 50.
  m->settings.scanline_strength = 0;
  m->settings.scanlines = 0;
  launcher_model_toggle_scanlines(m.get());
  EXPECT_EQ(m->settings.scanline_strength, 50);
  m->settings.volume = 10;
  // 10 - 20 would be -10 and stops at 0; 90 + 50 below would be 140 and stops at 100.
  launcher_model_volume_delta(m.get(), -20);
  EXPECT_EQ(m->settings.volume, 0);
  m->settings.volume = 90;
  launcher_model_volume_delta(m.get(), 50);
  EXPECT_EQ(m->settings.volume, 100);
  // In fullscreen the scale does not move. Back in a window, 6 wraps to 1.
  m->settings.fullscreen = 1;
  m->settings.window_scale = 3;
  launcher_model_cycle_scale(m.get());
  EXPECT_EQ(m->settings.window_scale, 3);
  m->settings.fullscreen = 0;
  m->settings.window_scale = 6;
  launcher_model_cycle_scale(m.get());
  EXPECT_EQ(m->settings.window_scale, 1);
}

TEST(LauncherSettings, VsyncWithAndWithoutVariableRefresh) {
  auto plain = psx_model();
  // Mode 4 needs adaptive_vsync_offered; without it the request falls back to 1.
  launcher_model_set_vsync(plain.get(), 4);
  EXPECT_EQ(plain->settings.vsync, 1);
  // An unknown mode steps as if it were 1 (On), so 9 becomes 2 (Off).
  plain->settings.vsync = 9;
  launcher_model_cycle_vsync(plain.get());
  EXPECT_EQ(plain->settings.vsync, 2);
  // Listing starts at the current value, here 2, and stops before a label would come round again.
  EXPECT_EQ(labels_of(plain.get(), launcher_model_cycle_vsync, launcher_model_vsync_label),
            (std::vector<std::string>{"Off", "Adaptive", "On"}));
  auto vrr = psx_model([](TessilLauncherCGameInfo* gi) { gi->adaptive_vsync_offered = 1; });
  launcher_model_set_vsync(vrr.get(), 4);
  EXPECT_EQ(vrr->settings.vsync, 4);
  EXPECT_STREQ(launcher_model_vsync_label(vrr.get()), "VRR");
  EXPECT_EQ(labels_of(vrr.get(), launcher_model_cycle_vsync, launcher_model_vsync_label).size(), 4u);
}

TEST(LauncherSettings, EachCycleLabelListsWhatACycleShows) {
  auto m = psx_model();
  m->settings.fmv_filter = 2;
  // The current filter comes first: 2 is Bilinear, and Nearest, value 1, closes the round.
  EXPECT_EQ(labels_of(m.get(), launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label),
            (std::vector<std::string>{"Bilinear", "Sharp", "Bicubic", "Nearest"}));
  EXPECT_EQ(m->settings.fmv_filter, 2);  // the real model is untouched
  // The rewind interval never offers a value the next start would change.
  m->settings.rewind_interval = 15;
  // 15 is the largest interval, so the next label is 1.
  EXPECT_EQ(labels_of(m.get(), launcher_model_cycle_rewind_interval, launcher_model_rewind_interval_label),
            (std::vector<std::string>{"15", "1", "4", "8", "12"}));
  // With the gate closed the cycle does not move, which leaves just the current label.
  auto off = psx_model([](TessilLauncherCGameInfo* gi) { gi->fmv_filter_offered = 0; });
  EXPECT_EQ(labels_of(off.get(), launcher_model_cycle_fmv_filter, launcher_model_fmv_filter_label).size(), 1u);
  EXPECT_EQ(launcher_model_each_cycle_label(nullptr, launcher_model_cycle_aa, launcher_model_aa_label,
                                            [](const char*, void*) {}, nullptr),
            0);
}

TEST(LauncherSettings, ViewModeCycleWithoutAspectList) {
  auto m = psx_model([](TessilLauncherCGameInfo* gi) {
    gi->widescreen_offered = 1;
    gi->adaptive_view_offered = 1;
  });
  EXPECT_EQ(labels_of(m.get(), launcher_model_cycle_view_mode, launcher_model_view_mode_label),
            (std::vector<std::string>{"Native", "16:9 fixed", "Adaptive"}));
}

namespace {

// id and name are borrowed pointers; the string literals used here outlive the list.
struct FakeFeature {
  const char* id;
  const char* name;
  int enabled, vsync_off;
};
// Read afresh on each provider call, so a test can change the features after the model is built.
std::vector<FakeFeature> g_features;

TessilLauncherCModProvider fake_provider() {
  TessilLauncherCModProvider p{};
  p.feature_count = [](void*) { return int32_t(g_features.size()); };
  // Returns 1 once out is filled and 0 for an index outside the list, leaving out alone.
  p.feature_get = [](void*, int32_t i, TessilLauncherCModFeature* out) -> int32_t {
    if (i < 0 || size_t(i) >= g_features.size()) return 0;
    std::snprintf(out->id, sizeof out->id, "%s", g_features[size_t(i)].id);
    std::snprintf(out->name, sizeof out->name, "%s", g_features[size_t(i)].name);
    out->enabled = g_features[size_t(i)].enabled;
    out->vsync_off = g_features[size_t(i)].vsync_off;
    return 1;
  };
  return p;
}

}  // namespace

TEST(LauncherSettings, VsyncForcedOffNamesFirstEnabledFeature) {
  TessilLauncherCModProvider provider = fake_provider();
  TessilLauncherCGameInfo gi = psx_info();
  // The provider is passed by address, so it must stay alive as long as the model queries it.
  gi.mod_provider = &provider;
  auto m = new_model();
  launcher_model_init(m.get(), nullptr, &gi, nullptr);
  // "a" is disabled and "b" leaves vsync alone, so "fps" is the first match and "d" comes too
  // late. With an empty name, the id is reported instead.
  g_features = {{"a", "Off but disabled", 0, 1}, {"b", "Keeps vsync", 1, 0}, {"fps", "", 1, 1}, {"d", "Later", 1, 1}};
  ASSERT_NE(launcher_model_vsync_forced_off_by(m.get()), nullptr);
  EXPECT_STREQ(launcher_model_vsync_forced_off_by(m.get()), "fps");
  g_features[2].name = "60 FPS patch";
  EXPECT_STREQ(launcher_model_vsync_forced_off_by(m.get()), "60 FPS patch");
  g_features = {{"b", "Keeps vsync", 1, 0}};
  EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);
  // The model sees this change without a new init, and a provider lacking feature_get counts as
  // naming no feature.
  provider.feature_get = nullptr;
  EXPECT_EQ(launcher_model_vsync_forced_off_by(m.get()), nullptr);
}

TEST(LauncherSettings, StartHandover) {
  auto m = psx_model();
  std::vector<LauncherStartEntry> entries(60);
  // Zeroing gives each entry kind 0 and an empty path, so only the fields set below matter.
  for (auto& e : entries) std::memset(&e, 0, sizeof e);
  entries[0].kind = 2;
  std::snprintf(entries[0].path, sizeof entries[0].path, "%s", "replays/run.rpl");
  entries[1].kind = 1;
  entries[1].slot = 3;
  entries[2].kind = 2;  // a replay without a path
  // 60 entries go in, but the model keeps the first 48.
  launcher_model_set_start_entries(m.get(), entries.data(), int(entries.size()), nullptr);
  EXPECT_EQ(launcher_model_start_count(m.get()), 48);
  // Starting from junk values shows that a hand-over with nothing selected still writes both
  // outputs, -1 and null.
  int slot = 7;
  const char* path = "x";
  EXPECT_EQ(launcher_model_start_handover(m.get(), &slot, &path), 0);
  EXPECT_EQ(slot, -1);
  EXPECT_EQ(path, nullptr);
  launcher_model_select_start(m.get(), 0);
  EXPECT_EQ(launcher_model_start_handover(m.get(), &slot, &path), 2);
  EXPECT_STREQ(path, "replays/run.rpl");
  launcher_model_select_start(m.get(), 1);
  // Either output pointer may be null when the caller does not want that value.
  EXPECT_EQ(launcher_model_start_handover(m.get(), &slot, nullptr), 1);
  EXPECT_EQ(slot, 3);
  launcher_model_select_start(m.get(), 2);
  // Kind 2 with an empty path hands over 0, the same result as no selection.
  EXPECT_EQ(launcher_model_start_handover(m.get(), nullptr, &path), 0);
  m->settings.record_replay = 1;
  // With recording on, the sync drops the selection made above.
  launcher_model_start_sync(m.get());
  EXPECT_EQ(launcher_model_start_selected(m.get()), -1);
}
