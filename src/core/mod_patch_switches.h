/* The two switches the interpreter tests before it applies the mods' patch sites to a fetched
 * instruction (draw-distance clamps and immediate patches). The mod runtime defines them
 * (mods/mod_patch_sites.cpp), with the sites themselves in mods/mod_patch_sites.h. */
#ifndef CVX_CORE_MOD_PATCH_SWITCHES_H
#define CVX_CORE_MOD_PATCH_SWITCHES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero while the clamp is switched on and sites exist. */
extern int32_t g_psx_draw_distance_clamp_live;
/* Non-zero while some group's selector is non-zero and sites exist. */
extern int32_t g_psx_mod_immediate_live;

#ifdef __cplusplus
}
#endif

#endif
