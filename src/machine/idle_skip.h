/* Idle-loop skip: the detector that guest-time resynchronisation resets after a restore. */
#ifndef CVX_MACHINE_IDLE_SKIP_H
#define CVX_MACHINE_IDLE_SKIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Forgets every detector observation; the last observed cycle becomes `count`. */
void psx_idle_skip_reset_after_restore(uint64_t count);

#ifdef __cplusplus
}
#endif

#endif
