// The Settings view in a headless Dear ImGui context: the shader preset scan on a temporary
// tree, the display, audio and system rows, the PS1 pages with their picture presets over a fake
// mod provider that logs every call, the hotkeys panel, the other consoles' panels and the tab bar.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_settings.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/mod_screens.h"
#include "launcher_ui/settings_pages.h"
#include "launcher_ui/settings_shaders.h"
#include "host/launcher_settings_provider.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_runtime_session.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
namespace fs = std::filesystem;

namespace {

// ---- A mod provider that keeps its features in memory and logs every change ----
struct FakeOption {
  std::string key, label, group, value;
  int kind = 0;
  std::vector<std::string> choices;
  int disabled = 0;
  int64_t min = 0, max = 0, step = 0;
};
struct FakeFeature {
  std::string package, id, name, group;
  int enabled = 1;
  int vsync_off = 0;
  std::vector<FakeOption> options;
};
struct FakeProvider {
  std::vector<FakeFeature> features;
  std::vector<std::string> log;
  int fail_after = -1;  // number of successful changes before every further change fails
  std::string error = "Disk full.";
  TessilLauncherCModProvider table{};

  FakeFeature* find(const char* pkg, const char* id) {
    for (FakeFeature& f : features)
      if (f.package == pkg && f.id == id) return &f;
    return nullptr;
  }
  bool allow_change() {
    if (fail_after == 0) return false;
    if (fail_after > 0) --fail_after;
    return true;
  }
};

FakeProvider* fp(void* u) { return static_cast<FakeProvider*>(u); }

int f_count(void* u) { return static_cast<int>(fp(u)->features.size()); }
int f_get(void* u, int32_t i, TessilLauncherCModFeature* out) {
  FakeProvider* p = fp(u);
  if (i < 0 || i >= static_cast<int>(p->features.size())) return 0;
  std::memset(out, 0, sizeof *out);
  const FakeFeature& f = p->features[i];
  std::snprintf(out->id, sizeof out->id, "%s", f.id.c_str());
  std::snprintf(out->package_id, sizeof out->package_id, "%s", f.package.c_str());
  std::snprintf(out->name, sizeof out->name, "%s", f.name.c_str());
  std::snprintf(out->group, sizeof out->group, "%s", f.group.c_str());
  out->enabled = f.enabled;
  out->vsync_off = f.vsync_off;
  out->option_count = static_cast<int>(f.options.size());
  return 1;
}
int f_option_get(void* u, const char* pkg, const char* id, int32_t i, TessilLauncherCModOption* out) {
  FakeFeature* f = fp(u)->find(pkg, id);
  if (!f || i < 0 || i >= static_cast<int>(f->options.size())) return 0;
  std::memset(out, 0, sizeof *out);
  const FakeOption& o = f->options[i];
  std::snprintf(out->key, sizeof out->key, "%s", o.key.c_str());
  std::snprintf(out->label, sizeof out->label, "%s", o.label.empty() ? o.key.c_str() : o.label.c_str());
  std::snprintf(out->group, sizeof out->group, "%s", o.group.c_str());
  std::snprintf(out->value, sizeof out->value, "%s", o.value.c_str());
  out->kind = o.kind;
  out->choice_count = static_cast<int>(o.choices.size());
  out->disabled = o.disabled;
  out->min = o.min;
  out->max = o.max;
  out->step = o.step;
  return 1;
}
int f_choice_get(void* u, const char* pkg, const char* id, const char* key, int32_t i, TessilLauncherCModChoice* out) {
  FakeFeature* f = fp(u)->find(pkg, id);
  if (!f) return 0;
  for (const FakeOption& o : f->options) {
    if (o.key != key || i < 0 || i >= static_cast<int>(o.choices.size())) continue;
    std::memset(out, 0, sizeof *out);
    std::snprintf(out->value, sizeof out->value, "%s", o.choices[i].c_str());
    std::snprintf(out->label, sizeof out->label, "%s", o.choices[i].c_str());
    return 1;
  }
  return 0;
}
int f_enable(void* u, const char* pkg, const char* id, int32_t on) {
  FakeProvider* p = fp(u);
  p->log.push_back(std::string("enable ") + pkg + "/" + id + "=" + (on ? "1" : "0"));
  if (!p->allow_change()) return 0;
  if (FakeFeature* f = p->find(pkg, id)) f->enabled = on;
  return 1;
}
int f_set_option(void* u, const char* pkg, const char* id, const char* key, const char* value) {
  FakeProvider* p = fp(u);
  p->log.push_back(std::string("set ") + pkg + "/" + id + "/" + key + "=" + value);
  if (!p->allow_change()) return 0;
  FakeFeature* f = p->find(pkg, id);
  if (!f) return 0;
  for (FakeOption& o : f->options)
    if (o.key == key) o.value = value;
  return 1;
}
const char* f_error(void* u) { return fp(u)->error.c_str(); }

void wire(FakeProvider* p) {
  p->table.user = p;
  p->table.feature_count = f_count;
  p->table.feature_get = f_get;
  p->table.feature_option_get = f_option_get;
  p->table.feature_choice_get = f_choice_get;
  p->table.feature_enable = f_enable;
  p->table.feature_set_option = f_set_option;
  p->table.error = f_error;
}

FakeOption opt(const char* key, const char* value, int kind = 0, std::vector<std::string> choices = {},
               const char* group = "") {
  FakeOption o;
  o.key = key;
  o.value = value;
  o.kind = kind;
  o.choices = std::move(choices);
  o.group = group;
  return o;
}

// The runtime settings mod and the enhancement packages as a PS1 game offers them.
void fill_ps1_mods(FakeProvider* p, bool with_pgxp_page) {
  p->features.push_back({"psx.enhancement.image-filtering", "image-filtering", "Image filtering", "", 1, 0,
                         {opt("smoothing", "sharp", 1, {"sharp", "smooth"}),
                          opt("texture_filtering", "nearest", 1, {"nearest", "bilinear"}),
                          opt("fmv_filtering", "nearest", 1, {"nearest", "bilinear", "bicubic"})}});
  p->features.push_back({"psx.enhancement.pgxp", "pgxp", "PGXP", "", 0, 0, {opt("mode", "cpu")}});
  p->features.push_back({"psx.enhancement.crt-filter", "crt-filter", "CRT", "", 0, 0, {opt("mask", "1")}});
  p->features.push_back({"psx.runtime.settings", "general", "General", "Runtime", 1, 0,
                         {opt("runtime.fast_boot", "false"), opt("audio.reverb", "true"),
                          opt("controller.rumble", "true"), opt("memcard.autosave", "true", 0, {}, "Saving")}});
  FakeFeature display{"psx.runtime.settings", "display", "Display", "Runtime", 1, 0, {}};
  display.options = {opt("video.geometry_correction", "false"),
                     opt("video.perspective_texturing", "false"),
                     opt("video.antialiasing_mode", "off", 1, {"off", "fxaa", "fxaa_hq"}),
                     opt("video.dithering", "on", 1, {"off", "on", "fine"}),
                     opt("video.texture_lod", "off", 1, {"off", "mipmap"}),
                     opt("video.anisotropic_filtering", "1", 1, {"1", "2", "4", "8", "16"}),
                     opt("video.fmv_chroma_smoothing", "false"),
                     opt("video.accurate_blending", "true"),
                     opt("video.bloom", "0", 1, {"0", "1"}),
                     opt("video.post_shader", "", 0),
                     opt("video.supersample", "1", 1, {"1", "2"}),
                     opt("video.pgxp_tolerance", "2", 2)};
  display.options.back().label = "PGXP tolerance";
  p->features.push_back(display);
  if (with_pgxp_page)
    p->features.push_back({"psx.runtime.settings", "pgxp", "PGXP", "Runtime", 1, 0, {opt("pgxp.culling", "true")}});
}

struct Seen {
  std::string text;
  ImVec2 item_min, item_max;  // the item drawn before the text was asked for
};
struct Probe {
  std::map<std::string, ImVec2> pos;
  std::vector<std::string> texts;
  std::vector<Seen> seq;
};

class Settings : public ::testing::Test {
protected:
  void SetUp() override {
    cvx::test::headless_ui_open(&theme_, ImVec2(1600, 1000));
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
    model_ = cvx::test::zeroed_model();
    LauncherModel* m = model_.get();
    m->title = "Demo";
    m->profile = &kSystemProfilePsx;
    m->rom_loaded = 1;
    std::snprintf(m->rom_path, sizeof m->rom_path, "/tmp/game.cue");
    // As in the program: the host keeps the paths, so a BIOS pick writes no sidecar files into
    // the working folder or beside the test binary.
    m->host_persists_paths = 1;
    m->disc_verdict = 1;
    m->renderer_offered = 1;
    m->frame_interpolation_offered = 1;
    m->settings.renderer = 1;
    m->settings.volume = 80;
    m->settings.audio_rate = 44100;
    m->settings.vsync = 1;
    m->vsync_offered = 1;
    m->rewind_offered = 1;
    m->builtin_bios_usable = 1;
    m->bios_offered = 1;
    launcher_i18n_set_text_hook(
        [](const char* t, void* ctx) {
          Probe* p = static_cast<Probe*>(ctx);
          p->texts.push_back(t);
          if (ImGui::GetCurrentContext() && ImGui::GetCurrentContext()->WithinFrameScope &&
              ImGui::GetCurrentWindowRead())
          {
            p->pos[t] = ImGui::GetCursorScreenPos();
            p->seq.push_back({t, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
          }
        },
        &probe_);
    wire(&mods_);
  }
  void TearDown() override { cvx::test::headless_ui_close(); }
  template <typename F>
  void frame(F&& body, float width = 1600) {
    probe_.texts.clear();
    probe_.pos.clear();
    probe_.seq.clear();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, 1000);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 1000));
    ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
    ImGui::Render();
  }
  void settings_frame(float width = 1600) {
    frame([&] { draw_settings(model_.get(), &theme_); }, width);
  }
  bool shown(const std::string& t) const {
    for (const auto& s : probe_.texts)
      if (s == t) return true;
    return false;
  }
  // Presses the mouse on the item whose text was drawn at `text` last frame and releases it on
  // the next one, drawing `body` each frame.
  template <typename F>
  void click(const std::string& text, F&& body, float width = 1600) {
    ASSERT_TRUE(probe_.pos.count(text)) << "not drawn: " << text;
    const ImVec2 p = probe_.pos[text];
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(p.x + 6, p.y + 6);
    frame(body, width);
    io.MouseDown[0] = true;
    frame(body, width);
    io.MouseDown[0] = false;
    frame(body, width);
    io.MousePos = ImVec2(-1000, -1000);
    frame(body, width);
  }
  void use_mods(bool pgxp_page = false) {
    fill_ps1_mods(&mods_, pgxp_page);
    model_->mod_provider = &mods_.table;
  }
  LauncherTheme theme_{};
  std::unique_ptr<LauncherModel> model_;
  Probe probe_;
  FakeProvider mods_;
};

