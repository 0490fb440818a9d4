// The Lobby view, its snapshot, seat rows, mod files, settings and mods modals and its footer,
// drawn headless against the fake netplay table (ImGui's clock is the clock), and the null-table
// case in which none of them draws or calls anything.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "osd/launcher_theme.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/launcher_widgets.h"
#include "launcher_ui/netplay_lobby.h"
#include "launcher_ui/netplay_moderation.h"
#include "launcher_ui/netplay_screens.h"
#include "launcher_ui/pick_requests.h"
#include "netplay_fake_table.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;
using cvx::test::FakeNetplay;

namespace {

// A mod provider with features and the resources (files) each feature needs.
struct FakeMods {
  // The tests edit this vector between frames. The table's lambdas read it live, so a changed or
  // cleared feature is what the next frame sees.
  std::vector<TessilLauncherCModFeature> features;
  std::map<std::string, std::vector<TessilLauncherCModResource>> resources;  // "package/feature"
  std::vector<std::string> log;
  // What feature_enable returns. Zero stands for a refused change, which the modal must report and
  // must not announce to the lobby.
  int32_t enable_answer = 1;

  // Zeroes the C struct before filling it, so fields not set here, such as a path, read as empty.
  // snprintf cuts a long id or label to its array and still terminates it.
  static TessilLauncherCModResource file(const char* id, const char* label, bool required, bool ready) {
    TessilLauncherCModResource r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    r.required = required;
    r.ready = ready;
    return r;
  }
  static TessilLauncherCModFeature feature(const char* package, const char* id, const char* name, bool enabled) {
    TessilLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
    std::snprintf(f.id, sizeof f.id, "%s", id);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    f.enabled = enabled;
    return f;
  }
  // Builds the C callback table over this object. The lambdas capture nothing, so they convert to
  // plain function pointers, and they find the object through `user`. The FakeMods must therefore
  // stay at its address while a table made from it is in use. Slots not assigned below stay null
  // from the memset.
  TessilLauncherCModProvider table() {
    TessilLauncherCModProvider t;
    std::memset(&t, 0, sizeof t);
    t.user = this;
    t.feature_count = [](void* u) -> int32_t { return static_cast<int32_t>(me(u)->features.size()); };
    t.feature_get = [](void* u, int32_t i, TessilLauncherCModFeature* out) -> int32_t {
      if (i < 0 || i >= static_cast<int32_t>(me(u)->features.size())) return 0;
      *out = me(u)->features[static_cast<size_t>(i)];
      return 1;
    };
    // Records the request and returns the prepared answer, but leaves the feature's `enabled` flag
    // alone. A test that needs the switched state on the next click has to set that flag itself.
    t.feature_enable = [](void* u, const char* p, const char* f, int32_t on) -> int32_t {
      me(u)->log.push_back(std::string("enable ") + p + "/" + f + " " + std::to_string(on));
      return me(u)->enable_answer;
    };
    // Logs which resource was set but leaves out the path, so expectations do not depend on where
    // a file lies.
    t.feature_resource_set_path = [](void* u, const char* p, const char* f, const char* id, const char* path) -> int32_t {
      me(u)->log.push_back(std::string("set_path ") + p + "/" + f + " " + id);
      return 1;
    };
    // Uses find rather than operator[], so asking about an unknown feature reports zero files and
    // adds no empty entry to the map.
    t.feature_resource_count = [](void* u, const char* p, const char* f) -> int32_t {
      auto it = me(u)->resources.find(std::string(p) + "/" + f);
      return it == me(u)->resources.end() ? 0 : static_cast<int32_t>(it->second.size());
    };
    t.feature_resource_get = [](void* u, const char* p, const char* f, int32_t i,
                                TessilLauncherCModResource* out) -> int32_t {
      auto it = me(u)->resources.find(std::string(p) + "/" + f);
      if (it == me(u)->resources.end() || i < 0 || i >= static_cast<int32_t>(it->second.size())) return 0;
      *out = it->second[static_cast<size_t>(i)];
      return 1;
    };
    return t;
  }
  static FakeMods* me(void* u) { return static_cast<FakeMods*>(u); }
};

// One row of the host's mod plan. `features` is a comma-separated list of feature ids and `status`
// is free text that the row can show. The version is fixed at "1.0", and the texts expected by the
// guest plan test start with it.
TessilLauncherCNetplayPlanMod plan_mod(const char* package, const char* name, bool installed, const char* features = "",
                                       const char* status = "") {
  TessilLauncherCNetplayPlanMod p;
  std::memset(&p, 0, sizeof p);
  std::snprintf(p.package_id, sizeof p.package_id, "%s", package);
  std::snprintf(p.name, sizeof p.name, "%s", name);
  std::snprintf(p.version, sizeof p.version, "%s", "1.0");
  std::snprintf(p.features, sizeof p.features, "%s", features);
  std::snprintf(p.status, sizeof p.status, "%s", status);
  p.installed = installed;
  return p;
}

// Fixture for the lobby views: a headless ImGui context, a zeroed model wired to a fake netplay
// table, and two records of what a frame produced. `seen` holds the source strings passed to the
// text hook together with the cursor position at that moment, and `drawn` holds the text ImGui
// logged after formatting. Tests change `fake`, `table` or `model`, run a frame, then read these
// records and the fake's call log.
class Lobby : public ::testing::Test {
protected:
  // Besides building the context and model, this resets the state that the lobby code keeps
  // outside the model. That state outlives a test in the same process, so without the resets a
  // dismissed prompt or an already pushed block list would carry over into the next test.
  void SetUp() override {
    cvx::test::headless_ui_open(&theme, ImVec2(1200, 800));
    model = cvx::test::zeroed_model();
    table = fake.table();
    // The model points at the fixture's own copy of the table, so a test can null one slot in
    // `table` and the next frame sees it without attaching anything again.
    model->netplay = &table;
    model->netplay_available = 1;
    model->netplay_mode = 2;
    model->view = 7;
    model->np_input_delay = 6;
    model->np_input_prediction = 10;
    model->np_rollback = 1;
    // The hook sees a string before its placeholders are filled in, which is why tests look for
    // texts such as "%s wants to swap seats with you." The fixture travels in ctx because a
    // capturing lambda could not become a plain function pointer.
    launcher_i18n_set_text_hook(
        [](const char* t, void* ctx) {
          auto* self = static_cast<Lobby*>(ctx);
          // The cursor position needs a current window, which exists only between NewFrame and the
          // end of the frame. A string looked up outside a frame is still recorded, at (0, 0).
          const bool in_frame = ImGui::GetCurrentContext() && ImGui::GetCurrentContext()->WithinFrameScope;
          self->seen.push_back({t, in_frame ? ImGui::GetCursorScreenPos() : ImVec2()});
        },
        this);
    // mkdtemp writes the generated name over the X characters, so the template has to be a
    // writable array and not a string literal.
    char tmpl[] = "/tmp/cvx_np_lobby_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // Points the moderation list at the new empty directory, so blocks set by one test are neither
    // read from nor written to a shared place.
    tessil_moderation_load(dir.c_str());
    np_push_blocks_reset_for_tests();
    lobby_files_reset_for_tests();
    lobby_screen_reset_for_tests();
    g_lobby_settings_synced = false;
    model->mod_status[0] = '\0';
  }
  void TearDown() override {
    cvx::test::headless_ui_close();
    std::system(("rm -rf '" + dir + "'").c_str());
  }
  // The local player can start the game (a selected, accepted game file).
  void can_launch(bool yes) {
    // Sets or clears both the loaded flag and the path, so the two agree in either state. The
    // zeroed model starts out as not able to launch.
    model->rom_loaded = yes;
    std::snprintf(model->rom_path, sizeof model->rom_path, "%s", yes ? "/games/ko.bin" : "");
    std::snprintf(model->rom_size_text, sizeof model->rom_size_text, "%s", "700 MB");
  }
  // Runs one complete ImGui frame with `draw` inside a single undecorated window at the origin.
  // Both records are replaced, so expectations after several frames describe the last one only. A
  // width of 0 means the full display width, 1200 here; the layout tests pass a smaller one.
  void frame(const std::function<void()>& draw, float width = 0) {
    seen.clear();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width > 0 ? width : ImGui::GetIO().DisplaySize.x, ImGui::GetIO().DisplaySize.y));
    ImGui::Begin("np", nullptr, ImGuiWindowFlags_NoDecoration);
    // Starts from an empty buffer so that `drawn` cannot contain text left by an earlier frame.
    GImGui->LogBuffer.clear();
    ImGui::LogToBuffer();
    draw();
    // The copy has to come before LogFinish, which empties the log buffer, and before End, which
    // finishes logging for a window that is not a child.
    drawn = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    ImGui::Render();
  }
  // A click takes three frames: hover, press, release. ImGui decides from state kept between
  // frames which item is hovered and which is held, so moving and pressing in one frame would not
  // be a reliable click. Afterwards the mouse stays at `at` with the button up, and `seen` and
  // `drawn` describe the release frame.
  void click(ImVec2 at, const std::function<void()>& draw, float width = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(draw, width);
    io.MouseDown[0] = true;
    frame(draw, width);
    io.MouseDown[0] = false;
    frame(draw, width);
  }
  // Compares whole source strings, before formatting. Use drew() for text with values filled in or
  // for a part of a line.
  bool shown(const std::string& t) const {
    for (const auto& s : seen)
      if (s.text == t) return true;
    return false;
  }
  bool drew(const std::string& t) const { return drawn.find(t) != std::string::npos; }
  // Gives a point to click on a text: 6 pixels right of and below the cursor position recorded for
  // it. The search runs from the end, so of two equal labels the one drawn later is chosen. A
  // missing text fails the test and returns a point outside the window, so the click that follows
  // hits nothing.
  ImVec2 at(const std::string& t) const {
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
      if (it->text == t) return ImVec2(it->at.x + 6, it->at.y + 6);
    ADD_FAILURE() << "not drawn: " << t;
    return ImVec2(-100, -100);
  }
  // The first occurrence with no offset, for comparing layout positions. at() instead takes the
  // last occurrence and moves inside it.
  ImVec2 pos(const std::string& t) const {
    for (const auto& s : seen)
      if (s.text == t) return s.at;
    ADD_FAILURE() << "not drawn: " << t;
    return ImVec2(-100, -100);
  }
  int count(const std::string& t) const {
    int n = 0;
    for (const auto& x : seen) n += x.text == t;
    return n;
  }
  // A child window by its own id (the part of the name after the last "/").
  static ImGuiWindow* child(const char* id) {
    // ImGui names a child window "parent/id_hash", so the part after the last slash is compared by
    // prefix only. Windows stay in the list after they stop being drawn, hence the check that the
    // window is active.
    for (ImGuiWindow* w : GImGui->Windows) {
      const char* own = std::strrchr(w->Name, '/');
      own = own ? own + 1 : w->Name;
      if (std::strncmp(own, id, std::strlen(id)) == 0 && w->Active) return w;
    }
    return nullptr;
  }
  // Takes the snapshot inside a frame, as the views do, and into a fresh LobbySnapshot, so a seat
  // left from an earlier call cannot hide a missing one.
  LobbySnapshot snapshot() {
    LobbySnapshot s;
    frame([&] { np_lobby_snapshot(model.get(), &table, &s); });
    return s;
  }
  void screen() { draw_lobby_screen(model.get(), theme); }

  struct Seen {
    std::string text;
    ImVec2 at;
  };
  std::vector<Seen> seen;
  std::string drawn;
  LauncherTheme theme{};
  FakeNetplay fake;
  // A separate copy of the callbacks. Assigning fake.table() to it again restores slots that a
  // test has set to null.
  TessilLauncherCNetplayCallbacks table{};
  std::unique_ptr<LauncherModel> model;
  std::string dir;
};

