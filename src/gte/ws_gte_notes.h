/* What the widescreen layer learns from the GTE while it projects and culls, and what the GTE's
 * projection reads of it (all implemented in src/widescreen/; declared with the GTE, their
 * caller, so that the GTE needs nothing of the GPU's). */
#ifndef CVX_GTE_WS_GTE_NOTES_H
#define CVX_GTE_WS_GTE_NOTES_H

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

/* Horizontal squash ratio of the auto-UI layer (equal: no squash). */
extern int ws_xnum, ws_xden;
/* 0 in mode 0; otherwise 1 when this frame is presented at plain 4:3 (not gameplay, a menu, a
 * movie, a scene a mod marks native), 0 when it is widened. */
int gpu_ws_present_native_43(void);

#ifdef __cplusplus
}
#endif

#endif
