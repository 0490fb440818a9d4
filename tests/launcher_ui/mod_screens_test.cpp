// The mod option controls, feature files, packages and features screens and Quick Mods in a
// headless Dear ImGui context, over a fake provider that logs every call; and the install and
// feature switch through the screens with the real mod runtime as provider.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_frame.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/mod_option_controls.h"
#include "launcher_ui/mod_screens.h"
#include "launcher_ui/pick_requests.h"
#include "mods/launcher_mod_provider.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_runtime_session.h"
#include "support/machine_fixture.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
namespace fs = std::filesystem;

namespace {

// ---- The fake provider: records in vectors, every call logged as one text ----

struct Fake {
  // The lists are served by index. Most callbacks ignore which package or feature is asked about,
  // so the same options, choices and resources answer for every one of them.
  std::vector<TessilLauncherCModPackage> packages;
  std::vector<TessilLauncherCModFeature> features;
  std::vector<TessilLauncherCModOption> options;  // of every feature (feature_option_get) and package
  std::vector<TessilLauncherCModChoice> choices;
  std::vector<TessilLauncherCModResource> resources;
  std::vector<std::string> versions;
  std::vector<std::string> log;
  // An empty text leaves the launcher to show its default failure message.
  std::string error;
  std::vector<TessilLauncherCModLoadFailure> load_failures;
  std::vector<TessilLauncherCModDiagnostic> diagnostics;
  int fail_enable_call = -1;  // the n-th feature_enable call (0-based) fails
  int enable_calls = 0;
  bool fail_set = false;
};
// The callbacks reach their data through this global instead of the user pointer. It is set in
// ModUi's SetUp and cleared in TearDown, so the table works only while such a test runs.
Fake* g_fake = nullptr;

// Lets the log show a null argument as text instead of building a string from a null pointer.
std::string S(const char* s) { return s ? s : "(null)"; }

// Slots not assigned here stay null, among them commit, enable, set_option and
// feature_resource_import. Tests fill or clear slots to imitate providers with other abilities.
TessilLauncherCModProvider fake_table() {
  TessilLauncherCModProvider t{};
  t.package_count = [](void*) -> int32_t { return static_cast<int32_t>(g_fake->packages.size()); };
  t.package_get = [](void*, int32_t i, TessilLauncherCModPackage* out) -> int32_t {
    // As in the other getters with a bounds check, an index outside the list returns 0 and leaves
    // the output record untouched.
    if (i < 0 || i >= static_cast<int32_t>(g_fake->packages.size())) return 0;
    *out = g_fake->packages[i];
    return 1;
  };
  t.option_get = [](void*, const char*, int32_t i, TessilLauncherCModOption* out) -> int32_t {
    if (i < 0 || i >= static_cast<int32_t>(g_fake->options.size())) return 0;
    *out = g_fake->options[i];
    return 1;
  };
  t.install = [](void*, const char* path) -> int32_t {
    g_fake->log.push_back("install " + S(path));
    return 1;
  };
  // Logs the request but keeps the package in the list, so a changed selection after a removal
  // comes from the screen itself.
  t.remove = [](void*, const char* id, const char* version) -> int32_t {
    g_fake->log.push_back("remove " + S(id) + " " + S(version));
    return 1;
  };
  t.version_count = [](void*, const char*) -> int32_t { return static_cast<int32_t>(g_fake->versions.size()); };
  t.version_get = [](void*, const char*, int32_t i, TessilLauncherCModVersion* out) -> int32_t {
    if (i < 0 || i >= static_cast<int32_t>(g_fake->versions.size())) return 0;
    std::snprintf(out->version, sizeof out->version, "%s", g_fake->versions[i].c_str());
    // The first version in the list is the selected one.
    out->selected = i == 0;
    return 1;
  };
  t.select = [](void*, const char*, const char*) -> int32_t { return 1; };
  // The pointer refers to the string's own storage and holds until a test assigns a new error.
  t.error = [](void*) -> const char* { return g_fake->error.c_str(); };
  t.feature_count = [](void*) -> int32_t { return static_cast<int32_t>(g_fake->features.size()); };
  t.feature_get = [](void*, int32_t i, TessilLauncherCModFeature* out) -> int32_t {
    if (i < 0 || i >= static_cast<int32_t>(g_fake->features.size())) return 0;
    *out = g_fake->features[i];
    return 1;
  };
  t.feature_option_get = [](void*, const char*, const char*, int32_t i, TessilLauncherCModOption* out) -> int32_t {
    if (i < 0 || i >= static_cast<int32_t>(g_fake->options.size())) return 0;
    *out = g_fake->options[i];
    return 1;
  };
  t.feature_choice_get = [](void*, const char*, const char*, const char*, int32_t i,
                            TessilLauncherCModChoice* out) -> int32_t {
    if (i < 0 || i >= static_cast<int32_t>(g_fake->choices.size())) return 0;
    *out = g_fake->choices[i];
    return 1;
  };
  // The call is counted and logged before it can fail, so failed attempts appear in the log too.
  // The stored feature changes only on success, which lets the roll-back test read the resulting
  // state.
  t.feature_enable = [](void*, const char* package, const char* feature, int32_t on) -> int32_t {
    const int call = g_fake->enable_calls++;
    g_fake->log.push_back("enable " + S(package) + "/" + S(feature) + " " + std::to_string(on));
    if (call == g_fake->fail_enable_call) return 0;
    for (auto& f : g_fake->features) {
      if (S(package) == f.package_id && S(feature) == f.id) f.enabled = on;
    }
    return 1;
  };
  t.feature_set_option = [](void*, const char* package, const char* feature, const char* key,
                            const char* value) -> int32_t {
    // The value is logged but not written to the option. A control therefore keeps showing its old
    // value after a successful set, and a second click sends the same text.
    g_fake->log.push_back("set " + S(package) + "/" + S(feature) + " " + S(key) + "=" + S(value));
    return g_fake->fail_set ? 0 : 1;
  };
  t.feature_resource_count = [](void*, const char*, const char*) -> int32_t {
    return static_cast<int32_t>(g_fake->resources.size());
  };
  t.feature_resource_get = [](void*, const char*, const char*, int32_t i, TessilLauncherCModResource* out) -> int32_t {
    if (i < 0 || i >= static_cast<int32_t>(g_fake->resources.size())) return 0;
    *out = g_fake->resources[i];
    return 1;
  };
  t.feature_resource_set_path = [](void*, const char*, const char*, const char* id, const char* path) -> int32_t {
    g_fake->log.push_back("path " + S(id) + "=" + S(path));
    for (auto& r : g_fake->resources) {
      if (S(id) != r.id) continue;
      std::snprintf(r.path, sizeof r.path, "%s", path ? path : "");
      // As the real provider: a pack folder is validated when it is set.
      r.ready = 1;
      // The status wording depends on the kind. The prompt test later reads "verified" for the
      // folder and "selected" for the file.
      std::snprintf(r.status, sizeof r.status, "%s",
                    std::strcmp(r.kind, "directory") == 0 ? "Installed - 2 validated images" : "Selected");
    }
    return 1;
  };
  t.load_failure_count = [](void*) -> int32_t { return static_cast<int32_t>(g_fake->load_failures.size()); };
  t.load_failure_get = [](void*, int32_t i, TessilLauncherCModLoadFailure* out) -> int32_t {
    if (i < 0 || i >= static_cast<int32_t>(g_fake->load_failures.size())) return 0;
    *out = g_fake->load_failures[i];
    return 1;
  };
  // The counts and getters for failures and diagnostics read the vectors afresh, so a test can add
  // entries between two frames.
  t.diagnostic_count = [](void*, const char*, const char*) -> int32_t {
    return static_cast<int32_t>(g_fake->diagnostics.size());
  };
  t.diagnostic_get = [](void*, const char*, const char*, int32_t i, TessilLauncherCModDiagnostic* out) -> int32_t {
    if (i < 0 || i >= static_cast<int32_t>(g_fake->diagnostics.size())) return 0;
    *out = g_fake->diagnostics[i];
    return 1;
  };
  return t;
}

// snprintf cuts text that is too long for the record's fixed fields and always ends it with a
// terminator. The package is marked removable, which the removal test relies on.
TessilLauncherCModPackage package(const char* id, const char* name, const char* version = "1.0.0",
                                  const char* description = "") {
  TessilLauncherCModPackage p{};
  std::snprintf(p.id, sizeof p.id, "%s", id);
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.version, sizeof p.version, "%s", version);
  std::snprintf(p.description, sizeof p.description, "%s", description);
  p.removable = 1;
  return p;
}

// Starts from a zeroed record, so the flags hidden, quick, channel and camera_input are off until
// a test sets them.
TessilLauncherCModFeature feature(const char* package_id, const char* id, const char* name, const char* group = "",
                                  int enabled = 0) {
  TessilLauncherCModFeature f{};
  std::snprintf(f.package_id, sizeof f.package_id, "%s", package_id);
  std::snprintf(f.id, sizeof f.id, "%s", id);
  std::snprintf(f.name, sizeof f.name, "%s", name);
  std::snprintf(f.group, sizeof f.group, "%s", group);
  f.enabled = enabled;
  return f;
}

// The label is "Label " plus the key, the text by which tests find the control. In these tests
// kind 0 is a checkbox, 1 a choice, 2 an integer, 3 a text and 4 an input binding. Numbers default
// to 0 to 100 in steps of 1.
TessilLauncherCModOption option(const char* key, int kind, const char* value) {
  TessilLauncherCModOption o{};
  std::snprintf(o.key, sizeof o.key, "%s", key);
  std::snprintf(o.label, sizeof o.label, "Label %s", key);
  std::snprintf(o.value, sizeof o.value, "%s", value);
  o.kind = kind;
  o.min = 0;
  o.max = 100;
  o.step = 1;
  return o;
}

// The path and status start empty and ready starts at 0, so a required resource counts as missing.
TessilLauncherCModResource resource(const char* id, const char* label, const char* kind, int required) {
  TessilLauncherCModResource r{};
  std::snprintf(r.id, sizeof r.id, "%s", id);
  std::snprintf(r.label, sizeof r.label, "%s", label);
  std::snprintf(r.kind, sizeof r.kind, "%s", kind);
  r.required = required;
  return r;
}

// One text request with its place on screen. This is how tests find controls to click without
// knowing the layout.
struct Seen {
  std::string text;
  ImVec2 at;  // where the next item starts when the text was asked for
};

// Fixture that replaces everything outside the screens: the provider is a table over fake_, file
// pickers answer from answers_ and drawn texts go to seen_. A test draws with frame(), acts with
// click() and then reads the provider log, the picker log or the texts.
class ModUi : public ::testing::Test {
protected:
  void SetUp() override {
    cvx::test::headless_ui_open(&theme_, ImVec2(1400, 900));
    // ImGui looks up Enter at index 13 of KeysDown, so a test presses it by setting that entry.
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
    m_ = cvx::test::zeroed_model();
    // A copy of the shared profile, so a test can change its memory card tabs without touching
    // other tests.
    profile_ = kSystemProfilePsx;
    m_->profile = &profile_;
    // A verified disc is in: the mod choices can be changed.
    m_->rom_loaded = 1;
    std::snprintf(m_->rom_path, sizeof m_->rom_path, "/discs/game.cue");
    m_->disc_verdict = 1;
    g_fake = &fake_;
    // The model keeps a pointer to table_, so a slot changed later in a test takes effect at the
    // next call.
    table_ = fake_table();
    m_->mod_provider = &table_;
    seam_.available = 1;
    // Logs the request as kind, title and patterns, such as "0 Disc image *.cue;*.bin;", and then
    // takes the next answer from the queue.
    seam_.call = [this](PickKind kind, const char* title, const std::vector<const char*>& pats, const char*,
                        const char*, char* out, size_t size) {
      std::string p;
      for (const char* s : pats) p += std::string(s) + ";";
      picks_.push_back(std::to_string(static_cast<int>(kind)) + " " + (title ? title : "") + " " + p);
      // An empty queue and an empty answer both mean that the player cancelled. The difference is
      // that an empty answer is used up, so later answers still reach later pickers.
      if (answers_.empty()) return 0;
      const std::string a = answers_.front();
      answers_.erase(answers_.begin());
      if (a.empty()) return 0;
      std::snprintf(out, size, "%s", a.c_str());
      return 1;
    };
    pick_set_native_seam(&seam_);
    launcher_i18n_set_text_hook(
        [](const char* t, void* ctx) {
          auto* self = static_cast<ModUi*>(ctx);
          // Texts can also be requested outside a frame, where there is no cursor to read. Those
          // get the position (0,0).
          self->seen_.push_back({t, ImGui::GetCurrentContext() && ImGui::GetCurrentContext()->WithinFrameScope
                                        ? ImGui::GetCursorScreenPos()
                                        : ImVec2()});
        },
        this);
    m_->mod_status[0] = '\0';
    // The capture is global, so one armed by an earlier test would otherwise carry over.
    s_mod_binding_capture = ModBindingCapture{};
  }
  // The text hook, the picker seam and the global pointer all refer to members of this fixture, so
  // they are withdrawn before those members are destroyed.
  void TearDown() override {
    launcher_i18n_set_text_hook(nullptr, nullptr);
    pick_set_native_seam(nullptr);
    builtin_picker_finish(nullptr);
    mod_set_url_opener(nullptr);
    g_fake = nullptr;
    cvx::test::headless_ui_close();
  }
  // One frame with `draw` inside a full-screen window.
  void frame(const std::function<void()>& draw) {
    // Cleared for each frame, so shown(), count() and at() describe the latest frame alone.
    seen_.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration);
    draw();
    ImGui::End();
    ImGui::Render();
  }
  // Clicks at a point: the press frame, then the release frame (each draws `draw`).
  void click(ImVec2 at, const std::function<void()>& draw, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    // The first frame lets ImGui register the hover before the button goes down. The caller's
    // point is computed beforehand, from the frame drawn earlier, and seen_ ends up holding the
    // release frame.
    io.MousePos = at;
    frame(draw);
    io.MouseDown[button] = true;
    frame(draw);
    io.MouseDown[button] = false;
    frame(draw);
  }
  bool shown(const std::string& t) const {
    for (const auto& s : seen_) {
      if (s.text == t) return true;
    }
    return false;
  }
  // Tells one use of a text from two, for instance a version in the details and again in a combo.
  int count(const std::string& t) const {
    int n = 0;
    for (const auto& s : seen_) n += s.text == t;
    return n;
  }
  // Where the item that asked for `t` started (the last one when asked several times), nudged in.
  ImVec2 at(const std::string& t) const {
    // Searches backwards because a popup is drawn after the page, so its button wins over one with
    // the same text beneath it.
    for (auto it = seen_.rbegin(); it != seen_.rend(); ++it) {
      if (it->text == t) return ImVec2(it->at.x + 4, it->at.y + 4);
    }
    // ASSERT cannot be used in a function that returns a value. The failure is recorded and the
    // returned point lies off screen, where a click hits nothing.
    ADD_FAILURE() << "never shown: " << t;
    return ImVec2(-100, -100);
  }

  LauncherTheme theme_{};
  LauncherSystemProfile profile_{};
  std::unique_ptr<LauncherModel> m_;
  Fake fake_;
  TessilLauncherCModProvider table_{};
  NativePickerSeam seam_;
  std::vector<std::string> picks_;
  std::vector<std::string> answers_;
  std::vector<Seen> seen_;
};

// ---- Option controls ----

