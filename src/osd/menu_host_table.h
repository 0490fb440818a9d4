// The table of host services the in-game menu calls while the game runs (PsxMenuHost): declared
// here, with the menu that calls it, so the on-screen display never reaches up into the host; the
// host fills it (host/runtime_menu_host.cpp) and hands it to the menu provider's attach.
#pragma once

#include <cstdint>

#include "osd/launcher_records.h"

// The host's video settings record (host/host_pause.h); the table passes it by pointer only.
struct PsxHostVideoSettings;

struct PsxMenuHost {
  uint32_t version;  // 2
  int (*set_paused)(int paused);
  int (*netplay_active)(void);
  void (*video_get)(PsxHostVideoSettings* out);
  int (*video_apply)(const PsxHostVideoSettings* settings);
  int (*mod_set)(const char* mod, const char* feature, const char* option, const char* value);
  int (*reload_bindings)(void);
  int (*request_exit)(int code);
  int (*disc_count)(void);
  int (*disc_mounted)(void);
  const char* (*disc_path)(int n);
  int (*disc_insert)(int n);
  void (*launcher_game_info)(TessilLauncherCGameInfo* gi);
  void (*launcher_settings_get)(TessilLauncherCSettings* s);
  int (*launcher_settings_apply)(const TessilLauncherCSettings* s);
  const char* assets_folder;
  int32_t default_selection;
  int (*state_slot_count)(void);
  int (*state_available)(void);
  int (*state_info)(int slot, int64_t* mtime);
  int (*state_thumb)(int slot, uint32_t* pixels, int w, int h);
  int (*state_save)(int slot);
  int (*state_load)(int slot);
  int (*session_get)(int item, int* value);
  int (*session_set)(int item, int value);
  int (*session_enabled)(int item);
  /* Why the last disc change the menu asked for was refused, taken once (the menu shows it under
   * "That disc could not be inserted."); null or "" when none waits. */
  const char* (*disc_refusal)(void);
};
