/* Boot-state capture: the machine state written when the game starts, if one was requested
 * with boot_state_set_capture (state/boot_state.h).
 * The dispatcher triggers it; the machine-state writer defines it (state/boot_state_write.cpp). */
#ifndef CVX_CORE_BOOT_CAPTURE_H
#define CVX_CORE_BOOT_CAPTURE_H

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the armed capture file (atomically) once and disarms; nothing when none is armed. */
void boot_state_trigger_capture(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
