// The game configuration of a start: where game.toml is found, whether it describes the disc
// this start boots, and its values applied to the session (the title's video, timing, input,
// disc and code-layout values, the site tables, the overlay cache); the game options it names;
// and the check of a disc chosen later, in the launcher or from the configuration's roster.
#include "host/session_internal.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "host/fmv_config.h"
#include "host/regional.h"
#include "config/game_options.h"
#include "platform/kept_config.h"
#include "config/toml_read.h"
#include "platform/env.h"
#include "widescreen/ws_startup.h"
#include "host/ws_refresh.h"
#include "gte/gte_controls.h"
#include "machine/cycle_scale.h"
#include "machine/host_wait.h"
#include "machine/load_accel.h"
#include "sio/sio_pad.h"
#include "config/user_settings.h"
#include "host/debug_server_hooks.h"
#include "host/bios_resolve.h"
#include "host/launch_disc.h"
#include "host/video_options.h"
#include "disc/disc_roster.h"
#include "host/pad_hotkeys.h"
#include "host/pad_sampling.h"
#include "base/host_paths.h"
#include "host/runtime_files.h"
#include "host/game_disc_match.h"
#include "platform/config_door.h"
#include "platform/printable_text.h"
#include "host/start_refusal.h"
#include "machine/dirty_ram.h"
#include "machine/idle_skip.h"
#include "machine/memory.h"
#include "machine/scheduler.h"
#include "mods/mod_patch_sites.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "core/game_options_ram.h"
#include "core/interp/interp.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace session_detail {

