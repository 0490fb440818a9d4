// Which controller each player opens, what each console port presents, the Valve desktop echo
// guard, player 1's controller readers and the pad hotkey codes.
#include "host/host_devices.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/debug_server_hooks.h"
#include "host/controller_policy.h"
#include "host/debug_pad_overrides.h"
#include "host/host_pause.h"
#include "host/input_config.h"
#include "host/keyboard_bindings.h"
#include "host/local_mouse.h"
#include "host/stick_ffb.h"
#include "osd/host_osd.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/sdl_input.h"
#include "sio/sio_pad.h"
#include "machine/host_polls.h"
#include "state/rewind.h"

extern "C" {
int g_mouse_captured = 0;
uint64_t g_valve_echo_last_held_ms = 0;
}

namespace {

constexpr int kSelectButton = 4;
constexpr int kLastButton = 25;
constexpr int kValveEchoMs = 150;
constexpr int kTriggerHeld = 4096;
constexpr int kStickHotkey = 16000;

const char* const kWheelTokens[] = {"wheel", "g29",  "g920", "g923", "g27",         "g25",          "driving force", "t150",
                                    "t300",  "t500", "t248", "tx racing", "thrustmaster", "fanatec", "moza"};

uint64_t (*s_clock)(void) = nullptr;

uint64_t now_ms() { return s_clock ? s_clock() : cvx::platform::monotonic_ns() / 1000000u; }

// The profile last pushed to a port in live pad mode. push_profile compares against it to tell a
// real change from a repeated refresh.
struct Presented {
    int kind = -1, wheel = -1, instance = 0;
    bool valid = false;
};
Presented s_presented[2];

int s_dev_any = -1;  // -1 not read yet

// The debug client's pad seen as SDL buttons (bit = SDL button number).
constexpr struct { int button; uint16_t bit; } kDebugPadButtons[] = {
    {0, 0x4000}, {1, 0x2000}, {2, 0x8000}, {3, 0x1000}, {4, 0x0001}, {6, 0x0008}, {7, 0x0002},
    {8, 0x0004}, {9, 0x0400}, {10, 0x0800}, {11, 0x0010}, {12, 0x0040}, {13, 0x0080}, {14, 0x0020},
};

struct DebugPad {
    bool active = false;
    uint32_t buttons = 0;  // SDL button bits held
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t triggers[2] = {0, 0};
};

// Inactive unless the run is headless and a debug client has supplied a pad. The client's word is
// active low: 0xBFFF has bit 0x4000 clear, so button 0 is held.
DebugPad debug_pad() {
    DebugPad d;
    if (!g_headless) return d;
    uint16_t word = 0xFFFF;
    uint32_t axes = 0;
    if (!debug_server_get_host_pad(&word, &axes, &d.triggers[0], &d.triggers[1])) return d;
    for (int i = 0; i < 4; ++i) d.sticks[i] = static_cast<uint8_t>(axes >> (8 * i));
    d.active = true;
    for (const auto& m : kDebugPadButtons)
        if (!(word & m.bit)) d.buttons |= 1u << m.button;
    return d;
}

// Tells a console port what its player now holds. In live pad mode the DualShock is reset just on
// a change of kind, wheel or instance, so a refresh caused by another device does not disturb a
// pad already in use.
void push_profile(int slot) {
    PlayerInput& p = g_players[slot];
    Presented key;
    key.kind = p.kind;
    key.wheel = p.is_wheel + 1;
    key.instance = p.instance_id;
    key.valid = true;
    const uint32_t port = static_cast<uint32_t>(slot);
    Presented& last = s_presented[slot];
    if (live_pad_mode(slot)) {
        if (!last.valid || last.kind != key.kind || last.wheel != key.wheel || last.instance != key.instance) {
            last = key;
            assert_sio_pad_profile(slot, 0);
            sio_reset_dualshock(port);
        }
        return;
    }
    last.valid = false;
    const int mode = assert_sio_pad_profile(slot, 0);
    // 0xFFFFFFFF means that no initial type is imposed, and the wheel flag decides first, then the
    // pad mode. The capability calls below have to follow assert_sio_pad_profile, which writes the
    // same setting.
    const unsigned initial = mod_pad_transform_initial_type(port);
    int type;
    if (initial == 0xFFFFFFFFu) {
        if (p.is_wheel) {
            sio_set_pad_config_capable(port, 1);
            type = SIO_PAD_JOGCON;
        } else if (mode == 3) {
            type = SIO_PAD_NEGCON;
        } else if (mode == 1) {
            sio_set_pad_config_capable(port, 1);
            type = SIO_PAD_ANALOG;
        } else {
            type = SIO_PAD_DIGITAL;
        }
    } else {
        type = static_cast<int>(initial);
        if (type == 1 || type == 2) sio_set_pad_config_capable(port, 1);
    }
    // A NeGcon's last three values rest at 0, while its first, like the four of the other types,
    // rests at the centre 0x80.
    const uint8_t a = type == SIO_PAD_NEGCON ? 0 : 0x80;
    sio_set_pad_type(port, static_cast<uint32_t>(type), 0x80, a, a, a);
}

// Step 2 and 4 of a refresh: keep, close or open the player's controller.
void check_player(int slot) {
    PlayerInput& p = g_players[slot];
    // An open controller is dropped when the seat is no longer a gamepad seat, the device is gone,
    // or its GUID differs from the wanted one. An empty GUID on either side counts as no
    // difference.
    if (p.gamepad >= 0) {
        char current[40];
        sdl_input_gamepad_guid(p.gamepad, current);
        const bool connected = sdl_input_gamepad_attached(p.gamepad) != 0;
        if (p.kind != PSX_PLAYER_GAMEPAD || !connected || (p.guid[0] && current[0] && std::strcmp(p.guid, current) != 0))
            close_player(&p);
    } else if (p.kind != PSX_PLAYER_GAMEPAD) {
        close_player(&p);
    }
    // A keyboard seat that lost its borrowed controller goes back to the keyboard. This test has
    // to come first, since an adopted seat has the gamepad kind too and would otherwise be
    // reopened as a plain gamepad seat.
    if (p.keyboard_adopted && p.gamepad < 0) {
        p.kind = PSX_PLAYER_KEYBOARD;
        p.keyboard_adopted = 0;
        p.guid[0] = 0;
    } else if (p.kind == PSX_PLAYER_GAMEPAD && p.gamepad < 0) {
        open_player(&p, slot);
    }
}

std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

}  // namespace

