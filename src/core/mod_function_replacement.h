/* The mods' replacement table as the guest-call dispatcher asks it for guest code in RAM: a flag
 * tested first, then the lookup by physical address. The dispatcher calls these; the mod runtime
 * defines them (mods/func_override.cpp), with the rest of the override and replacement tables in
 * mods/func_override.h. */
#ifndef CVX_CORE_MOD_FUNCTION_REPLACEMENT_H
#define CVX_CORE_MOD_FUNCTION_REPLACEMENT_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the replacement table has entries (a flag the dispatcher tests first). */
extern int32_t g_psx_mod_function_replacements;
/* Non-zero when a replacement ran the function at `address`. */
int psx_mod_try_function_replacement(CPUState* cpu, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