// ---- Without a table ----

TEST_F(Lobby, WithoutATableNothingIsDrawnAndNoSlotIsCalled) {
  // Netplay not available (this program): the fake table is attached but must never be called.
  model->netplay_available = 0;
  model->np_lobby_settings_open = 1;
  model->np_lobby_mods_open = 1;
  // The fake claims to be connected, so np_push_blocks would have a reason to call it if the
  // netplay_available check were missing.
  fake.answer["lobby_connected"] = 1;
  // Several frames, so something that starts only on a later frame would also be caught.
  for (int i = 0; i < 3; ++i) {
    frame([&] {
      screen();
      draw_lobby_footer(model.get(), theme, ImVec2(10, 700), 1000);
      np_push_blocks(model.get());
    });
    // gtest evaluates the streamed part only when the expectation fails, so front() is not called
    // on an empty vector.
    EXPECT_TRUE(seen.empty()) << seen.front().text;
    EXPECT_TRUE(drawn.empty()) << drawn;
  }
  EXPECT_TRUE(fake.log.empty()) << fake.log.front();
  // And with no table at all.
  model->netplay = nullptr;
  model->netplay_available = 1;
  frame([&] {
    screen();
    draw_lobby_footer(model.get(), theme, ImVec2(10, 700), 1000);
    np_push_blocks(model.get());
  });
  EXPECT_FALSE(shown("Leaving lobby…"));
  EXPECT_TRUE(drawn.empty());
  // A missing table must not be treated as a lobby that ended: the view stays at 7 and does not
  // change to 3, as it does after leaving.
  EXPECT_EQ(model->view, 7);
}

// ---- Snapshot ----

TEST_F(Lobby, SnapshotSeatCountsFromEverySource) {
  // The seat count comes from the table's room size, then the size cached in the model, then
  // `players`, held to the range 2 to 8. With sizes 0 and 0 and 4 players it is 4. A cached 1 with
  // 4 players gives 2, so a nonzero cache is used, and raised to 2, before `players` is looked at.
  // A reported 12 gives 8.
  struct Case {
    int room_size, cache, players, seats;
  } cases[] = {
      {0, 0, 0, 2}, {1, 0, 1, 2}, {12, 0, 0, 8}, {0, 1, 4, 2}, {0, 0, 4, 4}, {3, 0, 4, 3}, {0, 5, 2, 5},
  };
  for (const Case& c : cases) {
    fake.answer["lobby_room_size"] = c.room_size;
    model->np_room_size = c.cache;
    model->players = c.players;
    LobbySnapshot s = snapshot();
    EXPECT_EQ(s.seat_count, c.seats) << c.room_size << " " << c.cache << " " << c.players;
    // A plausible size is also written back to the cache, and unclamped: a reported 12 shows 8
    // seats but stores 12.
    if (c.room_size > 1) {
      EXPECT_EQ(model->np_room_size, c.room_size);
    }
  }
}

// Seven members are offered to a four-seat room. Slots 0 to 2 are seated, slot 3 has no name and
// stays open, and 8, -1 and the spectator in slot 5 fit no seat, so `seated` is 3. Writing slot 8
// or -1 into the seat array would go past its ends.
TEST_F(Lobby, SnapshotPlacesMembersAndCountsReadiness) {
  fake.answer["lobby_room_size"] = 4;
  auto host = FakeNetplay::member(0, "Hana");
  host.host = 1;  // not ready and needing files, but the host never counts
  host.mods_reported = 1;
  host.missing_files = 3;
  // Bo has the game but lacks files, so he counts as needing files and not as unready. Cy lacks
  // both and is in both counts, which gives not_ready 1 and needing_files 2.
  auto files_only = FakeNetplay::member(1, "Bo");
  files_only.game_ready = 1;
  files_only.mods_reported = 1;
  files_only.missing_files = 2;
  std::snprintf(files_only.missing_file_keys, sizeof files_only.missing_file_keys, "%s", "pk/f1");
  auto both = FakeNetplay::member(2, "Cy");
  both.mods_reported = 1;
  both.missing_files = 1;
  std::snprintf(both.missing_file_keys, sizeof both.missing_file_keys, "%s", "pk/f2");
  auto open = FakeNetplay::member(3, "");  // copied, but the seat stays open
  auto high = FakeNetplay::member(8, "Eight");
  auto low = FakeNetplay::member(-1, "Minus");
  auto stray_spectator = FakeNetplay::member(5, "Watcher");
  stray_spectator.spectator = 1;  // no spectator table in this room
  fake.members = {host, files_only, both, open, high, low, stray_spectator};
  LobbySnapshot s = snapshot();
  EXPECT_EQ(s.seat_count, 4);
  EXPECT_EQ(s.seated, 3);
  EXPECT_FALSE(s.seat_occupied[3]);
  EXPECT_EQ(s.spectator_count, 0);
  EXPECT_EQ(s.not_ready, 1);
  EXPECT_STREQ(s.not_ready_names, "Cy");
  EXPECT_EQ(s.needing_files, 2);
  // Without a mod provider a file's label is its feature id.
  EXPECT_STREQ(s.needing_files_text, "Bo (f1), Cy (f2)");
  // The model was given no game file, so the local player cannot launch, whatever the members
  // report.
  EXPECT_TRUE(s.cannot_launch);
  EXPECT_FALSE(s.is_host);

  // Without lobby_member_get every seat is open.
  table.lobby_member_get = nullptr;
  s = snapshot();
  EXPECT_EQ(s.seated, 0);
}