std::vector<std::string> tab_names(const char* bar) {
  std::vector<std::string> out;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
    ImGuiTabBar* tb = g.TabBars.TryGetMapData(i);
    if (!tb) continue;
    for (ImGuiTabItem& t : tb->Tabs) out.push_back(tb->GetTabName(&t));
  }
  (void)bar;
  return out;
}

ImGuiTabBar* the_tab_bar() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int i = 0; i < g.TabBars.GetMapSize(); ++i)
    if (ImGuiTabBar* tb = g.TabBars.TryGetMapData(i)) return tb;
  return nullptr;
}

std::string selected_tab() {
  ImGuiTabBar* tb = the_tab_bar();
  if (!tb) return "";
  for (ImGuiTabItem& t : tb->Tabs)
    if (t.ID == tb->SelectedTabId) return tb->GetTabName(&t);
  return "";
}

}  // namespace

// ---- Shader presets ----

TEST_F(Settings, ShaderPresetScanLabelsMatchingAndFolder) {
  const fs::path root = fs::temp_directory_path() / ("cvx_shaders_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path shaders = root / "assets" / "shaders";
  fs::create_directories(shaders / "crt");
  fs::create_directories(shaders / "_x");
  for (const char* f : {"crt/royale_fast.glslp", "A.GLSLP", "plain-one.glsl", "_x/hidden.glsl", ".dot.glsl",
                        "notes.txt"})
    std::ofstream(shaders / f) << "x";
  fs::create_directory_symlink("..", shaders / "crt" / "loop");  // a walk that followed it would never end
  const fs::path outside = root / "elsewhere.glslp";
  std::ofstream(outside) << "x";
  set_assets_directory(root.string().c_str());
  ASSERT_EQ(shader_presets_root(), shaders.generic_string());

  refresh_shader_presets();
  std::vector<std::string> labels;
  for (const ShaderPresetEntry& e : g_shader_presets) labels.push_back(e.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"A", "Crt Royale Fast", "Plain One"}));

  const std::string royale = (shaders / "crt" / "royale_fast.glslp").generic_string();
  struct Case {
    std::string stored;
    bool match;
  } cases[] = {
      {royale, true},
      {"assets/shaders/crt/royale_fast.glslp", true},  // relative to the assets folder
      {outside.string(), false},
      {"", false},
      {"/no/such/file.glslp", false},
  };
  for (const Case& c : cases) EXPECT_EQ(shader_path_matches(royale, c.stored.c_str()), c.match) << c.stored;

  // The row: a stored path outside the folder reads "Custom"; a preset reads its label.
  LauncherModel* m = model_.get();
  m->shader_offered = 1;
  std::snprintf(m->settings.shader_path, sizeof m->settings.shader_path, "%s", outside.c_str());
  frame([&] { draw_shader_row(m, &theme_); });
  EXPECT_TRUE(shown("Custom"));
  std::snprintf(m->settings.shader_path, sizeof m->settings.shader_path, "assets/shaders/crt/royale_fast.glslp");
  frame([&] { draw_shader_row(m, &theme_); });
  EXPECT_FALSE(shown("Custom"));

  // For this game a chosen preset is stored relative to the working directory, and choosing one
  // switches to the OpenGL renderer.
  const fs::path cwd = fs::current_path();
  fs::current_path(root);
  EXPECT_EQ(shader_preset_stored_path(m, royale), "assets/shaders/crt/royale_fast.glslp");
  fs::current_path(cwd);
  m->settings.renderer = 0;
  launcher_model_set_shader_path(m, "assets/shaders/A.GLSLP");
  EXPECT_EQ(m->settings.renderer, 1);

  // No folder: nothing listed; "Folder" creates it and opens our own folder as a file: address.
  fs::remove_all(shaders);
  refresh_shader_presets();
  EXPECT_TRUE(g_shader_presets.empty());
  static std::vector<std::string> opened;
  opened.clear();
  mod_set_url_opener([](const char* url) {
    opened.push_back(url);
    return 0;
  });
  frame([&] { draw_shader_row(m, &theme_); });
  click("Folder", [&] { draw_shader_row(m, &theme_); });
  mod_set_url_opener(nullptr);
  EXPECT_TRUE(fs::is_directory(shaders));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].rfind("file://", 0), 0u) << opened[0];
  EXPECT_NE(opened[0].find("/assets/shaders"), std::string::npos) << opened[0];
  fs::remove_all(root);
}

// ---- Display rows ----

TEST_F(Settings, DisplayRowsFollowTheirConditions) {
  LauncherModel* m = model_.get();
  m->render_pipeline_offered = 1;
  m->antialiasing_offered = 1;
  m->fmv_filter_offered = 1;
  m->settings.fmv_filter = 4;  // Bicubic
  auto draw = [&] { draw_display_controls(m, &theme_); };

  frame(draw);
  EXPECT_TRUE(shown("Fullscreen"));
  EXPECT_TRUE(shown("Frame interpolation"));
  // Start-up switches frame interpolation off whatever is stored: the row says this build retires
  // it and offers no switch or rate, even with the flag set.
  EXPECT_TRUE(shown("Retired in this build"));
  m->settings.frame_interpolation = 1;
  frame(draw);
  EXPECT_TRUE(shown("Retired in this build"));
  EXPECT_FALSE(shown("Presentation target"));
  m->settings.frame_interpolation = 0;
  EXPECT_TRUE(shown("Render thread"));
  // Antialiasing off: FMV filtering shows a fixed "Nearest", whatever is stored.
  // (The cycle width measures every caption once; the shown caption is one more.)
  auto times = [&](const char* t) { return std::count(probe_.texts.begin(), probe_.texts.end(), std::string(t)); };
  EXPECT_EQ(times("Nearest"), 2);
  EXPECT_EQ(times("Bicubic"), 1);
  launcher_model_cycle_aa(m);
  frame(draw);
  EXPECT_EQ(times("Nearest"), 1);
  EXPECT_EQ(times("Bicubic"), 2);
  EXPECT_EQ(m->settings.fmv_filter, 4);

  // The software renderer drops frame interpolation and the render pipeline rows.
  m->settings.renderer = 0;
  frame(draw);
  EXPECT_FALSE(shown("Frame interpolation"));
  EXPECT_FALSE(shown("Render thread"));
  EXPECT_TRUE(shown("Fullscreen"));

  // A mod that forces VSync off replaces the combo with a row naming it.
  use_mods();
  mods_.features.push_back({"psx.enhancement.tearing", "low-latency", "Low latency present", "", 1, 1, {}});
  frame(draw);
  EXPECT_TRUE(shown("Off while this mod is on:"));
  EXPECT_FALSE(shown("VRR: software-paced presentation for variable-refresh displays.\nOn: the swap waits for the "
                     "panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display latency, may "
                     "tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
                     "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
                     "run the game fast."));

  // Rewind off keeps its two rows (disabled).
  m->settings.rewind_enabled = 0;
  frame(draw);
  EXPECT_TRUE(shown("Rewind buffer"));
  EXPECT_TRUE(shown("Rewind interval"));

  // Window scale is disabled while fullscreen, and keeps its value.
  m->settings.window_scale = 3;
  m->settings.fullscreen = 1;
  frame(draw);
  EXPECT_TRUE(shown("Window scale"));
  EXPECT_EQ(m->settings.window_scale, 3);
}

