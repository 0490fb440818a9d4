/* The Super Nintendo profile's launcher settings in the host's config.ini: read into the settings
 * record before the launcher window opens, and only the changed keys written back after it
 * closes. Every other system (the PlayStation profile included) exchanges the record directly:
 * both calls do nothing for them. */
#ifndef CVX_LAUNCHER_LAUNCHER_SETTINGS_FILE_H
#define CVX_LAUNCHER_LAUNCHER_SETTINGS_FILE_H

#include "osd/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The game info's system display name is "SUPER NINTENDO" (any case). */
int launcher_settings_supported(const TessilLauncherCGameInfo* game_info);
void launcher_settings_load(TessilLauncherCSettings* settings, const TessilLauncherCGameInfo* game_info);
void launcher_settings_save(const TessilLauncherCSettings* new_settings, const TessilLauncherCSettings* old_settings,
                            const TessilLauncherCGameInfo* game_info);

#ifdef __cplusplus
}
#endif

#endif
