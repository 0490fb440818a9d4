// SDL2 behind the input calls the host uses, plus the synthetic devices of the test seam.
#include "platform/sdl_input.h"

#include <SDL.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// State of one synthetic pad. Tests write the axes, buttons and identity; the rumble fields run
// the other way and hold the last request made through sdl_input_gamepad_rumble.
struct FakeGamepad {
    bool present = false;
    std::array<int16_t, SDL_INPUT_AXIS_COUNT> axes{};
    std::array<uint8_t, SDL_INPUT_BUTTON_COUNT> buttons{};
    char name[64] = "Synthetic gamepad";
    char guid[40] = "";
    uint16_t rumble_low = 0, rumble_high = 0;
    uint32_t rumble_ms = 0;
};

// Everything the calls below answer from while s_fake is set. A synthetic pad's position in pads
// serves as its handle, device index and instance id alike.
struct FakeInput {
    std::array<uint8_t, SDL_INPUT_NUM_SCANCODES> keys{};
    uint32_t mouse_buttons = 0;
    float mouse_x = 0, mouse_y = 0;
    float rel_x = 0, rel_y = 0;
    bool window = false, focused = false;
    int win_w = 0, win_h = 0;
    int relative_mode = 0;
    int gamepad_count = 0;
    uint64_t ticks = 0;
    std::array<FakeGamepad, SDL_INPUT_MAX_GAMEPADS> pads{};
};

// Chooses between s_in and SDL in most calls below. Only sdl_input_test_begin and
// sdl_input_test_end change it.
bool s_fake = false;
FakeInput s_in;
// Borrowed from the caller and never created or destroyed here. SDL is queried through it, so it
// has to stay valid for as long as it is set.
SDL_Window* s_window = nullptr;
// Real controllers by handle: a handle is a slot number here and a null slot is free. Each
// occupied slot owns one SDL open, released by sdl_input_gamepad_close.
std::array<SDL_GameController*, SDL_INPUT_MAX_GAMEPADS> s_open{};

// Bounds check for synthetic pads: it must pass before a caller's index is used on s_in.pads.
bool fake_pad(int index) {
    return index >= 0 && index < s_in.gamepad_count && s_in.pads[static_cast<size_t>(index)].present;
}

// Null for a handle out of range or a free slot, so the -1 of a failed open can be passed to any
// call that goes through here.
SDL_GameController* real_pad(int handle) {
    if (handle < 0 || handle >= SDL_INPUT_MAX_GAMEPADS) return nullptr;
    return s_open[static_cast<size_t>(handle)];
}

}  // namespace

extern "C" {

// The result is usually SDL's own live table, which changes as events are pumped; the static copy
// is refreshed only by calling again. The caller frees neither.
const uint8_t* sdl_input_keyboard_state(void) {
    if (s_fake) return s_in.keys.data();
    int n = 0;
    const Uint8* state = SDL_GetKeyboardState(&n);
    // SDL's table is SDL_NUM_SCANCODES (512) long; callers index up to 511.
    static std::array<uint8_t, SDL_INPUT_NUM_SCANCODES> copy{};
    if (!state) return copy.data();
    if (n >= SDL_INPUT_NUM_SCANCODES) return state;
    // A shorter table is padded with zeros, so scancodes beyond its end read as not pressed.
    copy.fill(0);
    std::memcpy(copy.data(), state, static_cast<size_t>(n));
    return copy.data();
}

uint32_t sdl_input_mouse_state(float* x, float* y) {
    if (s_fake) {
        if (x) *x = s_in.mouse_x;
        if (y) *y = s_in.mouse_y;
        return s_in.mouse_buttons;
    }
    int ix = 0, iy = 0;
    const Uint32 mask = SDL_GetMouseState(&ix, &iy);
    if (x) *x = static_cast<float>(ix);
    if (y) *y = static_cast<float>(iy);
    return mask;
}

// Reading consumes the motion: after synthetic steps of 3 and 4 the first call gives 7 and the
// next gives 0. SDL's counterpart also reports motion since its last call, so two independent
// readers would each get only part of it.
uint32_t sdl_input_relative_mouse_state(float* dx, float* dy) {
    if (s_fake) {
        if (dx) *dx = s_in.rel_x;
        if (dy) *dy = s_in.rel_y;
        s_in.rel_x = s_in.rel_y = 0;
        return s_in.mouse_buttons;
    }
    int ix = 0, iy = 0;
    const Uint32 mask = SDL_GetRelativeMouseState(&ix, &iy);
    if (dx) *dx = static_cast<float>(ix);
    if (dy) *dy = static_cast<float>(iy);
    return mask;
}

// Returns 1 when the mode was applied and 0 when there is no window or SDL refuses.
int sdl_input_set_relative_mouse_mode(int on) {
    if (s_fake) {
        if (!s_in.window) return 0;
        s_in.relative_mode = on != 0;
        return 1;
    }
    if (!s_window) return 0;
    return SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) == 0;
}

