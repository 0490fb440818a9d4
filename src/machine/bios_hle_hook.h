/* The high-level BIOS layer's dispatch hook as the BIOS registry sets it up: the hook's type and
 * the call that installs it for the active backend. Defined by the native kernel
 * (kernel/bios_hle.cpp, declared in full in kernel/bios_hle.h). */
#ifndef CVX_MACHINE_BIOS_HLE_HOOK_H
#define CVX_MACHINE_BIOS_HLE_HOOK_H

#include <stdint.h>

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* (cpu, physical PC) -> 1 when handled (the dispatcher continues at ra), 0 to run the guest
 * code at the PC. */
typedef int (*psx_bios_hle_hook_fn)(CPUState* cpu, uint32_t phys_pc);

/* (HLE requested, boot skip requested) -> the installed hook (null when none). Leaves native
 * kernel mode and re-arms the shell skip. */
psx_bios_hle_hook_fn psx_bios_hle_configure(int hle, int boot_skip);

#ifdef __cplusplus
}
#endif

#endif
