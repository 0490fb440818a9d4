/*
 * Settles the pad codes of four shortcuts in plain globals. A reset restores the defaults, the
 * title's settings then clear or replace codes, and a player's stored value falls back to whatever
 * default the title left. That order matters, because the fallback reads what
 * apply_title_pad_shortcuts recorded.
 */
#include "host/pad_hotkeys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/sdl_input.h"

extern "C" {
// 1272 is 1000 + 16 + 256, a chord of buttons 4 and 8. The three chord values here repeat
// kSelectChord and must change with it.
int g_hotkey_pad_rewind = 1272;
int g_hotkey_pad_save_state_menu = 2040;
int g_hotkey_pad_fast_forward = 1528;
int g_hotkey_pad_fast_forward_toggle = 0;
int g_title_select_shortcuts = 1;
int g_title_direct_shortcut = -1;
int g_title_direct_button = -1;
double g_fast_forward_preference = 4.0;
int g_fast_forward_toggle_mode = 0;
int g_mouse_sensitivity_set = 0;
int g_mouse_capture_wanted = 1;
int g_mouse_capture_set = 0;
int g_jogcon_ffb = 0;
int g_jogcon_ffb_invert = 0;
}

namespace CorvantixV4 {

namespace {

// The Select chords (Select with L1, R1 or L2 as SDL button masks + 1000).
constexpr int kSelectChord[3] = {1272, 2040, 1528};

int* slot_of(int action) {
    switch (action) {
    case kHotkeyRewind: return &g_hotkey_pad_rewind;
    case kHotkeySaveStateMenu: return &g_hotkey_pad_save_state_menu;
    case kHotkeyFastForward: return &g_hotkey_pad_fast_forward;
    case kHotkeyFastForwardToggle: return &g_hotkey_pad_fast_forward_toggle;
    default: return nullptr;
    }
}

}  // namespace

void pad_hotkeys_reset() {
    g_hotkey_pad_rewind = kSelectChord[0];
    g_hotkey_pad_save_state_menu = kSelectChord[1];
    g_hotkey_pad_fast_forward = kSelectChord[2];
    g_hotkey_pad_fast_forward_toggle = 0;
    g_title_select_shortcuts = 1;
    g_title_direct_shortcut = g_title_direct_button = -1;
    g_fast_forward_preference = 4.0;
    g_fast_forward_toggle_mode = 0;
    g_mouse_sensitivity_set = g_mouse_capture_set = 0;
    g_mouse_capture_wanted = 1;
    g_jogcon_ffb = g_jogcon_ffb_invert = 0;
}

void apply_title_pad_shortcuts(bool select_shortcuts, const std::string& action, const std::string& button) {
    // Clearing comes first, so a direct shortcut for one of these actions survives it. Passing
    // true sets nothing back; pad_hotkeys_reset does that.
    if (!select_shortcuts) {
        g_title_select_shortcuts = 0;
        g_hotkey_pad_rewind = g_hotkey_pad_save_state_menu = g_hotkey_pad_fast_forward = 0;
    }
    if (action.empty()) return;
    static const char* const kActions[4] = {"rewind", "save_state_menu", "fast_forward", "fast_forward_toggle"};
    int index = -1;
    for (int i = 0; i < 4; ++i)
        if (action == kActions[i]) index = i;
    const int b = sdl_input_button_from_name(button.c_str());
    if (index < 0 || b < 0 || b > 25) {
        std::fprintf(stderr, "corvantix: [controller] direct_shortcut '%s' / button '%s' not recognised; ignored\n",
                     action.c_str(), button.c_str());
        return;
    }
    // pad_hotkey_default rebuilds the same code from these two values: button 4 gives 1000 + 16 =
    // 1016.
    g_title_direct_button = b;
    g_title_direct_shortcut = index;
    *slot_of(index) = 1000 + (1 << b);
}

int pad_hotkey_default(int action) {
    if (g_title_direct_shortcut == action && g_title_direct_button >= 0) return 1000 + (1 << g_title_direct_button);
    if (action == kHotkeyFastForwardToggle) return 0;
    return g_title_select_shortcuts && action >= 0 && action < 3 ? kSelectChord[action] : 0;
}

int pad_hotkey_from_setting(long long v, int action) {
    // Values 27 to 99, 112 to 1000, negatives and anything beyond int range fall through to the
    // default; 0 is kept, so a player can have no shortcut.
    if ((v >= 1 && v <= 26) || v == 0 || (v >= 100 && v <= 111) || (v > 1000 && v <= 0x7FFFFFFF))
        return static_cast<int>(v);
    return pad_hotkey_default(action);
}

double psx_fast_forward_preference(double speed) {
    // Infinity and NaN are caught before the clamp. A speed of 2.34 becomes 23.4, rounds to 23 and
    // gives 2.3.
    if (!std::isfinite(speed)) return 4.0;
    return std::round(std::clamp(speed, 1.0, 5.0) * 10.0) / 10.0;
}

}  // namespace CorvantixV4
