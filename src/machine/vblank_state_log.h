/* A per-vblank line of guest progress for comparing two runs of the same program:
 * "PSX_VBLANK_STATE_LOG=<file>" appends, at every vblank, the vblank number, the guest cycle,
 * the interpreted instruction count and hashes of the CPU record and of main RAM. Off (one
 * test per vblank) unless the variable names a file. */
#ifndef CVX_MACHINE_VBLANK_STATE_LOG_H
#define CVX_MACHINE_VBLANK_STATE_LOG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called by the interrupt controller after it raised vblank number `vblank`. */
void psx_vblank_state_log(uint64_t vblank, const uint32_t* cause_reg);

#ifdef __cplusplus
}
#endif

#endif
