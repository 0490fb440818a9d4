/* The bindings facade: the launcher's one entry to input bindings. Each operation looks at the
 * running system's profile, routes to that system's store and keeps the per-player texts the
 * screens show (key names, gamepad labels, hotkeys) in step. Players are numbered from 1,
 * buttons from 0 in the order of the system's label ids. Operations do nothing (or give 0) for
 * a missing model, profile or system id. */
#ifndef CVX_BINDINGS_LAUNCHER_BINDS_H
#define CVX_BINDINGS_LAUNCHER_BINDS_H

#include <stdint.h>

#include "bindings/kb_adapter.h"
#include "launcher/launcher_bind_hooks.h"
#include "launcher/launcher_gamepads.h"
#include "launcher/launcher_model.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LauncherModel LauncherModel;
typedef struct LauncherSystemProfile LauncherSystemProfile;

/* The binding file of the running system and config.ini; null or empty: the per-system default
 * name, relative to the current folder. Set only by launcher_binds_load. */
extern const char* g_launcher_keybinds_path;
extern const char* g_launcher_config_path;

/* Label ids built from a profile's pad-button names (cached per profile). */
typedef struct TuiLabelIdCache {
    const LauncherSystemProfile* profile;
    char names[32][24];
    const char* ptrs[32];
} TuiLabelIdCache;
const char* const* kb_label_ids(TuiLabelIdCache* cache, const LauncherSystemProfile* profile);

/* The keyboard adapter of the running system (none with the assist-tools flag on); the system's
 * binding path goes to *path_out. */
const TuiKbAdapter* kb_adapter(const LauncherModel* model, const char** path_out);

/* The display name of a key code: "(unbound)", "Mouse1".."Mouse5" or SDL's scancode name. */
void launcher_binds_code_display_name(int code, char* out, int size);

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* model);
void launcher_binds_set_button_slot(LauncherModel* model, int player, int button, int slot, int code);
void launcher_binds_set_button(LauncherModel* model, int player, int button, int code);
void launcher_binds_set_pad_button(LauncherModel* model, int player, int button, int type, int code, int direction);
void launcher_binds_set_pad_button_slot(LauncherModel* model, int player, int button, int slot, int type, int code,
                                        int direction);
void launcher_binds_reset_player(LauncherModel* model, int player);

/* PlayStation gamepad profiles and launch preparation. */
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char* guid_out, int guid_size, char* name_out, int name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

/* Nintendo 64: one input.cfg field (slot, kind, value): the keyboard mapping for kind 1 (a key),
 * else the controller mapping when the player's source is a gamepad. */
void launcher_binds_set_field(LauncherModel* model, int player, int button, int slot, int kind, int value);
/* Nintendo 64 gamepad profiles (input.ini beside input.cfg). */
void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);

/* Hotkeys (config.ini [KeyMap]) and the PlayStation assist keys. */
extern const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT];
void launcher_binds_set_hotkey(LauncherModel* model, int index, int32_t key, uint32_t modifiers);
void launcher_binds_set_assist_key(LauncherModel* model, int index, int scancode);

/* Keyboard profiles through the running system's adapter. */
int launcher_binds_kb_profiles_supported(const LauncherModel* model, int player);
const char* launcher_binds_kb_profiles_dir(const LauncherModel* model);
int launcher_binds_kb_profile_list(const LauncherModel* model, char (*out)[33], int count);
int launcher_binds_kb_profile_in_use(const LauncherModel* model, int player, char* out, int size);
uint32_t launcher_binds_kb_keys_stamp(const LauncherModel* model, int player);
int launcher_binds_kb_profile_save_as(LauncherModel* model, int player, const char* name, int overwrite);
int launcher_binds_kb_profile_load(LauncherModel* model, int player, const char* name);
int launcher_binds_kb_profile_rename(LauncherModel* model, const char* old_name, const char* new_name);
int launcher_binds_kb_profile_delete(LauncherModel* model, const char* name);
int launcher_binds_load_keyboard_file(LauncherModel* model, int player, const char* path);

/* The NES profile's twelve camera keys (its Zapper options are the launcher model's call, in
 * launcher/launcher_bind_hooks.h). */
void launcher_binds_set_camera(LauncherModel* model, int index, int code);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);

#ifdef __cplusplus
}
#endif

#endif
