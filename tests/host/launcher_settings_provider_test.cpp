// The player settings pages over a fake mod table and a real settings.toml, read back by python's
// tomllib; refused changes and broken files are compared byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "config/settings_host_enh.h"
#include "gl/gl_renderer.h"
#include "host/pad_hotkeys.h"
#include "host/pad_sampling.h"
#include "host/video_options.h"
#include "host/launcher_settings_provider.h"
#include "mods/mod_launcher_provider.h"
#include "platform/process.h"
#include "support/machine_fixture.h"

namespace {

using namespace CorvantixV4;
namespace fs = std::filesystem;

// Four mod features put the settings pages at indexes 4, 5 and 6, so the wrapped table counts 4 +
// 3 = 7.
int32_t fake_count(void*) { return 4; }
// Answers 1 for whatever index it gets, with no upper bound. A 0 from the wrapped table's
// feature_get therefore comes from the settings side and not from this fake.
int32_t fake_get(void*, int32_t index, TessilLauncherCModFeature* out) {
  std::memset(out, 0, sizeof *out);
  std::snprintf(out->id, sizeof out->id, "mod-%d", index);
  return 1;
}
// The 7 here, the 9 of fake_enable and the 5 of fake_set are values the settings pages do not
// return themselves (they answer 0 or 1), so a test can tell from the number alone which side
// handled a call.
int32_t fake_option(void*, const char*, const char*, int32_t, TessilLauncherCModOption*) { return 7; }
int32_t fake_enable(void*, const char*, const char*, int32_t) { return 9; }
int32_t fake_set(void*, const char*, const char*, const char*, const char*) { return 5; }
// Shows through the wrapped table's error slot when the settings pages have no message of their
// own, which is how a test sees that an earlier refusal was cleared.
const char* fake_error(void*) { return "mod error"; }

// Fills the five feature slots the wrapper asks for, plus error. The braces leave the other
// members null or zero, feature_choice_get among them, so choice lists in these tests come from
// the settings pages.
TessilLauncherCModProvider fake_table() {
  TessilLauncherCModProvider t{};
  t.feature_count = fake_count;
  t.feature_get = fake_get;
  t.feature_option_get = fake_option;
  t.feature_enable = fake_enable;
  t.feature_set_option = fake_set;
  t.error = fake_error;
  return t;
}

// Gathers the output as it arrives in pieces, then drops trailing newlines so that callers can
// compare against the bare text.
std::string tool(const std::vector<std::string>& argv) {
  std::string out;
  cvx::platform::run_process(argv, [&](const char* p, std::size_t n) { out.append(p, n); });
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Prints python's repr, so the TOML type is checked along with the value: an integer reads as 15,
// a boolean as True, a string as 'raw' with its quotes. A missing section or key reads as None.
std::string toml_value(const fs::path& file, const char* section, const char* key) {
  return tool({"/usr/bin/python3", "-c",
               "import tomllib,sys;d=tomllib.load(open(sys.argv[1],'rb'));print(repr(d.get(sys.argv[2],{}).get(sys.argv[3])))",
               file.string(), section, key});
}

// sha256sum prints the digest first and the file name after it; the digest is 64 hex digits, so
// the cut leaves just that.
std::string sha(const fs::path& file) { return tool({"/usr/bin/sha256sum", file.string()}).substr(0, 64); }

// Each test gets its own settings.toml and a mod table wrapped by the settings pages. The values
// behind the pages are reached through free functions, not through this object, so SetUp has to
// configure them again for every test.
class SettingsPages : public ::testing::Test {
protected:
  void SetUp() override {
    toml_ = tmp_.path() / "settings.toml";
    // The unnamed stream is closed at the end of the statement, so the text is on disk before
    // player_settings_configure is given the path.
    std::ofstream(toml_) << "settings_format = 2\n\n[video]\nfast_boot = true\n";
    table_ = fake_table();
    p_ = player_settings_provider(&table_);
    // player_settings_provider hands back the table it was given when it cannot add the pages.
    // Without this check the tests would go on against the bare fake.
    ASSERT_NE(p_, &table_);
    // The map is the baseline, the values shown where the file has none. It names only the rewind
    // interval; fast_boot is in the file.
    player_settings_configure(toml_, {{"video.rewind_interval", "15"}});
  }
  int set(const char* feature, const char* key, const char* value) {
    return p_->feature_set_option(p_->user, kPlayerSettingsPackage, feature, key, value);
  }
  cvx_test::TempDir tmp_;
  fs::path toml_;
  // Held as a member so that the address passed to player_settings_provider stays valid for the
  // whole test.
  TessilLauncherCModProvider table_;
  TessilLauncherCModProvider* p_ = nullptr;
};

TEST_F(SettingsPages, PagesFollowTheModsFeatures) {
  EXPECT_EQ(p_->feature_count(p_->user), 7);
  TessilLauncherCModFeature f;
  ASSERT_EQ(p_->feature_get(p_->user, 3, &f), 1);
  // An index below the mod count goes to the mod table unchanged.
  EXPECT_STREQ(f.id, "mod-3");
  struct {
    int index;
    const char* id;
    int options;
  } const pages[] = {{4, "general", 15}, {5, "display", 30}, {6, "pgxp", 4}};
  for (auto c : pages) {
    ASSERT_EQ(p_->feature_get(p_->user, c.index, &f), 1);
    EXPECT_STREQ(f.id, c.id);
    // Spelled out instead of using kPlayerSettingsPackage, so a change of the reported id fails
    // here.
    EXPECT_STREQ(f.package_id, "psx.runtime.settings");
    EXPECT_EQ(f.option_count, c.options) << c.id;
    EXPECT_EQ(f.enabled, 1);
  }
  // One past the last page. The fake would have answered 1 for index 7, so the 0 shows the call
  // was not passed on.
  EXPECT_EQ(p_->feature_get(p_->user, 7, &f), 0);

  TessilLauncherCModOption o;
  struct {
    const char* feature;
    int index;
    const char* key;
  } const options[] = {{"display", 0, "video.fov_scale"},
                       {"display", 1, "video.internal_resolution"},
                       {"general", 6, "runtime.bios_hle_keep_intro"},
                       {"pgxp", 3, "video.pgxp_culling"}};
  for (auto c : options) {
    ASSERT_EQ(p_->feature_option_get(p_->user, kPlayerSettingsPackage, c.feature, c.index, &o), 1) << c.key;
    EXPECT_STREQ(o.key, c.key);
  }
  // The pgxp page has four options, indexes 0 to 3, so 4 is the first one out of range.
  EXPECT_EQ(p_->feature_option_get(p_->user, kPlayerSettingsPackage, "pgxp", 4, &o), 0);
  // The package id decides who answers: anything but the settings package goes to the mod table,
  // here giving the fake's 7.
  EXPECT_EQ(p_->feature_option_get(p_->user, "other.mod", "x", 0, &o), 7);
  ASSERT_EQ(p_->feature_option_get(p_->user, kPlayerSettingsPackage, "general", 0, &o), 1);
  EXPECT_STREQ(o.key, "video.fast_boot");
  EXPECT_STREQ(o.value, "true") << "the file's value replaces the baseline";
  EXPECT_NE(std::string(o.description).find("Saved to [video] fast_boot."), std::string::npos);

  TessilLauncherCModChoice c;
  ASSERT_EQ(p_->feature_choice_get(p_->user, kPlayerSettingsPackage, "display", "video.internal_resolution", 0, &c), 1);
  EXPECT_STREQ(c.value, "default");
  EXPECT_STREQ(c.label, "Game default");
  ASSERT_EQ(p_->feature_choice_get(p_->user, kPlayerSettingsPackage, "display", "video.internal_resolution", 33, &c), 1);
  EXPECT_STREQ(c.value, "native");
  EXPECT_STREQ(c.label, "Native");
  // The choice list has ended by index 42, and a lookup beyond it answers 0.
  EXPECT_EQ(p_->feature_choice_get(p_->user, kPlayerSettingsPackage, "display", "video.internal_resolution", 42, &c), 0);
  // A setting without a list of choices answers 0 already at index 0, which differs from running
  // off the end of a list as above.
  EXPECT_EQ(p_->feature_choice_get(p_->user, kPlayerSettingsPackage, "display", "video.bloom", 0, &c), 0);
  // The settings pages cannot be switched off, in line with the enabled flag of 1 they report. The
  // mod table would have answered 9.
  EXPECT_EQ(p_->feature_enable(p_->user, kPlayerSettingsPackage, "general", 0), 0);
  EXPECT_EQ(p_->feature_enable(p_->user, "other.mod", "x", 0), 9);
}

// Refusals cover a value outside the accepted ones, a real setting asked for on the wrong page
// (video.bloom under general), an unknown key and a null value. All four give the same message and
// leave the file's bytes alone.
TEST_F(SettingsPages, ChangesAreCheckedAndWrittenAtOnce) {
  struct {
    const char* feature;
    const char* key;
    const char* value;
    bool ok;
  } const cases[] = {
      {"general", "video.rewind_interval", "30", false}, {"general", "video.rewind_interval", "15", true},
      {"display", "video.dynamic_resolution_min", "auto", false}, {"display", "video.dynamic_resolution_min", "720P", true},
      {"display", "video.dynamic_resolution_min", "1200", true},  {"display", "video.dynamic_resolution_min", "1", false},
      {"display", "video.match_display_max_lines", "120", false}, {"display", "video.match_display_max_lines", "0", true},
      {"display", "video.match_display_max_lines", "240", true},  {"general", "video.bloom", "1", false},
      {"general", "no.such_key", "1", false},                     {"display", "video.bloom", nullptr, false},
  };
  // The cases build on each other: an accepted one changes the file the next one starts from, so
  // the hash is taken anew each round. The last accepted line count, 240, is what the file must
  // hold after the loop.
  for (auto c : cases) {
    const std::string before = sha(toml_);
    const int r = set(c.feature, c.key, c.value);
    // Streaming a null const char* is undefined, so the null case needs its own text in the
    // message.
    EXPECT_EQ(r, c.ok ? 1 : 0) << c.key << "=" << (c.value ? c.value : "(null)");
    if (!c.ok) {
      EXPECT_STREQ(p_->error(p_->user), "That setting value is not valid.");
      EXPECT_EQ(sha(toml_), before) << c.key;
    } else {
      // The first case is refused and the second accepted, so seeing the mod table's text here
      // means the success cleared the message left by the refusal.
      EXPECT_STREQ(p_->error(p_->user), "mod error") << "no error of ours after a success";
      // The value is held as it was given: "720P" stays in capitals.
      EXPECT_EQ(player_settings_values().at(c.key), c.value);
    }
  }
  // Without quotes in the repr, the text "15" has been written as a TOML integer and not as a
  // string.
  EXPECT_EQ(toml_value(toml_, "video", "rewind_interval"), "15");
  EXPECT_EQ(toml_value(toml_, "video", "match_display_max_lines"), "240");
  EXPECT_EQ(toml_value(toml_, "video", "fast_boot"), "True") << "other settings survive the rewrite";

  // A file broken by hand is refused and stays as it is.
  std::ofstream(toml_, std::ios::trunc) << "[video\nrewind = ";
  // The section header lacks its bracket and the key its value, so this is not valid TOML. The
  // refusal below has its own message, distinct from the one for a bad value.
  const std::string broken = sha(toml_);
  EXPECT_EQ(set("general", "video.rewind", "true"), 0);
  EXPECT_STREQ(p_->error(p_->user), "Settings file changed and is invalid. Fix it before saving.");
  EXPECT_EQ(sha(toml_), broken);
}

// Follows a change the whole way: set stores it, merge copies it into a UserSettings, apply passes
// it on, and the enhancement request shows it. Settings with a field of their own, such as
// fast_boot, arrive there with a has_ flag; others travel in extra_settings under their full id.
TEST_F(SettingsPages, MergeThenApplyReachesTheEnhancementRequest) {
  ASSERT_EQ(set("display", "video.crt_filter", "crt"), 1);
  ASSERT_EQ(set("general", "audio.buffer_ms", "120"), 1);
  UserSettings host;
  player_settings_merge(host);
  EXPECT_EQ(host.extra_settings.at("video.crt_filter"), "crt");
  EXPECT_TRUE(host.has_fast_boot && host.fast_boot);
  // Both start at values that make a wrong write visible: a stray default of false would change
  // keep_intro, and 120 can only appear in buffer_ms if apply writes it.
  bool keep_intro = true;
  int buffer_ms = 0;
  apply_extra_player_settings(host, keep_intro, buffer_ms);
  EXPECT_EQ(buffer_ms, 120);
  EXPECT_TRUE(keep_intro) << "not stored: left as it was";
  // The player's choices outlast this reset, as the request read after it still has the crt
  // screen. That is why the cleanup below needs psx_host_enh_player_clear as well, or the choice
  // would leak into later tests.
  psx_host_enh_reset();
  PsxHostEnhRequests r;
  psx_host_enh_requests(&r);
  EXPECT_EQ(r.screen_kind, 1);
  psx_host_enh_player_clear();
  psx_host_enh_reset();
}

// A settings.toml the start did not take (any user may write it) is kept byte for byte; the change
// lasts for this run: the page shows it and the merge hands it to the game.
TEST_F(SettingsPages, AChangeOverAKeptFileLastsForTheRun) {
  ::chmod(toml_.c_str(), 0666);
  const std::string before = sha(toml_);
  testing::internal::CaptureStderr();
  // The change is accepted with 1 even though nothing is written; the only sign of that is the
  // line on stderr, which is why the output is captured around both calls.
  ASSERT_EQ(set("display", "video.crt_filter", "composite"), 1);
  ASSERT_EQ(set("display", "video.scanlines", "true"), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(sha(toml_), before);
  EXPECT_NE(said.find("kept as it is (the file is writable by every user)"), std::string::npos) << said;
  EXPECT_EQ(player_settings_values().at("video.crt_filter"), "composite");
  // The pages no longer promise a save: the option and the page say the change lasts for the run.
  TessilLauncherCModOption o;
  // This option was not changed in the test. Its text still differs, because the wording depends
  // on whether the file is taken, not on which setting was touched.
  ASSERT_EQ(p_->feature_option_get(p_->user, kPlayerSettingsPackage, "general", 0, &o), 1);
  EXPECT_EQ(std::string(o.description).find("Saved to"), std::string::npos) << o.description;
  EXPECT_NE(std::string(o.description).find("Not saved to [video] fast_boot: settings.toml is kept as it is ("),
            std::string::npos)
      << o.description;
  TessilLauncherCModFeature f;
  ASSERT_EQ(p_->feature_get(p_->user, 4, &f), 1);
  EXPECT_NE(std::string(f.description).find("Not saved: settings.toml is kept as it is"), std::string::npos)
      << f.description;
  UserSettings host;
  player_settings_merge(host);
  EXPECT_EQ(host.extra_settings.at("video.crt_filter"), "composite");
  EXPECT_EQ(host.extra_settings.at("video.scanlines"), "true");
  // Opens the pages again with an empty baseline, and the file never received scanlines. The
  // "true" below can therefore only be the value held for the run.
  player_settings_configure(toml_, {});
  EXPECT_EQ(player_settings_values().at("video.scanlines"), "true") << "the pages opened again show it";
  // Once the file is taken again, a change is written and no longer held aside.
  ::chmod(toml_.c_str(), 0644);
  ASSERT_EQ(set("display", "video.crt_filter", "raw"), 1);
  EXPECT_EQ(toml_value(toml_, "video", "crt_filter"), "'raw'");
  ASSERT_EQ(p_->feature_option_get(p_->user, kPlayerSettingsPackage, "general", 0, &o), 1);
  EXPECT_NE(std::string(o.description).find("Saved to [video] fast_boot."), std::string::npos) << o.description;
  ::chmod(toml_.c_str(), 0666);
  // With the file open to all writers again, merge takes nothing from it. Had the earlier
  // "composite" still been held, it would show up here; a count of 0 proves that the successful
  // write of "raw" dropped it.
  UserSettings again;
  player_settings_merge(again);
  EXPECT_EQ(again.extra_settings.count("video.crt_filter"), 0u) << "the file is not taken; raw is in it, not held";
}

TEST(SettingsProviderTable, NeedsTheFiveFeatureSlots) {
  EXPECT_EQ(player_settings_provider(nullptr), nullptr);
  TessilLauncherCModProvider t = fake_table();
  // One missing slot is enough for the table to come back as it was, without pages.
  t.feature_enable = nullptr;
  EXPECT_EQ(player_settings_provider(&t), &t);
  // The mod runtime's own table has every feature slot, so the pages are added to it.
  TessilLauncherCModProvider* runtime = mod_runtime_launcher_provider();
  TessilLauncherCModProvider* wrapped = player_settings_provider(runtime);
  ASSERT_NE(wrapped, runtime);
  // No mod features are loaded in this process, so the count is 0 + 3, the settings pages alone.
  EXPECT_EQ(wrapped->feature_count(wrapped->user), 3);
}

}  // namespace

namespace {

// The runtime state the player settings read and write, put back when a test ends.
struct KeptRuntimeState {
  // The member initialisers take the copies at construction, so an object of this type must be
  // declared before a test's first write to the runtime.
  CorvantixV4::HostVideoSwitches video = CorvantixV4::host_video();
  int deadzone = controller_anti_deadzone, invert = g_jogcon_ffb_invert;
  int capture = g_mouse_capture_wanted;
  double sensitivity = g_mouse_sensitivity;
  // Runs as well when an ASSERT leaves the test early, so a failure does not pass changed globals
  // on to later tests.
  ~KeptRuntimeState() {
    CorvantixV4::host_video() = video;
    controller_anti_deadzone = deadzone;
    g_jogcon_ffb_invert = invert;
    g_mouse_capture_wanted = capture;
    g_mouse_sensitivity = sensitivity;
    CorvantixV4::pad_hotkeys_reset();  // the Select chords and the title's shortcut flags
    psx_host_enh_player_clear();
  }
};

// The rows the launcher shows get a value for every setting the runtime holds, in the words the
// setting accepts, and follow the session's current state (not a fixed default). The launcher
// runs before the game window, so the session's video switches, not the renderer, hold them.
TEST(SettingsBaseline, HoldsTheRuntimesValues) {
  using namespace CorvantixV4;
  const KeptRuntimeState kept;
  // A reference to the live switches, so each assignment below is seen at once by
  // player_settings_baseline.
  HostVideoSwitches& video = host_video();
  video.dithering = 2;
  video.texture_lod = 1;
  video.aniso = 8;
  video.frame_generation_method = 1;
  video.dynres = true;
  video.dynres_min = 1080;
  video.match_max_lines = 960;
  video.ss_disable_at_lines = 1440;
  video.screen = 3;
  video.scanlines = true;
  // A float 0.3 widened to double is 0.30000001192..., yet the row must read "0.3", so the text
  // has to be made with short precision.
  video.scanline_strength = 0.3f;
  video.texfilter = 2;
  video.fmv_filter = 3;
  // Held in thousandths: 2500 reads as "2.5".
  video.ss_milli = 2500;
  video.pgxp_tolerance = 1e12;
  video.pgxp_depth_threshold = 512.5f;
  video.pgxp_cpu_mode = true;
  video.pgxp_position_fallback = false;
  video.geometry_correction = true;
  video.perspective_texturing = true;
  video.post_shader = "shaders/look.pfx";
  video.bloom = 0.3f;
  controller_anti_deadzone = 4000;
  g_jogcon_ffb_invert = 1;
  g_title_select_shortcuts = 0;
  g_mouse_sensitivity = 0.75;
  g_mouse_capture_wanted = 0;
  // The arguments carry values that do not sit in the switches set above: false becomes
  // video.bios_hle, 120 audio.buffer_ms, "/cards" memcard.dir and 1.25 video.fov_scale.
  auto v = player_settings_baseline(true, false, true, 120, "/cards", 1.25, true);
  const struct {
    const char* id;
    const char* want;
  } rows[] = {
      {"video.fast_boot", "true"},
      {"video.bios_hle", "false"},
      {"runtime.bios_hle_keep_intro", "true"},
      {"audio.buffer_ms", "120"},
      {"memcard.dir", "/cards"},
      {"video.internal_resolution", "4x"},
      {"video.rewind", "false"},
      {"video.rewind_depth", "50"},
      {"video.rewind_interval", "15"},
      {"video.pgxp_culling", "false"},
      {"video.dithering", "fine"},
      {"video.texture_lod", "mipmap"},
      {"video.anisotropic_filtering", "8"},
      {"video.fov_scale", "1.25"},
      {"audio.spu_hq", "true"},
      {"video.frame_generation_method", "reprojection"},
      {"video.dynamic_resolution", "true"},
      {"video.dynamic_resolution_min", "1080p"},
      {"video.match_display_max_lines", "960"},
      {"video.supersample_disable_at_lines", "1440"},
      {"video.crt_filter", "trinitron"},
      {"video.scanlines", "true"},
      {"video.scanline_strength", "0.3"},
      {"video.texture_filtering", "stable"},
      {"video.fmv_filter", "bicubic"},
      {"video.supersample", "2.5"},
      {"video.pgxp_tolerance", "1e+12"},
      {"video.pgxp_depth_threshold", "512.5"},
      {"video.pgxp_cpu_mode", "true"},
      {"video.pgxp_position_fallback", "false"},
      {"video.geometry_correction", "true"},
      {"video.perspective_texturing", "true"},
      {"video.post_shader", "shaders/look.pfx"},
      {"video.bloom", "0.3"},
      {"controller.anti_deadzone", "4000"},
      {"controller.experimental_jogcon_force_feedback_invert", "true"},
      {"controller.select_shortcuts", "false"},
      {"controller.mouse_sensitivity", "0.75"},
      {"controller.mouse_capture", "false"},
  };
  for (const auto& r : rows) {
    const auto it = v.find(r.id);
    ASSERT_NE(it, v.end()) << r.id;
    EXPECT_EQ(it->second, r.want) << r.id;
  }
  // Every row of both tables shows something, and only values its setting would store.
  auto every_row_filled = [&](const char* when) {
    for (const auto& spec : kExistingPlayerSettings)
      EXPECT_NE(v.find(std::string(spec.section) + "." + spec.key), v.end()) << when << ": " << spec.key;
    for (const auto& spec : kExtraPlayerSettings)
      EXPECT_NE(v.find(std::string(spec.section) + "." + spec.key), v.end()) << when << ": " << spec.key;
    // The check in the other direction: each entry must belong to a known setting and hold a text
    // that setting accepts, so a row can be stored back exactly as shown.
    for (const auto& [id, text] : v) {
      const PlayerSettingSpec* spec = player_setting_named(id);
      ASSERT_NE(spec, nullptr) << id;
      EXPECT_TRUE(player_setting_value_ok(*spec, text)) << when << ": " << id << " = " << text;
    }
  };
  every_row_filled("set");
  // Back to default switches for a second pass. The lambda captured v by reference, so it checks
  // the map assigned on the next line.
  video = HostVideoSwitches{};
  v = player_settings_baseline(false, true, false, 60, "", 1.0, false);
  every_row_filled("defaults");
  // Values outside the words a setting takes: a screen model out of range reads as the raw
  // picture; a floor no preset names shows its line count, and one the setting refuses none.
  const struct {
    int screen, floor;
    const char* crt;
    const char* floor_text;  // null: no entry
  } odd[] = {{7, -1, "raw", "display"}, {-1, 600, "raw", "600"}, {0, 0, "raw", nullptr}, {2, 1, "composite", "native"}, {1, -2, "crt", nullptr}};
  // The numbers -1 and 1 stand for the words "display" and "native". A floor of 1 has to be shown
  // as the word, since the setting refuses the text "1"; 600 has no word and stays a number.
  for (const auto& o : odd) {
    video.screen = o.screen;
    video.dynres_min = o.floor;
    v = player_settings_baseline(false, true, false, 60, "", 1.0, false);
    // Indexing would insert an empty entry if the key were missing, so the floor below is looked
    // up with find, which keeps "no entry" distinguishable.
    EXPECT_EQ(v["video.crt_filter"], o.crt) << o.screen;
    const auto it = v.find("video.dynamic_resolution_min");
    if (o.floor_text) {
      ASSERT_NE(it, v.end()) << o.floor;
      EXPECT_EQ(it->second, o.floor_text);
    } else {
      // The message reads it->second only when the check fails, and then the iterator does point
      // at an entry.
      EXPECT_EQ(it, v.end()) << o.floor << " gave " << it->second;
    }
  }
}

}  // namespace

namespace {

// The stored settings that have no enhancement request act on the runtime's own holders, so the
// values the launcher's rows change reach the session; and the rows read back what was applied.
TEST(ExtraPlayerSettings, ActOnTheRuntimeAndReadBackAsStored) {
  using namespace CorvantixV4;
  const KeptRuntimeState kept;
  HostVideoSwitches& video = host_video();
  const std::map<std::string, std::string> stored = {
      {"video.texture_lod", "mipmap"},
      {"video.anisotropic_filtering", "8"},
      {"video.accurate_blending", "false"},
      {"video.fmv_chroma_smoothing", "true"},
      {"video.texture_window_batching", "true"},
      {"video.frame_generation_method", "reprojection"},
      {"video.match_display_max_lines", "960"},
      {"video.supersample_disable_at_lines", "1440"},
      {"video.geometry_correction", "true"},
      {"video.perspective_texturing", "true"},
      {"video.pgxp_cpu_mode", "true"},
      {"video.pgxp_position_fallback", "false"},
      {"video.pgxp_preserve_projection", "true"},
      {"video.pgxp_depth_buffer", "true"},
      {"video.pgxp_color_correction", "true"},
      {"video.pgxp_seam", "wide"},
      {"video.pgxp_tolerance", "2.5"},
      {"video.pgxp_depth_threshold", "512"},
      {"controller.anti_deadzone", "4000"},
      {"controller.experimental_jogcon_force_feedback_invert", "true"},
      {"controller.select_shortcuts", "false"},
  };
  UserSettings us;
  us.extra_settings = stored;
  // Added to the record but not to stored, so the read-back loop skips it; the holder is checked
  // directly instead.
  us.extra_settings["video.pgxp_culling"] = "true";
  bool keep_intro = false;
  int buffer_ms = 100;
  apply_extra_player_settings(us, keep_intro, buffer_ms);
  EXPECT_EQ(video.texture_lod, 1);
  EXPECT_EQ(video.aniso, 8);
  EXPECT_EQ(video.frame_generation_method, 1);
  EXPECT_TRUE(video.pgxp_culling);
  EXPECT_TRUE(video.geometry_set && video.texture_set && video.cpu_mode_set && video.culling_set &&
              video.pgxp_position_fallback_set && video.pgxp_tolerance_set);
  EXPECT_EQ(controller_anti_deadzone, 4000);
  EXPECT_EQ(g_title_select_shortcuts, 0);
  // The rows are built from the holders alone and do not see the record, so a match with stored
  // proves that each value was applied and turns back into the same text.
  const auto shown = player_settings_baseline(false, true, false, 100, "", 1.0, false);
  for (const auto& [id, text] : stored) {
    const auto it = shown.find(id);
    ASSERT_NE(it, shown.end()) << id;
    EXPECT_EQ(it->second, text) << id;
  }
  // A record without them leaves the holders as they were, except the marks only a stored value sets.
  UserSettings none;
  // An empty record is not a reset: aniso keeps the 8 from the first apply. The cpu_mode and
  // culling marks do go back to false, and pgxp_culling with them.
  apply_extra_player_settings(none, keep_intro, buffer_ms);
  EXPECT_EQ(video.aniso, 8);
  EXPECT_FALSE(video.cpu_mode_set || video.culling_set || video.pgxp_culling);
}

// The card folder a picker answers with is kept as the plain folder: its "." and doubled
// separators drop out ("/x/A/." is "/x/A"), so the page and settings.toml show where cards go.
TEST(PlayerSettingTyped, CardFolderIsKeptPlain) {
  // A relative path stays relative, and a lone "." is kept, not reduced to an empty path.
  const struct {
    const char* picked;
    const char* kept;
  } rows[] = {{"/x/A/.", "/x/A"}, {"/x/A/./", "/x/A"}, {"/x//A", "/x/A"}, {"cards/./mine", "cards/mine"},
              {".", "."}, {"/cards", "/cards"}};
  for (const auto& r : rows) {
    // A fresh record for each row, so a set that stored nothing cannot pass on the folder left by
    // the row before.
    UserSettings us;
    player_setting_typed_set(us, "memcard.dir", r.picked);
    std::string text;
    ASSERT_TRUE(player_setting_typed_get(us, "memcard.dir", text)) << r.picked;
    EXPECT_EQ(text, r.kept) << r.picked;
  }
}

}  // namespace