// ---- Audio rows ----

TEST_F(Settings, AudioRowsRateVolumeAndDevice) {
  LauncherModel* m = model_.get();
  auto draw = [&] { draw_audio_controls(m, &theme_); };
  m->settings.audio_rate = 22050;
  frame(draw);
  EXPECT_TRUE(shown("22050 Hz"));
  click("22050 Hz", draw);
  EXPECT_EQ(m->settings.audio_rate, 32000);

  m->settings.volume = 100;
  frame(draw);
  click("+", draw);
  EXPECT_EQ(m->settings.volume, 100);
  m->settings.volume = 0;
  frame(draw);
  click("-", draw);
  EXPECT_EQ(m->settings.volume, 0);
  m->settings.volume = 50;
  frame(draw);
  click("+", draw);
  EXPECT_EQ(m->settings.volume, 55);

  // A device that has gone away stays the caption.
  static const char* const devices[] = {"Speakers", "Headphones"};
  m->audio_devices = devices;
  m->audio_device_count = 2;
  std::snprintf(m->settings.audio_device, sizeof m->settings.audio_device, "USB DAC");
  frame(draw);
  EXPECT_TRUE(shown("USB DAC"));
}

TEST_F(Settings, FixedSampleRateProfileHasNoRateRow) {
  LauncherModel* m = model_.get();
  LauncherSystemProfile fixed = kSystemProfilePsx;
  fixed.fixed_sample_rate = 1;
  m->profile = &fixed;
  frame([&] { draw_audio_controls(m, &theme_); });
  EXPECT_FALSE(shown("Sample rate"));
  EXPECT_TRUE(shown("Volume"));
  m->profile = &kSystemProfilePsx;
  frame([&] { draw_audio_controls(m, &theme_); });
  EXPECT_TRUE(shown("Sample rate"));
}

TEST_F(Settings, AspectRowTitleMarkAndTooltipFromTheGame) {
  LauncherModel* m = model_.get();
  m->aspect_mask = 3;
  auto draw = [&] { draw_aspect_row(m, &theme_); };
  frame(draw);
  EXPECT_TRUE(shown("Aspect ratio"));
  EXPECT_FALSE(shown("EXPERIMENTAL"));

  m->aspect_row_label = "View mode";
  m->aspect_experimental = 1;
  m->aspect_row_tooltip = "Wide views can show unfinished scenery.";
  frame(draw);
  EXPECT_TRUE(shown("View mode"));
  EXPECT_FALSE(shown("Aspect ratio"));
  ASSERT_TRUE(shown("EXPERIMENTAL"));
  // The label is placed for the button and the mark together: it ends before the button starts.
  const ImVec2 mark = probe_.pos["EXPERIMENTAL"];
  EXPECT_LT(probe_.pos["View mode"].x, mark.x);
  // Hovering the button (just left of the mark) shows the tooltip after the normal delay.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(mark.x - 20, mark.y + 10);
  bool tip = false;
  for (int i = 0; i < 60 && !tip; ++i) {
    frame(draw);
    tip = shown("Wide views can show unfinished scenery.");
  }
  io.MousePos = ImVec2(-1000, -1000);
  EXPECT_TRUE(tip);
}

