// The debug server is not built yet: the device trace is never armed and the event ring keeps
// no entries, so these only answer what a caller may rely on (the source of native code).
#include "debug/event_trace.h"

extern "C" {

void device_trace_note(uint32_t, uint32_t) {}

uint8_t event_ring_record(uint16_t, uint8_t) { return 1; }

uint8_t event_ring_record_aux(uint16_t, uint8_t, uint32_t) { return 1; }

}  // extern "C"
