// The host pause service, the nested pause loops and the in-game menu set-up. The game runs on
// the main thread and every host task sits inside the vblank callback, so a pause is a loop
// nested in that callback: it keeps the window, the debug server and the presenter alive and
// returns into the same vblank when the pause ends.
#include <chrono>
#include "host/host_pause_loops.h"
#include "host/runtime_files.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#define XXH_STATIC_LINKING_ONLY  // the streaming state on the stack, no allocation
#include <xxhash.h>

#include "config/user_settings.h"
#include "host/debug_pad_overrides.h"
#include "host/debug_server_hooks.h"
#include "machine/debug_server_hooks.h"
#include "disc/cdrom_tray.h"
#include "gl/gl_debug_knobs.h"
#include "gl/gl_renderer.h"
#include "gpu/gpu_vblank.h"
#include "host/game_window.h"
#include "host/controller_policy.h"
#include "host/host_devices.h"
#include "host/host_events.h"
#include "host/host_frame.h"
#include "host/host_pause.h"
#include "base/host_sleep.h"
#include "host/input_config.h"
#include "host/keyboard_bindings.h"
#include "host/local_mouse.h"
#include "host/pad_hooks.h"
#include "host/pad_sampling.h"
#include "host/psx_sdl_audio.h"
#include "host/relaunch.h"
#include "host/ovl_look_sink.h"
#include "host/runtime_menu_host.h"
#include "host/stick_ffb.h"
#include "host/video_live.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_plugin_activation.h"
#include "mods/mod_plugin_api.h"
#include "osd/host_keymap.h"
#include "osd/host_osd.h"
#include "osd/tessil_ui_psx.h"
#include "platform/env.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_video.h"
#include "gl/present_cadence.h"
#include "gl/sw_present.h"
#include "machine/host_polls.h"
#include "state/replay_frontend.h"
#include "state/replay_session.h"
#include "state/rewind.h"
#include "state/rewind_overlay.h"
#include "osd/psx_runtime_menu.h"
#include "state/savestate.h"
#include "state/savestate_menu.h"
#include "netplay/netplay_interface.h"
#include "platform/process_info.h"
#include "mods/mod_snapshot.h"

#include "host/cmdline.h"
#include "host/signal_exit.h"


namespace fs = std::filesystem;

