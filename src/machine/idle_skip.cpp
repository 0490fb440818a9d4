// The idle-loop detector comes with the timing shortcuts; until then it observes nothing, so
// a restore has nothing to reset.
#include "machine/idle_skip.h"

extern "C" void psx_idle_skip_reset_after_restore(uint64_t) {}
