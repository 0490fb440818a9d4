// The mod runtime installs no function-entry hooks yet, so none is ever running.
#include "mods/mod_entry.h"

extern "C" int psx_mod_function_entry_active(void) { return 0; }
