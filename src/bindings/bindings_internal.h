// What the facade's files share: the running system and the paths of its binding files.
#pragma once

#include <stdint.h>

#include <string>

typedef struct LauncherModel LauncherModel;
struct TuiKbAdapter;

namespace cvx::bindings {

const char* system_id(const LauncherModel* m);  // null without a model, profile or id
bool is_ps_profile(const LauncherModel* m);      // "psx" or "ps2"
const char* binding_path();                      // keybinds.ini of the running system
const char* psx_input_ini();                     // input.ini beside it
const char* gba_input_ini();                     // the GBA gamepad file beside it
void reload_player_display(LauncherModel* m, int player);
// Systems without a store of their own (and no profile at all) use the generic keybinds.ini.
bool uses_generic_store(const LauncherModel* m);
bool is_gba(const LauncherModel* m);
bool is_nes(const LauncherModel* m);
bool is_gb(const LauncherModel* m);  // "gb" or "gbc"
bool is_id(const LauncherModel* m, const char* id);
// The running system's binding file: the override, else its own default name.
const char* binding_path_for(const LauncherModel* m);
const char* n64_input_ini();
void reload_snes_pad_labels(LauncherModel* m, int player);  // [GamepadMap] labels in UI order  // the N64 gamepad file beside input.cfg
// The generic store's button for each adapter button; *limit is the adapter's button limit.
const int32_t* generic_index_map(const LauncherModel* m, int* limit);

// The file `name` in the folder of `base` (a bare `base`: `name` alone), whole however long: a
// cut path would name another file, and the stores write where it points.
std::string sibling_path(const char* base, const char* name);
// The adapter's keyboard profile folder, whole: its environment variable, else
// $TESSIL_UI_KEYBOARD_PROFILES_DIR/<id>, else <$XDG_CONFIG_HOME or $HOME/.config>/<the adapter's
// folder or tessil-ui/keyboard-profiles/<id>>; empty when there is none.
std::string kbp_folder(const TuiKbAdapter* a);

}  // namespace cvx::bindings
