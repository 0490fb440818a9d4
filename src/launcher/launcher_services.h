/* Small launcher services: the assets folder, the launcher's own command-line switches, the game
 * version text, the mod text-path registry, the text-lookup hook and the mod listing rules, plus
 * the native file pickers and the gamepad poll. */
#ifndef CVX_LAUNCHER_LAUNCHER_SERVICES_H
#define CVX_LAUNCHER_LAUNCHER_SERVICES_H

#include <stddef.h>
#include <stdint.h>

#include "launcher/launcher_gamepads.h"
#include "mods/launcher_mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

int launcher_assets_dir_resolve(const char* base, char* out, size_t capacity);
int tessil_launcher_parse_cli_args(int* argc, char** argv);
int tessil_launcher_cli_should_skip(int cli_switch, int skip_by_default);
void tessil_launcher_set_game_version(const char* text);
const char* tessil_launcher_get_game_version(void);

typedef struct TessilLauncherCModTextPath {
    char filter_description[128];
    int32_t filter_count; /* 0..8 */
    char filters[8][64];
} TessilLauncherCModTextPath;

int tessil_launcher_register_mod_text_path_v1(const TessilLauncherCModProvider* provider, const char* package_id,
                                              const char* feature_id, const char* option_key,
                                              const TessilLauncherCModTextPath* descriptor);
int tessil_launcher_get_mod_text_path_v1(const TessilLauncherCModProvider* provider, const char* package_id,
                                         const char* feature_id, const char* option_key,
                                         TessilLauncherCModTextPath* out);
void tessil_launcher_unregister_mod_text_paths(const TessilLauncherCModProvider* provider);
int launcher_mod_text_path_set(const TessilLauncherCModProvider* provider, const char* package_id,
                               const char* feature_id, const char* option_key, const char* path);

const char* launcher_i18n_language(void);
const char* launcher_i18n_text(const char* text);
/* Test hook: called with every text that passes launcher_i18n_text (null to remove). */
void launcher_i18n_set_text_hook(void (*hook)(const char* text, void* ctx), void* ctx);

int launcher_mod_feature_concealed(const TessilLauncherCModProvider* provider, const TessilLauncherCModFeature* f);
int launcher_mod_feature_listed(const TessilLauncherCModProvider* provider, const TessilLauncherCModFeature* f);
int launcher_mod_package_listed(const TessilLauncherCModProvider* provider, const char* package_id);
int launcher_mod_listed_feature_count(const TessilLauncherCModProvider* provider);

/* ---- Gamepads (SDL game controllers; 21 buttons, 6 axes) ---- */
int launcher_input_poll(LauncherGamepadInfo* out, int capacity, int gyro);
int launcher_input_gamepad_at_rest(uint32_t instance_id);
uint32_t launcher_input_gamepad_button_mask(uint32_t instance_id);
void launcher_input_shutdown(void);

/* ---- Native file pickers (zenity, then kdialog) ---- */
int launcher_native_file_picker_available(void);
int launcher_pick_rom(char* buffer, size_t size);
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buffer, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                       char* buffer, size_t size);
int launcher_try_pick_folder(const char* title, char* buffer, size_t size);
int launcher_try_pick_folder_in(const char* title, const char* start, char* buffer, size_t size);
int launcher_pick_folder(const char* title, char* buffer, size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count,
                                const char* description, char* buffer, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buffer, size_t size);
/* The extension rule of filtered open dialogs: 1 when one of the patterns accepts the path. */
int launcher_picker_extension_allowed(const char* path, const char* const* patterns, int count);
int launcher_file_picker_selftest(void);

#ifdef __cplusplus
}
#endif

#endif