void sdl_input_set_window(void* window) { s_window = static_cast<SDL_Window*>(window); }

int sdl_input_window_exists(void) { return s_fake ? s_in.window : s_window != nullptr; }

int sdl_input_window_focused(void) {
    if (s_fake) return s_in.window && s_in.focused;
    return s_window && (SDL_GetWindowFlags(s_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Both sizes are written even on failure, as 0 when there is no window. The result is true only
// when both are positive, so it can guard a division by width or height.
int sdl_input_window_size(int* w, int* h) {
    int ww = 0, hh = 0;
    if (s_fake) {
        if (s_in.window) ww = s_in.win_w, hh = s_in.win_h;
    } else if (s_window) {
        SDL_GetWindowSize(s_window, &ww, &hh);
    }
    if (w) *w = ww;
    if (h) *h = hh;
    return ww > 0 && hh > 0;
}

int sdl_input_scancode_from_name(const char* name) {
    if (!name || !*name) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    // 0 is SDL_SCANCODE_UNKNOWN, so an unknown name and an empty one give the same answer.
    return sc > SDL_SCANCODE_UNKNOWN && sc < SDL_NUM_SCANCODES ? static_cast<int>(sc) : 0;
}

const char* sdl_input_scancode_name(int scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return name ? name : "";
}

// SDL may reuse the buffer behind this name on the next call, so copy the text if it has to last.
const char* sdl_input_key_name(int32_t keycode) {
    if (keycode == 0) return "";
    const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
    return name ? name : "";
}

int32_t sdl_input_key_from_name(const char* name) {
    return name && *name ? static_cast<int32_t>(SDL_GetKeyFromName(name)) : 0;
}

const char* sdl_input_gamepad_button_string(int button) {
    if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return "";
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    return name ? name : "";
}

const char* sdl_input_gamepad_axis_string(int axis) {
    if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return "";
    const char* name = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
    return name ? name : "";
}

// Counts only joysticks SDL has a controller mapping for, unlike sdl_input_joystick_count, which
// for real devices includes the rest.
int sdl_input_gamepad_count(void) {
    if (s_fake) return s_in.gamepad_count;
    int count = 0;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (SDL_IsGameController(i)) ++count;
    return count;
}

int sdl_input_gamepad_open(int index) {
    if (s_fake) return fake_pad(index) ? index : -1;
    // `index` counts gamepads only; find the joystick behind it.
    int seen = 0, device = -1;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n && device < 0; ++i)
        if (SDL_IsGameController(i) && seen++ == index) device = i;
    return device < 0 ? -1 : sdl_input_gamepad_open_device(device);
}

void sdl_input_gamepad_close(int handle) {
    if (s_fake) return;
    if (SDL_GameController* gc = real_pad(handle)) {
        SDL_GameControllerClose(gc);
        // Clearing the slot frees the handle for the next open, so an old copy of the number may
        // later name a different pad.
        s_open[static_cast<size_t>(handle)] = nullptr;
    }
}

// An unplugged pad keeps its slot and handle until it is closed; this call is how to tell that it
// has gone.
int sdl_input_gamepad_attached(int handle) {
    if (s_fake) return fake_pad(handle);
    SDL_GameController* gc = real_pad(handle);
    return gc && SDL_GameControllerGetAttached(gc);
}

int16_t sdl_input_gamepad_axis(int handle, int axis) {
    if (axis < 0 || axis >= SDL_INPUT_AXIS_COUNT) return 0;
    if (s_fake) return fake_pad(handle) ? s_in.pads[static_cast<size_t>(handle)].axes[static_cast<size_t>(axis)] : 0;
    SDL_GameController* gc = real_pad(handle);
    return gc ? SDL_GameControllerGetAxis(gc, static_cast<SDL_GameControllerAxis>(axis)) : 0;
}

int sdl_input_gamepad_button(int handle, int button) {
    if (button < 0 || button >= SDL_INPUT_BUTTON_COUNT) return 0;
    if (s_fake)
        return fake_pad(handle) ? s_in.pads[static_cast<size_t>(handle)].buttons[static_cast<size_t>(button)] : 0;
    SDL_GameController* gc = real_pad(handle);
    // Buttons that SDL's controller interface has no number for read as 0 on a real pad; only a
    // synthetic pad can report them pressed.
    return gc && button < SDL_CONTROLLER_BUTTON_MAX &&
           SDL_GameControllerGetButton(gc, static_cast<SDL_GameControllerButton>(button));
}

int sdl_input_joystick_count(void) { return s_fake ? s_in.gamepad_count : SDL_NumJoysticks(); }

// Takes a device index, a position in SDL's joystick list that can shift on hotplug, and not a
// handle from an open call.
int sdl_input_device_is_gamepad(int device) {
    if (s_fake) return fake_pad(device);
    return device >= 0 && SDL_IsGameController(device);
}

// The instance id stays with a device for as long as it is connected, so it can be kept where a
// device index cannot.
int32_t sdl_input_device_instance(int device) {
    if (s_fake) return fake_pad(device) ? device : -1;
    return device >= 0 ? SDL_JoystickGetDeviceInstanceID(device) : -1;
}

namespace {
// Reads the vendor from bytes 4 and 5 and the product from bytes 8 and 9, low byte first: 0x34
// then 0x12 gives 0x1234. The 40 bytes of out hold the 32 hex digits and the terminator.
void guid_parts(SDL_JoystickGUID guid, char out[40], uint16_t* vendor, uint16_t* product) {
    SDL_JoystickGetGUIDString(guid, out, 40);
    if (vendor) *vendor = static_cast<uint16_t>(guid.data[4] | (guid.data[5] << 8));
    if (product) *product = static_cast<uint16_t>(guid.data[8] | (guid.data[9] << 8));
}
}  // namespace

void sdl_input_device_guid(int device, char out[40], uint16_t* vendor, uint16_t* product) {
    // Outputs are cleared first, so an unknown device gives an empty text and zero ids. A
    // synthetic pad fills in only the text; its vendor and product stay 0.
    out[0] = 0;
    if (vendor) *vendor = 0;
    if (product) *product = 0;
    if (s_fake) {
        if (fake_pad(device)) std::snprintf(out, 40, "%s", s_in.pads[static_cast<size_t>(device)].guid);
        return;
    }
    if (device < 0 || device >= SDL_NumJoysticks()) return;
    guid_parts(SDL_JoystickGetDeviceGUID(device), out, vendor, product);
}

int sdl_input_gamepad_open_device(int device) {
    if (s_fake) return fake_pad(device) ? device : -1;
    if (device < 0 || device >= SDL_NumJoysticks() || !SDL_IsGameController(device)) return -1;
    // A pad that is already open gives back its existing handle rather than taking a second slot.
    // Its users therefore share one open, and a single close ends it for all of them.
    const int open = sdl_input_gamepad_from_instance(SDL_JoystickGetDeviceInstanceID(device));
    if (open >= 0) return open;
    for (size_t h = 0; h < s_open.size(); ++h) {
        if (s_open[h]) continue;
        s_open[h] = SDL_GameControllerOpen(device);
        // A failed open leaves the slot null and so still free. -1 also results when all slots are
        // taken.
        return s_open[h] ? static_cast<int>(h) : -1;
    }
    return -1;
}

// Maps the id carried by SDL's events to our handle by searching the open slots; a connected pad
// that was never opened gives -1.
int sdl_input_gamepad_from_instance(int32_t instance) {
    if (instance < 0) return -1;
    if (s_fake) return fake_pad(instance) ? instance : -1;
    for (size_t h = 0; h < s_open.size(); ++h) {
        SDL_GameController* gc = s_open[h];
        if (gc && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc)) == instance) return static_cast<int>(h);
    }
    return -1;
}

