// The table of host services the in-game menu uses while the game runs: each slot answers from a
// snapshot of the host's state or posts a request the host frame carries out later. Nothing here
// does heavy work in the caller. The table's record (PsxMenuHost) is declared with the menu that
// calls it, in osd/menu_host_table.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_pause.h"
#include "host/launcher_game_info.h"
#include "osd/launcher_records.h"
#include "osd/menu_host_table.h"

// The services the table reads; tests replace them with doubles. Null entries use the host's.
struct MenuHostServices {
  int (*netplay_active)();
  int (*disc_count)();
  int (*mounted_disc)();
  const char* (*disc_path)(int n);
  // Why the tray would refuse disc n now ("" when it would take it).
  const char* (*insert_refusal)(int n);
  int (*slot_exists)(int slot);
  int (*slot_mtime)(int slot, int64_t* time);
  int (*read_thumb)(int slot, uint32_t* pixels, int w, int h);
  int (*title_blocked)();
  int (*savestates_supported)();
  int (*window_width)();  // 0: no window
  int (*volume)();
  int (*vulkan_available)();
  int (*rewind_enabled)();
  int (*rewind_depth)();
  // The value in force of a look row (items 6 to 14) as that row's choice index: 0 when the host
  // cannot say (the row then shows no value).
  int (*look_in_force)(int item, int* value);
};
void menu_host_set_services(const MenuHostServices* services);

// Set by the menu set-up.
struct MenuHostSetup {
  std::string game_name;
  std::string argv0;  // the program as started: config.ini and keybinds.ini lie beside it
  bool pad_mode_locked = false;
  int32_t locked_pad_mode = 0;
  bool device_locked = false;
  CorvantixV4::LauncherTitleOffers offers;  // the title's, as start-up hands them (launcher_title_offers)
};
void menu_host_set_setup(const MenuHostSetup& setup);

extern PsxMenuHost g_menu_host;

// Takes the host's current video settings into the menu's snapshot (the first one is also the
// boot record), with the netplay flag.
void mh_refresh_snapshot(const PsxHostVideoSettings& current);
unsigned mh_restart_bits(const PsxHostVideoSettings& wanted);

// What the host frame takes (each call clears what it returns).
struct MenuHostPosts {
  int exit_code_plus_one = 0;
  int state_request = 0;
  int disc_request = 0;
  int reload_binds = 0;
  bool video_pending = false;
  PsxHostVideoSettings video{};
  bool settings_pending = false;
  std::vector<std::vector<std::string>> mod_changes;
  // Quick session settings (each taken once; scale 0 and the others -1 / 0 when none).
  int scale = 0;
  int volume = -1;
  int port = -1;
  int reinsert = 0;
  int post_aa = -1;
  int dithering = -1;
  int rewind = -1;        // 0 off, 1 on
  int rewind_depth = -1;  // snapshots kept
  TessilLauncherCSettings settings{};
};
// Whether the menu asks for the game to be paused while it is open.
int mh_pause_wanted();
// Takes the cold-restart wish (1 once after the menu asked for a cold restart).
int mh_take_restart_cold();
// Session teardown: the pause wish and an unserved exit request are dropped.
void mh_clear_session_requests();
MenuHostPosts mh_take_posts();
// A disc change the menu asked for failed when it was carried out: the reason the menu shows when
// it opens again.
void menu_host_note_disc_refusal(const char* why);
// Marks the posted look values as reset (-1) and initialised, as each session start does.
void mh_reset_look_posts();
