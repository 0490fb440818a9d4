// The lobby browser (the Netplay view) and its dialogs: Host Lobby, Player Name, automatch and
// match offer, the lobby password prompt and Network Settings, with the network settings file and
// the footer's netplay actions. Everything goes through the host's netplay table; without one
// each function does nothing, draws nothing and calls nothing (the Player Name dialog still edits
// the local name).
#pragma once

#include "launcher/launcher_model.h"
#include "osd/launcher_theme.h"

namespace cvx::launcher_ui {

// "saves/netplay/network settings", relative to the working folder.
extern const char kNpNetworkSettingsPath[];
// Writes the lobby address, the preferred hosting address and the port; false when the file
// could not be replaced (nothing is reported to the player).
bool np_save_network_settings(const LauncherModel* model);
// Reads the file back into the model: -1 when there is none, else the keys it gave a value for.
enum { kNpSettingsLobbyUrl = 1, kNpSettingsIp = 2, kNpSettingsPort = 4 };
int np_load_network_settings(LauncherModel* model);
// The Netplay view reads the file on its first frame in the process; after this call the next
// frame reads it again (and repeats the host's start-up calls).
void np_network_settings_reread();

// The name this player is known by online: the signed-in account's name, else the settings'.
const char* np_effective_name(const LauncherModel* model);
// Connects to the lobby server when needed and asks for the lobby list.
void np_connect_and_list(LauncherModel* model);
// Joins the selected lobby (a locked one opens the password prompt first).
void np_join_selected(LauncherModel* model);
// Rebuilds the local addresses offered for hosting and settles the advertised one.
void np_refresh_host_ip(LauncherModel* model);
// Joins an automatch queue and reports the outcome in the status line.
void np_automatch_queue(LauncherModel* model, const char* queue_id);

// The dialogs, each drawn every frame and open while its model flag is set.
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_network_settings_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_join_password_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_join_direct_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme& theme);

// The footer's actions in the Netplay view.
void np_footer_host_lobby(LauncherModel* model);
void np_footer_refresh(LauncherModel* model);
void np_footer_network_settings(LauncherModel* model);
void np_footer_join_direct(LauncherModel* model);
// The automatch button: its label (80 bytes), whether it is enabled, its tooltip, the press and
// the waiting count while queued (-1 when not queued).
void np_footer_automatch_label(const LauncherModel* model, char* out, size_t size);
bool np_footer_automatch_enabled(const LauncherModel* model);
const char* np_footer_automatch_tooltip(const LauncherModel* model);
void np_footer_automatch_press(LauncherModel* model);
int np_footer_automatch_waiting(const LauncherModel* model);

}  // namespace cvx::launcher_ui
