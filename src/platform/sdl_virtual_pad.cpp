/*
 * Attaches one SDL virtual joystick and drives it by SDL's controller names. The attach call needs
 * the controller subsystem running and leaves an already present virtual device alone. Both
 * setters turn the name into an SDL index, then go through handle(), which opens the device when
 * first needed and keeps the result in s_handle for later calls.
 */
#include "platform/sdl_virtual_pad.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace {

SDL_Joystick* s_handle = nullptr;  // our own handle, which the set calls need

// Gives a device index, which shifts as joysticks come and go, so it is looked up on each call and
// not stored.
int virtual_device() {
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i)
    if (SDL_JoystickIsVirtual(i)) return i;
  return -1;
}

// Our handle on the attached device, opened anew after the subsystem restarted.
SDL_Joystick* handle() {
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return nullptr;
  const int device = virtual_device();
  if (device < 0) return nullptr;
  // A pad attached again gets a new instance id, so comparing ids keeps a handle to the earlier
  // device from being reused.
  if (s_handle && SDL_JoystickGetAttached(s_handle) &&
      SDL_JoystickInstanceID(s_handle) == SDL_JoystickGetDeviceInstanceID(device))
    return s_handle;
  s_handle = SDL_JoystickOpen(device);
  return s_handle;
}

}  // namespace

extern "C" {

int sdl_virtual_pad_asked(void) {
  const char* v = std::getenv("PSX_TEST_VIRTUAL_GAMEPAD");
  // Only the first character decides: "1" and "yes" switch it on, "0" and "05" do not.
  return v && *v && *v != '0';
}

int sdl_virtual_pad_attach_if_asked(void) {
  if (!sdl_virtual_pad_asked() || !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return 0;
  s_handle = nullptr;  // a restarted subsystem closed the handle it had
  if (virtual_device() >= 0) return 1;
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "Corvantix test gamepad";
  // Every button and axis of a standard controller: SDL maps them one to one.
  desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  // One bit per axis: six axes give 0x3F.
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  if (SDL_JoystickAttachVirtualEx(&desc) < 0) {
    std::fprintf(stderr, "corvantix: the test gamepad could not be attached: %s\n", SDL_GetError());
    return 0;
  }
  std::fprintf(stderr, "corvantix: test gamepad attached (PSX_TEST_VIRTUAL_GAMEPAD)\n");
  return 1;
}

int sdl_virtual_pad_set_button(const char* name, int down) {
  const SDL_GameControllerButton b = name ? SDL_GameControllerGetButtonFromString(name) : SDL_CONTROLLER_BUTTON_INVALID;
  SDL_Joystick* j = b == SDL_CONTROLLER_BUTTON_INVALID ? nullptr : handle();
  return j && SDL_JoystickSetVirtualButton(j, b, down ? SDL_PRESSED : SDL_RELEASED) == 0 ? 1 : 0;
}

int sdl_virtual_pad_set_axis(const char* name, int value) {
  const SDL_GameControllerAxis a = name ? SDL_GameControllerGetAxisFromString(name) : SDL_CONTROLLER_AXIS_INVALID;
  SDL_Joystick* j = a == SDL_CONTROLLER_AXIS_INVALID ? nullptr : handle();
  // Clamped before the cast, since 40000 would wrap to -25536 in 16 bits; it becomes 32767.
  if (value < -32768) value = -32768;
  if (value > 32767) value = 32767;
  return j && SDL_JoystickSetVirtualAxis(j, a, static_cast<Sint16>(value)) == 0 ? 1 : 0;
}

}  // extern "C"
