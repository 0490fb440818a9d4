/* The host's hotkey bindings (config.ini [KeyMap], as the launcher's hotkey page writes it):
 * up to four bindings per action, "Ctrl+", "Alt+", "Shift+" prefixes before an SDL key name,
 * "None" for no key, the built-in defaults for actions the file does not name. Before the first
 * load nothing is bound. The file is the player's: it is only read here. Actions: 0 Fullscreen, 1 Turbo, 2 VolumeUp, 3 VolumeDown, 4 DisplayPerf,
 * 5 Rewind, 6 SaveStateMenu, 7 Scanlines, 8 TurboToggle, 9 CaptureMark, 10 OpenLauncher,
 * 11 QuickSave, 12 QuickLoad, 13 AnalogMode, 14 MouseCapture, 15 SwapControllerPorts. */
#ifndef CVX_OSD_HOST_KEYMAP_H
#define CVX_OSD_HOST_KEYMAP_H

#include <stddef.h>
#include <stdint.h>

#include "state/hotkey_label.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SCANLINES = 7,
    HOST_KEY_TURBO_TOGGLE = 8,
    HOST_KEY_CAPTURE_MARK = 9,
    HOST_KEY_OPEN_LAUNCHER = 10,
    HOST_KEY_QUICK_SAVE = 11,
    HOST_KEY_QUICK_LOAD = 12,
    HOST_KEY_ANALOG_MODE = 13,
    HOST_KEY_MOUSE_CAPTURE = 14,
    HOST_KEY_SWAP_PORTS = 15
};

/* Reads the bindings of `path` (null: the built-in ones). */
void host_keymap_load(const char* path);
/* A key-down event matches the action: its key, or its scancode (> 0) when the layout moved the
 * key, with exactly the binding's modifier groups (Shift, Ctrl, Alt). */
int host_keymap_match_event(int action, int32_t key, int32_t scancode, uint32_t mod);
/* The same without a scancode. */
int host_keymap_match(int action, int32_t key, uint32_t mod);
/* The action's key held in `keys` (512 scancodes) with these modifiers. */
int host_keymap_down(int action, const uint8_t* keys, uint32_t mod);
/* host_keymap_label, a binding's label, is declared in state/hotkey_label.h (included above). */

/* Tests: back to the state before the first load (nothing bound). */
void host_keymap_clear(void);
/* Test double: a matcher that answers instead (null restores the least form). */
void host_keymap_test_matcher(int (*match)(int action, int32_t key, int32_t scancode, uint32_t mod));

#ifdef __cplusplus
}
#endif

#endif
