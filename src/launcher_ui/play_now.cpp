// PLAY's last step: the Transfer Pak files, the ROM patch and the mod commit must be in place
// before the launcher closes with the play action. A provider without preparation (this
// program's: its preparation version is 0) commits here, synchronously; one that prepares runs
// its commit on the loop's worker.
#include "launcher_ui/launcher_views.h"
#include "launcher_ui/mod_commit_job.h"

namespace cvx::launcher_ui {

bool launch_play_now(LauncherModel* m) {
  if (!m) return false;
  launcher_model_refresh_tpak_files(m);
  if (launcher_model_tpak_blocking_port(m) >= 0) return false;
  if (!launcher_model_prepare_rom_patch(m)) {
    // The ROM patch box on the Mods view shows the model's own message.
    if (m->rom_patch_offered && m->settings.rom_patch_enabled) launcher_model_set_view(m, 4);
    return false;
  }
  if (s_launch_commit) return launch_commit_play(m, s_launch_commit);
  if (!mod_commit_launch(m)) {
    launcher_model_set_view(m, 4);
    return false;
  }
  m->exit_request = 1;
  return true;
}

void launch_step(LauncherModel* m) {
  // The due check lets one whole frame pass after the request, so "Launching..." is drawn first.
  if (launcher_model_launch_due(m)) launcher_model_launch_finish(m, launch_play_now(m) ? 1 : 0);
}

}  // namespace cvx::launcher_ui
