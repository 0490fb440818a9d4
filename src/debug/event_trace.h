/* The debug server's device trace and event ring as the machine core feeds them. */
#ifndef CVX_DEBUG_EVENT_TRACE_H
#define CVX_DEBUG_EVENT_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Notes an interrupt raise or device event (line or device, cause code) while the device
 * trace is armed. */
void device_trace_note(uint32_t line, uint32_t cause);
/* Arms or disarms the device trace (PSX_DEVTRACE at start-up). The debug server that keeps the
 * notes is not built: an armed trace still keeps nothing. */
void device_trace_arm(int on);
int device_trace_armed(void);
/* Appends one event-ring entry; returns the source byte (1 native, 2 overlay, 3 interpreter). */
uint8_t event_ring_record(uint16_t kind, uint8_t code);
uint8_t event_ring_record_aux(uint16_t kind, uint8_t code, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif
