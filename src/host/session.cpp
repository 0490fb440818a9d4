#include "host/session.h"
#include "host/psx_sdl_audio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include "config/game_config.h"
#include "config/user_settings.h"
#include "core/cpu_state.h"
#include "core/fntrace.h"
#include "core/interp/interp.h"
#include "debug/debug_session.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vblank.h"
#include "host/bios_resolve.h"
#include "host/capture.h"
#include "host/cmdline.h"
#include "host/disc_roster.h"
#include "host/game_mode.h"
#include "host/launch_timing.h"
#include "host/pad_sampling.h"
#include "host/exit_trace.h"
#include "host/host_frame.h"
#include "host/host_paths.h"
#include "host/program_lock.h"
#include "host/start_refusal.h"
#include "host/telemetry.h"
#include "machine/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "machine/dma.h"
#include "machine/guest_threads.h"
#include "machine/idle_skip.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "machine/native_bios_boot.h"
#include "machine/native_bios_services.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/scheduler.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "mods/mod_runtime_session.h"
#include "sio/memcard.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "state/hash_sha256.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

fs::path exe_dir(const char* argv0) {
    std::error_code ec;
    fs::path p = host_absolute(fs::path(argv0 ? argv0 : ""), ec);
    if (ec) return fs::current_path(ec);
    return p.parent_path();
}

bool start_is_interactive(bool launcher_forced, bool launcher_suppressed) {
    if (g_headless || g_hidden_window || launcher_suppressed) return false;
    if (std::getenv("PSX_NO_LAUNCHER") && !launcher_forced) return false;
    return true;
}

// The build's identity: a digest of what identifies this build, fixed at compile time.
std::string build_identity() {
    static const char kBuild[] = "corvantix " __DATE__ " " __TIME__;
    uint8_t d[32];
    psx_sha256_compute(kBuild, sizeof kBuild - 1, d);
    char hex[65];
    psx_sha256_to_hex(d, hex);
    return hex;
}

void shutdown_runtime();
void bench_exit();

struct Program {
    int argc;
    char** argv;
    StartOptions opt;
    NetplayOptions net;
    TakenValues taken;
    SessionSetup setup;
    fs::path config_path;  // empty: no game configuration in use
    std::vector<int32_t> program_disc_numbers;
    CPUState cpu;
};

