/* What a game option's change asks of the mod hook layer: the interpreter's per-instruction mod
 * step is recomputed from its live flags. The game options call it; the mod runtime defines it
 * (mods/mod_dispatch_hooks.cpp). */
#ifndef CVX_CONFIG_MOD_INTERP_HOOKS_H
#define CVX_CONFIG_MOD_INTERP_HOOKS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Recomputes g_psx_mod_interp_hooks from the four live flags. */
void psx_mod_interp_hooks_update(void);

#ifdef __cplusplus
}
#endif

#endif
