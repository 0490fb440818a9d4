/* The mod runtime's table for the launcher's mod screens: packages, versions, features, options,
 * choices, feature resources and plan diagnostics; the edits (install, remove, enable, select,
 * options, feature switches, resource paths) that save state.toml and resolve a new preview plan;
 * and the launcher's two commits (the player's plan, and the plan of a netplay session). */
#ifndef CVX_MODS_MOD_LAUNCHER_PROVIDER_H
#define CVX_MODS_MOD_LAUNCHER_PROVIDER_H

#include "mods/launcher_mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The process-wide table; never null. */
TessilLauncherCModProvider* mod_runtime_launcher_provider(void);
/* The pause service's two edits and its save of the selections (1 done; 0 with the reason in
 * the provider's error text). */
int32_t psx_mod_feature_enable(const char* package, const char* feature, int32_t enabled);
int32_t psx_mod_feature_set_option(const char* package, const char* feature, const char* option,
                                   const char* value);
int32_t psx_mod_save_selection(void);
/* The disc the launcher has chosen: its digest, what a package's [[target]] names, is measured when
 * a mod screen first shows the target line, so it is there before PLAY. */
void mod_launcher_note_disc(const char* path);

#ifdef __cplusplus
}
#endif

#endif
