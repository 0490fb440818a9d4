#include "host/launcher_handoff.h"
#include "platform/end_request.h"
#include "host/program_folder.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "machine/crash_trace.h"
#include "disc/disc_roster.h"
#include "host/debug_server_hooks.h"
#include "host/boot_timing.h"
#include "host/game_mode.h"
#include "host/launch_disc.h"
#include "host/launcher_bridge.h"
#include "host/launcher_game_info.h"
#include "host/launcher_settings_exchange.h"
#include "host/launcher_settings_provider.h"
#include "host/pad_hotkeys.h"
#include "host/regional.h"
#include "host/runtime_files.h"
#include "host/signal_exit.h"
#include "host/slot_disc_names.h"
#include "disc/disc_boot_identity.h"
#include "launcher/start_from_scan.h"
#include "host/start_refusal.h"
#include "host/window_icon.h"
#include "launcher/launcher_window_entry.h"
#include "core/bios_module.h"
#include "machine/bios_registry.h"
#include "mods/launch_timing.h"
#include "mods/mod_launcher_provider.h"
#include "netplay/netplay_interface.h"
#include "overlay/codegen_host.h"
#include "platform/sdl_video.h"
#include "platform/sdl_virtual_pad.h"
#include "present/text_xlate.h"
#include "state/savestate.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

LauncherRunWindowFn s_run_window = nullptr;

// A signal while the launcher window is up closes it the way its close button does, and the
// start ends from there; ending the process from the signal thread instead ran the exit handlers
// under the launcher's rendering (a crash in the GL driver now and then).
int launcher_soft_exit(int) { return sdl_video_push_quit(); }

int run_window(const char* title, TessilLauncherCSettings* s, const TessilLauncherCGameInfo* gi, const char* base,
               const char* disc, char* out, size_t size) {
    if (s_run_window) return s_run_window(title, s, gi, base, disc, out, size);
    return tessil_launcher_run_window(title, s, gi, base, disc, out, size);
}

std::string utf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}


void fill_game_info(const LauncherHandoff& h, const LauncherDiscGame& game, TessilLauncherCGameInfo* gi,
                    LauncherGameInfoStore& store) {
  const SessionSetup& st = *game.setup;
  LauncherGameInfoInputs in;
  in.offers = launcher_title_offers(st);
  in.argv0 = h.argv[0];
  in.title = st.game_name;
  in.region = st.game_region;
  in.players = game.players;
  for (const auto& l : st.language_options) in.language_labels.push_back(l.second.empty() ? l.first : l.second);
  for (const fs::path& d : st.program_discs) in.discs.push_back(utf8(d));
  if (const char* icon = psx_window_icon_path(h.argv[0])) in.icon_path = icon;
  if (!regional::root.empty()) in.artwork_dir = utf8(regional::root);
  in.rom_locked = regional::disc_selection_locked;
  launcher_game_info_fill(gi, in, store);
}

// The disc check expects the disc of the game the launcher shows.
void expect_disc_of(const SessionSetup& st) {
  LauncherDiscExpectation expect;
  expect.serial = disc_serial_of_game_id(st.game_id);
  expect.has_crc = st.has_expected_crc;
  expect.crc = st.expected_crc;
  expect.netplay_available = false;
  launcher_bridge_set_disc_expectation(expect);
}

// The game-info records of the launcher window that runs: one per game a disc starts as, made
// when a disc first asks for it and kept until the window closes (the launcher points into them).
struct DiscGameRecord {
  const SessionSetup* setup = nullptr;
  TessilLauncherCGameInfo gi{};
  LauncherGameInfoStore store;
};
const LauncherHandoff* s_handoff = nullptr;
std::vector<std::unique_ptr<DiscGameRecord>> s_disc_records;

// The record for `game`, which the launcher shows from now on: the disc check expects that
// game's disc too.
const TessilLauncherCGameInfo* game_info_record(const LauncherHandoff& h, const LauncherDiscGame& game) {
  expect_disc_of(*game.setup);
  for (const auto& r : s_disc_records)
    if (r->setup == game.setup) return &r->gi;
  s_disc_records.push_back(std::make_unique<DiscGameRecord>());
  DiscGameRecord& r = *s_disc_records.back();
  r.setup = game.setup;
  fill_game_info(h, game, &r.gi, r.store);
  return &r.gi;
}

