/* What the widescreen layer learns from the GTE while it projects and culls (implemented in
 * src/widescreen/). */
#ifndef CVX_GPU_EXT_WS_GTE_NOTES_H
#define CVX_GPU_EXT_WS_GTE_NOTES_H

#ifdef __cplusplus
extern "C" {
#endif

/* `count` vertices (1 RTPS, 3 RTPT) are about to be projected: gameplay and 3D evidence. */
void psx_ws_note_gte_project(int count);
/* A projected screen point: stamped in the tracking grid while tracking is on. */
void gpu_ws_note_gte_sxy(int sx, int sy);
/* Non-zero when exact NCLIP evaluation is wanted: the title's precise-NCLIP option is on, the
 * widening is not confined to local views, and the cull margin is positive. */
int gpu_ws_precise_nclip_enabled(void);
/* Stores the title's precise-NCLIP option and re-derives whether PGXP runs. */
void gpu_ws_set_precise_nclip(int on);
/* The option as stored (whatever the margin). */
int gpu_ws_precise_nclip_option(void);

#ifdef __cplusplus
}
#endif

#endif