TEST(ModValues, IntegerParsingAndCommitNeverOverflow) {
  // Text that is not a whole number gives the lower bound: "42x" in 7..100 reads as 7, not 42, and
  // a number too big for 64 bits reads as -3. Empty text counts as 0 and is then clamped, so it
  // gives 0 in -10..10 but 5 in 5..100.
  struct {
    const char* text;
    int64_t lo, hi, want;
  } reads[] = {
      {"abc", 5, 100, 5}, {"", -10, 10, 0},   {"", 5, 100, 5},       {"  42", 0, 100, 42},
      {"42x", 7, 100, 7}, {"999", 0, 100, 100}, {"99999999999999999999", -3, INT64_MAX, -3},
      {"-9223372036854775808", INT64_MIN, 0, INT64_MIN},
  };
  for (const auto& r : reads) EXPECT_EQ(mod_integer_value(r.text, r.lo, r.hi), r.want) << r.text;
  // Values are clamped and then rounded down on a grid that starts at the minimum. For 18 the
  // offset is 13, which holds three steps of 4, giving 5 + 12 = 17. 200 becomes 100, whose offset
  // of 95 holds 23 steps, giving 97. Step 0 turns the grid off.
  struct {
    int64_t v, lo, hi, step, want;
  } commits[] = {
      {17, 5, 100, 4, 17},
      {18, 5, 100, 4, 17},
      {200, 5, 100, 4, 97},
      {3, 5, 100, 4, 5},
      {18, 5, 100, 0, 18},
  };
  for (const auto& c : commits) {
    EXPECT_EQ(mod_integer_commit(c.v, c.lo, c.hi, c.step), c.want) << c.v;
  }
  // The whole signed range as the grid: the offset from the minimum is 2^64 - 1, a multiple of 3.
  EXPECT_EQ(mod_integer_commit(INT64_MAX, INT64_MIN, INT64_MAX, 3), INT64_MAX);
  // 2^64 - 1 is odd, so with a step of 2 the last grid point lies one below the maximum. The
  // offset does not fit a signed 64-bit number, which is why this range is tested.
  EXPECT_EQ(mod_integer_commit(INT64_MAX, INT64_MIN, INT64_MAX, 2), INT64_MAX - 1);

  // The scale gives the number of decimals: 10 has one zero and shows one, 1000 shows three, so a
  // stored 1234 reads "1.234".
  EXPECT_EQ(mod_decimal_format(10), "%.1f");
  EXPECT_EQ(mod_decimal_format(1000), "%.3f");
  char shown[32];
  std::snprintf(shown, sizeof shown, mod_decimal_format(1000).c_str(), 1234 / 1000.0);
  EXPECT_STREQ(shown, "1.234");
}

TEST(ModValues, BindingSlotsKeepThreeTokensAndDropTrailingNone) {
  std::string s[3];
  // The fourth token has no slot and is dropped.
  mod_binding_split("key:4,mouse:1,wheel:up,key:5", s);
  EXPECT_EQ(mod_binding_join(s), "key:4,mouse:1,wheel:up");
  // Slots without a token are filled with "none", so the array never keeps tokens from the split
  // before.
  mod_binding_split("key:4", s);
  EXPECT_EQ(s[1], "none");
  EXPECT_EQ(s[2], "none");
  mod_binding_split("key:4,none,wheel:up", s);
  // The middle slot was "none" already. Once the last one is too, both are trailing and "key:4" is
  // left.
  s[2] = "none";
  EXPECT_EQ(mod_binding_join(s), "key:4");
  mod_binding_split("key:4,mouse:1,key:5", s);
  s[1] = "none";
  // A "none" between two tokens is kept, as without it key:5 would move from the third slot to the
  // second.
  EXPECT_EQ(mod_binding_join(s), "key:4,none,key:5");
  EXPECT_EQ(mod_binding_token_label("mouse:3"), "Right mouse");
  // A number without a known name falls back to the raw token, as does key:99999, which is past
  // SDL's scancodes. key:4 is the scancode of A.
  EXPECT_EQ(mod_binding_token_label("mouse:9"), "mouse:9");
  EXPECT_EQ(mod_binding_token_label("key:4"), "A");
  EXPECT_EQ(mod_binding_token_label("key:99999"), "key:99999");
  EXPECT_EQ(mod_binding_token_label("none"), "Add...");
}

TEST_F(ModUi, BooleanAndChoiceControls) {
  const TessilLauncherCModFeature f = feature("pkg", "feat", "Feature");
  // The stored text is compared exactly: "TRUE" and "1" are not "true", so the box is drawn
  // unchecked.
  for (const char* value : {"TRUE", "1"}) {
    fake_.log.clear();
    const TessilLauncherCModOption o = option("flag", 0, value);
    // The lambda refers to the local feature and option, so both must live for as long as frames
    // are drawn with it.
    auto draw = [&] { draw_mod_feature_option(m_.get(), &f, &o); };
    frame(draw);
    click(at("Label flag"), draw);
    ASSERT_EQ(fake_.log.size(), 1u) << value;
    EXPECT_EQ(fake_.log[0], "set pkg/feat flag=true") << "shown unchecked, so a click turns it on";
  }
  fake_.choices.resize(2);
  std::snprintf(fake_.choices[0].value, sizeof fake_.choices[0].value, "a");
  std::snprintf(fake_.choices[0].label, sizeof fake_.choices[0].label, "Choice A");
  std::snprintf(fake_.choices[1].value, sizeof fake_.choices[1].value, "b");
  // "zzz" matches none of the offered choices, so the control shows the raw text rather than
  // pretending that the first choice is selected.
  TessilLauncherCModOption raw = option("pick", 1, "zzz");
  raw.choice_count = 2;
  frame([&] { draw_mod_feature_option(m_.get(), &f, &raw); });
  EXPECT_TRUE(shown("zzz"));
  EXPECT_FALSE(shown("Choice A"));
  TessilLauncherCModOption known = option("pick", 1, "a");
  known.choice_count = 2;
  frame([&] { draw_mod_feature_option(m_.get(), &f, &known); });
  EXPECT_TRUE(shown("Choice A"));
}

TEST_F(ModUi, IntegerCommitsSnappedValueOnceTypingEnds) {
  const TessilLauncherCModFeature f = feature("pkg", "feat", "Feature");
  TessilLauncherCModOption o = option("count", 2, "abc");
  // With a minimum of 5 and a step of 4 the grid runs 5, 9, 13, 17, so a typed 18 has to be sent
  // as 17.
  o.min = 5;
  o.step = 4;
  auto draw = [&] { draw_mod_feature_option(m_.get(), &f, &o); };
  frame(draw);
  // The field sits right of its label on the same row.
  const ImVec2 label = at("Label count");
  ImGuiIO& io = ImGui::GetIO();
  // The field begins about 260 pixels after the start of the label. at() already adds 4, so this
  // point lies 14 pixels inside.
  click(ImVec2(label.x + 270, label.y), draw);
  ASSERT_NE(ImGui::GetActiveID(), 0u) << "the field takes the keyboard";
  io.AddInputCharactersUTF8("18");
  frame(draw);
  frame(draw);
  EXPECT_TRUE(fake_.log.empty()) << "nothing is sent while typing";
  // Enter ends the typing. The frames drawn after it check that the value is sent once and not
  // again on later frames.
  io.KeysDown[13] = true;
  frame(draw);
  io.KeysDown[13] = false;
  frame(draw);
  frame(draw);
  ASSERT_EQ(fake_.log.size(), 1u);
  EXPECT_EQ(fake_.log[0], "set pkg/feat count=17");
}

TEST_F(ModUi, AudioBufferSliderOnlyForItsOneOption) {
  // The first row meets all four conditions and each other row breaks just one of them. The reset
  // button's text shows whether the special slider was drawn.
  struct {
    const char* package;
    const char* feature;
    const char* key;
    int64_t step;
    bool slider;
  } cases[] = {
      {"psx.audio.low-latency", "low-latency-audio", "target_ms", 5, true},
      {"psx.audio.low-latency", "other", "target_ms", 5, false},
      {"psx.audio.other", "low-latency-audio", "target_ms", 5, false},
      {"psx.audio.low-latency", "low-latency-audio", "target", 5, false},
      {"psx.audio.low-latency", "low-latency-audio", "target_ms", 10, false},
  };
  for (const auto& c : cases) {
    const TessilLauncherCModFeature f = feature(c.package, c.feature, "F");
    TessilLauncherCModOption o = option(c.key, 2, "70");
    o.min = 20;
    o.max = 180;
    o.step = c.step;
    frame([&] { draw_mod_feature_option(m_.get(), &f, &o); });
    EXPECT_EQ(shown("Reset to Defaults"), c.slider) << c.package << " " << c.feature << " " << c.key << " " << c.step;
  }
}