namespace {

// SDL key codes the loops map.
constexpr int32_t kKeyBackspace = 8, kKeyReturn = 13, kKeyEscape = 27, kKeySpace = 32;
constexpr int32_t kKeyRight = 0x4000004F, kKeyLeft = 0x40000050, kKeyDown = 0x40000051, kKeyUp = 0x40000052;
constexpr uint32_t kModShift = 0x0003;
// Keyboard-state scancodes (focus-gated reads of the arrows and confirm keys).
constexpr int kScRight = 79, kScLeft = 80, kScDown = 81, kScUp = 82, kScReturn = 40, kScSpace = 44, kScEscape = 41,
              kScBackspace = 42, kScKpEnter = 88;
// PS1 pad word bits (0 while held).
constexpr int kPadSelect = 0, kPadR3 = 2, kPadUp = 4, kPadRight = 5, kPadDown = 6, kPadLeft = 7, kPadCircle = 13,
              kPadCross = 14, kPadSquare = 15;
constexpr int kStickLimit = 16000;

void (*s_exit_fn)(const char*, int) = nullptr;
void (*s_iter_hook)(void) = nullptr;

bool s_ovl_on = false;
const PsxMenuProvider* s_ovl = nullptr;
bool s_ovl_pause_held = false;
std::string s_ovl_argv0, s_ovl_session_disc, s_ovl_name, s_ovl_disc_path, s_ovl_assets;
bool s_ovl_lock_device = false, s_ovl_lock_mode = false;
CorvantixV4::LauncherTitleOffers s_ovl_offers;
int32_t s_ovl_locked_modes[2] = {0, 0};

int s_ss_open = 0;
int s_ss_slot = 0;
int s_ss_key_direction = 0;
int32_t s_ss_open_key = 0;
int s_ss_ignore_toggle_release = 0;
int s_ss_held_dir = 0;
uint32_t s_ss_last_step_ms = 0;
int s_ss_prev_toggle = 0, s_ss_prev_cancel = 0, s_ss_prev_save = 0, s_ss_prev_load = 0;
int s_ss_chord_was = 0;
int s_rw_chord_was = 0;

uint32_t ticks32() { return static_cast<uint32_t>(sdl_input_ticks_ms()); }
void* window() { return psx_game_window(); }
bool focused_or_absent() { return !sdl_input_window_exists() || sdl_input_window_focused(); }

const PsxMenuProvider* provider() { return s_ovl; }

int provider_is_open() {
    const PsxMenuProvider* p = provider();
    return p && p->is_open ? (p->is_open(p->user) != 0) : 0;
}
void provider_set_open(int open) {
    const PsxMenuProvider* p = provider();
    if (p && p->set_open) p->set_open(p->user, open);
}

void end_process(const char* origin, int status) {
    psx_crash_trace_set_exit_origin(origin);
    if (s_exit_fn) {
        s_exit_fn(origin, status);
        return;
    }
    psx_game_window_run_shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

// The quit rule every loop shares: an orderly shutdown and status 0.
void window_closed() {
    end_process(psx_host_announce_quit(), 0);
}

void close_both_and_refresh() {
    close_player(&g_players[0]);
    close_player(&g_players[1]);
    refresh_player_devices();
}

// Device arrivals and removals inside a loop; true when the event was one of them.
bool device_event(const SdlInputEvent& e) {
    if (e.type == SDL_INPUT_EV_PAD_ADDED) {
        refresh_player_devices();
        return true;
    }
    if (e.type == SDL_INPUT_EV_PAD_REMOVED) {
        close_both_and_refresh();
        return true;
    }
    return false;
}

void pause_sleep(bool headless_fast) { psx_host_sleep_ms(g_headless && headless_fast ? 1 : 8); }

void stop_jogcon_effects() {
    for (PlayerInput& p : g_players) {
        PsxJogconHapticBackend be{};
        if (p.jogcon_playing && psx_jogcon_haptic_backend(&be, &p.jogcon_haptic) && be.stop) be.stop(be.state);
        p.jogcon_playing = 0;
        p.jogcon_constant = 0;
        p.jogcon_spring = 0;
    }
}

// Player 1's PS1 pad word for the menus (0 bits held): the debug host pad headless, the
// keyboard through the player's bindings (with focus), or the gamepad through its button map.
uint16_t p1_menu_pad_word() {
    uint16_t word = 0xFFFF;
    if (g_headless && debug_server_get_host_pad(&word, nullptr, nullptr, nullptr)) return word;
    const PlayerInput& p = g_players[0];
    if (p.kind == PSX_PLAYER_KEYBOARD) {
        if (!focused_or_absent()) return 0xFFFF;
        return static_cast<uint16_t>(psx_keybinds_pad_word(sdl_input_keyboard_state(), 1) & 0xFFFF);
    }
    if (p.kind == PSX_PLAYER_GAMEPAD && p.gamepad >= 0) {
        const int w = controller_pad_buttons(controller_map_for(p), p.gamepad, false, p.deadzone, g_p1_claimed_buttons);
        return w < 0 ? 0xFFFF : static_cast<uint16_t>(w & 0xFFFF);
    }
    return 0xFFFF;
}

int p1_stick_x() {
    uint32_t axes = 0;
    if (g_headless && debug_server_get_host_pad(nullptr, &axes, nullptr, nullptr))
        return (static_cast<int>(axes & 0xFF) - 128) * 256;
    const PlayerInput& p = g_players[0];
    return p.gamepad >= 0 ? sdl_input_gamepad_axis(p.gamepad, SDL_INPUT_AXIS_LEFTX) : 0;
}

bool held(uint16_t word, int bit) { return (word & (1u << bit)) == 0; }

bool key_held(int scancode) { return focused_or_absent() && sdl_input_keyboard_state()[scancode] != 0; }

void arm_guard() { savestate_input_guard_arm(90, 700); }

// ---- Exits ----

void relaunch_with(std::vector<std::string> extra) {
    std::vector<char*> args;
    for (std::string& a : extra) args.push_back(a.data());
    const int err = psx_relaunch_self_with(g_main_argc, g_main_argv, args.data(), static_cast<int>(args.size()));
    // Returning means the new process never started: that is a failure, not a normal end.
    std::fprintf(stderr, "corvantix: relaunch failed (%s)\n", std::strerror(err ? err : EIO));
    std::fflush(stderr);
    if (s_exit_fn) {
        s_exit_fn("relaunch_failed", 1);
        return;
    }
    std::exit(1);
}

void serve_exit(int code) {
    if (code == 2) {
        mh_clear_session_requests();
        if (s_ovl_pause_held) {
            psx_host_pause_pop();
            s_ovl_pause_held = false;
        }
        provider_set_open(0);
        // A netplay session would be left softly here; this build never has one.
        if (psx_netplay_active()) return;
        std::printf("corvantix: in-game menu -> relaunch to the launcher\n");
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("menu_to_launcher");
        if (s_exit_fn) s_exit_fn("menu_to_launcher", -1);
        else psx_game_window_run_shutdown();
        relaunch_with({"--launcher"});
        return;
    }
    if (code == 3) {
        std::printf("corvantix: in-game menu -> relaunch into the game\n");
        std::fflush(stdout);
        psx_crash_trace_set_exit_origin("menu_relaunch");
        if (s_exit_fn) s_exit_fn("menu_relaunch", -1);
        else psx_game_window_run_shutdown();
        std::fprintf(stderr, "corvantix: relaunching\n");
        if (mh_take_restart_cold()) {
            cvx::platform::env_set("PSX_LOAD_SLOT", "");
            cvx::platform::env_set("PSX_REPLAY_FILE", "");
        }
        const int mounted = psx_disc_tray_mounted_disc();
        const char* roster_path = mounted > 0 ? psx_disc_tray_disc_path(mounted) : nullptr;
        const std::string path = roster_path && *roster_path ? roster_path : s_ovl_session_disc;
        if (path.empty()) relaunch_with({"--no-launcher"});
        else relaunch_with({"--no-launcher", "--disc", path});
        return;
    }
    if (psx_netplay_active()) return;  // as above: no netplay session to leave in this build
    end_process("menu_quit", 0);
}

// ---- Launcher settings reconciliation ----

int deadzone_from_percent(int p) {
    if (p >= 100) return 32767;
    if (p <= 0) return 0;
    return p * 32767 / 100;
}

void reconcile_launcher_settings(const TessilLauncherCSettings& rec) {
    // The file the window's live changes go to: the one the start read, beside the program as the
    // kernel names it.
    const char* known = psx_video_settings_path();
    const fs::path settings_path = known && *known ? fs::path(known)
                                                   : CorvantixV4::exe_dir_from_argv(s_ovl_argv0.c_str()) / "settings.toml";
    CorvantixV4::UserSettings us = CorvantixV4::load_user_settings(settings_path);
    bool changed = false, players_changed = false;
    for (int i = 0; i < 2; ++i) {
        PlayerInput& pl = g_players[i];
        const int k = rec.player_source[i] == 1 ? 1 : rec.player_source[i] >= 2 ? 2 : 0;
        const int index = k == 2 ? rec.pad_index[i] : -1;
        const char* text = k == 0 ? "none" : k == 1 ? "keyboard" : "gamepad";
        int mode = rec.pad_mode[i];
        if (g_mod_controller_mode_override[i] >= 0) mode = g_mod_controller_mode_override[i];
        else if (s_ovl_lock_mode) mode = s_ovl_locked_modes[i];
        const int dz = deadzone_from_percent(rec.player_deadzone[i]);
        const int cur_kind = pl.kind == PSX_PLAYER_KEYBOARD ? 1 : pl.kind == PSX_PLAYER_GAMEPAD ? 2 : 0;
        const int cur_pct = (pl.deadzone * 100 + 16383) / 32767;
        const bool dev_change = !s_ovl_lock_device && (k != cur_kind || (k == 2 && index >= 0 && index != pl.gamepad));
        const bool mode_change = mode != pl.pad_mode && mode >= 1 && !psx_netplay_active();
        const bool dz_change = rec.player_deadzone[i] != cur_pct;
        if (dev_change) {
            const int old_mode = pl.pad_mode;
            close_player(&pl);
            set_player_device(&pl, text, old_mode);
            us.has_pad_device[i] = true;
            us.pad_device[i] = text;
        }
        if (mode_change) pl.pad_mode = mode;
        if (dz_change) pl.deadzone = dz;
        if (dev_change || mode_change || dz_change) {
            us.has_pad_mode[i] = us.has_pad_deadzone[i] = true;
            us.pad_mode[i] = pl.pad_mode;
            us.pad_deadzone[i] = pl.deadzone;
            changed = players_changed = true;
        }
    }
    if (players_changed) {
        refresh_player_devices();
        controller_deadzone = g_players[0].deadzone;
    }
    if (rec.volume != host_volume_get()) {
        us.has_volume = true;
        us.volume = rec.volume;
        changed = true;
    }
    // A file that failed to parse is the player's to mend: never overwritten.
    // Loaded just above: the record is the file's own (read_it).
    if (changed && !us.parse_failed) CorvantixV4::save_user_settings(settings_path, us, nullptr, nullptr, true);
    host_volume_set(rec.volume);
    PsxHostVideoSettings v{};
    g_menu_host.video_get(&v);
    const int cur_fs = v.fullscreen;
    v.fullscreen = rec.fullscreen == 0 ? 0 : (cur_fs != 0 ? cur_fs : 1);
    v.render_thread = rec.render_thread != 0;
    v.present_thread = rec.present_thread != 0;
    v.frame_generation = rec.smooth_motion != 0;
    v.vsync = rec.vsync == 2 ? 0 : rec.vsync == 3 ? -1 : rec.vsync == 4 ? 2 : 1;
    psx_video_apply_live(&v);
}

void refresh_snapshot() {
    PsxHostVideoSettings v{};
    psx_video_current(&v);
    mh_refresh_snapshot(v);
}

// ---- Runtime menu loop ----

constexpr int kMenuButtons[6] = {SDL_INPUT_BUTTON_EAST,      SDL_INPUT_BUTTON_DPAD_UP,    SDL_INPUT_BUTTON_DPAD_DOWN,
                                 SDL_INPUT_BUTTON_DPAD_LEFT, SDL_INPUT_BUTTON_DPAD_RIGHT, SDL_INPUT_BUTTON_SOUTH};

bool chord_down() {
    return p1_host_button_down(nullptr, SDL_INPUT_BUTTON_BACK) && p1_host_button_down(nullptr, SDL_INPUT_BUTTON_LEFT_STICK);
}

struct RtLoop {
    bool prev[6] = {};
    bool chord_prev = false;
};
RtLoop* s_rt = nullptr;

int rt_sink(const void* raw, void*) {
    SdlInputEvent e;
    sdl_input_translate_event(raw, &e);
    if (e.type == SDL_INPUT_EV_QUIT) {
        psx_runtime_menu_close();
        window_closed();
        return 1;
    }
    if (device_event(e)) return 1;
    if (e.type == SDL_INPUT_EV_KEY && e.down) runtime_menu_loop_key(&e);
    return 1;
}

// ---- Save-state loop ----

const char* unavailable_text() {
    if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported())
        return "SAVE STATES ARE UNAVAILABLE IN THIS GAME MODE";
    if (psx_netplay_active() && !psx_netplay_is_host()) return "ONLY THE NETPLAY HOST CAN SAVE OR LOAD";
    return nullptr;
}

void ss_close(bool say) {
    s_ss_open = 0;
    s_ss_key_direction = 0;
    savestate_menu_sync_overlay();
    if (say) host_osd_push_about("save state", "Save states closed", 800);
}

int ss_sink(const void* raw, void*) {
    SdlInputEvent e;
    sdl_input_translate_event(raw, &e);
    if (e.type == SDL_INPUT_EV_QUIT) {
        window_closed();
        return 1;
    }
    if (device_event(e)) return 1;
    if (e.type == SDL_INPUT_EV_KEY) savestate_menu_loop_key(&e);
    return 1;
}

// ---- Rewind loop ----

int rw_sink(const void* raw, void*) {
    SdlInputEvent e;
    sdl_input_translate_event(raw, &e);
    if (e.type == SDL_INPUT_EV_QUIT) {
        window_closed();
        return 1;
    }
    if (device_event(e)) return 1;
    if (e.type != SDL_INPUT_EV_KEY || !e.down || e.repeat) return 1;
    if (host_keymap_match_event(HOST_KEY_REWIND, e.key, e.scancode, e.mod)) {
        psx_rewind_toggle();
        return 1;
    }
    // Presses come from the queue, so a tap shorter than one loop iteration still counts once.
    int action = 0;
    if (e.key == kKeyLeft) action = PSX_REWIND_PRESS_LEFT;
    else if (e.key == kKeyRight) action = PSX_REWIND_PRESS_RIGHT;
    else if (e.key == kKeyReturn || e.key == kKeySpace || e.scancode == kScKpEnter) action = PSX_REWIND_PRESS_ACCEPT;
    else if (e.key == kKeyEscape || e.key == kKeyBackspace) action = PSX_REWIND_PRESS_CANCEL;
    if (action) psx_rewind_nav_press(action, sdl_input_ticks_ms());
    return 1;
}

// ---- Host pause loop ----

int hp_sink(const void* raw, void*) {
    SdlInputEvent e;
    sdl_input_translate_event(raw, &e);
    if (psx_local_mouse_event(&e)) return 1;
    const bool press = (e.type == SDL_INPUT_EV_KEY || e.type == SDL_INPUT_EV_MOUSE_BUTTON) && e.down;
    if (press && steam_desktop_echo_guard()) return 1;
    if (psx_host_input_sink_dispatch(raw)) return 1;
    if (e.type == SDL_INPUT_EV_QUIT) {
        window_closed();
        return 1;
    }
    device_event(e);
    return 1;
}

}  // namespace