TEST_F(Settings, AudioBufferRowReadsTheLowLatencyFeature) {
  LauncherModel* m = model_.get();
  use_mods();
  FakeOption target = opt("target_ms", "70", 2);
  target.min = 20;
  target.max = 180;
  target.step = 5;
  mods_.features.push_back({"psx.audio.low-latency", "low-latency-audio", "Low latency audio", "", 0, 0, {target}});
  frame([&] { draw_audio_controls(m, &theme_); });
  // Switched off: the row is still there (disabled) with its note.
  EXPECT_TRUE(shown("Audio Buffer"));
  EXPECT_TRUE(shown("Applies at next game start."));
  // Disabled, its tooltip still shows.
  auto slider_rect = [&] {
    for (const Seen& e : probe_.seq)
      if (e.text == "Reset to Defaults") return std::pair{e.item_min, e.item_max};
    return std::pair{ImVec2(), ImVec2()};
  };
  auto [lo, hi] = slider_rect();
  ASSERT_GT(hi.x - lo.x, 100.0f);
  const char* tip =
      "20-180 ms target in 5 ms steps. Next game start only. 70 ms: Recommended/default. Below 70 ms: Experimental; "
      "20 ms: unstable. Above 70 ms: more buffer reserve. This is not measured speaker latency.";
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(lo.x + 20, (lo.y + hi.y) * 0.5f);
  frame([&] { draw_audio_controls(m, &theme_); });
  frame([&] { draw_audio_controls(m, &theme_); });
  EXPECT_TRUE(shown(tip));
  EXPECT_TRUE(mods_.log.empty());

  // Switched on: one notch right of 70 (position 11 of 0..32) writes "75".
  mods_.features.back().enabled = 1;
  frame([&] { draw_audio_controls(m, &theme_); });
  std::tie(lo, hi) = slider_rect();
  const float grab = std::max((hi.x - lo.x) / 33.0f, ImGui::GetStyle().GrabMinSize);
  const float usable = hi.x - lo.x - 4 - grab;
  io.MousePos = ImVec2(lo.x + 2 + grab * 0.5f + usable * 11.0f / 32.0f, (lo.y + hi.y) * 0.5f);
  frame([&] { draw_audio_controls(m, &theme_); });
  io.MouseDown[0] = true;
  frame([&] { draw_audio_controls(m, &theme_); });
  io.MouseDown[0] = false;
  frame([&] { draw_audio_controls(m, &theme_); });
  io.MousePos = ImVec2(-1000, -1000);
  EXPECT_EQ(mods_.log, (std::vector<std::string>{"set psx.audio.low-latency/low-latency-audio/target_ms=75"}));

  // Another range is not the buffer option.
  mods_.features.back().options[0].max = 200;
  frame([&] { draw_audio_controls(m, &theme_); });
  EXPECT_FALSE(shown("Audio Buffer"));
}

// ---- System rows ----

TEST_F(Settings, SystemRowOpenBiosAndRejectedPick) {
  LauncherModel* m = model_.get();
  auto draw = [&] { draw_system_controls(m, &theme_); };
  frame(draw);
  EXPECT_TRUE(shown("OpenBIOS"));
  // Disabled, but its tooltip still says why.
  click("Use OpenBIOS", draw);
  const ImVec2 p = ImVec2(probe_.pos["Use OpenBIOS"].x + 6, probe_.pos["Use OpenBIOS"].y + 6);
  ImGui::GetIO().MousePos = p;
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("OpenBIOS is already selected."));
  ImGui::GetIO().MousePos = ImVec2(-1000, -1000);

  // A file the host refuses leaves the previous choice in place.
  m->bios_verify = [](const char* path, TessilLauncherCBiosVerify* out) -> int32_t {
    std::memset(out, 0, sizeof *out);
    out->usable = !*path || std::strstr(path, "good") != nullptr;  // empty: the built-in BIOS
    return 1;
  };
  launcher_model_request_bios_path(m, "/bios/good.bin");
  ASSERT_STREQ(m->settings.bios_path, "/bios/good.bin");
  launcher_model_request_bios_path(m, "/bios/broken.bin");
  EXPECT_STREQ(m->settings.bios_path, "/bios/good.bin");
  EXPECT_STREQ(m->bios_status, "That file is not a usable BIOS.");
  frame(draw);
  click("Use OpenBIOS", draw);
  EXPECT_STREQ(m->settings.bios_path, "");
}

// ---- Runtime option rows, pages and presets ----

TEST_F(Settings, RuntimeOptionCards) {
  LauncherModel* m = model_.get();
  use_mods(false);
  struct Case {
    const char* feature;
    const char* key;
    const char* card;
  } cases[] = {
      {"display", "video.pgxp_tolerance", "Display"}, {"general", "audio.reverb", "Audio"},
      {"general", "controller.rumble", "Input"},      {"display", "video.geometry_correction", "Picture"},
      {"general", "runtime.fast_boot", "System"},     {"display", "video.dithering", "Image"},
      {"display", "video.bloom", "Effects"},          {"pgxp", "anything", "PGXP"},
  };
  for (const Case& c : cases) EXPECT_STREQ(psx_option_card(m, c.feature, c.key), c.card) << c.key;
  // An option with its own group sits only on that heading's card.
  EXPECT_EQ(psx_page_headings(m, "general"), (std::vector<std::string>{"Saving"}));
  EXPECT_EQ(psx_runtime_rows(m, &theme_, "general", "System", nullptr, false), 1);
  EXPECT_EQ(psx_runtime_rows(m, &theme_, "general", nullptr, "Saving", false), 1);
  EXPECT_FALSE(psx_has_pgxp_page(m));

  mods_.features.clear();
  use_mods(true);
  EXPECT_TRUE(psx_has_pgxp_page(m));
  EXPECT_STREQ(psx_option_card(m, "display", "video.pgxp_tolerance"), "PGXP tuning");
}