// The launcher's question for the disc the player chose: the game the start will take it for.
const TessilLauncherCGameInfo* game_info_for_disc(const char* path) {
  if (!s_handoff || !s_handoff->game_for_disc || !path || !*path) return nullptr;
  const LauncherDiscGame game = s_handoff->game_for_disc(fs::path(path));
  // START FROM offers the states of the disc the player picked, named as its session names them.
  const SessionSetup* setup = game.setup ? game.setup : s_handoff->setup;
  if (setup) {
    const SlotDiscNames names = slot_disc_names(*setup, psx_disc_boot_identity(path));
    const PsxStartDisc disc{names.disc_tag, names.content_id};
    psx_start_from_set_disc(&disc);
  }
  return game.setup ? game_info_record(*s_handoff, game) : nullptr;
}

}  // namespace

void launcher_handoff_apply_choices(const SessionSetup& st) {
    // The translation tables were loaded for settings.toml's language before the window opened.
    text_xlate_set_language(st.language.c_str());
    // The saves folder the start settled (the launcher's START FROM list read it too); the
    // exchange moved it when the player's memory-card folder changed.
    if (!st.state_folder.empty()) savestate_set_saves_folder(st.state_folder.string().c_str());
}

void LauncherOverlayWorker::start(std::function<void()> body) {
    thread = std::thread([this, body = std::move(body)] {
        try {
            body();
        } catch (...) {
            error = std::current_exception();
        }
    });
}

void LauncherOverlayWorker::join() {
    if (thread.joinable()) thread.join();
}

void launcher_handoff_set_run_window_for_tests(LauncherRunWindowFn fn) { s_run_window = fn; }

bool launcher_window_wanted(bool forced, bool suppressed, bool no_launcher_env, bool skip_launcher) {
    if (forced) return true;
    return !(no_launcher_env || suppressed || skip_launcher);
}

LauncherGameMode launcher_game_mode(bool game_mode, const char* reason, bool headless, bool hidden,
                                    bool disc_path_given, const fs::path& mount_disc, bool forced, bool suppressed) {
    LauncherGameMode g;
    g.suppress = suppressed;
    if (!game_mode || headless || hidden) return g;
    g.applies = true;
    std::error_code ec;
    const bool disc_set_up = disc_path_given || (!mount_disc.empty() && fs::exists(mount_disc, ec));
    if (disc_set_up && !forced) g.suppress = true;
    const char* detail = "launcher first (no disc set up yet)";
    if (g.suppress) {
        g.fullscreen = true;
        detail = "no launcher";
    }
    char line[256];
    std::snprintf(line, sizeof line, "corvantix: game mode (%s): fullscreen, %s\n", reason ? reason : "", detail);
    g.line = line;
    return g;
}

int launcher_disc_check(const std::string& expected_serial, bool has_crc, uint32_t crc, const char* argv0,
                        const fs::path& disc, const char* config_path) {
    LauncherDiscExpectation expect;
    expect.serial = expected_serial;
    expect.has_crc = has_crc;
    expect.crc = crc;
    launcher_bridge_set_disc_expectation(expect);
    (void)argv0;
    TessilLauncherCDiscVerify rec;
    std::memset(&rec, 0, sizeof rec);
    const std::string text = utf8(disc);
    const int32_t ok = ae_disc_verify(text.c_str(), &rec);
    char serial[sizeof rec.serial + 1] = {};
    std::memcpy(serial, rec.serial, sizeof rec.serial);
    std::printf("launcher-disc-check expected=%s serial=%s verdict=%d iso=%d handoff=%d crc_required=%d config=%s\n",
                expected_serial.c_str(), serial, rec.verdict, rec.recognised, rec.handover, has_crc ? 1 : 0,
                config_path ? config_path : "");
    char note[sizeof rec.note + 1] = {};
    std::memcpy(note, rec.note, sizeof rec.note);
    if (note[0]) std::printf("launcher-disc-check reason: %s\n", note);
    std::fflush(stdout);
    return ok && rec.verdict == 1 && rec.recognised != 0 && rec.handover == 0 ? 0 : 1;
}