// Finds, loads and applies game.toml. Non-zero: the exit status of a refused start.
int apply_game_config(Program& p) {
    if (p.opt.game_config_path) {
        fs::path given(p.opt.game_config_path);
        p.config_path = given;
        if (!host_path_is_absolute(given)) {
            std::error_code ec;
            for (fs::path dir = exe_dir(p.argv[0]); !dir.empty(); dir = dir.parent_path()) {
                if (fs::is_regular_file(dir / given, ec)) {
                    p.config_path = dir / given;
                    break;
                }
                if (dir.parent_path() == dir) break;
            }
        }
    } else {
        p.config_path = find_game_config(p.argv[0]);
    }
    if (p.config_path.empty()) return 0;

    GameConfig cfg;
    try {
        cfg = load_game_config(p.config_path);
    } catch (const std::exception& e) {
        const std::string path = p.config_path.string();
        std::fprintf(stderr, "corvantix: failed to load --game %s: %s\n", path.c_str(), e.what());
        const std::string text = "This program could not read its configuration file and cannot start.\n\n" + path +
                                 "\n\n" + e.what();
        psx_start_refusal_set("config_unreadable", "Configuration could not be read", text.c_str());
        std::fprintf(stderr, "corvantix: start refused (config_unreadable)\n");
        psx_crash_trace_set_exit_origin("start_refused");
        return 1;
    }
    SessionSetup& s = p.setup;
    s.game_name = cfg.name;
    s.game_id = cfg.id;
    s.game_region = cfg.region;
    required_disc_sha256() = cfg.required_disc_sha256;
    required_disc_fps() = cfg.required_disc_fps;
    p.program_disc_numbers = cfg.program_discs;
    s.program_discs = disc_roster_program_subset(cfg.discs, cfg.program_discs);
    if (!cfg.program_discs.empty())
        std::printf("corvantix: program of a %zu-disc set; this build boots %zu of them (first: set disc %d)\n",
                    cfg.discs.size(), s.program_discs.size(), cfg.program_discs.front());
    if (!s.program_discs.empty()) s.mount_disc = s.program_discs.front();
    const RuntimeConfig& rt = cfg.runtime;
    if (rt.has_memcard_dir) s.state_folder = rt.memcard_dir;
    if (rt.has_window_title) s.window_title_text = rt.window_title;
    if (rt.has_debug_port) s.debug_server_port = rt.debug_port;
    if (rt.has_disc_speed) s.disc_speed = rt.disc_speed;

    const char* idle = std::getenv("PSX_IDLE_SKIP");
    g_idle_skip_enabled = idle ? (idle[0] == '1') : rt.idle_skip;
    std::printf("corvantix: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                idle ? " (environment override)" : "");
    psx_precise_slice_init_from_env();
    psx_hle_scheduler_set_default(rt.hle_scheduler ? 1 : 0);

    s.load_address = cfg.load_address;
    s.entry_pc = cfg.entry_pc;
    const uint32_t text_end = (cfg.load_address + cfg.text_size) & 0x1FFFFFFFu;
    if (text_end > 0x10000u) g_overlay_region_floor = text_end;
    const uint32_t lo = cfg.load_address & 0x1FFFFFFFu;
    if (lo > 0x10000u && lo < g_overlay_region_floor) g_text_image_lo = lo;
    if (rt.has_overlay_region_floor && (rt.overlay_region_floor & 0x1FFF0000u))
        g_overlay_region_floor = rt.overlay_region_floor & 0x1FFFFFFFu;
    if (const char* f = std::getenv("PSX_OVERLAY_REGION_FLOOR"); f && *f) {
        const unsigned long v = std::strtoul(f, nullptr, 0);
        if (v & 0x1FFF0000u) g_overlay_region_floor = static_cast<uint32_t>(v) & 0x1FFFFFFFu;
    }
    std::printf("corvantix: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
    std::printf("corvantix: loaded game config %s (%s, %s)\n", p.config_path.string().c_str(), cfg.name.c_str(),
                cfg.id.c_str());
    return 0;
}

// Reads settings.toml beside the executable and lays the player's choices over the title's.
void apply_player_settings(Program& p) {
    const fs::path path = exe_dir(p.argv[0]) / "settings.toml";
    const UserSettings us = load_user_settings(path);
    if (us.parse_failed) {
        std::string title, text;
        set_aside_broken_user_settings(path, &title, &text);
        launcher_warning(title.c_str(), text.c_str());
        return;  // the record holds the defaults
    }
    if (us.has_bios_path && !us.bios_path.empty() && !p.opt.bios_given) {
        fs::path b = us.bios_path;
        if (!host_path_is_absolute(b)) b = exe_dir(p.argv[0]) / b;
        p.taken.push_back(b.string());
        p.opt.bios_path = p.taken.back().c_str();
        p.opt.bios_given = true;
    }
    if (us.has_disc_path && !us.disc_path.empty() && !p.opt.disc_path) {
        fs::path d = us.disc_path;
        if (!host_path_is_absolute(d)) d = exe_dir(p.argv[0]) / d;
        p.setup.mount_disc = d;
    }
    if (us.has_memcard_dir && !us.memcard_dir.empty()) {
        fs::path m = us.memcard_dir;
        if (!host_path_is_absolute(m)) m = exe_dir(p.argv[0]) / m;
        p.setup.state_folder = m;
    }
}

// The writable-state folder. Non-zero: exit status of a refused start.
int prepare_state_folder(Program& p) {
    SessionSetup& s = p.setup;
    if (p.opt.memcard_dir) {
        fs::path dir(p.opt.memcard_dir);
        if (!host_path_is_absolute(dir)) dir = exe_dir(p.argv[0]) / dir;
        dir = dir.lexically_normal();
        s.state_folder = dir;
        s.card1_path.clear();
        s.card2_path.clear();
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir)) {
            const std::string msg = ec ? ec.message() : std::string("not a folder");
            std::fprintf(stderr, "corvantix: cannot create --memcard-dir %s: %s\n", dir.string().c_str(), msg.c_str());
            const std::string text = "The folder for memory cards could not be created, so the game cannot start.\n\n" +
                                     dir.string() + "\n\n" + msg;
            refuse_start("memcard_dir", "Save folder could not be created", text.c_str(), psx_host_player_message_seq());
            return 1;
        }
        std::printf("corvantix: CLI writable-state directory = %s\n", dir.string().c_str());
    }
    if (s.state_folder.empty()) s.state_folder = exe_dir(p.argv[0]);
    std::string error;
    if (!mod_runtime_initialize(exe_dir(p.argv[0]) / "mods", s.game_id, s.entry_pc, fs::path(), &error))
        std::fprintf(stderr, "corvantix: mods unavailable: %s\n", error.c_str());
    return 0;
}

