/* Native plugin "wendo.widescreen": turns its package's "aspect" option into the host's display
 * aspect when the package is activated. Registered before main. */
#ifndef CVX_GAME_HOOKS_WENDO_WIDESCREEN_H
#define CVX_GAME_HOOKS_WENDO_WIDESCREEN_H

#ifdef __cplusplus
extern "C" {
#endif

void wendo_register_widescreen(void);
void activate_widescreen(void);

#ifdef __cplusplus
}
#endif

#endif
