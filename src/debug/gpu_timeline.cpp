// The GPU timeline ring is not built yet: notes are dropped.
#include "debug/gpu_timeline.h"

extern "C" {
void gpu_timeline_note(int, int32_t, int32_t) {}
}
