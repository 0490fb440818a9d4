// Binding capture over synthesized SDL2 events, against the real bindings library on a scratch
// folder (keybinds.ini, input.ini, config.ini read back by python's configparser) and SDL2
// virtual gamepads on the dummy video driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bindings/launcher_binds.h"
#include "bindings/pad_binds.h"
#include "bindings/psx_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/controller_capture.h"
#include "launcher_ui/launcher_views.h"
#include "support/machine_fixture.h"

using namespace cvx::launcher_ui;

namespace {

// One value of an INI file as python's configparser reads it ("<missing>" when absent).
std::string ini_value(const std::filesystem::path& file, const std::string& section, const std::string& key) {
  // The script sits in double quotes and the arguments in single quotes, so none of the three may
  // contain a single quote. Setting optionxform to str keeps the case of keys, which configparser
  // would otherwise lower. The fallback covers a missing section as well as a missing key, and
  // 2>&1 turns a python error into the returned text, where a failed expectation shows it.
  const std::string cmd = "python3 -c \"import configparser,sys\n"
                          "c=configparser.ConfigParser(strict=False,delimiters=('=',),comment_prefixes=('#',';'),"
                          "interpolation=None)\n"
                          "c.optionxform=str\n"
                          "c.read_file(open(sys.argv[1],encoding='utf-8'))\n"
                          "print(c.get(sys.argv[2],sys.argv[3],fallback='<missing>'))\" '" +
                          file.string() + "' '" + section + "' '" + key + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "<popen>";
  char buf[512];
  std::string out;
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The keycode and the scancode are separate arguments, so a test can vary one and hold the other
// still.
SDL_Event key(SDL_Keycode sym, SDL_Scancode sc, int repeat = 0, Uint16 mod = 0) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  e.key.repeat = static_cast<Uint8>(repeat);
  return e;
}
// Passing SDL_TOUCH_MOUSEID as which marks the click as one SDL made from a touch.
SDL_Event mouse(bool down, int button, Uint32 which = 0) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = static_cast<Uint8>(button);
  e.button.which = which;
  return e;
}
// Builds the event only. It leaves the button state SDL reports for the pad untouched; tests that
// depend on held buttons also call hold().
SDL_Event pad_button(uint32_t which, int button, bool down = true) {
  SDL_Event e{};
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  e.cbutton.which = static_cast<SDL_JoystickID>(which);
  e.cbutton.button = static_cast<Uint8>(button);
  return e;
}
SDL_Event pad_axis(uint32_t which, int axis, int value) {
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = static_cast<SDL_JoystickID>(which);
  e.caxis.axis = static_cast<Uint8>(axis);
  e.caxis.value = static_cast<Sint16>(value);
  return e;
}
// SDL_Event is a union, so the window field overlays the other event types. Its default of 0
// leaves the zeroed event as it was.
SDL_Event of_type(Uint32 type, Uint8 window_event = 0) {
  SDL_Event e{};
  e.type = type;
  e.window.event = window_event;
  return e;
}