int32_t sdl_input_gamepad_instance(int handle) {
    if (s_fake) return fake_pad(handle) ? handle : -1;
    SDL_GameController* gc = real_pad(handle);
    SDL_Joystick* js = gc ? SDL_GameControllerGetJoystick(gc) : nullptr;
    return js ? SDL_JoystickInstanceID(js) : -1;
}

// Null when there is no such pad, unlike the scancode and key names, which fall back to an empty
// text.
const char* sdl_input_gamepad_name(int handle) {
    if (s_fake) return fake_pad(handle) ? s_in.pads[static_cast<size_t>(handle)].name : nullptr;
    SDL_GameController* gc = real_pad(handle);
    return gc ? SDL_GameControllerName(gc) : nullptr;
}

void sdl_input_gamepad_guid(int handle, char out[40]) {
    out[0] = 0;
    if (s_fake) {
        if (fake_pad(handle)) std::snprintf(out, 40, "%s", s_in.pads[static_cast<size_t>(handle)].guid);
        return;
    }
    SDL_GameController* gc = real_pad(handle);
    SDL_Joystick* js = gc ? SDL_GameControllerGetJoystick(gc) : nullptr;
    if (js) guid_parts(SDL_JoystickGetGUID(js), out, nullptr, nullptr);
}

uint16_t sdl_input_gamepad_vendor(int handle) {
    if (s_fake) return 0;
    SDL_GameController* gc = real_pad(handle);
    return gc ? SDL_GameControllerGetVendor(gc) : 0;
}

