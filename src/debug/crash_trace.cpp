// The crash trace is not built yet: no dispatch is recorded (the sequence stays 0, the ring
// reads 0) and the run report is not written.
#include "debug/crash_trace.h"

extern "C" {
void psx_crash_trace_dump(const char*, const void*) {}
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }
}
