#include "host/session.h"
#include "host/runtime_menu_host.h"
#include "host/ovl_look_sink.h"
#include "host/fmv_config.h"
#include "host/launcher_settings_provider.h"
#include "host/launcher_handoff.h"
#include "host/netplay_admission.h"
#include "netplay/netplay_config.h"
#include "host/regional.h"
#include "host/fast_forward.h"
#include "osd/host_osd.h"
#include "present/text_xlate.h"
#include "gte/pgxp_session.h"
#include "host/psx_sdl_audio.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>
#include <system_error>

#include "config/game_config.h"
#include "config/game_options.h"
#include "core/game_options_ram.h"
#include "config/settings_host_enh.h"
#include "config/settings_legacy_migration.h"
#include "platform/env.h"
#include "platform/sdl_video.h"
#include "spu/spu_shadow.h"
#include "disc/cdrom_tray.h"
#include "disc/disc_identity.h"
#include "disc/disc_path.h"
#include "gte/ws_gte_notes.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_startup.h"
#include "host/ws_refresh.h"
#include "gpu/gpu_render.h"
#include "gte/gte_controls.h"
#include "machine/cycle_scale.h"
#include "machine/host_wait.h"
#include "machine/load_accel.h"
#include "sio/sio_pad.h"
#include "config/user_settings.h"
#include "machine/cpu_state.h"
#include "core/fntrace.h"
#include "core/interp/interp.h"

#include "host/debug_server_hooks.h"
#include "machine/host_profiler.h"
#include "host/runtime_perf_log.h"
#include "machine/crash_trace.h"
#include "machine/debug_server_hooks.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_draw_cost.h"
#include "gpu/gpu_vblank.h"
#include "host/audio_sync.h"
#include "host/bios_resolve.h"
#include "host/boot_timing.h"
#include "host/capture.h"
#include "host/launch_disc.h"
#include "host/video_live.h"
#include "host/video_options.h"
#include "host/video_resolution.h"
#include "gl/gl_renderer.h"
#include "netplay/netplay_state.h"
#include "gl/present_cadence.h"
#include "host/cmdline.h"
#include "disc/disc_roster.h"
#include "host/game_mode.h"
#include "host/game_window.h"
#include "host/signal_exit.h"
#include "disc/disc_boot_identity.h"
#include "base/hash_crc32.h"
#include "host/host_events.h"
#include "host/speed_control.h"
#include "gl/present_shot.h"
#include "present/render_pass.h"
#include "gl/sw_present.h"
#include "mods/launch_timing.h"
#include "host/pad_hotkeys.h"
#include "host/host_devices.h"
#include "host/pad_sampling.h"
#include "host/exit_trace.h"
#include "host/host_frame.h"
#include "base/host_paths.h"
#include "host/program_lock.h"
#include "host/replay_host.h"
#include "host/runtime_files.h"
#include "host/game_disc_match.h"
#include "host/game_entry_wait.h"
#include "platform/printable_text.h"
#include "host/session_staging.h"
#include "host/start_refusal.h"
#include "host/telemetry.h"
#include "kernel/bios_hle.h"
#include "machine/bios_registry.h"
#include "machine/dirty_ram.h"
#include "dma/dma.h"
#include "machine/guest_threads.h"
#include "machine/idle_skip.h"
#include "machine/interrupts.h"
#include "machine/memory.h"
#include "kernel/native_bios_boot.h"
#include "kernel/native_bios_services.h"
#include "machine/psx_cycles.h"
#include "machine/psx_icache.h"
#include "machine/scheduler.h"
#include "machine/timers.h"
#include "mdec/mdec.h"
#include "mods/mod_builtin_plugins.h"
#include "mods/mod_disc_view.h"
#include "mods/mod_patch_sites.h"
#include "mods/mod_plan_memory.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_netplay.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "gpu/mod_texture_banks.h"
#include "state/savestate.h"
#include "sio/memcard.h"
#include "host/host_pause.h"
#include "host/host_pause_loops.h"
#include "sio/sio.h"
#include "spu/spu.h"
#include "base/hash_sha256.h"
#include "state/replay_frontend.h"
#include "state/replay_session.h"
#include "state/selfcheck.h"
#include "state/session_states.h"
#include "overlay/autocompile.h"
#include "overlay/codegen_host.h"
#include "overlay/overlay_autocapture.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_worker.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace {

// SIGINT/SIGTERM with a window open: the window's quit rule ends the run in order.

// Every runtime file is found beside the running executable, however it was started.
fs::path exe_dir(const char* argv0) { return exe_dir_from_argv(argv0); }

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

// Set from [runtime] overlay_cache by the game configuration.
bool s_overlay_worker_wanted = false;
cvx::overlay::OverlayWorkerInputs s_overlay_worker_inputs;

struct Program {
    int argc;
    char** argv;
    StartOptions opt;
    NetplayOptions net;
    TakenValues taken;
    SessionSetup setup;
    fs::path config_path;  // empty: no game configuration in use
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
    fs::path config_checked_disc;  // the disc the game configuration was checked against
    std::string config_note;       // what the start says of the configuration and the disc, on screen too
};

// The guest cycle scale's RAM predicates read guest RAM through this: `size` bytes little-endian
// at the physical address, wrapped to the RAM size; 0 before RAM exists.
uint32_t gcs_gate_read_ram(uint32_t addr, uint32_t size, uint32_t, void*) {
    if (!g_psx_ram || !g_psx_ram_size) return 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < size && i < 4; ++i) v |= uint32_t(g_psx_ram[(addr + i) % g_psx_ram_size]) << (8 * i);
    return v;
}

// The title's picture, timing and input defaults become the session's video switches.
void apply_title_video_defaults(const RuntimeConfig& rt) {
    HostVideoSwitches& v = host_video();
    v.scale = v.title_scale = rt.supersampling;
    v.depth24_trailing_margin = rt.depth24_trailing_margin;
    v.internal_res = v.title_internal_res = rt.internal_resolution;
    v.dynres = v.title_dynres = rt.dynamic_resolution || rt.internal_resolution == -2;
    v.dynres_min = v.title_dynres_min = rt.dynamic_resolution_min;
    v.ref_lines = rt.resolution_reference_lines;
    v.match_max_lines = rt.match_display_max_lines;
    v.ss_disable_at_lines = rt.supersample_disable_at_lines;
    if (rt.window_width > 0) v.win_w = rt.window_width;
    v.aa = rt.antialiasing;
    v.post_aa = rt.antialiasing_mode;
    v.bloom = rt.bloom;
    v.post_shader = rt.post_shader.string();
    v.ss_milli = v.title_ss_milli = rt.supersample_milli;
    v.texfilter = rt.texture_filtering;
    v.fmv_filter = rt.fmv_filter;
    v.renderer = rt.renderer;
    v.geometry_correction = rt.geometry_correction;
    v.perspective_texturing = rt.perspective_texturing;
    v.pgxp_cpu_mode = rt.pgxp_cpu_mode;
    v.pgxp_tolerance = rt.pgxp_tolerance;
    v.pgxp_tolerance_set = rt.has_pgxp_tolerance != 0;
    v.pgxp_position_fallback = rt.pgxp_position_fallback;
    v.pgxp_position_fallback_set = rt.has_pgxp_position_fallback != 0;
    v.pgxp_preserve_projection = rt.pgxp_preserve_projection;
    v.pgxp_mod_only = rt.pgxp_mod_only;
    v.pgxp_depth_buffer = rt.pgxp_depth_buffer;
    v.pgxp_color_correction = rt.pgxp_color_correction;
    v.pgxp_seam = rt.pgxp_seam;
    v.pgxp_depth_threshold = static_cast<float>(rt.pgxp_depth_threshold);
    v.fmv_chroma = rt.fmv_chroma_smoothing;
    v.texture_lod = rt.texture_lod;
    v.aniso = rt.anisotropic_filtering;
    v.accurate_blending = rt.accurate_blending;
    v.dithering = rt.dithering;
    v.scanline_strength = static_cast<float>(std::clamp(rt.scanline_strength, 0.0, 1.0));
    v.screen = rt.crt_filter;
    v.scanlines = rt.scanlines;
    v.aspect_num = rt.aspect_ratio_w;
    v.aspect_den = rt.aspect_ratio_h;
    v.low_latency_input = rt.low_latency_input;
    v.texture_window_batching = rt.texture_window_batching;
    v.render_thread = rt.render_thread;
    v.present_thread = rt.present_thread;
    v.frame_generation_method = rt.frame_generation_method;
    v.vsync = rt.vsync;
    v.frame_interpolation_fps = rt.frame_interpolation_fps;
    v.auto_skip_fmv = rt.auto_skip_fmv;
    // The title's frame generation and interpolation values are never used.
    v.frame_generation = false;
    v.frame_interpolation = false;
}