extern "C" {

int psx_controller_name_is_wheel(const char* name) {
    if (!name || !*name) return 0;
    std::string n = name;
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* t : kWheelTokens)
        if (n.find(t) != std::string::npos) return 1;
    return 0;
}

int psx_controller_is_valve(uint16_t vendor, uint16_t product) { return vendor == 0x28DE && product != 0x11FF; }

// Records the choice without opening or closing a device; check_player acts on it at the next
// refresh. Text that is no known word is taken as a GUID, its case kept because open_player
// compares it exactly. An empty GUID, as auto leaves it, accepts a controller of any GUID.
void set_player_device(PlayerInput* player, const char* text, int pad_mode) {
    if (!player) return;
    player->pad_mode = pad_mode;
    player->guid[0] = 0;
    player->keyboard_adopted = 0;
    const std::string t = trimmed(text);
    std::string l = t;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (l.empty() || l == "none") player->kind = PSX_PLAYER_NONE;
    else if (l == "keyboard") player->kind = PSX_PLAYER_KEYBOARD;
    else if (l == "mouse") player->kind = PSX_PLAYER_MOUSE;
    else if (l == "guncon") player->kind = PSX_PLAYER_GUNCON;
    else {
        player->kind = PSX_PLAYER_GAMEPAD;
        if (l != "auto" && l != "gamepad" && l != "controller")
            std::snprintf(player->guid, sizeof player->guid, "%.39s", t.c_str());
    }
}

