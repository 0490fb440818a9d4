// The mod runtime installs no function-entry hooks yet, so none is ever running; tests can
// pretend one is.
#include "mods/mod_entry.h"

namespace {
int s_active = 0;
}

extern "C" int psx_mod_function_entry_active(void) { return s_active; }
extern "C" void psx_mod_function_entry_least_set_active(int active) { s_active = active ? 1 : 0; }
