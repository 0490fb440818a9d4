// The game-info record this host hands the launcher library: one fill for the launcher window
// at start-up, the launcher-style pages of the in-game menu and the launcher test host, so the
// three never disagree on the bind files, the fast-forward range, the file patterns or the checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "osd/launcher_records.h"

namespace CorvantixV4 {

struct SessionSetup;

// What the title's configuration offers on the launcher's pages (the title's choices, not the
// player's).
struct LauncherTitleOffers {
  bool frame_interpolation = false;
  bool render_pipeline = true;
};
// The session title's offers, as start-up hands them to the launcher window and the in-game
// menu set-up to its launcher-style pages.
LauncherTitleOffers launcher_title_offers(const SessionSetup& setup);

// What the record describes; the caller fills what it knows.
struct LauncherGameInfoInputs {
  // Start-up's launcher window, or the pages of the in-game menu (which name the mounted disc,
  // always offer two players and take the pad and device locks of the menu set-up).
  bool in_game = false;
  const char* argv0 = nullptr;      // the program as started; the bind files lie beside it
  std::string binds_folder;         // a test host's folder for the bind files instead; empty: beside the program
  std::string title;
  std::string region;
  int players = 1;
  std::vector<std::string> language_labels;
  std::vector<std::string> discs;   // start-up: the discs of a set with more than one; in game: the mounted disc
  std::string icon_path;            // empty: none
  std::string artwork_dir;          // empty: none
  bool rom_locked = false;
  LauncherTitleOffers offers;
  // In game only.
  bool pad_mode_locked = false;
  int32_t locked_pad_mode = 0;
  bool device_locked = false;
  bool vulkan_available = false;
};

// Texts and tables the record points into; it must outlive the record's use.
struct LauncherGameInfoStore {
  std::string title, region, icon, artwork, keybinds, config;
  std::vector<std::string> language_labels;
  std::vector<const char*> language_ptrs;
  std::vector<std::string> disc_paths;
  std::vector<TessilLauncherCDisc> discs;
  int32_t pad_defaults[4] = {};
};

// The disc images this runtime boots, as file-picker patterns.
extern const char* const kLauncherDiscPatterns[5];
// Fast forward as the launcher offers it, in tenths of normal speed.
constexpr int32_t kLauncherFastForwardMin = 10;
constexpr int32_t kLauncherFastForwardMax = 50;
constexpr int32_t kLauncherFastForwardScale = 10;  // tenths per normal speed

// Zeroes the record and fills it. The callbacks are this host's disc, BIOS and memory-card checks
// and the player-settings wrapped mod provider.
void launcher_game_info_fill(TessilLauncherCGameInfo* gi, const LauncherGameInfoInputs& in,
                             LauncherGameInfoStore& store);

}  // namespace CorvantixV4
