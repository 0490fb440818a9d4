/* Boot-state capture: the machine state written when the game starts, if one was requested. */
#ifndef CVX_STATE_BOOT_CAPTURE_H
#define CVX_STATE_BOOT_CAPTURE_H

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the requested boot-state capture. Machine-state blobs are not written by this build
 * and no capture can be requested, so it does nothing yet. */
void boot_state_trigger_capture(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
