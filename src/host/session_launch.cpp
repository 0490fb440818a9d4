// From the state folder to the machine's memory: the writable-state folder and the mods
// initialised for the game, then at the launch the disc resolved and checked, the mod plan
// committed with the session-start reset before its plugins activate, the disc the drive reads,
// and the BIOS loaded.
#include "host/session_internal.h"

#include <cstdio>
#include <string>
#include <system_error>

#include "config/settings_host_enh.h"
#include "mods/mod_package_manager.h"
#include "platform/writable_folder.h"
#include "platform/env.h"
#include "disc/cdrom_tray.h"
#include "widescreen/widescreen.h"
#include "machine/debug_server_hooks.h"
#include "host/audio_sync.h"
#include "host/bios_resolve.h"
#include "host/debug_server_hooks.h"
#include "host/launch_disc.h"
#include "host/video_live.h"
#include "host/video_options.h"
#include "disc/disc_roster.h"
#include "host/host_events.h"
#include "host/speed_control.h"
#include "mods/launch_timing.h"
#include "host/host_devices.h"
#include "base/host_paths.h"
#include "host/start_refusal.h"
#include "machine/memory.h"
#include "machine/psx_cycles.h"
#include "mods/mod_builtin_plugins.h"
#include "mods/mod_plugin_api.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_patch_sites.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "gpu/mod_texture_banks.h"
#include "state/savestate.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace session_detail {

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
        cvx::platform::make_player_folders(dir.string(), ec);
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
    savestate_set_saves_folder(s.state_folder.string().c_str());
    if (!p.config_path.empty()) arm_game_options(p);
    init_mods(p, s);
    return 0;
}

void init_mods(const Program& p, const SessionSetup& s) {
    std::string error;
    // A selection file the settings migration already named as unreadable is not said twice.
    if (!mod_runtime_initialize(exe_dir(p.argv[0]) / "mods", s.game_id, s.entry_pc, fs::path(), &error) &&
        !mod_state_unreadable_said(error))
        std::fprintf(stderr, "corvantix: mods unavailable: %s\n", error.c_str());
}

namespace {

// The session-start reset: the host's own values come back before a session's mods may take
// them again. Only what exists in this build is put back: the video pacing values (from the
// baseline taken at the first session), interpolation off, the texture filter, native-wide
// projection correction off, and the host enhancement requests. The mod plan is committed just before; its plugins activate right after.
void begin_session_mod_state(const Program& p) {
    struct Baseline {
        bool captured = false;
        int vsync = 1, frame_interpolation_fps = 0;
        bool auto_skip_fmv = false;
    };
    static Baseline b;
    // The mod runtime's long reads (a disc file read in 2 MiB steps) beat the starvation
    // watchdog's heart, whatever a session before installed.
    CorvantixV4::mod_runtime_set_progress_hook(starvation_watchdog_heartbeat);
    HostVideoSwitches& v = host_video();
    if (!b.captured) {
        b = {true, v.vsync, v.frame_interpolation_fps, v.auto_skip_fmv};
    } else {
        v.vsync = b.vsync;
        v.frame_interpolation_fps = b.frame_interpolation_fps;
        v.auto_skip_fmv = b.auto_skip_fmv;
    }
    v.frame_interpolation = false;
    v.texfilter_from_env = false;
    // What mods may own for a session starts from the host's values: audio sync off, no direct
    // pad shortcuts or claimed buttons, the draw-distance clamp off and no immediate selected.
    psx_audio_sync_set_enabled(0);
    g_direct_shortcut_allowed = 0;
    g_p1_claimed_buttons = 0;
    g_p1_claim_latched = 0;
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_begin_session(0);
    psx_mod_set_native_wide_projection_correction(0);
    // The display aspect is the host's own (4:3 unless the settings allow otherwise) until the
    // plugins that activate next choose one.
    psx_host_display_aspect_session_reset(v.aspect_num, v.aspect_den);
    // Banks stay defined across sessions; the resolver and batching belong to the plugins that
    // activate next.
    psx_mod_set_texture_bank_resolver(nullptr);
    psx_mod_set_texture_bank_batching(0);
    psx_host_enh_reset();
    host_input_session_reset();
    // The built-in plugins' requests and the debug server start from none; activation, which
    // comes next, asks again for what the plan holds.
    psx_mod_builtin_requests_reset();
    psx_speed_turbo_loads_reset(p.turbo_audio_sink ? 1 : 0);
    debug_server_request(0);
    if (const auto e = cvx::platform::env_get("PSX_LOW_LATENCY_INPUT"))
        if (const auto n = cvx::platform::parse_i32(*e, cvx::platform::NumberNotation::decimal)) v.low_latency_input = *n != 0;
    if (const auto e = cvx::platform::env_get("PSX_VSYNC"))
        if (const auto n = cvx::platform::parse_i32(*e, cvx::platform::NumberNotation::decimal)) v.vsync = *n;
}

}  // namespace

