/* The runtime's keyboard (and mouse button) to pad layer, kept in keybinds.ini beside the
 * executable: five player slots with a primary and a second binding per pad input, and the
 * GunCon controls. */
#ifndef CVX_HOST_KEYBOARD_BINDINGS_H
#define CVX_HOST_KEYBOARD_BINDINGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Control codes: 0 unbound, 1..511 SDL scancodes, 513..517 mouse buttons (left, middle, right,
 * X1, X2); 512 binds nothing. */
enum {
    PSX_KEYBINDS_PLAYERS = 5,
    PSX_KEYBINDS_BUTTONS = 24,
    PSX_KEYBINDS_GUNCON_CONTROLS = 5,
    PSX_KEYBINDS_MOUSE_LEFT = 513,
    PSX_KEYBINDS_MOUSE_MIDDLE = 514,
    PSX_KEYBINDS_MOUSE_RIGHT = 515,
    PSX_KEYBINDS_MOUSE_X1 = 516,
    PSX_KEYBINDS_MOUSE_X2 = 517
};

/* Reads keybinds.ini from the folder of `path` (the executable's path; a folder is accepted),
 * or writes the current bindings there when it cannot be read. */
void psx_keybinds_init(const char* path);
/* Writes the current bindings to the file of the last init ("keybinds.ini" before any). */
void psx_keybinds_save(void);
/* The keybinds.ini path in use. */
const char* psx_keybinds_path(void);

/* The five primary records, 24 codes each, player 1 first. */
const int32_t* psx_keybinds_get(void);
int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int row);
const char* psx_keybinds_button_label(int row);
int psx_keybinds_get_button(int player, int row);
void psx_keybinds_set_button(int player, int row, int code);
int psx_keybinds_get_button_alt(int player, int row);
void psx_keybinds_set_button_alt(int player, int row, int code);
void psx_keybinds_reset_player(int player);
int psx_keybinds_set_session_player(int player, const int32_t record[24]);
void psx_keybinds_clear_session_players(void);

void psx_keybinds_suppress_control(int player, int code);
void psx_keybinds_release_control(int player, int code);
int psx_keybinds_control_suppressed(int player, int code);

/* Queries on a keyboard state of 512 scancode entries (non-zero = down); mouse buttons come
 * from the current mouse state. */
int psx_keybinds_pad_word(const uint8_t* keys, int player);
void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t axes[4]);
int psx_keybinds_dpad_active(const uint8_t* keys, int player);
int psx_keybinds_guncon_held(const uint8_t* keys, int control);
int psx_keybinds_guncon_get(int control, int second);
const char* psx_keybinds_guncon_name(int control);
void psx_keybinds_host_keys(const uint8_t* src, uint8_t dst[512]);

/* Name <-> code as keybinds.ini spells them ("None" for 0, "Mouse1".."Mouse5"). */
int psx_keybinds_name_to_code(const char* name);
const char* psx_keybinds_code_name(int code);

/* Back to the built-in defaults, no session records, no suppression, no path; for tests. */
void psx_keybinds_reset_all(void);

#ifdef __cplusplus
}
#endif

#endif