TEST_F(Settings, PageColumnsAndPresetOrder) {
  EXPECT_EQ(psx_page_columns(1500), 3);
  EXPECT_EQ(psx_page_columns(1499), 2);
  EXPECT_EQ(psx_page_columns(840), 2);
  EXPECT_EQ(psx_page_columns(839), 1);

  LauncherModel* m = model_.get();
  use_mods(false);
  m->settings.aspect = 2;
  m->settings.frame_interpolation = 1;
  m->settings.smooth_motion = 1;
  m->settings.widescreen = 1;
  m->settings.renderer = 0;
  ASSERT_TRUE(psx_preset_available(m));
  EXPECT_STREQ(psx_current_preset(m), "Custom");

  psx_apply_preset(m, true);
  std::vector<std::string> want;
  for (const PsxPresetValue& v : kPsxPreset) {
    const std::string feature = std::strcmp(v.package, "psx.runtime.settings") == 0 ? "display" : v.feature;
    want.push_back(std::string("set ") + v.package + "/" + feature + "/" + v.key + "=" + v.best);
  }
  want.push_back("enable psx.enhancement.image-filtering/image-filtering=1");
  want.push_back("enable psx.enhancement.pgxp/pgxp=0");
  want.push_back("enable psx.enhancement.crt-filter/crt-filter=0");
  EXPECT_EQ(mods_.log, want);
  EXPECT_EQ(m->settings.renderer, 1);
  EXPECT_EQ(m->settings.aspect, 0);
  EXPECT_EQ(m->settings.widescreen, 0);
  EXPECT_EQ(m->settings.frame_interpolation, 0);
  EXPECT_EQ(m->settings.smooth_motion, 0);
  EXPECT_STREQ(psx_current_preset(m), "Best");

  // A manual change of the aspect turns it to Custom.
  m->settings.aspect = 1;
  EXPECT_STREQ(psx_current_preset(m), "Custom");
  m->settings.aspect = 0;

  // "Faithful" through its button; the name follows on the next frame.
  auto page = [&] { draw_psx_settings_page(m, &theme_, 1); };
  frame(page);
  EXPECT_TRUE(shown("Best"));
  click("Faithful", page);
  frame(page);
  EXPECT_TRUE(shown("Faithful"));
  EXPECT_STREQ(psx_current_preset(m), "Faithful");
}

TEST_F(Settings, PresetSkipsOptionsLackingTheValueAndStopsOnFailure) {
  LauncherModel* m = model_.get();
  use_mods(false);
  FakeFeature* display = mods_.find("psx.runtime.settings", "display");
  for (FakeOption& o : display->options)
    if (o.key == "video.dithering") o.choices = {"off", "on"};  // no "fine"
  TessilLauncherCModFeature f;
  TessilLauncherCModOption o;
  EXPECT_FALSE(psx_preset_entry(m, kPsxPreset[6], &f, &o));
  psx_apply_preset(m, true);
  for (const std::string& line : mods_.log) EXPECT_EQ(line.find("video.dithering"), std::string::npos) << line;
  EXPECT_STREQ(psx_current_preset(m), "Best");  // dithering still "on" does not decide

  // The second of the changes fails: the preset stops there with the provider's error.
  mods_.log.clear();
  mods_.fail_after = 1;
  m->settings.aspect = 1;
  m->mod_status[0] = '\0';
  psx_apply_preset(m, false);
  EXPECT_EQ(mods_.log.size(), 2u);
  EXPECT_STREQ(m->mod_status, "Disk full.");
  EXPECT_EQ(m->settings.aspect, 1);  // the launcher's part was not reached
}

TEST_F(Settings, PresetsAndRowsDisabledWhileModsLocked) {
  LauncherModel* m = model_.get();
  use_mods(false);
  m->job_running = 1;  // a set-up job: mods cannot be edited
  EXPECT_FALSE(psx_preset_available(m));
  auto page = [&] { draw_psx_settings_page(m, &theme_, 1); };
  frame(page);
  click("Best", page);
  EXPECT_TRUE(mods_.log.empty());
  EXPECT_TRUE(shown("Custom"));
}

TEST_F(Settings, PgxpTuningOnDisplayCardWithoutPgxpPage) {
  LauncherModel* m = model_.get();
  use_mods(false);
  auto page = [&] { draw_psx_settings_page(m, &theme_, 1); };
  frame(page);
  frame(page);
  EXPECT_TRUE(shown("PGXP tuning"));
  EXPECT_TRUE(shown("PGXP tolerance"));
}

// The PGXP page's right card holds only the PGXP package group: without the group it is left out
// (it was an empty frame with its heading), with it the card and its heading show.
TEST_F(Settings, PgxpCpuCardOnlyWithItsPackageGroup) {
  LauncherModel* m = model_.get();
  use_mods(true);
  auto page = [&] { draw_psx_settings_page(m, &theme_, 2); };
  frame(page);
  frame(page);
  EXPECT_TRUE(psx_settings_card_shown(m, "PGXP CPU"));
  EXPECT_TRUE(shown("PGXP CPU AND CULLING"));
  mods_.features.erase(std::remove_if(mods_.features.begin(), mods_.features.end(),
                                      [](const FakeFeature& f) { return f.package == "psx.enhancement.pgxp"; }),
                       mods_.features.end());
  frame(page);
  frame(page);
  EXPECT_FALSE(psx_settings_card_shown(m, "PGXP CPU"));
  EXPECT_FALSE(shown("PGXP CPU AND CULLING"));
  EXPECT_TRUE(shown("PGXP"));
  EXPECT_TRUE(psx_settings_card_shown(m, "System"));
}

// ---- Settings view ----

