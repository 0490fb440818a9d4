/* Once-per-vblank sampling of the host's input devices into the two controller ports. */
#ifndef CVX_HOST_PAD_SAMPLING_H
#define CVX_HOST_PAD_SAMPLING_H

#include <stdint.h>

#include "host/mod_controller_sources.h"
#include "host/stick_ffb.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Player device kinds. */
enum {
    PSX_PLAYER_NONE = 0,
    PSX_PLAYER_KEYBOARD = 1,
    PSX_PLAYER_GAMEPAD = 2,
    PSX_PLAYER_MOUSE = 3,
    PSX_PLAYER_GUNCON = 4
};

/* The host's state of one local player: the device that drives it, the controller open for it,
 * and the rumble and wheel force-feedback bookkeeping of that controller. */
typedef struct PlayerInput {
    int32_t kind;     /* PSX_PLAYER_* */
    char guid[40];    /* wanted controller's GUID text ("" any); the opened one's once open */
    int32_t pad_mode; /* 1 analog, 2 digital, 3 NeGcon */
    int32_t deadzone; /* stick threshold (0..32767); 0 or below: controller_deadzone */
    int32_t gamepad;  /* sdl_input gamepad handle, -1 when none is open */
    int32_t instance_id;           /* joystick instance of the open controller, -1 none */
    int32_t preferred_instance_id; /* instance this player last opened (its claim), -1 none */
    uint8_t rumble_small;
    uint8_t rumble_large;
    uint8_t rumble_synced;
    uint8_t rumble_error_logged;
    uint8_t is_wheel;         /* the controller is a steering wheel: presented as a JogCon */
    uint8_t keyboard_adopted; /* the keyboard seat took this controller on its own */
    PsxJogconHaptic jogcon_haptic;
    int16_t jogcon_constant;
    uint16_t jogcon_spring;
    int32_t jogcon_playing;
    uint8_t jogcon_open_tried;
} PlayerInput;

/* A player record in its start state (no device, analog, deadzone 3277, nothing open). */
PlayerInput psx_player_input_initial(void);

extern PlayerInput g_players[2];
extern int g_offline_pad_count;      /* pad ports fed when no player is a mouse: 1 or 2 */
extern int g_controller_ports_swapped;
extern int g_controller_mode_locked; /* the game fixes the pad mode */
extern uint32_t g_p1_claimed_buttons; /* gamepad buttons of player 1 taken by hotkeys */
extern int g_headless;               /* headless run; defined with the command line */
extern int controller_deadzone;      /* default stick threshold, 0..32767 */
extern int controller_anti_deadzone; /* 0..32767 */
extern double g_mouse_sensitivity;   /* PS1 mouse counts per host motion unit */

/* ---- The host frame's entry point ---- */

/* Once per vblank, in the host frame: starts the mod sources' frame, samples both ports
 * (sample_pad_into_sio), then port 2's override and the PSX_HOLD_PADS hold.
 * port1_override: this frame's port-1 pad word from the debug server or a script, negative
 * for none; port2_override: port 2's scripted word, negative for none. */
void host_pads_sample_frame(int32_t port1_override, int32_t port2_override);

/* One frame of scripted input (the headless capture's input script: the two words
 * psx_capture_input answers, port2 -1 when the script never drives port 2). Same as
 * host_pads_sample_frame with both words as overrides. */
void host_pads_apply_script_frame(uint32_t port1, int32_t port2);

/* One frame of a playing replay: pad 1 takes the replay's buttons and stick bytes, pad 2 (when
 * connected) is held released with centred sticks; no host device or script is applied. */
void host_pads_apply_replay_frame(uint16_t buttons, const uint8_t sticks[4]);

/* Reports the pads as applied this frame to the rollback self-check (while it records). */
void host_pads_note_selfcheck(void);

/* Session start: sets the player records' defaults for a keyboard player 1 and connects the pad
 * ports the players feed. */
void host_pads_session_start(void);
/* The session-start reset of what mods may set on the host's input: presentation policies, mode
 * overrides, rumble requests, direct pad shortcuts and the local mouse policy. */
void host_input_session_reset(void);

/* ---- The sampling steps ---- */

void sample_pad_into_sio(int override_word);
int capture_pad_slot_view(int slot, PsxNetPad* out, int suppress, int want_sticks);
int capture_pad_slot_exclusive(int slot, PsxNetPad* out, int layer_port);
void pad_sticks_for(const PlayerInput* player, int player_number, uint8_t out[4]);
int live_pad_mode(int slot);
void toggle_live_pad_mode(int slot);
void apply_input_override_to_sio(int buttons);
void apply_input_override_port2(int buttons);
void env_pad_hold_apply(void);
int local_mouse_live(int override_word);

/* Forgets the once-per-process and per-session state (PSX_HOLD_PADS parse, port-2 override
 * mark, mouse remainder); for tests and session restarts. */
void host_pads_reset(void);

#ifdef __cplusplus
}
#endif

#endif
