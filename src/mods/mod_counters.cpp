// Least mod telemetry counters: nothing is kept yet (see the header).
#include "mods/mod_counters.h"

extern "C" void psx_mod_counter_add(const char*, int64_t) {}