TEST_F(Settings, TabBarAndReturnToGeneral) {
  use_mods(false);
  settings_frame();
  settings_frame();
  EXPECT_EQ(tab_names("Settings tabs"), (std::vector<std::string>{"General", "Display", "Hotkeys"}));
  EXPECT_EQ(selected_tab(), "General");

  // Click "Display".
  ImGuiTabBar* tb = the_tab_bar();
  ASSERT_NE(tb, nullptr);
  ImVec2 at;
  for (ImGuiTabItem& t : tb->Tabs)
    if (std::string(tb->GetTabName(&t)) == "Display") at = ImVec2(tb->BarRect.Min.x + t.Offset + t.Width * 0.5f, tb->BarRect.GetCenter().y);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = at;
  settings_frame();
  io.MouseDown[0] = true;
  settings_frame();
  io.MouseDown[0] = false;
  settings_frame();
  settings_frame();
  EXPECT_EQ(selected_tab(), "Display");
  EXPECT_TRUE(shown("Picture preset"));

  // Away for a frame, then back: "General" again.
  frame([] {});
  settings_frame();
  settings_frame();
  EXPECT_EQ(selected_tab(), "General");

  mods_.features.clear();
  use_mods(true);
  settings_frame();
  settings_frame();
  EXPECT_EQ(tab_names("Settings tabs"), (std::vector<std::string>{"General", "Display", "PGXP", "Hotkeys"}));
}

// ---- Hotkeys and the other consoles' panels ----

TEST_F(Settings, HotkeysColumnsAndSharedKeys) {
  EXPECT_EQ(hotkey_columns(559), 1);
  EXPECT_EQ(hotkey_columns(560), 2);
  EXPECT_EQ(hotkey_columns(840), 3);
  EXPECT_EQ(hotkey_columns(3000), 3);
  LauncherModel* m = model_.get();
  // The PlayStation game's hotkeys: the in-game menu (16) and its own five (21..25) among them.
  EXPECT_EQ(hotkey_offered_mask(m), 967569u | (1u << 16) | (0x1Fu << 21));
  EXPECT_STREQ(hotkey_label(m, 16), "In-game menu");
  m->profile = nullptr;
  m->solar_offered = 1;
  m->screenshot_hotkey_offered = 1;
  EXPECT_EQ(hotkey_offered_mask(m), 0x7FFu | (7u << 11) | (1u << 20));
  m->profile = &kSystemProfilePsx;

  std::snprintf(m->hotkey_text[4], 32, "Tab");
  std::snprintf(m->hotkey_text[17], 32, "Tab");
  std::snprintf(m->hotkey_text[0], 32, "F11");
  EXPECT_EQ(hotkey_shared_with(m, 4), 17);
  EXPECT_EQ(hotkey_shared_with(m, 17), 4);
  EXPECT_EQ(hotkey_shared_with(m, 0), -1);
  EXPECT_EQ(hotkey_shared_with(m, 7), -1);  // unbound keys are never "shared"
  auto draw = [&] { panel_hotkeys_draw(m, &theme_); };
  frame(draw);
  frame(draw);
  // Hovering either shared binding tells the player.
  for (const char* self : {"Fast-forward", "Fast-forward toggle"}) {
    const ImVec2 label = probe_.pos[self];
    // The button sits right of the label column; find it by scanning along the row.
    bool found = false;
    for (float dx = 40; dx < 500 && !found; dx += 20) {
      ImGui::GetIO().MousePos = ImVec2(label.x + dx, label.y + 8);
      frame(draw);
      frame(draw);
      found = shown("Also assigned to %s");
    }
    EXPECT_TRUE(found) << self;
  }
  ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
  // Clicking a binding starts its capture.
  frame(draw);
  EXPECT_TRUE(shown("(unbound)"));
}

TEST_F(Settings, HotkeyTakingAPadKeyIsNamed) {
  LauncherModel* m = model_.get();
  m->profile = &kSystemProfilePsx;
  std::snprintf(m->key_bind_text[0][6], 32, "B");       // Player 1's Cross
  std::snprintf(m->key_bind_text2[1][4], 32, "F6");     // Player 2's second Triangle key
  std::snprintf(m->key_bind_text[0][5], 32, "M");       // Circle: Capture mark is Ctrl+M, not M
  std::snprintf(m->hotkey_text[9], 32, "b");            // FPS readout, as the file may spell it
  std::snprintf(m->hotkey_text[25], 32, "F6");          // Scanlines
  std::snprintf(m->hotkey_text[22], 32, "Ctrl+M");
  std::snprintf(m->hotkey_text[1], 32, "B");            // Reset: not a hotkey this game obeys
  // A one-player game: the other seats' keys press nothing in it, so only Player 1 is named.
  m->players = 1;
  EXPECT_EQ(hotkey_pad_key_conflicts(m, -1),
            (std::vector<std::string>{"B is Player 1's Cross key and the FPS readout hotkey: one press does both."}));
  m->players = 2;
  EXPECT_EQ(hotkey_pad_key_conflicts(m, -1),
            (std::vector<std::string>{"B is Player 1's Cross key and the FPS readout hotkey: one press does both.",
                                      "F6 is Player 2's Triangle key and the Scanlines hotkey: one press does both."}));
  EXPECT_EQ(hotkey_pad_key_conflicts(m, 1).size(), 1u);
  // A list of keys is taken apart; a modified key does not collide with the plain one.
  std::snprintf(m->hotkey_text[9], 32, "Ctrl+B, F2");
  std::snprintf(m->hotkey_text[25], 32, "Ctrl+L,f6");
  EXPECT_EQ(hotkey_pad_key_conflicts(m, -1),
            (std::vector<std::string>{"F6 is Player 2's Triangle key and the Scanlines hotkey: one press does both."}));
  auto draw = [&] { panel_hotkeys_draw(m, &theme_); };
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("%s is Player %d's %s key and the %s hotkey: one press does both."));
  EXPECT_TRUE(shown("Ctrl+C reinserts the current disc (a fixed key)."));
}