namespace {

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

// Each entry is "<path> (<why>)", as the search names it. The folder of a refused game.toml
// configures nothing else either: the files read from beside it are refused too.
void say_refused_configs(const std::vector<std::string>& refused) {
    for (const std::string& r : refused) {
        const size_t open = r.find(" (");
        if (open == std::string::npos || r.back() != ')') continue;
        const fs::path file = r.substr(0, open);
        cvx::platform::say_config_refused(file.string(), r.substr(open + 2, r.size() - open - 3));
        cvx::platform::refuse_config_folder(file.parent_path().string());
    }
}

// The disc this start boots when it is known before any launcher runs: when no launcher may
// choose another, the command line's, else, when the configuration names no disc of its own, the
// one remembered in disc.cfg. A launcher's PLAY may start another disc than the command line's,
// so with a launcher ahead the file is decided at the launch, for the disc PLAY starts.
fs::path disc_known_at_start(const Program& p, const GameConfig& cfg) {
    const bool launcher_ahead = psx_host_start_interactive() && !p.opt.launcher_disc_check;
    if (p.opt.disc_path && *p.opt.disc_path && !launcher_ahead)
        return normalize_disc_path_for_launch(fs::path(p.opt.disc_path));
    if (!cfg.discs.empty() || launcher_ahead) return {};
    const fs::path stored = read_cached_path(p.argv[0], "disc.cfg");
    return stored.empty() ? fs::path() : resolve_persisted_disc_path(stored, exe_dir_from_argv(p.argv[0]));
}

// Whether the configuration describes `disc`; says in one line why not. A file that names no
// entry_pc takes the disc's (and says so).
bool config_matches_disc(Program& p, GameConfig& cfg, const fs::path& disc) {
    p.config_checked_disc = disc;
    const GameDiscMatch m = game_config_matches_disc(cfg, disc);
    char line[768];
    if (!m.matches) {
        std::snprintf(line, sizeof line, "%s is not this disc's configuration (%s); starting without it",
                      p.config_path.filename().string().c_str(), m.why.c_str());
        std::printf("corvantix: %s (%s)\n", line, cvx::platform::printable_text(p.config_path.string()).c_str());
        // On screen the outcome comes first: a line cut at the box's edge must not read as the
        // opposite ("...; starting with...").
        std::snprintf(line, sizeof line, "Started without %s: it is not this disc's configuration (%s)",
                      p.config_path.filename().string().c_str(), m.why.c_str());
        p.config_note = line;
        return false;
    }
    const std::string entry = game_config_take_disc_entry(cfg, m);
    if (!entry.empty()) std::printf("corvantix: %s: %s\n", p.config_path.filename().string().c_str(), entry.c_str());
    return true;
}

bool config_describes_start_disc(Program& p, GameConfig& cfg) {
    const fs::path disc = disc_known_at_start(p, cfg);
    std::error_code ec;
    if (disc.empty() || !fs::exists(disc, ec)) return true;
    if (config_matches_disc(p, cfg, disc)) return true;
    p.config_path.clear();
    return false;
}

// What a start without the configuration has of everything the configuration's values set, taken
// just before they are applied. A disc chosen later that the file does not describe starts from
// these again (start_without_game_config), as a start the file never configured would.
struct UnconfiguredStart {
    bool taken = false;
    SessionSetup setup;
    HostVideoSwitches video;
    std::vector<int32_t> program_disc_numbers;
    bool fast_loading_optout = false, turbo_audio_sink = false, audio_spu_hq = false;
    double fov_scale = 1.0;
    int game_players = 1;
    std::vector<std::string> required_sha256, required_fps;
    DiscSetTables disc_set;
    int32_t idle_skip = -1, idle_skip_ext = -1, gcs_batch = 0;
    uint32_t gcs_scale = 1;
    int anti_deadzone = 0, multitap_port = 0, multitap_analog = 0, legacy_pad_cfg = 0;
    int jogcon_ffb = 0, jogcon_ffb_invert = 0;
    int select_shortcuts = 1, direct_shortcut = -1, direct_button = -1;
    int hotkeys[4] = {};
    bool overlay_worker_wanted = false;
    cvx::overlay::OverlayWorkerInputs overlay_worker_inputs;
};
UnconfiguredStart s_unconfigured;

void take_unconfigured_start(const Program& p) {
    UnconfiguredStart& u = s_unconfigured;
    u.taken = true;
    u.setup = p.setup;
    u.video = host_video();
    u.program_disc_numbers = p.program_disc_numbers;
    u.fast_loading_optout = p.fast_loading_optout;
    u.turbo_audio_sink = p.turbo_audio_sink;
    u.audio_spu_hq = p.audio_spu_hq;
    u.fov_scale = p.fov_scale;
    u.game_players = p.game_players;
    u.required_sha256 = required_disc_sha256();
    u.required_fps = required_disc_fps();
    u.disc_set = disc_set_tables();
    u.idle_skip = g_idle_skip_enabled;
    u.idle_skip_ext = g_idle_skip_ext;
    u.gcs_batch = g_psx_gcs_batch;
    u.gcs_scale = psx_guest_cycle_scale_config();
    u.anti_deadzone = controller_anti_deadzone;
    u.multitap_port = sio_get_multitap_port();
    u.multitap_analog = sio_get_multitap_analog();
    u.legacy_pad_cfg = sio_get_legacy_cfg();
    u.jogcon_ffb = g_jogcon_ffb;
    u.jogcon_ffb_invert = g_jogcon_ffb_invert;
    u.select_shortcuts = g_title_select_shortcuts;
    u.direct_shortcut = g_title_direct_shortcut;
    u.direct_button = g_title_direct_button;
    const int hotkeys[4] = {g_hotkey_pad_rewind, g_hotkey_pad_save_state_menu, g_hotkey_pad_fast_forward,
                            g_hotkey_pad_fast_forward_toggle};
    std::copy(hotkeys, hotkeys + 4, u.hotkeys);
    u.overlay_worker_wanted = s_overlay_worker_wanted;
    u.overlay_worker_inputs = s_overlay_worker_inputs;
}

// Every value the configuration set goes back to what the start had before it: the session's
// and the video switches, the disc tables, the idle skip, the guest cycle scale, the widescreen
// layer (as a file without widescreen keys sets it) and the site tables, the pads' title values
// and shortcuts. A value whose owner answers no question about it goes back to the owner's own
// start-up value.
void put_back_unconfigured_values(Program& p) {
    const UnconfiguredStart& u = s_unconfigured;
    if (!u.taken) return;
    p.setup = u.setup;
    host_video() = u.video;
    p.program_disc_numbers = u.program_disc_numbers;
    p.fast_loading_optout = u.fast_loading_optout;
    p.turbo_audio_sink = u.turbo_audio_sink;
    p.audio_spu_hq = u.audio_spu_hq;
    p.fov_scale = u.fov_scale;
    p.game_players = u.game_players;
    required_disc_sha256() = u.required_sha256;
    required_disc_fps() = u.required_fps;
    disc_set_tables() = u.disc_set;
    bios_set_openbios_allowed(true);
    bios_set_picker_game_name(std::string());
    host_fmv_config_note(nullptr, 0, 0, 0, 0);
    set_user_settings_install_root(fs::path());
    psx_idle_skip_set_enabled(u.idle_skip);
    g_idle_skip_ext = u.idle_skip_ext;
    psx_idle_skip_set_store_counter_sites(nullptr, 0);
    psx_vsync_query_hle_clear_event_horizon_sites();
    psx_guest_cycle_scale_set_gated(0);
    g_psx_gcs_batch = u.gcs_batch;
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set(u.gcs_scale);
    widescreen_apply_game_config(GameConfig{});
    host_ws_set_title(0, 0, 0);
    host_ws_reset();
    gte_ws_configure_dome_sites(nullptr, 0);
    mod_install_draw_distance_clamps({});
    mod_install_immediate_sites({});
    controller_anti_deadzone = u.anti_deadzone;
    sio_set_multitap_port(u.multitap_port);
    sio_set_multitap_analog(u.multitap_analog);
    sio_set_legacy_cfg(u.legacy_pad_cfg);
    g_jogcon_ffb = u.jogcon_ffb;
    g_jogcon_ffb_invert = u.jogcon_ffb_invert;
    g_title_select_shortcuts = u.select_shortcuts;
    g_title_direct_shortcut = u.direct_shortcut;
    g_title_direct_button = u.direct_button;
    g_hotkey_pad_rewind = u.hotkeys[0];
    g_hotkey_pad_save_state_menu = u.hotkeys[1];
    g_hotkey_pad_fast_forward = u.hotkeys[2];
    g_hotkey_pad_fast_forward_toggle = u.hotkeys[3];
    psx_hle_scheduler_set_default(1);
    mod_runtime_set_hide_hidden_features(false);
    s_overlay_worker_wanted = u.overlay_worker_wanted;
    s_overlay_worker_inputs = u.overlay_worker_inputs;
}

// Where this start's game.toml comes from, taken through the configuration door: the one
// `--game` names (a relative name beside the program or above it, else in the working folder,
// resolved once), the regional edition's own, or the one found beside the program or above it.
// Non-zero: the exit status of a refused start.
int take_game_config(Program& p, TakenConfig* taken) {
    std::vector<std::string> refused;
    if (p.opt.game_config_path) {
        const fs::path given(p.opt.game_config_path);
        fs::path found;
        if (!host_path_is_absolute(given))
            found = find_trusted_config_upward(exe_dir_from_argv(p.argv[0]), given, &refused, taken);
        if (!found.empty()) {
            taken->path = found;
        } else {
            std::error_code ec;
            const fs::path here = host_absolute(given, ec).lexically_normal();
            *taken = take_config_file(ec ? given : here, &refused);
            // A name that is nowhere is the loader's to report, as an unreadable configuration.
            if (taken->path.empty() && refused.empty()) {
                taken->path = ec ? given : here;
                taken->failure = "game config not found: " + taken->path.string();
            }
        }
    } else if (!regional::profiles.empty()) {
        // An edition of a regional install reads the configuration beside its own executable.
        const fs::path own = regional::self.parent_path() / "game.toml";
        *taken = take_config_file(own, &refused);
        say_refused_configs(refused);
        if (taken->path.empty()) {
            if (refused.empty()) std::fprintf(stderr, "Missing regional backend game.toml\n");
            std::fprintf(stderr,
                         "corvantix: looked for %s: each edition of a regional install needs its own game.toml "
                         "beside its executable\n",
                         own.string().c_str());
            return 1;
        }
        return 0;
    } else {
        taken->path =
            find_game_config_from(exe_dir_from_argv(p.argv[0]), program_config_name(p.argv[0]), &refused, taken);
    }
    say_refused_configs(refused);
    return 0;
}

// The start-up switches the environment gives with or without a game.toml: each over the
// configuration's value (`rt`; null on a start no configuration describes), applied and said in
// one line at the start, so a run shows what it was timed with.
// A start whose configuration is taken back (the launcher picked a disc the file does not
// describe) applies the switches again: each line is said again only when what it says changed.
void say_switch(std::string& said, const std::string& line) {
    if (line == said) return;
    said = line;
    std::fputs(line.c_str(), stdout);
}

void apply_idle_skip_switch(const RuntimeConfig* rt) {
    static std::string said;
    const auto idle = cvx::platform::env_get("PSX_IDLE_SKIP");
    psx_idle_skip_set_enabled(idle ? cvx::platform::flag_on_if_one_value(idle->c_str()) : (rt && rt->idle_skip));
    say_switch(said, std::string("corvantix: idle_skip ") + (g_idle_skip_enabled ? "enabled" : "disabled") +
                         (idle ? " (environment override)" : "") + "\n");
}

void apply_precise_slice_switch() {
    static std::string said;
    const bool given = cvx::platform::env_get("PSX_PRECISE_SLICE").has_value();
    say_switch(said, std::string("corvantix: precise slicing ") + (psx_precise_slice_init_from_env() ? "on" : "off") +
                         (given ? " (PSX_PRECISE_SLICE)" : "") + "\n");
}

void apply_guest_cycle_scale_switch(const RuntimeConfig* rt) {
    psx_guest_cycle_scale_set(static_cast<uint32_t>(std::max(rt ? rt->guest_cycle_scale : 1, 1)));
    if (const auto e = cvx::platform::env_get("PSX_GUEST_CYCLE_SCALE")) {
        const auto n = cvx::platform::parse_u32(*e, cvx::platform::NumberNotation::decimal);
        if (n && *n >= 1) psx_guest_cycle_scale_set(*n);
        else std::fprintf(stderr, "corvantix: PSX_GUEST_CYCLE_SCALE=%s ignored (expected a whole number, 1 or more)\n", e->c_str());
    }
    const bool ram_gate = rt && !rt->guest_cycle_scale_gate.empty(), mod_gate = rt && rt->guest_cycle_scale_gated;
    if (psx_guest_cycle_scale_config() != 1)
        std::fprintf(stderr,
                     "[timing] guest_cycle_scale %u%s%s (instructions charge 1/%u of their guest cycles; "
                     "VBlank/timers/CD/SPU/DMA unchanged)\n",
                     psx_guest_cycle_scale_config(), ram_gate ? ", RAM gate" : "", mod_gate ? ", mod gate" : "",
                     psx_guest_cycle_scale_config());
    // The interpreter's pre-decoded runs charge their cycles unscaled, so a scale keeps them off
    // while it is in force: the player learns the price of the setting at the start.
    if (psx_guest_cycle_scale_config() != 1)
        std::fprintf(stderr,
                     "corvantix: [timing] guest_cycle_scale %u turns the interpreter's fast path off while it is in "
                     "force: the game's code runs several times slower\n",
                     psx_guest_cycle_scale_config());
}

// The switches above on a start no configuration describes.
void apply_unconfigured_start_switches() {
    apply_idle_skip_switch(nullptr);
    apply_precise_slice_switch();
    apply_guest_cycle_scale_switch(nullptr);
}

}  // namespace