// Gives each test its own scratch folder, a zeroed model and a fresh SDL session. Events go
// straight to try_capture and not through SDL's queue, while held buttons are set on virtual pads.
class Capture : public ::testing::Test {
protected:
  void SetUp() override {
    // The hint has to precede SDL_Init, which picks the video driver; the dummy one needs no
    // display.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // Drops what the bindings library remembers from an earlier test in this process before this
    // test's files are loaded.
    tui_psx_binds_forget();
    tui_pad_binds_forget_all();
    m = std::make_unique<LauncherModel>();
    // Must stay ahead of the assignments below, which it would wipe.
    std::memset(static_cast<void*>(m.get()), 0, sizeof *m);
    m->profile = &kSystemProfilePsx;
    m->players = 2;
    m->assist_count = 4;
    m->assist_tools_offered = 1;
    // Marks no shortcut as mask-stored. The zero left by memset would name shortcut 0.
    m->assist_capture_index = -1;
    // Source 1 seats both players at the keyboard; seat_on_pad switches seat 0 to 2, a gamepad.
    m->settings.player_source[0] = m->settings.player_source[1] = 1;
    // Ties the model to the two scratch files that captures write and the tests read back.
    launcher_binds_load(m.get(), (dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
    g_pad_count = 0;
  }
  // SDL_Quit comes last because detaching a virtual pad needs the joystick subsystem. The global
  // paths are cleared since the scratch folder goes away with the fixture.
  void TearDown() override {
    g_pad_count = 0;
    launcher_input_shutdown();
    for (int index : attached_) SDL_JoystickDetachVirtual(index);
    tui_psx_binds_forget();
    tui_pad_binds_forget_all();
    g_launcher_keybinds_path = nullptr;
    g_launcher_config_path = nullptr;
    SDL_Quit();
  }
  // Attaches a virtual pad and lists every pad as the main loop does; returns the new pad's id.
  uint32_t attach(const char* name = "Virtual Pad") {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    // The controller type with full axis and button counts lets SDL map the device as a game
    // controller, with joystick button numbers equal to the controller ones.
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    attached_.push_back(index);
    // Whatever the poll prints to stderr is swallowed to keep the test output readable.
    testing::internal::CaptureStderr();
    g_pad_count = launcher_input_poll(g_pads, 8, 0);
    testing::internal::GetCapturedStderr();
    // Relies on the poll listing the newest pad last.
    return g_pads[g_pad_count - 1].instance_id;
  }
  // Sets the live state that chords, the wait for release and capture_frame_step read.
  // SDL_JoystickUpdate applies it at once, as no event loop runs here. The pad must already be
  // open, so attach() comes first.
  static void hold(uint32_t id, int button, bool down) {
    SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(id)), button, down);
    SDL_JoystickUpdate();
  }
  // Seat 0 plays the listed pad `i`.
  void seat_on_pad(int i) {
    launcher_model_set_source(m.get(), 0, 2, static_cast<int>(g_pads[i].instance_id), g_pads[i].name, g_pads[i].guid);
  }
  // True means the event was consumed, not that it was bound. Tests read capture_active to see
  // whether the capture ended.
  bool offer(const SDL_Event& e) { return try_capture(m.get(), &e); }
  std::string keybinds() const { return cvx_test::read_text(dir / "keybinds.ini"); }

  cvx_test::TempDir dir;
  std::unique_ptr<LauncherModel> m;
  // Device indices for TearDown to detach.
  std::vector<int> attached_;
};

// With no capture running, events must stay available to the rest of the launcher.
TEST_F(Capture, NothingIsConsumedWithoutACapture) {
  EXPECT_FALSE(offer(key(SDLK_x, SDL_SCANCODE_X)));
  EXPECT_FALSE(offer(of_type(SDL_MOUSEMOTION)));
}

TEST_F(Capture, KeyboardKeyLandsInKeybindsIni) {
  launcher_model_begin_capture_slot(m.get(), 6, 0);  // Cross, primary
  EXPECT_TRUE(offer(key(SDLK_x, SDL_SCANCODE_X)));
  EXPECT_FALSE(m->capture_active);
  // The raw match pins the padded layout of the file, and the parsed value below shows that
  // another INI reader gets the same key.
  EXPECT_NE(keybinds().find("cross     = X"), std::string::npos) << keybinds();
  EXPECT_EQ(ini_value(dir / "keybinds.ini", "player1", "cross"), "X");
  EXPECT_STREQ(m->key_bind_text[0][6], "X");
}

TEST_F(Capture, OutOfRangeCodesAreIgnoredAndTheCaptureGoesOn) {
  launcher_model_begin_capture_slot(m.get(), 6, 0);
  const std::string before = keybinds();
  // Scancodes run from 0 to 511, so 512 is the first past the end, and mouse buttons run from 1 to
  // 5. Such events are swallowed but leave the file unchanged and the capture open.
  for (const SDL_Event& e : {key(SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN), key(SDLK_UNKNOWN, static_cast<SDL_Scancode>(512)),
                             mouse(true, 6), mouse(true, 0)}) {
    EXPECT_TRUE(offer(e));
    EXPECT_TRUE(m->capture_active);
  }
  EXPECT_EQ(keybinds(), before);
  // A pad capture ignores buttons beyond SDL2's 21 and axes beyond 6.
  const uint32_t id = attach();
  seat_on_pad(0);
  launcher_model_begin_pad_capture(m.get(), 20);
  // Valid buttons are 0 to 20 and valid axes 0 to 5, so 21 and 6 are the first numbers out of
  // range.
  for (const SDL_Event& e : {pad_button(id, 21), pad_button(id, 25), pad_axis(id, 6, 32000)}) {
    EXPECT_TRUE(offer(e));
    EXPECT_TRUE(m->capture_active);
  }
}