extern "C" {

int runtime_menu_chord_was = 0;
int g_video_win_w = 0;
int g_video_post_aa = 0;
int g_video_dithering = 0;

void host_pause_loops_set_exit(void (*exit_fn)(const char*, int)) { s_exit_fn = exit_fn; }
void host_pause_loops_set_iteration_hook(void (*hook)(void)) { s_iter_hook = hook; }

void host_pause_loops_reset(void) {
    s_ss_open = s_ss_slot = s_ss_key_direction = 0;
    s_ss_open_key = 0;
    s_ss_ignore_toggle_release = s_ss_held_dir = 0;
    s_ss_last_step_ms = 0;
    s_ss_prev_toggle = s_ss_prev_cancel = s_ss_prev_save = s_ss_prev_load = 0;
    s_ss_chord_was = s_rw_chord_was = runtime_menu_chord_was = 0;
    s_ovl_on = false;
    s_ovl = nullptr;
    s_ovl_pause_held = false;
}

// ---------------------------------------------------------------------------------------------
// Host pause service

int host_pause_refuse_netplay(const char*) { return psx_netplay_active() ? 1 : 0; }

void host_pause_service(void) {
    if (!s_ovl_on) return;
    refresh_snapshot();
    MenuHostPosts posts = mh_take_posts();
    SDL_Window* w = psx_game_window();
    // Both menus size the window one way: inside the screen, and kept in settings.toml.
    if (posts.scale != 0 && w) menu_window_scale_set(posts.scale);
    if (posts.volume >= 0) {
        host_volume_set(posts.volume);
        remember_host_volume(host_volume_get());
    }
    if (posts.port >= 0 && (posts.port != 0) != (g_controller_ports_swapped != 0)) controller_port_swap_toggle();
    if (posts.reinsert) {
        const int r = psx_disc_tray_cycle(0, PSX_DISC_TRAY_ORIGIN_MENU);
        host_osd_push_about("disc", r != 0 ? "Disc changes are unavailable in this game mode." : "Current disc reinserted",
                            1800);
    }
    if (posts.post_aa >= 0) {
        g_video_post_aa = posts.post_aa;
        gl_renderer_set_post_aa(posts.post_aa);
    }
    if (posts.dithering >= 0) {
        g_video_dithering = posts.dithering;
        gl_renderer_set_dithering(posts.dithering);
    }
    if (posts.rewind >= 0 || posts.rewind_depth > 0)
        psx_runtime_menu_rewind_set(posts.rewind >= 0 ? posts.rewind : psx_rewind_enabled(),
                                    posts.rewind_depth > 0 ? posts.rewind_depth : 0);
    if (posts.disc_request != 0) {
        const int r = psx_disc_tray_cycle(posts.disc_request, PSX_DISC_TRAY_ORIGIN_MENU);
        if (r != 0) {
            // The menu opens again at its Disc section with the reason; a disc the tray refused
            // or could not open has said why on screen already.
            const char* refusal = psx_disc_tray_refusal();
            const bool said = refusal && *refusal;
            const char* why = said ? refusal : "Disc unavailable. Check files and choose again.";
            if (!said) host_osd_push_about("disc", why, 5000);
            menu_host_note_disc_refusal(why);
            provider_set_open(1);
        }
        std::printf("corvantix: in-game menu disc %d -> %d\n", posts.disc_request, r);
        std::fflush(stdout);
    }
    const int open = provider_is_open();
    psx_host_set_ui_capture(open);
    if (mh_pause_wanted() && open) {
        if (!s_ovl_pause_held) s_ovl_pause_held = psx_host_pause_push("overlay") != 0;
    } else if (s_ovl_pause_held) {
        psx_host_pause_pop();
        s_ovl_pause_held = false;
    }
    if (posts.video_pending) psx_video_apply_live(&posts.video);
    if (posts.settings_pending) reconcile_launcher_settings(posts.settings);
    for (const std::vector<std::string>& m : posts.mod_changes) {
        if (m.size() != 4) continue;
        if (!m[2].empty()) {
            psx_mod_feature_set_option(m[0].c_str(), m[1].c_str(), m[2].c_str(), m[3].c_str());
            psx_mod_set_option_live(m[0].c_str(), m[1].c_str(), m[2].c_str(), m[3].c_str());
        } else {
            // A menu-internal value: only the exact text "true" enables.
            psx_mod_feature_enable(m[0].c_str(), m[1].c_str(), m[3] == "true" ? 1 : 0);
        }
    }
    if (!posts.mod_changes.empty()) psx_mod_save_selection();
    if (posts.state_request != 0)
        savestate_submit_slot((posts.state_request & 0xFF) - 1, (posts.state_request & 0x100) != 0);
    if (posts.reload_binds) {
        // load_input_config reads keybinds.ini beside the program again too.
        load_input_config(CorvantixV4::exe_dir_from_argv(s_ovl_argv0.c_str()));
        load_host_keymap(s_ovl_argv0.c_str());
    }
    refresh_snapshot();
    if (posts.exit_code_plus_one != 0) serve_exit(posts.exit_code_plus_one);
}

void host_pause_resume_step(void) {
    paused_present_forget();  // the next pause shows its first picture at once
    psx_host_frame_resume_after_pause();
    gpu_vblank_clear_deferred_present();
    g_audio_cycle_resync = 1;
    psx_local_mouse_reset();
    arm_guard();
}

void host_pause_loop(void) {
    psx_local_mouse_begin(window(), 0);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
    psx_sdl_audio_set_paused(sdl_audio_device, 1);
    while (psx_host_pause_depth() > 0) {
        if (s_iter_hook) s_iter_hook();
        debug_server_poll();
        psx_host_signal_exit_poll();
        if (!g_headless) sdl_video_drain_events(hp_sink, nullptr);
        host_pause_service();
        if (!g_headless) rewind_pause_present();
        starvation_watchdog_heartbeat();
        pause_sleep(true);
    }
    psx_sdl_audio_set_paused(sdl_audio_device, 0);
    freeze_heartbeat_set_paused(0);
    host_pause_resume_step();
}

void host_disc_insert_hook(void* context, int disc, const char* path, int) {
    replay_session_checkpoint_at_boundary();
    replay_frontend_shutdown();
    HostDiscSession* s = static_cast<HostDiscSession*>(context);
    if (s) {
        s->disc = disc;
        s->disc_path = path ? path : "";
        if (!s->settings_path.empty()) {
            CorvantixV4::UserSettings us = CorvantixV4::load_user_settings(s->settings_path);
            if (!us.parse_failed) {
                us.has_disc_path = us.has_disc_selected = true;
                us.disc_path = path ? path : "";
                us.disc_selected = disc;
                CorvantixV4::save_user_settings(s->settings_path, us, nullptr, nullptr, true);
            }
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "Disc %d inserted", disc);
    host_osd_push_about("disc", text, 2500);
}

void host_overlay_teardown(void) {
    if (s_ovl_pause_held) {
        psx_host_pause_pop();
        s_ovl_pause_held = false;
    }
    mh_clear_session_requests();
    if (s_ovl_on) {
        psx_host_set_input_sink(nullptr, nullptr);
        psx_host_overlay_set_draw_cb(nullptr, nullptr);  // waits for a draw in flight
        ovl_attach(nullptr);
        const PsxMenuProvider* p = provider();
        if (p && p->detach) p->detach(p->user);
    }
    s_ovl_on = false;
    s_ovl = nullptr;
    psx_runtime_menu_set_fallback_enabled(1);
}

// ---------------------------------------------------------------------------------------------
// Paused presenting

namespace {
constexpr uint32_t kPausedRefreshMs = 500;
constexpr uint32_t kPausedMenuRefreshMs = 50;
uint64_t s_paused_look = 0;
uint32_t s_paused_present_ms = 0;
bool s_paused_hold_taken = false;  // this pause has presented its frame again to keep it

void digest_image(XXH3_state_t* st, int shown, const uint32_t* px, int w, int h) {
    XXH3_64bits_update(st, &shown, sizeof shown);
    if (!shown || !px || w <= 0 || h <= 0) return;
    const int dims[2] = {w, h};
    XXH3_64bits_update(st, dims, sizeof dims);
    XXH3_64bits_update(st, px, static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(uint32_t));
}

// Everything a paused present draws over the held frame, and the window it draws into.
uint64_t paused_picture_digest() {
    XXH3_state_t st;
    XXH3_64bits_reset(&st);
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    int shown = host_osd_image(&px, &w, &h);
    digest_image(&st, shown, px, w, h);
    shown = host_osd_volume_image(&px, &w, &h);
    digest_image(&st, shown, px, w, h);
    shown = psx_host_menu_overlay_image(&px, &w, &h);
    digest_image(&st, shown, px, w, h);
    shown = psx_rewind_overlay_image(&px, &w, &h);
    digest_image(&st, shown, px, w, h);
    const float slide = shown ? psx_rewind_slide() : 0.0f;
    int win[2] = {0, 0};
    sdl_input_window_size(&win[0], &win[1]);
    const int gl = g_gl_active ? 1 : 0;
    XXH3_64bits_update(&st, &slide, sizeof slide);
    XXH3_64bits_update(&st, win, sizeof win);
    XXH3_64bits_update(&st, &gl, sizeof gl);
    // An overlay that has just gone still needs one present to erase it.
    const int clearing = host_osd_needs_present();
    XXH3_64bits_update(&st, &clearing, sizeof clearing);
    // Input may have changed what a menu drawn by the presenter itself shows (the provider's
    // menu is not an image here), and exposes or resizes need a fresh picture.
    const uint64_t events = sdl_video_drained_event_count();
    XXH3_64bits_update(&st, &events, sizeof events);
    return XXH3_64bits_digest(&st);
}
}  // namespace

uint64_t g_paused_presents = 0;

void paused_present_forget(void) {
    s_paused_look = 0;
    s_paused_present_ms = 0;
    s_paused_hold_taken = false;
    psx_present_pause_hold_end();
}

// ---------------------------------------------------------------------------------------------
// Fallback runtime menu

namespace {
std::string s_menu_settings_path;

// The menu answers a change with "Saved": the change is written into the player's settings.toml
// so that it is there at the next start too. A file that does not parse is left alone (the
// start-up keeps its copy and reports it); the change then lasts for this session only.
void remember_menu_setting(int setting, int value) {
    if (s_menu_settings_path.empty()) return;
    CorvantixV4::UserSettings us = CorvantixV4::load_user_settings(s_menu_settings_path);
    if (us.parse_failed) return;
    switch (setting) {
    case 0:
        us.has_fullscreen = true;
        us.fullscreen = value;
        break;
    case 1:
        us.has_window_width = true;
        us.window_width = g_video_win_w;
        break;
    case 2:
        us.has_volume = true;
        us.volume = value;
        break;
    default:
        return;
    }
    bool kept = false;
    if (!CorvantixV4::save_user_settings(s_menu_settings_path, us, nullptr, &kept, true) && !kept)
        std::fprintf(stderr, "corvantix: could not write %s; the menu change lasts for this session\n",
                     s_menu_settings_path.c_str());
}

// The menu's rewind rows: kept as the player's rewind settings (the ids the launcher writes).
void remember_menu_rewind(int enabled, int depth) {
    if (s_menu_settings_path.empty()) return;
    CorvantixV4::UserSettings us = CorvantixV4::load_user_settings(s_menu_settings_path);
    if (us.parse_failed) return;
    us.extra_settings["video.rewind"] = enabled ? "true" : "false";
    us.extra_settings["video.rewind_depth"] = std::to_string(depth);
    bool kept = false;
    if (!CorvantixV4::save_user_settings(s_menu_settings_path, us, nullptr, &kept, true) && !kept)
        std::fprintf(stderr, "corvantix: could not write %s; the menu change lasts for this session\n",
                     s_menu_settings_path.c_str());
}

}  // namespace

namespace {
// The scale the menus last applied and the width the window was given for it: a scale the screen
// could not hold is shrunk to fit (4 on a 768-line screen gives 1024 x 768), and the row still
// reads the scale chosen while the window keeps that width.
int s_scale_applied = 0, s_scale_applied_w = 0;
}  // namespace

int menu_window_scale_for_width(int width) {
    if (s_scale_applied > 0 && width == s_scale_applied_w) return s_scale_applied;
    if (width <= 0 || width < 480) return 1;
    if (width >= 1120) return 4;
    return (width + 160) / 320;
}

int menu_window_scale_set(int scale) {
    SDL_Window* w = psx_game_window();
    if (!w || psx_window_fullscreen_state()->mode != 0 || scale < 1 || scale > 4) return 0;
    const int num = g_video_aspect_num < 1 ? 1 : g_video_aspect_num;
    // A size taller than the screen would leave the window's lower part off it: it is placed
    // (and if need be shrunk) inside the display's usable area.
    int placed_w = 0;
    sdl_video_resize_window_on_display(w, scale * 320, scale * 320 * g_video_aspect_den / num, &placed_w, nullptr);
    g_video_win_w = placed_w;
    s_scale_applied = scale;
    s_scale_applied_w = placed_w;
    remember_menu_setting(1, scale);
    return 1;
}

namespace {

int rmh_get(void*, int setting, int* value) {
    if (!value) return 0;
    switch (setting) {
    case 0:
        *value = psx_window_fullscreen_state()->mode;
        return 1;
    case 1: {
        int w = 0, h = 0;
        sdl_input_window_size(&w, &h);
        *value = menu_window_scale_for_width(w);
        return 1;
    }
    case 2:
        *value = host_volume_get();
        return 1;
    default:
        return 0;
    }
}
int rmh_set(void*, int setting, int value) {
    SDL_Window* w = psx_game_window();
    switch (setting) {
    case 0:
        if (!w || value < 0 || value > 2) return 0;
        if (psx_window_fullscreen_set(w, psx_window_fullscreen_state(), value) != 0) {
            // A refused mode may have left the window in another one: that is what is kept.
            remember_menu_setting(setting, psx_window_fullscreen_state()->mode);
            return 0;
        }
        apply_present_cadence();
        remember_menu_setting(setting, value);
        return 1;
    case 1:
        return menu_window_scale_set(value);
    case 2:
        if (value < 0 || value > 100) return 0;
        host_volume_set(value);
        remember_menu_setting(setting, value);
        return 1;
    default:
        return 0;
    }
}
int rmh_enabled(void*, int setting) {
    if (setting == 1) return psx_game_window() && psx_window_fullscreen_state()->mode == 0;
    if (setting == 0) return psx_game_window() != nullptr;
    return 1;
}
}  // namespace

const RuntimeMenuHost kRuntimeMenuHost = {nullptr, rmh_get, rmh_set, rmh_enabled};

void remember_host_volume(int volume) { remember_menu_setting(2, volume); }

void runtime_menu_set_settings_path(const char* path) {
    s_menu_settings_path = path ? path : "";
    psx_runtime_menu_set_rewind_keeper(s_menu_settings_path.empty() ? nullptr : remember_menu_rewind);
}

int runtime_menu_loop_key(const SdlInputEvent* ev) {
    if (!ev || ev->type != SDL_INPUT_EV_KEY || !ev->down) return 0;
    const SdlInputEvent& e = *ev;
    if (!e.repeat && host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, e.key, e.scancode, e.mod)) {
        psx_runtime_menu_close();
        return 1;
    }
    int input = -1;
    if (e.key == kKeyEscape || e.key == kKeyBackspace) input = 1;
    else if (e.key == kKeyUp) input = 2;
    else if (e.key == kKeyDown) input = 3;
    else if (e.key == kKeyLeft) input = 4;
    else if (e.key == kKeyRight) input = 5;
    else if (e.key == kKeyReturn || e.key == kKeySpace) input = 6;
    if (input > 0) psx_runtime_menu_input(input, e.repeat ? 1 : 0);
    return 0;
}

void runtime_menu_poll_chord(void) {
    const bool down = chord_down();
    const bool rising = down && !runtime_menu_chord_was;
    runtime_menu_chord_was = down;
    if (rising && focused_or_absent() && !s_ss_open && !psx_rewind_is_open()) psx_runtime_menu_open();
}

namespace {
// The status line counts down in 60ths of a second of real time: an iteration takes 8 ms plus
// however long presenting took, so counting iterations ran it short. One clock for every
// opening, so that a later opening never counts back from an earlier one.
void menu_clock_tick() {
    static const auto origin = std::chrono::steady_clock::now();
    const auto since = std::chrono::steady_clock::now() - origin;
    psx_runtime_menu_tick(
        static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() * 60 / 1000));
}
}  // namespace

