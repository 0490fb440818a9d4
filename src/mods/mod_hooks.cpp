// The mod runtime is not built yet: no host-output hook ever runs.
#include "mods/mod_hooks.h"

extern "C" int psx_mod_host_output_scope(void) { return 0; }