// The disc the session mounts: --disc first, else the remembered or configured disc.
fs::path resolve_disc_for_runtime(const Program& p) {
    fs::path d = p.opt.disc_path ? fs::path(p.opt.disc_path) : p.setup.mount_disc;
    if (d.empty()) return {};
    std::error_code ec;
    if (!fs::is_regular_file(d, ec)) {
        std::fprintf(stderr, "corvantix: disc image not found: %s\n", d.string().c_str());
        return {};
    }
    fs::path abs = host_absolute(d, ec);
    return ec ? d : abs;
}

// Launch checks, BIOS and memory. Non-zero: exit status.
int launch_checks(Program& p) {
    const unsigned seq = psx_host_player_message_seq();
    p.setup.mount_disc = resolve_disc_for_runtime(p);
    if (p.setup.mount_disc.empty()) {
        // The native kernel boots the disc's executable; without a disc there is nothing to run
        // (the ROM is never executed), so a start without one is refused in every case.
        std::fprintf(stderr, "corvantix: no disc image selected; exiting.\n");
        refuse_start("no_disc", "No disc selected", "No disc image was selected, so the game cannot start.", seq);
        return 1;
    }
    std::string mods_error;
    bool mods_ok;
    {
        HostLaunchTimingScope timing(HOST_LAUNCH_RUNTIME_COMMIT, nullptr, nullptr);
        mods_ok = mod_runtime_commit(p.setup.mount_disc, &mods_error, true);
        timing.ok = mods_ok ? 1u : 0u;
    }
    if (!mods_ok) {
        std::fprintf(stderr, "corvantix: cannot launch with selected mods: %s\n", mods_error.c_str());
        const std::string text = "The game cannot start with the selected mods.\n\n" + mods_error;
        refuse_start("mods", "Mods could not be applied", text.c_str(), psx_host_player_message_seq());
        return 1;
    }
    if (p.opt.window_title) p.setup.window_title_text = p.opt.window_title;
    if (p.opt.debug_port >= 0) p.setup.debug_server_port = static_cast<uint16_t>(p.opt.debug_port);

    std::string content_error;
    if (!required_original_disc_matches(p.setup.mount_disc, &content_error)) {
        std::fprintf(stderr, "corvantix: %s\n", content_error.c_str());
        return 1;
    }

    const fs::path bios = resolve_bios_for_runtime(fs::path(p.opt.bios_path), p.argv[0]);
    psx_cycles_reset_for_boot();
    if (!bios.empty() && bios_image_usable(bios)) {
        std::printf("corvantix runtime: loading BIOS from %s\n", bios.string().c_str());
        memory_init(bios.string().c_str());
    } else if (!bios.empty() && p.opt.bios_given) {
        std::fprintf(stderr, "corvantix: BIOS activate failed for %s\n", bios.string().c_str());
        const std::string text =
            "The PlayStation BIOS could not be made active, so the game cannot start.\n\n" + bios.string();
        refuse_start("bios_mismatch", "PlayStation BIOS could not be used", text.c_str(), psx_host_player_message_seq());
        return 1;
    } else {
        // The native kernel never runs ROM code, so a session without a BIOS file boots with an
        // empty ROM.
        std::printf("corvantix runtime: no BIOS image found (%s); native kernel boot with an empty ROM\n",
                    p.opt.bios_path);
        memory_init_image(nullptr, 0);
    }
    if (psx_bios_activate(&OpenBIOS_psx_bios_backend) != 1) {
        std::fprintf(stderr, "corvantix: BIOS activate failed for %s\n", bios.string().c_str());
        refuse_start("bios_mismatch", "PlayStation BIOS could not be used",
                     "The PlayStation BIOS could not be made active, so the game cannot start.",
                     psx_host_player_message_seq());
        return 1;
    }
    return 0;
}

