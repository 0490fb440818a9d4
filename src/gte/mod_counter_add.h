/* Counting into the plugins' named counters from the GTE's diagnostics. The mod runtime defines
 * it (mods/mod_counters.cpp), with the counters' readers and the command registry in
 * mods/mod_counters.h. */
#ifndef CVX_GTE_MOD_COUNTER_ADD_H
#define CVX_GTE_MOD_COUNTER_ADD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Adds `delta` to the counter `name` and stamps it with the current vblank number. */
void psx_mod_counter_add(const char* name, int64_t delta);

#ifdef __cplusplus
}
#endif

#endif
