// The event pump: device arrivals and removals, the mouse and the host's hotkeys (the menus'
// keys open them here; their loops run afterwards in the host frame). Netplay is never active.
#include "host/host_events.h"
#include "spu/audio_trace.h"
#include "platform/kept_config.h"
#include "host/host_frame.h"
#include "host/pad_hotkeys.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "machine/crash_trace.h"
#include "disc/cdrom_tray.h"
#include "host/controller_policy.h"
#include "host/game_window.h"
#include "host/host_devices.h"
#include "host/host_pause.h"
#include "host/host_pause_loops.h"
#include "state/rewind.h"
#include "base/host_paths.h"
#include "host/runtime_files.h"
#include "host/input_config.h"
#include "host/keyboard_bindings.h"
#include "host/local_mouse.h"
#include "host/mod_controller_sources.h"
#include "host/pad_hooks.h"
#include "host/pad_sampling.h"
#include "host/telemetry.h"
#include "host/video_live.h"
#include "osd/host_keymap.h"
#include "osd/host_osd.h"
#include "platform/sdl_input.h"
#include "gl/present_cadence.h"
#include "sio/sio_pad.h"
#include "machine/host_polls.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeyC = 99;
constexpr uint64_t kRecoveryMs = 500;

uint64_t s_last_recovery_ms = 0;
bool s_recovered_once = false;

bool window_focused_or_absent() { return !sdl_input_window_exists() || sdl_input_window_focused(); }

// Each note names its subject, so a toggle pressed again replaces its own note at once.
void osd(const char* subject, const char* text, int ms) { host_osd_push_about(subject, text, ms); }

bool matches(int action, const SdlInputEvent& e) { return host_keymap_match_event(action, e.key, e.scancode, e.mod) != 0; }

bool any_mouse_player() { return g_players[0].kind == PSX_PLAYER_MOUSE || g_players[1].kind == PSX_PLAYER_MOUSE; }

bool is_ctrl_c(const SdlInputEvent& e) { return e.key == kKeyC && (e.mod & SDL_INPUT_KMOD_CTRL) != 0; }

void disc_reinsert() {
    const int r = psx_disc_tray_cycle(0, PSX_DISC_TRAY_ORIGIN_HOTKEY_REINSERT);
    osd("disc", r == 0 ? "CD reinsert" : "Disc changes are unavailable in this game mode.", 1500);
}

void toggle_fullscreen() {
    SDL_Window* w = psx_game_window();
    PsxWindowFullscreen* st = psx_window_fullscreen_state();
    const bool leaving = st->mode != 0;
    // The configured full-screen kind is not kept past the window's opening: borderless.
    if (psx_window_fullscreen_set(w, st, leaving ? 0 : 1) != 0) {
        osd("fullscreen", "Fullscreen change failed", 1500);
        return;
    }
    apply_present_cadence();
    log_present_cadence();
    osd("fullscreen", leaving ? "Windowed" : "Fullscreen", 1500);
}

// VolumeUp / VolumeDown: the host volume in steps of 5, with the volume bar.
bool volume_keys(const SdlInputEvent& e) {
    const bool up = matches(HOST_KEY_VOLUME_UP, e);
    if (!up && !matches(HOST_KEY_VOLUME_DOWN, e)) return false;
    const int before = host_volume_get();
    host_volume_adjust(up ? 5 : -5);
    // Kept in settings.toml as the menus' volume is, so the next start has it too.
    if (host_volume_get() != before) remember_host_volume(host_volume_get());
    return true;
}

// A first key press: the first action that acts ends the event. 0: the session is ending.
int key_actions(const SdlInputEvent& e) {
    if (e.repeat) {
        // The volume keys follow the key repeat; a held Ctrl+C reinserts the disc once (each
        // repeat would open and close the tray again under the game).
        if (!is_ctrl_c(e)) volume_keys(e);
        return 1;
    }
    if (matches(HOST_KEY_ANALOG_MODE, e)) {
        if (window_focused_or_absent()) toggle_live_pad_mode(0);
        return 1;
    }
    if (matches(HOST_KEY_OPEN_LAUNCHER, e) && !savestate_menu_is_open() && !psx_rewind_is_open()) {
        // The fallback menu; with a provider menu attached it refuses and the provider's own
        // input sink has seen the key already.
        if (psx_runtime_menu_open()) return 1;
    }
    if (matches(HOST_KEY_MOUSE_CAPTURE, e) && any_mouse_player() && !psx_netplay_active()) {
        g_mouse_capture_wanted = !g_mouse_capture_wanted;
        mouse_set_relative(mouse_capture_requested());
        char label[32], text[80];
        host_keymap_label(HOST_KEY_MOUSE_CAPTURE, label, sizeof label);
        std::snprintf(text, sizeof text, g_mouse_capture_wanted ? "Mouse captured (%s releases)" : "Mouse released (%s captures)",
                      label[0] ? label : "unbound");
        osd("mouse", text, 1500);
        return 1;
    }
    if (matches(HOST_KEY_REWIND, e)) {
        psx_local_mouse_reset();
        if (!savestate_menu_is_open()) psx_rewind_toggle();
        return 1;
    }
    if (matches(HOST_KEY_SAVE_STATE_MENU, e)) {
        psx_local_mouse_reset();
        savestate_menu_toggle_key(e.key);
        return 1;
    }
    if (matches(HOST_KEY_SWAP_PORTS, e)) {
        controller_port_swap_toggle();
        return 1;
    }
    if (is_ctrl_c(e)) {
        disc_reinsert();
        return 1;
    }
    const bool qs = matches(HOST_KEY_QUICK_SAVE, e), ql = matches(HOST_KEY_QUICK_LOAD, e);
    if (qs || ql) {
        if (qs && ql) osd("save state", "Quick save/load bindings conflict", 2000);
        else savestate_submit_slot(12, qs ? 1 : 0);
        return 1;
    }
    if (matches(HOST_KEY_TURBO_TOGGLE, e)) {
        fast_forward_flip_latch();
        return 1;
    }
    if (matches(HOST_KEY_CAPTURE_MARK, e)) {
        osd("capture mark", "Capture mark needs a debug-tools build", 2000);
        return 1;
    }
    if (matches(HOST_KEY_DISPLAY_PERF, e)) {
        osd("fps", psx_telemetry_fps_toggle() ? "FPS readout on" : "FPS readout off", 1500);
        return 1;
    }
    if (matches(HOST_KEY_SCANLINES, e)) {
        float strength = 0.5f;
        const int on = !psx_video_get_scanlines(&strength);
        psx_video_set_scanlines(on, strength);
        osd("scanlines", on ? "Scanlines on" : "Scanlines off", 1200);
        return 1;
    }
    if (volume_keys(e)) return 1;
    if (matches(HOST_KEY_FULLSCREEN, e)) toggle_fullscreen();
    return 1;
}

void close_both_and_refresh() {
    close_player(&g_players[0]);
    close_player(&g_players[1]);
    refresh_player_devices();
}

struct PumpState {
    int ending = 0;
};

int pump_sink(const void* raw, void* ctx) {
    SdlInputEvent e;
    sdl_input_translate_event(raw, &e);
    if (e.type == SDL_INPUT_EV_QUIT) return psx_host_input_sink_dispatch(raw);  // else the caller's quit rule
    if (!host_handle_event(&e, raw)) static_cast<PumpState*>(ctx)->ending = 1;
    return 1;
}

}  // namespace

