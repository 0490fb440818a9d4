/* The generic keyboard store: eight players of sixteen named buttons (SNES-style plus l2, r2,
 * l3, r3), kept in keybinds.ini headed "# Controller Keybinds". Used by every system profile
 * without a store of its own. Players are 1-based; 2 and 3..8 pick their rows, any other number
 * picks player 1. Codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons. */
#ifndef CVX_BINDINGS_KEYBINDS_H
#define CVX_BINDINGS_KEYBINDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void tessilui_keybinds_init(const char* path);
const int32_t (*tessilui_keybinds_get(void))[16];
int tessilui_keybinds_button_count(void);
const char* tessilui_keybinds_button_name(int index);
int tessilui_keybinds_get_button(int player, int index);
void tessilui_keybinds_set_button(int player, int index, int code);
int tessilui_keybinds_default_button(int player, int index);
void tessilui_keybinds_reset_player(int player);
void tessilui_keybinds_save(void);
/* The player's held buttons as a 12-bit SNES pad mask (bit 11 b ... bit 0 r). */
int tessilui_keybinds_read_player(const uint8_t* keys, int player);
/* Back to the defaults with no path; for tests. */
void tessilui_keybinds_forget(void);

#ifdef __cplusplus
}
#endif

#endif
