/* The guest's own progress as a watchdog sees it: the machine's frame and clock keep moving
 * around a guest that hangs, so the freeze heartbeat counts what only a running guest does. */
#ifndef CVX_MACHINE_GUEST_ACTIVITY_H
#define CVX_MACHINE_GUEST_ACTIVITY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Requests the guest made of the machine: writes to hardware registers other than the interrupt
 * controller's (an interrupt handler that only acknowledges is no progress) and kernel calls.
 * Written by the emulator thread only (published increments). */
extern uint64_t g_guest_device_requests;
/* Display flips: GP1(05h) writes that move the displayed area. A guest that polls I_STAT with
 * interrupts masked takes no vblank, yet shows a new picture every frame. */
extern uint64_t g_guest_display_flips;

#ifdef __cplusplus
}
#endif

#endif
