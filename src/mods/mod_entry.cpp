/*
 * Answers 1 when the function entry depth, an active override or the replacement depth shows
 * nesting, else 0.
 */
#include "machine/mod_entry.h"

#include "mods/func_override.h"
#include "mods/mod_dispatch_hooks.h"

extern "C" int psx_mod_function_entry_active(void) {
    CorvantixV4::FunctionEntryContext c;
    CorvantixV4::mod_runtime_function_entry_context_save(&c);
    return (c.function_entry_depth != 0 || func_override_active() || psx_mod_function_replacement_depth() != 0) ? 1 : 0;
}
