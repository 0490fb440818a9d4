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
/* Reads of a root counter's count or mode that found it changed since the guest last read it: a
 * guest that waits on a timer with interrupts masked writes nothing, yet watches time pass. A
 * guest hung in a loop that reads none counts nothing here. */
extern uint64_t g_guest_timer_reads;
/* The bus's note of a read of root counter register `addr` that gave `value`. */
void guest_activity_note_timer_read(uint32_t addr, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
