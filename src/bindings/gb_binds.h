/* The Game Boy (and Game Boy Color) keys in the runtime's runtime_prefs.ini: one player, eight
 * buttons (up, down, left, right, a, b, start, select), two keys each, every key on one slot
 * only. The key lines are rewritten in place; the runtime's other lines stay. */
#ifndef CVX_BINDINGS_GB_BINDS_H
#define CVX_BINDINGS_GB_BINDS_H

#include "bindings/kb_adapter.h"

#ifdef __cplusplus
extern "C" {
#endif

void tui_gb_binds_init(const char* path);
int tui_gb_binds_get_slot(const char* path, int button, int slot);
int tui_gb_binds_get(const char* path, int button);
void tui_gb_binds_set_slot(const char* path, int button, int slot, int code);
void tui_gb_binds_set(const char* path, int button, int code);
int tui_gb_binds_default(int button, int slot);
void tui_gb_binds_reset(const char* path);
extern const TuiKbAdapter kKbGb, kKbGbc;
void tui_gb_binds_forget(void);

#ifdef __cplusplus
}
#endif

#endif
