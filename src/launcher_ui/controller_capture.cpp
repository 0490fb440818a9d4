// Binding capture: the next suitable key, mouse button, gamepad button or stick/trigger movement
// becomes the binding the player clicked. Starting a capture only sets the model's flags; the
// input is taken here, before the event reaches Dear ImGui.
#include "launcher_ui/controller_capture.h"

#include <cstring>

#include "bindings/launcher_binds.h"
#include "launcher/launcher_services.h"
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/settings_rows.h"

namespace cvx::launcher_ui {

namespace {

// A stick or trigger must move past this before it counts as a binding.
constexpr int kAxisThreshold = 20000;
// SDL2's game controller buttons and axes.
constexpr int kPadButtons = SDL_CONTROLLER_BUTTON_MAX;
constexpr int kPadAxes = SDL_CONTROLLER_AXIS_MAX;

bool is_profile(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}
bool is_psx(const LauncherModel* m) { return is_profile(m, "psx"); }

// Direct-code mode keeps codes in the model's own arrays; the PS1 always uses the bindings library.
bool direct_code(const LauncherModel* m) { return m->binds_in_settings && !is_psx(m); }

// One-based number for the bindings library, with the seat clamped first: a config_seat of -1
// gives 1 and 3 gives 4.
int player(const LauncherModel* m) {
  const int seat = m->config_seat < 0 ? 0 : (m->config_seat > 7 ? 7 : m->config_seat);
  return seat + 1;
}

// Ends a binding capture that took an input or was cleared: Map All moves on to its next step.
void finish(LauncherModel* m) {
  if (m->map_all_active) launcher_model_map_all_advance(m);
  else launcher_model_cancel_capture(m);
}

// Ends all three kinds of capture without asking which one runs, so Escape and closing the window
// need no case of their own for each.
void cancel_all(LauncherModel* m) {
  launcher_model_cancel_capture(m);
  launcher_model_cancel_hk_capture(m);
  launcher_model_cancel_camera_capture(m);
}

// Scancode 0 is SDL's unknown key. The upper limit keeps keys clear of the mouse codes, which
// start at 513.
bool valid_scancode(int sc) { return sc >= 1 && sc <= 511; }

// Stores a key code (scancode, or 512 + mouse button) for the keyboard capture.
void store_key(LauncherModel* m, int code) {
  const int p = player(m);
  const int slots = capture_profile_slots(m);
  // Shortcuts and direct mode write to the model. A shortcut is handed to the library as well,
  // while a direct binding stays in the model's arrays.
  if (m->capture_assist || direct_code(m)) {
    launcher_model_set_captured_key(m, code);
    if (m->capture_assist) launcher_binds_set_assist_key(m, m->capture_index, code);
  } else if (slots <= 1) {
    launcher_binds_set_button(m, p, m->capture_index, code);
  } else if (is_profile(m, "n64")) {
    // This profile stores through the field call, where 1 goes with a key code; clear_key passes 0
    // and -1 to empty the same field.
    launcher_binds_set_field(m, p, m->capture_index, m->capture_slot, 1, code);
  } else {
    launcher_binds_set_button_slot(m, p, m->capture_index, m->capture_slot, code);
  }
}

// Counterpart of store_key for Backspace, with the same split by destination. The multi-slot case
// divides differently: the PS1 clears its slot with code 0, and the other profiles go through the
// field call.
void clear_key(LauncherModel* m) {
  const int p = player(m);
  const int slots = capture_profile_slots(m);
  if (m->capture_assist || direct_code(m)) {
    launcher_model_set_captured_key(m, 0);
    if (m->capture_assist) launcher_binds_set_assist_key(m, m->capture_index, 0);
  } else if (slots <= 1) {
    launcher_binds_set_button(m, p, m->capture_index, 0);
  } else if (is_psx(m)) {
    launcher_binds_set_button_slot(m, p, m->capture_index, m->capture_slot, 0);
  } else {
    launcher_binds_set_field(m, p, m->capture_index, m->capture_slot, 0, -1);
  }
}

// Returns true on every path: while a capture runs the user interface sees no key press, even one
// that cannot be bound. Escape is tested first, so it cancels and is not stored.
bool on_key_down(LauncherModel* m, const SDL_KeyboardEvent& k) {
  // The symbol follows the keyboard layout and the scancode the key's position. Hotkeys are stored
  // by symbol with modifiers, bindings and camera keys by scancode.
  const int sym = k.keysym.sym;
  const int sc = k.keysym.scancode;
  if (sym == SDLK_ESCAPE) {
    cancel_all(m);
    return true;
  }
  if (sym == SDLK_BACKSPACE && !k.repeat) {
    if (m->camera_capture_active) {
      launcher_binds_set_camera(m, m->camera_capture_index, 0);
      launcher_model_cancel_camera_capture(m);
      return true;
    }
    // A binding capture takes precedence over a hotkey capture that is flagged at the same time,
    // here and further down.
    if (m->hotkey_capture_active && !m->capture_active) {
      launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
      launcher_model_cancel_hk_capture(m);
      return true;
    }
    if (m->capture_active) {
      if (!m->capture_pad) {
        clear_key(m);
      } else if (m->capture_assist || direct_code(m)) {
        launcher_model_set_captured_pad(m, 0);
      } else {
        launcher_binds_set_pad_button_slot(m, player(m), m->capture_index, m->capture_slot, 0, 0, 0);
      }
      // Clearing counts as an answer, so during Map All Backspace unbinds this button and moves on
      // to the next.
      finish(m);
    }
    return true;
  }
  if (m->camera_capture_active) {
    // A key without a usable scancode is swallowed and the capture stays open.
    if (valid_scancode(sc)) {
      launcher_binds_set_camera(m, m->camera_capture_index, sc);
      launcher_model_cancel_camera_capture(m);
    }
    return true;
  }
  if (m->hotkey_capture_active && !m->capture_active) {
    // Modifiers alone are never a hotkey; they are held for the key that follows.
    if (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) return true;
    if (!valid_scancode(sc)) return true;
    launcher_binds_set_hotkey(m, m->hotkey_capture_index, sym, k.keysym.mod);
    launcher_model_cancel_hk_capture(m);
    return true;
  }
  if (!m->capture_active || m->capture_pad) return true;
  // Without this, the repeats of a key held a little too long would fill the following buttons of
  // a Map All run.
  if (m->map_all_active && k.repeat) return true;
  if (!valid_scancode(sc)) return true;
  store_key(m, sc);
  finish(m);
  return true;
}

bool on_mouse(LauncherModel* m, const SDL_Event& e) {
  // The release of the click that started the capture must not bind anything.
  if (e.type != SDL_MOUSEBUTTONDOWN) return true;
  // Hotkey, camera, shortcut and gamepad captures take no mouse button, but the click is still
  // consumed and cannot press anything on screen.
  if (!m->capture_active || m->capture_pad || m->capture_assist) return true;
  const int b = e.button.button;
  // SDL numbers the mouse buttons from 1, left, middle, right and then the two extra ones.
  if (b < 1 || b > 5 || !m->capture_mouse_ok) return true;
  // The right button, 3, becomes 515, beyond the highest scancode that valid_scancode accepts.
  const int code = 512 + b;
  const int slots = capture_profile_slots(m);
  if (m->mouse_button_binds) {
    // SDL also reports touches as mouse clicks; those are ignored here.
    if (e.button.which == SDL_TOUCH_MOUSEID) return true;
    if (slots >= 2) launcher_binds_set_button_slot(m, player(m), m->capture_index, m->capture_slot, code);
    else launcher_binds_set_button(m, player(m), m->capture_index, code);
  } else {
    // Unless the model allows mouse bindings in general, only profiles with two or more slots take
    // one.
    if (slots < 2) return true;
    launcher_binds_set_button_slot(m, player(m), m->capture_index, m->capture_slot, code);
  }
  finish(m);
  return true;
}

// Two codes per axis from 100 up, the negative direction first: axis 2 gives 104 for negative and
// 105 for positive. Callers check axis_moved first, so a value of 0 does not get here.
int axis_code(int axis, int value) { return 100 + 2 * axis + (value > 0 ? 1 : 0); }
bool axis_moved(int value) { return value >= kAxisThreshold || value <= -kAxisThreshold; }

// Captures a shortcut from whichever pad sent the event; unlike on_binding_pad it does not ask for
// the seat's own pad.
void on_assist_pad(LauncherModel* m, const SDL_Event& e) {
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int button = e.cbutton.button;
    if (button < 0 || button >= kPadButtons) return;
    // The pressed button is added by hand, so the mask contains it even if the polled state does
    // not show it yet.
    const uint32_t mask = launcher_input_gamepad_button_mask(static_cast<uint32_t>(e.cbutton.which)) | (1u << button);
    int code;
    if (__builtin_popcount(mask) >= 2) {
      // Two or more held buttons are stored as 1000 plus their mask: buttons 0 and 4 give 1000 +
      // 17 = 1017.
      code = 1000 + static_cast<int>(mask);
    } else {
      // Select alone is never a shortcut: it is the chord's hold button.
      if (std::strcmp(settings_pad_button_label(button), "select") == 0) return;
      code = launcher_model_assist_pad_button_capture_binding(m, m->capture_index, button);
    }
    launcher_model_set_captured_pad(m, code);
    launcher_model_cancel_capture(m);
  } else if (e.type == SDL_CONTROLLERAXISMOTION) {
    const int axis = e.caxis.axis;
    if (axis < 0 || axis >= kPadAxes || !axis_moved(e.caxis.value)) return;
    launcher_model_set_captured_pad(m, axis_code(axis, e.caxis.value));
    launcher_model_cancel_capture(m);
  }
}

// Takes a gamepad event for a binding in a fixed order: the right pad, then the wait for release,
// then the rules for the button being bound. An event that fails a test leaves the capture open.
void on_binding_pad(LauncherModel* m, const SDL_Event& e) {
  const bool button_event = e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP;
  const bool axis_event = e.type == SDL_CONTROLLERAXISMOTION;
  if (!button_event && !axis_event) return;
  const uint32_t which = static_cast<uint32_t>(button_event ? e.cbutton.which : e.caxis.which);
  const int wanted = selected_capture_pad_instance(m);
  // With no pad known for the seat, the three named profiles ignore the event and the others
  // accept any pad. A known pad is given as instance id + 1, so 3 matches only events from
  // instance 2.
  if (wanted == 0) {
    if (is_psx(m) || is_profile(m, "n64") || is_profile(m, "gba")) return;
  } else if (static_cast<uint32_t>(wanted) != which + 1) {
    return;
  }
  if (m->map_all_pad) {
    // Wait for release: the press that started the capture is not the binding.
    if (launcher_input_gamepad_at_rest(which)) m->map_all_pad = 0;
    // The event that ends the wait is dropped as well; binding starts with the next one.
    return;
  }
  const int index = m->capture_index;
  if (e.type == SDL_CONTROLLERBUTTONDOWN) {
    const int button = e.cbutton.button;
    if (button < 0 || button >= kPadButtons) return;
    if (is_psx(m)) {
      const bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
      // The first four PS1 buttons accept only the D-pad direction of the same index: index 2
      // takes D-pad up + 2, which is left. The other buttons refuse the D-pad.
      if (index >= 0 && index <= 3) {
        if (button != SDL_CONTROLLER_BUTTON_DPAD_UP + index) return;
      } else if (dpad) {
        return;
      }
    }
    // Direct codes are shifted by one because 0 means unbound: button 0 is stored as 1. The
    // library takes the kind (1 for a button, 2 for an axis) and the raw number instead.
    if (direct_code(m)) launcher_model_set_captured_pad(m, button + 1);
    else launcher_binds_set_pad_button_slot(m, player(m), index, m->capture_slot, 1, button, 0);
    finish(m);
  } else if (axis_event) {
    const int axis = e.caxis.axis;
    const int value = e.caxis.value;
    if (axis < 0 || axis >= kPadAxes || !axis_moved(value)) return;
    // Sticks only bind the stick directions; triggers bind anything.
    if (is_psx(m) && axis <= SDL_CONTROLLER_AXIS_RIGHTY && (index < 16 || index > 23)) return;
    if (direct_code(m)) launcher_model_set_captured_pad(m, axis_code(axis, value));
    else launcher_binds_set_pad_button_slot(m, player(m), index, m->capture_slot, 2, axis, value > 0 ? 1 : -1);
    finish(m);
  }
}

// Null when no listed pad has this instance id, as after unplugging. The second loop limit is the
// size of g_pads.
const LauncherGamepadInfo* connected_by_instance(uint32_t instance) {
  for (int i = 0; i < g_pad_count && i < 8; ++i)
    if (g_pads[i].instance_id == instance) return &g_pads[i];
  return nullptr;
}

}  // namespace