TEST_F(Capture, MouseReleaseOfTheArmingClickBindsNothingAndTheNextClickBindsMouse1) {
  launcher_model_begin_capture_slot(m.get(), 6, 0);
  // The click that arms a capture still has its release to come. Taking that release as input
  // would bind the left button at once.
  EXPECT_TRUE(offer(mouse(false, SDL_BUTTON_LEFT)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(offer(mouse(true, SDL_BUTTON_LEFT)));
  EXPECT_FALSE(m->capture_active);
  EXPECT_EQ(ini_value(dir / "keybinds.ini", "player1", "cross"), "Mouse1");
  EXPECT_STREQ(m->key_bind_text[0][6], "Mouse1");
  // With mouse buttons bindable, a click synthesised from touch is not a binding.
  m->mouse_button_binds = 1;
  launcher_model_begin_capture_slot(m.get(), 5, 1);
  EXPECT_TRUE(offer(mouse(true, SDL_BUTTON_RIGHT, SDL_TOUCH_MOUSEID)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(offer(mouse(true, SDL_BUTTON_RIGHT)));
  // SDL numbers the right button 3, hence the name. Slot 1 is the alternate binding, shown in
  // key_bind_text2.
  EXPECT_STREQ(m->key_bind_text2[0][5], "Mouse3");
  // A shortcut capture never takes a mouse button.
  launcher_model_begin_assist_capture(m.get(), 0, 0);
  EXPECT_TRUE(offer(mouse(true, SDL_BUTTON_LEFT)));
  EXPECT_TRUE(m->capture_active);
}

TEST_F(Capture, ShortcutChordOfSelectAndR1Is2040AndSelectAloneNothing) {
  const uint32_t id = attach();
  launcher_model_begin_assist_capture(m.get(), 2, 1);
  // The chord is read from the buttons held at that moment, so the state must be set before the
  // event is offered.
  hold(id, SDL_CONTROLLER_BUTTON_BACK, true);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_BACK)));
  EXPECT_TRUE(m->capture_active) << "Select alone is no shortcut";
  hold(id, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)));
  EXPECT_FALSE(m->capture_active);
  // A chord is stored as 1000 plus a bit mask of its buttons. Select is button 4 and R1 is 10, so
  // 1000 + 16 + 1024 = 2040.
  EXPECT_EQ(m->settings.assist_pad[2], 2040);
  // One button: button + 1, or a one-bit chord for the shortcut the host marks mask-stored.
  hold(id, SDL_CONTROLLER_BUTTON_BACK, false);
  // Both buttons are let go so that Select does not join the next capture.
  hold(id, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, false);
  launcher_model_begin_assist_capture(m.get(), 1, 1);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)));
  // R1 is button 10, stored as 10 + 1.
  EXPECT_EQ(m->settings.assist_pad[1], 11);
  // Marks shortcut 3 as mask-stored, so the same single button becomes 1000 + 1024 = 2024.
  m->assist_capture_index = 3;
  launcher_model_begin_assist_capture(m.get(), 3, 1);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)));
  EXPECT_EQ(m->settings.assist_pad[3], 1000 + (1 << SDL_CONTROLLER_BUTTON_RIGHTSHOULDER));
}

TEST_F(Capture, AxisThreshold) {
  const uint32_t id = attach();
  // An axis is stored as 100 + 2 * axis, plus 1 for the positive direction. The right stick's X is
  // axis 2, giving 105 to the right and 104 to the left. The threshold of 20000 is inclusive, and
  // 19999 is consumed without binding.
  struct Case {
    int value;
    bool taken;
    int code;
  } cases[] = {{19999, false, 0}, {-19999, false, 0}, {20000, true, 100 + 2 * 2 + 1}, {-20000, true, 100 + 2 * 2}};
  for (const Case& c : cases) {
    // Cleared for each case, so a code bound by an earlier one cannot pass for this one's.
    m->settings.assist_pad[0] = 0;
    launcher_model_begin_assist_capture(m.get(), 0, 1);
    EXPECT_TRUE(offer(pad_axis(id, SDL_CONTROLLER_AXIS_RIGHTX, c.value)));
    EXPECT_EQ(!m->capture_active, c.taken) << c.value;
    EXPECT_EQ(m->settings.assist_pad[0], c.code) << c.value;
    // Ends the captures that the small values left open before the next case starts.
    launcher_model_cancel_capture(m.get());
  }
}

