/* Whether the mod runtime is inside a function-entry hook, override or replacement.
 * The machine core asks it; the mod runtime defines it (mods/mod_entry.cpp). */
#ifndef CVX_MACHINE_MOD_ENTRY_H
#define CVX_MACHINE_MOD_ENTRY_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a function-entry hook, a function override or a replacement runs. */
int psx_mod_function_entry_active(void);
/* Tests stand in for a running hook with this (the least version has none of its own). */
void psx_mod_function_entry_least_set_active(int active);

#ifdef __cplusplus
}
#endif

#endif
