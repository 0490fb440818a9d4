/* The label of a host hotkey, as the save-state menu and the rewind browser print it in their
 * hints. The host hotkey map defines it (osd/host_keymap.cpp); osd/host_keymap.h includes this
 * header and names the actions (5 Rewind, 6 SaveStateMenu). */
#ifndef CVX_STATE_HOTKEY_LABEL_H
#define CVX_STATE_HOTKEY_LABEL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The first binding's label in upper case into out (at most size - 1 characters), such as
 * "CTRL+ALT+S" or "COMMA"; "F8" / "F7" for Rewind / SaveStateMenu while nothing is bound (before
 * a load), empty for any other action without a binding. */
void host_keymap_label(int action, char* out, size_t size);

#ifdef __cplusplus
}
#endif

#endif