uint16_t sdl_input_gamepad_product(int handle) {
    if (s_fake) return 0;
    SDL_GameController* gc = real_pad(handle);
    return gc ? SDL_GameControllerGetProduct(gc) : 0;
}

// Returns 1 when the request was accepted. A synthetic pad only records the values, for
// sdl_input_test_gamepad_rumble to read back; no time passes for it, so they stay until the next
// request.
int sdl_input_gamepad_rumble(int handle, uint16_t low, uint16_t high, uint32_t duration_ms) {
    if (s_fake) {
        if (!fake_pad(handle)) return 0;
        FakeGamepad& p = s_in.pads[static_cast<size_t>(handle)];
        p.rumble_low = low, p.rumble_high = high, p.rumble_ms = duration_ms;
        return 1;
    }
    SDL_GameController* gc = real_pad(handle);
    return gc && SDL_GameControllerRumble(gc, low, high, duration_ms) == 0;
}

const char* sdl_input_error(void) { return s_fake ? "synthetic gamepad" : SDL_GetError(); }

void* sdl_input_haptic_open(int gamepad) {
    if (s_fake) return nullptr;
    SDL_GameController* gc = real_pad(gamepad);
    SDL_Joystick* js = gc ? SDL_GameControllerGetJoystick(gc) : nullptr;
    if (!js) return nullptr;
    // The haptic subsystem is started on first need. The device returned belongs to the caller,
    // who ends it with sdl_input_haptic_close.
    if (!SDL_WasInit(SDL_INIT_HAPTIC) && SDL_InitSubSystem(SDL_INIT_HAPTIC) != 0) return nullptr;
    return SDL_HapticOpenFromJoystick(js);
}

unsigned sdl_input_haptic_features(void* haptic) {
    if (!haptic) return 0;
    const unsigned q = SDL_HapticQuery(static_cast<SDL_Haptic*>(haptic));
    // SDL's feature bits are translated one by one into our own constants, so callers need no SDL
    // header; other features are dropped.
    return ((q & SDL_HAPTIC_CONSTANT) ? unsigned{SDL_INPUT_HAPTIC_CONSTANT} : 0u) |
           ((q & SDL_HAPTIC_SPRING) ? unsigned{SDL_INPUT_HAPTIC_SPRING} : 0u);
}

namespace {
// A negative id uploads a new effect and returns the id SDL gives it; any other id changes that
// effect in place and comes back unchanged. Callers start with -1 and pass the returned id next
// time. -1 means failure or no device.
int haptic_effect(void* haptic, int id, SDL_HapticEffect& e) {
    auto* h = static_cast<SDL_Haptic*>(haptic);
    if (!h) return -1;
    if (id < 0) return SDL_HapticNewEffect(h, &e);
    return SDL_HapticUpdateEffect(h, id, &e) == 0 ? id : -1;
}
}  // namespace