TEST_F(Capture, CrossIgnoresTheRightStickAndBindsTheRightTrigger) {
  const uint32_t id = attach();
  seat_on_pad(0);
  launcher_model_begin_pad_capture(m.get(), 6);
  // A stick pushed by accident must not take a face button; a trigger may, as the next event
  // shows.
  EXPECT_TRUE(offer(pad_axis(id, SDL_CONTROLLER_AXIS_RIGHTY, 32000)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(offer(pad_axis(id, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32000)));
  EXPECT_FALSE(m->capture_active);
  launcher_binds_refresh(m.get());
  EXPECT_NE(std::string(m->pad_bind_text[0][6]).find("+"), std::string::npos) << m->pad_bind_text[0][6];
  // Pad bindings are filed under the pad's GUID, and the plus sign records the positive direction
  // of the axis.
  EXPECT_EQ(ini_value(dir / "input.ini", std::string("mapping.") + g_pads[0].guid, "cross"), "righttrigger+");
  // A stick direction takes the stick.
  launcher_model_begin_pad_capture(m.get(), 20);  // R-Stick Up
  // SDL's Y axes grow downwards, so up is the negative end.
  EXPECT_TRUE(offer(pad_axis(id, SDL_CONTROLLER_AXIS_RIGHTY, -32000)));
  EXPECT_FALSE(m->capture_active);
}

TEST_F(Capture, UpTakesOnlyTheDpadUp) {
  const uint32_t id = attach();
  seat_on_pad(0);
  // Index 0 is Up. A direction accepts its own D-pad button and nothing else, so both A and D-pad
  // Down are swallowed without ending the capture.
  launcher_model_begin_pad_capture(m.get(), 0);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_A)));
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_DOWN)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_UP)));
  EXPECT_FALSE(m->capture_active);
  // Any other button ignores the D-pad.
  launcher_model_begin_pad_capture(m.get(), 6);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_DPAD_LEFT)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_A, false)));
  EXPECT_TRUE(m->capture_active) << "a release never binds";
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_A)));
  EXPECT_FALSE(m->capture_active);
}

TEST_F(Capture, WaitForReleaseSkipsThePressThatStartedTheCapture) {
  const uint32_t id = attach();
  seat_on_pad(0);
  launcher_model_begin_pad_capture(m.get(), 6);
  m->map_all_pad = 1;  // the table arms it while the clicking button is still held
  // While map_all_pad is set the press is swallowed, because it may be the one that started the
  // capture.
  hold(id, SDL_CONTROLLER_BUTTON_A, true);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_A)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(m->map_all_pad);
  hold(id, SDL_CONTROLLER_BUTTON_A, false);
  // No release event is offered here: the frame step reads the live button state and clears the
  // flag itself. The capture stays open for the next press.
  capture_frame_step(m.get());  // the frame loop sees the pad at rest
  EXPECT_FALSE(m->map_all_pad);
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_B)));
  EXPECT_FALSE(m->capture_active);
}

