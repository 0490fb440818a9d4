// The launcher's settings record and the host's session: a snapshot of the player's settings is
// taken before the window runs and fills the record; after "play" or "closed" the record comes
// back into the snapshot, the runtime switches and the session values, the BIOS and disc are
// remembered in their sidecars and the snapshot is written to settings.toml.
#pragma once

#include <filesystem>
#include <string>

#include "config/user_settings.h"
#include "host/session.h"
#include "osd/launcher_records.h"
#include "netplay/netplay_config.h"

namespace CorvantixV4 {

// The device text for a launcher source (0 none, 1 keyboard, 2 gamepad, 3 mouse, 4 GunCon),
// keeping the current text where the source cannot express it.
std::string launcher_device_from_source(int source, const std::string& current, bool allow_mouse, bool allow_guncon);

// What the exchange reads and writes besides the runtime's own switches.
struct LauncherExchange {
    const char* argv0 = "";
    SessionSetup* setup = nullptr;
    UserSettings snap;                   // the snapshot; nothing present until taken
    // settings.toml as the snapshot found it, and the snapshot as the launcher got it: a save
    // writes `loaded` with what the launcher changed (user_settings_changed_over), so what the
    // launcher does not model is kept.
    UserSettings loaded, before;
    bool bios_offerable = false;
    bool bios_given = false;
    std::string bios_path;               // the BIOS the session uses (in: the command line's)
    const char* disc_path = nullptr;     // --disc, when given
    std::filesystem::path game_config_arg;  // the game configuration named on the command line
    bool settings_named_renderer = false;
    bool memcard_dir_given = false;
    int fullscreen = 0;
    double fov_scale = 1.0;
    int mod_port_mode[2] = {-1, -1};     // the mod runtime's controller-mode overrides
    int game_players = 1;
    PsxNetplayConfig* netplay = nullptr; // the session's netplay configuration, may be null
    bool netplay_from_lobby = false;
    bool lobby_handoff_active = false;
    // The record as launcher_exchange_fill made it: a row of the returned record that still
    // equals it is one the player did not move, and its snapshot entry stays as it was taken
    // (the record's percent, tenths and list of widths cannot hold every value the file can).
    TessilLauncherCSettings filled{};
};

// The snapshot of the session (BIOS seeding and retail-BIOS adoption included).
void launcher_exchange_snapshot(LauncherExchange& x);
// The snapshot's values alone (launcher_exchange_snapshot's step after loading settings.toml).
void launcher_exchange_take(LauncherExchange& x);
// The settings record from the snapshot (zeroed first); `x.filled` keeps a copy.
void launcher_exchange_fill(LauncherExchange& x, TessilLauncherCSettings* s);
// The record after return code 0 or 1: applied, merged and saved to settings.toml. For 1 the
// sidecars and the session's disc and BIOS stay as they were.
void launcher_exchange_apply(LauncherExchange& x, const TessilLauncherCSettings& s, int code, const char* out_path);

// The netplay launch of a settled match carried in the record's netplay_launch bytes.
struct LauncherNetplayLaunchData {
    int32_t input_player;
    int32_t delay;
    int32_t requested_slots;
    uint32_t slot_mask;
    int32_t player_hint;
    int32_t allow_third_slot;
    int32_t ice_hub;
    int32_t carries_seat_values;
    int32_t seat_values[PSX_NETPLAY_SEAT_MAP_LEN];
    char bind[64];
    char peer[64];
};
// The match's slot count: see launcher_exchange_apply.
int launcher_netplay_slot_count(int slot, int requested, int player_hint, int game_players, bool allow_third);

}  // namespace CorvantixV4