// A spectator's row is its slot minus the first spectator slot: slot 9 with first slot 8 is row 1,
// while slot 12 would be row 4 and is dropped, because the count of 6 is cut to 4 rows.
TEST_F(Lobby, SnapshotSpectatorTableAndLinkedConsoles) {
  fake.answer["lobby_room_size"] = 2;
  fake.answer["lobby_has_spectators"] = 1;
  fake.answer["lobby_spectator_count"] = 6;
  fake.answer["lobby_spectator_first_slot"] = 8;
  auto w = FakeNetplay::member(9, "Wen");
  w.spectator = 1;
  auto far = FakeNetplay::member(12, "Far");  // spectator seat 5 does not exist
  far.spectator = 1;
  fake.members = {w, far};
  LobbySnapshot s = snapshot();
  EXPECT_EQ(s.spectator_count, 4);
  EXPECT_TRUE(s.spectator_occupied[1]);
  EXPECT_STREQ(s.spectators[1].name, "Wen");
  // A first slot of 0 would make spectators overlap the player seats, and the snapshot then
  // reports no spectator table.
  fake.answer["lobby_spectator_first_slot"] = 0;
  s = snapshot();
  EXPECT_EQ(s.spectator_count, 0);

  // Linked consoles only count in rooms of more than 3 seats.
  fake.answer["lobby_room_kind"] = 1;
  fake.answer["lobby_linked_consoles"] = 1;
  for (int size : {2, 3, 4}) {
    fake.answer["lobby_room_size"] = size;
    EXPECT_EQ(snapshot().linked_consoles, size > 3) << size;
  }
  fake.answer["lobby_room_kind"] = 0;
  // The room size is still 4 from the loop. With room kind 0, the lobby_linked_consoles answer is
  // enough on its own.
  EXPECT_TRUE(snapshot().linked_consoles);
  table.lobby_room_kind = nullptr;
  table.lobby_linked_consoles = nullptr;
  EXPECT_FALSE(snapshot().linked_consoles);
}

// np_push_blocks runs every frame but should send the list only when a connection begins or when
// the list has changed. Each pair of pushes below stands for two frames, the second of which must
// send nothing.
TEST_F(Lobby, BlockedListPushedOncePerConnectionAndOnChange) {
  tessil_moderation_set("acc-1", "One", 2);
  auto push = [&] { np_push_blocks(model.get()); };
  push();  // disconnected
  EXPECT_EQ(fake.count("push_blocked_accounts"), 0);
  fake.answer["lobby_connected"] = 1;
  push();
  push();
  ASSERT_EQ(fake.pushed_blocks.size(), 1u);
  EXPECT_NE(fake.pushed_blocks[0].find("acc-1"), std::string::npos);
  tessil_moderation_set("acc-2", "Two", 2);
  push();
  push();
  ASSERT_EQ(fake.pushed_blocks.size(), 2u);
  EXPECT_NE(fake.pushed_blocks[1].find("acc-2"), std::string::npos);
  fake.answer["lobby_connected"] = 0;
  // This call while disconnected is what lets the function notice the drop. Switching the answer
  // to 0 and back with no call in between would look like one unbroken connection.
  push();
  fake.answer["lobby_connected"] = 1;
  push();
  EXPECT_EQ(fake.pushed_blocks.size(), 3u);  // a reconnect sends it again
}

// ---- Mod files ----

TEST_F(Lobby, MissingFilesAndLabels) {
  FakeMods mods;
  mods.resources["a/x"] = {FakeMods::file("r1", "Disc of Other", true, false), FakeMods::file("r2", "Optional", false, false),
                           FakeMods::file("r3", "Done", true, true)};
  // Files are merged by label, not by resource id: r9 has its own id but the same label as r1, so
  // the player is asked for that disc once.
  mods.resources["a/y"] = {FakeMods::file("r9", "Disc of Other", true, false)};  // same label: one entry
  mods.resources["b/z"] = {FakeMods::file("r5", "Cart", true, false)};
  TessilLauncherCModProvider provider = mods.table();
  model->mod_provider = &provider;
  // The empty item in "x,,y" is skipped. Of the files behind the plan, r2 is optional, r3 is
  // ready, r9 repeats a label and b is not installed, which leaves r1 alone.
  fake.plan = {plan_mod("a", "Alpha", true, "x,,y"), plan_mod("b", "Beta", false, "z")};  // b not installed
  auto list = lobby_local_missing_files(model.get(), &table);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].package_id, "a");
  EXPECT_EQ(list[0].feature_id, "x");
  EXPECT_EQ(list[0].mod_name, "Alpha");
  EXPECT_STREQ(list[0].resource.id, "r1");

  mods.resources["a/q"] = {};  // a feature without required files: its id is the label
  // Every required file of the feature, selected or not.
  EXPECT_EQ(lobby_files_labels(model.get(), "a/x;b;a/x"), "Disc of Other, Done");
  // Labels follow the order of the keys. The result includes Cart although the plan marks package
  // b as not installed, because the lookup goes by key and not by installed state.
  EXPECT_EQ(lobby_files_labels(model.get(), "a/q;b/z;a/y"), "q, Cart, Disc of Other");
  EXPECT_EQ(lobby_files_labels(model.get(), ""), "");
}

// The modal opens when the list of missing files grows, not whenever it is non-empty. Otherwise
// Later would be undone on the next frame.
TEST_F(Lobby, FilesModalOpensWhenTheListGrows) {
  FakeMods mods;
  mods.resources["a/x"] = {FakeMods::file("r1", "First", true, false)};
  TessilLauncherCModProvider provider = mods.table();
  model->mod_provider = &provider;
  fake.plan = {plan_mod("a", "Alpha", true, "x")};
  auto draw = [&] { draw_lobby_mod_files_popup(model.get(), theme, &table, false); };
  frame(draw);
  // The first frame may do no more than open the popup. The second one is checked, and it supplies
  // the position that at() clicks.
  frame(draw);
  EXPECT_TRUE(shown("Mod files needed"));
  EXPECT_EQ(count("Select file"), 1);
  click(at("Later"), draw);
  frame(draw);
  EXPECT_FALSE(shown("Select file"));
  // The same list keeps it closed; a second file opens it again.
  frame(draw);
  EXPECT_FALSE(shown("Select file"));
  // The plan is unchanged; only the provider reports one more file. The list is therefore worked
  // out anew while drawing, and its growth from one entry to two reopens the modal.
  mods.resources["a/x"].push_back(FakeMods::file("r2", "Second", true, false));
  frame(draw);
  frame(draw);
  EXPECT_EQ(count("Select file"), 2);
}

// ---- Seat rows ----

struct DropRoom {
  // A room for the drop rules: view 0 has four player seats from slot 0, view 1 has two spectator
  // rows from slot 8. The views point into this object's own arrays, so a copy would still refer
  // to the original; build a new one for each case.
  TessilLauncherCNetplayMember seats[8];
  bool occupied[8] = {};
  TessilLauncherCNetplayMember spectators[4];
  bool spectator_occupied[4] = {};
  LobbySeatView views[2];
  DropRoom() {
    // The member structs are plain C data without initialisers, so they are cleared by hand before
    // a seat is filled.
    std::memset(seats, 0, sizeof seats);
    std::memset(spectators, 0, sizeof spectators);
    views[0].members = seats;
    views[0].occupied = occupied;
    views[0].rows = 4;
    views[1].members = spectators;
    views[1].occupied = spectator_occupied;
    views[1].rows = 2;
    // A row's slot is first_slot plus the row, and its label is the prefix plus the row counted
    // from 1. Spectator row 0 is thus slot 8 and reads "S1", while player row 2 is slot 2 and
    // reads "P3".
    views[1].first_slot = 8;
    views[1].spectator = true;
    views[1].prefix = "S";
  }
  void seat(int i, const char* name, bool self = false, bool host = false) {
    seats[i] = FakeNetplay::member(i, name);
    seats[i].self = self;
    seats[i].host = host;
    occupied[i] = true;
  }
  // `i` is the spectator row; the member itself carries slot 8 + i and the spectator flag.
  void watch(int i, const char* name, bool self = false, bool host = false) {
    spectators[i] = FakeNetplay::member(8 + i, name);
    spectators[i].self = self;
    spectators[i].host = host;
    spectators[i].spectator = 1;
    spectator_occupied[i] = true;
  }
};