void runtime_menu_host_loop(void) {
    psx_local_mouse_begin(window(), 0);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
    psx_sdl_audio_set_paused(sdl_audio_device, 1);
    RtLoop st;
    for (int i = 0; i < 6; ++i) st.prev[i] = p1_host_button_down(nullptr, kMenuButtons[i]) != 0;
    st.chord_prev = chord_down();
    s_rt = &st;
    // The time the menu was closed is no status's: the first tick only sets where counting starts.
    menu_clock_tick();
    while (psx_runtime_menu_is_open()) {
        if (s_iter_hook) s_iter_hook();
        if (!psx_runtime_menu_is_open()) break;
        if (!g_headless) sdl_video_drain_events(rt_sink, nullptr);
        const bool chord = chord_down();
        if (chord && !st.chord_prev) psx_runtime_menu_close();
        st.chord_prev = chord;
        for (int i = 0; i < 6 && psx_runtime_menu_is_open(); ++i) {
            const bool now = p1_host_button_down(nullptr, kMenuButtons[i]) != 0;
            if (now && !st.prev[i]) psx_runtime_menu_input(i + 1, 0);
            st.prev[i] = now;
        }
        menu_clock_tick();
        // The debug server answers while the menu is open, in a window as headless: a tool
        // reads the open panel and closes it again.
        debug_server_poll();
        psx_host_signal_exit_poll();
        if (!g_headless || g_headless_opengl) rewind_pause_present();
        starvation_watchdog_heartbeat();
        pause_sleep(true);
    }
    s_rt = nullptr;
    runtime_menu_chord_was = chord_down();
    psx_sdl_audio_set_paused(sdl_audio_device, 0);
    freeze_heartbeat_set_paused(0);
    host_pause_resume_step();
}