int launcher_overlay_join(LauncherOverlayWorker& worker) {
    if (worker.joinable()) {
        HostLaunchTimingScope timing(HOST_LAUNCH_OVERLAY_JOIN, nullptr, nullptr);
        worker.join();
    }
    // A signal during the preparation (the shared compiler's verification stops at once on it)
    // ends the run here, through the session's shutdown, not as a start that failed.
    if (const int sig = cvx::platform::end_request()) {
        std::printf("corvantix: the overlay cache's preparation was %s\n", cvx::platform::stopped_words(sig).c_str());
        std::fflush(stdout);
        worker.error = nullptr;
        cvx::platform::end_stopped_wait();
    }
    if (!worker.error) return 0;
    std::string what = "unknown error";
    try {
        std::rethrow_exception(worker.error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    worker.error = nullptr;
    // Whole: the reason names the compiler's files, and one cut mid-path names another.
    const std::string text = "corvantix: overlay cache init failed: " + what;
    std::fprintf(stderr, "%s\n", text.c_str());
    refuse_start("overlay_cache", "Overlay cache could not be prepared", text.c_str(), psx_host_player_message_seq());
    return 1;
}

int launcher_handoff_run(LauncherHandoff& h) {
    StartOptions& opt = *h.opt;
    SessionSetup& st = *h.setup;
    LauncherOverlayWorker& worker = *h.worker;
    const char* argv0 = h.argv[0];
    const fs::path exe_dir = exe_dir_from_argv(argv0);

    // 2. Disc-check mode.
    if (opt.launcher_disc_check) {
        worker.join();
        const fs::path disc = opt.disc_path ? normalize_disc_path_for_launch(opt.disc_path) : st.mount_disc;
        return launcher_disc_check(disc_serial_of_game_id(st.game_id), st.has_expected_crc, st.expected_crc, argv0, disc,
                                   opt.game_config_path ? opt.game_config_path : "");
    }
    // 3. Game mode.
    {
        const LauncherGameMode g = launcher_game_mode(g_game_mode != 0, h.game_mode_reason, g_headless != 0,
                                                      g_hidden_window != 0, opt.disc_path != nullptr, st.mount_disc,
                                                      opt.launcher_forced, opt.launcher_suppressed);
        if (g.applies) {
            opt.launcher_suppressed = g.suppress;
            if (g.fullscreen) *h.fullscreen = 1;
            std::fputs(g.line.c_str(), stdout);
        }
    }
    // 4. The player-settings provider's baseline.
    player_settings_configure(exe_dir / "settings.toml",
                              player_settings_baseline(st.fast_boot, st.bios_hle, st.bios_hle_keep_intro,
                                                       st.audio_buffer_ms, st.state_folder, *h.fov_scale, h.spu_hq));
    // 5. Whether to show the launcher.
    if (!launcher_window_wanted(opt.launcher_forced, opt.launcher_suppressed, std::getenv("PSX_NO_LAUNCHER") != nullptr,
                                st.skip_launcher))
        return -1;
    // 6. SDL for the launcher window.
    launcher_boot_timing_mark("host:before_sdl_init");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return -1;
    sdl_virtual_pad_attach_if_asked();
    launcher_boot_timing_mark("host:after_sdl_init");
    tessil_launcher_set_preserve_sdl(1);
    const std::string exe_dir_text = utf8(exe_dir);
    const bool bios_offerable = psx_bios_has_selectable() || psx_bios_registry_seeded_count() == 0 ||
                                psx_bios_module_supported(exe_dir_text.c_str()) != 0;
    // 7. The settings record.
    LauncherExchange x;
    x.argv0 = argv0;
    x.setup = &st;
    x.bios_offerable = bios_offerable;
    x.bios_given = opt.bios_given;
    x.bios_path = opt.bios_path ? opt.bios_path : "";
    x.disc_path = opt.disc_path;
    if (opt.game_config_path) x.game_config_arg = h.config_path;
    x.settings_named_renderer = h.settings_named_renderer;
    x.memcard_dir_given = opt.memcard_dir != nullptr;
    x.fullscreen = *h.fullscreen;
    x.fov_scale = *h.fov_scale;
    x.game_players = h.game_players;
    x.netplay = h.netplay;
    x.lobby_handoff_active = psx_lobby_handoff_active() != 0;
    launcher_exchange_snapshot(x);
    auto settings = std::make_unique<TessilLauncherCSettings>();
    launcher_exchange_fill(x, settings.get());
    // 8. The game-info record.
    s_handoff = &h;
    const TessilLauncherCGameInfo* gi = game_info_record(h, {h.setup, h.game_players});
    launcher_boot_timing_mark("host:setup_checks_done");
    // 9. Run.
    const std::string title = (st.game_name.empty() ? std::string("PSX") : st.game_name) + " - Launcher";
    const std::string disc_text = utf8(st.mount_disc);
    char out_path[LAUNCHER_PATH_MAX];  // the launcher's disc path, as long as it may hold
    std::memset(out_path, 0, sizeof out_path);
    launcher_boot_timing_mark("host:before_run_window");
    psx_crash_trace_set_soft_exit_hook(launcher_soft_exit);
    {
        // The launcher's status line carries what the start could not keep, beside any warning.
        std::string notice = launcher_warning_take();
        const std::string unkept = program_folder_take_screen_note();
        if (!unkept.empty()) notice += (notice.empty() ? "" : "\n") + unkept;
        tessil_launcher_set_host_notice(notice.c_str());
    }
    tessil_launcher_set_game_info_for_disc(game_info_for_disc);
    // START FROM offers the slots of the disc on the dashboard only.
    {
        const SlotDiscNames names = slot_disc_names(st, disc_text.empty() ? std::string() : psx_disc_boot_identity(disc_text));
        const PsxStartDisc disc{names.disc_tag, names.content_id};
        psx_start_from_set_disc(disc_text.empty() ? nullptr : &disc);
    }
    const int code =
        run_window(title.c_str(), settings.get(), gi, exe_dir_text.c_str(), disc_text.c_str(), out_path, sizeof out_path);
    tessil_launcher_set_game_info_for_disc(nullptr);
    psx_start_from_set_disc(nullptr);
    s_handoff = nullptr;
    s_disc_records.clear();
    psx_crash_trace_set_soft_exit_hook(nullptr);
    tessil_launcher_set_host_notice(nullptr);
    launcher_boot_timing_mark("host:after_run_window");
    out_path[sizeof out_path - 1] = '\0';
    // 10. The return code.
    if (code == 4) {
        worker.join();
        SDL_Quit();
        return regional::handoff();
    }
    if (code == 3) {
        const std::string path = out_path[0] ? std::string(out_path) : disc_text;
        std::printf("corvantix: relaunch after generate/rebuild\n");
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("setup_relaunch");
        worker.join();
        psx_game_codegen_relaunch_or_exit(path.c_str());
        SDL_Quit();
        return 1;
    }
    if (code != 0 && code != 1) return -1;
    launcher_exchange_apply(x, *settings, code, out_path);
    if (code == 1) {
        // A signal closes the launcher the way its close button does; the log and the run report
        // name the signal.
        if (psx_crash_trace_soft_exit_pending()) {
            psx_host_announce_quit();
        } else {
            std::printf("corvantix: launcher closed; exiting.\n");
            std::fflush(stdout);
            psx_crash_trace_set_exit_origin("launcher_closed");
        }
        worker.join();
        SDL_Quit();
        return 0;
    }
    // Play: the launcher's choices become the session's, and those the start read before the
    // window opened are applied again.
    launcher_handoff_apply_choices(st);
    *h.fullscreen = x.fullscreen;
    *h.fov_scale = x.fov_scale;
    if (h.netplay_from_lobby) *h.netplay_from_lobby = x.netplay_from_lobby;
    // Kept outside the taken values: growing that list would move the texts it already holds.
    static std::string s_bios_path;
    s_bios_path = x.bios_path;
    opt.bios_path = s_bios_path.c_str();
    opt.bios_given = x.bios_given;
    // The disc PLAY was pressed for is the one that starts, as a --disc names it: the command
    // line's disc was only the launcher's first choice.
    static std::string s_disc_path;
    if (!st.mount_disc.empty()) {
        s_disc_path = st.mount_disc.string();
        opt.disc_path = s_disc_path.c_str();
    }
    return -1;
}

}  // namespace CorvantixV4