TEST_F(ModUi, BindingSlotsClearAndCapture) {
  const TessilLauncherCModFeature f = feature("pkg", "feat", "Feature");
  // Slots count from 0. Clearing the middle one leaves "none" in its place. Clearing the last one
  // in "key:4,none,wheel:up" leaves two trailing empty slots, which are dropped.
  struct {
    const char* value;
    int slot;
    const char* sent;
  } clears[] = {{"key:4,mouse:1,wheel:up", 1, "key:4,none,wheel:up"}, {"key:4,none,wheel:up", 2, "key:4"}};
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  for (const auto& c : clears) {
    fake_.log.clear();
    const TessilLauncherCModOption o = option("bind", 4, c.value);
    auto draw = [&] { draw_mod_feature_option(m_.get(), &f, &o); };
    frame(draw);
    const ImVec2 label = at("Label bind");
    // Undoes the nudge of 4 from at(), skips the label column of 260, passes c.slot buttons of 120
    // pixels with their spacing and aims at the middle of the button. Mouse button 1 is the right
    // one, which clears a slot.
    click(ImVec2(label.x - 4 + 260 + c.slot * (120 + spacing) + 60, label.y), draw, 1);
    ASSERT_EQ(fake_.log.size(), 1u) << c.value;
    EXPECT_EQ(fake_.log[0], std::string("set pkg/feat bind=") + c.sent);
  }

  fake_.log.clear();
  const TessilLauncherCModOption o = option("bind", 4, "key:4");
  auto draw = [&] { draw_mod_feature_option(m_.get(), &f, &o); };
  frame(draw);
  const ImVec2 label = at("Label bind");
  // A left click on slot 0, by the same arithmetic.
  click(ImVec2(label.x - 4 + 260 + 60, label.y), draw);
  ASSERT_NE(s_mod_binding_capture.mode, 0) << "the click arms the capture";
  frame(draw);
  EXPECT_TRUE(shown("Press..."));
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = 1;
  // False tells the caller that the event was not used, so it can still reach the rest of the
  // launcher.
  EXPECT_FALSE(mod_binding_capture_offer(&wheel));
  frame(draw);
  EXPECT_NE(s_mod_binding_capture.mode, 0) << "wheel input the option does not allow leaves the capture armed";
  EXPECT_TRUE(fake_.log.empty());
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_B;
  key.key.keysym.sym = SDLK_b;
  // SDL's scancode for B is 5, so the token is key:5. It replaces key:4 in the slot that armed the
  // capture, and the capture ends.
  EXPECT_TRUE(mod_binding_capture_offer(&key));
  frame(draw);
  ASSERT_EQ(fake_.log.size(), 1u);
  EXPECT_EQ(fake_.log[0], "set pkg/feat bind=key:5");
  EXPECT_EQ(s_mod_binding_capture.mode, 0);

  // A capture whose control is no longer drawn is dropped.
  click(ImVec2(label.x - 4 + 260 + 60, label.y), draw);
  ASSERT_NE(s_mod_binding_capture.mode, 0);
  // Frames without the control let the capture lapse. When the control returns it shows its normal
  // label and does not wait for input.
  frame([] {});
  frame([] {});
  frame(draw);
  EXPECT_FALSE(shown("Press..."));
}

TEST_F(ModUi, TextOptionOffersBrowseOnlyWithARegisteredBrowser) {
  const TessilLauncherCModFeature f = feature("pkg", "feat", "Feature");
  const TessilLauncherCModOption o = option("path", 3, "/x");
  frame([&] { draw_mod_feature_option(m_.get(), &f, &o); });
  EXPECT_FALSE(shown("Browse"));
  EXPECT_FALSE(shown("Clear"));
  TessilLauncherCModTextPath reg{};
  reg.filter_count = 1;
  std::snprintf(reg.filters[0], sizeof reg.filters[0], "*.bin");
  // The registration is bound to this provider table, package, feature and key, so other text
  // options get no Browse button.
  ASSERT_EQ(tessil_launcher_register_mod_text_path_v1(&table_, "pkg", "feat", "path", &reg), 1);
  frame([&] { draw_mod_feature_option(m_.get(), &f, &o); });
  EXPECT_TRUE(shown("Browse"));
  EXPECT_TRUE(shown("Clear"));
  answers_ = {"/picked.bin"};
  click(at("Browse"), [&] { draw_mod_feature_option(m_.get(), &f, &o); });
  ASSERT_EQ(picks_.size(), 1u);
  // The log reads as picker kind 0 for a file, the option's label as the title and the one
  // registered filter.
  EXPECT_EQ(picks_[0], "0 Label path *.bin;");
  ASSERT_FALSE(fake_.log.empty());
  EXPECT_EQ(fake_.log.back(), "set pkg/feat path=/picked.bin");
  // The registry lives outside the fixture, so the entry for this table is removed before the
  // table goes away.
  tessil_launcher_unregister_mod_text_paths(&table_);
}

TEST_F(ModUi, ProviderFailuresReachTheStatusLine) {
  const TessilLauncherCModFeature f = feature("pkg", "feat", "Feature");
  const TessilLauncherCModOption o = option("flag", 0, "false");
  // The first failure has no error text and shows the default message. The second shows the
  // provider's own words.
  fake_.fail_set = true;
  auto draw = [&] { draw_mod_feature_option(m_.get(), &f, &o); };
  frame(draw);
  click(at("Label flag"), draw);
  EXPECT_STREQ(m_->mod_status, "The mod operation failed.");
  fake_.error = "option is locked";
  click(at("Label flag"), draw);
  EXPECT_STREQ(m_->mod_status, "option is locked");
  // A disabled option never sends.
  fake_.log.clear();
  // The same option but disabled: a click at the same place must leave the log empty.
  TessilLauncherCModOption off = o;
  off.disabled = 1;
  auto draw_off = [&] { draw_mod_feature_option(m_.get(), &f, &off); };
  frame(draw_off);
  click(at("Label flag"), draw_off);
  EXPECT_TRUE(fake_.log.empty());
}

// ---- Feature files and the launch commit ----

TEST(ModFiles, PatternsDropEmptyPiecesAndKeepBlanks) {
  // Blanks are not trimmed, so the second pattern keeps its leading space.
  EXPECT_EQ(mod_split_patterns("*.a,, *.b"), (std::vector<std::string>{"*.a", " *.b"}));
  EXPECT_EQ(mod_split_patterns(""), std::vector<std::string>{});
  EXPECT_EQ(mod_split_patterns(",*.c,"), std::vector<std::string>{"*.c"});
}

TEST_F(ModUi, MissingRequiredFilesArePromptedOneAfterAnother) {
  // One resource of each case: a managed one, a required file, an optional file and a required
  // folder. The prompts should cover just the second and the fourth.
  fake_.resources = {resource("m", "Managed", "managed", 1), resource("a", "Disc image", "file", 1),
                     resource("o", "Optional", "file", 0), resource("b", "Pack folder", "directory", 1)};
  std::snprintf(fake_.resources[1].file_patterns, sizeof fake_.resources[1].file_patterns, "*.cue,,*.bin");
  answers_ = {""};  // the first picker is cancelled
  prompt_missing_mod_resources(m_.get(), "pkg", "feat", 0);
  ASSERT_EQ(picks_.size(), 1u) << "one picker at a time; the managed resource is never asked for";
  EXPECT_EQ(picks_[0], "0 Disc image *.cue;*.bin;");
  // After a cancel the chain stops, and the status line tells the player which file is missing and
  // where to choose it.
  EXPECT_STREQ(m_->mod_status, "Disc image not selected. Select it under Files before PLAY.");
  EXPECT_TRUE(fake_.log.empty());

  picks_.clear();
  // One answer for the disc image and one for the folder. The optional file between them is passed
  // over and uses up no answer.
  answers_ = {"/d/game.cue", "/d/pack"};
  prompt_missing_mod_resources(m_.get(), "pkg", "feat", 0);
  ASSERT_EQ(picks_.size(), 2u);
  EXPECT_EQ(picks_[1], "2 Pack folder ");
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"path a=/d/game.cue", "path b=/d/pack"}));
  // The last resource set decides the final status line.
  EXPECT_STREQ(m_->mod_status, "Pack folder verified. Changes apply on PLAY.");
  EXPECT_EQ(fake_.resources[1].ready, 1);

  // A file the provider only stores is "selected", not "verified".
  picks_.clear();
  answers_ = {"/d/other.cue"};
  // The empty path makes the disc image missing again, while the 'x' keeps the folder's path
  // filled, so the chain asks once.
  fake_.resources[1].path[0] = '\0';
  fake_.resources[3].path[0] = 'x';
  prompt_missing_mod_resources(m_.get(), "pkg", "feat", 0);
  EXPECT_STREQ(m_->mod_status, "Disc image selected. Changes apply on PLAY.");
  // Both required resources are missing again for the last part, where one picker shows that a
  // cancel ends the chain.
  fake_.resources[3].path[0] = '\0';
  fake_.log.clear();

  // Switching a feature on starts the chain.
  fake_.features = {feature("pkg", "feat", "Feature")};
  fake_.resources[1].path[0] = '\0';
  picks_.clear();
  answers_ = {""};
  // True means that the switch itself worked. Cancelling the picker afterwards does not undo it.
  EXPECT_TRUE(change_mod_feature(m_.get(), &fake_.features[0], true));
  EXPECT_EQ(picks_.size(), 1u);
}