// Launch checks, BIOS and memory. Non-zero: exit status.
int launch_checks(Program& p) {
    const unsigned seq = psx_host_player_message_seq();
    // A disc named for this start (the launcher's PLAY, or --disc) is checked as the game the
    // start takes it for: the game.toml is decided for it first, then the disc against that game.
    if (p.opt.disc_path && *p.opt.disc_path) {
        const fs::path named = normalize_disc_path_for_launch(fs::path(p.opt.disc_path));
        std::error_code ec;
        if (fs::exists(named, ec)) {
            p.setup.mount_disc = named;
            if (int st = check_config_against_chosen_disc(p)) return st;
        }
    }
    p.setup.mount_disc = resolve_disc_for_runtime(p.setup.mount_disc, p.opt.disc_path,
                                                  disc_serial_of_game_id(p.setup.game_id), p.argv[0],
                                                  p.setup.game_name);
    if (p.setup.mount_disc.empty() && !wrong_disc_sentence().empty()) {
        refuse_start("wrong_disc", "Disc verification failed", wrong_disc_sentence().c_str(), seq);
        return 1;
    }
    if (p.setup.mount_disc.empty()) {
        // The native kernel boots the disc's executable; without a disc there is nothing to run
        // (the ROM is never executed), so a start without one is refused in every case.
        std::fprintf(stderr, "corvantix: no disc image selected; exiting.\n");
        refuse_start("no_disc", "No disc selected", "No disc image was selected, so the game cannot start.", seq);
        return 1;
    }
    if (int st = check_config_against_chosen_disc(p)) return st;
    std::string mods_error;
    bool mods_ok;
    {
        HostLaunchTimingScope timing(HOST_LAUNCH_RUNTIME_COMMIT, nullptr, nullptr);
        mods_ok = mod_runtime_commit(p.setup.mount_disc, &mods_error, true);
        timing.ok = mods_ok ? 1u : 0u;
    }
    if (!mods_ok && mods_error.rfind(kDiscImageDamaged, 0) == 0) {
        // Measuring the disc for the mods is where a damaged image is first read through: the
        // disc is what the player is told about, whether or not any mod is selected.
        std::fprintf(stderr, "corvantix: %s\n", mods_error.c_str());
        refuse_start("disc_not_mounted", "Disc Could Not Be Mounted", mods_error.c_str(), psx_host_player_message_seq());
        return 1;
    }
    if (!mods_ok) {
        std::fprintf(stderr, "corvantix: cannot launch with selected mods: %s\n", mods_error.c_str());
        const std::string text = "The game cannot start with the selected mods.\n\n" + mods_error;
        refuse_start("mods", "Mods could not be applied", text.c_str(), psx_host_player_message_seq());
        return 1;
    }
    begin_session_mod_state(p);
    psx_mod_set_hd_replacements_drawn(
        renderer_draws_opengl(session_renderer(p), g_headless != 0, g_headless_opengl != 0) ? 1 : 0);
    // The plan's plugins arm now (their activation may change the disc view), before the
    // session's disc is final and the drive reads the disc under the plan.
    if (!mod_runtime_activate_plugins(&mods_error)) {
        std::fprintf(stderr, "corvantix: %s\n", mods_error.c_str());
        return 1;
    }
    apply_host_enhancement_requests(p);
    // The session's buffer target is what audio sync answers for it (a mod may have switched
    // sync on; while it is off, the session's own value).
    p.setup.audio_buffer_ms = psx_audio_sync_target(p.setup.audio_buffer_ms);
    // Load acceleration is the player's choice through the Fast Loading mod; a title whose
    // loads break when sped up opts out in its game.toml.
    psx_speed_apply_mod_load_acceleration(g_mod_load_wall_multiplier, g_mod_load_release_frames,
                                          p.fast_loading_optout ? 1 : 0);
    if (p.opt.window_title) p.setup.window_title_text = p.opt.window_title;
    if (p.opt.debug_port >= 0) p.setup.debug_server_port = static_cast<uint16_t>(p.opt.debug_port);

    std::string content_error;
    if (!required_original_disc_matches(p.setup.mount_disc, &content_error)) {
        std::fprintf(stderr, "corvantix: %s\n", content_error.c_str());
        return 1;
    }
    // The disc in the drive, as the mod runtime's file reads (the kernel's LoadExec among them)
    // ask for it: the roster's selected disc, else the session's own disc. The runtime maps the
    // stock disc to a derived one itself.
    static std::string s_session_disc;
    s_session_disc = p.setup.mount_disc.string();
    mod_runtime_set_mounted_disc_resolver(
        [] {
            const char* roster = cdrom_disc_roster_path(cdrom_disc_selected());
            return roster ? roster : s_session_disc.c_str();
        },
        cdrom_disc_selected);
    // A derived disc is what the session boots from here on; the stock disc was checked above.
    if (!mod_runtime_effective_disc_path().empty()) p.setup.mount_disc = mod_runtime_effective_disc_path();
    mod_runtime_enable_disc_patches();

    const unsigned bios_seq = psx_host_player_message_seq();
    const fs::path bios = resolve_bios_for_runtime(p.opt.bios_path, p.argv[0], p.opt.bios_given);
    if (bios.empty() && !bios_runtime_builtin_without_image()) {
        std::fprintf(stderr, "corvantix: no BIOS selected; exiting.\n");
        refuse_start(psx_bios_has_selectable() ? "no_bios" : "setup_program", "No PlayStation BIOS selected",
                     "No PlayStation BIOS was selected, so the game cannot start.", bios_seq);
        return 1;
    }
    psx_cycles_reset_for_boot();
    if (!bios.empty()) {
        std::printf("corvantix runtime: loading BIOS from %s\n", bios.string().c_str());
        // The second identification of the same file activates the same backend again.
        const unsigned seq = psx_host_player_message_seq();
        if (!validate_bios_for_launch(bios)) {
            std::fprintf(stderr, "corvantix: BIOS activate failed for %s\n", bios.string().c_str());
            const std::string text =
                "The PlayStation BIOS could not be made active, so the game cannot start.\n\n" + bios.string();
            refuse_start("bios_mismatch", "PlayStation BIOS could not be used", text.c_str(), seq);
            return 1;
        }
        memory_init(bios.string().c_str());
        p.bios_file = bios.string();
    } else {
        // The native kernel never runs ROM code, so the built-in backend boots with an empty ROM.
        std::printf("corvantix runtime: no BIOS image found (%s); native kernel boot with an empty ROM\n",
                    p.opt.bios_given ? p.opt.bios_path : "built-in BIOS");
        memory_init_image(nullptr, 0);
    }
    return 0;
}

}  // namespace session_detail

}  // namespace CorvantixV4
