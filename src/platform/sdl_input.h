/* Our thin layer over SDL's input state: keyboard, mouse, game controllers and the game window's
 * focus. Everything above it reads input only through these calls, so tests can replace the
 * devices with synthetic ones (sdl_input_test_*) without opening a window or a device. */
#ifndef CVX_PLATFORM_SDL_INPUT_H
#define CVX_PLATFORM_SDL_INPUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { SDL_INPUT_NUM_SCANCODES = 512, SDL_INPUT_MAX_GAMEPADS = 8 };

/* Gamepad buttons and axes, numbered as SDL numbers them. */
enum {
    SDL_INPUT_BUTTON_SOUTH = 0,
    SDL_INPUT_BUTTON_EAST = 1,
    SDL_INPUT_BUTTON_WEST = 2,
    SDL_INPUT_BUTTON_NORTH = 3,
    SDL_INPUT_BUTTON_BACK = 4,
    SDL_INPUT_BUTTON_GUIDE = 5,
    SDL_INPUT_BUTTON_START = 6,
    SDL_INPUT_BUTTON_LEFT_STICK = 7,
    SDL_INPUT_BUTTON_RIGHT_STICK = 8,
    SDL_INPUT_BUTTON_LEFT_SHOULDER = 9,
    SDL_INPUT_BUTTON_RIGHT_SHOULDER = 10,
    SDL_INPUT_BUTTON_DPAD_UP = 11,
    SDL_INPUT_BUTTON_DPAD_DOWN = 12,
    SDL_INPUT_BUTTON_DPAD_LEFT = 13,
    SDL_INPUT_BUTTON_DPAD_RIGHT = 14,
    SDL_INPUT_BUTTON_MISC1 = 15,
    SDL_INPUT_BUTTON_COUNT = 26
};
enum {
    SDL_INPUT_AXIS_LEFTX = 0,
    SDL_INPUT_AXIS_LEFTY = 1,
    SDL_INPUT_AXIS_RIGHTX = 2,
    SDL_INPUT_AXIS_RIGHTY = 3,
    SDL_INPUT_AXIS_LEFT_TRIGGER = 4,
    SDL_INPUT_AXIS_RIGHT_TRIGGER = 5,
    SDL_INPUT_AXIS_COUNT = 6
};

/* The button a gamepad button name gives (SDL's names, lower case: "south", "dpup",
 * "leftshoulder", "misc1", "touchpad", and the face letters "a", "b", "x", "y"); -1 when the
 * name is unknown. */
int sdl_input_button_from_name(const char* name);

/* Keyboard state (SDL_GetKeyboardState): 512 entries indexed by scancode, non-zero = down. */
const uint8_t* sdl_input_keyboard_state(void);
/* Mouse button mask (SDL_GetMouseState): bit 0 left, 1 middle, 2 right, 3 X1, 4 X2; the pointer
 * position in window coordinates goes to x, y when given. */
uint32_t sdl_input_mouse_state(float* x, float* y);
/* Relative motion since the last call (SDL_GetRelativeMouseState); returns the button mask. */
uint32_t sdl_input_relative_mouse_state(float* dx, float* dy);
/* SDL_SetWindowRelativeMouseMode on the game window; 1 on success. */
int sdl_input_set_relative_mouse_mode(int on);

/* The game window the host runs in (an SDL_Window*, null when there is none). */
void sdl_input_set_window(void* window);
int sdl_input_window_exists(void);
/* The window has input focus (SDL_WINDOW_INPUT_FOCUS); 0 without a window. */
int sdl_input_window_focused(void);
/* Window size in pixels (SDL_GetWindowSize); 0 without a window. */
int sdl_input_window_size(int* w, int* h);

/* Key names (SDL_GetScancodeFromName, case-insensitive; 0 for an unknown name) and
 * SDL_GetScancodeName ("" when SDL has no name). */
int sdl_input_scancode_from_name(const char* name);
const char* sdl_input_scancode_name(int scancode);
/* SDL_GetKeyName for a key code ("" when SDL has no name). */
const char* sdl_input_key_name(int32_t keycode);
/* SDL_GetKeyFromName (0 for an unknown name). */
int32_t sdl_input_key_from_name(const char* name);
/* SDL's game-controller strings ("a", "dpup", "leftshoulder"; "leftx", "lefttrigger"); "" when
 * SDL has none for the number. */
const char* sdl_input_gamepad_button_string(int button);
const char* sdl_input_gamepad_axis_string(int axis);

/* Game controllers (SDL_OpenGamepad and friends). Handles are small non-negative numbers;
 * -1 is none. */
int sdl_input_gamepad_count(void);                /* connected gamepads */
int sdl_input_gamepad_open(int index);            /* opens (or returns the open) gamepad */
void sdl_input_gamepad_close(int handle);
int sdl_input_gamepad_attached(int handle);
int16_t sdl_input_gamepad_axis(int handle, int axis); /* SDL_GetGamepadAxis; 0 when closed */
int sdl_input_gamepad_button(int handle, int button); /* SDL_GetGamepadButton; 0 when closed */

/* Joystick devices as SDL lists them (device index 0..count-1). Instance ids are SDL's joystick
 * instance ids (-1 none); GUID texts are SDL's 32 hex digits. */
int sdl_input_joystick_count(void);
int sdl_input_device_is_gamepad(int device);
int32_t sdl_input_device_instance(int device);
/* The device's GUID text into out (40 bytes); vendor and product from the GUID's bytes 4-5 and
 * 8-9 (0 when absent). */