// What dropping a row on another does. A guest may drag only its own row: onto a free seat it asks
// for the seat, onto a taken one it asks for a swap. The host moves members directly. A drop that
// would put the host among the spectators is stopped before a request is sent unless
// lobby_host_may_spectate allows it, and that includes a spectator swapping into the host's seat.
TEST_F(Lobby, SeatDropRules) {
  struct Case {
    const char* what;
    bool local_host;
    int source_slot;
    int target_view, target_row;
    bool may_spectate, swap_slot;
    // Zero means the request was accepted and leaves the status line empty. A nonzero answer must
    // appear as a message, with its reason where one is known, as for 5 in the free seat case.
    int32_t answer;  // for the request or move
    const char* call;    // expected host call, "" none
    const char* status;  // expected status line
  } cases[] = {
      {"onto itself", false, 1, 0, 1, false, true, 0, "", ""},
      {"guest drags another's row", false, 2, 0, 3, false, true, 0, "", ""},
      {"guest spectator onto the host", false, 9, 0, 0, false, true, 0, "",
       "This room cannot run the match with the host in the spectator table."},
      {"guest spectator onto the host, may spectate", false, 9, 0, 0, true, true, 0, "lobby_request_swap 0", ""},
      {"guest onto taken row without swap", false, 1, 0, 2, false, false, 0, "", "P3 is taken."},
      {"guest onto taken row, refused", false, 1, 0, 2, false, true, 1, "lobby_request_swap 2",
       "Could not ask Cy to swap seats."},
      {"guest onto free seat", false, 1, 0, 3, false, true, 0, "lobby_request_seat 3", ""},
      {"guest onto free seat, refused", false, 1, 0, 3, false, true, 5, "lobby_request_seat 3",
       "Could not move to P4 (seat refused by the host)."},
      {"host moves another", true, 2, 0, 3, false, true, 0, "lobby_move_member 2 3", ""},
      {"host moves another, refused", true, 2, 1, 0, false, true, 1, "lobby_move_member 2 8", "Could not move Cy to S1."},
      {"host into spectators without spectating", true, 0, 1, 0, false, true, 0, "",
       "This room cannot run the match with the host in the spectator table."},
      {"host into spectators with spectating", true, 0, 1, 0, true, true, 0, "lobby_move_member 0 8", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DropRoom room;
    // Slot 9 is spectator row 1. In those cases the local player is Wen, so Bo is not seated, and
    // exactly one member carries the self flag.
    const bool guest_is_spectator = c.source_slot == 9;
    room.seat(0, "Hana", c.local_host, true);
    if (!guest_is_spectator) room.seat(1, "Bo", !c.local_host);
    room.seat(2, "Cy");
    if (guest_is_spectator) room.watch(1, "Wen", true);
    FakeNetplay f;
    f.answer["lobby_host_may_spectate"] = c.may_spectate;
    f.answer["lobby_request_swap"] = c.answer;
    f.answer["lobby_request_seat"] = c.answer;
    f.answer["lobby_move_member"] = c.answer;
    TessilLauncherCNetplayCallbacks t = f.table();
    // A host program without the swap slot cannot pass the request on, so the drop ends with "P3
    // is taken." and no call.
    if (!c.swap_slot) t.lobby_request_swap = nullptr;
    // The model is shared by the cases, so a status from the case before has to be removed before
    // an empty one can be expected.
    model->np_status[0] = '\0';
    lobby_seat_drop(model.get(), &t, room.views[c.target_view], c.target_row, c.source_slot, room.views, 2,
                    c.local_host);
    std::vector<std::string> acts;
    // Asking whether the host may spectate is a query and may appear in the log. It is filtered
    // out so that only calls that change the room are compared.
    for (const auto& l : f.log)
      if (l.rfind("lobby_host_may_spectate", 0) != 0) acts.push_back(l);
    if (*c.call) {
      ASSERT_EQ(acts.size(), 1u);
      EXPECT_EQ(acts[0], c.call);
    } else {
      EXPECT_TRUE(acts.empty()) << acts.front();
    }
    EXPECT_STREQ(model->np_status, c.status);
  }
}

TEST_F(Lobby, SeatRowTexts) {
  model->profile = &kSystemProfilePsx;
  fake.answer["lobby_room_size"] = 2;
  fake.answer["lobby_is_host"] = 1;
  auto me = FakeNetplay::member(0, "Hana");
  me.host = 1;
  me.self = 1;
  me.latency_ms = 12;
  auto guest = FakeNetplay::member(1, "Bo");
  guest.latency_ms = 45;
  guest.game_ready = 1;
  std::snprintf(guest.country, sizeof guest.country, "%s", "us");
  fake.members = {me, guest};
  LobbySnapshot s;
  LobbySeatView view;
  // Takes a new snapshot on each frame, so changed members or answers reach the rows. `s` is
  // declared outside because the view keeps pointers into its arrays.
  auto draw = [&] {
    np_lobby_snapshot(model.get(), &table, &s);
    view.members = s.seats;
    view.occupied = s.seat_occupied;
    view.rows = s.seat_count;
    if (ImGui::BeginTable("t", 6)) {
      for (int r = 0; r < 2; ++r) draw_lobby_seat_row(model.get(), theme, &table, view, r, &view, 1, true, 16);
      ImGui::EndTable();
    }
  };
  frame(draw);
  EXPECT_TRUE(shown("Host"));
  // The host's row has this text where the guest's row has "Kick player", so one frame shows both
  // variants.
  EXPECT_TRUE(shown("Cannot kick the host"));
  EXPECT_TRUE(shown("Kick player"));
  EXPECT_TRUE(shown("Connected"));
  EXPECT_TRUE(drew("45 ms"));
  EXPECT_FALSE(drew("12 ms"));  // the local player's latency is not shown
  EXPECT_TRUE(drew("\xE2\x80\x94"));
  // No colour emoji backend in the tests and no flag image: the letters in brackets.
  if (!tessil_emoji_backend_available() && !tessil_emoji_flags_has('U', 'S')) {
    EXPECT_TRUE(drew("[US]"));
  }

  // Kicking calls the host with the seat.
  frame(draw);
  const ImVec2 kick = pos("Kick player");
  (void)kick;
  // A guest sees who may kick.
  fake.answer["lobby_is_host"] = 0;
  // Here both the fake's answer and the local_host argument say guest, so the row and the snapshot
  // agree about who is local.
  frame([&] {
    np_lobby_snapshot(model.get(), &table, &s);
    view.members = s.seats;
    view.occupied = s.seat_occupied;
    if (ImGui::BeginTable("t", 6)) {
      for (int r = 0; r < 2; ++r) draw_lobby_seat_row(model.get(), theme, &table, view, r, &view, 1, false, 16);
      ImGui::EndTable();
    }
  });
  EXPECT_TRUE(shown("Only the host can kick"));
  EXPECT_FALSE(shown("Kick player"));

  // Flags: a digit or a single letter draws nothing.
  frame([&] {
    np_draw_country_flag(theme, "u1");
    np_draw_country_flag(theme, "u");
    ImGui::NewLine();
  });
  // An accepted code would show its letters in brackets when there is no flag image, so an opening
  // bracket anywhere would mean a malformed code was drawn.
  EXPECT_FALSE(drew("["));
}

TEST_F(Lobby, SeatRowKickAndMemoryCardClicks) {
  model->profile = &kSystemProfilePsx;
  model->settings.memcard_enabled[0] = 1;  // a card in slot 1, not inspected yet: counts as a card
  fake.answer["lobby_room_size"] = 2;
  auto host = FakeNetplay::member(0, "Hana");
  host.host = 1;
  auto guest = FakeNetplay::member(1, "Bo");
  guest.game_ready = 1;
  guest.card_capable = 1;
  guest.has_card = 1;
  LobbySnapshot s;
  LobbySeatView view;
  bool local_host = true;
  // Click points read from the table while it is being drawn. `draw` fills them in, so a frame
  // must run before they are used as click arguments.
  float kick_x = 0, card_x = 0, top = 0;
  auto draw = [&] {
    np_lobby_snapshot(model.get(), &table, &s);
    view.members = s.seats;
    view.occupied = s.seat_occupied;
    view.rows = s.seat_count;
    const float lh = ImGui::GetTextLineHeight();
    if (ImGui::BeginTable("t", 6)) {
      for (int r = 0; r < 2; ++r) draw_lobby_seat_row(model.get(), theme, &table, view, r, &view, 1, local_host, lh);
      // The current table and its column geometry are available only until EndTable, so the
      // coordinates are taken here.
      ImGuiTable* tb = ImGui::GetCurrentTable();
      kick_x = (tb->Columns[5].MinX + tb->Columns[5].MaxX) * 0.5f;
      // The card glyph follows the name in column 2: the width of "Bo", one item spacing, then 13
      // pixels to land inside the glyph.
      card_x = tb->Columns[2].WorkMinX + ImGui::CalcTextSize("Bo").x + ImGui::GetStyle().ItemSpacing.x + 13;
      top = tb->OuterRect.Min.y;
      ImGui::EndTable();
    }
  };
  // Rows are 42 pixels high, so the second one has its middle at 42 + 21 = 63 below the top of the
  // table.
  const float row1 = 42 + 21;  // the middle of the second row
  // The host kicks the guest.
  fake.members = {host, guest};
  // This frame computes kick_x and top. click() takes its point by value, so without it the first
  // click would go to x 0.
  frame(draw);
  click(ImVec2(kick_x, top + row1), draw);
  EXPECT_EQ(fake.count("lobby_kick 1"), 1);

  // The host's click on a guest's card that is not offered while guest cards are allowed: nothing.
  frame(draw);
  click(ImVec2(card_x, top + row1), draw);
  EXPECT_EQ(fake.count("lobby_set_guest_memcards_allowed"), 0);
  // With guest cards turned off the host can allow them.
  fake.answer["lobby_guest_memcards_allowed"] = 0;
  click(ImVec2(card_x, top + row1), draw);
  EXPECT_EQ(fake.count("lobby_set_guest_memcards_allowed 1"), 1);

  // The guest on its own row offers its card.
  fake.answer["lobby_guest_memcards_allowed"] = 1;
  // `draw` captures local_host by reference, so the rows are drawn for a guest from the next frame
  // on. The self flags move with it, because the offer is tied to the player's own row.
  local_host = false;
  fake.members[0].self = 0;
  fake.members[1].self = 1;
  fake.log.clear();
  click(ImVec2(card_x, top + row1), draw);
  EXPECT_EQ(fake.count("lobby_set_memcard_offer 1 1"), 1);
  EXPECT_EQ(fake.count("lobby_kick"), 0);
  // Not for another system: no card glyph at all.
  model->profile = nullptr;
  // card_x is computed whether or not a glyph is drawn, so the click below goes to the same spot
  // as before and now finds nothing there.
  fake.log.clear();
  click(ImVec2(card_x, top + row1), draw);
  EXPECT_EQ(fake.count("lobby_set_memcard_offer"), 0);
}

// ---- Settings modal ----

TEST_F(Lobby, SettingsPullClampsAndGuestFollowsHost) {
  // Returns a draw function for either role. The inner lambda has to copy `host`, because the
  // parameter is gone once the outer call returns.
  auto draw = [&](bool host) { return [&, host] { draw_lobby_match_settings(model.get(), theme, &table, host); }; };
  struct Case {
    int delay, prediction, want_delay, want_prediction;
  } cases[] = {{1, 1, 2, 2}, {25, 30, 20, 16}, {7, 11, 7, 11}};
  for (const Case& c : cases) {
    fake.answer["lobby_input_delay"] = c.delay;
    fake.answer["lobby_input_prediction"] = c.prediction;
    frame(draw(false));
    EXPECT_EQ(model->np_input_delay, c.want_delay);
    EXPECT_EQ(model->np_input_prediction, c.want_prediction);
  }
  EXPECT_TRUE(shown(" (set by the host)"));
  // The host pulls once per opening: its own edits stay while the modal is open.
  g_lobby_settings_synced = false;
  fake.answer["lobby_input_delay"] = 9;
  frame(draw(true));
  EXPECT_EQ(model->np_input_delay, 9);
  // An edit that differs from the fake's 9. It survives the next frame only because
  // g_lobby_settings_synced was set by the first pull.
  model->np_input_delay = 12;
  frame(draw(true));
  EXPECT_EQ(model->np_input_delay, 12);
  EXPECT_FALSE(shown(" (set by the host)"));

  // Rollback off (from the host side): the prediction controls are disabled.
  fake.answer["lobby_rollback_enabled"] = 0;
  frame(draw(false));
  // A guest takes over the host's rollback setting together with the numbers, so the model's own
  // value of 1 from SetUp is replaced.
  EXPECT_FALSE(model->np_rollback);

  // An unknown current connection type.
  fake.connection_types = {{1, "Direct"}, {2, "Relay"}};
  // 5 is not among the listed types 1 and 2, so the panel has no name for the current choice and
  // has to say so.
  fake.answer["connection_type_current"] = 5;
  frame(draw(true));
  EXPECT_TRUE(shown("Unsupported connection type"));
  fake.answer["connection_type_current"] = 2;
  frame(draw(true));
  EXPECT_FALSE(shown("Unsupported connection type"));
}

TEST_F(Lobby, SettingsDelayFieldClampsTypedValues) {
  // The field for the delay belongs to manual mode, so this has to be on for there to be something
  // to click.
  model->np_manual_delay = 1;
  // Without this the first frame would pull the delay from the fake and replace the model's value.
  g_lobby_settings_synced = true;  // the host's modal already pulled
  auto draw = [&] { draw_lobby_match_settings(model.get(), theme, &table, true); };
  frame(draw);
  struct Case {
    const char* typed;
    int stored;
  } cases[] = {{"1", 2}, {"25", 20}, {"13", 13}};
  for (const Case& c : cases) {
    fake.log.clear();
    // Click into the field (the row under "Manual Input Delay", after the checkbox), replace its
    // text, confirm with Enter.
    frame(draw);
    const ImVec2 label = pos("Manual Input Delay");
    const ImGuiStyle& st = ImGui::GetStyle();
    // Aims at the field in the row below the label: past a checkbox one frame height wide and one
    // spacing, then 20 pixels in, and down by the label's line plus half a field.
    click(ImVec2(label.x + ImGui::GetFrameHeight() + st.ItemSpacing.x + 20,
                 label.y + ImGui::GetTextLineHeight() + st.ItemSpacing.y + ImGui::GetFrameHeight() * 0.5f),
          draw);
    // An active item shows that the click reached the field. Otherwise the typed keys would go
    // nowhere and the value check would fail for a misleading reason.
    ASSERT_NE(ImGui::GetActiveID(), 0u) << c.typed;
    ImGuiIO& io = ImGui::GetIO();
    // Ctrl+A selects the old number so that the typed one replaces it. Without it "13" would be
    // inserted into the digits already there.
    io.KeyCtrl = true;
    // Two things in one statement: it maps ImGui's A key to index 'A', and the value of that
    // assignment is the index marked as down. The Enter key below is set the same way with index
    // 13.
    io.KeysDown[io.KeyMap[ImGuiKey_A] = 'A'] = true;
    frame(draw);
    // The key is released in a frame of its own, so the next case produces a new press and not a
    // key that is still held.
    io.KeysDown['A'] = false;
    io.KeyCtrl = false;
    frame(draw);
    io.AddInputCharactersUTF8(c.typed);
    frame(draw);
    io.KeysDown[io.KeyMap[ImGuiKey_Enter] = 13] = true;
    frame(draw);
    io.KeysDown[13] = false;
    frame(draw);
    EXPECT_EQ(model->np_input_delay, c.stored) << c.typed;
    // The clamped number must reach the host, so a typed 25 is sent as 20. More than one send is
    // accepted, because the log covers several frames.
    EXPECT_GE(fake.count("lobby_set_input_delay " + std::to_string(c.stored)), 1) << c.typed;
  }
}

// The split is at the last colon, so "fe80::1:7001" gives "fe80::1" and "7001". Without a colon
// the whole text is the address and the port is 7777; with nothing before the colon the address is
// empty.
TEST(LobbyRoom, AddressSplit) {
  struct Case {
    const char* address;
    const char* ip;
    const char* port;
  } cases[] = {{"10.0.0.5:7000", "10.0.0.5", "7000"},
               {"192.168.1.9", "192.168.1.9", "7777"},
               {"", "", "7777"},
               {"fe80::1:7001", "fe80::1", "7001"},
               {":9000", "", "9000"}};
  for (const Case& c : cases) {
    char ip[64], port[16];
    lobby_split_room_address(c.address, ip, port);
    EXPECT_STREQ(ip, c.ip) << c.address;
    EXPECT_STREQ(port, c.port) << c.address;
  }
  char ip[64], port[16];
  const std::string long_host(90, 'h');
  lobby_split_room_address((long_host + ":12345678901234567890").c_str(), ip, port);
  // Both parts are cut to their buffers with room for the terminator: 90 characters become 63 and
  // 20 digits become 15.
  EXPECT_EQ(std::strlen(ip), 63u);
  EXPECT_EQ(std::strlen(port), 15u);
}

TEST_F(Lobby, RoomPanelPublicAddressAskedOnce) {
  model->np_direct_room = 1;
  std::snprintf(model->np_room_address, sizeof model->np_room_address, "%s", "10.0.0.5:7000");
  // With no slot to ask, the panel must still fill in a text and not leave the line empty.
  table.public_address = nullptr;
  auto draw = [&] { draw_lobby_room_panel(model.get(), theme, &table); };
  frame(draw);
  EXPECT_STREQ(model->np_public_ip, "Unavailable");
  EXPECT_TRUE(shown("LAN IP Address"));
  EXPECT_TRUE(shown("Public IP Address"));

  // A host that cannot tell is asked once per launcher run.
  table = fake.table();
  // The frame above already marked the address as fetched. Clearing the mark allows one new
  // request, and the two frames below check that the second does not ask again even after a failed
  // answer.
  model->np_public_ip_fetched = 0;
  fake.answer["public_address"] = 0;
  fake.public_ip = "203.0.113.7";
  frame(draw);
  frame(draw);
  EXPECT_EQ(fake.count("public_address"), 1);
  EXPECT_STREQ(model->np_public_ip, "Unavailable");
  // One that can.
  model->np_public_ip_fetched = 0;
  fake.answer["public_address"] = 1;
  frame(draw);
  EXPECT_STREQ(model->np_public_ip, "203.0.113.7");

  // A server room names the server and the relay.
  model->np_direct_room = 0;
  fake.server_name = "lobby.example.net:8765";
  fake.relay_text = "relay eu-1";
  frame(draw);
  EXPECT_TRUE(shown("Lobby Server"));
  EXPECT_EQ(fake.count("lobby_server_name"), 1);
  EXPECT_TRUE(shown("Match Relay"));
  EXPECT_TRUE(drew("relay eu-1"));
  // An empty relay text hides the whole line, heading included.
  fake.relay_text.clear();
  frame(draw);
  EXPECT_FALSE(shown("Match Relay"));
}

// ---- Mods modal ----

TEST_F(Lobby, ModsModalGuestPlan) {
  FakeMods mods;
  TessilLauncherCModProvider provider = mods.table();
  model->mod_provider = &provider;
  auto draw = [&] { draw_lobby_mods_contents(model.get(), theme, &table, false); };
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("The host has not enabled any mods — vanilla match."));
  // This is the source string with its placeholder. The filled-in form, "2 mod(s) unavailable", is
  // looked for with drew() further down.
  EXPECT_FALSE(shown("%d mod(s) unavailable. The match cannot start until they are."));

  fake.plan = {plan_mod("a", "Alpha", false, "", "made for another disc image"), plan_mod("b", "Beta", false)};
  fake.mod_progress = {-1, -2};
  // The count in the warning comes from this answer, not from counting the rows of the plan.
  fake.answer["lobby_mod_plan_missing"] = 2;
  frame(draw);
  EXPECT_TRUE(shown("%d mod(s) unavailable. The match cannot start until they are."));
  EXPECT_TRUE(drew("2 mod(s) unavailable"));
  EXPECT_TRUE(shown("One or more mods target a different dump of this game than yours. Downloading will not help — "
                    "the host and you need the same disc image."));
  EXPECT_TRUE(shown("Download All"));
  EXPECT_TRUE(drew("runs the host's code on your machine"));
  EXPECT_TRUE(drew("1.0  — download failed"));
  EXPECT_TRUE(drew("1.0  — made for another disc image"));

  // The download arrow of the first row, at the right edge of the list.
  const ImVec2 intro = pos("The host picks this lobby's mods. You will run this set when the match starts.");
  // Height of a list row: a text line plus 4 pixels. The download arrow sits in a square of this
  // size.
  const float h = ImGui::GetTextLineHeight() + 4;
  const ImVec2 list = pos("download failed");
  ImGuiWindow* list_window = child("##lobby_plan_list");
  ASSERT_TRUE(list_window);
  (void)intro;
  (void)list;
  // The centre of the square at the top right corner of the list, half a row height in from both
  // edges. It is taken from the list window, so it holds for whatever width the modal gets.
  const ImVec2 arrow(list_window->ContentRegionRect.Max.x - h * 0.5f, list_window->ContentRegionRect.Min.y + h * 0.5f);
  fake.answer["lobby_mod_download"] = -2;
  click(arrow, draw);
  EXPECT_EQ(fake.count("lobby_mod_download 0"), 1);
  // An answer of -2 is reported as a download already in progress, and the text names the mod
  // whose arrow was clicked.
  EXPECT_STREQ(model->mod_status, "Already downloading — let it finish, then get Alpha.");

  // Without downloads: the build note instead of the buttons.
  fake.answer["lobby_mods_can_download"] = 0;
  frame(draw);
  EXPECT_FALSE(shown("Download All"));
  EXPECT_TRUE(shown("This build cannot download mods from the host yet. Install them yourself to play. You can stay "
                    "in the lobby — the match simply will not start until every player has them."));
}