extern "C" {

int host_handle_event(const SdlInputEvent* ev, const void* raw) {
    if (!ev) return 1;
    const SdlInputEvent& e = *ev;
    const bool press = (e.type == SDL_INPUT_EV_KEY || e.type == SDL_INPUT_EV_MOUSE_BUTTON) && e.down;
    if (press && steam_desktop_echo_guard()) return 1;
    if (psx_local_mouse_event(&e)) return 1;
    if (raw && psx_host_input_sink_dispatch(raw)) return 1;
    switch (e.type) {
    case SDL_INPUT_EV_PAD_ADDED:
        refresh_player_devices();
        return 1;
    case SDL_INPUT_EV_PAD_REMOVED:
        if (e.instance >= 0 && (e.instance == g_players[0].instance_id || e.instance == g_players[1].instance_id))
            close_both_and_refresh();
        return 1;
    case SDL_INPUT_EV_PAD_BUTTON:
        if (e.button == SDL_INPUT_BUTTON_MISC1 && window_focused_or_absent())
            for (int slot = 0; slot < 2; ++slot)
                if (g_players[slot].kind == PSX_PLAYER_GAMEPAD && e.instance == g_players[slot].instance_id)
                    toggle_live_pad_mode(slot);
        return 1;
    case SDL_INPUT_EV_MOUSE_BUTTON:
        if (e.down && (e.button == 1 || e.button == 3) && g_mouse_captured && sdl_input_window_exists() && e.in_window &&
            !e.touch && mouse_capture_requested() && !savestate_input_guard_active())
            for (uint32_t slot = 0; slot < 2; ++slot)
                if (g_players[slot].kind == PSX_PLAYER_MOUSE) sio_mouse_latch_press(slot, e.button == 1, e.button == 3);
        return 1;
    case SDL_INPUT_EV_KEY:
        return e.down ? key_actions(e) : 1;
    default:
        return 1;
    }
}

int drain_host_events(void) {
    PumpState st;
    const int quit = sdl_video_drain_events(pump_sink, &st);
    if (quit) psx_game_window_quit();
    return !st.ending;
}

void controller_port_swap_toggle(void) {
    const auto refused = [] {
        return psx_netplay_active() || sio_get_multitap() || psx_selfcheck_input_locked() ||
               mod_controller_source_present(0) || mod_controller_source_present(1);
    };
    if (refused()) {
        osd("ports",
            psx_netplay_active() ? "Port swap is unavailable during netplay" : "Port swap is unavailable with this input setup",
            1800);
        return;
    }
    g_controller_ports_swapped = !g_controller_ports_swapped;
    sio_set_pads_swapped(g_controller_ports_swapped && !refused());
    psx_local_mouse_reset();
    savestate_input_guard_arm(90, 700);
    osd("ports", g_controller_ports_swapped ? "Controller 1 is in console port 2" : "Controller 1 is in console port 1",
        1800);
}

void load_host_keymap(const char* argv0) {
    // Only the file beside the program (as the kernel names it): the working folder may be
    // anyone's. Anything at the path goes to the reader, which refuses a special or oversized
    // file, or one another user could have put there, aloud.
    std::error_code ec;
    const fs::path beside = CorvantixV4::sidecar_cfg_path(argv0, "config.ini");
    // Or a file this run's launcher meant to write there and could not (a read-only install): the
    // text it kept is the run's config.ini.
    if (fs::exists(fs::symlink_status(beside, ec)) || cvx::platform::kept_config_text(beside.string(), nullptr))
        host_keymap_load(beside.string().c_str());
    else host_keymap_load(nullptr);
}

void recover_disconnected_controllers(void) {
    const uint64_t now = sdl_input_ticks_ms();
    for (int slot = 0; slot < 2; ++slot) {
        const PlayerInput& p = g_players[slot];
        if (p.kind != PSX_PLAYER_GAMEPAD) continue;
        if (p.gamepad >= 0 && !sdl_input_gamepad_attached(p.gamepad)) {
            std::fprintf(stderr, "corvantix input: detached controller slot=%d instance=%d; recovering\n", slot + 1,
                         p.instance_id);
            s_last_recovery_ms = now;
            s_recovered_once = true;
            refresh_player_devices();
            return;
        }
        if (p.gamepad < 0 && (!s_recovered_once || now - s_last_recovery_ms >= kRecoveryMs)) {
            s_last_recovery_ms = now;
            s_recovered_once = true;
            refresh_player_devices();
            return;
        }
    }
}

void host_p1_claim_update(void) {
    uint32_t down = 0;
    for (int b = 0; b <= 25; ++b)
        if (p1_host_button_down(nullptr, b)) down |= 1u << b;
    host_frame_claim_hotkeys(down);
}

int host_fast_forward_down(void) {
    if (fast_forward_turbo_key_down()) return g_manual_turbo_latched ? 1 : !g_fast_forward_toggle_mode;
    if (g_manual_turbo_latched) return 1;
    if (g_fast_forward_toggle_mode) return 0;
    return hotkey_shortcut_down(2, g_hotkey_pad_fast_forward);
}

void host_input_start(const char* argv0, int capture) {
    load_input_config(CorvantixV4::exe_dir_from_argv(argv0));
    controller_deadzone = g_players[0].deadzone;
    if (!capture) refresh_player_devices();
    audio_trace_init();
    load_host_keymap(argv0);
}

void host_events_reset(void) {
    s_last_recovery_ms = 0;
    s_recovered_once = false;
    g_p1_claim_latched = 0;
}

}  // extern "C"