void say_refused_configs(const std::vector<std::string>& refused) {
    for (const std::string& r : refused)
        std::fprintf(stderr, "corvantix: configuration not taken from %s: another user could have put it there\n",
                     cvx::platform::printable_text(r).c_str());
}

// The disc this start boots when it is known before any launcher runs: the command line's, else,
// when the configuration names no disc of its own and no launcher may choose another, the one
// remembered in disc.cfg. A disc chosen later is checked at the launch.
fs::path disc_known_at_start(const Program& p, const GameConfig& cfg) {
    if (p.opt.disc_path && *p.opt.disc_path) return normalize_disc_path_for_launch(fs::path(p.opt.disc_path));
    if (!cfg.discs.empty() || psx_host_start_interactive()) return {};
    const fs::path stored = read_cached_path(p.argv[0], "disc.cfg");
    return stored.empty() ? fs::path() : resolve_persisted_disc_path(stored, exe_dir_from_argv(p.argv[0]));
}

// Whether the configuration describes `disc`; says in one line why not.
bool config_matches_disc(Program& p, const GameConfig& cfg, const fs::path& disc) {
    p.config_checked_disc = disc;
    const GameDiscMatch m = game_config_matches_disc(cfg, disc);
    char line[768];
    if (!m.matches) {
        std::snprintf(line, sizeof line, "%s is not this disc's configuration (%s); starting without it",
                      p.config_path.filename().string().c_str(), m.why.c_str());
        std::printf("corvantix: %s (%s)\n", line, cvx::platform::printable_text(p.config_path.string()).c_str());
        p.config_note = line;
        return false;
    }
    return true;
}

bool config_describes_start_disc(Program& p, const GameConfig& cfg) {
    const fs::path disc = disc_known_at_start(p, cfg);
    std::error_code ec;
    if (disc.empty() || !fs::exists(disc, ec)) return true;
    if (config_matches_disc(p, cfg, disc)) return true;
    p.config_path.clear();
    return false;
}