TEST_F(Lobby, ModsModalHostEnablesFeatures) {
  FakeMods mods;
  mods.features = {FakeMods::feature("pk", "f1", "Big Heads", false)};
  TessilLauncherCModProvider provider = mods.table();
  model->mod_provider = &provider;
  auto draw = [&] { draw_lobby_mods_contents(model.get(), theme, &table, true); };
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("Everyone in this lobby runs the mods you pick here."));
  EXPECT_TRUE(drew("Big Heads"));
  const ImVec2 label = pos("Everyone in this lobby runs the mods you pick here.");
  // The checkbox starts the first row of the list below the intro line.
  ImGuiWindow* list_window = child("##lobby_mod_list");
  ASSERT_TRUE(list_window);
  (void)label;
  // A point 6 pixels inside the list's top left corner, which lies on the checkbox of the first
  // row.
  click(ImVec2(list_window->ContentRegionRect.Min.x + 6, list_window->ContentRegionRect.Min.y + 6), draw);
  ASSERT_EQ(mods.log.size(), 1u);
  // The feature was off, so the click asks for 1. The change must also be announced once, since
  // the lobby's plan depends on the host's features.
  EXPECT_EQ(mods.log[0], "enable pk/f1 1");
  EXPECT_EQ(fake.count("lobby_mod_plan_changed"), 1);

  mods.features.clear();
  frame(draw);
  EXPECT_TRUE(shown("No mod features installed."));
}

