/* The GPU's per-vblank step and its deferred presentation, as the interrupt module runs them. */
#ifndef CVX_GPU_GPU_VBLANK_H
#define CVX_GPU_GPU_VBLANK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*gpu_vblank_callback_fn)(void);

/* The host's per-vblank frame; null when none is registered. */
void gpu_vblank_set_callback(gpu_vblank_callback_fn fn);
/* Once per vblank event: raises IRQ0 and runs the host's vblank callback. */
void gpu_vblank_tick(void);
/* Drops a deferred presentation (after a state load). */
void gpu_vblank_clear_deferred_present(void);

#ifdef __cplusplus
}
#endif

#endif