TEST_F(ModUi, FilesSectionOffersBothPickersForFileOrDirectory) {
  // This kind can be met by a file or by a folder, so two buttons are drawn. The managed resource
  // gets no row at all.
  fake_.resources = {resource("x", "Source", "file-or-directory", 1), resource("m", "Hidden", "managed", 1)};
  frame([&] { draw_mod_feature_files(m_.get(), &theme_, "pkg", "feat"); });
  EXPECT_TRUE(shown("Files"));
  EXPECT_TRUE(shown("Select file"));
  EXPECT_TRUE(shown("Select folder"));
  EXPECT_TRUE(shown("Not selected"));
  EXPECT_FALSE(shown("Hidden"));
  answers_ = {"/games/dir"};
  click(at("Select folder"), [&] { draw_mod_feature_files(m_.get(), &theme_, "pkg", "feat"); });
  ASSERT_EQ(picks_.size(), 1u);
  // Kind 2 is the folder picker, and no file patterns are passed to it.
  EXPECT_EQ(picks_[0], "2 Source ") << "the folder picker";
}

TEST_F(ModUi, LaunchCommit) {
  // A provider without a commit slot has nothing to do before a launch, so the commit succeeds and
  // leaves the status text alone. A null model succeeds as well.
  TessilLauncherCModProvider bare{};
  m_->mod_provider = &bare;
  std::snprintf(m_->mod_status, sizeof m_->mod_status, "keep");
  EXPECT_TRUE(mod_commit_launch(m_.get()));
  EXPECT_STREQ(m_->mod_status, "keep");
  EXPECT_TRUE(mod_commit_launch(nullptr));

  table_.commit = [](void*, const char*) -> int32_t { return 0; };
  fake_.error = "plan conflicts: a vs b";
  m_->mod_provider = &table_;
  m_->launch_state = 2;  // PLAY pressed and announced: the launch is due
  // The failed commit stops the launch. The provider's text reaches the status line and PLAY can
  // be pressed again.
  launch_step(m_.get());
  EXPECT_EQ(m_->launch_state, 0) << "back to idle";
  EXPECT_EQ(m_->exit_request, 0);
  EXPECT_STREQ(m_->mod_status, "plan conflicts: a vs b");
}

// ---- Links ----

std::vector<std::string> g_opened;

TEST_F(ModUi, OnlyWebLinksAreOpened) {
  // Records the address instead of starting a browser. The 0 it returns counts as success for
  // open_mod_link.
  mod_set_url_opener([](const char* url) {
    g_opened.push_back(url);
    return 0;
  });
  g_opened.clear();
  // Refused are other schemes in either case, a bare "http:" without an address and the empty
  // text. The scheme check ignores case, as the accepted "HTTPS" address below shows.
  for (const char* url : {"file:///home/u/.local/share/applications/evil.desktop", "javascript:alert(1)",
                          "FILE:///tmp/x.sh", "http:", "", "ftp://x/y"}) {
    EXPECT_FALSE(mod_link_allowed(url)) << url;
    EXPECT_FALSE(open_mod_link(url));
  }
  EXPECT_TRUE(g_opened.empty());
  EXPECT_TRUE(open_mod_link("HTTPS://example.org/a"));
  EXPECT_EQ(g_opened.size(), 1u);

  // On screen: a non-web link is plain text and a click on it opens nothing.
  g_opened.clear();
  // The links are given in the order Bob, Ann, while the author text names Ann first. The pieces
  // must be drawn in the order of the text.
  TessilLauncherCModLink links[2] = {};
  std::snprintf(links[0].name, sizeof links[0].name, "Bob");
  std::snprintf(links[0].url, sizeof links[0].url, "file:///tmp/run.desktop");
  std::snprintf(links[1].name, sizeof links[1].name, "Ann");
  std::snprintf(links[1].url, sizeof links[1].url, "https://ann.example");
  auto draw = [&] { draw_linkified_mod_author("Ann and Bob", links, 2, &theme_); };
  frame(draw);
  std::vector<std::string> order;
  for (const auto& s : seen_) order.push_back(s.text);
  EXPECT_EQ(order, (std::vector<std::string>{"by: ", "Ann", " and ", "Bob"}));
  // Both positions are taken before the first click, as click() draws new frames and refills
  // seen_.
  const ImVec2 bob = at("Bob"), ann = at("Ann");
  click(bob, draw);
  EXPECT_TRUE(g_opened.empty());
  click(ann, draw);
  EXPECT_EQ(g_opened, std::vector<std::string>{"https://ann.example"});
  mod_set_url_opener(nullptr);
}

// ---- Packages screen ----

TEST(ModSearch, WholeQueryAsOneCaseFoldedRun) {
  TessilLauncherCModPackage p = package("x.y", "Widescreen", "1.0.0", "Uses pgxp vertices");
  // Case is ignored on both sides, and the match here comes from the description.
  EXPECT_TRUE(mod_text_matches("PGXP", &p));
  EXPECT_TRUE(mod_text_matches("", &p));
  // The query runs from the end of the name into the id, so the fields are joined by a blank and
  // searched as one text.
  EXPECT_TRUE(mod_text_matches("screen x.y", &p));
  EXPECT_FALSE(mod_text_matches("widescreen pgxp", &p)) << "no word splitting";
}

TEST_F(ModUi, PackagesListSearchSettingsGroupsAndVersions) {
  // The pgxp package belongs to a settings page and is left out of this list. Selection 0 pointed
  // at it and so moves on to index 1.
  fake_.packages = {package("psx.enhancement.pgxp", "Settings Pkg"), package("a", "Alpha", "2.0.0"),
                    package("b", "Beta", "1.0.0", "pgxp helper")};
  m_->mod_package_selected = 0;
  auto draw = [&] { draw_mod_packages(m_.get(), &theme_); };
  frame(draw);
  // A list row is the name and the version joined by a line break. The details show the name
  // alone, so the two can be told apart.
  EXPECT_FALSE(shown("Settings Pkg\n1.0.0"));
  EXPECT_FALSE(shown("Settings Pkg"));
  EXPECT_EQ(m_->mod_package_selected, 1) << "the first listed package";
  // Beta matches through its description. Alpha loses its row, but a search does not change the
  // selection, so its details remain.
  std::snprintf(m_->mod_search, sizeof m_->mod_search, "PGXP");
  frame(draw);
  EXPECT_TRUE(shown("Beta\n1.0.0")) << "feature mode: rows carry no enabled tag";
  EXPECT_FALSE(shown("Alpha\n2.0.0"));
  EXPECT_TRUE(shown("Alpha")) << "the selected package's details stay";
  EXPECT_EQ(m_->mod_package_selected, 1);
  EXPECT_EQ(count("2.0.0"), 1) << "one version: no version combo";
  // With two versions a combo is offered as well, and the selected version appears once in the
  // details and once in the combo.
  fake_.versions = {"2.0.0", "1.0.0"};
  frame(draw);
  EXPECT_EQ(count("2.0.0"), 2) << "the combo previews the version";
}

TEST_F(ModUi, RemovingSelectsTheOneAbove) {
  fake_.packages = {package("p0", "P0"), package("p1", "P1"), package("p2", "P2"), package("p3", "P3")};
  m_->mod_package_selected = 3;
  auto draw = [&] { draw_mod_packages(m_.get(), &theme_); };
  frame(draw);
  // On the page there is one Remove button. It opens the question and removes nothing yet.
  click(at("Remove"), draw);
  frame(draw);  // the auto-sized modal is measured on its first frame
  // The hook receives the text as it is looked up, before the name and version are filled in, so
  // the placeholders are still there.
  EXPECT_TRUE(shown("Remove %s %s from this installation?"));
  click(at("Remove"), draw);  // the modal's button is the last one asked for
  EXPECT_EQ(fake_.log, std::vector<std::string>{"remove p3 1.0.0"});
  // The last package, index 3, was removed, so the selection goes to index 2.
  EXPECT_EQ(m_->mod_package_selected, 2);
}