// Switching a feature on leads straight to the file dialog for what it lacks. Switching it off, or
// a change the provider refuses, must not open one.
TEST_F(Lobby, ModsModalHostSwitchingOnAskForItsFiles) {
  FakeMods mods;
  mods.features = {FakeMods::feature("pk", "f1", "Other Game Music", false)};
  mods.resources["pk/f1"] = {FakeMods::file("r1", "Other Game Disc", true, false)};
  TessilLauncherCModProvider provider = mods.table();
  model->mod_provider = &provider;
  int dialogs = 0;
  // Takes the place of the native file dialog, so no window opens and the calls can be counted.
  // Returning 0 acts as a cancelled dialog; the feature stays switched on regardless.
  NativePickerSeam seam;
  seam.call = [&](PickKind, const char*, const std::vector<const char*>&, const char*, const char*, char*, size_t) {
    ++dialogs;
    return 0;  // cancelled
  };
  pick_set_native_seam(&seam);
  auto draw = [&] { draw_lobby_mods_contents(model.get(), theme, &table, true); };
  frame(draw);
  ImGuiWindow* list_window = child("##lobby_mod_list");
  ASSERT_TRUE(list_window);
  const ImVec2 box(list_window->ContentRegionRect.Min.x + 6, list_window->ContentRegionRect.Min.y + 6);
  click(box, draw);
  EXPECT_EQ(mods.log.back(), "enable pk/f1 1");
  EXPECT_EQ(dialogs, 1);  // the file the feature needs is asked for at once
  // Switching it off asks for nothing.
  mods.features[0].enabled = 1;
  // The checkbox now shows the feature as on, because the flag was set by hand above, so the same
  // point asks for 0.
  click(box, draw);
  EXPECT_EQ(mods.log.back(), "enable pk/f1 0");
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(fake.count("lobby_mod_plan_changed"), 2);
  // A refused change is reported and not announced.
  mods.enable_answer = 0;
  mods.features[0].enabled = 0;
  click(box, draw);
  EXPECT_EQ(fake.count("lobby_mod_plan_changed"), 2);
  EXPECT_NE(model->mod_status[0], '\0');
  // The seam is held by pointer and lives on this stack frame, so it has to be taken out before
  // the test returns.
  pick_set_native_seam(nullptr);
}

// ---- Footer ----

