/*
 * Finds connected pads through SDL's joystick list and hands out SDL's own controller pointers as
 * opaque SdlGamepad handles. Listing yields instance ids; opening and describing turn an id back
 * into SDL's current device index, while the other per-pad calls take the opened handle. No state
 * is kept here, so the caller closes what it opens and must not use the handle afterwards. Calls
 * on a null handle return a neutral value or do nothing.
 */
#include "platform/sdl_gamepads.h"

#include <SDL.h>

#include <cstdio>

extern "C" {

int sdl_gamepads_list(uint32_t* out, int cap) {
  int n = 0;
  const int joysticks = SDL_NumJoysticks();
  for (int i = 0; i < joysticks; ++i) {
    if (!SDL_IsGameController(i)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0) continue;
    // Counting goes on after out is full: with cap 4 and five pads, four ids are written and 5 is
    // returned, so a caller must clamp before indexing.
    if (out && n < cap) out[n] = static_cast<uint32_t>(id);
    ++n;
  }
  return n;
}

// Device indices shift as pads come and go, so the index is looked up afresh on each call and
// never stored.
static int device_index_of(uint32_t instance_id) {
  const int joysticks = SDL_NumJoysticks();
  for (int i = 0; i < joysticks; ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == static_cast<SDL_JoystickID>(instance_id)) return i;
  }
  return -1;
}

SdlGamepad* sdl_gamepads_open(uint32_t instance_id) {
  const int index = device_index_of(instance_id);
  return index < 0 ? nullptr : reinterpret_cast<SdlGamepad*>(SDL_GameControllerOpen(index));
}

void sdl_gamepads_close(SdlGamepad* pad) {
  if (pad) SDL_GameControllerClose(reinterpret_cast<SDL_GameController*>(pad));
}

void sdl_gamepads_describe(uint32_t instance_id, char* name, int name_cap, char* guid, int guid_cap) {
  // Both texts are emptied first, so an id that has gone leaves valid empty strings.
  if (name_cap > 0) name[0] = '\0';
  if (guid_cap > 0) guid[0] = '\0';
  const int index = device_index_of(instance_id);
  if (index < 0) return;
  const char* n = SDL_GameControllerNameForIndex(index);
  if (n && name_cap > 0) std::snprintf(name, static_cast<size_t>(name_cap), "%s", n);
  if (guid_cap > 0) SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, guid_cap);
}

char* sdl_gamepads_mapping(SdlGamepad* pad) {
  return pad ? SDL_GameControllerMapping(reinterpret_cast<SDL_GameController*>(pad)) : nullptr;
}

int sdl_gamepads_button(SdlGamepad* pad, int button) {
  return pad ? SDL_GameControllerGetButton(reinterpret_cast<SDL_GameController*>(pad),
                                           static_cast<SDL_GameControllerButton>(button))
             : 0;
}

int sdl_gamepads_axis(SdlGamepad* pad, int axis) {
  return pad ? SDL_GameControllerGetAxis(reinterpret_cast<SDL_GameController*>(pad),
                                         static_cast<SDL_GameControllerAxis>(axis))
             : 0;
}

int sdl_gamepads_has_gyro(SdlGamepad* pad) {
  return pad && SDL_GameControllerHasSensor(reinterpret_cast<SDL_GameController*>(pad), SDL_SENSOR_GYRO) ? 1 : 0;
}

int sdl_gamepads_set_gyro(SdlGamepad* pad, int on) {
  return pad ? SDL_GameControllerSetSensorEnabled(reinterpret_cast<SDL_GameController*>(pad), SDL_SENSOR_GYRO,
                                                  on ? SDL_TRUE : SDL_FALSE)
             : -1;
}

int sdl_gamepads_read_gyro(SdlGamepad* pad, float* xyz) {
  return pad ? SDL_GameControllerGetSensorData(reinterpret_cast<SDL_GameController*>(pad), SDL_SENSOR_GYRO, xyz, 3)
             : -1;
}

void sdl_gamepads_update(void) { SDL_GameControllerUpdate(); }

}  // extern "C"