// Finds, loads and applies game.toml. Non-zero: the exit status of a refused start.
int apply_game_config(Program& p) {
    TakenConfig taken;
    if (const int st = take_game_config(p, &taken)) return st;
    p.config_path = taken.path;
    p.config_text = taken.text;
    if (p.config_path.empty()) {
        apply_unconfigured_start_switches();
        return 0;
    }

    GameConfig cfg;
    try {
        if (!taken.failure.empty()) throw std::runtime_error(taken.failure);
        cfg = load_game_config_text(p.config_path, taken.text);
    } catch (const std::exception& e) {
        const std::string path = p.config_path.string();
        // Named as the player gave it: a file found beside the program was no --game.
        std::fprintf(stderr, "corvantix: failed to load %s%s: %s\n", p.opt.game_config_path ? "--game " : "", path.c_str(),
                     e.what());
        const std::string text = "This program could not read its configuration file and cannot start.\n\n" + path +
                                 "\n\n" + e.what();
        psx_start_refusal_set("config_unreadable", "Configuration could not be read", text.c_str());
        std::fprintf(stderr, "corvantix: start refused (config_unreadable)\n");
        psx_crash_trace_set_exit_origin("start_refused");
        return 1;
    }
    if (!config_describes_start_disc(p, cfg)) {
        apply_unconfigured_start_switches();
        return 0;
    }
    take_unconfigured_start(p);
    for (const std::string& line : cfg.ignored_values)
        std::fprintf(stderr, "corvantix: %s %s\n", p.config_path.filename().string().c_str(), line.c_str());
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

    apply_idle_skip_switch(&rt);
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    const auto idle_ext = cvx::platform::env_get("PSX_IDLE_SKIP_EXT");
    g_idle_skip_ext = idle_ext ? cvx::platform::flag_on_if_one_value(idle_ext->c_str()) : rt.idle_skip_store_counters;
    psx_idle_skip_set_store_counter_sites(rt.idle_skip_store_counter_sites.data(),
                                          static_cast<int32_t>(rt.idle_skip_store_counter_sites.size()));
    psx_build_idle_wait_configure();
    if (g_idle_skip_enabled && g_idle_skip_ext)
        std::printf("corvantix: idle_skip store-counter loops on%s, %zu audited site(s)%s\n",
                    idle_ext ? " (environment override)" : "", rt.idle_skip_store_counter_sites.size(),
                    rt.idle_skip_store_counter_sites.empty() ? " -- none listed, so nothing is skipped" : "");
    apply_precise_slice_switch();
    for (uint32_t a : cfg.event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(a);
    for (uint32_t a : cfg.event_horizon_extra_sites) psx_vsync_query_hle_add_extra_event_horizon_site(a);

    apply_title_video_defaults(rt);
    p.fov_scale =
        psx_projection_scale_from_config(taken.text.data(), taken.text.size(), p.config_path.string().c_str());

    psx_guest_cycle_scale_set_gated(rt.guest_cycle_scale_gated ? 1 : 0);
    const auto batch = cvx::platform::env_get("PSX_GCS_BATCH");
    g_psx_gcs_batch = batch ? cvx::platform::flag_on_if_one_value(batch->c_str()) : rt.guest_cycle_scale_batch;
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_ram_reader(gcs_gate_read_ram);
    for (const GuestCycleScaleGate& g : rt.guest_cycle_scale_gate)
        psx_guest_cycle_scale_ram_gate_add(g.addr, g.size, g.mask, g.value);
    apply_guest_cycle_scale_switch(&rt);
    // Site tables go to their owners: the widescreen layer takes its options and cull sites, the
    // dome sites reach the GTE, and the draw-distance and immediate-patch sites reach the mod
    // hooks the interpreter consults.
    {
        const size_t ws_sites = widescreen_apply_game_config(cfg);
        const char* native_wide_refusal = widescreen_native_wide_refusal(cfg);
        const bool native_wide = native_wide_refusal == nullptr;
        host_ws_set_title(native_wide, cfg.hud_sprt_squash, cfg.sprite_anchor_addr);
        if (native_wide_refusal) host_ws_set_title_native_wide_refusal(native_wide_refusal);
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

// Game options persisted into guest memory: game_options.toml beside the game configuration
// names them; their values live in "<state folder>/<id>.options".
void arm_game_options(const Program& p) {
    std::vector<GameOption> options;
    const fs::path options_toml = p.config_path.parent_path() / "game_options.toml";
    try {
        options = load_game_options(options_toml);
    } catch (const TomlUntrusted& e) {
        cvx::platform::say_config_refused(options_toml.string(), e.what());
        // Said as every refused configuration file is: kept as it is, with what makes it taken.
        cvx::platform::kept_config_reason(options_toml.string());
        return;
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

// A disc chosen after the configuration was applied (in the launcher, or the configuration's own
// roster) is checked now, with the same decision a disc given at the start gets. One the
// configuration does not describe starts as that start would: without any of the file's values.
int check_config_against_chosen_disc(Program& p) {
    SessionSetup& s = p.setup;
    if (p.config_path.empty() || s.mount_disc.empty() || p.config_checked_disc == s.mount_disc) return 0;
    GameConfig cfg;
    try {
        // The text the start took through the door: the file is not opened by name again.
        cfg = load_game_config_text(p.config_path, p.config_text);
    } catch (const std::exception&) {
        return 0;
    }
    if (config_matches_disc(p, cfg, s.mount_disc)) {
        s.entry_pc = cfg.entry_pc;  // the chosen disc's, when the file names none
        return 0;
    }
    return start_without_game_config(p);
}

LauncherDiscGame game_for_disc(Program& p, const fs::path& disc) {
    // The configuration in use when the start began: a disc it describes starts as its game.
    static const fs::path s_config = p.config_path;
    static const SessionSetup s_configured = p.setup;
    static const int s_configured_players = p.game_players;
    const LauncherDiscGame configured{&s_configured, s_configured_players};
    if (s_config.empty() || !s_unconfigured.taken) return configured;
    // The text the start took through the door, parsed once: the file is not opened by name again.
    static const std::optional<GameConfig> s_cfg = [&]() -> std::optional<GameConfig> {
        try {
            return load_game_config_text(s_config, p.config_text);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }();
    if (!s_cfg) return configured;
    // The title's native-wide gate the launcher shows is the picked disc's: the file's own
    // decision for a disc it describes, and none for one it does not (PLAY then starts without
    // the file, as check_config_against_chosen_disc does).
    auto gate = [&](bool described) {
        const char* why = described ? widescreen_native_wide_refusal(*s_cfg) : nullptr;
        host_ws_set_title_native_wide(described && !why, why);
    };
    std::error_code ec;
    if (disc.empty() || !fs::exists(disc, ec)) {
        gate(true);
        return configured;
    }
    // The start's own test for the disc it boots (check_config_against_chosen_disc).
    const GameDiscMatch m = game_config_matches_disc(*s_cfg, normalize_disc_path_for_launch(disc));
    gate(m.matches);
    const LauncherDiscGame game = m.matches ? configured : LauncherDiscGame{&s_unconfigured.setup, s_unconfigured.game_players};
    // The mods the launcher shows and checks are those of the game the start will run.
    if (mod_runtime_state().game_id != game.setup->game_id) init_mods(p, *game.setup);
    return game;
}

// The file's values taken back (the game options under its id and the code layout pinned from
// its executable with them), the player's settings laid again over what is left, as they are on
// a start the file never configured (the launcher has written its choices into them), and the
// state folder and the mods prepared for no game id. The chosen disc stays the session's.
int start_without_game_config(Program& p) {
    const fs::path disc = p.setup.mount_disc;
    p.config_path.clear();
    game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    dirty_ram_unpin_layout();
    put_back_unconfigured_values(p);
    apply_unconfigured_start_switches();
    apply_player_settings(p);
    p.setup.mount_disc = disc;
    return prepare_state_folder(p);
}

}  // namespace session_detail

using namespace session_detail;

}  // namespace CorvantixV4