// Order of choice: the preferred instance if its GUID fits, the first with the wanted GUID, the
// first plain gamepad, the first Valve one. With two pads of the wanted GUID at indices 0 and 1
// and the preferred instance at 1, chosen is first 0, then 1. A wanted GUID that matches nothing
// falls through to the later choices.
void open_player(PlayerInput* player, int slot) {
    if (!player || slot < 0 || slot > 1) return;
    const PlayerInput& other = g_players[slot ^ 1];
    const int n = sdl_input_joystick_count();
    if (n <= 0) return;
    int chosen = -1, first_plain = -1, first_valve = -1;
    for (int i = 0; i < n; ++i) {
        const int32_t id = sdl_input_device_instance(i);
        if (id < 0 || !sdl_input_device_is_gamepad(i)) continue;
        char guid[40];
        uint16_t vendor = 0, product = 0;
        sdl_input_device_guid(i, guid, &vendor, &product);
        if (other.gamepad >= 0 && other.instance_id == id) continue;
        const bool mine = player->preferred_instance_id == id;
        // The other gamepad player's last controller stays reserved even while it is not open, so
        // handling this slot first does not take it. The reservation gives way when both slots
        // prefer the same instance.
        if (other.kind == PSX_PLAYER_GAMEPAD && other.preferred_instance_id == id && !mine) continue;
        if (mine && (!player->guid[0] || std::strcmp(player->guid, guid) == 0)) {
            chosen = i;
            break;
        }
        if (chosen < 0 && player->guid[0] && std::strcmp(player->guid, guid) == 0) chosen = i;
        if (psx_controller_is_valve(vendor, product)) {
            if (first_valve < 0) first_valve = i;
        } else if (first_plain < 0) {
            first_plain = i;
        }
    }
    const int pick = chosen >= 0 ? chosen : (first_plain >= 0 ? first_plain : first_valve);
    if (pick < 0) return;
    const int handle = sdl_input_gamepad_open_device(pick);
    if (handle < 0) return;
    player->gamepad = handle;
    // Stores what was actually opened, so check_player compares against this GUID and a reopening
    // prefers this instance.
    player->instance_id = player->preferred_instance_id = sdl_input_gamepad_instance(handle);
    sdl_input_gamepad_guid(handle, player->guid);
    const char* sdl_name = sdl_input_gamepad_name(handle);
    const char* name = sdl_name ? sdl_name : "(unnamed)";
    player->is_wheel = psx_controller_name_is_wheel(name) ? 1 : 0;
    std::printf("corvantix runtime: opened controller for slot %d (instance %d): %s\n", slot + 1, player->instance_id, name);
    if (player->is_wheel) std::printf("corvantix runtime: steering wheel detected for slot %d; using JogCon SIO input\n", slot + 1);
    std::fflush(stdout);
    player->rumble_synced = 0;
    player->rumble_error_logged = 0;
}

// Also runs for seats with no open controller. The JogCon effect is stopped before its haptic side
// is closed, and a running rumble before the gamepad handle goes. kind, guid and
// preferred_instance_id stay, so the seat can find its controller again.
void close_player(PlayerInput* player) {
    if (!player) return;
    if (player->jogcon_playing) {
        PsxJogconHapticBackend b{};
        psx_jogcon_haptic_backend(&b, &player->jogcon_haptic);
        if (b.stop) b.stop(b.state);
    }
    player->jogcon_constant = 0;
    player->jogcon_spring = 0;
    player->jogcon_playing = 0;
    psx_jogcon_haptic_close(&player->jogcon_haptic);
    player->jogcon_open_tried = 0;
    if (player->gamepad >= 0) {
        if (player->rumble_small || player->rumble_large) sdl_input_gamepad_rumble(player->gamepad, 0, 0, 0);
        sdl_input_gamepad_close(player->gamepad);
        player->gamepad = -1;
        player->instance_id = -1;
    }
    player->rumble_small = player->rumble_large = 0;
    player->rumble_synced = player->rumble_error_logged = 0;
    player->is_wheel = 0;
}

// Slot 0 is settled before slot 1, so player 1 picks first. In netplay or a locked self-check the
// devices are still checked, but no controller is adopted and no profile is pushed.
void refresh_player_devices(void) {
    psx_local_mouse_reset();
    const bool netplay = psx_netplay_active() != 0;
    PlayerInput& p1 = g_players[0];
    check_player(0);
    if (!netplay && !psx_selfcheck_input_locked()) {
        // A keyboard player 1 borrows a controller unless player 2 has a gamepad seat, which keeps
        // the controllers for that seat. The attempt runs as a gamepad seat with no GUID or
        // instance preference, and is undone below if nothing opened.
        if (g_players[1].kind != PSX_PLAYER_GAMEPAD && p1.kind == PSX_PLAYER_KEYBOARD) {
            p1.kind = PSX_PLAYER_GAMEPAD;
            p1.guid[0] = 0;
            p1.preferred_instance_id = -1;
            open_player(&p1, 0);
            if (p1.gamepad >= 0) {
                p1.keyboard_adopted = 1;
                std::printf("corvantix runtime: keyboard seat %d adopted controller (instance %d); keyboard binds stay live\n",
                            1, p1.instance_id);
                std::fflush(stdout);
            } else {
                p1.kind = PSX_PLAYER_KEYBOARD;
            }
        }
        push_profile(0);
    }
    check_player(1);
    if (!netplay && !psx_selfcheck_input_locked()) push_profile(1);
}

