/*
 * Builds synthetic SDL events from key names, button names and coordinates and queues them with
 * SDL_PushEvent. The checks for known names use the same SDL lookups as the push functions, so a
 * name that passes is not refused there as unknown. Key and mouse events carry the game window's
 * id, while button events carry a device id taken from player 1's slot. A result of 1 means SDL
 * queued the input, not that the host has handled it yet.
 */
#include "host/debug_host_input.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <initializer_list>

#include "host/game_window.h"
#include "host/pad_sampling.h"

namespace {

Uint32 window_id() {
    SDL_Window* w = psx_game_window();
    // 0 is the id SDL uses for no window.
    return w ? SDL_GetWindowID(w) : 0;
}

}  // namespace

extern "C" {

const char* psx_debug_host_input_unavailable(void) {
    // The events go to the window's own queue; a headless run has no window to read them.
    return g_headless ? "no window: host input reaches only a game window (this run is headless)" : nullptr;
}

int psx_debug_host_key_known(const char* name) {
    return name && SDL_GetScancodeFromName(name) != SDL_SCANCODE_UNKNOWN ? 1 : 0;
}

int psx_debug_host_button_known(const char* name) {
    return name && SDL_GameControllerGetButtonFromString(name) != SDL_CONTROLLER_BUTTON_INVALID ? 1 : 0;
}

int psx_debug_push_host_key(const char* name, int down, int mod) {
    if (!name) return 0;
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc == SDL_SCANCODE_UNKNOWN) return 0;
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = window_id();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    // The scancode is the physical key; the keycode derived from it follows the current keyboard
    // layout.
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    e.key.keysym.mod = static_cast<Uint16>(mod);
    // SDL_PushEvent answers 0 when an event filter drops the event and a negative value on
    // failure; both become 0 here.
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int psx_debug_push_host_button(const char* name, int down) {
    if (!name) return 0;
    const SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name);
    if (b == SDL_CONTROLLER_BUTTON_INVALID) return 0;
    SDL_Event e{};
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.which = g_players[0].gamepad >= 0 ? g_players[0].gamepad : 0;
    e.cbutton.button = static_cast<Uint8>(b);
    e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return SDL_PushEvent(&e) == 1 ? 1 : 0;
}

int psx_debug_push_host_mouse(float x, float y, int wheel) {
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.windowID = window_id();
    m.motion.x = static_cast<Sint32>(x);
    m.motion.y = static_cast<Sint32>(y);
    // The motion is queued first so that the pointer is in place before the wheel or click; if it
    // fails, neither follows.
    if (SDL_PushEvent(&m) != 1) return 0;
    if (wheel) {
        SDL_Event w{};
        w.type = SDL_MOUSEWHEEL;
        w.wheel.windowID = window_id();
        w.wheel.y = wheel;
        return SDL_PushEvent(&w) == 1 ? 1 : 0;
    }
    int ok = 1;
    // The release is pushed even when the press failed, and one failure of the two makes the
    // answer 0.
    for (Uint32 type : {static_cast<Uint32>(SDL_MOUSEBUTTONDOWN), static_cast<Uint32>(SDL_MOUSEBUTTONUP)}) {
        SDL_Event b{};
        b.type = type;
        b.button.windowID = window_id();
        b.button.button = SDL_BUTTON_LEFT;
        b.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        b.button.clicks = 1;
        b.button.x = static_cast<Sint32>(x);
        b.button.y = static_cast<Sint32>(y);
        if (SDL_PushEvent(&b) != 1) ok = 0;
    }
    return ok;
}

int psx_debug_toggle_key(int, char* text, size_t size) {
    if (text && size) std::snprintf(text, size, "unavailable (debug tools not built)");
    return 0;
}

}  // extern "C"
