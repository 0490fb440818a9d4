// The debug server is not built yet: the device trace can be armed but keeps nothing, and the
// event ring keeps no entries, so these only answer what a caller may rely on (the source of native code).
#include "debug/event_trace.h"

extern "C" {

namespace {
int s_device_trace_armed = 0;
}

void device_trace_note(uint32_t, uint32_t) {}
void device_trace_arm(int on) { s_device_trace_armed = on ? 1 : 0; }
int device_trace_armed(void) { return s_device_trace_armed; }

uint8_t event_ring_record(uint16_t, uint8_t) { return 1; }

uint8_t event_ring_record_aux(uint16_t, uint8_t, uint32_t) { return 1; }

}  // extern "C"
