/* The host's event pump and hotkeys, the port swap, the controllers' recovery and the per-frame
 * input steps of the host frame (player 1's hotkey claim, the fast-forward key). */
#ifndef CVX_HOST_HOST_EVENTS_H
#define CVX_HOST_HOST_EVENTS_H

#include <stdint.h>

#include "host/fast_forward.h" /* g_manual_turbo_latched, manual_fast_forward_multiplier */
#include "platform/sdl_input.h"

#ifdef __cplusplus
extern "C" {
#endif

extern int g_fast_forward_toggle_mode;
extern uint32_t g_p1_claim_latched;

/* Drains SDL's event queue; 0 only when the session is ending (the frame then ends at once). */
int drain_host_events(void);
/* One event as the pump handles it (raw: the SDL_Event behind it, may be null). */
int host_handle_event(const SdlInputEvent* e, const void* raw);
void controller_port_swap_toggle(void);
void load_host_keymap(const char* argv0);
/* Reopens a player's controller that went away (or is missing, at most every 500 ms). */
void recover_disconnected_controllers(void);
/* Player 1's buttons taken by pad hotkeys that may act directly (g_p1_claimed_buttons). */
void host_p1_claim_update(void);
/* The fast-forward key or pad chord this frame. */
int host_fast_forward_down(void);

/* Start-up after SDL is up: input.ini, the deadzones, the devices (not for a capture run) and
 * the host keymap. */
void host_input_start(const char* argv0, int capture);

/* Forgets the recovery clock and the claim latch (tests, session start). */
void host_events_reset(void);

#ifdef __cplusplus
}
#endif

#endif
