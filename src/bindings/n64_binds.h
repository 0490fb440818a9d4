/* The Nintendo 64 bindings: input.cfg, which the Nintendo 64 runner reads (one keyboard and one
 * controller mapping of the eighteen inputs, two slots each), and the per-gamepad profiles of
 * input.ini beside it (the gamepad binding store with the N64 spec). Devices 0 "kb", 1 "pad";
 * inputs 0..17; slots 0, 1. Entry kinds: 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joystick
 * button, 6 joystick axis+, 7 joystick axis-. */
#ifndef CVX_BINDINGS_N64_BINDS_H
#define CVX_BINDINGS_N64_BINDS_H

#include "bindings/kb_adapter.h"
#include "bindings/pad_binds.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const TuiPadSpec kN64PadSpec;

void tui_n64_binds_init(const char* path);
void tui_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* value);
void tui_n64_binds_set(const char* path, int device, int input, int slot, int kind, int value);
void tui_n64_binds_default(int device, int input, int slot, int* kind, int* value);
void tui_n64_binds_reset_device(const char* path, int device);
void tui_n64_binds_label(int kind, int value, char* text, int size);

/* The keyboard adapter's callbacks (the keyboard mapping is shared by every player). */
int kb6_get(const TuiKbAdapter* a, const char* path, int player, int button, int slot);
int kb6_def(const TuiKbAdapter* a, int player, int button, int slot);
void kb6_apply(const TuiKbAdapter* a, const char* path, int player, const int32_t* values);

void tui_n64_binds_forget(void);

/* The gamepad binding store's operations with kN64PadSpec. */
int tui_n64_pad_binds_init(const char* path);
void tui_n64_pad_binds_source(const char* path, const char* guid, int binding, char* out, int size);
int tui_n64_pad_binds_set(const char* path, const char* guid, int binding, int type, int code, int direction);
int tui_n64_pad_binds_reset(const char* path, const char* guid);
int tui_n64_pad_binds_remember(const char* path, const char* guid, const char* name, int deadzone);
int tui_n64_pad_binds_save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone);
int tui_n64_pad_binds_rename(const char* path, const char* guid, const char* name);
int tui_n64_pad_binds_delete(const char* path, const char* guid);
int tui_n64_pad_binds_known_count(const char* path);
int tui_n64_pad_binds_known_at(const char* path, int index, char* guid_out, int guid_size, char* name_out, int name_size);
void tui_n64_pad_binds_name(const char* path, const char* guid, char* out, int size);
int tui_n64_pad_binds_name_is_custom(const char* path, const char* guid);
int tui_n64_pad_binds_deadzone(const char* path, const char* guid);

#ifdef __cplusplus
}
#endif

#endif
