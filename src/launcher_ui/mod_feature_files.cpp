// The files a mod feature needs from the player (the "Files" section, the pickers and the chain
// of pickers after a feature is switched on) and the commit of the mod choices before a launch.
#include <cstdio>

#include "launcher_ui/launcher_views.h"
#include "launcher_ui/mod_option_controls.h"

namespace cvx::launcher_ui {

char g_mods_status[256] = {};

bool mod_commit_launch(LauncherModel* m) {
  if (!m) return true;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (p && p->commit) {
    const char* path = launcher_model_effective_rom_path(m);
    if (!p->commit(p->user, path && *path ? path : nullptr)) {
      mod_note_error(m);
      return false;
    }
  }
  // The BIOS is checked again at the last moment: the file may have changed since it was chosen.
  if (launcher_model_bios_applies(m) && (m->bios_verify || m->bios_verify_for_rom)) {
    launcher_model_refresh_bios_status(m);
    if (!m->bios_usable) {
      std::snprintf(g_mods_status, sizeof g_mods_status, "%s",
                    m->bios_status[0] ? m->bios_status : "The selected BIOS cannot be used.");
      return false;
    }
  }
  return true;
}

}  // namespace cvx::launcher_ui