TEST_F(Lobby, FooterPlaySettlesDelayAndPrediction) {
  can_launch(true);
  fake.answer["lobby_is_host"] = 1;
  fake.answer["lobby_room_size"] = 2;
  const ImVec2 origin(10, 700);
  auto draw = [&] { draw_lobby_footer(model.get(), theme, origin, 1000); };
  // A point on the Play button at the right end of the footer: 10 + 1000 - 210 + 40 = 840 across
  // and 720 down.
  const ImVec2 play(origin.x + 1000 - 210 + 40, origin.y + 20);
  struct Case {
    int latency;
    bool rollback;
    int delay, prediction;  // prediction -1: not sent
  } cases[] = {{45, true, 4, 8}, {130, true, 8, 12}, {250, true, 10, 14}, {-5, true, 4, 8},
               {100, false, 7, -1}, {700, false, 20, -1}, {0, false, 4, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latency);
    auto me = FakeNetplay::member(0, "Hana");
    me.host = me.self = 1;
    me.game_ready = 1;
    // If the local value of 900 were counted, the rollback cases would settle on a delay of 10 and
    // not on the 4 and 8 expected for 45 and 130.
    me.latency_ms = 900;  // the local player's own latency never counts
    auto guest = FakeNetplay::member(1, "Bo");
    guest.game_ready = 1;
    guest.latency_ms = c.latency;
    fake.members = {me, guest};
    model->np_rollback = c.rollback;
    // The log is emptied for each case so that the exact counts below cover one click.
    fake.log.clear();
    click(play, draw);
    EXPECT_EQ(fake.count("lobby_start"), 1);
    EXPECT_EQ(fake.count("lobby_set_rollback " + std::to_string(c.rollback ? 1 : 0)), 1);
    EXPECT_EQ(model->np_input_delay, c.delay);
    EXPECT_EQ(fake.count("lobby_set_input_delay " + std::to_string(c.delay)), 1);
    if (c.prediction < 0) {
      EXPECT_EQ(fake.count("lobby_set_input_prediction"), 0);
    } else {
      EXPECT_EQ(model->np_input_prediction, c.prediction);
      EXPECT_EQ(fake.count("lobby_set_input_prediction " + std::to_string(c.prediction)), 1);
    }
    EXPECT_EQ(fake.count("lobby_set_mods_ready 1"), 1);
    EXPECT_STREQ(model->np_status, "Starting match…");
  }
  // With manual delay the player's value stays; the prediction still follows it.
  model->np_manual_delay = 1;
  model->np_rollback = 1;
  model->np_input_delay = 6;
  click(play, draw);
  EXPECT_EQ(model->np_input_delay, 6);
  // The kept delay of 6 plus 4. SetUp also starts at 10, but the rollback cases above have
  // overwritten it, so this value was worked out again.
  EXPECT_EQ(model->np_input_prediction, 10);

  // A refused start.
  fake.answer["lobby_start"] = 3;
  // A nonzero answer from lobby_start must replace the "Starting match…" status with a reason.
  click(play, draw);
  EXPECT_STREQ(model->np_status, "Could not start lobby (need at least two players, or server rejected start).");
}

// Play has several reasons to be disabled and shows one at a time. A player who lacks the game is
// told that first, even while the guest is not ready either.
TEST_F(Lobby, FooterPlayDisabledReasons) {
  fake.answer["lobby_is_host"] = 1;
  fake.answer["lobby_room_size"] = 2;
  const ImVec2 origin(10, 700);
  auto draw = [&] { draw_lobby_footer(model.get(), theme, origin, 1000); };
  const ImVec2 play(origin.x + 1000 - 210 + 40, origin.y + 20);
  auto me = FakeNetplay::member(0, "Hana");
  me.host = me.self = 1;
  fake.members = {me};
  can_launch(true);
  // Clicks and does not merely draw, so that a button that looks disabled but still starts the
  // match would be caught by the log.
  click(play, draw);
  EXPECT_TRUE(shown("Waiting for another player to join"));
  EXPECT_EQ(fake.count("lobby_start"), 0);

  auto guest = FakeNetplay::member(1, "Bo");
  fake.members = {me, guest};
  click(play, draw);
  EXPECT_TRUE(shown("Waiting for every player to be ready (their copy of the game, or this lobby's mods)"));
  EXPECT_EQ(fake.count("lobby_start"), 0);
  can_launch(false);
  frame(draw);
  EXPECT_TRUE(shown("Select your copy of the game first"));

  // A guest: waiting, or the game picker when it cannot launch.
  fake.answer["lobby_is_host"] = 0;
  frame(draw);
  EXPECT_TRUE(shown("The match cannot start until you select your copy of the game."));
  can_launch(true);
  frame(draw);
  EXPECT_TRUE(shown("Waiting for the host to start…"));
  EXPECT_TRUE(shown("Room Info"));
  EXPECT_FALSE(shown("View Mods"));  // no mod provider
}

// Leaving clears the lobby state in the model and returns to view 3. This must not depend on the
// lobby_leave slot, or a host program without it would keep the player in the lobby.
TEST_F(Lobby, LeaveLobbyReturnsToNetplayViewEvenWithoutSlot) {
  const ImVec2 origin(10, 700);
  auto draw = [&] { draw_lobby_footer(model.get(), theme, origin, 1000); };
  for (bool slot : {true, false}) {
    SCOPED_TRACE(slot);
    // A fresh table for each pass, so the slot nulled for the second case is the one difference
    // between them.
    table = fake.table();
    if (!slot) table.lobby_leave = nullptr;
    model->view = 7;
    model->np_direct_room = 1;
    model->np_room_size = 4;
    model->np_lobby_mods_open = 1;
    model->np_list_requested = 1;
    // Flags such as this one are set to the opposite of what leaving should produce, so the checks
    // below cannot pass by default.
    s_lobby_rom_dismissed = true;
    fake.log.clear();
    click(ImVec2(origin.x + 20, origin.y + 20), draw);
    EXPECT_EQ(model->view, 3);
    EXPECT_EQ(model->np_room_size, 0);
    EXPECT_FALSE(model->np_direct_room);
    EXPECT_FALSE(model->np_lobby_mods_open);
    EXPECT_FALSE(model->np_list_requested);
    EXPECT_FALSE(s_lobby_rom_dismissed);
    EXPECT_EQ(fake.count("lobby_leave"), slot ? 1 : 0);
  }
}

// ---- Screen ----

TEST_F(Lobby, ScreenLayoutStacksChatWhenNarrow) {
  can_launch(true);
  fake.answer["lobby_room_size"] = 2;
  auto me = FakeNetplay::member(0, "Hana");
  me.self = me.host = 1;
  fake.members = {me};
  auto draw = [&] { screen(); };
  frame(draw, 1100);
  const ImVec2 players = pos("PLAYERS");
  const ImVec2 chat = pos("CHAT");
  // At 1100 pixels the chat stands to the right of the player list. At 900 the two share a left
  // edge and the chat lies below.
  EXPECT_GT(chat.x, players.x + 500);  // side by side
  frame(draw, 900);
  const ImVec2 players2 = pos("PLAYERS");
  const ImVec2 chat2 = pos("CHAT");
  EXPECT_NEAR(chat2.x, players2.x, 2.0f);
  EXPECT_GT(chat2.y, players2.y);
  ImGuiWindow* side = child("lobby_side");
  ASSERT_TRUE(side);
  // Stacked below the players, the side panel gets a fixed height.
  EXPECT_FLOAT_EQ(side->Size.y, 320.0f);
  EXPECT_TRUE(shown("Say hello — everyone in the room sees this."));
  // Without the chat slots: the build note.
  table.lobby_chat_get = nullptr;
  frame(draw, 900);
  EXPECT_TRUE(shown("This build does not have lobby chat."));
}

// The modals are driven by flags in the model: setting one opens its modal on the next frame, and
// Close has to clear it again or the modal would come straight back.
TEST_F(Lobby, ScreenOpensTheSettingsAndModsModalsFromTheirFlags) {
  can_launch(true);
  fake.answer["lobby_is_host"] = 1;
  auto draw = [&] { screen(); };
  model->np_lobby_settings_open = 1;
  frame(draw);
  // The first frame may only open the modal; texts and click positions are taken from the second.
  frame(draw);
  EXPECT_TRUE(shown("ROOM"));
  EXPECT_TRUE(shown("MATCH SETTINGS"));
  EXPECT_TRUE(g_lobby_settings_synced);
  click(at("Close"), draw);
  EXPECT_FALSE(model->np_lobby_settings_open);
  frame(draw);
  EXPECT_FALSE(shown("MATCH SETTINGS"));

  FakeMods mods;
  TessilLauncherCModProvider provider = mods.table();
  model->mod_provider = &provider;
  model->np_lobby_mods_open = 1;
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("Everyone in this lobby runs the mods you pick here."));
  click(at("Close"), draw);
  EXPECT_FALSE(model->np_lobby_mods_open);
}

// In a linked room of four, seats 0 and 1 do not count towards console B. A single player in slot
// 3 is enough to remove the notice.
TEST_F(Lobby, ScreenLinkedRoomWithEmptyConsoleB) {
  can_launch(true);
  fake.answer["lobby_room_size"] = 4;
  fake.answer["lobby_room_kind"] = 1;
  fake.members = {FakeNetplay::member(0, "Hana"), FakeNetplay::member(1, "Bo")};
  frame([&] { screen(); });
  EXPECT_TRUE(shown("REZ-Izev lobby"));
  EXPECT_TRUE(shown("Console B is empty — the match will start as a standard 2-player race."));
  fake.members.push_back(FakeNetplay::member(3, "Dee"));
  frame([&] { screen(); });
  EXPECT_FALSE(shown("Console B is empty — the match will start as a standard 2-player race."));
}

