/* The NES profile's keybinds.ini: four players of eight keys, the Zapper options and twelve
 * camera keys for the NES runtime's 3D view. Every change is written as one key, so the gamepad
 * sections only the NES runtime reads stay as they are. Players 0..3, buttons 0..7 (up, down,
 * left, right, a, b, start, select), camera keys 0..11. */
#ifndef CVX_BINDINGS_NES_BINDS_H
#define CVX_BINDINGS_NES_BINDS_H

#include "bindings/kb_adapter.h"

#ifdef __cplusplus
extern "C" {
#endif

void tui_nes_binds_init(const char* path);
int tui_nes_binds_get(const char* path, int player, int button);
void tui_nes_binds_set(const char* path, int player, int button, int code);
int tui_nes_binds_default(int player, int button);
void tui_nes_binds_reset(const char* path, int player);
void tui_nes_zapper_get(const char* path, int* mouse, int* crosshair);
void tui_nes_zapper_set(const char* path, int mouse, int crosshair);
int tui_nes_camera_bind_get(const char* path, int index);
void tui_nes_camera_bind_set(const char* path, int index, int code);
void tui_nes_camera_bind_reset(const char* path);
extern const TuiKbAdapter kKbNes;
/* Back to uninitialised; for tests. */
void tui_nes_binds_forget(void);

#ifdef __cplusplus
}
#endif

#endif