// ---------------------------------------------------------------------------------------------
// In-game menu set-up

void tessil_overlay_setup(const char* argv0, const char* disc_path, int lock_mode, int lock_device,
                          const int32_t locked_modes[2]) {
    const auto env = cvx::platform::env_get("PSX_OVERLAY");
    const PsxMenuProvider* prov = psx_menu_provider();
    if (prov) {
        g_menu_host.default_selection = 0;
    } else {
        prov = tessil_ui_psx_menu_provider();
        g_menu_host.default_selection = 1;
    }
    if (!prov) return;
    if (s_ovl_on || !g_gl_active || g_headless || (env && !env->empty() && (*env)[0] == '0')) return;
    s_ovl_disc_path = disc_path ? disc_path : "";
    s_ovl_session_disc = s_ovl_disc_path;
    s_ovl_lock_mode = lock_mode != 0;
    s_ovl_lock_device = lock_device != 0;
    s_ovl_locked_modes[0] = locked_modes ? locked_modes[0] : 0;
    s_ovl_locked_modes[1] = locked_modes ? locked_modes[1] : 0;
    s_ovl_argv0 = argv0 ? argv0 : "";
    const cvx::platform::ExecutablePath exe = cvx::platform::executable_path();
    const fs::path folder = exe.path.empty() ? fs::path(s_ovl_argv0).parent_path() : fs::path(exe.path).parent_path();
    s_ovl_assets = (folder / "assets").string();
    g_menu_host.assets_folder = s_ovl_assets.c_str();
    MenuHostSetup setup;
    setup.game_name = s_ovl_name;
    setup.argv0 = s_ovl_argv0;
    setup.pad_mode_locked = s_ovl_lock_mode;
    setup.locked_pad_mode = s_ovl_locked_modes[0];
    setup.device_locked = s_ovl_lock_device;
    setup.offers = s_ovl_offers;
    menu_host_set_setup(setup);
    refresh_snapshot();
    const PsxMenuProvider* p = prov;
    if (!p->attach || p->attach(p->user, psx_game_window(), sdl_video_gl_current_context(), &g_menu_host) == 0) return;
    s_ovl = prov;
    // The look sink forwards input and drawing to the provider it was given.
    static_assert(offsetof(PsxMenuProvider, user) == offsetof(OvlMenuProviderHead, user) &&
                  offsetof(PsxMenuProvider, event) == offsetof(OvlMenuProviderHead, input) &&
                  offsetof(PsxMenuProvider, draw) == offsetof(OvlMenuProviderHead, draw));
    ovl_attach(reinterpret_cast<const OvlMenuProviderHead*>(prov));
    psx_host_set_input_sink(ovl_sink, nullptr);
    psx_host_overlay_set_draw_cb(ovl_draw, nullptr);
    s_ovl_on = true;
    psx_runtime_menu_set_fallback_enabled(0);
    std::printf("corvantix: in-game menu ready (%s)\n", p->name && *p->name ? p->name : "provider");
    std::fflush(stdout);
}