int sdl_input_haptic_constant(void* haptic, int id, unsigned length_ms, int16_t level) {
    SDL_HapticEffect e;
    // Zeroing the whole union leaves delay, attack and fade at 0, so the level holds flat for the
    // full length.
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_CONSTANT;
    e.constant.direction.type = SDL_HAPTIC_CARTESIAN;
    // The direction is fixed along the first axis, so the sign of level alone selects which way
    // the force acts. This call only uploads the effect; sdl_input_haptic_run starts it.
    e.constant.direction.dir[0] = 1;
    e.constant.length = length_ms;
    e.constant.level = level;
    return haptic_effect(haptic, id, e);
}

int sdl_input_haptic_spring(void* haptic, int id, unsigned length_ms, uint16_t coefficient) {
    SDL_HapticEffect e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_HAPTIC_SPRING;
    e.condition.direction.type = SDL_HAPTIC_CARTESIAN;
    e.condition.length = length_ms;
    // Index 0 is the first axis, the only one set. Full saturation on both sides leaves the
    // coefficient to shape the force, and the zeroed centre and deadband put the spring's rest
    // point in the middle.
    e.condition.right_sat[0] = 0xFFFF;
    e.condition.left_sat[0] = 0xFFFF;
    e.condition.right_coeff[0] = static_cast<Sint16>(coefficient);
    e.condition.left_coeff[0] = static_cast<Sint16>(coefficient);
    return haptic_effect(haptic, id, e);
}

void sdl_input_haptic_run(void* haptic, int id) {
    // The final 1 plays the effect once, for the length it was uploaded with; it does not loop.
    if (haptic && id >= 0) SDL_HapticRunEffect(static_cast<SDL_Haptic*>(haptic), id, 1);
}

void sdl_input_haptic_stop(void* haptic, int id) {
    if (haptic && id >= 0) SDL_HapticStopEffect(static_cast<SDL_Haptic*>(haptic), id);
}

void sdl_input_haptic_stop_all(void* haptic) {
    if (haptic) SDL_HapticStopAll(static_cast<SDL_Haptic*>(haptic));
}

// Closing also destroys the effects uploaded to the device, so their ids must be dropped along
// with the pointer.
void sdl_input_haptic_close(void* haptic) {
    if (haptic) SDL_HapticClose(static_cast<SDL_Haptic*>(haptic));
}

// Works only on a pad already added with sdl_input_test_add_gamepad. Longer texts are cut to 63
// and 39 characters, and null becomes an empty text.
void sdl_input_test_set_gamepad_identity(int index, const char* name, const char* guid) {
    if (!fake_pad(index)) return;
    FakeGamepad& p = s_in.pads[static_cast<size_t>(index)];
    std::snprintf(p.name, sizeof p.name, "%s", name ? name : "");
    std::snprintf(p.guid, sizeof p.guid, "%s", guid ? guid : "");
}

void sdl_input_test_gamepad_rumble(int index, uint16_t* low, uint16_t* high, uint32_t* duration_ms) {
    const bool ok = fake_pad(index);
    // The reference must bind to something even for a bad index, so it falls back to pad 0, whose
    // values are then not used.
    const FakeGamepad& p = s_in.pads[static_cast<size_t>(ok ? index : 0)];
    if (low) *low = ok ? p.rumble_low : 0;
    if (high) *high = ok ? p.rumble_high : 0;
    if (duration_ms) *duration_ms = ok ? p.rumble_ms : 0;
}

