/* The BIOS sector-read routine at 0xBFC03A78 done natively: the routine's kernel calls are
 * made the guest way at each of its resume points, the decisions between them run here, and
 * where the guest would poll the read's events again guest time jumps to the next event that
 * could change the outcome. Every case not handled here runs the translated body. */
#ifndef CVX_CORE_OPENBIOS_READ_JOB_H
#define CVX_CORE_OPENBIOS_READ_JOB_H

#include "machine/cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reached through the BIOS dispatch table and the routine's continuation entries: `pc` holds 0
 * or a resume key. a0 sectors, a1 first logical sector, a2 passed to the read call; v0 is the
 * sector count on success, -1 on failure. */
void OpenBIOS_func_1FC03A78(CPUState* cpu);
/* The translated body. A build without translated BIOS code has no body: the default reports
 * the PC as code without a translation (psx_unknown_dispatch). */
void psx_lle_OpenBIOS_func_1FC03A78(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
