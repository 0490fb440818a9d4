/* Keyboard profiles: one player's keyboard bindings saved under a name, one INI file per profile
 * in a per-system folder under the user's configuration folder. "Default" is built in (the
 * system's default keys) and has no file. Works on any system through its keyboard adapter;
 * players are 0-based here. Result codes: 0 done, 1 invalid name, 2 reserved name "Default",
 * 3 exists, 4 no such profile, 5 the file could not be read as keys, 6 failed. */
#ifndef CVX_BINDINGS_KB_PROFILES_H
#define CVX_BINDINGS_KB_PROFILES_H

#include <stdint.h>

#include "bindings/kb_adapter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The adapter's profile folder is cvx::bindings::kbp_folder (bindings_internal.h). */
int tui_kbp_check_name(const char* name);
int tui_kbp_list(const char* folder, char (*out)[33], int count);
int tui_kbp_save_as(const TuiKbAdapter* a, const char* folder, const char* name, const char* path, int player,
                    int overwrite);
int tui_kbp_load(const TuiKbAdapter* a, const char* folder, const char* name, const char* path, int player);
int tui_kbp_load_file(const TuiKbAdapter* a, const char* path, int player, const char* file);
int tui_kbp_rename(const char* folder, const char* old_name, const char* new_name);
int tui_kbp_delete(const char* folder, const char* name);
void tui_kbp_invalidate(void);
int tui_kbp_in_use(const TuiKbAdapter* a, const char* folder, const char* path, int player, char* out, int size);
/* FNV-1a over the player's codes, button-major, four bytes per code lowest first. */
uint32_t tui_kbp_keys_stamp(const TuiKbAdapter* a, const char* path, int player);

#ifdef __cplusplus
}
#endif

#endif