// Turns one SDL_Event into our own event. Kinds not handled keep the default type and carry only
// the time, so callers can pass every event they poll.
void sdl_input_translate_event(const void* sdl_event, SdlInputEvent* out) {
    *out = SdlInputEvent{};
    const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
    out->time_ms = e.common.timestamp;
    // SDL window ids start at 1, so 0 stands for no window. The win != 0 tests below keep events
    // that belong to no window, whose id is also 0, from counting as ours.
    const Uint32 win = s_window ? SDL_GetWindowID(s_window) : 0;
    switch (e.type) {
    case SDL_QUIT:
        out->type = SDL_INPUT_EV_QUIT;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        out->type = SDL_INPUT_EV_KEY;
        out->in_window = win != 0 && e.key.windowID == win;
        out->key = e.key.keysym.sym;
        out->scancode = e.key.keysym.scancode;
        out->mod = e.key.keysym.mod;
        out->repeat = e.key.repeat;
        out->down = e.type == SDL_KEYDOWN;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        out->type = SDL_INPUT_EV_MOUSE_BUTTON;
        out->in_window = win != 0 && e.button.windowID == win;
        out->button = e.button.button;
        out->down = e.type == SDL_MOUSEBUTTONDOWN;
        // SDL also reports touches as mouse events under this special id; the flag lets callers
        // tell them from a real mouse.
        out->touch = e.button.which == SDL_TOUCH_MOUSEID;
        break;
    case SDL_MOUSEMOTION:
        out->type = SDL_INPUT_EV_MOUSE_MOTION;
        out->in_window = win != 0 && e.motion.windowID == win;
        // These are relative steps, not a position; the wheel case uses the same two fields for
        // its scroll amounts.
        out->x = e.motion.xrel;
        out->y = e.motion.yrel;
        out->touch = e.motion.which == SDL_TOUCH_MOUSEID;
        break;
    case SDL_MOUSEWHEEL:
        out->type = SDL_INPUT_EV_MOUSE_WHEEL;
        out->in_window = win != 0 && e.wheel.windowID == win;
        out->x = e.wheel.preciseX;
        out->y = e.wheel.preciseY;
        out->flipped = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
        out->touch = e.wheel.which == SDL_TOUCH_MOUSEID;
        break;
    case SDL_CONTROLLERDEVICEADDED:
        out->type = SDL_INPUT_EV_PAD_ADDED;
        // In SDL2 the which of an added pad is a device index, while that of a removed pad is an
        // instance id. The field therefore has to be read according to the event type.
        out->instance = e.cdevice.which;
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        out->type = SDL_INPUT_EV_PAD_REMOVED;
        out->instance = e.cdevice.which;
        break;
    case SDL_CONTROLLERBUTTONDOWN:
        out->type = SDL_INPUT_EV_PAD_BUTTON;
        out->instance = e.cbutton.which;
        out->button = e.cbutton.button;
        // Only presses are translated. A release falls to the default case, so its end has to be
        // read by polling sdl_input_gamepad_button.
        out->down = 1;
        break;
    case SDL_WINDOWEVENT:
        // Hiding, minimising and losing focus all become one event; other window events keep the
        // default type.
        if (e.window.event == SDL_WINDOWEVENT_HIDDEN || e.window.event == SDL_WINDOWEVENT_MINIMIZED ||
            e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            out->type = SDL_INPUT_EV_WINDOW_AWAY;
            out->in_window = win != 0 && e.window.windowID == win;
        }
        break;
    default:
        break;
    }
}

// Queues a key press in SDL's real event queue even while synthetic input is on. No release
// follows, and the keyboard state table is not changed.
int sdl_input_push_key(int32_t key, int32_t scancode, uint32_t mod) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_KEYDOWN;
    e.key.timestamp = static_cast<Uint32>(SDL_GetTicks64());
    // Stamped with our window's id so that sdl_input_translate_event reports the press as
    // in_window; without a window it does not.
    e.key.windowID = s_window ? SDL_GetWindowID(s_window) : 0;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.mod = static_cast<Uint16>(mod);
    return SDL_PushEvent(&e) == 1;
}

// The synthetic clock stands still until sdl_input_test_set_ticks moves it, which makes timing in
// tests repeatable.
uint64_t sdl_input_ticks_ms(void) { return s_fake ? s_in.ticks : SDL_GetTicks64(); }

