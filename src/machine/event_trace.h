/* The debug server's device trace and event ring as the machine core and the devices feed them.
 * Defined by the debug server (debug/parity_trace.cpp, event_trace.cpp), whose commands over the
 * ring are in debug/event_ring_cmds.h. */
#ifndef CVX_MACHINE_EVENT_TRACE_H
#define CVX_MACHINE_EVENT_TRACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device trace (debug/parity_trace.cpp): while armed, every interrupt a device raises (its line
 * and the raiser's detail) with the guest cycle and frame. Armed by PSX_DEVTRACE or
 * PSX_PARITY_TRACE at start-up or by `devtrace_ctl`. */
void device_trace_note(uint32_t line, uint32_t cause);
void device_trace_arm(int on);
int device_trace_armed(void);
/* Appends one event-ring entry; returns the source byte (1 native, 2 overlay, 3 interpreter). */
uint8_t event_ring_record(uint16_t kind, uint8_t code);
uint8_t event_ring_record_aux(uint16_t kind, uint8_t code, uint32_t value);
void event_ring_clear(void);
uint64_t event_ring_total(void);
/* The newest n records (n <= 0: 256) as {"total":T,"events":[...]}; the characters written. */
int event_ring_dump_json(char* buf, int size, int n);
/* Writes the held records to `path` inside the dump folder (null: "event_ring.json"); the
 * number written, -2 when the path is refused, -1 when the file cannot be written. */
int event_ring_dump_file(const char* path);

#ifdef __cplusplus
}
#endif

#endif
