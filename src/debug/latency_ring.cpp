#include "debug/latency_ring.h"

extern "C" {
void latency_ring_mark(int) {}
void latency_ring_set_present_mode(int) {}
void latency_ring_set_backend(const char*) {}
void psx_video_telemetry_compose(int, int, int, int, int, int, int, int) {}
void psx_video_telemetry_present(int) {}
}