TEST_F(ModUi, InstallThroughThePicker) {
  auto draw = [&] { draw_mod_packages(m_.get(), &theme_); };
  frame(draw);
  EXPECT_TRUE(shown("No matching packages."));
  answers_ = {"/dl/new.dazovo"};
  click(at("Install"), draw);
  ASSERT_EQ(picks_.size(), 1u);
  // By default the picker offers the two package extensions. When package_extension is set, as at
  // the end of this test, that one replaces both.
  EXPECT_EQ(picks_[0], "0 Install Mod Package *.dazovo;*.zip;") << "the store reads a package as a ZIP archive";
  EXPECT_EQ(fake_.log, std::vector<std::string>{"install /dl/new.dazovo"});
  EXPECT_STREQ(m_->mod_status, "Package installed. Changes apply when you press PLAY.");
  table_.install = [](void*, const char*) -> int32_t { return 0; };
  answers_ = {"/dl/bad.dazovo"};
  click(at("Install"), draw);
  EXPECT_STREQ(m_->mod_status, "The mod operation failed.");
  // A provider that names its own package kind is asked for that kind of file.
  table_.package_extension = ".zmod";
  // No answer is queued, so the picker is cancelled. Its logged patterns are all that matters
  // here.
  answers_ = {};
  click(at("Install"), draw);
  ASSERT_EQ(picks_.size(), 3u);
  EXPECT_EQ(picks_[2], "0 Install Mod Package *.zmod;");
}

TEST_F(ModUi, PackagesWithoutFeaturesCarryTheirOwnSwitchAndOptions) {
  std::vector<std::string> log;
  // A lambda used as a C callback cannot capture, so it reaches the local log through this static
  // pointer.
  static std::vector<std::string>* s_log;
  s_log = &log;
  table_.feature_count = nullptr;  // a provider without features: packages are switched and set here
  table_.enable = [](void*, const char* id, int32_t on) -> int32_t {
    s_log->push_back("enable " + S(id) + " " + std::to_string(on));
    return 1;
  };
  table_.set_option = [](void*, const char* id, const char* key, const char* value) -> int32_t {
    s_log->push_back("option " + S(id) + " " + S(key) + "=" + S(value));
    return 1;
  };
  fake_.packages = {package("a", "Alpha")};
  fake_.packages[0].enabled = 1;
  fake_.packages[0].option_count = 2;
  // "gain" has no group and "mix" is put under "Audio", so one header is expected and none for the
  // options above it.
  fake_.options = {option("gain", 0, "false"), option("mix", 0, "true")};
  std::snprintf(fake_.options[1].group, sizeof fake_.options[1].group, "Audio");
  std::snprintf(fake_.options[1].description, sizeof fake_.options[1].description, "stereo mixing");
  auto draw = [&] { draw_mods_view(m_.get(), &theme_); };
  frame(draw);
  EXPECT_FALSE(shown("Features")) << "no page choice without features";
  // Without features a package has its own switch, so its row carries the enabled tag that is
  // absent in feature mode.
  EXPECT_TRUE(shown("Alpha\n1.0.0  [enabled]"));
  EXPECT_TRUE(shown("Audio"));
  EXPECT_FALSE(shown("General")) << "options without a group at the top get no header";
  click(at("Enabled"), draw);
  click(at("Label gain"), draw);
  EXPECT_EQ(log, (std::vector<std::string>{"enable a 0", "option a gain=true"}));
  // The search also filters the options, by description and without regard to case: "stereo
  // mixing" keeps "mix" and "gain" disappears.
  std::snprintf(m_->mod_search, sizeof m_->mod_search, "STEREO");
  frame(draw);
  EXPECT_TRUE(shown("Label mix"));
  EXPECT_FALSE(shown("Label gain"));
}

// ---- Features screen ----

TEST(ModFeatureOrder, GroupLabelPackageThenId) {
  // The input is in reverse of the expected order. The empty group comes first, then for equal
  // groups and labels p1 goes before p2, and within p1 the id "a" goes before "b".
  std::vector<ModFeatureListItem> list = {
      {0, feature("p2", "a", "Same", "G")}, {1, feature("p1", "b", "Same", "G")},
      {2, feature("p1", "a", "Same", "G")}, {3, feature("p0", "z", "Zed", "")},
  };
  std::stable_sort(list.begin(), list.end(), mod_feature_less);
  std::vector<int> order;
  for (const auto& i : list) order.push_back(i.index);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(ModUi, FeaturesScreenSearchSelectionAndGroups) {
  fake_.features = {feature("p", "f1", "Smooth", "Video"), feature("p", "f2", "Loud", ""),
                    feature("p", "f3", "Fancy", "Video")};
  // Channel 1 marks an experimental feature. It brings up the warning text, and the search word
  // "experimental" finds it although none of its own texts contain that word.
  fake_.features[2].channel = 1;
  // Index 7 does not exist among three features and ends up as 2, the last valid index.
  m_->mod_feature_selected = 7;
  auto draw = [&] { draw_mod_features(m_.get(), &theme_); };
  frame(draw);
  EXPECT_EQ(m_->mod_feature_selected, 2);
  EXPECT_TRUE(shown("General"));
  EXPECT_TRUE(shown("Video"));
  EXPECT_TRUE(shown("Works, but has not been validated on this game. Expect rough edges, and turn it off if "
                    "something looks wrong."));
  std::snprintf(m_->mod_search, sizeof m_->mod_search, "experimental");
  frame(draw);
  EXPECT_TRUE(shown("Fancy"));
  EXPECT_FALSE(shown("Smooth"));
  EXPECT_FALSE(shown("Loud"));
  // The list becomes empty but the selection stays, so clearing the search brings the player back
  // to the same feature.
  std::snprintf(m_->mod_search, sizeof m_->mod_search, "nothing like this");
  frame(draw);
  EXPECT_TRUE(shown("No matching features."));
  EXPECT_EQ(m_->mod_feature_selected, 2) << "a search never moves a listed selection";
}

TEST_F(ModUi, DisableAllRollsBackAndSparesSettingsAndConcealed) {
  // Covers a settings package, a hidden feature, one that is already off and three plain ones that
  // are on. Just those that are on and in reach should be switched.
  fake_.features = {feature("psx.feature.rewind", "rw", "Rewind", "", 1), feature("p", "hidden", "Hidden", "", 1),
                    feature("p", "a", "A", "", 1), feature("p", "off", "Off", "", 0),
                    feature("p", "b", "B", "", 1), feature("p", "c", "C", "", 1)};
  fake_.features[1].hidden = 1;
  table_.hide_hidden_features = 1;
  // Call 0 turns "a" off and call 1, for "b", fails. Call 2 turns "a" on again to restore the old
  // state, and "c" is never tried.
  fake_.fail_enable_call = 1;
  fake_.error = "b is required by c";
  mod_disable_all(m_.get());
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"enable p/a 0", "enable p/b 0", "enable p/a 1"}));
  EXPECT_STREQ(m_->mod_status, "b is required by c");
  EXPECT_EQ(fake_.features[2].enabled, 1);

  fake_.log.clear();
  // The call counter never equals -1, so no call fails from here on.
  fake_.fail_enable_call = -1;
  // When the provider does not conceal hidden features, the hidden one is switched off along with
  // the rest.
  table_.hide_hidden_features = 0;
  mod_disable_all(m_.get());
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"enable p/hidden 0", "enable p/a 0", "enable p/b 0",
                                                 "enable p/c 0"}));
  EXPECT_STREQ(m_->mod_status, "All mod features disabled. Changes apply on PLAY.");
  EXPECT_EQ(fake_.features[0].enabled, 1) << "settings-page packages are left alone";
}

