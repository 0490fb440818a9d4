// The Lobby view's pieces: the per-frame copy of the room (snapshot), the seat rows, the mod files
// the local player still has to select, the settings and mods modals and the footer. The room
// lives in the host behind the netplay table; nothing here keeps lobby state beyond a frame except
// the few statics named in each file.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_table.h"
#include "osd/launcher_theme.h"
#include "mods/launcher_mod_provider.h"

namespace cvx::launcher_ui {

constexpr int kLobbySeats = 8;
constexpr int kLobbySpectators = 4;

// The room as one frame sees it (zeroed, then filled by np_lobby_snapshot).
struct LobbySnapshot {
  TessilLauncherCNetplayMember seats[kLobbySeats];
  bool seat_occupied[kLobbySeats];
  TessilLauncherCNetplayMember spectators[kLobbySpectators];
  bool spectator_occupied[kLobbySpectators];
  int32_t seat_count;             // 2..8
  int32_t spectator_count;        // 0..4
  int32_t first_spectator_slot;   // slot number of spectator seat 1
  int32_t seated;
  int32_t not_ready;
  char not_ready_names[160];
  int32_t needing_files;
  char needing_files_text[256];
  int32_t local_missing;
  char local_missing_labels[160];
  bool cannot_launch;
  bool is_host;
  bool linked_consoles;
};

// One seat table as its rows see it.
struct LobbySeatView {
  const TessilLauncherCNetplayMember* members = nullptr;
  const bool* occupied = nullptr;
  int32_t rows = 0;
  int32_t first_slot = 0;
  bool spectator = false;
  const char* prefix = "P";
};

// One file a mod of the room's plan needs from the local player.
struct LobbyMissingFile {
  std::string package_id;
  std::string feature_id;
  std::string mod_name;
  TessilLauncherCModResource resource;
};

// The netplay table when netplay is available, else null.
const TessilLauncherCNetplayCallbacks* np_lobby_table(const LauncherModel* model);

// ---- Snapshot ----
void np_lobby_snapshot(LauncherModel* model, const TessilLauncherCNetplayCallbacks* table, LobbySnapshot* out);
// Keeps the host's copy of the blocked accounts current while a lobby server connection stands.
void np_push_blocks(LauncherModel* model);
// Test seam: forgets what was pushed (as at process start).
void np_push_blocks_reset_for_tests();

// ---- Mod files ----
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* model,
                                                       const TessilLauncherCNetplayCallbacks* table);
std::string lobby_files_labels(const LauncherModel* model, const char* keys);
void draw_lobby_mod_files_popup(LauncherModel* model, const LauncherTheme& theme,
                                const TessilLauncherCNetplayCallbacks* table, bool is_host);
void lobby_pick_game_rom(LauncherModel* model);
void lobby_files_reset_for_tests();

// ---- Seat rows ----
void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme& theme, const TessilLauncherCNetplayCallbacks* table,
                         const LobbySeatView& view, int row, const LobbySeatView* views, int view_count,
                         bool local_is_host, float line_height);
// Acts on a seat row dropped onto another (source seat, target row of `target`); split from the
// row so the rules can be checked without a mouse.
void lobby_seat_drop(LauncherModel* model, const TessilLauncherCNetplayCallbacks* table, const LobbySeatView& target,
                     int target_row, int source_slot, const LobbySeatView* views, int view_count, bool local_is_host);
void np_draw_country_flag(const LauncherTheme& theme, const char* code);

// ---- Settings modal ----
// Set once the host's modal pulled the match settings since it was opened.
extern bool g_lobby_settings_synced;
// A direct room's address split at its last ":" into the LAN IP (63 characters at most) and the
// port (15); the port is "7777" without a colon, and an empty address gives "" and "7777".
void lobby_split_room_address(const char* address, char (&ip)[64], char (&port)[16]);
void draw_lobby_room_panel(LauncherModel* model, const LauncherTheme& theme, const TessilLauncherCNetplayCallbacks* table);
// The MATCH SETTINGS block and "Close" of the "Lobby Settings" modal.
void draw_lobby_match_settings(LauncherModel* model, const LauncherTheme& theme,
                               const TessilLauncherCNetplayCallbacks* table, bool is_host);
// The automatic input delay for the highest peer latency (ms): rollback by bands, delay-sync as
// one-way frames plus a jitter pad.
int lobby_auto_input_delay(int highest_latency_ms, bool rollback);

// ---- Mods modal ----
// The contents of "Lobby Mods" (inside its popup).
void draw_lobby_mods_contents(LauncherModel* model, const LauncherTheme& theme,
                              const TessilLauncherCNetplayCallbacks* table, bool is_host);

// ---- Screen and footer ----
void draw_lobby_screen(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme& theme, ImVec2 origin, float width);
// "Later" in "Game ROM needed" (cleared when the player can launch and by "Leave Lobby").
extern bool s_lobby_rom_dismissed;
void lobby_screen_reset_for_tests();

}  // namespace cvx::launcher_ui