// Finds, loads and applies game.toml. Non-zero: the exit status of a refused start.
int apply_game_config(Program& p) {
    if (p.opt.game_config_path) {
        fs::path given(p.opt.game_config_path);
        p.config_path = given;
        if (!host_path_is_absolute(given)) {
            // A relative name is looked for as game.toml is: beside the program or above it,
            // never in a folder another user may write.
            std::vector<std::string> refused;
            const fs::path found = find_trusted_config_upward(exe_dir_from_argv(p.argv[0]), given, &refused);
            say_refused_configs(refused);
            if (!found.empty()) p.config_path = found;
        }
    } else if (!regional::profiles.empty()) {
        // An edition of a regional install reads the configuration beside its own executable.
        p.config_path = regional::self.parent_path() / "game.toml";
        std::error_code ec;
        if (!fs::is_regular_file(p.config_path, ec)) {
            std::fprintf(stderr, "Missing regional backend game.toml\n");
            std::fprintf(stderr,
                         "corvantix: looked for %s: each edition of a regional install needs its own game.toml "
                         "beside its executable\n",
                         p.config_path.string().c_str());
            return 1;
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
    if (!config_describes_start_disc(p, cfg)) return 0;
    for (const std::string& line : cfg.ignored_values) std::fprintf(stderr, "corvantix: game.toml %s\n", line.c_str());
    SessionSetup& s = p.setup;
    bios_set_openbios_allowed(cfg.runtime.openbios);
    bios_set_picker_game_name(cfg.name);
    s.game_name = cfg.name;
    s.game_id = cfg.id;
    s.game_region = cfg.region;
    s.offline_pad_count = std::clamp(cfg.players, 1, 2);
    p.game_players = cfg.players;
    const RuntimeConfig& rt = cfg.runtime;
    host_fmv_config_note(p.config_path.string().c_str(), rt.auto_skip_fmv ? 1 : 0, rt.fmv_skip_total_table,
                         rt.fmv_skip_movie_id, static_cast<int>(rt.fmv_skip_no_xa_hold));
    if (rt.has_multitap) s.multitap = rt.multitap;
    s.has_expected_crc = cfg.has_disc_crc;
    s.expected_crc = cfg.disc_crc;
    required_disc_sha256() = cfg.required_disc_sha256;
    required_disc_fps() = cfg.required_disc_fps;
    p.program_disc_numbers = cfg.program_discs;
    DiscSetTables& set = disc_set_tables();
    set.roster = cfg.discs;
    set.serials = cfg.disc_serials;
    set.program_discs = cfg.program_discs;
    s.program_discs = disc_roster_program_subset(cfg.discs, cfg.program_discs);
    if (!cfg.program_discs.empty())
        std::printf("corvantix: program of a %zu-disc set; this build boots %zu of them (first: set disc %d)\n",
                    cfg.discs.size(), s.program_discs.size(), cfg.program_discs.front());
    if (!s.program_discs.empty()) s.mount_disc = s.program_discs.front();
    if (rt.has_memcard_dir) s.state_folder = rt.memcard_dir;
    p.fast_loading_optout = rt.fast_loading_optout;
    set_user_settings_install_root(cfg.project_root);
    if (rt.has_window_title) s.window_title_text = rt.window_title;
    if (rt.has_debug_port) s.debug_server_port = rt.debug_port;
    s.offer_frame_interpolation = rt.offer_frame_interpolation;
    s.offer_render_pipeline = rt.offer_render_pipeline;
    // No text translation layer in this build: the language is kept for the session.
    s.language = rt.language;
    for (const auto& l : rt.languages) s.language_options.emplace_back(l.code, l.label);
    for (const auto& w : rt.warm_cd_routes) s.warm_cd_routes.push_back({w.arm_lba, w.lbas, w.instant_max_per_frame});
    if (rt.has_disc_speed) s.disc_speed = rt.disc_speed;
    if (rt.has_instant_max_per_frame) s.instant_max_per_frame = rt.instant_max_per_frame;

    if (rt.has_turbo_loads || rt.has_offer_turbo_loads) {
        const bool both = rt.has_turbo_loads && rt.has_offer_turbo_loads;
        std::printf("corvantix: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
                    "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    rt.has_turbo_loads ? "turbo_loads" : "", both ? " / " : "",
                    rt.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    }
    if (rt.turbo_audio_sink) {
        p.turbo_audio_sink = true;
        std::printf("corvantix: turbo_audio_sink enabled (opt-in)\n");
    }

    const auto idle = cvx::platform::env_get("PSX_IDLE_SKIP");
    psx_idle_skip_set_enabled(idle ? cvx::platform::flag_on_if_one_value(idle->c_str()) : rt.idle_skip);
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    const auto idle_ext = cvx::platform::env_get("PSX_IDLE_SKIP_EXT");
    g_idle_skip_ext = idle_ext ? cvx::platform::flag_on_if_one_value(idle_ext->c_str()) : rt.idle_skip_store_counters;
    psx_idle_skip_set_store_counter_sites(rt.idle_skip_store_counter_sites.data(),
                                          static_cast<int32_t>(rt.idle_skip_store_counter_sites.size()));
    psx_build_idle_wait_configure();
    std::printf("corvantix: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                idle ? " (environment override)" : "");
    if (g_idle_skip_enabled && g_idle_skip_ext)
        std::printf("corvantix: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    idle_ext ? " (environment override)" : "", rt.idle_skip_store_counter_sites.size(),
                    rt.idle_skip_store_counter_sites.empty() ? " -- none listed, so nothing is skipped" : "");
    psx_precise_slice_init_from_env();
    for (uint32_t a : cfg.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(a);
    for (uint32_t a : cfg.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(a);

    apply_title_video_defaults(rt);
    p.fov_scale = psx_projection_scale_load_config(p.config_path.string().c_str());

    psx_guest_cycle_scale_set_gated(rt.guest_cycle_scale_gated ? 1 : 0);
    const auto batch = cvx::platform::env_get("PSX_GCS_BATCH");
    g_psx_gcs_batch = batch ? cvx::platform::flag_on_if_one_value(batch->c_str()) : rt.guest_cycle_scale_batch;
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const GuestCycleScaleGate& g : rt.guest_cycle_scale_gate)
        psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value);
    psx_guest_cycle_scale_set(static_cast<uint32_t>(std::max(rt.guest_cycle_scale, 1)));
    if (const auto e = cvx::platform::env_get("PSX_GUEST_CYCLE_SCALE")) {
        const auto n = cvx::platform::parse_u32(*e, cvx::platform::NumberNotation::decimal);
        if (n && *n >= 1) psx_guest_cycle_scale_set(*n);
    }
    if (psx_guest_cycle_scale_config() != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     psx_guest_cycle_scale_config(), rt.guest_cycle_scale_gate.empty() ? "" : ", RAM gate",
                     rt.guest_cycle_scale_gated ? ", mod gate" : "", psx_guest_cycle_scale_config());
    // The interpreter's pre-decoded runs charge their cycles unscaled, so a scale keeps them off
    // while it is in force: the player learns the price of the setting at the start.
    if (psx_guest_cycle_scale_config() != 1)
        std::fprintf(stderr,
                     "corvantix: [timing] guest_cycle_scale %u turns the interpreter's fast path off while it is in "
                     "force: the game's code runs several times slower\n",
                     psx_guest_cycle_scale_config());
    // Site tables go to their owners: the widescreen layer takes its options and cull sites, the
    // dome sites reach the GTE, and the draw-distance and immediate-patch sites reach the mod
    // hooks the interpreter consults.
    {
        const size_t ws_sites = widescreen_apply_game_config(cfg);
        const bool native_wide = widescreen_title_allows_native_wide(cfg, ws_sites);
        host_ws_set_title(native_wide, cfg.hud_sprt_squash, cfg.sprite_anchor_addr);
        std::printf("corvantix: widescreen layer configured from game.toml (native wide %s, full 2D %s, GTE game mode "
                    "%s, %zu cull site(s))\n",
                    native_wide ? "allowed" : (cfg.native_wide_given ? "off" : "off: no native_wide, no cull sites"), cfg.full_2d ? "on" : "off", cfg.gte_game_mode ? "on" : "off",
                    ws_sites);
        host_ws_reset();
        gte_ws_configure_dome_sites(cfg.dome_call_sites.data(), static_cast<int>(cfg.dome_call_sites.size()));
        const int clamps = mod_install_draw_distance_clamps(cfg.draw_distance_clamps);
        const int imms = mod_install_immediate_sites(cfg.mod_immediate_sites);
        if (ws_sites || clamps || imms || !cfg.dome_call_sites.empty())
            std::printf("corvantix: site tables: %zu widescreen, %zu dome, %d draw-distance clamp, %d immediate patch\n",
                        ws_sites, cfg.dome_call_sites.size(), clamps, imms);
    }

    if (rt.has_pad_modes) {
        s.port_mode[0] = rt.p1_mode;
        s.port_mode[1] = rt.p2_mode;
    }
    if (rt.has_p1_device) s.port_sources[0] = rt.p1_device;
    if (rt.has_p2_device) s.port_sources[1] = rt.p2_device;
    s.title_port_mode[0] = s.port_mode[0];
    s.title_port_mode[1] = s.port_mode[1];
    s.controller_mode_locked = rt.lock_mode;
    s.controller_device_locked = rt.lock_device;
    if (rt.has_deadzone) {
        s.stick_deadzone = rt.deadzone;
        s.port_deadzone[0] = s.port_deadzone[1] = rt.deadzone;
    }
    if (rt.has_anti_deadzone) controller_anti_deadzone = std::clamp(rt.anti_deadzone, 0, 32767);
    if (rt.has_multitap_port) sio_set_multitap_port(rt.multitap_port == 2 ? 1 : 0);
    if (rt.has_multitap_analog) {
        s.multitap_analog = rt.multitap_analog;
        sio_set_multitap_analog(rt.multitap_analog ? 1 : 0);
    } else {
        s.multitap_analog = true;
    }
    sio_set_legacy_cfg(rt.legacy_pad_config ? 1 : 0);
    s.audio_buffer_ms = rt.buffer_ms;
    p.audio_spu_hq = rt.spu_hq;
    g_jogcon_ffb_invert = rt.experimental_jogcon_force_feedback_invert ? 1 : 0;
    g_jogcon_ffb = rt.experimental_jogcon_force_feedback ? 1 : 0;
    if (g_jogcon_ffb)
        std::printf("corvantix: EXPERIMENTAL JogCon force feedback on by the title's default (wheels only; the player "
                    "setting overrides)\n");
    apply_title_pad_shortcuts(rt.select_shortcuts, rt.direct_shortcut, rt.direct_shortcut_button);

    s.fast_boot = rt.fast_boot;
    s.bios_hle = rt.bios_hle;
    s.bios_hle_keep_intro = rt.bios_hle_keep_intro;
    s.exe_path_text = cfg.exe.string();
    psx_hle_scheduler_set_default(rt.hle_scheduler ? 1 : 0);
    mod_runtime_set_hide_hidden_features(rt.hide_hidden_mod_features);

    s.load_address = cfg.load_address;
    s.entry_pc = cfg.entry_pc;
    dirty_ram_configure_layout(cfg.load_address, cfg.text_size,
                               rt.has_overlay_region_floor ? &rt.overlay_region_floor : nullptr);
    dirty_ram_pin_layout();
    std::printf("corvantix: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
    s.overlay_cache_enabled = rt.overlay_cache;
    s_overlay_worker_wanted = rt.overlay_cache;
    if (rt.overlay_cache) {
        cvx::overlay::OverlayWorkerInputs& w = s_overlay_worker_inputs;
        w.exe_dir = exe_dir(p.argv[0]);
        w.project_root = cfg.project_root;
        // The shard cache's game folder: without an id it would be an empty path component.
        w.serial = cfg.id.empty() ? "game" : cfg.id;
        w.history_enabled = rt.overlay_capture_history;
        w.history_folder = rt.overlay_capture_persist_dir;
        w.config_hash = overlay_codegen_config_hash(cfg);
        w.native_block = rt.overlay_native_block;
        w.backend = rt.overlay_backend;
        w.game_config_arg = p.opt.game_config_path ? p.opt.game_config_path : "";
        w.gcc_command = rt.overlay_autocompile_cmd;
        w.tcc_command = rt.overlay_autocompile_cmd_tcc;
    }
    std::printf("corvantix: loaded game config %s (%s, %s)\n", p.config_path.string().c_str(), cfg.name.c_str(),
                cfg.id.c_str());
    return 0;
}

// The player's catalogue values become the host enhancement requests (latched at the session
// start); the two that are session values are taken here.
void apply_extra_player_settings(const UserSettings& us, SessionSetup& st) {
    bool keep_intro = st.bios_hle_keep_intro;
    int buffer_ms = st.audio_buffer_ms;
    CorvantixV4::apply_extra_player_settings(us, keep_intro, buffer_ms);
    st.bios_hle_keep_intro = keep_intro;
    st.audio_buffer_ms = buffer_ms;
}

// The latched requests reach the switches of what this build draws and mixes: the screen model
// and scanlines, the image filters, the post effects, and the high-quality SPU mix. Groups the player never set
// leave the title's values.
void apply_host_enhancement_requests(Program& p) {
    PsxHostEnhRequests r;
    psx_host_enh_requests(&r);
    HostVideoSwitches& v = host_video();
    if (r.screen_set) {
        if (r.screen_kind >= 0) v.screen = r.screen_kind;
        if (r.scanlines >= 0) v.scanlines = r.scanlines != 0;
        v.scanline_strength = static_cast<float>(std::clamp(r.scanline_strength, 0, 100)) / 100.0f;
    }
    if (r.image_set) {
        if (r.smooth_scaling >= 0) v.aa = r.smooth_scaling != 0;
        if (r.texture_filter >= 0 && !v.texfilter_from_env) v.texfilter = r.texture_filter;
        if (r.fmv_filter >= 0) v.fmv_filter = r.fmv_filter;
        if (r.dithering >= 0) v.dithering = r.dithering;
    }
    if (r.post_set) {
        if (r.post_aa >= 0) v.post_aa = r.post_aa;
        if (r.bloom == 0) v.bloom = 0.0f;
        if (r.bloom == 1) v.bloom = static_cast<float>(r.bloom_strength) / 100.0f;
        if (r.post_shader_set == 1) v.post_shader = r.post_shader;
        if (r.post_shader_set == 0) v.post_shader.clear();
    }
    if (r.spu_hq == 1) p.audio_spu_hq = true;
    if (r.spu_hq == 2) p.audio_spu_hq = false;
}

// What follows the player's values whether or not the file could be read: the pad-mode lock,
// the values mods own, and the environment overrides.
void apply_player_tail(Program& p) {
    SessionSetup& st = p.setup;
    HostVideoSwitches& v = host_video();
    st.offline_pad_count = std::clamp(st.offline_pad_count, 1, 2);
    if (st.controller_mode_locked) {
        st.port_mode[0] = st.title_port_mode[0];
        st.port_mode[1] = st.title_port_mode[1];
        if (st.port_mode[0] == 2 && st.port_mode[1] == 2) {
            sio_set_multitap_analog(0);
            st.multitap_analog = false;
        }
    }
    if (v.auto_skip_fmv) {
        std::printf("corvantix: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        v.auto_skip_fmv = false;
    }
    if (v.frame_interpolation || v.frame_interpolation_fps != 0) {
        std::printf("corvantix: Legacy frame interpolation is retired; ignoring the legacy Settings value\n");
        v.frame_interpolation = false;
        v.frame_interpolation_fps = 0;
    }
    if (v.aspect_num * 3 != v.aspect_den * 4) {
        std::printf("corvantix: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n", v.aspect_num,
                    v.aspect_den);
        v.aspect_num = 4;
        v.aspect_den = 3;
    }
    if (const auto e = cvx::platform::env_get("PSX_LOW_LATENCY_INPUT"))
        if (const auto n = cvx::platform::parse_i32(*e, cvx::platform::NumberNotation::decimal)) v.low_latency_input = *n != 0;
    if (const auto e = cvx::platform::env_get("PSX_VSYNC"))
        if (const auto n = cvx::platform::parse_i32(*e, cvx::platform::NumberNotation::decimal)) v.vsync = *n;
}

// Reads settings.toml beside the executable and lays the player's choices over the title's.
void apply_player_settings(Program& p) {
    const fs::path path = exe_dir(p.argv[0]) / "settings.toml";
    {
        // Choices earlier builds kept as built-in mod selections move into settings.toml once.
        std::string error;
        if (!preserve_legacy_player_settings(path, &error))
            std::fprintf(stderr, "corvantix: legacy player settings were not preserved: %s\n", error.c_str());
    }
    const UserSettings us = load_user_settings(path);
    for (const std::string& refused : us.refused_values)
        std::fprintf(stderr, "corvantix: settings.toml %s\n", refused.c_str());
    if (const char* ff = std::getenv("PSX_FAST_FORWARD_SPEED")) {
        double speed = 0;
        if (fast_forward_env_speed(ff, &speed) < 0)
            std::fprintf(stderr,
                         "corvantix: PSX_FAST_FORWARD_SPEED=%s is not a speed from 1 to 16 (or max); the player's "
                         "speed is used\n",
                         ff);
    }
    apply_extra_player_settings(us, p.setup);
    if (us.parse_failed) {
        std::string title, text;
        set_aside_broken_user_settings(path, &title, &text, us.parse_error);
        // Said in the launcher's status line when it opens, else in a box once start-up knows.
        launcher_warning_defer(title.c_str(), text.c_str());
        apply_player_tail(p);  // the record holds the defaults: nothing of it is applied
        return;
    }
    HostVideoSwitches& v = host_video();
    SessionSetup& st = p.setup;
    // Whether this start may show message boxes, now that the player's skip_launcher is known.
    st.skip_launcher = us.has_skip_launcher && us.skip_launcher;
    psx_host_set_start_interactive(
        start_is_interactive(p.opt.launcher_forced, p.opt.launcher_suppressed, st.skip_launcher));
    if (us.has_volume) {
        p.volume = us.volume;
        host_volume_set(us.volume);
    }
    p.settings_named_renderer = us.has_renderer;
    if (us.has_renderer) {
        if (us.renderer == 2) {
            v.renderer = 1;
            std::printf("corvantix: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                        "using OpenGL.\n");
        } else {
            v.renderer = us.renderer;
        }
    }
    if (us.has_window_width) v.win_w = us.window_width;
    if (us.has_fov_scale) {
        if (std::isfinite(us.fov_scale) && us.fov_scale > 0.0 && us.fov_scale <= 8.0) p.fov_scale = us.fov_scale;
        else std::fprintf(stderr, "corvantix: settings.toml [video] fov_scale %g ignored (must be > 0 and <= 8)\n",
                          us.fov_scale);
    }
    if (const char* e = std::getenv("PSX_GTE_FOV_SCALE")) {
        // The variable wins over the file; the geometry layer reads the value at session start.
        char* end = nullptr;
        errno = 0;
        const double f = std::strtod(e, &end);
        bool ok = end != e && errno == 0 && std::isfinite(f) && f > 0.0 && f <= 8.0;
        while (ok && end && *end) ok = std::isspace(static_cast<unsigned char>(*end++)) != 0;
        if (ok) p.fov_scale = f;
        else std::fprintf(stderr, "corvantix: PSX_GTE_FOV_SCALE=\"%s\" ignored (must be a number > 0 and <= 8)\n", e);
    }
    if (us.has_auto_skip_fmv) v.auto_skip_fmv = us.auto_skip_fmv;
    if (us.has_turbo_loads && us.turbo_loads)
        std::printf("corvantix: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the "
                    "\"Fast Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
    if (us.legacy_boot_keys_dropped) {
        std::printf("corvantix: settings.toml holds fast_boot/bios_hle lines that an earlier launcher wrote by itself; "
                    "they are ignored and the game's own values are used. The lines are dropped on the next settings "
                    "save. To choose a value yourself, add the line again after that save.\n");
    } else {
        if (us.has_fast_boot) st.fast_boot = us.fast_boot;
        if (us.has_bios_hle) st.bios_hle = us.bios_hle;
    }
    // No window in this build: fullscreen is kept for the session.
    if (us.has_fullscreen) p.fullscreen = us.fullscreen;
    if (us.has_aspect_ratio) {
        v.aspect_num = us.aspect_ratio_num;
        v.aspect_den = us.aspect_ratio_den;
    }
    if (us.has_bios_path && !us.bios_path.empty() && !p.opt.bios_given) {
        p.taken.push_back(anchor_on_exe_dir(p.argv[0], us.bios_path).string());
        p.opt.bios_path = p.taken.back().c_str();
        p.opt.bios_given = true;
    }
    if (us.has_disc_path && !us.disc_path.empty() && !p.opt.disc_path)
        st.mount_disc = resolve_persisted_disc_path(us.disc_path, exe_dir(p.argv[0]));
    // Which disc of the program's set is mounted.
    const int n = static_cast<int>(st.program_discs.size());
    if (n > 0) {
        int sel = st.selected_disc;
        if (us.has_disc_selected) {
            sel = std::clamp(us.disc_selected, 1, n);
            if (!p.opt.disc_path && n >= 2 && disc_roster_index(st.program_discs, st.mount_disc) != sel - 1)
                st.mount_disc = normalize_disc_path_for_launch(st.program_discs[static_cast<size_t>(sel - 1)]);
        } else if (!p.opt.disc_path && n >= 2) {
            const int idx = disc_roster_index(st.program_discs, st.mount_disc);
            if (idx >= 0) sel = idx + 1;
        }
        if (disc_belongs_to_other_program(st.mount_disc)) {
            std::printf("corvantix: the remembered disc belongs to another program of this set; mounting this "
                        "program's own disc instead\n");
            sel = std::clamp(sel, 1, n);
            st.mount_disc = normalize_disc_path_for_launch(st.program_discs[static_cast<size_t>(sel - 1)]);
        }
        st.selected_disc = sel;
    }
    auto anchor = [&](const fs::path& m) { return anchor_card_path(p.argv[0], m); };
    if (us.has_memcard_dir && !us.memcard_dir.empty()) st.state_folder = anchor(us.memcard_dir);
    if (us.has_memcard_card1) st.card1_path = anchor(us.memcard_card1);
    if (us.has_memcard_card2) st.card2_path = anchor(us.memcard_card2);
    if (us.has_memcard_enable1) st.card_enabled[0] = us.memcard_enable1;
    if (us.has_memcard_enable2) st.card_enabled[1] = us.memcard_enable2;

    // Pad shortcuts, fast forward, the mouse and JogCon force feedback.
    if (us.has_rewind_pad) g_hotkey_pad_rewind = pad_hotkey_from_setting(us.rewind_pad, kHotkeyRewind);
    if (us.has_save_state_menu_pad)
        g_hotkey_pad_save_state_menu = pad_hotkey_from_setting(us.save_state_menu_pad, kHotkeySaveStateMenu);
    if (us.has_fast_forward_pad)
        g_hotkey_pad_fast_forward = pad_hotkey_from_setting(us.fast_forward_pad, kHotkeyFastForward);
    if (us.has_fast_forward_toggle_pad)
        g_hotkey_pad_fast_forward_toggle = pad_hotkey_from_setting(us.fast_forward_toggle_pad, kHotkeyFastForwardToggle);
    if (us.has_fast_forward_speed) g_fast_forward_preference = psx_fast_forward_preference(us.fast_forward_speed);
    if (us.has_fast_forward_toggle) g_fast_forward_toggle_mode = us.fast_forward_toggle ? 1 : 0;
    if (us.has_mouse_sensitivity) {
        g_mouse_sensitivity = us.mouse_sensitivity;
        g_mouse_sensitivity_set = 1;
    }
    if (us.has_mouse_capture) {
        g_mouse_capture_wanted = us.mouse_capture ? 1 : 0;
        g_mouse_capture_set = 1;
    }
    if (us.has_jogcon_force_feedback) g_jogcon_ffb = us.jogcon_force_feedback ? 1 : 0;
    if (us.has_multitap) st.multitap = us.multitap;
    if (us.has_multitap_analog) {
        st.multitap_analog = us.multitap_analog;
        sio_set_multitap_analog(us.multitap_analog ? 1 : 0);
    }
    if (us.has_language) st.language = us.language;
    for (int port = 0; port < 2; ++port) {
        if (us.has_pad_device[port]) st.port_sources[port] = us.pad_device[port];
        if (us.has_pad_mode[port]) st.port_mode[port] = us.pad_mode[port];
        if (us.has_pad_deadzone[port]) st.port_deadzone[port] = us.pad_deadzone[port];
    }
    if (us.has_deadzone) st.stick_deadzone = us.deadzone;
    if (us.has_low_latency_input) v.low_latency_input = us.low_latency_input;
    if (us.has_render_thread) v.render_thread = us.render_thread;
    if (us.has_present_thread) v.present_thread = us.present_thread;
    if (us.has_vsync) v.vsync = us.vsync;
    if (us.has_frame_interpolation_fps) v.frame_interpolation_fps = us.frame_interpolation_fps;
    if (us.has_frame_generation) v.frame_generation = false;
    if (us.has_frame_interpolation) v.frame_interpolation = false;
    apply_player_tail(p);
}

// Game options persisted into guest memory: game_options.toml beside the game configuration
// names them; their values live in "<state folder>/<id>.options".
void arm_game_options(const Program& p) {
    std::vector<GameOption> options;
    try {
        options = load_game_options(p.config_path.parent_path() / "game_options.toml");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvantix: game_options.toml ignored: %s\n", e.what());
        return;
    }
    if (options.empty()) return;
    fs::path file;
    std::string error;
    // An id that would name a file outside the state folder arms nothing.
    if (!game_options_file_path(p.setup.state_folder, p.setup.game_id, &file, &error)) {
        std::fprintf(stderr, "corvantix: game_options.toml ignored: %s\n", error.c_str());
        return;
    }
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<const char*> names;
    std::vector<int32_t> mins, maxs;
    for (const GameOption& o : options) {
        addrs.push_back(o.addr);
        sizes.push_back(static_cast<uint8_t>(o.size));
        names.push_back(o.name.c_str());
        mins.push_back(o.has_range ? static_cast<int32_t>(o.min) : INT32_MIN);
        maxs.push_back(o.has_range ? static_cast<int32_t>(o.max) : INT32_MAX);
    }
    const std::string path = file.string();
    const int count = game_options_configure(path.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(),
                                             maxs.data(), static_cast<int>(options.size()));
    std::printf("corvantix: game options persistence armed (%d field(s)) -> %s\n", count, path.c_str());
    // A saved value goes back into guest RAM when the game's own store initialises its option.
    std::vector<uint32_t> store_pcs;
    for (const GameOption& o : options) store_pcs.push_back(o.init_store_pc);
    const int waiting = game_options_watch_init_stores(store_pcs.data(), static_cast<int>(store_pcs.size()));
    if (waiting > 0) std::printf("corvantix: game options: %d saved value(s) wait for their initialising stores\n", waiting);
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
    savestate_set_saves_folder(s.state_folder.string().c_str());
    if (!p.config_path.empty()) arm_game_options(p);
    std::string error;
    if (!mod_runtime_initialize(exe_dir(p.argv[0]) / "mods", s.game_id, s.entry_pc, fs::path(), &error))
        std::fprintf(stderr, "corvantix: mods unavailable: %s\n", error.c_str());
    return 0;
}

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

// A disc chosen after the configuration was applied (in the launcher, or the configuration's own
// roster) is checked now. One the configuration does not describe starts without what would be
// wrong for it: the mods of the configuration's game id, its code layout, its entry and the text
// guard armed from its executable, the game options kept under its id.
void check_config_against_chosen_disc(Program& p) {
    SessionSetup& s = p.setup;
    if (p.config_path.empty() || s.mount_disc.empty() || p.config_checked_disc == s.mount_disc) return;
    GameConfig cfg;
    try {
        cfg = load_game_config(p.config_path);
    } catch (const std::exception&) {
        return;  // read once already at start-up; a file changed since is not this start's
    }
    if (config_matches_disc(p, cfg, s.mount_disc)) return;
    p.config_path.clear();
    game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    s.game_id.clear();
    s.entry_pc = 0;
    s.load_address = 0;
    s.exe_path_text.clear();
    dirty_ram_unpin_layout();
    std::string error;
    if (!mod_runtime_initialize(exe_dir(p.argv[0]) / "mods", s.game_id, s.entry_pc, fs::path(), &error))
        std::fprintf(stderr, "corvantix: mods unavailable: %s\n", error.c_str());
}

// Launch checks, BIOS and memory. Non-zero: exit status.
int launch_checks(Program& p) {
    const unsigned seq = psx_host_player_message_seq();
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
    check_config_against_chosen_disc(p);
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

// Renderer choice, the GPU and the video options the software renderer has.
void choose_video(const Program& p) {
    HostVideoSwitches& v = host_video();
    if (p.opt.renderer_request != -1) v.renderer = p.opt.renderer_request;
    if (psx_capture_requested()) {
        // A capture asks for OpenGL like the windowed program (software when the context
        // fails); the threads, the low-latency path and vsync are off so frames are taken in
        // order.
        v.renderer = 1;
        v.render_thread = v.present_thread = v.low_latency_input = false;
        v.vsync = 0;
        v.aa = false;  // scaled by nearest, as the headless capture scales its pictures
    }
    const RendererChoice choice = choose_renderer(v.renderer, g_headless != 0, g_headless_opengl != 0);
    std::fputs(choice.log.c_str(), stdout);
    gr_set_backend(choice.backend);
    gl_renderer_set_cpu_auth_dual(0);  // no netplay here: no dual raster
    gpu_init();

    // The session's resolution from the player's choice (or the game's), then the environment,
    // then the scale that decides for this display.
    g_video_renderer = v.renderer;
    session_internal_resolution();
    std::string log, err;
    apply_video_environment(v, &log, &err);
    v.scale = settle_internal_scale(nullptr);
    const bool opengl = v.renderer == 1 && (!g_headless || g_headless_opengl);
    clamp_internal_scale(v, opengl, &log);
    if (g_headless && !opengl && !v.internal_res_env && !debug_server_requested()) {
        // Nobody sees a headless run's drawing but its capture, which needs no more than this;
        // PSX_INTERNAL_RESOLUTION still asks for another, and the debug server, whose pictures
        // may be the scaled surface, keeps the player's scale.
        const int s = psx_capture_headless_scale(v.scale);
        if (s != v.scale) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "corvantix: headless run draws at %dx (the player's %dx is for a window)\n",
                          s, v.scale);
            log += buf;
            v.scale = v.requested_scale = s;
        }
    }
    std::fputs(log.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    // The software rasteriser stands in until the OpenGL context is up: the scale it keeps is at
    // most its own 4x, the one asked for goes to the OpenGL renderer (requested_scale).
    gr_set_scale(v.scale);
    if (!opengl) v.scale = gr_scale();
    g_video_scale = v.scale;
    gr_set_texture_filter(v.texfilter);
    // PGXP, post effects, scanlines, frame generation and the threads only reach an OpenGL
    // renderer: they stay in the switches.
    gpu_set_screen_kind(static_cast<unsigned>(v.screen));
    const int ir = effective_internal_resolution();
    if (ir != 0) {
        std::string label;
        for (const PsxIrPreset& pr : k_psx_ir_presets)
            if (pr.code == (ir == -2 ? -1 : ir)) label = pr.label;
        if (label.empty()) label = std::to_string(ir) + " lines";
        if ((ir == -1 || ir == -2) && v.scale <= 1)
            std::printf("corvantix: internal resolution %s (reference %d lines): measured when the game window opens\n",
                        label.c_str(), v.ref_lines);
        else
            std::printf("corvantix: internal resolution %s (reference %d lines): %dx requested\n", label.c_str(),
                        v.ref_lines, v.scale);
    }
    if (v.scale > 1 || v.texfilter)
        std::printf("corvantix: supersampling %dx (antialiasing %s, texture filter %s)\n", v.scale, v.aa ? "on" : "off",
                    v.texfilter ? "bilinear" : "nearest");
    if (v.screen)
        std::printf("corvantix: screen-colour model %s\n",
                    v.screen == 1 ? "crt" : v.screen == 2 ? "composite" : "trinitron");
}

// Renderer, devices and the disc mount check. Non-zero: exit status.
int init_devices(Program& p) {
    choose_video(p);
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    // The players' devices, pad modes and stick deadzones from the title and the player's
    // settings; the session start then gives the serial port each port's pad type.
    const int global_deadzone = p.setup.stick_deadzone < 0 ? 3277 : std::clamp(p.setup.stick_deadzone, 0, 32767);
    for (int port = 0; port < 2; ++port) {
        const int mode = p.setup.port_mode[port] >= 1 && p.setup.port_mode[port] <= 3 ? p.setup.port_mode[port] : 1;
        // A controller's GUID in the source is the one the player asked for (see refresh_player_devices).
        set_player_device(&g_players[port], p.setup.port_sources[port].c_str(), mode);
        g_players[port].deadzone =
            p.setup.port_deadzone[port] < 0 ? global_deadzone : std::clamp(p.setup.port_deadzone[port], 0, 32767);
        std::printf("corvantix: port %d device %s, %s pad, deadzone %d\n", port + 1,
                    p.setup.port_sources[port].empty() ? "none" : p.setup.port_sources[port].c_str(),
                    mode == 1 ? "analog" : mode == 2 ? "digital" : "NeGcon", g_players[port].deadzone);
    }
    controller_deadzone = g_players[0].deadzone;
    host_pads_session_start();
    spu_shadow_set_enabled(p.audio_spu_hq ? 1 : 0);
    if (p.audio_spu_hq) std::printf("corvantix: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();
    const std::string disc = p.setup.mount_disc.string();
    cdrom_init(disc.empty() ? nullptr : disc.c_str());
    if (!disc.empty() && !cdrom_has_disc()) {
        std::string msg =
            "The disc image was found and verified, but the CD-ROM drive could not mount it, so the game would boot "
            "with an empty drive.\n\nSelected:\n" +
            disc;
        const DiscPathResolution res = resolve_disc_path(p.setup.mount_disc);
        if (!res.mount_path.empty() && res.mount_path != p.setup.mount_disc)
            msg += "\nMounted as:\n" + res.mount_path.string();
        if (!res.message.empty()) msg += "\n\n" + res.message;
        msg += "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting the .bin "
               "directly also works.";
        const unsigned seq = psx_host_player_message_seq();
        launcher_warning("Disc Could Not Be Mounted", msg.c_str());
        refuse_start("disc_not_mounted", "Disc Could Not Be Mounted", msg.c_str(), seq);
        return 1;
    }
    return 0;
}

// The PC at which this session's game starts: game.toml's entry, or without one the entry
// the boot executable's PS-X EXE header gives (where the native kernel boot left the PC).
// The game-started marker, the mod plan, save states and the self-check all key on it.
uint32_t session_game_entry(const SessionSetup& s, const CPUState& cpu) { return s.entry_pc ? s.entry_pc : cpu.pc; }

// Save states and rewind for this session, and the state it starts from.
bool start_save_states(const Program& p, const CPUState& cpu) {
    const SessionSetup& s = p.setup;
    SessionStatesSetup st;
    const char* saves = savestate_saves_folder();
    st.states_root = saves ? saves : s.state_folder.string();
    st.bios_checksum = memory_get_bios_checksum();
    st.retail_bios = st.bios_checksum != 0;
    st.entry_pc = session_game_entry(s, cpu);
    st.disc_roster.assign(p.program_disc_numbers.begin(), p.program_disc_numbers.end());
    if (s.selected_disc >= 1 && static_cast<size_t>(s.selected_disc) <= st.disc_roster.size())
        st.disc = st.disc_roster[static_cast<size_t>(s.selected_disc) - 1];
    if (const char* path = psx_capture_load_state_path()) st.load_state_path = path;
    return psx_state_session_start(st);
}

// Lock, cards, vblank callback and the native kernel boot. Non-zero: exit status.
int assemble_session(Program& p) {
    SessionSetup& s = p.setup;
    const std::string folder = s.state_folder.string();
    const std::string disc_text = s.mount_disc.string();
    if (s.program_discs.size() >= 2) {
        // The drive's roster of this program's discs (the in-game menu changes discs through it).
        std::vector<std::string> texts;
        for (const fs::path& d : s.program_discs) texts.push_back(resolve_disc_path(d).mount_path.string());
        CdromDiscRoster roster{};
        const int count = static_cast<int>(std::min<size_t>(texts.size(), CDROM_DISC_ROSTER_MAX));
        for (int i = 0; i < count; ++i) roster.paths[i] = texts[static_cast<size_t>(i)].c_str();
        const int idx = disc_roster_index(s.program_discs, s.mount_disc);
        cdrom_disc_roster_set(&roster, count, idx >= 0 ? idx + 1 : s.selected_disc);
        if (idx >= 0) s.selected_disc = idx + 1;
        cdrom_disc_scope_tokens_set(p.program_disc_numbers.data(), static_cast<int>(p.program_disc_numbers.size()));
    }
    for (const SessionSetup::WarmCdRoute& w : s.warm_cd_routes) {
        cdrom_register_warm_route(w.arm_lba, w.keys.data(), static_cast<int>(w.keys.size()), w.sectors_per_frame);
        std::printf("corvantix: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", w.arm_lba,
                    w.keys.size(), w.sectors_per_frame);
    }
    // The disc's region picks the video standard the console powers on with.
    bool pal = false;
    std::string serial;
    if (!disc_text.empty()) {
        const DiscIdentity id = identify_disc(disc_text, std::string(), s.expected_crc, false, false, nullptr);
        pal = id.region == "PAL";
        serial = id.serial;
        if (!id.region.empty())
            std::printf("corvantix: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
    }
    // The reference image of the game's text for the dirty-RAM guard (a game configuration names
    // the local executable and its load address).
    if (!p.config_path.empty()) {
        const fs::path local = s.exe_path_text;  // already resolved against the project root
        arm_text_image_guard(local, s.load_address, disc_text);
    }
    gpu_set_power_on_video_mode(pal ? 1 : 0);
    psx_host_frame_sync_video_standard();
    // The field-of-view scale of the title or the player reaches the GTE's H.
    if (p.fov_scale > 0.0 && p.fov_scale != 1.0)
        gte_set_fov_scale(1000, std::max(1, static_cast<int>(p.fov_scale * 1000.0 + 0.5)));
    else
        gte_set_fov_scale(1, 1);

    // A mod's disc speed (the built-in "psx.cd-speed" plugin) replaces the session's.
    const int speed = g_mod_disc_speed_divisor >= 0 ? g_mod_disc_speed_divisor : disc_speed_divisor(s.disc_speed);
    cdrom_set_game_speed(speed);
    if (g_mod_disc_instant_rate > 0)
        cdrom_set_instant_rate(g_mod_disc_instant_rate);
    else if (s.instant_max_per_frame >= 1)
        cdrom_set_instant_rate(static_cast<int>(s.instant_max_per_frame));
    if (speed != 1)
        std::printf("corvantix: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", speed,
                    cdrom_get_instant_rate());

    // The programs of a multi-disc set lock the saves folder. Any other two runs from one folder
    // are kept from erasing each other's saves by the card writer itself, which refuses to write
    // over a card file another program changed since this run read it.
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
    // A refused card file or a failed save is shown in the game as well as logged: the player
    // would otherwise learn of it only when the save is missing.
    memcard_set_notice([](const char* text) { host_osd_push(text, 8000); });
    memcard_init_slots(folder.c_str(), cards);
    // The in-game menus: netplay vetoes every pause, a disc change is remembered in
    // settings.toml, and the session gets exactly one menu (the provider's when it attaches,
    // else the fallback runtime menu).
    psx_host_pause_set_refuse_probe(host_pause_refuse_netplay);
    static HostDiscSession s_disc_session;
    s_disc_session = HostDiscSession{};
    s_disc_session.disc = s.selected_disc;
    std::snprintf(s_disc_session.disc_path, sizeof s_disc_session.disc_path, "%s", disc_text.c_str());
    std::snprintf(s_disc_session.settings_path, sizeof s_disc_session.settings_path, "%s",
                  (exe_dir(p.argv[0]) / "settings.toml").string().c_str());
    psx_disc_tray_set_host_hook(host_disc_insert_hook, &s_disc_session);
    runtime_menu_set_settings_path(s_disc_session.settings_path);
    psx_runtime_menu_set_host(&kRuntimeMenuHost);
    psx_runtime_menu_init();
    // Render passes start every session enabled, with no faults, pairs or shed history.
    render_pass_reset_session();
    tessil_overlay_set_title_offers(launcher_title_offers(s));
    tessil_overlay_setup(p.argv[0], disc_text.c_str(), s.controller_mode_locked ? 1 : 0,
                         s.controller_device_locked ? 1 : 0, s.title_port_mode);
    debug_server_set_shutdown_callback(bench_exit);
    debug_server_apply_request(s.debug_server_port);
    static bool s_first_session = true;
    if (s_first_session) {
        s_first_session = false;
        std::atexit(memcard_flush_all);
        std::atexit(game_options_save_now);
        // Registered after the crash handlers, so its exit line still comes before the run
        // report; here rather than in main, so the tool modes print only their own output.
        bios_phase_report_install();
        // The diagnostic threads watch this (the emulator) thread for the rest of the process.
        host_sampler_start();
        freeze_heartbeat_start("psx-runtime");
    }
    openxr_ready_execution_started();

    psx_host_frame_reset(g_headless ? 0 : 1);
    psx_telemetry_set_bench_exit(bench_exit);
    if (int st = netplay_admission_texture_banks(p.netcfg)) return st;
    gpu_set_vblank_callback(sdl_vblank_present);
    {
        const DiscSetTables& set = disc_set_tables();
        const std::string expected =
            disc_roster_expected_serial(set.roster, set.serials, set.program_discs, s.mount_disc,
                                        disc_serial_of_game_id(s.game_id));
        if (int st = netplay_admission_admit(p.netcfg, s.mount_disc, expected)) return st;
    }
    gpu_set_work_poll(psx_host_frame_watchdog_poll);
    // Sound: a headless run opens no device, but the pumps still drain the SPU every frame so a
    // capture's WAV gets the real output.
    sdl_audio_session_open(60, g_headless || psx_capture_requested());
    present_session_reset();
    psx_speed_session_reset();

    // Precision features for this session: the environment, the player's settings, the title's
    // and mods' requests.
    {
        const HostVideoSwitches& v = host_video();
        PGXPSessionSettings ps{};
        ps.geometry = v.geometry_correction;
        ps.texture = v.perspective_texturing;
        ps.cpu_mode = v.pgxp_cpu_mode;
        ps.tolerance = static_cast<float>(v.pgxp_tolerance);
        ps.position_fallback = v.pgxp_position_fallback;
        ps.tolerance_set = v.pgxp_tolerance_set;
        ps.position_fallback_set = v.pgxp_position_fallback_set;
        ps.preserve_projection = v.pgxp_preserve_projection;
        ps.mod_only = v.pgxp_mod_only;
        ps.netplay = netplay_active() != 0;
        ps.geometry_set = v.geometry_set;
        ps.texture_set = v.texture_set;
        ps.cpu_mode_set = v.cpu_mode_set;
        ps.culling = v.pgxp_culling;
        psx_pgxp_session_arm(nullptr, &ps, nullptr);
    }

    CPUState& cpu = p.cpu;
    psx_cpu_state_init(&cpu);
    psx_icache_reset();
    std::string error;
    std::string why;
    if (!psx_prepare_native_bios_boot(cpu, s.mount_disc.string(), error, &why)) {
        std::fprintf(stderr, "corvantix: native kernel startup: %s (%s)\n", error.c_str(), why.c_str());
        return 1;
    }
    psx_bios_hle_configure_native();
    psx_native_card_bind(&cpu);
    psx_idle_skip_set_hw_countdown_timing(1);
    psx_sched_save_context(&cpu, psx_sched_current_tcb(&cpu), cpu.pc);
    std::printf("corvantix: native kernel boot entry=0x%08x\n", cpu.pc);
    if (p.config_path.empty())
        std::printf("corvantix: code layout of the boot executable: text_image_lo = 0x%05X, overlay_region_floor = "
                    "0x%05X\n",
                    g_text_image_lo, g_overlay_region_floor);
    const uint32_t game_entry = session_game_entry(s, cpu);
    if ((game_entry & 0x1FFFFFFFu) != (cpu.pc & 0x1FFFFFFFu)) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "game.toml's entry_pc 0x%08X is not the boot executable's entry 0x%08X: the game counts as "
                      "started when it reaches 0x%08X",
                      game_entry, cpu.pc, game_entry);
        std::printf("corvantix: %s\n", line);
        if (p.config_note.empty()) p.config_note = line;
        // The kernel's copy of the boot executable is no change of code: its pages count clean
        // from its first instruction, as they do when the game starts there. Left to the game's
        // start, they would stay dirty (every transfer the long way) for as long as the entry
        // does not come. An executable the kernel loads later marks its own pages again.
        dirty_ram_clear_image_baseline();
    }
    game_entry_wait_arm(game_entry, cpu.pc);
    // What the start found of the configuration and the disc is shown in the game too.
    if (!p.config_note.empty()) host_osd_push(p.config_note.c_str(), 8000);
    // The game-started marker and the mod plan's entry writes key on the same PC (the marker sets both).
    fntrace_set_game_range(game_entry, 0);
    if (!start_save_states(p, cpu)) return 2;
    // The identity of a disc without a boot serial (a homebrew PSX.EXE): its boot file's name and
    // the digest of the executable it boots. Replays need one, and the slots of a disc booted
    // without a configured entry PC carry it, so two discs starting at the same PC keep apart; so
    // do those of a configuration whose game id is no disc serial, which checks no disc (the
    // demo's game.toml beside the build's program starts any disc given to it).
    const std::string boot_identity = disc_text.empty() ? std::string() : psx_disc_boot_identity(disc_text);
    if ((s.entry_pc == 0 || disc_serial_of_game_id(s.game_id).empty()) && !boot_identity.empty()) {
        // The disc's own entry (where the kernel boot left the PC), not the configured one:
        // its slots are the same with and without a game.toml.
        savestate_set_boot_entry(cpu.pc);
        savestate_set_disc_identity(crc32_compute(boot_identity.data(), boot_identity.size()));
    }
    std::string scope, scope_error;
    if (mod_runtime_savestate_scope(&scope, &scope_error)) {
        savestate_set_content_scope(scope.empty() ? nullptr : scope.c_str());
    } else {
        // Saves still work (unscoped): what failed is the mods' part of their scope.
        std::fprintf(stderr, "corvantix: save states are not scoped to the mod selection (%s); saving and loading work "
                             "as without mods\n", scope_error.c_str());
        savestate_set_content_scope(nullptr);
    }
    // Replays of this session: without a BIOS file the default BIOS path names the BIOS
    // "openbios", so recordings made with and without a real BIOS file refuse each other.
    replay_frontend_reset();
    // Which of the in-game menu's look rows an installed mod feature backs, and no posted look
    // values yet: the menu's quick settings read both.
    ovl_look_catalog_snapshot();
    mh_reset_look_posts();
    replay_host_set_cpu(&cpu);
    replay_host_set_identity(serial.empty() ? boot_identity.c_str() : serial.c_str(), disc_text.c_str(),
                             p.bios_file.empty() ? "bios/openbios.bin" : p.bios_file.c_str());
    psx_selfcheck_init(&cpu, memory_get_bios_checksum(), game_entry);

    // Without a configured entry PC the booted executable's entry identifies the game's states.
    if (int st = stage_session_state_load(game_entry)) return st;

    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[13]);
    debug_server_set_cpu(&cpu);
    psx_start_refusal_reset();
    std::printf("corvantix runtime: executing from PC=0x%08X\n", cpu.pc);
    std::printf("corvantix: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);
    arm_session_traces();
    const std::string disc_for_match = s.mount_disc.string();
    return netplay_admission_start(p.netcfg, disc_for_match.empty() ? nullptr : disc_for_match.c_str());
}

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
    psx_game_window_close();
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

fs::path find_game_config(const char* argv0) {
    std::vector<std::string> refused;
    const fs::path found = find_game_config_from(exe_dir_from_argv(argv0), program_config_name(argv0), &refused);
    say_refused_configs(refused);
    return found;
}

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
    // The set-up self-check is a tool run as well: it prints its report and ends the process.
    psx_game_codegen_forward_if_built(argc, argv);

    static Program p{argc, argv, {}, {}, {}, {}, {}, {}, false, false, 1.0, false, 0, 100, {}, {}};
    p.taken.reserve(static_cast<size_t>(argc) + 4);  // +4: settings paths stored later
    parse_command_line(argc, argv, p.opt, p.net, p.taken);
    if (!p.opt.usage_error.empty()) {
        std::fprintf(stderr, "corvantix: start-up ended: %s\n", p.opt.usage_error.c_str());
        return 2;
    }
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
        const int st = launcher_handoff_run(h);
        launcher_warning_flush();
        if (st >= 0) return st;
    }
    // From here a signal is left to the main thread, which ends the run at its next poll point
    // through the session's shutdown, headless as in a window (the signal thread waits for it).
    psx_crash_trace_set_soft_exit_hook(psx_host_signal_exit_hook);
    if (int st = launcher_overlay_join(overlay_worker)) return st;
    launcher_boot_timing_mark("host:overlay_join");
    if (int st = launch_checks(p)) return st;
    if (int st = init_devices(p)) return st;
    psx_game_window_set_shutdown(shutdown_runtime);
    if (!g_headless) {
        if (int st = psx_game_window_open(p.setup.window_title_text.c_str(), argv[0], p.fullscreen)) return st;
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
