// The controller screens in the headless harness: binding tables, source lists and modes,
// keyboard profiles, shortcuts and fast forward, the configuration view, the player cards and
// the pak panels, over the real bindings library on a scratch folder.
#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <string>

#include "bindings/kb_profiles.h"
#include "bindings/launcher_binds.h"
#include "bindings/pad_binds.h"
#include "bindings/psx_binds.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/controller_capture.h"
#include "launcher_ui/controller_screens.h"
#include "launcher_ui/dashboard.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/pick_requests.h"
#include "support/machine_fixture.h"
#include "ui_harness.h"

using namespace cvx::launcher_ui;

namespace {

// Reads one value back through Python's configparser, so the bindings library's own parser does
// not vouch for its own output. Keys keep their case through optionxform, repeated sections or
// keys are accepted with the last one winning, and an absent section or key gives "<missing>".
// Python's error text is merged into the result, so a failed read shows up in the failing
// comparison instead of as an empty string.
std::string ini_value(const std::filesystem::path& file, const std::string& section, const std::string& key) {
  const std::string cmd = "python3 -c \"import configparser,sys\n"
                          "c=configparser.ConfigParser(strict=False,delimiters=('=',),comment_prefixes=('#',';'),"
                          "interpolation=None)\n"
                          "c.optionxform=str\n"
                          "c.read_file(open(sys.argv[1],encoding='utf-8'))\n"
                          "print(c.get(sys.argv[2],sys.argv[3],fallback='<missing>'))\" '" +
                          file.string() + "' '" + section + "' '" + key + "' 2>&1";
  // A shell that cannot be started gives "<popen>", which no expected value in these tests
  // matches.
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "<popen>";
  char buf[512];
  std::string out;
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Vertices of colour `c` drawn inside [min, min + size) in the last frame.
int colour_hits(const ImVec2& min, const ImVec2& size, const LngColor& c) {
  // Packed into the same 32-bit form the vertices carry, so the comparison is exact: a vertex of
  // the same colour with a faded alpha does not count.
  const ImU32 want = ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
  int n = 0;
  // The draw data belongs to the last rendered frame. Without one the pointer is null, the loop
  // does not run and the result is 0.
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; ++l)
    for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
      n += v.col == want && v.pos.x >= min.x && v.pos.x < min.x + size.x && v.pos.y >= min.y && v.pos.y < min.y + size.y;
  return n;
}

// Fixture for the controller screens: a two-player PlayStation model with both seats on the
// keyboard, files in a scratch folder and SDL on a dummy display. Much of the state it touches is
// process-wide (SDL, the pad list, the binding and profile caches, an environment variable), so
// whatever SetUp or a test changes there has to be undone in TearDown.
class Screens : public ::testing::Test {
protected:
  // Cached bindings are dropped and the config folder is redirected before launcher_binds_load,
  // and the load comes after the profile, the player count and the offered features are in place.
  // A failed SDL_Init ends SetUp early; gtest then skips the test body but still runs TearDown.
  void SetUp() override {
    // The dummy driver lets the video subsystem start on a machine without a display.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    tui_psx_binds_forget();
    tui_pad_binds_forget_all();
    kb_profiles_reset();
    // The last argument overwrites an existing value, so code that looks up the user's config
    // folder lands in the scratch folder and leaves the real profiles alone.
    setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
    m = ui.model.get();
    ImGui::GetIO().DisplaySize = ImVec2(1400, 2400);  // the whole view on screen
    m->profile = &kSystemProfilePsx;
    m->is_playstation = 1;
    m->players = 2;
    m->assist_count = 4;
    m->assist_tools_offered = 1;
    m->assist_capture_index = -1;
    m->assist_labels = kShortcuts;
    // Speeds are stored in tenths because the scale is 10: the range 10 to 50 is 1x to 5x, and the
    // starting value 20 is 2x.
    m->fast_forward_min = 10;
    m->fast_forward_max = 50;
    m->fast_forward_scale = 10;
    m->settings.fast_forward_speed = 20;
    m->pad_modes_offered = 1;
    m->pad_mode_selectable = 1;
    // Source numbers as the tests below use them: 0 is none, 1 the keyboard, 2 a gamepad and 3 a
    // pointer device such as the PS1 Mouse.
    m->settings.player_source[0] = m->settings.player_source[1] = 1;
    m->settings.pad_mode[0] = m->settings.pad_mode[1] = 1;
    launcher_binds_load(m, (dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
    g_pad_count = 0;
  }
  // Runs after a failed test too, so it must not depend on how far the test got.
  void TearDown() override {
    g_pad_count = 0;
    kb_profiles_reset();
    ImGui::GetIO().DisplaySize = ImVec2(1100, 880);
    launcher_input_shutdown();
    // Detaching needs the joystick subsystem, so it has to come before SDL_Quit. A test that
    // unplugs a pad itself must also take its entry out of attached_.
    for (int index : attached_) SDL_JoystickDetachVirtual(index);
    tui_psx_binds_forget();
    tui_pad_binds_forget_all();
    // The pak tests hand over tables that are local arrays; zero entries and a null table take
    // that setting away again.
    tessil_launcher_set_n64_pak_options(0, nullptr);
    // Both paths pointed into this test's scratch folder, so they are cleared before the next
    // fixture starts.
    g_launcher_keybinds_path = nullptr;
    g_launcher_config_path = nullptr;
    unsetenv("XDG_CONFIG_HOME");
    SDL_Quit();
  }
  // Plugs in a virtual game controller with the full set of SDL axes and buttons, then polls so
  // that it appears in g_pads. The returned instance id is that of the last listed pad, which
  // relies on the poll having found the new pad and put it at the end.
  uint32_t attach(const char* name = "Virtual Pad") {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = name;
    // SDL returns a device index here, which is what SDL_JoystickDetachVirtual takes. It is a
    // different number from the instance id that attach() returns.
    attached_.push_back(SDL_JoystickAttachVirtualEx(&d));
    poll();
    return g_pads[g_pad_count - 1].instance_id;
  }
  // Refreshes g_pads, with room for 8 pads, and swallows what the poll prints to stderr. gtest
  // allows one stderr capture at a time, so a caller must not hold one already.
  void poll() {
    testing::internal::CaptureStderr();
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    testing::internal::GetCapturedStderr();
  }
  // Two frames: the auto-height regions take their size from the frame before.
  void view() {
    ui.frame([&] { draw_controller_config_view(m, ui.theme); });
    ui.frame([&] { draw_controller_config_view(m, ui.theme); });
  }
  // The callback that the click helpers use to redraw the view between mouse steps. It captures
  // the fixture by reference and reads m when it runs, so it sees later model changes and must not
  // outlive the test.
  std::function<void()> view_fn() {
    return [&] { draw_controller_config_view(m, ui.theme); };
  }

  // The order is the shortcut index: the arrays of default keys, pad bindings and config.ini names
  // in the reset test below use the same four positions.
  static constexpr const char* kShortcuts[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
  // Declared first and therefore destroyed last, after the harness and the model that were given
  // paths inside it.
  cvx_test::TempDir dir;
  cvx::test::UiHarness ui;
  LauncherModel* m = nullptr;
  std::vector<int> attached_;
};

// ---- Binding tables ----------------------------------------------------------------------

TEST_F(Screens, GamepadSeatWithoutGuidGetsTheKeyboardTable) {
  // Just the source number changes here; the seat's GUID text stays empty, and that is what keeps
  // the keyboard table on screen.
  m->settings.player_source[0] = 2;
  view();
  // Headings are recorded before formatting, so the expected text keeps its %d.
  EXPECT_TRUE(ui.shown("KEYBOARD BINDINGS - PLAYER %d"));
  EXPECT_FALSE(ui.shown("GAMEPAD BINDINGS - PLAYER %d"));
  const uint32_t id = attach();
  (void)id;
  launcher_model_set_source(m, 0, 2, static_cast<int>(g_pads[0].instance_id), g_pads[0].name, g_pads[0].guid);
  view();
  EXPECT_TRUE(ui.shown("GAMEPAD BINDINGS - PLAYER %d"));
}

TEST_F(Screens, DuplicateKeysAreWarnedInBothPlacesAndListed) {
  // The binding calls take a player number from 1, while kb_also_bound_text and key_bind_text take
  // a seat index from 0: player 1 is seat 0. Slot 0 is the primary key and slot 1 the alternate.
  launcher_binds_set_button_slot(m, 1, 6, 0, SDL_SCANCODE_KP_7);  // Cross primary
  launcher_binds_set_button_slot(m, 1, 5, 1, SDL_SCANCODE_KP_7);  // Circle alternate
  view();
  // Both cells carry the same key name, so they are told apart by drawing order: Cross is drawn
  // before Circle.
  const auto* cross = ui.find("Keypad 7", 0);
  const auto* circle = ui.find("Keypad 7", 1);
  ASSERT_TRUE(cross && circle);
  // The box starts at the key's text and is sized to stay around one cell, so a warning colour
  // elsewhere in the table does not satisfy the check.
  EXPECT_GT(colour_hits(cross->pos, ImVec2(112, 30), ui.theme.warn), 0);
  EXPECT_GT(colour_hits(circle->pos, ImVec2(112, 30), ui.theme.warn), 0);
  EXPECT_EQ(kb_also_bound_text(m, 0, 6, 0, "Keypad 7"), "Circle");
  EXPECT_EQ(kb_also_bound_text(m, 0, 5, 1, "Keypad 7"), "Cross");
  // Primary and alternate of one button with the same key: a duplicate listing its own label.
  launcher_binds_set_button_slot(m, 1, 5, 1, 0);
  // Circle's alternate has just been cleared with scancode 0, SDL's "unknown" key, so both places
  // that now hold the key belong to Cross.
  launcher_binds_set_button_slot(m, 1, 6, 1, SDL_SCANCODE_KP_7);
  EXPECT_EQ(kb_also_bound_text(m, 0, 6, 0, "Keypad 7"), "Cross");
}

TEST_F(Screens, RightClickClearsABoundSlotOnlyOutsideACapture) {
  view();
  // The file is compared as a whole, which also catches a rewrite that leaves the displayed keys
  // as they were.
  const std::string before = cvx_test::read_text(dir / "keybinds.ini");
  // Circle's alternate slot is unbound: "-".
  ui.click_text("-", view_fn(), 0, 1);
  EXPECT_EQ(cvx_test::read_text(dir / "keybinds.ini"), before);
  EXPECT_FALSE(m->capture_active);
  // During a capture a right click on a bound slot does nothing either.
  launcher_model_begin_capture_slot(m, 0, 1);
  view();
  // A copy is needed because the model's own text changes once the slot is cleared.
  const std::string cross_key = m->key_bind_text[0][6];
  ui.click_text(cross_key, view_fn(), 0, 1);
  EXPECT_STREQ(m->key_bind_text[0][6], cross_key.c_str());
  launcher_model_cancel_capture(m);
  view();
  // The same click that did nothing during the capture now clears the slot. The model shows
  // "(unbound)", while the file stores the word None.
  ui.click_text(cross_key, view_fn(), 0, 1);
  EXPECT_STREQ(m->key_bind_text[0][6], "(unbound)");
  EXPECT_EQ(ini_value(dir / "keybinds.ini", "player1", "cross"), "None");
}

TEST_F(Screens, ClickWithThePadButtonHeldWaitsForRelease) {
  const uint32_t id = attach();
  launcher_model_set_source(m, 0, 2, static_cast<int>(id), g_pads[0].name, g_pads[0].guid);
  SDL_Joystick* js = SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(id));
  // The button goes down before the capture starts. SDL_JoystickUpdate is what makes SDL take over
  // the virtual button's new state.
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickUpdate();
  view();
  const auto* cross = ui.find("Cross", 0);
  ASSERT_TRUE(cross);
  // The first sighting is the label column's measure; the cell's label is the second.
  const auto* cell = ui.find("Cross", 1);
  ASSERT_TRUE(cell);
  // Repeats the width of the label column: the widest of the 24 button names plus 20, but at least
  // 90. A widest name of 60 pixels gives 80, so 90 is used; one of 100 gives 120. The click then
  // lands 6 pixels past the column, inside the binding cell.
  const float column = std::max(90.0f, [&] {
    float w = 0;
    for (int i = 0; i < 24; ++i) w = std::max(w, ImGui::CalcTextSize(kSystemProfilePsx.pad_buttons[i].name).x);
    return w + 20;
  }());
  ui.click(ImVec2(cell->pos.x + column + 6, cell->pos.y + 6), view_fn());
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(m->map_all_pad);
  view();
  EXPECT_TRUE(ui.shown("[ release button... ]"));
  // The event is built by hand and passed straight to try_capture. Its which field has to be the
  // instance id, as in SDL's own events, not a device index.
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = static_cast<SDL_JoystickID>(id);
  e.cbutton.button = SDL_CONTROLLER_BUTTON_A;
  // The press is consumed but not taken as the binding: the button was already down when the
  // capture began.
  EXPECT_TRUE(try_capture(m, &e));
  EXPECT_TRUE(m->capture_active) << "the held press is not the binding";
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 0);
  SDL_JoystickUpdate();
  // The release is noticed by this per-frame step and not by an event. After it the prompt changes
  // from waiting for a release to waiting for a press.
  capture_frame_step(m);
  view();
  EXPECT_TRUE(ui.shown("[ press a button... ]"));
  EXPECT_TRUE(ui.shown("Map an input to %s (Esc cancels, Backspace unbinds)%s"));
}

TEST_F(Screens, CaptureIndexAbove23ShowsAQuestionMark) {
  m->capture_active = 1;
  // The table has 24 buttons, indices 0 to 23, so 30 has no name and the prompt must fall back
  // instead of reading past the table.
  m->capture_index = 30;
  view();
  EXPECT_TRUE(ui.shown("Map %s to %s (Esc cancels, Backspace unbinds)%s"));
  EXPECT_TRUE(ui.shown("?"));
}

// ---- Sources and modes -------------------------------------------------------------------

TEST_F(Screens, SourcesListSavedAndConnectedPadsOnce) {
  attach("Twin Pad");
  attach("Twin Pad");
  // Two virtual pads of the same name and shape get the same GUID, which is the precondition for
  // the merged entry checked next.
  ASSERT_STREQ(g_pads[0].guid, g_pads[1].guid);
  auto list0 = [&] { draw_source_selectables(m, 0); };
  ui.frame(list0);
  EXPECT_EQ(ui.count("Twin Pad"), 1) << "identical pads share one GUID text";
  ui.click_text("Twin Pad", list0);
  EXPECT_EQ(m->settings.player_source[0], 2);
  EXPECT_STREQ(m->settings.pad_key[0], g_pads[0].guid);
  // The second seat's list has the pad disabled.
  ui.frame([&] { draw_source_selectables(m, 1); });
  ASSERT_TRUE(ui.find("Twin Pad"));
  // Seat 0 took the pad above, so seat 1 sees it greyed out instead of missing from the list.
  EXPECT_TRUE(ui.find("Twin Pad")->disabled);
  // "None" clears the seat's instance, name and GUID text.
  ui.click_text("None", list0);
  EXPECT_EQ(m->settings.player_source[0], 0);
  EXPECT_EQ(m->pad_device_index[0], 0);
  EXPECT_STREQ(m->pad_device_name[0], "");
  EXPECT_STREQ(m->settings.pad_key[0], "");
}

TEST_F(Screens, UnpluggedSavedPadIsListedAndKeepsItsGuid) {
  attach("Saved Pad");
  launcher_model_set_source(m, 0, 2, static_cast<int>(g_pads[0].instance_id), g_pads[0].name, g_pads[0].guid);
  // Saving the pad's bindings is what keeps it known after it is unplugged; the seat's own source
  // is reset two steps later.
  launcher_binds_save_psx_gamepad(m, 1);
  // Copied into a string because the next poll rewrites the g_pads entries.
  const std::string guid = g_pads[0].guid;
  // Seat 0 goes back to the keyboard first, otherwise the pad would count as taken and seat 1
  // could not choose it.
  launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
  SDL_JoystickDetachVirtual(attached_.back());
  // Removed from the list so that TearDown does not detach the same pad again.
  attached_.pop_back();
  SDL_PumpEvents();
  poll();
  ASSERT_EQ(g_pad_count, 0);
  auto list1 = [&] { draw_source_selectables(m, 1); };
  ui.frame(list1);
  // Either label is accepted: the saved name, or the general "Controller" where no name is
  // available.
  ASSERT_TRUE(ui.find("Saved Pad (disconnected)") || ui.find("Controller (disconnected)"));
  EXPECT_TRUE(ui.shown("(disconnected)"));
  const std::string label = ui.find("Saved Pad (disconnected)") ? "Saved Pad (disconnected)" : "Controller (disconnected)";
  ui.click_text(label, list1);
  EXPECT_EQ(m->settings.player_source[1], 2);
  EXPECT_EQ(m->settings.pad_key[1], guid);
}

TEST_F(Screens, PointerSourcesAreOneSeatAtATime) {
  m->mouse_pair_offered = 1;
  m->guncon_offered = 1;
  // One pointer in use blocks both kinds for the other seat, the GunCon as well as the mouse. The
  // seat that holds it can still choose it.
  launcher_model_set_source(m, 0, 3, 0, nullptr, nullptr);
  ASSERT_EQ(m->settings.player_source[0], 3);
  ui.frame([&] { draw_source_selectables(m, 1); });
  ASSERT_TRUE(ui.find("PS1 Mouse") && ui.find("GunCon"));
  EXPECT_TRUE(ui.find("PS1 Mouse")->disabled);
  EXPECT_TRUE(ui.find("GunCon")->disabled);
  ui.frame([&] { draw_source_selectables(m, 0); });
  EXPECT_FALSE(ui.find("PS1 Mouse")->disabled);
}

// A profile without a mode list of its own falls back to Analog and D-Pad. The PlayStation profile
// brings its list, reduced here to Auto, and NeGcon is added as mode 3 while it is offered.
TEST(PadModes, ProfileListOrAnalogAndDpadWithNegcon) {
  LauncherModel m{};
  PadModeOpt opts[9];
  LauncherSystemProfile plain{};
  plain.id = "snes";
  m.profile = &plain;
  ASSERT_EQ(pad_mode_options(&m, opts), 2);
  EXPECT_STREQ(opts[0].label, "Analog");
  EXPECT_STREQ(opts[1].label, "D-Pad");
  m.profile = &kSystemProfilePsx;
  m.negcon_offered = 1;
  ASSERT_EQ(pad_mode_options(&m, opts), 2);
  EXPECT_STREQ(opts[0].label, "Auto");
  EXPECT_EQ(opts[1].mode, 3);
  EXPECT_STREQ(opts[1].label, "NeGcon");
  m.negcon_offered = 0;
  EXPECT_EQ(pad_mode_options(&m, opts), 1);
}

// ---- Keyboard profiles row ---------------------------------------------------------------

class Profiles : public Screens {
protected:
  void SetUp() override {
    Screens::SetUp();
    m->assist_tools_offered = 0;  // a keyboard adapter exists
    // A second load is needed because the one in Screens::SetUp ran while the assist tools were
    // still offered.
    launcher_binds_load(m, (dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
    ASSERT_TRUE(launcher_binds_kb_profiles_supported(m, 1));
  }
  std::function<void()> row() {
    return [&] { draw_kb_profile_row(m, ui.theme, 0); draw_kb_profile_notes(ui.theme); };
  }
  // Queues the characters and draws one frame, in which the focused text field takes them. The
  // field must already have the focus.
  void type(const char* text) {
    ImGuiIO& io = ImGui::GetIO();
    io.AddInputCharactersUTF8(text);
    ui.frame(row());
  }
  // Replaces the text of the focused field: Ctrl+A, then Delete, then the new text. Each press and
  // each release gets a frame of its own, because Dear ImGui sees a key press as a change between
  // frames. An empty string just clears the field.
  void select_all_and_type(const char* text) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = true;
    // One expression does two things: it maps Dear ImGui's A key to index 'A' and marks that same
    // index as held down.
    io.KeysDown[io.KeyMap[ImGuiKey_A] = 'A'] = true;
    ui.frame(row());
    io.KeysDown['A'] = false;
    io.KeyCtrl = false;
    ui.frame(row());
    io.KeysDown[io.KeyMap[ImGuiKey_Delete] = 127] = true;
    ui.frame(row());
    io.KeysDown[127] = false;
    ui.frame(row());
    if (*text) type(text);
  }
};

TEST_F(Profiles, DefaultCannotBeRenamedOrDeletedAndSaveAsOpensEmpty) {
  ui.frame(row());

  ASSERT_TRUE(ui.find("Rename") && ui.find("Delete"));
  EXPECT_TRUE(ui.find("Rename")->disabled);
  EXPECT_TRUE(ui.find("Delete")->disabled);
  EXPECT_FALSE(ui.find("Save as...")->disabled);
  ui.click_text("Save as...", row());
  // The popup opened by the click is laid out in the frame after it, so its contents can be looked
  // up from here on.
  ui.frame(row());
  EXPECT_TRUE(ui.shown("Save Player %d's keys as a profile. Every game lists it."));
  ASSERT_TRUE(ui.find("Save"));
  EXPECT_TRUE(ui.find("Save")->disabled) << "an empty name cannot be saved";
  // Spaces only count as empty.
  type("   ");
  EXPECT_TRUE(ui.find("Save")->disabled);
  // "default" in any case is the built-in profile.
  select_all_and_type("dEfAuLt");
  EXPECT_TRUE(ui.shown("Default is built in and cannot be replaced."));
  EXPECT_TRUE(ui.find("Save")->disabled);
  select_all_and_type("Mine");
  EXPECT_FALSE(ui.find("Save")->disabled);
  ui.click_text("Save", row());
  // The note and the status line are alternatives at this point, since the click may end on either
  // frame; one frame later the status line is required.
  EXPECT_TRUE(ui.shown("Profile saved") || ui.shown("Keys in use: %s"));
  ui.frame(row());
  EXPECT_TRUE(ui.shown("Keys in use: %s"));
}

TEST_F(Profiles, ExistingNameInAnotherCaseOffersReplaceAndKeepsTheListedName) {
  // A return value of 0 means the profile was saved. The reset that follows makes the row start
  // over and read the list again.
  ASSERT_EQ(launcher_binds_kb_profile_save_as(m, 1, "Racing", 0), 0);
  kb_profiles_reset();
  ui.frame(row());
  ui.click_text("Save as...", row());
  ui.frame(row());
  select_all_and_type("RACING");
  ASSERT_TRUE(ui.find("Replace"));
  EXPECT_FALSE(ui.find("Replace")->disabled);
  EXPECT_TRUE(ui.shown("A profile of that name exists. Saving replaces its keys."));
  ui.click_text("Replace", row());
  // Room for 8 names of up to 32 characters plus the terminator.
  char names[8][33];
  const int n = launcher_binds_kb_profile_list(m, names, 8);
  int racing = 0;
  // Counts either spelling, so a second entry that differs just in case would give 2. The loop
  // after it then checks that the surviving entry kept the spelling it was first saved with.
  for (int i = 0; i < n; ++i) racing += std::strcmp(names[i], "Racing") == 0 || std::strcmp(names[i], "RACING") == 0;
  EXPECT_EQ(racing, 1);
  bool exact = false;
  for (int i = 0; i < n; ++i) exact |= std::strcmp(names[i], "Racing") == 0;
  EXPECT_TRUE(exact);
}

TEST_F(Profiles, LoadChangesKeysAndTheRowFollows) {
  ASSERT_EQ(launcher_binds_kb_profile_save_as(m, 1, "Alt", 0), 0);
  // Moves Cross away from the keys just saved as "Alt", so the current keys match no profile and
  // loading has something to undo.
  launcher_binds_set_button_slot(m, 1, 6, 0, SDL_SCANCODE_Z);
  kb_profiles_reset();
  ui.frame(row());
  EXPECT_TRUE(ui.shown("Keys in use: not saved as a profile"));
  // Pick "Alt" in the combo, then Load.
  ui.click_text("Default", row());
  ui.frame(row());
  ui.click_text("Alt", row());
  ui.frame(row());
  // Choosing a name in the combo does not change any keys by itself; the Load button does.
  ui.click_text("Load", row());
  ui.frame(row());
  EXPECT_STRNE(m->key_bind_text[0][6], "Z");
  EXPECT_TRUE(ui.shown("Keys in use: %s"));
}

TEST_F(Profiles, RenameToItsOwnNameInAnotherCaseIsAllowed) {
  ASSERT_EQ(launcher_binds_kb_profile_save_as(m, 1, "Pads", 0), 0);
  kb_profiles_reset();
  ui.frame(row());
  ui.click_text("Default", row());
  ui.frame(row());
  ui.click_text("Pads", row());
  ui.frame(row());
  ASSERT_FALSE(ui.find("Rename")->disabled);
  ui.click_text("Rename", row());
  ui.frame(row());
  select_all_and_type("PADS");
  // Two buttons read "Rename" now: the first belongs to the row, the second is the popup's confirm
  // button.
  ASSERT_TRUE(ui.find("Rename", 1));
  EXPECT_FALSE(ui.find("Rename", 1)->disabled);
  EXPECT_FALSE(ui.shown("A profile of that name exists."));
}

TEST_F(Profiles, RowIsNotDrawnWithAssistTools) {
  m->assist_tools_offered = 1;
  view();
  EXPECT_FALSE(ui.shown("Profile"));
  EXPECT_FALSE(ui.shown("Load from file"));
}

TEST_F(Profiles, FileThatIsNotAProfileLeavesKeysAndSaysSo) {
  kb_profile_note(0, "Profile loaded", "X");
  ui.frame(row());
  EXPECT_TRUE(ui.shown("Profile loaded: X"));
  // "Load from file" through the picker: a file without keys changes nothing and says so.
  cvx_test::write_text(dir / "junk.ini", "hello\n");
  const std::string junk = (dir / "junk.ini").string();
  // Stands in for the desktop file dialog. It writes the path and returns 1 for a choice made. The
  // seam is a local object, so it has to be unset before the test returns.
  NativePickerSeam seam;
  seam.available = 1;
  seam.call = [&](PickKind, const char*, const std::vector<const char*>&, const char*, const char*, char* out,
                  size_t size) {
    std::snprintf(out, size, "%s", junk.c_str());
    return 1;
  };
  pick_set_native_seam(&seam);
  const std::string cross = m->key_bind_text[0][6];
  auto draw = [&] {
    draw_kb_load_file_button(m, 0);
    draw_kb_profile_notes(ui.theme);
  };
  ui.frame(draw);
  ui.click_text("Load from file", draw);
  // The click files a request and the chosen path is handled while later frames are drawn, hence
  // the extra frames before the seam is removed.
  ui.frame(draw);
  ui.frame(draw);
  pick_set_native_seam(nullptr);
  EXPECT_TRUE(ui.shown("Not a keybinds profile; keys unchanged."));
  EXPECT_EQ(m->key_bind_text[0][6], cross);
  // Three seconds on the frame clock later the note is gone.
  for (int i = 0; i < 200; ++i) ui.frame(draw);
  // 200 frames cover the three seconds as long as the harness advances its clock by more than 15
  // ms a frame.
  EXPECT_FALSE(ui.shown("Not a keybinds profile; keys unchanged."));
}

// ---- Shortcuts and fast forward ----------------------------------------------------------

TEST_F(Screens, ControllerColumnNeedsPlayerOnesPad) {
  view();
  EXPECT_FALSE(ui.shown("Controller"));
  EXPECT_TRUE(ui.shown("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
  m->settings.player_source[0] = 2;
  // A gamepad source with a GUID that no connected pad has: the seat counts as a gamepad seat, but
  // its pad is missing.
  std::snprintf(m->settings.pad_key[0], 40, "%s", "030000005e0400008e02000014010000");
  view();
  EXPECT_TRUE(ui.shown("Controller shortcuts hidden: Player 1's gamepad is not connected."));
  attach();
  launcher_model_set_source(m, 0, 2, static_cast<int>(g_pads[0].instance_id), g_pads[0].name, g_pads[0].guid);
  view();
  EXPECT_TRUE(ui.shown("Controller"));
}

TEST(ShortcutCells, SingleButtonsAndSelectChordsReadTheSame) {
  LauncherModel m{};
  m.profile = &kSystemProfilePsx;
  char a[96], b[96];
  assist_pad_cell_text(&m, 11, a, sizeof a);
  // 2040 is 1000 + 16 + 1024, that is 1000 plus a button mask with bits 4 and 10, SDL's back
  // button and right shoulder. The plain value 11 has to produce the same text.
  assist_pad_cell_text(&m, 2040, b, sizeof b);
  EXPECT_STREQ(a, "select + r1");
  EXPECT_STREQ(b, "select + r1");
  assist_pad_cell_text(&m, -1, a, sizeof a);
  EXPECT_STREQ(a, "(unbound)");
}

TEST_F(Screens, SpeedFieldClampsAndRoundsAndPresetsStore) {
  auto draw = view_fn();
  view();
  // The typed value is multiplied by 10, rounded and clamped to 10 to 50: 7 becomes 70 and is cut
  // to 50, 1.04 becomes 10.4 and then 10, 2.46 becomes 24.6 and then 25, and 0.2 becomes 2 and is
  // raised to 10.
  struct Case {
    const char* typed;
    int stored;
  } cases[] = {{"7", 50}, {"1.04", 10}, {"2.46", 25}, {"0.2", 10}};
  for (const Case& c : cases) {
    view();
    const auto* speed = ui.find("Speed");
    ASSERT_TRUE(speed);
    // The click is aimed relative to the label's position to put the focus into the number field.
    ui.click(ImVec2(speed->pos.x + 20, speed->pos.y + 6), draw);
    ImGui::GetIO().AddInputCharactersUTF8(c.typed);
    view();
    EXPECT_EQ(m->settings.fast_forward_speed, c.stored) << c.typed;
    ImGuiIO& io = ImGui::GetIO();
    // The value is already stored while the field is being edited. Escape then ends the edit, so
    // the next case starts with a fresh click.
    io.KeysDown[io.KeyMap[ImGuiKey_Escape] = 27] = true;
    view();
    io.KeysDown[27] = false;
    view();
  }
  ui.click_text("3x", draw);
  EXPECT_EQ(m->settings.fast_forward_speed, 30);
}

TEST_F(Screens, ResetHostShortcutsRestoresDefaultsAndRewritesConfigIni) {
  const int defaults[4] = {SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_F2, SDL_SCANCODE_TAB, SDL_SCANCODE_GRAVE};
  for (int i = 0; i < 4; ++i) {
    m->assist_default_keys[i] = defaults[i];
    // 1000 plus a mask of two buttons: bit 4 and one bit that moves with the shortcut. The four
    // values are 1528, 2040, 3064 and 5112, so a mixed-up index would be noticed.
    m->assist_default_pad[i] = 1000 + 16 + (1 << (i + 9));
    // Sets the keys to A, B, C and D, away from the defaults, so the reset has something to change
    // in the model and in the file.
    launcher_binds_set_assist_key(m, i, SDL_SCANCODE_A + i);
  }
  // Lines of other sections and other keys stay as they are.
  const std::filesystem::path config = dir / "config.ini";
  std::string before = cvx_test::read_text(config);
  before += "\n[Other]\nkeep = me\n";
  cvx_test::write_text(config, before);
  ui.frame([&] { draw_assist_binding_editor(m, ui.theme, "assist_binds"); });
  ui.click_text("Reset Host Shortcuts", [&] { draw_assist_binding_editor(m, ui.theme, "assist_binds"); });
  // The names in config.ini differ from the labels on screen: "Save states" is SaveStateMenu and
  // "Fast-forward" is Turbo.
  const char* names[4] = {"Rewind", "SaveStateMenu", "Turbo", "TurboToggle"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m->settings.assist_key[i], defaults[i]);
    EXPECT_EQ(m->settings.assist_pad[i], m->assist_default_pad[i]);
    EXPECT_EQ(ini_value(config, "KeyMap", names[i]), SDL_GetScancodeName(static_cast<SDL_Scancode>(defaults[i])));
  }
  EXPECT_EQ(ini_value(config, "Other", "keep"), "me");
  // Only the four lines differ from the file before the reset.
  std::string a = before, b = cvx_test::read_text(config);
  // Compares the two files line by line and counts the differences, at most one for each shortcut.
  // An inserted line would shift the rest and push the count up.
  int changed = 0;
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  while (std::getline(sa, la) && std::getline(sb, lb)) changed += la != lb;
  EXPECT_LE(changed, 4);
}

// ---- Controller view ---------------------------------------------------------------------

TEST_F(Screens, KeyboardSeatHasGamepadButtonsDisabledAndRenameNeedsAName) {
  view();
  ASSERT_TRUE(ui.find("Rename Gamepad") && ui.find("Delete Gamepad"));
  EXPECT_TRUE(ui.find("Rename Gamepad")->disabled);
  EXPECT_TRUE(ui.find("Delete Gamepad")->disabled);
  attach();
  launcher_model_set_source(m, 0, 2, static_cast<int>(g_pads[0].instance_id), g_pads[0].name, g_pads[0].guid);
  view();
  EXPECT_FALSE(ui.find("Rename Gamepad")->disabled);
  ui.click_text("Rename Gamepad", view_fn());
  view();
  ASSERT_TRUE(ui.find("OK"));
  // OK is enabled without typing, so the popup opens with a name already filled in.
  EXPECT_FALSE(ui.find("OK")->disabled);
  // Cancel closes the popup (its open flag outlives this view).
  ui.click_text("Cancel", view_fn());
  view();
  EXPECT_FALSE(ui.find("OK"));
}

TEST_F(Screens, DeadzoneSliderRangeFollowsTheStoredValue) {
  // 75 does not fit a range that ends at 50, so the slider reaches up to 100. With 40 stored it
  // ends at 50, and the same click at the right end stores 50 instead of 100.
  m->settings.player_deadzone[0] = 75;
  auto draw = view_fn();
  view();
  const auto* label = ui.find("Deadzone");
  ASSERT_TRUE(label);
  // The slider starts after the label; its right end gives the range's top.
  const float x0 = label->pos.x + ImGui::CalcTextSize("Deadzone").x + ImGui::GetStyle().ItemSpacing.x;
  // The slider is 240 pixels wide; 3 pixels inside its right edge still counts as the end of the
  // range.
  const ImVec2 right(x0 + 240 - 3, label->pos.y + 8);
  ImGui::GetIO().MousePos = right;  // hover first: the slider takes the next press
  view();
  ui.click(right, draw);
  EXPECT_EQ(m->settings.player_deadzone[0], 100);
  m->settings.player_deadzone[0] = 40;
  view();
  ui.click(right, draw);
  EXPECT_EQ(m->settings.player_deadzone[0], 50);
}

TEST_F(Screens, HiddenBindingsHideTheShortcutRegionToo) {
  view();
  EXPECT_TRUE(ui.shown("HOST SHORTCUTS"));
  m->binding_list_hidden = 1;
  view();
  EXPECT_FALSE(ui.shown("HOST SHORTCUTS"));
  EXPECT_FALSE(ui.shown("KEYBOARD BINDINGS - PLAYER %d"));
}

TEST_F(Screens, MotionOnlyForTheFirstSeat) {
  m->gyro_offered = 1;
  view();
  EXPECT_TRUE(ui.shown("MOTION"));
  m->config_seat = 1;
  view();
  EXPECT_FALSE(ui.shown("MOTION"));
}

// ---- Fixed controller, input settings, cards and the strip -------------------------------

TEST_F(Screens, FixedControllerClampsItsHostValues) {
  const char* choices[3] = {"A", "B", "C"};
  // The panel gets pointers to the host's variables and writes the corrected values back while
  // drawing: 7 becomes 2, the last of three devices, and a gain of 45 becomes 30. A negative index
  // becomes 0.
  int selected = 7, gain = 45;
  TessilLauncherCFixedController fc{};
  fc.title = "MICROPHONE";
  fc.device_labels = choices;
  fc.device_count = 3;
  fc.device_selected = &selected;
  fc.gain_db = &gain;
  ui.frame([&] { draw_fixed_controller(fc, ui.theme, 400); });
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(gain, 30);
  selected = -4;
  ui.frame([&] { draw_fixed_controller(fc, ui.theme, 400); });
  EXPECT_EQ(selected, 0);
}

TEST_F(Screens, InputPanelAndMultitapMovesTheSeat) {
  m->players = 1;
  EXPECT_FALSE(avail_input(m));
  m->players = 5;
  EXPECT_TRUE(avail_input(m));
  m->settings.multitap = 1;
  // Seat 3 exists just while the multitap is on. Switching it off leaves seats 0 and 1, so the
  // configured seat moves to 1.
  m->config_seat = 3;
  auto draw = [&] { draw_input_controls(m, ui.theme); };
  ui.frame(draw);
  ui.click_text("Multitap", draw);
  EXPECT_EQ(m->settings.multitap, 0);
  EXPECT_EQ(m->config_seat, 1);
}

TEST_F(Screens, FiveTabsWrapOnR1) {
  m->players = 5;
  m->settings.multitap = 1;
  // The last of the five tabs, so one step forward has to wrap to tab 0.
  m->player_tab = 4;
  // Dear ImGui ignores gamepad navigation input unless both the config flag and the back-end flag
  // are set.
  ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
  auto draw = [&] { draw_player_strip(m, ui.theme); };
  ui.frame(draw, 1000);
  EXPECT_EQ(g_dash_layout.tabs_drawn, 5);
  ImGuiIO& io = ImGui::GetIO();
  // Held for a single frame, so it counts as one step.
  io.NavInputs[ImGuiNavInput_FocusNext] = 1.0f;
  ui.frame(draw, 1000);
  io.NavInputs[ImGuiNavInput_FocusNext] = 0.0f;
  EXPECT_EQ(m->player_tab, 0);
}

TEST_F(Screens, NarrowCardPutsThePictureAbove) {
  ui.frame([&] { draw_player_card(m, ui.theme, 0, 600); });
  const auto* wide_input = ui.find("Input");
  ASSERT_TRUE(wide_input);
  // Copied out before the next frame replaces the recorded texts.
  const float wide_x = wide_input->pos.x;
  ui.frame([&] { draw_player_card(m, ui.theme, 0, 400); });
  const auto* narrow_input = ui.find("Input");
  ASSERT_TRUE(narrow_input);
  EXPECT_GT(wide_x, narrow_input->pos.x + 100) << "wide: controls right of the picture";
  EXPECT_TRUE(ui.shown("connected"));
  m->settings.player_source[0] = 0;
  ui.frame([&] { draw_player_card(m, ui.theme, 0, 400); });
  EXPECT_TRUE(ui.shown("not assigned"));
}

// ---- Pak panels --------------------------------------------------------------------------

TEST_F(Screens, PakKindsFollowTheDescriptionAndClearKeepsTheCard) {
  // Kind 1 is the Transfer Pak, fitted to all four ports. The options set next do not allow it, so
  // it is still shown as the current choice but is no longer offered in the list.
  int32_t table[4] = {1, 1, 1, 1};
  tessil_launcher_set_n64_pak_options(2, table);  // the description allows the Rumble Pak only
  m->pak_port_count = 4;
  m->players = 4;
  m->settings.multitap = 1;
  auto picker = [&] { pak_kind_picker(m, 0, 200); };
  ui.frame(picker);
  ui.click_text("Transfer Pak", picker);
  ui.frame(picker);
  EXPECT_TRUE(ui.shown("None"));
  EXPECT_TRUE(ui.shown("Rumble Pak"));
  EXPECT_EQ(ui.count("Transfer Pak"), 1) << "only the preview";
  // Clear empties both paths and the card stays.
  tessil_launcher_set_n64_pak_options(0, nullptr);
  std::snprintf(m->settings.tpak_rom_path[0], 512, "%s", "/x/game.gb");
  std::snprintf(m->settings.tpak_save_path[0], 512, "%s", "/x/game.sav");
  m->settings.tpak_enabled[0] = 1;
  auto panel = [&] { panel_tpak_draw(m, &ui.theme); };
  ui.frame(panel);
  ui.click_text("Clear", panel, 0);  // the cartridge's
  EXPECT_STREQ(m->settings.tpak_rom_path[0], "");
  EXPECT_STREQ(m->settings.tpak_save_path[0], "");
  // The pak kind is independent of the paths: with both emptied the port still holds a Transfer
  // Pak, and its card is drawn once.
  EXPECT_EQ(launcher_model_n64_pak_kind(m, 0), 1);
  ui.frame(panel);
  EXPECT_EQ(ui.count("PLAYER"), 1);
}

TEST_F(Screens, AtMostFourTransferPakCards) {
  // Eight ports hold a Transfer Pak, twice as many as the panel draws cards for.
  int32_t table[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  tessil_launcher_set_n64_pak_options(3, table);
  m->pak_port_count = 8;
  m->players = 8;
  m->settings.multitap = 1;
  ui.frame([&] { panel_tpak_draw(m, &ui.theme); });
  EXPECT_EQ(ui.count("PLAYER"), 4);
}

}  // namespace