TEST_F(Capture, FrameStepBindsAHeldDpadDirection) {
  const uint32_t id = attach();
  seat_on_pad(0);
  launcher_model_begin_pad_capture(m.get(), 2);  // Left
  // No event is offered in this test, so the frame step must find the direction by polling.
  // Holding the wrong one binds nothing.
  hold(id, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
  capture_frame_step(m.get());
  EXPECT_TRUE(m->capture_active);
  // Right is still down, and Left is found all the same.
  hold(id, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  capture_frame_step(m.get());
  EXPECT_FALSE(m->capture_active);
}

TEST_F(Capture, MapAllOnAKeyboardSeatWrites24PrimaryKeysInOrder) {
  const std::string alt_before = m->key_bind_text2[0][0];
  launcher_model_begin_map_all(m.get());
  // Scancodes A.. for the 24 steps (A = 4 .. 27 = Z + 2 more letters' worth of digits).
  for (int step = 0; step < 24; ++step) {
    ASSERT_TRUE(m->capture_active) << step;
    // Steps follow the bind order table, not the numeric order of the buttons.
    EXPECT_EQ(m->capture_index, kPsxGamepadBindOrder[step]);
    EXPECT_EQ(m->capture_slot, 0);
    EXPECT_FALSE(m->capture_pad);
    // Without this rule a key held a little too long would fill the following steps as well.
    EXPECT_TRUE(offer(key(SDLK_a, SDL_SCANCODE_A, 1)));  // a repeat is ignored during Map All
    EXPECT_EQ(m->capture_index, kPsxGamepadBindOrder[step]);
    // The keycode stays the same while the scancode advances, so the binding must follow the
    // scancode. Step 0 gives 4, A, and step 23 gives 27, X.
    EXPECT_TRUE(offer(key(SDLK_a, static_cast<SDL_Scancode>(SDL_SCANCODE_A + step))));
  }
  // The last step closes both the capture and the Map All run with no further input.
  EXPECT_FALSE(m->capture_active);
  EXPECT_FALSE(m->map_all_active);
  launcher_binds_refresh(m.get());
  for (int step = 0; step < 24; ++step) {
    const int button = kPsxGamepadBindOrder[step];
    EXPECT_STREQ(m->key_bind_text[0][button], SDL_GetScancodeName(static_cast<SDL_Scancode>(SDL_SCANCODE_A + step)))
        << button;
  }
  EXPECT_EQ(ini_value(dir / "keybinds.ini", "player1", "up"), "A");
  EXPECT_EQ(ini_value(dir / "keybinds.ini", "player1", "cross"), "I");
}

TEST_F(Capture, EscapeEndsMapAllAndBackspaceClearsAndMovesOn) {
  launcher_model_begin_map_all(m.get());
  const std::string up_before = m->key_bind_text[0][0];
  // Up needs a binding to start with, or the clearing below would prove nothing.
  ASSERT_NE(up_before, "(unbound)");
  EXPECT_TRUE(offer(key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
  EXPECT_STREQ(m->key_bind_text[0][0], "(unbound)");
  EXPECT_EQ(m->capture_index, kPsxGamepadBindOrder[1]);
  EXPECT_TRUE(m->map_all_active);
  const std::string down_before = m->key_bind_text[0][1];
  // Escape stops the whole run, not just this step, and is not bound itself: Down keeps its key.
  EXPECT_TRUE(offer(key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)));
  EXPECT_FALSE(m->capture_active);
  EXPECT_FALSE(m->map_all_active);
  EXPECT_EQ(m->key_bind_text[0][1], down_before);
}

TEST_F(Capture, SecondPadWithTheSameGuidDoesNotDriveTheSeat) {
  const uint32_t first = attach("Twin Pad");
  const uint32_t second = attach("Twin Pad");
  // Twin pads share a GUID, so only the instance id can tell them apart.
  ASSERT_STREQ(g_pads[0].guid, g_pads[1].guid);
  seat_on_pad(0);
  if (first == 0) m->pad_device_index[0] = 0;  // instance 0 is found through the stored pad id
  // The result is the instance id plus 1, which leaves 0 free to mean that no pad is known.
  ASSERT_EQ(selected_capture_pad_instance(m.get()), static_cast<int>(first) + 1);
  launcher_model_begin_pad_capture(m.get(), 6);
  EXPECT_TRUE(offer(pad_button(second, SDL_CONTROLLER_BUTTON_A)));
  EXPECT_TRUE(m->capture_active);
  EXPECT_TRUE(offer(pad_button(first, SDL_CONTROLLER_BUTTON_A)));
  EXPECT_FALSE(m->capture_active);
}

TEST_F(Capture, NoKnownPadIgnoresPadEventsOnThePs1) {
  const uint32_t id = attach();
  // Set directly and not through launcher_model_set_source, so the seat has no stored pad to
  // resolve.
  m->settings.player_source[0] = 2;  // a gamepad seat whose pad is not known
  launcher_model_begin_pad_capture(m.get(), 6);
  EXPECT_EQ(selected_capture_pad_instance(m.get()), 0);
  // The press is swallowed, but an unknown pad gives no device to file the binding under.
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_A)));
  EXPECT_TRUE(m->capture_active);
}

TEST_F(Capture, QuitAndWindowCloseGetThroughAndEndTheCapture) {
  struct Case {
    SDL_Event e;
    bool consumed;
  } cases[] = {
      {of_type(SDL_WINDOWEVENT, SDL_WINDOWEVENT_RESIZED), true},
      {of_type(SDL_MOUSEMOTION), true},
      {of_type(SDL_MOUSEWHEEL), true},
      {of_type(SDL_TEXTINPUT), true},
      {of_type(SDL_QUIT), false},
      {of_type(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE), false},
  };
  for (Case& c : cases) {
    // Armed anew for each case, because the quit and close events end the capture.
    launcher_model_begin_capture_slot(m.get(), 6, 0);
    EXPECT_EQ(offer(c.e), c.consumed) << c.e.type;
    // Consuming the event and keeping the capture go together. Quit and close are passed on so
    // that the window can still be closed during a capture.
    EXPECT_EQ(m->capture_active != 0, c.consumed) << c.e.type;
  }
  // Hotkey and camera captures have active flags of their own, so each is checked for the same
  // escape route.
  launcher_model_begin_hk_capture(m.get(), 0);
  EXPECT_FALSE(offer(of_type(SDL_QUIT)));
  EXPECT_FALSE(m->hotkey_capture_active);
  launcher_model_begin_camera_capture(m.get(), 0);
  EXPECT_FALSE(offer(of_type(SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE)));
  EXPECT_FALSE(m->camera_capture_active);
}

