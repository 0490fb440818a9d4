/* The overlay loader's shadow-diff mode (native and interpreted runs of the same code compared).
 * This is the least version: the mode does not exist yet, so it is never running. */
#ifndef CVX_OVERLAY_OVERLAY_SHADOW_DIFF_H
#define CVX_OVERLAY_OVERLAY_SHADOW_DIFF_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while a shadow-diff run is comparing: always 0 here. */
int psx_overlay_shadow_diff_active(void);

#ifdef __cplusplus
}
#endif

#endif