// Sets a port's device, connection and configuration capability, and returns the pad mode for the
// caller to turn into a type: 1 analog, 3 NeGcon, otherwise digital. An invalid slot gets 2 and
// touches nothing.
int assert_sio_pad_profile(int slot, int force_connected) {
    if (slot < 0 || slot > 1) return 2;
    const PlayerInput& p = g_players[slot];
    const uint32_t port = static_cast<uint32_t>(slot);
    const int base = sio_pad_on_multitap() && !sio_get_multitap_analog() ? 2 : p.pad_mode;
    const bool live = live_pad_mode(slot) != 0;
    const ModControllerPolicy& policy = g_mod_controller_policy[slot];
    const int result = live ? 2 : (policy.callback ? policy.initial_mode : base);
    sio_set_port_device(port, p.kind == PSX_PLAYER_MOUSE    ? SIO_DEVICE_MOUSE
                              : p.kind == PSX_PLAYER_GUNCON ? SIO_DEVICE_GUNCON
                                                            : SIO_DEVICE_PAD);
    sio_set_pad_connected(port, p.kind != PSX_PLAYER_NONE || force_connected);
    const int capable = policy.callback ? policy.config_capable : live ? 1 : (base != 2 || p.is_wheel);
    sio_set_pad_config_capable(port, capable);
    return result;
}

int pad_type_boot_for_slot(int slot, const PlayerInput* player, int pad_mode) {
    const unsigned initial = slot >= 0 && slot <= 1 ? mod_pad_transform_initial_type(static_cast<unsigned>(slot)) : 0xFFFFFFFFu;
    if (initial != 0xFFFFFFFFu) return static_cast<int>(initial);
    if (player && player->is_wheel) return SIO_PAD_JOGCON;
    if (pad_mode == 3) return SIO_PAD_NEGCON;
    return pad_mode == 1 ? SIO_PAD_ANALOG : SIO_PAD_DIGITAL;
}

void host_devices_reset_presented(void) {
    s_presented[0] = Presented{};
    s_presented[1] = Presented{};
}

// Returns 1 while player 1's Valve controller is in use and for 150 ms after; host_handle_event
// then drops key and mouse button presses. Last held at 1000, it still returns 1 at 1150 and 0 at
// 1151.
int steam_desktop_echo_guard(void) {
    const PlayerInput& p = g_players[0];
    if (p.kind != PSX_PLAYER_GAMEPAD || p.gamepad < 0) return 0;
    if (!psx_controller_is_valve(sdl_input_gamepad_vendor(p.gamepad), sdl_input_gamepad_product(p.gamepad))) return 0;
    const uint64_t now = now_ms();
    bool held = false;
    for (int b = 0; b <= kLastButton && !held; ++b) held = sdl_input_gamepad_button(p.gamepad, b) != 0;
    for (int a = 0; a < 4 && !held; ++a) {
        const int v = sdl_input_gamepad_axis(p.gamepad, a);
        held = v > p.deadzone || v < -p.deadzone;
    }
    for (int a = 4; a < 6 && !held; ++a) held = sdl_input_gamepad_axis(p.gamepad, a) > kTriggerHeld;
    if (held) {
        // 0 is kept to mean that nothing has been held yet, so a clock reading of 0 is stored as
        // 1.
        g_valve_echo_last_held_ms = now ? now : 1;
        return 1;
    }
    const uint64_t last = g_valve_echo_last_held_ms;
    // The test against now keeps the unsigned difference from wrapping if the clock reads earlier
    // than the stored time, as it can after a change of test clock.
    return last != 0 && last <= now && now - last <= kValveEchoMs;
}

int p1_host_button_down(void*, int button) {
    const DebugPad d = debug_pad();
    if (d.active) return (d.buttons >> (static_cast<unsigned>(button) & 31u)) & 1u;
    const PlayerInput& p = g_players[0];
    if (p.gamepad < 0 || button < 0 || button > kLastButton) return 0;
    return sdl_input_gamepad_button(p.gamepad, button) != 0;
}

int p1_host_axis_value(void*, int axis) {
    const DebugPad d = debug_pad();
    if (d.active) {
        // Scales to SDL's range: a stick byte of 0 gives -32768, 128 gives 0 and 255 gives 32512.
        // A full trigger gives 32640.
        if (axis >= 0 && axis < 4) return (d.sticks[axis] - 128) * 256;
        if (axis == 4 || axis == 5) return d.triggers[axis - 4] * 128;
        return 0;
    }
    const PlayerInput& p = g_players[0];
    if (p.gamepad < 0 || axis < 0 || axis > 5) return 0;
    return sdl_input_gamepad_axis(p.gamepad, axis);
}

