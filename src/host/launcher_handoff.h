// The stretch of start-up between the player's settings and the launch checks: the overlay
// worker, the launcher's disc-check mode, game mode, the launcher window with its settings and
// game-info records, and what its return code asks for.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "host/cmdline.h"
#include "host/session.h"
#include "osd/launcher_records.h"
#include "netplay/netplay_config.h"

namespace CorvantixV4 {

// The overlay worker: one thread whose escaping exception is kept for the main thread. Every way
// out of start-up joins it (destroying a joinable thread would end the program).
struct LauncherOverlayWorker {
    std::thread thread;
    std::exception_ptr error;
    void start(std::function<void()> body);
    void join();
    bool joinable() const { return thread.joinable(); }
    ~LauncherOverlayWorker() { join(); }
};

// Whether the launcher window is shown: --launcher wins; else PSX_NO_LAUNCHER (any value, also
// empty or "0"), a suppressed launcher or the player's skip_launcher skip it.
bool launcher_window_wanted(bool forced, bool suppressed, bool no_launcher_env, bool skip_launcher);

// Game mode's effect on the launcher. `applies` false: headless, hidden or not game mode.
struct LauncherGameMode {
    bool applies = false;
    bool suppress = false;   // launcher_suppressed after the decision
    bool fullscreen = false; // the game window is forced fullscreen
    std::string line;        // the log line (with its line end) when it applies
};
LauncherGameMode launcher_game_mode(bool game_mode, const char* reason, bool headless, bool hidden,
                                    bool disc_path_given, const std::filesystem::path& mount_disc, bool forced,
                                    bool suppressed);

// --launcher-disc-check: prints the verdict line and answers the exit status.
int launcher_disc_check(const std::string& expected_serial, bool has_crc, uint32_t crc, const char* argv0,
                        const std::filesystem::path& disc, const char* config_path);

// The game a disc starts as: the session values the start takes for it (the game configuration's
// when it describes the disc, else those of a start without it) and its player count.
struct LauncherDiscGame {
    const SessionSetup* setup = nullptr;
    int players = 1;
};

// What the hand-off reads and writes of start-up.
struct LauncherHandoff {
    int argc = 0;
    char** argv = nullptr;
    StartOptions* opt = nullptr;
    TakenValues* taken = nullptr;
    SessionSetup* setup = nullptr;
    std::filesystem::path config_path;   // the game configuration in use, empty when none
    int* fullscreen = nullptr;
    double* fov_scale = nullptr;
    bool spu_hq = false;  // the high-quality SPU mix as the title (or an earlier start) left it
    PsxNetplayConfig* netplay = nullptr;
    bool* netplay_from_lobby = nullptr;
    bool settings_named_renderer = false;
    int game_players = 1;
    LauncherOverlayWorker* worker = nullptr;
    const char* game_mode_reason = nullptr;
    // The game a disc the player picks in the launcher starts as (the start's own decision);
    // empty: the session's for every disc.
    std::function<LauncherDiscGame(const std::filesystem::path& disc)> game_for_disc;
};

// Runs the launcher part of start-up. -1: go on with the launch checks; any other value is the
// program's exit status. The overlay worker is joined on every path that returns a status.
int launcher_handoff_run(LauncherHandoff& h);
// After PLAY: the launcher's choices that the start read before the window opened and nothing
// reads again, applied with what the player left in the launcher (the translation language, the
// saves folder). Every other choice is read after the hand-off (devices, window, cards, hotkeys).
void launcher_handoff_apply_choices(const SessionSetup& st);

// After the launcher: joins the worker (timed) and refuses the start with "overlay_cache" when
// its body failed. 0 or the exit status.
int launcher_overlay_join(LauncherOverlayWorker& worker);

// Tests replace the launcher window (null restores it).
using LauncherRunWindowFn = int (*)(const char*, TessilLauncherCSettings*, const TessilLauncherCGameInfo*,
                                    const char*, const char*, char*, size_t);
void launcher_handoff_set_run_window_for_tests(LauncherRunWindowFn fn);

}  // namespace CorvantixV4