// Asks about the window passed in, not s_window: it must hold the keyboard focus and be neither
// hidden nor minimised. For synthetic input any non-null pointer will do, as it is never
// dereferenced.
int sdl_input_window_usable(void* window) {
    if (s_fake) return window && s_in.window && s_in.focused;
    auto* w = static_cast<SDL_Window*>(window);
    if (!w || SDL_GetKeyboardFocus() != w) return 0;
    return (SDL_GetWindowFlags(w) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

uint32_t sdl_input_global_mouse_buttons(void) {
    if (s_fake) return s_in.mouse_buttons;
    const Uint32 m = SDL_GetGlobalMouseState(nullptr, nullptr);
    // Keeps left as 1, middle as 2 and right as 4 and drops the side buttons: left plus the first
    // side button, 9 in SDL's mask, gives 1. The synthetic mask is returned unfiltered.
    return (m & SDL_BUTTON_LMASK ? 1u : 0u) | (m & SDL_BUTTON_MMASK ? 2u : 0u) | (m & SDL_BUTTON_RMASK ? 4u : 0u);
}

void sdl_input_test_set_ticks(uint64_t ms) { s_in.ticks = ms; }

// Starts from a blank state, so call it before the other test setters; whatever they set earlier
// is lost. Real controllers stay open in s_open, but cannot be closed until sdl_input_test_end.
void sdl_input_test_begin(void) {
    s_fake = true;
    s_in = FakeInput{};
}

void sdl_input_test_end(void) {
    s_fake = false;
    s_in = FakeInput{};
}

// Scancode 0 is refused along with those out of range, since it means no key.
void sdl_input_test_set_key(int scancode, int down) {
    if (scancode > 0 && scancode < SDL_INPUT_NUM_SCANCODES)
        s_in.keys[static_cast<size_t>(scancode)] = down ? 1 : 0;
}

void sdl_input_test_set_mouse(uint32_t buttons, float x, float y) {
    s_in.mouse_buttons = buttons;
    s_in.mouse_x = x;
    s_in.mouse_y = y;
}

// Adds to the pending motion instead of replacing it, as several mouse moves between two reads
// would.
void sdl_input_test_add_relative_motion(float dx, float dy) {
    s_in.rel_x += dx;
    s_in.rel_y += dy;
}

void sdl_input_test_set_window(int exists, int focused, int w, int h) {
    s_in.window = exists != 0;
    s_in.focused = focused != 0;
    s_in.win_w = w;
    s_in.win_h = h;
}

int sdl_input_test_add_gamepad(void) {
    if (s_in.gamepad_count >= SDL_INPUT_MAX_GAMEPADS) return -1;
    // The old count becomes the new index, so pads are numbered from 0 without gaps. No call
    // removes a single pad; only starting or ending synthetic mode clears them.
    const int index = s_in.gamepad_count++;
    s_in.pads[static_cast<size_t>(index)] = FakeGamepad{};
    s_in.pads[static_cast<size_t>(index)].present = true;
    return index;
}

// Ignored unless the pad was added first and the axis is in range; the value is stored as given,
// with no deadzone or scaling.
void sdl_input_test_set_gamepad_axis(int index, int axis, int16_t value) {
    if (fake_pad(index) && axis >= 0 && axis < SDL_INPUT_AXIS_COUNT)
        s_in.pads[static_cast<size_t>(index)].axes[static_cast<size_t>(axis)] = value;
}

void sdl_input_test_set_gamepad_button(int index, int button, int down) {
    if (fake_pad(index) && button >= 0 && button < SDL_INPUT_BUTTON_COUNT)
        s_in.pads[static_cast<size_t>(index)].buttons[static_cast<size_t>(button)] = down ? 1 : 0;
}

int sdl_input_button_from_name(const char* name) {
    // A name's position is the button number returned, so the order must follow the
    // SDL_INPUT_BUTTON constants: "south" gives 0, "start" 6 and "dpup" 11.
    static const char* const kNames[SDL_INPUT_BUTTON_COUNT] = {
        "south",         "east",         "west",          "north",         "back",          "guide",
        "start",         "leftstick",    "rightstick",    "leftshoulder",  "rightshoulder", "dpup",
        "dpdown",        "dpleft",       "dpright",       "misc1",         "right_paddle1", "left_paddle1",
        "right_paddle2", "left_paddle2", "touchpad",      "misc2",         "misc3",         "misc4",
        "misc5",         "misc6"};
    if (!name) return -1;
    // strcmp makes the match exact, so "Start" is not found.
    for (int i = 0; i < SDL_INPUT_BUTTON_COUNT; ++i)
        if (std::strcmp(name, kNames[i]) == 0) return i;
    // The letter names are tried only after the table above. They stand for positions, so "a"
    // gives the same button as "south" whatever is printed on the pad.
    static const struct {
        const char* name;
        int button;
    } kFaces[] = {{"a", SDL_INPUT_BUTTON_SOUTH}, {"b", SDL_INPUT_BUTTON_EAST}, {"x", SDL_INPUT_BUTTON_WEST},
                  {"y", SDL_INPUT_BUTTON_NORTH}};
    for (const auto& f : kFaces)
        if (std::strcmp(name, f.name) == 0) return f.button;
    return -1;
}

}  // extern "C"