TEST_F(Settings, SolarPanelFullSunPostalCodeAndFixed) {
  LauncherModel* m = model_.get();
  m->profile = &kSystemProfileGba;
  m->solar_offered = 1;
  m->settings.solar_full_sun = 0;
  auto draw = [&] { panel_solar_draw(m, &theme_); };
  frame(draw);
  frame(draw);
  EXPECT_EQ(m->settings.solar_full_sun, 0);
  EXPECT_TRUE(shown("Postal code"));

  // Edit the postal code and press Enter in the field: saved like "Save".
  click("Edit", draw);
  const ImVec2 label = probe_.pos["Postal code"];
  const float field_x = label.x + ImGui::CalcTextSize("Postal code").x + theme_.space_md + 10;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(field_x, label.y + 8);
  frame(draw);
  io.MouseDown[0] = true;
  frame(draw);
  io.MouseDown[0] = false;
  frame(draw);
  for (char c : std::string("12345")) io.AddInputCharacter(c);
  frame(draw);
  io.KeysDown[13] = true;
  frame(draw);
  io.KeysDown[13] = false;
  frame(draw);
  EXPECT_STREQ(m->settings.solar_zip, "12345");
  EXPECT_TRUE(shown("Edit"));

  // Fixed: only the level row.
  m->settings.solar_source = 1;
  frame(draw);
  EXPECT_TRUE(shown("Level"));
  EXPECT_FALSE(shown("Postal code"));
  EXPECT_FALSE(shown("Full sun"));
}

// ---- The "Display" page over the player-settings provider: a change is in settings.toml at once ----

namespace {

std::string toml_value(const fs::path& file, const std::string& section, const std::string& key) {
  const std::string cmd = "/usr/bin/python3 -c \"import tomllib,sys;d=tomllib.load(open(sys.argv[1],'rb'));"
                          "print(repr(d.get(sys.argv[2],{}).get(sys.argv[3])))\" '" +
                          file.string() + "' '" + section + "' '" + key + "'";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

TEST_F(Settings, DisplayPageChangeOverTheRealRuntimeReachesSettingsToml) {
  const fs::path dir = fs::temp_directory_path() / ("cvx_settings_toml_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path toml = dir / "settings.toml";
  std::ofstream(toml) << "settings_format = 2\n";
  // The real mod runtime (no packages installed) under the player-settings pages.
  const fs::path mods_root = dir / "mods";
  fs::create_directories(mods_root);
  std::string error;
  ASSERT_TRUE(CorvantixV4::mod_runtime_initialize(mods_root, "GAME", 0x80010000, {}, &error)) << error;
  TessilLauncherCModProvider* mods = mod_runtime_launcher_provider();
  ASSERT_NE(mods, nullptr);
  TessilLauncherCModProvider* p = CorvantixV4::player_settings_provider(mods);
  ASSERT_NE(p, mods);
  CorvantixV4::player_settings_configure(toml, {});
  LauncherModel* m = model_.get();
  m->mod_provider = p;

  // The first on/off option of the "display" page that the page draws.
  TessilLauncherCModFeature f;
  ASSERT_TRUE(psx_feature(m, "psx.runtime.settings", "display", &f));
  auto page = [&] { draw_psx_settings_page(m, &theme_, 1); };
  frame(page);
  frame(page);
  // Its checkbox is the square item drawn just before the next text was asked for.
  TessilLauncherCModOption o{};
  ImVec2 box{};
  bool found = false;
  for (int i = 0; i < f.option_count && !found; ++i) {
    ASSERT_TRUE(p->feature_option_get(p->user, f.package_id, f.id, i, &o));
    if (o.kind != 0 || o.disabled || !std::strchr(o.key, '.')) continue;
    for (std::size_t k = 0; k + 1 < probe_.seq.size() && !found; ++k) {
      if (probe_.seq[k].text != o.label) continue;
      const Seen& next = probe_.seq[k + 1];
      const float w = next.item_max.x - next.item_min.x, h = next.item_max.y - next.item_min.y;
      if (w > 0 && std::abs(w - h) < 1.0f) {
        box = ImVec2((next.item_min.x + next.item_max.x) * 0.5f, (next.item_min.y + next.item_max.y) * 0.5f);
        found = true;
      }
    }
  }
  ASSERT_TRUE(found);
  const std::string before = o.value;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = box;
  frame(page);
  io.MouseDown[0] = true;
  frame(page);
  io.MouseDown[0] = false;
  frame(page);
  const std::string key = o.key;
  const std::string section = key.substr(0, key.find('.')), name = key.substr(key.find('.') + 1);
  const std::string want = before == "true" ? "False" : "True";
  EXPECT_EQ(toml_value(toml, section, name), want) << key;
  fs::remove_all(dir);
}

TEST_F(Settings, ComposedLayoutOfAnotherProfile) {
  static const char* const panels[] = {"video", "audio", "system", "solar", "identity", "hotkeys", nullptr};
  LauncherSystemProfile profile = kSystemProfileGba;
  profile.settings_panels = panels;
  LauncherModel* m = model_.get();
  m->profile = &profile;
  m->solar_offered = 1;
  m->identity_offered = 1;
  m->settings_defaults_present = 1;
  for (float width : {1600.0f, 700.0f}) {
    settings_frame(width);
    settings_frame(width);
    for (const char* t : {"Changes are saved when you press Play or close the launcher.", "DISPLAY", "AUDIO", "SYSTEM",
                          "SOLAR SENSOR", "ONLINE", "HOTKEYS", "Retail GBA BIOS required"})
      EXPECT_TRUE(shown(t)) << t << " at " << width;
    EXPECT_FALSE(shown("General"));  // no PS1 tab bar
  }
  EXPECT_FALSE(g_settings_two_col);
  settings_frame(1600);
  EXPECT_TRUE(g_settings_two_col);
}
