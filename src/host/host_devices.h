/* The host's input devices: which controller each player opens, what each console port
 * presents, the event pump and its hotkeys, the mouse capture and the readers of player 1's
 * controller. */
#ifndef CVX_HOST_HOST_DEVICES_H
#define CVX_HOST_HOST_DEVICES_H

#include <stdint.h>

#include "host/pad_sampling.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pad hotkey codes (see hotkey_shortcut_down) and the actions they serve. */
extern int g_hotkey_pad_rewind;
extern int g_hotkey_pad_save_state_menu;
extern int g_hotkey_pad_fast_forward;
extern int g_hotkey_pad_fast_forward_toggle;
extern uint32_t g_direct_shortcut_allowed; /* bit k: pad hotkey action k may act without Select */
extern int g_rewind_enabled;
extern int g_title_direct_button;   /* -1 none */
extern int g_title_direct_shortcut; /* action number, -1 none */
extern int g_title_select_shortcuts;
extern int g_mouse_capture_wanted;
extern int g_mouse_captured;
extern uint64_t g_valve_echo_last_held_ms;

int psx_controller_name_is_wheel(const char* name);
/* A Valve controller: vendor 0x28DE with any product but 0x11FF. */
int psx_controller_is_valve(uint16_t vendor, uint16_t product);

void set_player_device(PlayerInput* player, const char* text, int pad_mode);
void open_player(PlayerInput* player, int slot);
void close_player(PlayerInput* player);
void refresh_player_devices(void);
int assert_sio_pad_profile(int slot, int force_connected);
int pad_type_boot_for_slot(int slot, const PlayerInput* player, int pad_mode);
/* Forgets the ports' last pushed profiles (session start, tests). */
void host_devices_reset_presented(void);

int steam_desktop_echo_guard(void);
int hotkey_shortcut_down(int action, int code);
int p1_host_button_down(void* user, int button);
int p1_host_axis_value(void* user, int axis);
int pad_from_keyboard(int player_number);

int mouse_capture_requested(void);
void mouse_set_relative(int relative);

int dev_any_input_enabled(void);
void dev_any_controller_sticks(uint8_t sticks[4]);
/* Forgets the cached PSX_DEV_INPUT answer (tests). */
void dev_any_input_reset(void);

/* Test seam: the millisecond clock the echo guard reads (null restores SDL's). */
void host_devices_test_clock(uint64_t (*now_ms)(void));

#ifdef __cplusplus
}
#endif

#endif
