// The runtime's gamepad shortcuts and the player's input extras as start-up settles them: the
// pad codes of the rewind, save-state menu and fast-forward shortcuts (a code names one button
// or a chord), the title's direct shortcut and its Select fall-backs, fast forward, the mouse
// and JogCon force feedback. Main thread.
#pragma once

#include <string>

extern "C" {
// Pad codes: 1..26 and 100..111 one button, above 1000 a chord mask + 1000, 0 none.
extern int g_hotkey_pad_rewind;
extern int g_hotkey_pad_save_state_menu;
extern int g_hotkey_pad_fast_forward;
extern int g_hotkey_pad_fast_forward_toggle;
extern int g_title_select_shortcuts;  // the title allows the Select chords
extern int g_title_direct_shortcut;   // -1 none, 0 rewind, 1 save-state menu, 2 fast forward, 3 toggle
extern int g_title_direct_button;     // the direct shortcut's button, -1 none
extern double g_fast_forward_preference;  // speed multiple, 1..5 in tenths
extern int g_fast_forward_toggle_mode;    // 1 toggle, 0 hold
extern int g_mouse_sensitivity_set;
extern int g_mouse_capture_wanted;
extern int g_mouse_capture_set;
extern int g_jogcon_ffb;         // force feedback for wheels presented as a JogCon
extern int g_jogcon_ffb_invert;
}

namespace CorvantixV4 {

enum PadHotkeyAction { kHotkeyRewind = 0, kHotkeySaveStateMenu = 1, kHotkeyFastForward = 2, kHotkeyFastForwardToggle = 3 };

// The title's shortcuts: with select_shortcuts off every Select chord is cleared; a direct
// shortcut ("rewind", "save_state_menu", "fast_forward", "fast_forward_toggle" with a button
// name) takes its action's code. An unknown action or button is reported and ignored.
void apply_title_pad_shortcuts(bool select_shortcuts, const std::string& action, const std::string& button);
// The default code of an action under the title's shortcuts (the toggle's is 0).
int pad_hotkey_default(int action);
// A player's stored code: 1..26, 0, 100..111 and above 1000 are kept; anything else gives the
// action's default.
int pad_hotkey_from_setting(long long value, int action);
// Fast-forward speed as offered: clamped to 1..5 and rounded to one decimal.
double psx_fast_forward_preference(double speed);
// Back to the program's defaults (a new start-up; tests).
void pad_hotkeys_reset();

}  // namespace CorvantixV4
