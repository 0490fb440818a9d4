#include "host/launcher_game_info.h"

#include <cstring>

#include "host/launcher_bridge.h"
#include "host/launcher_settings_provider.h"
#include "host/pad_hotkeys.h"
#include "host/session.h"
#include "mods/mod_launcher_provider.h"

namespace CorvantixV4 {

const char* const kLauncherDiscPatterns[5] = {"*.cue", "*.bin", "*.chd", "*.iso", "*.img"};

namespace {

const char* const kStartRenderers[3] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char* const kMenuRenderers[3] = {"Software", "OpenGL", "Vulkan"};
const char* const kShortcuts[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

}  // namespace

LauncherTitleOffers launcher_title_offers(const SessionSetup& setup) {
  LauncherTitleOffers o;
  o.frame_interpolation = setup.offer_frame_interpolation;
  o.render_pipeline = setup.offer_render_pipeline;
  return o;
}

void launcher_game_info_fill(TessilLauncherCGameInfo* gi, const LauncherGameInfoInputs& in,
                             LauncherGameInfoStore& store) {
  std::memset(gi, 0, sizeof *gi);
  gi->system_name = "psx";
  launcher_profile_apply(gi);

  store.title = in.title;
  store.region = in.region;
  // No title (a disc no game.toml describes): null, which the launcher reads as "Unknown Game",
  // rather than an empty title line.
  gi->title = store.title.empty() ? nullptr : store.title.c_str();
  gi->region_label = store.region.c_str();
  gi->max_players = in.in_game || in.players >= 2 ? 2 : 1;

  // config.ini (hotkeys and host shortcuts) is the key file; keybinds.ini (the players' buttons)
  // is the pad file. The game reads the players from keybinds.ini and [KeyMap] from config.ini.
  if (in.binds_folder.empty()) {
    ae_tui_set_sidecar_paths(in.argv0);
    store.config = launcher_bridge_config_ini_path();
    store.keybinds = launcher_bridge_keybinds_path();
  } else {
    const std::string folder = in.binds_folder.back() == '/' ? in.binds_folder : in.binds_folder + "/";
    store.config = folder + "config.ini";
    store.keybinds = folder + "keybinds.ini";
  }
  gi->key_binds_path = store.config.c_str();
  gi->pad_binds_path = store.keybinds.c_str();

  store.language_labels = in.language_labels;
  store.language_ptrs.clear();
  for (const std::string& l : store.language_labels) store.language_ptrs.push_back(l.c_str());
  gi->language_labels = store.language_ptrs.empty() ? nullptr : store.language_ptrs.data();
  gi->language_count = static_cast<int32_t>(store.language_ptrs.size());

  store.disc_paths.clear();
  store.discs.clear();
  const size_t wanted_discs = in.in_game ? 1 : 2;  // at start-up only a set of two or more is listed
  if (in.discs.size() >= wanted_discs && !(in.in_game && in.discs.front().empty())) {
    store.disc_paths = in.discs;
    for (size_t i = 0; i < store.disc_paths.size(); ++i)
      store.discs.push_back({static_cast<int32_t>(i + 1), in.in_game ? "Game disc" : nullptr,
                             store.disc_paths[i].c_str()});
    gi->discs = store.discs.data();
    gi->disc_count = static_cast<int32_t>(store.discs.size());
  }

  gi->renderer_labels = in.in_game ? kMenuRenderers : kStartRenderers;
  gi->renderer_count = in.in_game && in.vulkan_available ? 3 : 2;  // Vulkan is named, offered only where it runs

  gi->assist_labels = kShortcuts;
  gi->assist_count = 4;
  for (int i = 0; i < 4; ++i) store.pad_defaults[i] = pad_hotkey_default(i);
  // Select chords without a named direct shortcut: the launcher keeps its own defaults.
  if (!(g_title_select_shortcuts && g_title_direct_shortcut < 0)) gi->assist_default_pad = store.pad_defaults;

  gi->fast_forward_min = kLauncherFastForwardMin;
  gi->fast_forward_max = kLauncherFastForwardMax;
  // settings.toml keeps the speed as a multiple and the record in tenths: the scale is what lets
  // the controller page show the speed and its Hold/Toggle mode. The in-game pages leave the
  // speed to the game's own menu, so they hand no scale.
  if (!in.in_game) gi->fast_forward_scale = kLauncherFastForwardScale;
  gi->game_file_patterns = kLauncherDiscPatterns;
  gi->game_file_pattern_count = 5;
  gi->game_file_filter_label = "PlayStation disc images";

  if (!in.icon_path.empty()) {
    store.icon = in.icon_path;
    gi->icon_path = store.icon.c_str();
  }
  if (!in.artwork_dir.empty()) {
    store.artwork = in.artwork_dir;
    gi->artwork_dir = store.artwork.c_str();
  }
  gi->rom_locked = in.rom_locked ? 1 : 0;
  gi->frame_interpolation_offered = in.offers.frame_interpolation ? 1 : 0;
  gi->render_pipeline_offered = in.offers.render_pipeline ? 1 : 0;
  gi->adaptive_vsync_offered = 1;
  gi->smooth_motion_hidden = 0;
  // The display page's "Linear filtering" switch has no setting behind it in this game (its
  // texture filtering is the renderer's), and the console has two card slots: both roads say so.
  gi->linear_filter_hidden = 1;
  gi->memcard_slots = 2;

  gi->disc_verify = ae_disc_verify;
  gi->memcard_inspect = ae_memcard_inspect;
  gi->bios_verify = ae_bios_verify;
  gi->mod_provider = player_settings_provider(mod_runtime_launcher_provider());
  gi->netplay = nullptr;  // no netplay library in this edition
  // The serial port takes a mouse and a GunCon and the pads a NeGcon mode on both roads into the
  // game: the sources are offered at start-up as in the in-game pages.
  gi->mouse_pair_offered = gi->guncon_offered = gi->negcon_offered = 1;

  if (in.in_game) {
    gi->pad_mode_selectable = in.pad_mode_locked ? 0 : 1;
    gi->fixed_pad_mode = in.pad_mode_locked ? in.locked_pad_mode : 0;
    gi->controller_panel_hidden = in.device_locked ? 1 : 0;
    gi->internal_resolution_offered = gi->antialiasing_offered = gi->texture_filter_offered = 0;
    gi->screen_kind_offered = 0;
    gi->spu_hq_offered = 0;
    gi->rewind_offered = 0;
    gi->vsync_offered = 1;
    gi->fmv_filter_offered = 0;
    gi->scanlines_offered = 0;
    gi->render_pipeline_offered = 1;
  }
}

}  // namespace CorvantixV4