void sdl_input_device_guid(int device, char out[40], uint16_t* vendor, uint16_t* product);
/* Opens the gamepad at a device index (or returns its open handle); -1 on failure. */
int sdl_input_gamepad_open_device(int device);
/* The open gamepad's handle for a joystick instance, -1 when none is open for it. */
int sdl_input_gamepad_from_instance(int32_t instance);
int32_t sdl_input_gamepad_instance(int handle);        /* -1 without a joystick */
const char* sdl_input_gamepad_name(int handle);        /* null when SDL has none */
void sdl_input_gamepad_guid(int handle, char out[40]); /* "" without a joystick */
uint16_t sdl_input_gamepad_vendor(int handle);
uint16_t sdl_input_gamepad_product(int handle);
/* SDL_GameControllerRumble: low = large motor, high = small; 1 when accepted. */
int sdl_input_gamepad_rumble(int handle, uint16_t low, uint16_t high, uint32_t duration_ms);
const char* sdl_input_error(void);

/* Haptic devices (force feedback of wheels). Handles are opaque, null when none. */
enum { SDL_INPUT_HAPTIC_CONSTANT = 1, SDL_INPUT_HAPTIC_SPRING = 2 };
void* sdl_input_haptic_open(int gamepad);
unsigned sdl_input_haptic_features(void* haptic);
/* Creates (id < 0) or updates the effect; returns its id, -1 on failure. The constant effect
 * points along the first axis; the spring's saturation is full on the first axis. */
int sdl_input_haptic_constant(void* haptic, int id, unsigned length_ms, int16_t level);
int sdl_input_haptic_spring(void* haptic, int id, unsigned length_ms, uint16_t coefficient);
void sdl_input_haptic_run(void* haptic, int id);
void sdl_input_haptic_stop(void* haptic, int id);
void sdl_input_haptic_stop_all(void* haptic);
void sdl_input_haptic_close(void* haptic);

/* One SDL event as the host reads it (SDL's own record stays inside this layer). */
enum {
    SDL_INPUT_EV_NONE = 0,
    SDL_INPUT_EV_QUIT,
    SDL_INPUT_EV_KEY,          /* key, scancode, mod, repeat, down */
    SDL_INPUT_EV_MOUSE_BUTTON, /* button 1..5, down, touch */
    SDL_INPUT_EV_MOUSE_MOTION, /* x, y relative; touch */
    SDL_INPUT_EV_MOUSE_WHEEL,  /* x, y; flipped */
    SDL_INPUT_EV_PAD_ADDED,    /* instance (device index for SDL2's added event) */
    SDL_INPUT_EV_PAD_REMOVED,  /* instance */
    SDL_INPUT_EV_PAD_BUTTON,   /* instance, button, down */
    SDL_INPUT_EV_WINDOW_AWAY   /* the window was hidden, minimised or lost focus */
};
enum { SDL_INPUT_KMOD_CTRL = 0x00C0 };

typedef struct SdlInputEvent {
    int type;
    uint64_t time_ms;  /* SDL's event time stamp */
    int in_window;     /* the event belongs to the game window */
    int32_t key;       /* SDL key code */
    int32_t scancode;
    uint32_t mod;
    int repeat;
    int down;
    int button;
    int touch; /* a mouse event made by touch */
    double x, y;
    int flipped;
    int32_t instance;
} SdlInputEvent;

/* Reads an SDL_Event (given as a pointer) into `out`; type NONE for events the host ignores. */
void sdl_input_translate_event(const void* sdl_event, SdlInputEvent* out);
/* Pushes a key press into SDL's queue for the game window (tests of the event pump). */
int sdl_input_push_key(int32_t key, int32_t scancode, uint32_t mod);
/* SDL_GetTicks64. */
uint64_t sdl_input_ticks_ms(void);
/* The window (an SDL_Window*) has the keyboard focus and is neither hidden nor minimised. */
int sdl_input_window_usable(void* window);
/* Buttons of SDL_GetGlobalMouseState (bit 0 left, 2 right). */
uint32_t sdl_input_global_mouse_buttons(void);

/* ---- Test seam: synthetic devices instead of SDL ---- */

/* Switches every call above to synthetic state (all released, no window, no gamepads). */
void sdl_input_test_begin(void);
/* Back to SDL; forgets the synthetic state. */
void sdl_input_test_end(void);
void sdl_input_test_set_key(int scancode, int down);
void sdl_input_test_set_mouse(uint32_t buttons, float x, float y);
void sdl_input_test_add_relative_motion(float dx, float dy);
/* exists: a window is present; focused: it has input focus; w, h: its size. */
void sdl_input_test_set_window(int exists, int focused, int w, int h);
/* Plugs in a synthetic gamepad (centred, nothing pressed); its device index is the count
 * before the call. Returns that index, or -1 when the table is full. */
int sdl_input_test_add_gamepad(void);
void sdl_input_test_set_gamepad_axis(int index, int axis, int16_t value);
void sdl_input_test_set_gamepad_button(int index, int button, int down);
/* Synthetic gamepads' identity: instance id is the index; name and GUID text as given. */
void sdl_input_test_set_gamepad_identity(int index, const char* name, const char* guid);
/* The last rumble sent to a synthetic gamepad (all 0 before any). */
/* The synthetic clock sdl_input_ticks_ms answers. */
void sdl_input_test_set_ticks(uint64_t ms);
void sdl_input_test_gamepad_rumble(int index, uint16_t* low, uint16_t* high, uint32_t* duration_ms);


#ifdef __cplusplus
}
#endif

#endif
