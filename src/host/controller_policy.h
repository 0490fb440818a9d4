/* What decides a port's analog or digital presentation beyond the player's setting (mod
 * policies and overrides), and the game's motor commands reaching the player's controller as
 * rumble or, for a JogCon wheel, as force feedback. */
#ifndef CVX_HOST_CONTROLLER_POLICY_H
#define CVX_HOST_CONTROLLER_POLICY_H

#include <stdint.h>

#include "host/pad_sampling.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The input layers that feed one port this frame. */
typedef struct PadSources {
    uint8_t host;     /* the player's own device */
    uint8_t keyboard; /* the keyboard layer */
    uint8_t any;      /* every connected controller (development any-input mode) */
} PadSources;

typedef struct DAZOvoControllerPolicyQuery {
    uint32_t struct_size; /* 48 */
    uint32_t player;      /* 1-based */
    uint32_t slot;        /* 0-based */
    uint32_t configured_mode;
    uint32_t current_mode;
    uint32_t stick_active;
    uint32_t dpad_active;
    uint32_t buttons;
    uint32_t lx, ly, rx, ry;
} DAZOvoControllerPolicyQuery;

typedef int (*DAZOvoControllerPolicyFn)(const DAZOvoControllerPolicyQuery*);

typedef struct ModControllerPolicy {
    DAZOvoControllerPolicyFn callback;
    int32_t initial_mode;
    int32_t config_capable;
} ModControllerPolicy;

typedef struct ModRumble {
    uint8_t small, large, active;
    uint32_t stamp;
} ModRumble;

extern ModControllerPolicy g_mod_controller_policy[2];
extern int32_t g_mod_controller_mode_override[2]; /* 1 analog, 2 digital, -1 none */
extern ModRumble g_mod_rumble[2];
extern uint32_t g_rumble_vblank;
extern int g_jogcon_ffb;
extern int g_jogcon_ffb_invert;

int psx_mod_set_controller_presentation_policy(unsigned slot, DAZOvoControllerPolicyFn callback,
                                               unsigned initial_mode, int config_capable);
int psx_mod_set_controller_mode_override(unsigned slot, unsigned mode);
int controller_policy_resolve_mode(int slot, int player, int mode, const PadSources* sources,
                                   const PlayerInput* input, unsigned short buttons,
                                   const unsigned char sticks[4]);
/* Asks the slot's policy with the given activity flags; `mode` when none is installed or it
 * answers neither 1 nor 2 (logged). */
int controller_policy_ask(int slot, int player, int mode, int stick_active, int dpad_active, unsigned short buttons,
                          const unsigned char sticks[4]);
int psx_mod_set_host_rumble(unsigned player, int small, unsigned large);
void update_controller_rumble(void);
void psx_jogcon_ffb_set_player_enabled(int enabled);
int psx_jogcon_ffb_player_enabled(void);

/* Game session start: policies, overrides and mod rumble requests are forgotten. */
void controller_policy_session_reset(void);
/* Forgets the once-per-process trace switch (tests). */
void controller_policy_reset_trace(void);

#ifdef __cplusplus
}
#endif

#endif
