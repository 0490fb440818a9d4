/* Diagnostic counters of the mod runtime and its plugins, by name (the debug server lists them).
 * At most 128 names are kept; amounts for further names go to one overflow total. */
#ifndef CVX_MODS_MOD_COUNTERS_H
#define CVX_MODS_MOD_COUNTERS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Adds `delta` to the counter `name`, creating it at its first use. */
void psx_mod_counter_add(const char* name, int64_t delta);
/* The counter's total; 0 for a name never counted. */
int64_t psx_mod_counter_value(const char* name);
/* What went to names beyond the 128 kept. */
int64_t psx_mod_counter_overflow(void);

#ifdef __cplusplus
}
namespace CorvantixV4 {
void mod_counters_reset();
}
#endif

#endif