TEST_F(ModUi, QuickModsOrderFilterAndLock) {
  fake_.features = {feature("psx.runtime.settings", "s", "Runtime", "", 0), feature("p", "z", "Zeta", "", 0),
                    feature("p", "a", "Alpha", "", 0), feature("p", "n", "NotQuick", "", 0)};
  // The first three are marked quick. Runtime is still left out because its package belongs to the
  // settings pages, and NotQuick lacks the mark.
  for (int i = 0; i < 3; ++i) fake_.features[i].quick = 1;
  auto draw = [&] { draw_quick_mods(m_.get(), &theme_); };
  frame(draw);
  std::vector<std::string> names;
  // Collects the known names in drawing order, which shows both what was left out and the sorting:
  // Alpha before Zeta, the reverse of the provider's order.
  for (const auto& s : seen_) {
    if (s.text == "Runtime" || s.text == "Zeta" || s.text == "Alpha" || s.text == "NotQuick") names.push_back(s.text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta"}));
  click(at("Alpha"), draw);
  EXPECT_EQ(fake_.log, std::vector<std::string>{"enable p/a 1"}) << "the label toggles like the box";

  fake_.log.clear();
  m_->job_running = 1;
  frame(draw);
  click(at("Zeta"), draw);
  EXPECT_TRUE(fake_.log.empty()) << "disabled while a set-up job runs";
  // The lock holds in change_mod_feature as well as in the drawn control. A direct call is refused
  // before the provider is asked.
  EXPECT_FALSE(change_mod_feature(m_.get(), &fake_.features[1], true));
  EXPECT_STREQ(m_->mod_status, "The mod operation failed.");
  EXPECT_TRUE(fake_.log.empty());
}

TEST_F(ModUi, SavePanelCarriesTheQuickModsCellWhenTheGameAsks) {
  fake_.features = {feature("p", "a", "Big Heads", "", 0)};
  fake_.features[0].quick = 1;
  profile_.memcard_tab_kind = 2;
  // The save panel lays out its memory cards with or without tabs, and the extra cell has to
  // appear in both.
  for (int tabs : {0, 1}) {
    profile_.memcard_tabs = tabs;
    // quick_mods_offered decides: with 0 the cell is absent although a quick feature exists.
    m_->quick_mods_offered = 0;
    frame([&] { panel_save_draw(m_.get(), &theme_); });
    EXPECT_FALSE(shown("Quick Mods")) << tabs;
    m_->quick_mods_offered = 1;
    frame([&] { panel_save_draw(m_.get(), &theme_); });
    EXPECT_TRUE(shown("Quick Mods")) << tabs;
    EXPECT_TRUE(shown("Big Heads")) << tabs;
  }
}

TEST_F(ModUi, PackageGroupLockedWhileAJobRuns) {
  // This package is kept off the ordinary mod lists, so its options are drawn by psx_package_group
  // instead.
  fake_.features = {feature("psx.enhancement.pgxp", "pgxp", "PGXP", "", 1)};
  fake_.options = {option("flag", 0, "false")};
  fake_.features[0].option_count = 1;
  auto draw = [&] { psx_package_group(m_.get(), "psx.enhancement.pgxp"); };
  frame(draw);
  EXPECT_TRUE(shown("CPU/culling add-on"));
  click(at("Label flag"), draw);
  EXPECT_EQ(fake_.log, std::vector<std::string>{"set psx.enhancement.pgxp/pgxp flag=true"});
  fake_.log.clear();
  m_->job_running = 1;
  // The position comes from the last unlocked frame, and the click is then drawn with the job
  // running, so the option must not be sent.
  click(at("Label flag"), draw);
  EXPECT_TRUE(fake_.log.empty());
}

// ---- End to end with the real mod runtime ----

TEST_F(ModUi, RealRuntimeInstallsFromThePackagesScreenAndSavesAFeatureSwitch) {
  cvx_test::TempDir dir;
  const fs::path root = dir / "mods";
  fs::create_directories(root);
  std::string error;
  // The folder must exist and the runtime must be initialized before its provider is fetched
  // further down.
  ASSERT_TRUE(CorvantixV4::mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
  fs::create_directories(dir / "pkg");
  // A small manifest: one package for the same game id that the runtime was given, with one
  // feature that can be switched.
  cvx_test::write_text(dir / "pkg/manifest.toml",
                       "format_version = 14\nid = \"e2e.pkg\"\nversion = \"1.0.0\"\nname = \"End To End\"\n\n"
                       "[[target]]\ngame_id = \"GAME\"\n\n[[feature]]\nid = \"main\"\nname = \"Main Switch\"\n");
  // Zipping from inside the folder puts manifest.toml at the top of the archive. The test needs
  // the zip program to be installed.
  ASSERT_EQ(cvx_test::run_command("cd '" + (dir / "pkg").string() + "' && zip -q -r '" +
                                  (dir / "e2e.dazovo").string() + "' ."),
            0);
  // From here on the runtime answers and no longer the fake table. The file picker is still the
  // scripted one.
  m_->mod_provider = mod_runtime_launcher_provider();
  m_->mod_show_packages = 1;
  auto draw = [&] { draw_mods_view(m_.get(), &theme_); };
  frame(draw);
  answers_ = {(dir / "e2e.dazovo").string()};
  click(at("Install"), draw);
  EXPECT_STREQ(m_->mod_status, "Package installed. Changes apply when you press PLAY.");
  EXPECT_TRUE(shown("End To End"));

  // Changes from the packages page to the features page of the same view.
  m_->mod_show_packages = 0;
  frame(draw);
  frame(draw);
  // The feature's checkbox starts its row, at the left edge of the list under the group header.
  // (the list's header is the first "General"; the details name the group again)
  float list_x = -1;
  // Takes the first "General" only, since a later one would give the x position of the details
  // pane.
  for (const auto& s : seen_) {
    if (s.text == "General" && list_x < 0) list_x = s.at.x;
  }
  // A feature row shows the feature's name and, below it, the name of its package.
  const ImVec2 row = at("Main Switch\nEnd To End");
  click(ImVec2(list_x + 6, row.y + 2), draw);
  // A failed switch would have put its error here, so the old message shows that the switch went
  // through.
  EXPECT_STREQ(m_->mod_status, "Package installed. Changes apply when you press PLAY.") << "no failure";
  const fs::path state = root / "state.toml";
  ASSERT_TRUE(fs::exists(state));
  std::string out;
  // The saved file is read by Python's own TOML parser, independently of the launcher's code.
  // end='' leaves out the line break, so the output can be compared as it is.
  cvx_test::run_command("python3 -c \"import tomllib,sys; t=tomllib.load(open(sys.argv[1],'rb')); "
                        "print([(f['package_id'], f['id'], f['enabled']) for f in t.get('feature', [])], end='')\" '" +
                            state.string() + "'",
                        &out);
  EXPECT_EQ(out, "[('e2e.pkg', 'main', True)]");
}

// ---- Load failures, notices, camera controls, diagnostics and content imports ----

TessilLauncherCModLoadFailure load_failure(const char* name, const char* path, const char* message) {
  TessilLauncherCModLoadFailure f{};
  std::snprintf(f.name, sizeof f.name, "%s", name);
  std::snprintf(f.path, sizeof f.path, "%s", path);
  std::snprintf(f.message, sizeof f.message, "%s", message);
  return f;
}

TEST_F(ModUi, FailedPackagesHeadTheModsView) {
  fake_.packages = {package("ok.pkg", "Fine")};
  m_->mod_show_packages = 1;
  auto draw = [&] { draw_mods_view(m_.get(), &theme_); };
  frame(draw);
  // The texts are seen as they are looked up, with %d unfilled, which lets the test tell the
  // singular from the plural.
  EXPECT_FALSE(shown("%d mod package could not be loaded"));
  EXPECT_FALSE(shown("%d mod packages could not be loaded"));

  fake_.load_failures = {load_failure("bad.pkg 1.0.0", "/mods/installed/bad.pkg/1.0.0", "missing id")};
  frame(draw);
  EXPECT_TRUE(shown("%d mod package could not be loaded"));
  EXPECT_TRUE(shown("These are not installed. Fix each as its message says (its manifest, or who may change its files) and restart; modplan-dump --mods-root <the mods folder> names the same reasons."));
  EXPECT_TRUE(shown("bad.pkg 1.0.0"));
  EXPECT_TRUE(shown("missing id"));

  // No name: the folder stands in; no message: nothing below it.
  fake_.load_failures.push_back(load_failure("", "/mods/installed/x", ""));
  frame(draw);
  EXPECT_TRUE(shown("%d mod packages could not be loaded"));
  EXPECT_TRUE(shown("/mods/installed/x"));
  EXPECT_TRUE(shown("Fine")) << "the packages page still follows";

  // A provider without the two slots shows no header.
  table_.load_failure_count = nullptr;
  frame(draw);
  EXPECT_FALSE(shown("%d mod packages could not be loaded"));
}

TEST_F(ModUi, PackageNoticeOnlyWhenFlagged) {
  fake_.packages = {package("a.pkg", "Alpha"), package("b.pkg", "Beta")};
  // Both packages carry a notice text but only Alpha has the flag set, and just Alpha's text may
  // be drawn.
  std::snprintf(fake_.packages[0].notice, sizeof fake_.packages[0].notice, "Needs the 1.1 disc");
  fake_.packages[0].has_notice = 1;
  std::snprintf(fake_.packages[1].notice, sizeof fake_.packages[1].notice, "Stale text");
  frame([&] { draw_mod_packages(m_.get(), &theme_); });
  EXPECT_TRUE(shown("Needs the 1.1 disc"));
  EXPECT_FALSE(shown("Stale text"));
}

TEST_F(ModUi, CameraControlsAndValidationInFeatureDetails) {
  fake_.features = {feature("pkg", "cam", "Free Camera", "", 1)};
  // camera_input brings up the camera section in the details. The button to the bindings is
  // offered while the feature is on, and a hint is shown while it is off.
  fake_.features[0].camera_input = 1;
  TessilLauncherCModDiagnostic d{};
  d.severity = 2;
  std::snprintf(d.resource, sizeof d.resource, "requirement:other.pkg/f");
  std::snprintf(d.message, sizeof d.message, "Needs Other");
  fake_.diagnostics = {d};
  auto draw = [&] { draw_mod_features(m_.get(), &theme_); };
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("3D camera controls"));
  EXPECT_TRUE(shown("Validation"));
  EXPECT_TRUE(shown("Needs Other"));
  EXPECT_TRUE(shown("Resource: %s"));
  EXPECT_FALSE(shown("Enable this feature to expose its camera bindings on the Controller page."));
  // Another seat is chosen first, so the 0 after the click shows that the button resets it.
  m_->config_seat = 3;
  click(at("Review Camera Bindings"), draw);
  EXPECT_EQ(m_->view, 2) << "the controller configuration";
  EXPECT_EQ(m_->config_seat, 0) << "of player 1";

  fake_.features[0].enabled = 0;
  // A diagnostic without a resource shows its message but no resource line.
  fake_.diagnostics[0].resource[0] = '\0';
  frame(draw);
  EXPECT_TRUE(shown("Enable this feature to expose its camera bindings on the Controller page."));
  EXPECT_FALSE(shown("Review Camera Bindings"));
  EXPECT_FALSE(shown("Resource: %s"));

  fake_.features[0].camera_input = 0;
  frame(draw);
  EXPECT_FALSE(shown("3D camera controls"));
}

// The import callback is a plain function, so it reaches the test's local list through this
// pointer.
std::vector<std::string>* g_imports = nullptr;  // appended by the worker; read after the poll

int32_t logging_import(void*, const char* feature, const char* resource, const char* third, const char* source,
                       const char* game, TessilLauncherCModProgressFn, void*, char*, int32_t) {
  // The third argument turns out to be the package id, as the expected entry "feat snd pkg ..."
  // shows.
  g_imports->push_back(S(feature) + " " + S(resource) + " " + S(third) + " " + S(source) + " " + S(game));
  return 1;
}

TEST_F(ModUi, ImportOnPickHandsTheFileToTheWorker) {
  std::vector<std::string> imports;
  g_imports = &imports;
  fake_.resources = {resource("snd", "Soundtrack disc", "file", 1), resource("b", "Pack folder", "directory", 1)};
  // The file is marked to be imported as soon as it is picked. This takes effect only together
  // with the provider's import slot, which is filled in the next line.
  fake_.resources[0].import_on_pick = 1;
  table_.feature_resource_import = logging_import;
  answers_ = {"/d/music.bin"};
  prompt_missing_mod_resources(m_.get(), "pkg", "feat", 0);
  ASSERT_EQ(picks_.size(), 1u) << "an import is not stored yet: the chain stops";
  EXPECT_TRUE(fake_.log.empty()) << "no path is set for an imported resource";
  EXPECT_EQ(m_->job_running, 1);
  EXPECT_STREQ(m_->job_title, "Importing game content");
  EXPECT_STREQ(m_->mod_status, "");
  // Picking the file only prepared the job. This call starts the work, and polling then collects
  // the result on the test thread.
  launcher_model_start_pending_mod_import(m_.get());
  // The limit of 5000 polls with a pause of about a millisecond makes a stuck worker fail the test
  // instead of hanging it.
  for (int i = 0; i < 5000 && m_->job_running; ++i) {
    launcher_model_poll_prepare_disc(m_.get());
    if (m_->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(m_->job_running, 0);
  // Read after job_running has gone back to 0, when the worker no longer writes to the list. The
  // last field is the loaded game's path.
  EXPECT_EQ(imports, (std::vector<std::string>{"feat snd pkg /d/music.bin /discs/game.cue"}));
  EXPECT_STREQ(m_->mod_status, "Content imported. Changes apply on PLAY.");

  // Without the provider's import slot the flag is ignored: the path is stored as usual.
  table_.feature_resource_import = nullptr;
  // Now the path is stored at once, so the chain goes on to the folder. The empty answer cancels
  // that second picker.
  answers_ = {"/d/music.bin", ""};
  prompt_missing_mod_resources(m_.get(), "pkg", "feat", 0);
  EXPECT_EQ(fake_.log, (std::vector<std::string>{"path snd=/d/music.bin"}));
  EXPECT_EQ(m_->job_running, 0);
  // The list is local to this test, so the pointer must not outlive it.
  g_imports = nullptr;
}

TEST_F(ModUi, RealRuntimeListsPackagesItCouldNotLoad) {
  cvx_test::TempDir dir;
  // A mods folder deep enough that the reason, naming it, is longer than 512 bytes: it reaches the
  // view whole (a reason cut mid-command tells the player a wrong command).
  const fs::path root = dir / std::string(200, 'a') / std::string(200, 'b') / std::string(200, 'c') / "mods";
  fs::create_directories(root / "installed/broken.pkg/2.0.0");
  // The array after "id =" is never closed, so this is not valid TOML and the package cannot be
  // read.
  cvx_test::write_text(root / "installed/broken.pkg/2.0.0/manifest.toml", "format_version = 14\nid = [\n");
  std::string error;
  // One broken package does not stop the start: initialization succeeds and the problem is
  // reported as a load failure.
  ASSERT_TRUE(CorvantixV4::mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
  const TessilLauncherCModProvider* p = mod_runtime_launcher_provider();
  ASSERT_TRUE(p->load_failure_count && p->load_failure_get);
  ASSERT_EQ(p->load_failure_count(p->user), 1);
  TessilLauncherCModLoadFailure f{};
  ASSERT_EQ(p->load_failure_get(p->user, 0, &f), 1);
  // The manifest gave no usable id or version, so the name matches the two folder names, package
  // and version.
  EXPECT_STREQ(f.name, "broken.pkg 2.0.0");
  EXPECT_EQ(fs::path(f.path), root / "installed/broken.pkg/2.0.0");
  EXPECT_NE(f.message[0], '\0');
  // Copied because the record is passed to the provider again below.
  const std::string message = f.message;
  EXPECT_GT(message.size(), 600u) << message;
  EXPECT_NE(message.find((root / "installed/broken.pkg/2.0.0").string()), std::string::npos) << message;
  // There is one failure, so index 1 is past the end and the getter returns 0.
  EXPECT_EQ(p->load_failure_get(p->user, 1, &f), 0);
  // The model's field takes a pointer to a non-const table, while the runtime hands out a const
  // one.
  m_->mod_provider = const_cast<TessilLauncherCModProvider*>(p);
  frame([&] { draw_mods_view(m_.get(), &theme_); });
  EXPECT_TRUE(shown("%d mod package could not be loaded"));
  EXPECT_TRUE(shown("broken.pkg 2.0.0"));
}

}  // namespace
