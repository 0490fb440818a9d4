/* The Genesis keys and gamepad inputs in the Genesis runtime's settings.ini: one section
 * "[input.p<n>]" per player with a "key." (decimal scancode) and a "pad." line per button. A
 * change rewrites the player's lines in place; the runtime's other settings stay. Players 0..5,
 * buttons 0..11 (Up, Down, Left, Right, A, B, C, Start, X, Y, Z, Mode). */
#ifndef CVX_BINDINGS_GENESIS_BINDS_H
#define CVX_BINDINGS_GENESIS_BINDS_H

#include "bindings/kb_adapter.h"

#ifdef __cplusplus
extern "C" {
#endif

void tui_genesis_binds_init(const char* path);
int tui_genesis_binds_get_key(const char* path, int player, int button);
int tui_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index, int* sign);
void tui_genesis_binds_set_key(const char* path, int player, int button, int scancode);
void tui_genesis_binds_set_pad(const char* path, int player, int button, int type, int index, int direction);
int tui_genesis_binds_default_key(int player, int button);
void tui_genesis_binds_reset(const char* path, int player);
/* The label of a gamepad entry: SDL's string for the button, or for the axis with "+"/"-". */
void genesis_pad_label(int type, int index, int direction, char label[32]);
extern const TuiKbAdapter kKbGenesis;
void tui_genesis_binds_forget(void);

#ifdef __cplusplus
}
#endif

#endif
