/* The Super Nintendo gamepad mappings in the Super Nintendo runtime's config.ini: the mapping in
 * use per player in [GamepadMap] ("Controls", "ControlsP2".."ControlsP8"), saved per-gamepad
 * profiles in [Controller.<guid>], token labels, capture and the per-frame pairing; plus the
 * Super Nintendo variant of the gamepad binding store. Players 1-based in the launcher_binds_
 * operations, 0-based in the snes_gamepad_ functions. */
#ifndef CVX_BINDINGS_SNES_PAD_BINDS_H
#define CVX_BINDINGS_SNES_PAD_BINDS_H

#include "bindings/pad_binds.h"
#include "launcher/launcher_gamepads.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;

extern const TuiPadSpec kSnesPadSpec;

void snes_gamepad_read_config_order(int player, char fields[12][48]);
void snes_gamepad_write_config_order(int player, const char fields[12][48]);
void snes_gamepad_reset_player(int player);
void snes_gamepad_set_button(LauncherModel* model, int player, int ui_index, int type, int code, int direction);
void snes_gamepad_label(const char* token, char label[32]);
int snes_profile_get(const char* guid, const char* key, char* value, int size);
/* UI order (Up Down Left Right A B X Y L R Start Select) to config order. */
int snes_ui_to_config(int ui_index);

int launcher_binds_snes_profile_exists(const LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepadInfo* pads, int count);

int tui_snes_pad_binds_index_from_ui(int ui_index);
/* A config.ini mapping token as the store's source name ("DPadRight" -> "dpright"); null when
 * it has none. */
const char* tui_snes_pad_binds_legacy_token(const char* token);

#ifdef __cplusplus
}
#endif

#endif
