/* The mod runtime's table for the launcher's mod screens. The runtime's launcher pages (its
 * packages, features and options) are not built yet: the table lists no package and no feature,
 * but every feature slot is present, so the host's player-settings pages can wrap it. */
#ifndef CVX_MODS_MOD_LAUNCHER_PROVIDER_H
#define CVX_MODS_MOD_LAUNCHER_PROVIDER_H

#include "mods/launcher_mod_provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The process-wide table; never null. */
TessilLauncherCModProvider* mod_runtime_launcher_provider(void);

#ifdef __cplusplus
}
#endif

#endif
