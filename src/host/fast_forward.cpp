// Fast forward's speed, latch and latch texts.
#include "host/fast_forward.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_devices.h"
#include "host/keyboard_bindings.h"
#include "host/pad_hotkeys.h"
#include "osd/host_keymap.h"
#include "osd/host_osd.h"
#include "platform/sdl_input.h"

extern "C" {
int g_manual_turbo_latched = 0;
}

namespace {

constexpr int kLatchTextMs = 900;

int s_primary_was_down = 0;
int s_was_down = 0;

// Rounds to the nearest tenth: 2.37 becomes 23.7, then floor(24.2) = 24, so 2.4.
double tenths(double v) { return std::floor(v * 10.0 + 0.5) / 10.0; }

// SDL scancodes of the modifier keys and the modifier groups they belong to.
uint32_t modifiers_held(const uint8_t* keys) {
    if (!keys) return 0;
    uint32_t m = 0;
    // Either side's key sets both the left and the right bit of its group, so the result does not
    // tell the sides apart.
    if (keys[224] || keys[228]) m |= 0x00C0;  // Ctrl
    if (keys[225] || keys[229]) m |= 0x0003;  // Shift
    if (keys[226] || keys[230]) m |= 0x0300;  // Alt
    return m;
}

}  // namespace

extern "C" {

// *speed is written only when the answer is 1.
int fast_forward_env_speed(const char* env, double* speed) {
    if (!env || !*env) return 0;
    // The -1.0 stored here is a marker for uncapped, not a rate, so callers test its sign before
    // using it.
    if (!std::strcmp(env, "max") || !std::strcmp(env, "MAX") || !std::strcmp(env, "0")) {
        *speed = -1.0;
        return 1;
    }
    char* end = nullptr;
    // The whole text must be a number: "2x" stops at the x and is refused, and "nan" or "inf"
    // parse but fail the finite test.
    const double v = std::strtod(env, &end);
    // The range is tested before rounding: 16.04 is refused although it would round to 16.0.
    if (!(end && end != env && *end == '\0' && std::isfinite(v) && v >= 1.0 && v <= 16.0)) return -1;
    *speed = tenths(v);
    return 1;
}

double fast_forward_speed_from(double preference, const char* env) {
    double v = 0;
    // Both 0 (unset) and -1 (invalid) fall through to the preference.
    if (fast_forward_env_speed(env, &v) > 0) return v;
    if (!std::isfinite(preference)) return 4.0;
    if (preference < 1.0) return 1.0;
    // The preference is capped at 5 although the variable may go up to 16: a preference of 7 gives
    // 5.0, while "7" in the variable gives 7.0.
    return tenths(std::min(preference, 5.0));
}

double manual_fast_forward_multiplier(void) {
    return fast_forward_speed_from(g_fast_forward_preference, std::getenv("PSX_FAST_FORWARD_SPEED"));
}

int fast_forward_flip_latch(void) {
    g_manual_turbo_latched = !g_manual_turbo_latched;
    char text[40];
    const double m = manual_fast_forward_multiplier();
    if (!g_manual_turbo_latched) std::snprintf(text, sizeof text, "Fast forward: off");
    else if (m < 0) std::snprintf(text, sizeof text, "Fast forward: max (locked)");
    else std::snprintf(text, sizeof text, "Fast forward: %.1fx (locked)", m);
    host_osd_push_about("fast forward", text, kLatchTextMs);
    return g_manual_turbo_latched;
}

void fast_forward_latch_step(int primary_down, int latch_chord_down) {
    const int primary = primary_down ? 1 : 0, chord = latch_chord_down ? 1 : 0;
    // The chord suppresses the primary input; without that, both going down in one frame would
    // flip the latch twice and leave it unchanged.
    if (g_fast_forward_toggle_mode && primary && !s_primary_was_down && !chord) fast_forward_flip_latch();
    if (chord && !s_was_down) fast_forward_flip_latch();
    // Stored in either mode, so turning toggle mode on while the primary input is held does not
    // count as a new press.
    s_primary_was_down = primary;
    s_was_down = chord;
}

int fast_forward_turbo_key_down(void) {
    // An existing window without focus blocks the key; with no window at all the keyboard is still
    // read.
    if (sdl_input_window_exists() && !sdl_input_window_focused()) return 0;
    const uint8_t* raw = sdl_input_keyboard_state();
    if (!raw) return 0;
    uint8_t keys[512];
    psx_keybinds_host_keys(raw, keys);
    // The key is looked up in the filtered copy, but the modifiers come from the raw state,
    // whatever the filter did to them.
    return host_keymap_down(HOST_KEY_TURBO, keys, modifiers_held(raw)) && !steam_desktop_echo_guard();
}

void fast_forward_toggle_poll_buttons(void) {
    // hotkey_shortcut_down answers 0 without player 1's gamepad (headless: the debug host pad)
    // and without a configured chord.
    const int chord = hotkey_shortcut_down(3, g_hotkey_pad_fast_forward_toggle);
    const int primary = fast_forward_turbo_key_down() || hotkey_shortcut_down(2, g_hotkey_pad_fast_forward);
    fast_forward_latch_step(primary, chord);
}

// An input still held across the reset counts as a new press at the next step.
void fast_forward_reset(void) {
    g_manual_turbo_latched = 0;
    s_primary_was_down = 0;
    s_was_down = 0;
}

}  // extern "C"
