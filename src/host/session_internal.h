// What the session's start-up files share: the program's state from the command line to the
// run (`Program`), and the steps `psx_host_program_main` calls in order. The game configuration
// and the disc it describes (session_game_config), the player's settings
// (session_player_settings), the state folder and the launch checks (session_launch), the
// renderer and devices (session_devices), and the session's assembly up to the first
// instruction (session_assemble); the start-up itself, the run and the shutdown stay in
// session.cpp.
#ifndef CVX_HOST_SESSION_INTERNAL_H
#define CVX_HOST_SESSION_INTERNAL_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/cpu_state.h"
#include "host/cmdline.h"
#include "host/launcher_handoff.h"
#include "host/session.h"
#include "netplay/netplay_config.h"
#include "overlay/overlay_worker.h"

namespace CorvantixV4 {
namespace session_detail {

struct Program {
    int argc;
    char** argv;
    StartOptions opt;
    NetplayOptions net;
    TakenValues taken;
    SessionSetup setup;
    std::filesystem::path config_path;  // empty: no game configuration in use
    std::vector<int32_t> program_disc_numbers;
    bool fast_loading_optout = false;
    bool turbo_audio_sink = false;  // the title's turbo audio sink; each session starts from it
    double fov_scale = 1.0;
    bool audio_spu_hq = false;  // the high-quality SPU shadow mix: title, then player
    int fullscreen = 0;
    int volume = 100;  // the player's host volume, also handed to the on-screen display's volume
    CPUState cpu;
    std::string bios_file;  // the BIOS image in use; empty with the built-in kernel
    PsxNetplayConfig netcfg{};
    bool netplay_from_lobby = false;
    bool settings_named_renderer = false;  // settings.toml named a renderer
    int game_players = 1;
    std::filesystem::path config_checked_disc{};  // the disc the game configuration was checked against
    std::string config_text{};     // game.toml as the start read it (through the configuration door)
    std::string config_note{};     // what the start says of the configuration and the disc, on screen too
};

// Every runtime file is found beside the running executable, however it was started.
std::filesystem::path exe_dir(const char* argv0);

// Set from [runtime] overlay_cache by the game configuration.
extern bool s_overlay_worker_wanted;
extern cvx::overlay::OverlayWorkerInputs s_overlay_worker_inputs;

// Finds, loads and applies game.toml. Non-zero: the exit status of a refused start.
int apply_game_config(Program& p);
// The game options game_options.toml beside the game configuration names, armed.
void arm_game_options(const Program& p);
// A disc chosen after the configuration was applied, checked against it. Non-zero: exit status.
int check_config_against_chosen_disc(Program& p);
// Every value the configuration gave taken back, as for a disc it does not describe.
int start_without_game_config(Program& p);
// The game a disc the launcher shows starts as, decided as the start decides it for the disc it
// boots; the mods are prepared for that game's id. The first call keeps the session's values as
// start-up left them before the launcher.
LauncherDiscGame game_for_disc(Program& p, const std::filesystem::path& disc);

// Reads settings.toml beside the executable and lays the player's choices over the title's.
void apply_player_settings(Program& p);
// The latched host enhancement requests reach the switches of what this build draws and mixes.
void apply_host_enhancement_requests(Program& p);

// The writable-state folder. Non-zero: exit status of a refused start.
int prepare_state_folder(Program& p);
// The mod runtime prepared for the game `s` describes (its id and entry), from mods/ beside the
// program.
void init_mods(const Program& p, const SessionSetup& s);
// Launch checks, BIOS and memory. Non-zero: exit status.
int launch_checks(Program& p);
// Renderer, devices and the disc mount check. Non-zero: exit status.
int init_devices(Program& p);
// The renderer the session is asked to draw with (the command line's, a capture's OpenGL, else
// the player's), as the devices' start takes it.
int session_renderer(const Program& p);
// Lock, cards, vblank callback and the native kernel boot. Non-zero: exit status.
int assemble_session(Program& p);

void shutdown_runtime();
// A benchmark that asks to end the process leaves through the orderly shutdown.
void bench_exit();

}  // namespace session_detail
}  // namespace CorvantixV4

#endif
