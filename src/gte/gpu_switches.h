/* The GPU's rendering switches that the GTE's precision code reads and re-derives: texture
 * correction, the PGXP re-derivation after a switch changed, and whether the current pass renders
 * projectively. Defined by the GPU (src/gpu/); declared with the GTE, their caller, so that the
 * GTE needs nothing else of the GPU's. */
#ifndef CVX_GTE_GPU_SWITCHES_H
#define CVX_GTE_GPU_SWITCHES_H

#ifdef __cplusplus
extern "C" {
#endif

void gpu_texture_correction_set(int on);
void gpu_pgxp_rederive_enable(void);
int gpu_render_projective_enabled(void);

#ifdef __cplusplus
}
#endif

#endif
