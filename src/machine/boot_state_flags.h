/* Flags the machine-state reader leaves for the machine core.
 * Defined by the machine-state reader (state/boot_state_flags.cpp). */
#ifndef CVX_MACHINE_BOOT_STATE_FLAGS_H
#define CVX_MACHINE_BOOT_STATE_FLAGS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Set when the loaded state carried the CPU timing section; guest-time resync keeps the CPU
 * record's timing fields then, and clears the flag. */
extern int32_t g_boot_state_cpu_timing_restored;

#ifdef __cplusplus
}
#endif

#endif
