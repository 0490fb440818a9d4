/* The mod runtime's table for the launcher's mod screens: packages, versions, features, options,
 * choices and plan diagnostics, and the edits (install, remove, enable, select, options, feature
 * switches) that save state.toml and resolve a new preview plan, and the netplay commit (24).
 * Not built: the commit slot (12) and the feature resources (25 to 27) stay null. */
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

#ifdef __cplusplus
}
#endif

#endif
