/* The mod runtime's hooks on the dispatch path. The mod runtime is not part of this build yet:
 * nothing is ever armed, so the dispatcher's tests of these hooks always fall through. */
#ifndef CVX_MODS_MOD_DISPATCH_HOOKS_H
#define CVX_MODS_MOD_DISPATCH_HOOKS_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Hook taking over a guest function: (CPU state, physical PC) -> nonzero when it ran it. */
typedef int (*psx_dispatch_hook_fn)(CPUState* cpu, uint32_t phys_pc);

/* Nonzero while guest-function hooks are armed. */
extern int32_t g_psx_mod_guest_functions;
/* Function-override hook; null while no override is armed. */
extern psx_dispatch_hook_fn g_psx_func_override_hook;

/* Runs the guest-function hook registered for pc; 0 when none ran (always, in this build). */
int psx_mod_dispatch_guest_function(CPUState* cpu, uint32_t pc);
/* Per-dispatch notice of the mod runtime (applies the mod plan's RAM writes at the game's
 * entry); no mod plan exists in this build, so it does nothing. */
void mod_runtime_on_dispatch(uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif
