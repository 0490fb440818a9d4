// The launcher's gamepad poll over SDL2 virtual joysticks (dummy video driver, no display).
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "launcher/launcher_services.h"

namespace {

// Each test runs in its own SDL session. TearDown calls launcher_input_shutdown while SDL is still
// running, then detaches the virtual devices and quits SDL.
class VirtualPads : public ::testing::Test {
protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override {
    launcher_input_shutdown();
    for (int index : attached_) SDL_JoystickDetachVirtual(index);
    SDL_Quit();
  }
  int attach() {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // The axis and button counts match SDL's controller enums, so a test can set a raw joystick
    // input by its SDL_CONTROLLER_* number.
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.name = "Virtual Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    attached_.push_back(index);
    return index;
  }
  std::vector<int> attached_;
};

// SDL finds a joystick by instance id only while it is open, so call this after a poll has opened
// the pad.
SDL_Joystick* joystick_of(uint32_t id) { return SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(id)); }

}  // namespace

TEST_F(VirtualPads, NinePadsGiveEightRecordsAndTheNinthIsNotOpened) {
  for (int i = 0; i < 9; ++i) ASSERT_GE(attach(), 0) << SDL_GetError();
  LauncherGamepadInfo pads[8];
  testing::internal::CaptureStderr();
  EXPECT_EQ(launcher_input_poll(pads, 8, 0), 8);
  const std::string err = testing::internal::GetCapturedStderr();
  size_t opened = 0;
  // Resuming at at + 1 counts each log message once, which gives the number of pads really opened.
  for (size_t at = err.find("gamepad opened"); at != std::string::npos; at = err.find("gamepad opened", at + 1)) {
    ++opened;
  }
  EXPECT_EQ(opened, 8u);
  EXPECT_STREQ(pads[0].name, "Virtual Pad");
  EXPECT_NE(pads[0].guid[0], '\0');
  // Device index 8 is the ninth pad. Its instance id can be read without opening it, and its
  // button mask stays 0.
  const SDL_JoystickID ninth = SDL_JoystickGetDeviceInstanceID(8);
  EXPECT_EQ(launcher_input_gamepad_button_mask(static_cast<uint32_t>(ninth)), 0u);
  EXPECT_EQ(launcher_input_poll(pads, 20, 0), 8);  // capacity above 8 counts as 8
  EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
}

TEST_F(VirtualPads, DetachedPadIsClosedAtTheNextPoll) {
  attach();
  const int second = attach();
  LauncherGamepadInfo pads[8];
  testing::internal::CaptureStderr();
  ASSERT_EQ(launcher_input_poll(pads, 8, 0), 2);
  testing::internal::GetCapturedStderr();
  const uint32_t gone = pads[1].instance_id;
  // The held button makes the pad count as not at rest, so the later answer of 1 shows that its
  // slot was closed.
  SDL_JoystickSetVirtualButton(joystick_of(gone), SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickUpdate();
  EXPECT_EQ(launcher_input_gamepad_at_rest(gone), 0);
  SDL_JoystickDetachVirtual(second);
  // The pad is already detached, so TearDown must not see its index again.
  attached_.pop_back();
  SDL_PumpEvents();
  EXPECT_EQ(launcher_input_poll(pads, 8, 0), 1);
  EXPECT_EQ(launcher_input_gamepad_at_rest(gone), 1);  // no open slot holds it now
}

TEST_F(VirtualPads, AtRestAndButtonMask) {
  attach();
  LauncherGamepadInfo pads[8];
  testing::internal::CaptureStderr();
  ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
  testing::internal::GetCapturedStderr();
  const uint32_t id = pads[0].instance_id;
  SDL_Joystick* js = joystick_of(id);
  struct Case {
    int axis;
    Sint16 value;
    int at_rest;
  };
  // The limit is 8000 in either direction: 7999 still rests, while 8000 and -8000 do not. Triggers
  // follow the same limit.
  const Case cases[] = {{SDL_CONTROLLER_AXIS_LEFTX, 7999, 1},
                        {SDL_CONTROLLER_AXIS_LEFTX, 8000, 0},
                        {SDL_CONTROLLER_AXIS_LEFTX, -8000, 0},
                        {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 8000, 0}};
  for (const Case& c : cases) {
    SDL_JoystickSetVirtualAxis(js, c.axis, c.value);
    SDL_JoystickUpdate();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id), c.at_rest) << c.axis << " " << c.value;
    // Back to zero, so that the next case, and the button check after the loop, see no leftover
    // deflection.
    SDL_JoystickSetVirtualAxis(js, c.axis, 0);
  }
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualButton(js, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
  SDL_JoystickUpdate();
  // Bit n stands for SDL button n: A is 0 and D-pad up is 11, so the mask is 1 + 2048 = 2049.
  EXPECT_EQ(launcher_input_gamepad_button_mask(id), (1u << SDL_CONTROLLER_BUTTON_A) | (1u << SDL_CONTROLLER_BUTTON_DPAD_UP));
  EXPECT_EQ(launcher_input_gamepad_at_rest(id), 0);
}
