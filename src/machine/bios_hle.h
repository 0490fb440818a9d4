/* High-level BIOS layer: the dispatch hook and its configuration. The layer itself (native
 * kernel services) is not part of this build yet: configuration always leaves it off and the
 * hook null, so every BIOS PC runs as guest code. */
#ifndef CVX_MACHINE_BIOS_HLE_H
#define CVX_MACHINE_BIOS_HLE_H

#include <stdint.h>

#include "core/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*psx_bios_hle_hook_fn)(CPUState* cpu, uint32_t phys_pc);

/* Null while the high-level BIOS is off. */
extern psx_bios_hle_hook_fn g_psx_bios_hle_hook;

/* (HLE requested, boot skip requested) -> the installed hook. Without the layer nothing can be
 * serviced, so both modes stay off and the hook is removed. */
psx_bios_hle_hook_fn psx_bios_hle_configure(int hle, int boot_skip);
int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