// The lobby must be polled even while it is closing. The counts are checked after the first frame
// because the log keeps growing; set_ready is sent as 0 since no game file is selected.
TEST_F(Lobby, ScreenLeavingAndPerFrameCalls) {
  fake.answer["lobby_active"] = 0;
  frame([&] { screen(); });
  EXPECT_TRUE(shown("Leaving lobby…"));
  EXPECT_FALSE(shown("PLAYERS"));
  EXPECT_EQ(fake.count("lobby_poll"), 1);
  EXPECT_EQ(fake.count("lobby_set_ready 0"), 1);
  // Without lobby_active the direct-room flag decides.
  table.lobby_active = nullptr;
  model->np_direct_room = 1;
  frame([&] { screen(); });
  EXPECT_TRUE(shown("PLAYERS"));
}

TEST_F(Lobby, SwapDeclinedWithinThirtySecondsOfKeepMySeat) {
  can_launch(true);
  fake.answer["lobby_room_size"] = 2;
  fake.members = {FakeNetplay::member(0, "Hana"), FakeNetplay::member(1, "Bo")};
  fake.answer["lobby_swap_request_pending"] = 1;
  fake.swap_name = "Bo";
  fake.swap_from = 1;
  auto draw = [&] { screen(); };
  frame(draw);
  frame(draw);
  // The title and the seat line are matched with their placeholders, since the hook records
  // strings before the name and seat number are filled in.
  EXPECT_TRUE(shown("%s wants to swap seats with you."));
  EXPECT_TRUE(shown("They are in P%d; you would move there."));
  click(at("Keep my seat"), draw);
  EXPECT_EQ(fake.count("lobby_swap_answer 0"), 1);
  // A new request at once: declined without the prompt; the countdown shows the seconds left.
  fake.answer["lobby_swap_request_pending"] = 1;
  frame(draw);
  frame(draw);
  // The second refusal comes from the screen itself, without a click. The missing Swap button
  // shows that the prompt was not opened.
  EXPECT_EQ(fake.count("lobby_swap_answer 0"), 2);
  EXPECT_FALSE(shown("Swap"));
  EXPECT_TRUE(drew("Declining seat requests for another 30 s."));
  // After 30 seconds of ImGui time the prompt comes back.
  ImGui::GetIO().DeltaTime = 31.0f;
  frame(draw);
  // Back to a normal step before the next frames, which would otherwise move the clock by another
  // 31 seconds each.
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  fake.answer["lobby_swap_request_pending"] = 1;
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("Swap"));
  EXPECT_FALSE(drew("Declining seat requests"));
}

TEST_F(Lobby, WithdrawnSwapRequestClosesItsPrompt) {
  can_launch(true);
  fake.answer["lobby_swap_request_pending"] = 1;
  auto draw = [&] { screen(); };
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("Keep my seat"));
  // No name was given for the requester, so the prompt falls back to this text.
  EXPECT_TRUE(shown("Another player"));
  fake.answer["lobby_swap_request_pending"] = 0;
  frame(draw);
  frame(draw);
  EXPECT_FALSE(shown("Keep my seat"));
  // Withdrawing is not a decision by the local player, so closing the prompt must not send an
  // answer.
  EXPECT_EQ(fake.count("lobby_swap_answer"), 0);
}

// A status of 2 is acknowledged with a clear and shows no refusal, -1 shows that the seat was
// kept, and 1 shows the waiting line.
TEST_F(Lobby, SwapStatusLines) {
  can_launch(true);
  fake.answer["lobby_swap_status"] = 2;
  frame([&] { screen(); });
  EXPECT_EQ(fake.count("lobby_swap_status_clear"), 1);
  EXPECT_FALSE(shown("That player kept their seat."));
  fake.answer["lobby_swap_status"] = -1;
  frame([&] { screen(); });
  EXPECT_TRUE(shown("That player kept their seat."));
  fake.answer["lobby_swap_status"] = 1;
  frame([&] { screen(); });
  EXPECT_TRUE(shown("Waiting for the other player to accept the seat swap…"));
}

// Later holds for as long as the player stays unable to launch. Becoming able to launch forgets
// the dismissal, so losing the game file afterwards prompts again.
TEST_F(Lobby, GameRomPromptLaterUntilLaunchable) {
  can_launch(false);
  auto draw = [&] { screen(); };
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("Game ROM needed"));
  EXPECT_TRUE(shown("Later"));
  click(at("Later"), draw);
  frame(draw);
  EXPECT_FALSE(shown("Later"));
  frame(draw);
  EXPECT_FALSE(shown("Later"));
  // Once able to launch, a new inability opens it again.
  can_launch(true);
  // The screen has to draw once in the launchable state to drop the dismissal. Without this frame
  // it would never see the change.
  frame(draw);
  can_launch(false);
  frame(draw);
  frame(draw);
  EXPECT_TRUE(shown("Later"));
}

// The flag asks for the mods modal while there is no provider to fill it. The screen behind still
// draws, and the prompts for the game and for mod files stay closed although no game is selected.
TEST_F(Lobby, ModsFlagWithoutProviderDrawsNothingMore) {
  can_launch(false);
  model->np_lobby_mods_open = 1;
  frame([&] { screen(); });
  frame([&] { screen(); });
  EXPECT_FALSE(shown("Lobby Mods"));
  EXPECT_TRUE(shown("PLAYERS"));
  EXPECT_FALSE(shown("Game ROM needed"));
  EXPECT_FALSE(shown("Mod files needed"));
}

// The note depends on the seated members' reports. With a dump reported by both host and guest it
// names SCPH1001.bin; if the guest lacks one it falls back to OpenBIOS; a host that has reported
// nothing counts as having chosen OpenBIOS.
TEST_F(Lobby, BiosNotes) {
  can_launch(true);
  model->profile = &kSystemProfilePsx;
  model->disc_verdict = 1;
  fake.answer["lobby_room_size"] = 2;
  auto host = FakeNetplay::member(0, "Hana");
  host.host = 1;
  auto guest = FakeNetplay::member(1, "Bo");
  guest.bios_reported = 1;
  guest.has_scph_dump = 1;
  fake.members = {host, guest};
  const std::string openbios =
      "Host has selected OpenBIOS for this session.\nNote: Save states are not cross compatible with SCPH1001 and "
      "OpenBIOS sessions";
  frame([&] { screen(); });
  EXPECT_TRUE(shown(openbios));  // a host that has not reported a BIOS
  fake.members[0].bios_reported = 1;
  fake.members[0].has_scph_dump = 1;
  frame([&] { screen(); });
  EXPECT_TRUE(shown("All users agree on proprietary BIOS SCPH1001.bin for this session.\nNote: Save states are not "
                    "cross compatible with SCPH1001 and OpenBIOS sessions"));
  fake.members[1].has_scph_dump = 0;
  frame([&] { screen(); });
  EXPECT_TRUE(shown("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: Save "
                    "states are not cross compatible with SCPH1001 and OpenBIOS sessions"));
  fake.members[0].host = 0;  // no host seated: no note
  frame([&] { screen(); });
  EXPECT_FALSE(shown(openbios));
  EXPECT_FALSE(shown("1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.\nNote: Save "
                     "states are not cross compatible with SCPH1001 and OpenBIOS sessions"));
}

// With rollback the delay goes by bands that start at 50, 80, 120, 160 and 200. Without it the
// values fit 3 plus one for each started 33 of latency: 34 gives 3 + 2 = 5, 100 gives 3 + 4 = 7,
// 561 gives 3 + 17 = 20, and 700 would give 25 but is held at 20. Zero or negative latency gives 4
// in both modes.
TEST(LobbyDelay, AutomaticDelayBands) {
  struct Case {
    int latency;
    bool rollback;
    int delay;
  } cases[] = {{-1, true, 4},  {0, true, 4},    {49, true, 4},   {50, true, 5},   {79, true, 5},  {80, true, 7},
               {119, true, 7}, {120, true, 8},  {159, true, 8},  {160, true, 9},  {199, true, 9}, {200, true, 10},
               {0, false, 4},  {-9, false, 4},  {1, false, 4},   {33, false, 4},  {34, false, 5}, {100, false, 7},
               {561, false, 20}, {700, false, 20}};
  for (const Case& c : cases)
    EXPECT_EQ(lobby_auto_input_delay(c.latency, c.rollback), c.delay) << c.latency << " " << c.rollback;
}

}  // namespace
