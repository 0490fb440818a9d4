// The player's settings.toml laid over the title's values, what follows them whether or not the
// file could be read (the pad-mode lock, the values mods own, the environment overrides), and
// the host enhancement requests latched at the session start.
#include "host/session_internal.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/controller_policy.h"
#include "host/launcher_settings_provider.h"
#include "osd/host_osd.h"
#include "config/settings_host_enh.h"
#include "config/settings_legacy_migration.h"
#include "mods/mod_legacy_selections.h"
#include "platform/printable_text.h"
#include "platform/env.h"
#include "widescreen/ws_startup.h"
#include "sio/sio_pad.h"
#include "host/launch_disc.h"
#include "host/video_options.h"
#include "disc/disc_roster.h"
#include "host/host_events.h"
#include "host/pad_hotkeys.h"
#include "host/host_devices.h"
#include "host/runtime_files.h"
#include "host/start_refusal.h"

namespace fs = std::filesystem;

namespace CorvantixV4 {

namespace session_detail {

namespace {

// The player's catalogue values become the host enhancement requests (latched at the session
// start); the two that are session values are taken here.
void apply_extra_player_settings(const UserSettings& us, SessionSetup& st) {
    bool keep_intro = st.bios_hle_keep_intro;
    int buffer_ms = st.audio_buffer_ms;
    CorvantixV4::apply_extra_player_settings(us, keep_intro, buffer_ms);
    st.bios_hle_keep_intro = keep_intro;
    st.audio_buffer_ms = buffer_ms;
}

}  // namespace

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

namespace {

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

}  // namespace

// Reads settings.toml beside the executable and lays the player's choices over the title's.
void apply_player_settings(Program& p) {
    const fs::path path = exe_dir(p.argv[0]) / "settings.toml";
    // Choices earlier builds kept as built-in mod selections move into settings.toml once.
    install_mod_store_legacy_reader();
    std::string migration_error;
    const bool migrated = preserve_legacy_player_settings(path, &migration_error);
    const UserSettings us = load_user_settings(path);
    // A settings.toml that cannot be read is said once, by its own warning below.
    if (!migrated && !us.parse_failed) {
        // The mod store's reader names its own file; a failed write is the settings file's.
        const std::string mods = (path.parent_path() / "mods").string();
        if (migration_error.rfind(mods, 0) == 0) std::fprintf(stderr, "corvantix: %s\n", migration_error.c_str());
        else std::fprintf(stderr, "corvantix: %s: %s\n", path.string().c_str(), migration_error.c_str());
    }
    for (const std::string& refused : us.refused_values)
        std::fprintf(stderr, "corvantix: settings.toml %s\n", cvx::platform::printable_text(refused).c_str());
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
    // Through the switch's own setter, which says a change from the title's default.
    if (us.has_jogcon_force_feedback) psx_jogcon_ffb_set_player_enabled(us.jogcon_force_feedback ? 1 : 0);
    if (us.has_multitap) st.multitap = us.multitap;
    if (us.has_multitap_analog) {
        st.multitap_analog = us.multitap_analog;
        sio_set_multitap_analog(us.multitap_analog ? 1 : 0);
    }
    if (us.has_language) st.language = us.language;
    for (int port = 0; port < 2; ++port) {
        if (us.has_pad_device[port]) st.port_sources[port] = us.pad_device[port];
        if (us.has_pad_mode[port]) st.port_mode[port] = us.pad_mode[port];
        // A port without its own line takes the shared deadzone (the reader put it there).
        if (us.has_pad_deadzone[port] || us.has_deadzone) st.port_deadzone[port] = us.pad_deadzone[port];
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

}  // namespace session_detail

}  // namespace CorvantixV4
