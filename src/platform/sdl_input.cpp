// SDL2 behind the input calls the host uses, plus the synthetic devices of the test seam.
#include "platform/sdl_input.h"

#include <SDL.h>

#include <array>
#include <cstring>

namespace {

struct FakeGamepad {
    bool present = false;
    std::array<int16_t, SDL_INPUT_AXIS_COUNT> axes{};
    std::array<uint8_t, SDL_INPUT_BUTTON_COUNT> buttons{};
};

struct FakeInput {
    std::array<uint8_t, SDL_INPUT_NUM_SCANCODES> keys{};
    uint32_t mouse_buttons = 0;
    float mouse_x = 0, mouse_y = 0;
    float rel_x = 0, rel_y = 0;
    bool window = false, focused = false;
    int win_w = 0, win_h = 0;
    int relative_mode = 0;
    int gamepad_count = 0;
    std::array<FakeGamepad, SDL_INPUT_MAX_GAMEPADS> pads{};
};

bool s_fake = false;
FakeInput s_in;
SDL_Window* s_window = nullptr;
std::array<SDL_GameController*, SDL_INPUT_MAX_GAMEPADS> s_open{};

bool fake_pad(int index) {
    return index >= 0 && index < s_in.gamepad_count && s_in.pads[static_cast<size_t>(index)].present;
}

SDL_GameController* real_pad(int handle) {
    if (handle < 0 || handle >= SDL_INPUT_MAX_GAMEPADS) return nullptr;
    return s_open[static_cast<size_t>(handle)];
}

}  // namespace

extern "C" {

const uint8_t* sdl_input_keyboard_state(void) {
    if (s_fake) return s_in.keys.data();
    int n = 0;
    const Uint8* state = SDL_GetKeyboardState(&n);
    // SDL's table is SDL_NUM_SCANCODES (512) long; callers index up to 511.
    static std::array<uint8_t, SDL_INPUT_NUM_SCANCODES> copy{};
    if (!state) return copy.data();
    if (n >= SDL_INPUT_NUM_SCANCODES) return state;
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
    return sc > SDL_SCANCODE_UNKNOWN && sc < SDL_NUM_SCANCODES ? static_cast<int>(sc) : 0;
}

const char* sdl_input_scancode_name(int scancode) {
    if (scancode <= 0 || scancode >= SDL_NUM_SCANCODES) return "";
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return name ? name : "";
}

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
    if (device < 0) return -1;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
    for (size_t h = 0; h < s_open.size(); ++h) {
        SDL_GameController* gc = s_open[h];
        if (gc && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc)) == id)
            return static_cast<int>(h);
    }
    for (size_t h = 0; h < s_open.size(); ++h) {
        if (s_open[h]) continue;
        s_open[h] = SDL_GameControllerOpen(device);
        return s_open[h] ? static_cast<int>(h) : -1;
    }
    return -1;
}

void sdl_input_gamepad_close(int handle) {
    if (s_fake) return;
    if (SDL_GameController* gc = real_pad(handle)) {
        SDL_GameControllerClose(gc);
        s_open[static_cast<size_t>(handle)] = nullptr;
    }
}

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
    return gc && button < SDL_CONTROLLER_BUTTON_MAX &&
           SDL_GameControllerGetButton(gc, static_cast<SDL_GameControllerButton>(button));
}

void sdl_input_test_begin(void) {
    s_fake = true;
    s_in = FakeInput{};
}

void sdl_input_test_end(void) {
    s_fake = false;
    s_in = FakeInput{};
}

void sdl_input_test_set_key(int scancode, int down) {
    if (scancode > 0 && scancode < SDL_INPUT_NUM_SCANCODES)
        s_in.keys[static_cast<size_t>(scancode)] = down ? 1 : 0;
}

void sdl_input_test_set_mouse(uint32_t buttons, float x, float y) {
    s_in.mouse_buttons = buttons;
    s_in.mouse_x = x;
    s_in.mouse_y = y;
}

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
    const int index = s_in.gamepad_count++;
    s_in.pads[static_cast<size_t>(index)] = FakeGamepad{};
    s_in.pads[static_cast<size_t>(index)].present = true;
    return index;
}

void sdl_input_test_set_gamepad_axis(int index, int axis, int16_t value) {
    if (fake_pad(index) && axis >= 0 && axis < SDL_INPUT_AXIS_COUNT)
        s_in.pads[static_cast<size_t>(index)].axes[static_cast<size_t>(axis)] = value;
}

void sdl_input_test_set_gamepad_button(int index, int button, int down) {
    if (fake_pad(index) && button >= 0 && button < SDL_INPUT_BUTTON_COUNT)
        s_in.pads[static_cast<size_t>(index)].buttons[static_cast<size_t>(button)] = down ? 1 : 0;
}

int sdl_input_button_from_name(const char* name) {
    static const char* const kNames[SDL_INPUT_BUTTON_COUNT] = {
        "south",         "east",         "west",          "north",         "back",          "guide",
        "start",         "leftstick",    "rightstick",    "leftshoulder",  "rightshoulder", "dpup",
        "dpdown",        "dpleft",       "dpright",       "misc1",         "right_paddle1", "left_paddle1",
        "right_paddle2", "left_paddle2", "touchpad",      "misc2",         "misc3",         "misc4",
        "misc5",         "misc6"};
    if (!name) return -1;
    for (int i = 0; i < SDL_INPUT_BUTTON_COUNT; ++i)
        if (std::strcmp(name, kNames[i]) == 0) return i;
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
