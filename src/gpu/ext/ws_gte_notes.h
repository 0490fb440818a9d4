/* What the widescreen layer learns from the GTE while it projects and culls. This is the
 * least version: the layer keeps no per-frame projection counts or screen-point tracking yet.
 * Whether exact NCLIP evaluation is wanted is the title's widescreen option, held here as set. */
#ifndef CVX_GPU_EXT_WS_GTE_NOTES_H
#define CVX_GPU_EXT_WS_GTE_NOTES_H

#ifdef __cplusplus
extern "C" {
#endif

/* `count` vertices (1 RTPS, 3 RTPT) are about to be projected: not counted yet. */
void psx_ws_note_gte_project(int count);
/* A projected screen point: not tracked yet. */
void gpu_ws_note_gte_sxy(int sx, int sy);
/* Non-zero when exact NCLIP evaluation is wanted for native-wide culling: the value last given
 * to gpu_ws_set_precise_nclip (0 until then). */
int gpu_ws_precise_nclip_enabled(void);
void gpu_ws_set_precise_nclip(int on);

#ifdef __cplusplus
}
#endif

#endif
