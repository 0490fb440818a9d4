// The launcher's gamepads: held open while the launcher runs, listed each frame for the
// controller screens, and asked whether they rest and which buttons are down during capture.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_services.h"
#include "platform/sdl_gamepads.h"

namespace {

// One gamepad held open between polls. A null pad marks the slot free, whatever id says, and
// gyro_on is set only after the sensor was switched on successfully.
struct OpenSlot {
  uint32_t id;
  SdlGamepad* pad;
  int gyro_on;
};
OpenSlot s_open[8];

OpenSlot* slot_of(uint32_t id) {
  for (OpenSlot& s : s_open) {
    if (s.pad && s.id == id) return &s;
  }
  return nullptr;
}

// The gyro goes off while the handle is still valid; the reset then nulls pad, which frees the
// slot.
void close_slot(OpenSlot& s) {
  if (s.gyro_on) sdl_gamepads_set_gyro(s.pad, 0);
  sdl_gamepads_close(s.pad);
  s = OpenSlot{};
}

}  // namespace

extern "C" {

// Fills out with up to eight pads and returns how many. It also decides which pads stay open, so
// the two queries below answer from the slots the latest poll left.
int launcher_input_poll(LauncherGamepadInfo* out, int capacity, int gyro) {
  if (!out || capacity < 1) return 0;
  if (capacity > 8) capacity = 8;
  // Zeroed records leave gyro_valid at 0 and the name empty for the fallback below.
  std::memset(out, 0, sizeof(LauncherGamepadInfo) * static_cast<size_t>(capacity));
  uint32_t ids[64];
  int connected = sdl_gamepads_list(ids, 64);
  if (connected > 64) connected = 64;
  const int n = connected < capacity ? connected : capacity;
  for (int i = 0; i < n; ++i) {
    LauncherGamepadInfo& rec = out[i];
    rec.instance_id = ids[i];
    sdl_gamepads_describe(ids[i], rec.name, sizeof rec.name, rec.guid, sizeof rec.guid);
    if (!rec.name[0]) std::snprintf(rec.name, sizeof rec.name, "Gamepad");
    OpenSlot* slot = slot_of(ids[i]);
    if (!slot) {
      for (OpenSlot& s : s_open) {
        if (!s.pad) {
          s.id = ids[i];
          s.pad = sdl_gamepads_open(ids[i]);
          s.gyro_on = 0;
          if (s.pad) {
            char* mapping = sdl_gamepads_mapping(s.pad);
            std::fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", ids[i],
                         rec.name, rec.guid[0] ? rec.guid : "unknown", mapping ? mapping : "");
            std::free(mapping);
            slot = &s;
          }
          // One attempt per pad and poll: after a failed open pad stays null, so the slot is still
          // free and the next poll tries again.
          break;
        }
      }
    }
    if (!slot) continue;
    if (gyro) {
      // When switching on fails, gyro_on stays 0 and the next poll retries.
      if (!slot->gyro_on && sdl_gamepads_has_gyro(slot->pad) && sdl_gamepads_set_gyro(slot->pad, 1) == 0) {
        slot->gyro_on = 1;
      }
      float xyz[3];
      if (slot->gyro_on && sdl_gamepads_read_gyro(slot->pad, xyz) == 0) {
        rec.gyro_valid = 1;
        rec.gyro_z = xyz[2];
      }
    } else if (slot->gyro_on) {
      sdl_gamepads_set_gyro(slot->pad, 0);
      slot->gyro_on = 0;
    }
  }
  // Closes pads missing from this poll's records, including connected ones beyond capacity.
  for (OpenSlot& s : s_open) {
    if (!s.pad) continue;
    bool listed = false;
    for (int i = 0; i < n; ++i) listed = listed || out[i].instance_id == s.id;
    if (!listed) close_slot(s);
  }
  return n;
}

// A pad without a slot counts as at rest. An axis at 7999 still rests, one at 8000 does not.
int launcher_input_gamepad_at_rest(uint32_t instance_id) {
  OpenSlot* s = slot_of(instance_id);
  if (!s) return 1;
  for (int b = 0; b < SDL_GAMEPADS_BUTTON_COUNT; ++b) {
    if (sdl_gamepads_button(s->pad, b)) return 0;
  }
  for (int a = 0; a < SDL_GAMEPADS_AXIS_COUNT; ++a) {
    const int v = sdl_gamepads_axis(s->pad, a);
    if (v < -7999 || v > 7999) return 0;
  }
  return 1;
}

// Bit b stands for button b: buttons 0 and 3 held give 1 + 8 = 9. An unopened pad gives 0.
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id) {
  OpenSlot* s = slot_of(instance_id);
  if (!s) return 0;
  uint32_t mask = 0;
  for (int b = 0; b < SDL_GAMEPADS_BUTTON_COUNT; ++b) {
    if (sdl_gamepads_button(s->pad, b)) mask |= 1u << b;
  }
  return mask;
}

void launcher_input_shutdown(void) {
  for (OpenSlot& s : s_open) {
    if (s.pad) close_slot(s);
  }
}

}  // extern "C"
