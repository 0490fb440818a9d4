#include "mods/mod_dispatch_hooks.h"

extern "C" {

int32_t g_psx_mod_guest_functions = 0;
psx_dispatch_hook_fn g_psx_func_override_hook = nullptr;

int psx_mod_dispatch_guest_function(CPUState*, uint32_t) { return 0; }

void mod_runtime_on_dispatch(uint32_t) {}

}  // extern "C"
