// The program's start-up in order (the game configuration, the player's settings, the state
// folder, the launcher, the launch checks, the devices, the window and the session), the run,
// the exit trace and the orderly shutdown. The steps themselves are in the session_* files
// beside this one.
#include "host/session.h"
#include "host/session_internal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "host/launcher_handoff.h"
#include "host/netplay_admission.h"
#include "host/regional.h"
#include "present/text_xlate.h"
#include "gte/pgxp_session.h"
#include "host/psx_sdl_audio.h"
#include "widescreen/ws_startup.h"
#include "core/interp/interp.h"
#include "machine/crash_trace.h"
#include "gpu/gpu_vblank.h"
#include "host/boot_timing.h"
#include "host/capture.h"
#include "host/game_mode.h"
#include "host/fatal_halt_window.h"
#include "host/game_window.h"
#include "host/signal_exit.h"
#include "host/host_events.h"
#include "gl/present_shot.h"
#include "host/exit_trace.h"
#include "host/host_frame.h"
#include "host/runtime_files.h"
#include "host/game_entry_wait.h"
#include "host/start_refusal.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "kernel/native_bios_services.h"
#include "machine/scheduler.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_netplay.h"
#include "sio/memcard.h"
#include "host/host_pause_loops.h"
#include "host/program_folder.h"
#include "base/hash_sha256.h"
#include "state/replay_frontend.h"
#include "state/replay_session.h"
#include "state/session_states.h"
#include "overlay/autocompile.h"
#include "overlay/codegen_host.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"
#include "host/debug_server_hooks.h"
#include "platform/display_loss.h"
#include "platform/end_request.h"
#include <unistd.h>

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace session_detail {

// SIGINT/SIGTERM with a window open: the window's quit rule ends the run in order.

// Every runtime file is found beside the running executable, however it was started.
fs::path exe_dir(const char* argv0) { return exe_dir_from_argv(argv0); }

namespace {

// The build's identity: a digest of what identifies this build, fixed at compile time.
std::string build_identity() {
    static const char kBuild[] = "corvantix " __DATE__ " " __TIME__;
    uint8_t d[32];
    psx_sha256_compute(kBuild, sizeof kBuild - 1, d);
    char hex[65];
    psx_sha256_to_hex(d, hex);
    return hex;
}

}  // namespace

// Set from [runtime] overlay_cache by the game configuration.
bool s_overlay_worker_wanted = false;
cvx::overlay::OverlayWorkerInputs s_overlay_worker_inputs;

void shutdown_runtime() {
    game_entry_wait_session_end();
    host_overlay_teardown();
    psx_runtime_menu_close();
    // A running toolchain child and its group are killed and prepared shards discarded; the
    // capture writers finish (queued outgoing overlays are drained) and the last evidence is
    // committed.
    autocompile_shutdown();
    code_provider_session_end_interpreted();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    mod_runtime_set_mounted_disc_resolver(nullptr, nullptr);
    psx_state_session_end();
    if (psx_capture_active()) psx_capture_finish();
    // An exit keeps every recorded frame: a last checkpoint, then the recording is written.
    replay_session_checkpoint_at_boundary();
    replay_frontend_shutdown();
    memcard_flush_all();
    psx_native_card_bind(nullptr);
    sdl_audio_session_close();
    psx_crash_trace_set_fatal_window(nullptr, nullptr, nullptr);  // no window to say a later halt in
    psx_game_window_close();
    gpu_set_vblank_callback(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
}

// The window system went away and the main thread did not reach a frame boundary to end the run
// there (it waits on a thread that never comes back): what the run keeps is written (the
// recording, the capture, the cards, the report) without anything that draws or talks to the
// display, and the process ends at once. exit() would run the static destructors under the
// threads still running. A halted run keeps its halt's reason.
[[noreturn]] void end_run_display_lost() {
    const bool halted = g_psx_fatal_reason != nullptr;
    const char* origin = halted ? "display_lost_after_fatal_halt" : "display_lost";
    psx_crash_trace_set_exit_origin(origin);
    psx_crash_trace_set_exit_status(1);
    std::printf("corvantix: the display went away; shutting down (exit origin %s)\n", origin);
    std::fflush(stdout);
    replay_frontend_shutdown();
    if (psx_capture_active()) psx_capture_finish();
    memcard_flush_all();
    psx_crash_trace_dump(halted ? g_psx_fatal_reason : "display_lost", nullptr);
    std::fflush(nullptr);
    ::_exit(1);
}

// The window system went away while a launcher's window was up: no session runs yet, so what
// there is to keep is the run report, which names the loss; the process ends at once with
// status 1 (the libraries' own teardown would talk to the dead connection).
[[noreturn]] void end_launcher_display_lost() {
    const char* origin = "display_lost_in_launcher";
    psx_crash_trace_set_exit_origin(origin);
    psx_crash_trace_set_exit_status(1);
    std::printf("corvantix: the display went away while the launcher was open; shutting down (exit origin %s)\n",
                origin);
    std::fflush(stdout);
    psx_crash_trace_dump(origin, nullptr);
    std::fflush(nullptr);
    ::_exit(1);
}

// A benchmark that asks to end the process leaves through the orderly shutdown.
void bench_exit() {
    shutdown_runtime();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}

namespace {

// The run, the exit trace and shutdown.
int run_session(Program& p) {
    CPUState& cpu = p.cpu;
    const uint32_t r = psx_scheduler_run(&cpu);
    launcher_boot_timing_mark("host:after_run_window");
    if (r == PSX_SCHED_LOBBY && psx_return_to_lobby_requested()) {
        psx_clear_return_to_lobby();
        // Back to the lobby: the player's own mod selections replace the session's.
        mod_runtime_end_netplay();
    }
    const int status = psx_host_exit_requested() ? psx_host_frame_exit_status() : 0;
    psx_host_exit_clear();

    // Beside the executable, like every other file the runtime writes: a run started from
    // another folder leaves nothing in it.
    psx_host_write_exit_trace(&cpu, (exe_dir(p.argv[0]) / "psx_cps_exit_trace.json").string().c_str());
    if (env_flag_on("PSX_EXIT_HALT"))
        std::fprintf(stderr, "corvantix: PSX_EXIT_HALT set; no inspection halt in this build\n");
    std::printf("corvantix runtime: execution completed, PC=0x%08X\n", cpu.pc);
    std::printf("corvantix runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
                "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                static_cast<unsigned long long>(g_slice_fired), static_cast<unsigned long long>(g_slice_irq_taken),
                static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
                g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text,
                g_slice_exit_want);
    std::fflush(stdout);
    shutdown_runtime();
    return status;
}

}  // namespace

}  // namespace session_detail

using namespace session_detail;

int psx_host_program_main(int argc, char** argv) {
    g_main_argc = argc;
    g_main_argv = argv;
    try {
        precision::validate_legacy_environment();
    } catch (const std::exception& e) {
        for (int i = 1; i < argc; ++i) {
            if (!std::strcmp(argv[i], "--headless") || !std::strcmp(argv[i], "--headless-opengl")) g_headless = 1;
            if (!std::strcmp(argv[i], "--hidden-window")) g_hidden_window = 1;
        }
        if (env_flag_on("PSX_HEADLESS")) g_headless = 1;
        if (env_flag_on("PSX_HIDDEN_WINDOW")) g_hidden_window = 1;
        launcher_warning("Deprecated PGXP method", e.what());
        return 1;
    }
    // The disc may belong to another regional edition of the program: that one is started
    // instead, or a probe answers, before anything of this start-up runs.
    if (const int st = regional::startup(argc, argv); st != -1) return st;
    static char out_buf[512], err_buf[512];
    std::setvbuf(stdout, out_buf, _IOLBF, sizeof out_buf);
    std::setvbuf(stderr, err_buf, _IOLBF, sizeof err_buf);
    std::fprintf(stderr, "corvantix: main() entered\n");
    std::fprintf(stderr, "corvantix: execution=%s identity=%s\n", "ENHANCED", build_identity().c_str());
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    // The plugin audit is a tool run: it answers before anything of a session starts.
    if (const int st = mod_audit_plugins_from_command_line(argc, argv); st >= 0) return st;
    // The set-up self-check is a tool run as well: it prints its report and ends the process. Its
    // toolchain probes are waits a signal ends at once (their groups killed, their files
    // removed), through the same shutdown as a session's.
    if (codegen_selfcheck_asked(argc, argv)) {
        psx_crash_trace_set_soft_exit_hook(psx_host_signal_exit_hook);
        cvx::platform::set_wait_end(psx_host_end_run);
    }
    psx_game_codegen_forward_if_built(argc, argv);

    static Program p{argc, argv, {}, {}, {}, {}, {}, {}, false, false, 1.0, false, 0, 100, {}, {}};
    p.taken.reserve(static_cast<size_t>(argc) + 4);  // +4: settings paths stored later
    parse_command_line(argc, argv, p.opt, p.net, p.taken);
    if (!p.opt.usage_error.empty()) {
        std::fprintf(stderr, "corvantix: start-up ended: %s\n", p.opt.usage_error.c_str());
        return 2;
    }
    program_folder_check(argv[0]);
    if (!p.opt.disc_path && !regional::selected_disc.empty()) p.opt.disc_path = regional::selected_disc.c_str();
    psx_host_set_start_interactive(start_is_interactive(p.opt.launcher_forced, p.opt.launcher_suppressed, false));
    if (env_flag_on("PSX_HIDDEN_WINDOW")) g_hidden_window = 1;
    const char* game_mode_reason = nullptr;
    {
        const PsxGameModeInputs in = {std::getenv("PSX_GAME_MODE"), std::getenv("XDG_CURRENT_DESKTOP"),
                                      std::getenv("GAMESCOPE_WAYLAND_DISPLAY"), std::getenv("SteamGamepadUI"),
                                      p.opt.game_mode_override};
        const char* reason = nullptr;
        g_game_mode = psx_game_mode_detect(&in, &reason);
        game_mode_reason = reason;
    }
    netplay_config_from_options(p.net, &p.netcfg);

    if (int st = apply_game_config(p)) return st;
    launcher_boot_timing_mark("host:game_config_done");
    apply_player_settings(p);
    {
        // Text translation tables live in "translations" beside the program.
        const std::u8string dir = exe_dir(p.argv[0]).u8string();
        text_xlate_init(std::string(dir.begin(), dir.end()).c_str(), p.setup.language.c_str());
    }
    if (int st = prepare_state_folder(p)) return st;
    launcher_boot_timing_mark("host:pre_overlay_worker");
    LauncherOverlayWorker overlay_worker;
    if (s_overlay_worker_wanted) overlay_worker.start([] { cvx::overlay::overlay_worker_run(s_overlay_worker_inputs); });
    {
        LauncherHandoff h;
        h.argc = argc;
        h.argv = argv;
        h.opt = &p.opt;
        h.taken = &p.taken;
        h.setup = &p.setup;
        h.config_path = p.config_path;
        h.fullscreen = &p.fullscreen;
        h.fov_scale = &p.fov_scale;
        h.spu_hq = p.audio_spu_hq;
        h.netplay = &p.netcfg;
        h.netplay_from_lobby = &p.netplay_from_lobby;
        h.settings_named_renderer = p.settings_named_renderer;
        h.game_players = p.game_players;
        h.worker = &overlay_worker;
        h.game_mode_reason = game_mode_reason;
        h.game_for_disc = [](const std::filesystem::path& disc) { return game_for_disc(p, disc); };
        cvx::platform::display_loss_set_launcher_end(end_launcher_display_lost);
        const int st = launcher_handoff_run(h);
        launcher_warning_flush();
        if (st >= 0) return st;
    }
    // From here a signal is left to the main thread, which ends the run at its next poll point
    // through the session's shutdown, headless as in a window (the signal thread waits for it).
    psx_crash_trace_set_soft_exit_hook(psx_host_signal_exit_hook);
    // A long wait before the first frame (a derived disc's decode, another copy's decode, a BIOS
    // module build) that a signal stopped ends the run here, through the same shutdown.
    cvx::platform::set_wait_end(psx_host_end_run);
    if (int st = launcher_overlay_join(overlay_worker)) return st;
    launcher_boot_timing_mark("host:overlay_join");
    if (int st = launch_checks(p)) return st;
    if (int st = init_devices(p)) return st;
    psx_game_window_set_shutdown(shutdown_runtime);
    if (!g_headless) {
        if (int st = psx_game_window_open(p.setup.window_title_text.c_str(), argv[0], p.fullscreen)) return st;
        cvx::platform::display_loss_watch(psx_game_window(), end_run_display_lost);
        // A hidden window is a tool's: nobody would read the reason there, or end the wait.
        if (!g_hidden_window) fatal_halt_window_install();
        host_input_start(argv[0], psx_capture_requested());
    } else {
        present_shot_set_refusals(1, 0);  // no presenter would ever take a screenshot
        if (!g_headless_opengl || !psx_hidden_gl_open()) std::printf("corvantix: headless frontend enabled\n");
    }
    if (int st = assemble_session(p)) return st;
    launcher_boot_timing_mark("host:before_run_window");
    if (psx_capture_requested() && psx_capture_begin() == 0) {
        std::fprintf(stderr, "corvantix capture: cannot start the capture\n");
        shutdown_runtime();
        return 2;
    }
    return run_session(p);
}

}  // namespace CorvantixV4
