/* The system's built-in plugins: native activation callbacks registered at start-up under fixed
 * plugin ids ("psx.fast-loading", "psx.cd-speed", "psx.debug-server", "psx.bezel",
 * "psx.8mb-ram", "psx.hd-textures", and the site plugins below) that a mod package names in its
 * manifest; and the requests they leave for the host (load acceleration, disc speed, internal
 * resolution). */
#ifndef CVX_MODS_MOD_BUILTIN_PLUGINS_H
#define CVX_MODS_MOD_BUILTIN_PLUGINS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* -1: no request. Set by the setters below, reset by the host at every session start. */
extern int32_t g_mod_load_wall_multiplier;
extern int32_t g_mod_load_release_frames;
extern int32_t g_mod_disc_speed_divisor;
extern int32_t g_mod_disc_instant_rate;

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
int psx_mod_set_internal_resolution(uint32_t value);
uint32_t psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);
/* Registers "psx.draw-distance", "psx.immediates" and "psx.gte-capture" (mods/
 * mod_builtin_site_plugins.cpp), with the six above. */
void psx_register_builtin_site_plugins(void);
/* The session reset of the four requests and the internal-resolution request. */
void psx_mod_builtin_requests_reset(void);

#ifdef __cplusplus
}
#endif

#endif
