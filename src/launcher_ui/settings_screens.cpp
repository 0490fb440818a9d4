// The settings, controller and mod screens (empty until they are written).
#include "launcher_ui/launcher_views.h"

#include <cstdio>

#include "mods/launcher_mod_provider.h"

namespace cvx::launcher_ui {

void draw_settings(LauncherModel*, const LauncherTheme*) {}
void panel_identity_draw(LauncherModel*, const LauncherTheme*) {}
void panel_video_draw(LauncherModel*, const LauncherTheme*) {}
void panel_audio_draw(LauncherModel*, const LauncherTheme*) {}
void panel_system_draw(LauncherModel*, const LauncherTheme*) {}
void panel_solar_draw(LauncherModel*, const LauncherTheme*) {}
void panel_hotkeys_draw(LauncherModel*, const LauncherTheme*) {}
int avail_identity(const LauncherModel*) { return 1; }
int avail_system(const LauncherModel*) { return 1; }
int avail_solar(const LauncherModel*) { return 1; }
void draw_mods_view(LauncherModel*, const LauncherTheme*) {}

char g_mods_status[256] = {};

bool mod_commit_launch(LauncherModel* m) {
  if (!m) return false;
  const TessilLauncherCModProvider* p = m->mod_provider;
  if (p && p->commit) {
    const char* path = launcher_model_effective_rom_path(m);
    if (!p->commit(p->user, path && *path ? path : nullptr)) {
      const char* err = p->error ? p->error(p->user) : nullptr;
      std::snprintf(g_mods_status, sizeof g_mods_status, "%s", err && *err ? err : "The mod operation failed.");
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