int tessil_overlay_attached(void) { return s_ovl_on ? 1 : 0; }
const char* tessil_overlay_provider_name(void) {
    const PsxMenuProvider* p = s_ovl ? s_ovl : psx_menu_provider();
    return p && p->name ? p->name : "";
}
int tessil_overlay_menu_open(void) { return provider_is_open(); }
int tessil_overlay_pause_held(void) { return s_ovl_pause_held ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Save-state menu

void savestate_menu_sync_overlay(void) {
    const char* t = unavailable_text();
    psx_savestate_menu_set_unavailable(t ? t : "");
    psx_savestate_menu_set_state(s_ss_open, s_ss_slot);
}

int savestate_menu_is_open(void) { return s_ss_open; }
int savestate_menu_selected(void) { return s_ss_slot; }

// A save-state message: on the on-screen display, and in the save-state menu's own picture
// while it is open (it covers the display's corner).
static void state_message(const char* text, int ms) {
    host_osd_push_about("save state", text, ms);
    if (s_ss_open) psx_savestate_menu_set_message(text, ms < 2500 ? 2500 : ms);
}

int savestate_submit_slot(int slot, int save) {
    if (slot < 0 || slot > 12) return 0;
    if (savestate_title_blocked() || !psx_mod_netplay_savestates_supported()) {
        state_message("Save states are unavailable in this game mode", 1800);
        return 0;
    }
    const bool np = psx_netplay_active() != 0;
    if (slot == 12 && np) {
        state_message("Use the Save states menu during netplay", 1800);
        return 0;
    }
    if (save) {
        if (!np) return savestate_request_save(slot);
        if (psx_netplay_is_host()) return psx_netplay_request_save(slot);
        state_message("Save states are host-only in netplay", 1500);
        return 0;
    }
    if (!savestate_slot_exists(slot)) {
        char text[160], why[120];
        // A folder or FIFO under the slot's name holds no state, but the slot is not empty either.
        if (savestate_slot_trouble(slot, why, sizeof why) == SAVESTATE_SLOT_NOT_A_FILE) {
            if (slot == 12) std::snprintf(text, sizeof text, "The quick save %s", why);
            else std::snprintf(text, sizeof text, "Slot %d %s", slot, why);
            std::fprintf(stderr, "savestate: slot %d: %s\n", slot, why);
            state_message(text, 4000);
            return 0;
        }
        if (slot == 12) std::snprintf(text, sizeof text, "No quick save exists");
        else std::snprintf(text, sizeof text, "Slot %d is empty", slot);
        state_message(text, 1200);
        return 0;
    }
    // From the menu, a slot marked as not loading says why and the menu stays open.
    if (s_ss_open && slot < 12) {
        char why[320], text[400];
        if (savestate_slot_trouble(slot, why, sizeof why) != SAVESTATE_SLOT_LOADS) {
            std::snprintf(text, sizeof text, "Slot %d %s", slot, why);
            savestate_note_refused_load(slot, text);
            state_message(text, 4000);
            return 0;
        }
    }
    if (np && !psx_netplay_is_host()) {
        state_message("Save states are host-only in netplay", 1500);
        return 0;
    }
    psx_local_mouse_reset();
    arm_guard();
    return np ? psx_netplay_request_load(slot) : savestate_request_load(slot);
}

int savestate_menu_submit(int save) {
    const int ok = savestate_submit_slot(s_ss_slot, save);
    if (ok && s_ss_open) ss_close(false);
    return ok;
}

void savestate_menu_toggle_key(int32_t key) {
    if (psx_rewind_is_open()) return;
    if (s_ss_open) {
        ss_close(true);
        return;
    }
    s_ss_open = 1;
    s_ss_open_key = key;
    s_ss_ignore_toggle_release = 1;
    savestate_menu_sync_overlay();
}

void savestate_menu_poll_toggle_buttons(void) {
    const bool down = g_hotkey_pad_save_state_menu != 0 && hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu);
    const bool rising = down && !s_ss_chord_was;
    s_ss_chord_was = down;
    if (!rising || psx_rewind_is_open()) return;
    savestate_menu_toggle_key(0);
}