// Codes 1 to 99 mean Select plus button code - 1, 100 to 999 Select plus an axis direction, and
// above 1000 the remainder is a mask of buttons. Zero, negative codes and 1000, an empty mask, do
// not fire.
int hotkey_shortcut_down(int action, int code) {
    if (code <= 0 || code == 1000) return 0;
    if (g_players[0].gamepad < 0 && !debug_pad().active) return 0;
    const bool select = p1_host_button_down(nullptr, kSelectButton) != 0;
    if (code <= 99) return select && p1_host_button_down(nullptr, code - 1);
    if (code <= 999) {
        if (!select) return 0;
        // 101 gives 50 - 50, so axis 0 beyond +16000; 100 is the same axis beyond -16000, and 111
        // is axis 5. Codes from 112 on name no axis, read as 0 and do not fire.
        const int v = p1_host_axis_value(nullptr, code / 2 - 50);
        return (code & 1) ? v > kStickHotkey : v < -kStickHotkey;
    }
    const uint32_t mask = static_cast<uint32_t>(code - 1000);
    // A single button, such as 1008 for button 3, needs Select too unless the action may act
    // directly; for action 0 that also takes rewind enabled and not blocked. 1003 means buttons 0
    // and 1 together and skips the Select test.
    if ((mask & (mask - 1)) == 0) {
        bool direct = action >= 0 && action < 32 && ((g_direct_shortcut_allowed >> action) & 1u);
        if (action == 0) direct = direct && g_rewind_enabled && !psx_rewind_title_blocked();
        if (!direct && !select) return 0;
    }
    for (int b = 0; b < 32; ++b)
        if (((mask >> b) & 1u) && !p1_host_button_down(nullptr, b)) return 0;
    return 1;
}

int pad_from_keyboard(int player_number) {
    // -1 tells the caller that there is no keyboard word while the window lacks focus. With no
    // window at all the keyboard is still read.
    if (sdl_input_window_exists() && !sdl_input_window_focused()) return -1;
    return psx_keybinds_pad_word(sdl_input_keyboard_state(), player_number);
}

int dev_any_input_enabled(void) {
    if (s_dev_any < 0) {
        const std::string v = trimmed(std::getenv("PSX_DEV_INPUT"));
        std::string l = v;
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        s_dev_any = l == "1" || l == "true" || l == "yes" || l == "on";
    }
    return s_dev_any;
}

void dev_any_input_reset(void) { s_dev_any = -1; }

void dev_any_controller_sticks(uint8_t sticks[4]) {
    if (!sticks) return;
    const int n = sdl_input_joystick_count();
    for (int d = 0; d < n; ++d) {
        if (!sdl_input_device_is_gamepad(d)) continue;
        const int h = sdl_input_gamepad_open_device(d);
        if (h < 0) continue;
        for (int s = 0; s < 2; ++s) {
            uint8_t x = 0x80, y = 0x80;
            psx_stick_to_dualshock(sdl_input_gamepad_axis(h, 2 * s), sdl_input_gamepad_axis(h, 2 * s + 1), controller_deadzone,
                                   controller_anti_deadzone, &x, &y);
            // A centred stick is not written, so the caller's value stays and an idle controller
            // does not cancel another's. If several are pushed, the last device wins, separately
            // for each stick.
            if (x != 0x80 || y != 0x80) sticks[2 * s] = x, sticks[2 * s + 1] = y;
        }
    }
}

// g_mouse_capture_wanted holds the player's wish, and this tells whether it can be granted now.
// Losing focus or opening a menu therefore suspends the capture without forgetting the wish.
int mouse_capture_requested(void) {
    if (g_headless || psx_netplay_active()) return 0;
    if (g_players[0].kind != PSX_PLAYER_MOUSE && g_players[1].kind != PSX_PLAYER_MOUSE) return 0;
    if (!g_mouse_capture_wanted) return 0;
    if (sdl_input_window_exists() && !sdl_input_window_focused()) return 0;
    // The save-state menu and the rewind browser do not exist in this build; the in-game menu
    // answers through its stand-in.
    return !psx_host_ui_capture_active() && !host_menu_open();
}

void mouse_set_relative(int relative) {
    const int want = relative != 0;
    if (want == g_mouse_captured || !sdl_input_window_exists()) return;
    // On release the mouse ports are cleared before the mode changes, so input gathered under
    // capture is not left behind.
    if (!want)
        for (uint32_t slot = 0; slot < 2; ++slot)
            if (g_players[slot].kind == PSX_PLAYER_MOUSE) sio_mouse_clear_input(slot);
    // A refusal leaves the flag as it was, so the next call tries again.
    if (sdl_input_set_relative_mouse_mode(want)) g_mouse_captured = want;
}

void host_devices_test_clock(uint64_t (*now)(void)) { s_clock = now; }

}  // extern "C"
