/* The overlay loader's shadow diff: a selected shard function is first run by the interpreter
 * (whose result the machine keeps) and then replayed natively on a copy of the starting CPU
 * record against the recorded memory traffic; any difference is recorded and the function is
 * not run natively again.
 * The GTE asks it; the overlay loader defines it (overlay/overlay_shadow_diff.cpp). */
#ifndef CVX_GTE_OVERLAY_SHADOW_DIFF_H
#define CVX_GTE_OVERLAY_SHADOW_DIFF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a shadow diff is comparing (the GTE keeps its results aligned then). */
int psx_overlay_shadow_diff_active(void);

#ifdef __cplusplus
}
#endif

#endif
