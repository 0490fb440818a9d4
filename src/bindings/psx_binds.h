/* The PlayStation keyboard bindings (keybinds.ini): five players, 24 pad inputs (16 buttons and
 * the eight stick half-axes), a primary and an alternate key per input. The game's runtime reads
 * the same file when the game starts. Players are 0..4 here, inputs 0..23 in the order of
 * `kPsxKbKeyName`. Codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons 1..5. */
#ifndef CVX_BINDINGS_PSX_BINDS_H
#define CVX_BINDINGS_PSX_BINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TUI_PSX_PLAYERS = 5, TUI_PSX_INPUTS = 24 };

extern const char* const kPsxKbKeyName[TUI_PSX_INPUTS];
extern const int32_t kPsxDefaults[TUI_PSX_INPUTS];

void tui_psx_binds_init(const char* path);
int tui_psx_binds_get(const char* path, int player, int input);
void tui_psx_binds_set(const char* path, int player, int input, int code);
int tui_psx_binds_get_slot(const char* path, int player, int input, int slot);
void tui_psx_binds_set_slot(const char* path, int player, int input, int slot, int code);
void tui_psx_binds_save(const char* path);
void tui_psx_binds_reset(const char* path, int player);
int tui_psx_binds_default_key(int player, int input, int slot);
int tui_psx_binds_is_default(const char* path, int player);
int tui_psx_binds_save_profile(const char* path, int player, const char* file);
int tui_psx_binds_load_profile(const char* path, int player, const char* file);
int tui_psx_binds_matches_profile(const char* path, int player, const char* file);
void tui_psx_binds_host_defaults(const int32_t (*rows)[TUI_PSX_INPUTS], int count);
int tui_psx_binds_check_saved(const char* path);

/* A key value as keybinds.ini spells it: SDL's scancode name (any case) or one of the short
 * names (enter, lshift, mouse1, lmb...); anything else is 0. */
int psx_kb_name_to_scancode(const char* text);
/* The file's name of a code: "None", "Mouse1".."Mouse5" or SDL's scancode name. */
const char* psx_kb_code_file_name(int code);

/* Back to unloaded, no host defaults; for tests that load several files in one process. */
void tui_psx_binds_forget(void);

#ifdef __cplusplus
}
#endif

#endif
