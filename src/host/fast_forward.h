/* Fast forward: the speed in use (the player's preference or PSX_FAST_FORWARD_SPEED), the latch
 * that keeps it on without holding anything, and its on-screen texts. The host frame decides each
 * frame whether fast forward runs and paces the guest to this speed. Main thread. */
#ifndef CVX_HOST_FAST_FORWARD_H
#define CVX_HOST_FAST_FORWARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The latch: fast forward stays on without holding anything. */
extern int g_manual_turbo_latched;

/* The speed in use: PSX_FAST_FORWARD_SPEED when it is set and valid, else the preference
 * (g_fast_forward_preference); -1 means uncapped ("max"). */
double manual_fast_forward_multiplier(void);
/* The same rule over explicit inputs: `env` is the variable's text (null: unset). */
double fast_forward_speed_from(double preference, const char* env);
/* The variable's text read as a speed: 1 and the speed (tenths; -1 for "max" or "0"), 0 when it is
 * unset or empty, -1 when it is no speed from 1 to 16 (the start says so once). */
int fast_forward_env_speed(const char* env, double* speed);

/* Flips the latch and shows "Fast forward: off", "Fast forward: max (locked)" or
 * "Fast forward: %.1fx (locked)" for 900 ms. Answers the new latch. */
int fast_forward_flip_latch(void);
/* One frame of the latch inputs: in toggle mode a rising edge of the primary input (the Turbo key
 * or the fast-forward pad chord) flips the latch unless the latch chord is down; a rising edge of
 * the latch chord flips it in either mode. */
void fast_forward_latch_step(int primary_down, int latch_chord_down);
/* The host frame's per-frame poll: reads the inputs and runs fast_forward_latch_step. */
void fast_forward_toggle_poll_buttons(void);
/* The Turbo hotkey held on the keyboard (window focused or absent, keys filtered through the
 * player key bindings, modifiers exactly as bound). */
int fast_forward_turbo_key_down(void);
/* Forgets the latch and the previous frame's inputs (tests, a new session). */
void fast_forward_reset(void);

#ifdef __cplusplus
}
#endif

#endif
