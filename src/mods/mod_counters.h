/* Mod telemetry counters. This is the least version: amounts are accepted and dropped, as no
 * mod reads counters yet. */
#ifndef CVX_MODS_MOD_COUNTERS_H
#define CVX_MODS_MOD_COUNTERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Adds `delta` to the counter `name` (a string that stays valid): not kept yet. */
void psx_mod_counter_add(const char* name, int64_t delta);

#ifdef __cplusplus
}
#endif

#endif
