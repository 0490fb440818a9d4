// Defined in launcher_ui/launcher_window_entry.cpp; declared here in launcher/ for the callers in this folder.
/* The launcher's one entry point for the host and its small companions: the window-size file,
 * the relaunch path and the windowless netplay hand-off. */
#ifndef CVX_LAUNCHER_LAUNCHER_WINDOW_ENTRY_H
#define CVX_LAUNCHER_LAUNCHER_WINDOW_ENTRY_H

#include <stddef.h>

#include "osd/launcher_records.h"
#include "overlay/launcher_relaunch.h" /* tessil_launcher_relaunch_exe */

#ifdef __cplusplus
extern "C" {
#endif

/* 0 play (start the output path), 1 closed or hand-off failed, 2 no window, 3 relaunch,
 * 4 hand the session to another region's edition. */
int tessil_launcher_run_window(const char* title, TessilLauncherCSettings* settings,
                               const TessilLauncherCGameInfo* info, const char* assets_base,
                               const char* initial_disc, char* out_path, size_t out_size);
void tessil_launcher_set_preserve_sdl(int preserve);
void tessil_launcher_set_window_hidden(int hidden);
/* A line the next launcher window shows above its views (what start-up could not use of the
 * player's files); null or empty: none. The text is copied. */
void tessil_launcher_set_host_notice(const char* text);
/* The host's game-info record for a disc the player chose (or the launcher opened with): the
 * launcher shows that record's title, region, languages, players and offers from then on, so a
 * disc the host starts as another game is shown as that game before PLAY. Called before the disc
 * is checked; null, or a hook answering null, keeps what the launcher shows. */
typedef const TessilLauncherCGameInfo* (*TessilLauncherGameInfoForDisc)(const char* disc_path);
void tessil_launcher_set_game_info_for_disc(TessilLauncherGameInfoForDisc hook);
/* The view the last launcher window showed when it closed (-1 before any), for test hosts. */
int launcher_window_last_view(void);
/* One size value of launcher-window.ini: 200..16384 with only blanks after it, else 0. */
int launcher_window_dimension(const char* text);

#ifdef __cplusplus
}

#include <string>

namespace cvx::launcher {

// launcher-window.ini next to the game's config file; empty when it cannot be located.
std::string window_ini_path(const TessilLauncherCGameInfo* info);
// The stored logical size, or 1100 x 880 when the file or either value is missing.
void window_ini_read(const std::string& path, int* width, int* height);
// Replaces the file atomically; sizes outside 200..16384 are never written. False when skipped.
bool window_ini_write(const std::string& path, int width, int height);

// The windowless path for a match another program negotiated: `record_path` is the launch record.
int netplay_handoff(const std::string& record_path, TessilLauncherCSettings* settings,
                    const TessilLauncherCGameInfo* info, const char* initial_disc, char* out_path,
                    size_t out_size);
// The compact status JSON (with its line feed) for a failed hand-off.
std::string netplay_failure_status(const std::string& why);

}  // namespace cvx::launcher
#endif

#endif