void savestate_menu_loop_key(const SdlInputEvent* ev) {
    if (!ev || ev->type != SDL_INPUT_EV_KEY) return;
    const SdlInputEvent& e = *ev;
    if (!e.down) {
        if (s_ss_open_key != 0 && e.key == s_ss_open_key) s_ss_open_key = 0;
        return;
    }
    if (e.repeat) return;
    if (s_ss_open_key != 0 && e.key == s_ss_open_key) return;
    int slot = -1;
    if (e.key >= '1' && e.key <= '9') slot = e.key - '1';
    else if (e.key == '0') slot = 9;
    else if (e.key == '-') slot = 10;
    else if (e.key == '=') slot = 11;
    if (slot >= 0) {
        s_ss_slot = slot;
        savestate_menu_sync_overlay();
        return;
    }
    if (host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, e.key, e.scancode, e.mod) || e.key == kKeyEscape ||
        e.key == kKeyBackspace) {
        ss_close(true);
        return;
    }
    // Each press from the queue moves once, however short it was; the held state only repeats.
    if (e.key == kKeyLeft || e.key == kKeyUp) --s_ss_key_direction;
    else if (e.key == kKeyRight || e.key == kKeyDown) ++s_ss_key_direction;
    else if (e.key == 's') savestate_menu_submit(1);
    else if (e.key == 'l') savestate_menu_submit(0);
    else if (e.key == kKeyReturn || e.key == kKeySpace) savestate_menu_submit((e.mod & kModShift) != 0 ? 1 : 0);
}

void savestate_menu_loop_step(uint32_t now) {
    const uint16_t word = p1_menu_pad_word();
    const int x = p1_stick_x();
    const bool left = key_held(kScLeft) || key_held(kScUp) || held(word, kPadLeft) || held(word, kPadUp) ||
                      x < -kStickLimit;
    const bool right = key_held(kScRight) || key_held(kScDown) || held(word, kPadRight) || held(word, kPadDown) ||
                       x > kStickLimit;
    const int presses = s_ss_key_direction;
    s_ss_key_direction = 0;
    const bool load = held(word, kPadCross), save = held(word, kPadSquare), circle = held(word, kPadCircle);
    const bool have_chord = g_hotkey_pad_save_state_menu != 0 && (g_headless || g_players[0].gamepad >= 0);
    const bool toggle = have_chord && hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu);
    if (!have_chord) s_ss_ignore_toggle_release = 0;
    else if (!toggle) s_ss_ignore_toggle_release = 0;
    if (load && !s_ss_prev_load) {
        if (savestate_submit_slot(s_ss_slot, 0) && s_ss_open) ss_close(false);
    }
    if (s_ss_open && save && !s_ss_prev_save) {
        if (savestate_submit_slot(s_ss_slot, 1) && s_ss_open) ss_close(false);
    }
    if (s_ss_open && ((circle && !s_ss_prev_cancel) || (toggle && !s_ss_prev_toggle && !s_ss_ignore_toggle_release)))
        ss_close(true);
    s_ss_prev_load = load;
    s_ss_prev_save = save;
    s_ss_prev_cancel = circle;
    s_ss_prev_toggle = toggle;
    if (!s_ss_open) return;
    if (presses != 0) {
        s_ss_slot = ((s_ss_slot + presses) % 12 + 12) % 12;
        savestate_menu_sync_overlay();
        s_ss_held_dir = presses > 0 ? 1 : -1;
        s_ss_last_step_ms = now;
    } else if (left || right) {
        const int step = right ? 1 : -1;
        if (step != s_ss_held_dir || static_cast<int32_t>(now - s_ss_last_step_ms) >= 160) {
            s_ss_slot = ((s_ss_slot + step) % 12 + 12) % 12;
            savestate_menu_sync_overlay();
            s_ss_held_dir = step;
            s_ss_last_step_ms = now;
        }
    } else {
        s_ss_held_dir = 0;
    }
}