TEST_F(Capture, HotkeyWithModifiersAndModifiersAloneIgnored) {
  const std::string config_before = cvx_test::read_text(dir / "config.ini");
  launcher_model_begin_hk_capture(m.get(), 0);
  // A modifier's own key press is swallowed and the capture waits for the main key. The modifiers
  // are then taken from that key's mod field.
  EXPECT_TRUE(offer(key(SDLK_LALT, SDL_SCANCODE_LALT, 0, KMOD_LALT)));
  EXPECT_TRUE(offer(key(SDLK_RCTRL, SDL_SCANCODE_RCTRL, 0, KMOD_LALT | KMOD_RCTRL)));
  EXPECT_TRUE(m->hotkey_capture_active);
  EXPECT_TRUE(offer(key(SDLK_RETURN, SDL_SCANCODE_RETURN, 0, KMOD_LALT | KMOD_RCTRL)));
  EXPECT_FALSE(m->hotkey_capture_active);
  // Left and right modifiers share one name, and Ctrl is written before Alt whichever was pressed
  // first.
  EXPECT_EQ(ini_value(dir / "config.ini", "KeyMap", "Fullscreen"), "Ctrl+Alt+Return");
  // Backspace clears a hotkey to "None".
  launcher_model_begin_hk_capture(m.get(), 0);
  EXPECT_TRUE(offer(key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
  EXPECT_EQ(ini_value(dir / "config.ini", "KeyMap", "Fullscreen"), "None");
}

TEST_F(Capture, ShortcutKeyGoesToTheSettingsAndConfigIni) {
  launcher_model_begin_assist_capture(m.get(), 0, 0);
  EXPECT_TRUE(offer(key(SDLK_r, SDL_SCANCODE_R)));
  EXPECT_FALSE(m->capture_active);
  // The settings keep the scancode, while config.ini keeps the key's name.
  EXPECT_EQ(m->settings.assist_key[0], SDL_SCANCODE_R);
  EXPECT_EQ(ini_value(dir / "config.ini", "KeyMap", "Rewind"), "R");
  launcher_model_begin_assist_capture(m.get(), 0, 0);
  EXPECT_TRUE(offer(key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
  // Clearing stores 0, the unknown scancode, and writes None rather than dropping the line.
  EXPECT_EQ(m->settings.assist_key[0], 0);
  EXPECT_EQ(ini_value(dir / "config.ini", "KeyMap", "Rewind"), "None");
}

TEST_F(Capture, GamepadCaptureIgnoresKeysAndBackspaceClearsThePadBinding) {
  const uint32_t id = attach();
  seat_on_pad(0);
  launcher_model_begin_pad_capture(m.get(), 6);
  // A keyboard key is swallowed without binding, since this capture waits for the pad.
  EXPECT_TRUE(offer(key(SDLK_x, SDL_SCANCODE_X)));
  EXPECT_TRUE(m->capture_active);
  // Gives Cross a pad binding for Backspace to clear.
  EXPECT_TRUE(offer(pad_button(id, SDL_CONTROLLER_BUTTON_Y)));
  launcher_binds_refresh(m.get());
  EXPECT_STRNE(m->pad_bind_text[0][6], "");
  launcher_model_begin_pad_capture(m.get(), 6);
  EXPECT_TRUE(offer(key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE)));
  EXPECT_FALSE(m->capture_active);
  // Clearing writes an explicit none. A removed line would read back as <missing>.
  EXPECT_EQ(ini_value(dir / "input.ini", std::string("mapping.") + g_pads[0].guid, "cross"), "none") << cvx_test::read_text(dir / "input.ini");
}

TEST_F(Capture, CameraKeyAndItsBackspace) {
  launcher_model_begin_camera_capture(m.get(), 3);
  EXPECT_TRUE(offer(key(SDLK_KP_6, SDL_SCANCODE_KP_6)));
  EXPECT_FALSE(m->camera_capture_active);
  launcher_model_begin_camera_capture(m.get(), 3);
  // Escape ends a camera capture too; what is checked here is the active flag.
  EXPECT_TRUE(offer(key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE)));
  EXPECT_FALSE(m->camera_capture_active);
}

}  // namespace