LauncherGamepadInfo g_pads[8];
int g_pad_count = 0;

int capture_profile_slots(const LauncherModel* m) {
  if (!m || !m->profile) return 1;
  // Values below 1 count as one slot, so callers can treat a result of 1 as the plain case.
  return m->profile->flag_b < 1 ? 1 : m->profile->flag_b;
}

bool capture_any_active(const LauncherModel* m) {
  return m && (m->capture_active || m->hotkey_capture_active || m->camera_capture_active);
}

// Resolves the seat's pad in order of preference: the device index in the model, the stored
// instance if it is still the same pad, then a connected pad with the stored guid. The + 1 leaves
// 0 free for "none", since 0 is a valid SDL instance id.
int selected_capture_pad_instance(const LauncherModel* m) {
  if (!m) return 0;
  const int seat = m->config_seat < 0 ? 0 : (m->config_seat > 7 ? 7 : m->config_seat);
  if (m->pad_device_index[seat] != 0) return m->pad_device_index[seat] + 1;
  if (m->settings.player_source[seat] != 2) return 0;
  const int stored = m->settings.pad_index[seat];
  const char* guid = m->settings.pad_key[seat];
  // The stored id names an instance of an earlier session; it counts only for the seat's own pad.
  if (stored > 0) {
    const LauncherGamepadInfo* pad = connected_by_instance(static_cast<uint32_t>(stored - 1));
    // An empty stored guid accepts whatever pad has that instance id.
    if (pad && (!guid[0] || std::strcmp(pad->guid, guid) == 0)) return stored;
  }
  if (guid[0]) {
    // Several connected pads can share a guid; the first in the table is taken.
    for (int i = 0; i < g_pad_count && i < 8; ++i)
      if (std::strcmp(g_pads[i].guid, guid) == 0) return static_cast<int>(g_pads[i].instance_id) + 1;
  }
  return 0;
}