// Renderer, devices and the disc mount check. Non-zero: exit status.
int init_devices(Program& p) {
    if (p.opt.renderer_request == 1 || p.opt.renderer_request == 2)
        std::printf("corvantix: %s renderer not built; using the software renderer\n",
                    p.opt.renderer_request == 1 ? "OpenGL" : "Vulkan");
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    // Port 1 is the keyboard player, port 2 empty, both analog until the input configuration
    // gives the players their devices.
    host_pads_set_player(0, PSX_PLAYER_KEYBOARD, 1);
    host_pads_set_player(1, PSX_PLAYER_NONE, 1);
    host_pads_session_start();
    spu_init();
    const std::string disc = p.setup.mount_disc.string();
    cdrom_init(disc.empty() ? nullptr : disc.c_str());
    if (!disc.empty() && !cdrom_has_disc()) {
        const std::string msg =
            "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot "
            "with an empty drive.\n\nSelected:\n" +
            disc +
            "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin directly "
            "also works.";
        const unsigned seq = psx_host_player_message_seq();
        launcher_warning("Disc Could Not Be Mounted", msg.c_str());
        refuse_start("disc_not_mounted", "Disc Could Not Be Mounted", msg.c_str(), seq);
        return 1;
    }
    return 0;
}

// Lock, cards, vblank callback and the native kernel boot. Non-zero: exit status.
int assemble_session(Program& p) {
    SessionSetup& s = p.setup;
    const std::string folder = s.state_folder.string();
    if (!p.program_disc_numbers.empty()) {
        std::error_code ec;
        fs::create_directories(s.state_folder, ec);
        const int r = psx_program_set_lock_acquire(folder.c_str());
        if (r < 0) {
            refuse_start("program_set_lock", "Memory cards unavailable",
                         "Exclusive access to this game's shared memory cards could not be established. Check the "
                         "saves folder's permissions and try again.",
                         psx_host_player_message_seq());
            return 1;
        }
        if (r == 0) {
            const unsigned seq = psx_host_player_message_seq();
            launcher_warning("Already running",
                             "Another program of this game is running from this folder. They share the same memory "
                             "cards, so only one can run at a time.\n\nClose the other one, then start this one again.");
            refuse_start("already_running", "Already running", nullptr, seq);
            return 1;
        }
    }
    const std::string c1 = s.card1_path.string(), c2 = s.card2_path.string();
    const MemcardSlotSpec cards[2] = {{c1.empty() ? nullptr : c1.c_str(), s.card_enabled[0] ? 1 : 0},
                                      {c2.empty() ? nullptr : c2.c_str(), s.card_enabled[1] ? 1 : 0}};
    memcard_init_slots(folder.c_str(), cards);
    debug_server_set_shutdown_callback(bench_exit);
    debug_server_apply_request(s.debug_server_port);
    if (s.entry_pc != 0) fntrace_set_game_range(s.entry_pc, 0);

    psx_host_frame_reset(g_headless ? 0 : 1);
    psx_telemetry_set_bench_exit(bench_exit);
    gpu_set_vblank_callback(sdl_vblank_present);
    // Sound: a headless run opens no device, but the pumps still drain the SPU every frame so a
    // capture's WAV gets the real output.
    sdl_audio_session_open(60, g_headless);

    CPUState& cpu = p.cpu;
    psx_cpu_state_init(&cpu);
    psx_icache_reset();
    std::string error;
    if (!psx_prepare_native_bios_boot(cpu, s.mount_disc.string(), error)) {
        std::fprintf(stderr, "corvantix: native kernel startup: %s\n", error.c_str());
        return 1;
    }
    psx_bios_hle_configure_native();
    psx_native_card_bind(&cpu);
    psx_idle_skip_set_hw_countdown_timing(1);
    psx_sched_save_context(&cpu, psx_sched_current_tcb(&cpu), cpu.pc);
    std::printf("corvantix: native kernel boot entry=0x%08x\n", cpu.pc);

    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[13]);
    debug_server_set_cpu(&cpu);
    psx_start_refusal_reset();
    std::printf("corvantix runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("corvantix: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    return 0;
}

