/* The GPU's per-vblank step and its deferred presentation, as the interrupt module runs them. */
#ifndef CVX_GPU_GPU_VBLANK_H
#define CVX_GPU_GPU_VBLANK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*gpu_vblank_callback_fn)(void);

/* The host's per-vblank frame; null when none is registered. */
void gpu_set_vblank_callback(gpu_vblank_callback_fn fn);
/* Once per vblank event: field and line flag, 24-bit present hold, per-frame statistics, mod
 * hooks, IRQ0, then the host frame (deferred to the next safe point under netplay). */
void gpu_vblank_tick(void);
/* Arms one deferred present; returns the previous pending count. */
int gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
/* Runs pending host frames when it is safe (interrupt checks outside exceptions). */
void gpu_vblank_flush_present(void);
void gpu_vblank_release_present_flush_guard(void);
/* Drops a deferred presentation (after a state load, pause, menu). */
void gpu_vblank_clear_deferred_present(void);

#ifdef __cplusplus
}
#endif

#endif