// True means the event is consumed and must not reach the user interface; false passes it on.
// Without an active capture it touches nothing.
bool try_capture(LauncherModel* m, const SDL_Event* e) {
  if (!m || !e || !capture_any_active(m)) return false;
  // Quit and window close always reach the launcher: a capture must never keep it from closing.
  if (e->type == SDL_QUIT || (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE)) {
    cancel_all(m);
    return false;
  }
  switch (e->type) {
    case SDL_KEYDOWN:
      return on_key_down(m, e->key);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return on_mouse(m, *e);
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
      // Pad events are consumed even during a keyboard capture, so the pad cannot move around the
      // screens meanwhile.
      if (m->capture_active && m->capture_pad) {
        if (m->capture_assist) on_assist_pad(m, *e);
        else on_binding_pad(m, *e);
      }
      return true;
    default:
      // Other events, such as mouse motion, are held back too until the capture ends.
      return true;
  }
}

void capture_frame_step(LauncherModel* m) {
  if (!m || !m->capture_active || !m->capture_pad || m->capture_assist) return;
  const int pad = selected_capture_pad_instance(m);
  // Polled here because events only come when something changes: a pad already at rest sends none,
  // and the wait would not end.
  if (m->map_all_pad) {
    if (pad != 0 && launcher_input_gamepad_at_rest(static_cast<uint32_t>(pad - 1))) m->map_all_pad = 0;
    return;
  }
  if (!is_psx(m) || m->capture_index < 0 || m->capture_index > 3) return;
  const int seat = player(m) - 1;
  if (pad == 0) return;
  const uint32_t instance = static_cast<uint32_t>(pad - 1);
  const int button = SDL_CONTROLLER_BUTTON_DPAD_UP + m->capture_index;
  // Reads the held state, not an event, so a direction that is already down is bound too. Index 3
  // tests the bit of D-pad up + 3.
  if ((launcher_input_gamepad_button_mask(instance) & (1u << button)) == 0) return;
  launcher_binds_set_pad_button(m, seat + 1, m->capture_index, 1, button, 0);
  finish(m);
}

}  // namespace cvx::launcher_ui