void shutdown_runtime() {
    if (psx_capture_active()) psx_capture_finish();
    memcard_flush_all();
    psx_native_card_bind(nullptr);
    sdl_audio_session_close();
    gpu_set_vblank_callback(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    memory_set_sr_ptr(nullptr);
}

// A benchmark that asks to end the process leaves through the orderly shutdown.
void bench_exit() {
    shutdown_runtime();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}

// The run, the exit trace and shutdown.
int run_session(Program& p) {
    CPUState& cpu = p.cpu;
    const uint32_t r = psx_scheduler_run(&cpu);
    if (r == PSX_SCHED_LOBBY && psx_return_to_lobby_requested()) psx_clear_return_to_lobby();
    const int status = psx_host_exit_requested() ? psx_host_frame_exit_status() : 0;
    psx_host_exit_clear();

    psx_host_write_exit_trace(&cpu, "psx_cps_exit_trace.json");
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

fs::path find_game_config(const char* argv0) {
    std::error_code ec;
    const fs::path dir = exe_dir(argv0);
    const fs::path own = dir / (fs::path(argv0 ? argv0 : "").stem().string() + ".game.toml");
    if (fs::is_regular_file(own, ec)) return own;
    for (fs::path d = dir; !d.empty(); d = d.parent_path()) {
        if (fs::is_regular_file(d / "game.toml", ec)) return d / "game.toml";
        if (d.parent_path() == d) break;
    }
    return {};
}

int psx_host_program_main(int argc, char** argv) {
    g_main_argc = argc;
    g_main_argv = argv;
    static char out_buf[512], err_buf[512];
    std::setvbuf(stdout, out_buf, _IOLBF, sizeof out_buf);
    std::setvbuf(stderr, err_buf, _IOLBF, sizeof err_buf);
    std::fprintf(stderr, "corvantix: main() entered\n");
    std::fprintf(stderr, "corvantix: execution=%s identity=%s\n", "ENHANCED", build_identity().c_str());
    std::fflush(stderr);

    static Program p{argc, argv, {}, {}, {}, {}, {}, {}, {}};
    p.taken.reserve(static_cast<size_t>(argc) + 4);  // +4: settings paths stored later
    parse_command_line(argc, argv, p.opt, p.net, p.taken);
    psx_host_set_start_interactive(start_is_interactive(p.opt.launcher_forced, p.opt.launcher_suppressed));
    if (env_flag_on("PSX_HIDDEN_WINDOW")) g_hidden_window = 1;
    {
        const PsxGameModeInputs in = {std::getenv("PSX_GAME_MODE"), std::getenv("XDG_CURRENT_DESKTOP"),
                                      std::getenv("GAMESCOPE_WAYLAND_DISPLAY"), std::getenv("SteamGamepadUI"),
                                      p.opt.game_mode_override};
        const char* reason = nullptr;
        g_game_mode = psx_game_mode_detect(&in, &reason);
        if (g_game_mode) std::printf("corvantix: game mode on (%s)\n", reason);
    }
    if (p.net.enabled) std::fprintf(stderr, "corvantix: netplay is not built in this program; starting offline\n");

    if (int st = apply_game_config(p)) return st;
    apply_player_settings(p);
    if (int st = prepare_state_folder(p)) return st;
    if (int st = launch_checks(p)) return st;
    if (int st = init_devices(p)) return st;
    if (int st = assemble_session(p)) return st;
    if (psx_capture_requested() && psx_capture_begin() == 0) {
        std::fprintf(stderr, "corvantix capture: cannot start the capture\n");
        shutdown_runtime();
        return 2;
    }
    return run_session(p);
}

}  // namespace CorvantixV4
