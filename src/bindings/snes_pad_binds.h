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

/* The gamepad binding store's operations with kSnesPadSpec. */
int tui_snes_pad_binds_init(const char* path);
void tui_snes_pad_binds_label(const char* path, const char* guid, int binding, char* out, int size);
int tui_snes_pad_binds_set(const char* path, const char* guid, int binding, int type, int code, int direction);
int tui_snes_pad_binds_reset(const char* path, const char* guid);
int tui_snes_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
int tui_snes_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
int tui_snes_pad_binds_rename(const char* path, const char* guid, const char* name);
int tui_snes_pad_binds_delete(const char* path, const char* guid);
int tui_snes_pad_binds_known_count(const char* path);
int tui_snes_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size, char* name_out, int name_size);
void tui_snes_pad_binds_name(const char* path, const char* guid, char* out, int size);
int tui_snes_pad_binds_name_is_custom(const char* path, const char* guid);
int tui_snes_pad_binds_deadzone(const char* path, const char* guid);

#ifdef __cplusplus
}
#endif

#endif
