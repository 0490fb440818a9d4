/* The host's binding of the local mouse policy: a mod's rules for capturing the mouse and
 * turning it into port 1's right stick, fed with SDL events, time and the pad's state. */
#ifndef CVX_HOST_LOCAL_MOUSE_H
#define CVX_HOST_LOCAL_MOUSE_H

#include <stdint.h>

#include "host/local_mouse_policy.h"

#ifdef __cplusplus
extern "C" {
#endif

int psx_mod_set_local_mouse_policy(const DAZOvoMousePolicy* p);
int psx_mod_set_local_mouse_persistent_capture(unsigned on);
int psx_mod_set_local_mouse_capture_across_transitions(unsigned on);
void psx_local_mouse_clear(void);
int psx_local_mouse_installed(void);
void psx_local_mouse_reset(void);
/* Starts a frame of mouse handling on the window (an SDL_Window*). */
void psx_local_mouse_begin(void* window, int capture);
/* Offers one SDL event (an SDL_Event*); 1 when it is consumed. */
int psx_local_mouse_event(const void* event);
void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* rx, uint8_t* ry);

/* Test seam: the nanosecond clock (null restores SDL's) and the window-state source. */
void psx_local_mouse_test_clock(uint64_t (*now_ns)(void));

#ifdef __cplusplus
}
#endif

#endif