void savestate_menu_host_pause_loop(void) {
    stop_jogcon_effects();
    psx_local_mouse_begin(window(), 0);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
    // The pad actions see only presses made inside the menu.
    const uint16_t word = p1_menu_pad_word();
    s_ss_prev_load = held(word, kPadCross);
    s_ss_prev_save = held(word, kPadSquare);
    s_ss_prev_cancel = held(word, kPadCircle);
    s_ss_prev_toggle = g_hotkey_pad_save_state_menu != 0 && hotkey_shortcut_down(1, g_hotkey_pad_save_state_menu);
    while (s_ss_open) {
        if (s_iter_hook) s_iter_hook();
        if (!s_ss_open) break;
        if (!g_headless) sdl_video_drain_events(ss_sink, nullptr);
        debug_server_poll();
        psx_host_signal_exit_poll();
        if (s_ss_open) savestate_menu_loop_step(ticks32());
        rewind_pause_present();
        starvation_watchdog_heartbeat();
        pause_sleep(false);
    }
    freeze_heartbeat_set_paused(0);
    psx_local_mouse_reset();
    paused_present_forget();
    arm_guard();
}

void psx_mod_set_savestate_blocked(int blocked) { savestate_set_title_blocked(blocked); }

// ---------------------------------------------------------------------------------------------
// Rewind

void rewind_poll_toggle_buttons(void) {
    const bool pad = g_headless ? debug_server_get_host_pad(nullptr, nullptr, nullptr, nullptr) != 0
                                : g_players[0].gamepad >= 0;
    if (!pad || g_hotkey_pad_rewind == 0) {
        s_rw_chord_was = 0;
        return;
    }
    const bool down = hotkey_shortcut_down(0, g_hotkey_pad_rewind) != 0;
    const bool rising = down && !s_rw_chord_was;
    s_rw_chord_was = down;
    if (rising && !psx_rewind_is_open()) {
        psx_local_mouse_reset();
        psx_rewind_toggle();
    }
}

void rewind_poll_nav(uint64_t now_ms) {
    int left = 0, right = 0, load = 0, close = 0;
    if (focused_or_absent()) {
        left = key_held(kScLeft);
        right = key_held(kScRight);
        load = key_held(kScReturn) || key_held(kScSpace) || key_held(kScKpEnter);
        close = key_held(kScEscape) || key_held(kScBackspace);
    }
    const uint16_t word = p1_menu_pad_word();
    left |= held(word, kPadLeft);
    right |= held(word, kPadRight);
    load |= held(word, kPadCross);
    close |= held(word, kPadSelect) || held(word, kPadR3) || held(word, kPadCircle);
    const int x = p1_stick_x();
    left |= x < -kStickLimit;
    right |= x > kStickLimit;
    psx_rewind_nav_held(left, right, load, close, now_ms);
}

void rewind_host_pause_loop(void) {
    stop_jogcon_effects();
    psx_local_mouse_begin(window(), 0);
    psx_local_mouse_reset();
    freeze_heartbeat_set_paused(1);
    while (psx_rewind_is_open()) {
        if (s_iter_hook) s_iter_hook();
        if (!psx_rewind_is_open()) break;
        if (g_headless) {
            debug_server_poll();
            psx_host_signal_exit_poll();
            rewind_poll_nav(sdl_input_ticks_ms());
            starvation_watchdog_heartbeat();
            psx_host_sleep_ms(1);
            continue;
        }
        debug_server_poll();
        psx_host_signal_exit_poll();
        sdl_video_drain_events(rw_sink, nullptr);
        rewind_poll_nav(sdl_input_ticks_ms());
        rewind_pause_present();
        starvation_watchdog_heartbeat();
        psx_host_sleep_ms(8);
    }
    freeze_heartbeat_set_paused(0);
    psx_local_mouse_reset();
    paused_present_forget();
    arm_guard();
}

void rewind_pause_present(void) {
    const uint32_t now = sdl_input_ticks_ms();
    psx_rewind_present_tick(now);
    // The held frame does not change while the guest stands still; only the overlays and the
    // window do. Presenting the same picture every 8 ms costs a core on a software GL for
    // nothing, so a present happens when what would be shown changed (and twice a second
    // regardless, for a window the desktop uncovered).
    const uint64_t look = paused_picture_digest();
    // The provider's menu animates its highlight: it is refreshed at a modest rate while open.
    const uint32_t refresh = provider_is_open() ? kPausedMenuRefreshMs : kPausedRefreshMs;
    if (look == s_paused_look && now - s_paused_present_ms < refresh) return;
    s_paused_look = look;
    s_paused_present_ms = now;
    ++g_paused_presents;
    if (g_gl_active) {
        if (gl_renderer_present_hold_last()) return;
        // Nothing held (the window image is kept each frame only while rewind is on): the
        // display area still holds the frame the pause stopped on, so it is presented once more
        // and kept for the rest of the pause. Black only when that gives nothing either.
        if (!s_paused_hold_taken) {
            s_paused_hold_taken = true;
            psx_present_frame_for_pause();
            return;
        }
        gl_renderer_present_blank();
        return;
    }
    if (!psx_game_window()) return;
    // The guest stands still, so the display area shows what the last frame showed: presenting
    // it again gives the held picture with the on-screen display and the menus on top.
    psx_present_frame();
}

void psx_mod_set_rewind_blocked(int blocked) { psx_rewind_set_title_blocked(blocked); }

}  // extern "C"

void tessil_overlay_set_title_offers(const CorvantixV4::LauncherTitleOffers& offers) { s_ovl_offers = offers; }
