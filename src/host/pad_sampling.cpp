// Per-frame pad sampling: what the two controller ports report to the game this frame.
//
// Not in this build yet, so their steps are left out: the netplay session, the debug server's
// host pad, the development
// any-input layer, the Valve desktop echo guard, mod controller policies and mode overrides,
// the local mouse policy, and the on-screen display (mode toggles are logged instead).
#include "host/pad_sampling.h"

#include <cctype>
#include <string>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gpu/gpu.h"
#include "host/controller_policy.h"
#include "host/host_devices.h"
#include "host/input_config.h"
#include "host/local_mouse.h"
#include "host/pad_hooks.h"
#include "host/keyboard_bindings.h"
#include "machine/timers.h"
#include "osd/host_osd.h"
#include "osd/psx_runtime_menu.h"
#include "platform/sdl_input.h"
#include "sio/sio_pad.h"
#include "state/rewind.h"
#include "state/savestate_menu.h"
#include "state/selfcheck.h"

extern "C" {
// The gamepad handle and ids start at -1, meaning none, since 0 passes the tests for an assigned
// gamepad. g_players takes both its entries from here while the program starts.
PlayerInput psx_player_input_initial(void) {
    PlayerInput p{};
    p.kind = PSX_PLAYER_NONE;
    p.pad_mode = 1;
    p.deadzone = 3277;
    p.gamepad = -1;
    p.instance_id = -1;
    p.preferred_instance_id = -1;
    p.jogcon_haptic = PsxJogconHaptic{nullptr, -1, -1};
    return p;
}
PlayerInput g_players[2] = {psx_player_input_initial(), psx_player_input_initial()};
int g_offline_pad_count = 1;
int g_controller_ports_swapped = 0;
int g_controller_mode_locked = 0;
uint32_t g_p1_claimed_buttons = 0;
int controller_deadzone = 3277;
int controller_anti_deadzone = 0;
double g_mouse_sensitivity = 1.0;
}

namespace {

constexpr uint16_t kNone = 0xFFFF;

// PS1 pad bits.
enum : uint16_t {
    kSelect = 0x0001, kL3 = 0x0002, kR3 = 0x0004, kStart = 0x0008,
    kUp = 0x0010, kRight = 0x0020, kDown = 0x0040, kLeft = 0x0080,
    kL2 = 0x0100, kR2 = 0x0200, kL1 = 0x0400, kR1 = 0x0800,
    kTriangle = 0x1000, kCircle = 0x2000, kCross = 0x4000, kSquare = 0x8000,
};


double s_mouse_frac[2] = {0, 0};
bool s_hold_parsed = false;
int s_hold_n = 0;
unsigned s_hold_words[2] = {0xFFFF, 0xFFFF};
// True while scripted words drive port 2, so that the end of the script releases its buttons once
// and leaves the port alone afterwards.
bool s_port2_driven = false;

PsxNetPad neutral_pad() { return PsxNetPad{kNone, {0x80, 0x80, 0x80, 0x80}, 0, 0}; }

void set_neutral_axes(PsxNetPad* p) {
    p->axes[0] = 0x80;
    // The last three axes of kind 3 are pressures that rest at 0, as pack_negcon writes them; only
    // the twist rests in the middle.
    const uint8_t rest = p->kind == 3 ? 0 : 0x80;
    p->axes[1] = p->axes[2] = p->axes[3] = rest;
}

int threshold_of(const PlayerInput& p) { return p.deadzone > 0 ? p.deadzone : controller_deadzone; }

bool gamepad_open(const PlayerInput& p) { return p.gamepad >= 0 && sdl_input_gamepad_attached(p.gamepad); }

// With no window at all the keyboard still counts; only an existing window without focus shuts it
// out.
bool window_blocks_keyboard() { return sdl_input_window_exists() && !sdl_input_window_focused(); }

// The gamepad's button word through the player's map. With sticks_analog false the left stick
// also drives the D-pad. `ignored` lists SDL buttons that must not press anything.
uint16_t gamepad_pad_buttons(const PlayerInput& p, bool sticks_analog, uint32_t ignored) {
    // All bits set means nothing pressed, so an unplugged pad drops out when this word is ANDed
    // with the keyboard's.
    if (!gamepad_open(p)) return kNone;
    return static_cast<uint16_t>(controller_pad_buttons(controller_map_for(p), p.gamepad, sticks_analog, threshold_of(p), ignored));
}

bool only_source(const PsxButtonMap& e, int32_t kind, int axis) {
    return e.sources.size() == 1 && e.sources[0].kind == kind && e.sources[0].index == axis;
}

// One stick through the map's four direction entries (up, down, left, right from `up`): the
// standard axes convert as a whole stick; anything remapped reads as four switches.
void map_stick(const ControllerMap& map, int h, int t, int up, int axis_x, uint8_t* x, uint8_t* y) {
    const PsxButtonMap &eu = map[up], &ed = map[up + 1], &el = map[up + 2], &er = map[up + 3];
    const int axis_y = axis_x + 1;
    // One changed direction, or one with a second source, is enough to send the whole stick down
    // the switch path below.
    if (only_source(eu, kSourceAxisNegative, axis_y) && only_source(ed, kSourceAxisPositive, axis_y) &&
        only_source(el, kSourceAxisNegative, axis_x) && only_source(er, kSourceAxisPositive, axis_x)) {
        psx_stick_to_dualshock(sdl_input_gamepad_axis(h, axis_x), sdl_input_gamepad_axis(h, axis_y), t,
                               controller_anti_deadzone, x, y);
        return;
    }
    // Unpressed directions leave the caller's value alone, so it must arrive centred. With
    // opposites held the later line wins: right over left, down over up.
    if (input_entry_active(el, h, t)) *x = 0x00;
    if (input_entry_active(er, h, t)) *x = 0xFF;
    if (input_entry_active(eu, h, t)) *y = 0x00;
    if (input_entry_active(ed, h, t)) *y = 0xFF;
}

uint32_t claimed_for(int slot) { return slot == 0 ? g_p1_claimed_buttons : 0; }

uint16_t keyboard_pad(int player_number) { return static_cast<uint16_t>(pad_from_keyboard(player_number)); }

// The keyboard layer of a port: port 1's is left out while a Valve controller's desktop layout
// may be echoing its input as keys.
uint16_t keyboard_layer(int slot) {
    if (slot == 0 && steam_desktop_echo_guard()) return kNone;
    return keyboard_pad(slot + 1);
}

// NeGcon axes from the buttons (and a gamepad's triggers): twist, L, I, II.
void pack_negcon(const PlayerInput& p, uint16_t b, uint8_t twist, PsxNetPad* out) {
    out->axes[0] = twist;
    // The button word is active low while these axes rise with pressure, hence the inversion: a
    // set bit gives 0, a cleared one 0xFF.
    out->axes[1] = (b & kL1) ? 0 : 0xFF;
    if (p.kind == PSX_PLAYER_GAMEPAD && gamepad_open(p)) {
        // With the button up, the trigger supplies the analog pressure; pressing the button goes
        // straight to full.
        out->axes[2] = (b & kCross) ? psx_trigger_byte(sdl_input_gamepad_axis(p.gamepad, SDL_INPUT_AXIS_RIGHT_TRIGGER)) : 0xFF;
        out->axes[3] = (b & kSquare) ? psx_trigger_byte(sdl_input_gamepad_axis(p.gamepad, SDL_INPUT_AXIS_LEFT_TRIGGER)) : 0xFF;
    } else {
        out->axes[2] = (b & kCross) ? 0 : 0xFF;
        out->axes[3] = (b & kSquare) ? 0 : 0xFF;
    }
}

// The pad mode a mod's presentation policy settles on; with none installed, the mode itself.
int resolve_policy(int slot, int mode, const PlayerInput& p, const uint8_t sticks[4]) {
    if (!g_mod_controller_policy[slot].callback) return mode;
    const PadSources src{static_cast<uint8_t>(p.kind != PSX_PLAYER_NONE),
                         static_cast<uint8_t>(slot == 0 ? !steam_desktop_echo_guard() : 1),
                         static_cast<uint8_t>(slot == 0 && dev_any_input_enabled())};
    // Both words are active low, so ANDing them shows the policy a button pressed on either the
    // keyboard or the gamepad. The left stick is kept off the D-pad here, because the sticks are
    // passed separately.
    uint16_t b = keyboard_layer(slot);
    if (p.kind == PSX_PLAYER_GAMEPAD) b &= gamepad_pad_buttons(p, true, claimed_for(slot));
    return controller_policy_resolve_mode(slot, slot + 1, mode, &src, &p, b, sticks);
}

// The player's mode, or a mod's override of it.
int configured_mode(int slot) {
    const int32_t o = g_mod_controller_mode_override[slot];
    return o >= 0 ? o : g_players[slot].pad_mode;
}

int port_mode(int slot) {
    const PlayerInput& p = g_players[slot];
    // While the mode can change live, SIO's own state decides and the player's setting is not
    // consulted: a pad that is analog or in configuration mode reads as 1, otherwise as 2.
    if (live_pad_mode(slot)) return sio_get_pad_analog(static_cast<uint32_t>(slot)) == 1 || sio_get_pad_config_mode(static_cast<uint32_t>(slot)) ? 1 : 2;
    // live_pad_mode answers 0 on a multitap, so a tapped port gets past the line above and is held
    // to digital here unless multitap analog is on.
    if (sio_pad_on_multitap() && !sio_get_multitap_analog()) return 2;
    (void)p;
    return configured_mode(slot);
}

// ---- pad_ext_resolve callbacks ----

int cb_capture_local(void*, int port, PsxNetPad* pad, int guard) {
    return capture_pad_slot_view(port, pad, guard != 0, 0);
}

int cb_source_sample(void*, int port, DAZOvoControllerState* state, int* released) {
    return mod_controller_source_sample(static_cast<unsigned>(port), state, released);
}

void cb_source_release(void*, int port, PsxNetPad* pad) {
    // The port goes back to the host: its profile is asserted again.
    const int r = assert_sio_pad_profile(port, port == 0 && dev_any_input_enabled());
    *pad = neutral_pad();
    pad->kind = r == 1 ? 1 : 0;
    pad->valid = 1;
}

void cb_source_resolve(void*, int port, const DAZOvoControllerState* state, int guard, PsxNetPad* pad) {
    const uint32_t slot = static_cast<uint32_t>(port);
    const uint8_t axes[4] = {static_cast<uint8_t>(state->lx), static_cast<uint8_t>(state->ly),
                             static_cast<uint8_t>(state->rx), static_cast<uint8_t>(state->ry)};
    // A source that reports itself unplugged still has its state copied out, but valid is 0 and
    // the SIO port is disconnected. No policy is asked.
    if (!mod_controller_source_connected(slot)) {
        pad->buttons = static_cast<uint16_t>(state->buttons);
        for (int i = 0; i < 4; ++i) pad->axes[i] = axes[i];
        pad->kind = state->analog ? 1 : 0;
        pad->valid = 0;
        sio_set_pad_connected(slot, 0);
        return;
    }
    for (int i = 0; i < 4; ++i) pad->axes[i] = axes[i];
    pad->valid = 1;
    const PlayerInput& p = g_players[port];
    const bool digital_tap = sio_pad_on_multitap() && !sio_get_multitap_analog();
    // Two things force digital over the configured mode: a multitap without analog support, and a
    // source whose state says it is not analog.
    int mode = digital_tap ? 2 : configured_mode(port);
    if (!state->analog) mode = 2;
    const PadSources src{static_cast<uint8_t>(p.kind != PSX_PLAYER_NONE),
                         static_cast<uint8_t>(port == 0 ? !steam_desktop_echo_guard() : 1),
                         static_cast<uint8_t>(port == 0 && dev_any_input_enabled())};
    const int policy = controller_policy_resolve_mode(port, port + 1, mode, &src, &p, pad->buttons, axes);
    if (state->analog && !digital_tap && policy == 1) {
        pad->kind = 1;
    } else {
        pad->kind = 0;
        for (int i = 0; i < 4; ++i) pad->axes[i] = 0x80;
    }
    // Applied after the kind is settled, so the guard releases buttons and sticks without changing
    // the controller type.
    if (guard) {
        pad->buttons = kNone;
        for (int i = 0; i < 4; ++i) pad->axes[i] = 0x80;
    }
    sio_set_pad_connected(slot, 1);
    const ModControllerPolicy& pol = g_mod_controller_policy[port];
    // An installed policy states for itself whether the pad is configuration capable; without one,
    // every mode but digital is.
    sio_set_pad_config_capable(slot, pol.callback ? pol.config_capable : mode != 2);
}

int cb_pad_transform(void*, int port, const DAZOvoPadFrame* frame, const DAZOvoPadOutput* input,
                     DAZOvoPadOutput* output) {
    return mod_pad_transform_run(static_cast<unsigned>(port), frame, input, output);
}

int cb_host_pad(void*, int port, uint16_t* buttons, uint8_t axes[4]) {
    PsxNetPad p = neutral_pad();
    // The last argument asks for sticks even on a digital port. On failure the caller's buttons
    // and axes stay untouched.
    if (!capture_pad_slot_view(port, &p, 0, 1)) return 0;
    *buttons = p.buttons;
    for (int i = 0; i < 4; ++i) axes[i] = p.axes[i];
    return 1;
}

PadExtOps host_ops() {
    PadExtOps ops{};
    ops.guard_active = pad_ext_guard_active;
    ops.mouse_reset = pad_ext_mouse_reset;
    ops.mouse_fold = pad_ext_mouse_fold;
    ops.host_extras = pad_ext_host_extras;
    ops.capture_local = cb_capture_local;
    ops.source_sample = cb_source_sample;
    ops.source_release = cb_source_release;
    ops.source_resolve = cb_source_resolve;
    ops.pad_transform = cb_pad_transform;
    ops.host_pad = cb_host_pad;
    return ops;
}

void sample_mouse_ports() {
    const bool want = mouse_capture_requested() != 0;
    mouse_set_relative(want);
    float dx = 0, dy = 0;
    const uint32_t mask = sdl_input_relative_mouse_state(&dx, &dy);
    if (!g_mouse_captured || !want) {
        s_mouse_frac[0] = s_mouse_frac[1] = 0;
        for (uint32_t slot = 0; slot < 2; ++slot)
            if (g_players[slot].kind == PSX_PLAYER_MOUSE) sio_mouse_clear_input(slot);
        return;
    }
    // Truncation leaves a remainder with the sign of the motion, so slow movement adds up in both
    // directions. At sensitivity 0.5 a dx of 3 makes 1.5: 1 is sent and 0.5 kept. The next 3 makes
    // 2.0 and sends 2.
    const double fx = dx * g_mouse_sensitivity + s_mouse_frac[0];
    const double fy = dy * g_mouse_sensitivity + s_mouse_frac[1];
    const double ix = std::trunc(fx), iy = std::trunc(fy);
    s_mouse_frac[0] = fx - ix;
    s_mouse_frac[1] = fy - iy;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        if (g_players[slot].kind != PSX_PLAYER_MOUSE) continue;
        // Both ports read one host pointer, so two mouse players get the same motion and buttons.
        sio_mouse_add_motion(slot, static_cast<int32_t>(ix), static_cast<int32_t>(iy));
        sio_set_mouse_buttons(slot, mask & 1u, (mask >> 2) & 1u);
    }
}

// Pointer position to GunCon coordinates over the picture's rectangle in the window.
void guncon_state(uint16_t* buttons, uint16_t* x, uint16_t* y) {
    *buttons = kNone;
    *x = 1;
    *y = 10;
    // This and the later early returns leave the coordinates at 1, 10, the answer for a gun that
    // sees no picture.
    if (!sdl_input_window_focused() || g_mouse_captured) return;
    float px = 0, py = 0;
    sdl_input_mouse_state(&px, &py);
    const uint8_t* keys = sdl_input_keyboard_state();
    const bool trigger = psx_keybinds_guncon_held(keys, 0), a = psx_keybinds_guncon_held(keys, 1),
               b = psx_keybinds_guncon_held(keys, 2), no_light = psx_keybinds_guncon_held(keys, 3),
               offscreen = psx_keybinds_guncon_held(keys, 4);
    // The off-screen key pulls the trigger too, while a later test keeps its coordinates at 1, 10,
    // so one key fires away from the screen.
    if (trigger || offscreen) *buttons &= ~kCircle;
    if (a) *buttons &= ~kStart;
    if (b) *buttons &= ~kCross;
    int w = 0, h = 0;
    sdl_input_window_size(&w, &h);
    // The presented picture is 4:3 until presentation reports its aspect ratio.
    const int64_t num = 4, den = 3;
    // Fits the picture by width first, and by height when that turns out too tall. A 1280x720
    // window would need 960 lines, so the picture becomes 960x720 with 160 pixels at each side;
    // 640x600 gives 640x480 with 60 lines above.
    int64_t view_w = w, view_h = static_cast<int64_t>(w) * den / num, off_x = 0, off_y = 0;
    if (h >= view_h) {
        off_y = (h - view_h) >> 1;
    } else {
        view_h = h;
        view_w = static_cast<int64_t>(h) * num / den;
        off_x = (w - view_w) / 2;
    }
    // Rejecting an empty rectangle here also keeps the two divisions below from dividing by zero.
    if (no_light || offscreen || view_w <= 0 || view_h <= 0) return;
    const double fx = (px - static_cast<double>(off_x)) / static_cast<double>(view_w);
    const double fy = (py - static_cast<double>(off_y)) / static_cast<double>(view_h);
    if (fx < 0 || fx > 1 || fy < 0 || fy > 1) return;
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0, hr1 = 0, hr2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hr1, &hr2);
    const bool pal = psx_video_timing_is_pal() != 0;
    if (!(static_cast<unsigned>(x1) < static_cast<unsigned>(x2))) {
        x1 = pal ? 624 : 600;
        x2 = pal ? 3184 : 3160;
    }
    // Maps the pointer across the displayed range and rescales it. With the NTSC fallback bounds
    // the middle gives 0.5 * 2560 + 600 = 1880; times 8 / 53.693175 that is about 280.1, and 280 -
    // 11 = 269.
    long gx = std::lround((fx * (x2 - x1) + x1) * 8.0 / (pal ? 53.203425 : 53.693175)) - 11;
    // The floor of 2 keeps a hit at the left edge distinct from the x of 1 that stands for no
    // light.
    gx = gx > 65535 ? 65535 : (gx < 2 ? 2 : gx);
    const int lo = pal ? 20 : 16, hi = pal ? 308 : 256;
    int count = pal ? 288 : 240, base = pal ? 20 : 16;
    if (static_cast<unsigned>(y1) < static_cast<unsigned>(y2)) {
        const int y1c = y1 < lo ? lo : (y1 > hi ? hi : y1);
        const int y2c = y2 < lo ? lo : (y2 > hi ? hi : y2);
        if (y1c < y2c) count = y2c - y1c, base = y1;
    }
    // fy can be exactly 1, which would give row 240 of 240; the cap below brings it back to 239.
    // With the NTSC defaults the middle of the picture is 120 + 16 = 136.
    const int row = static_cast<int>(count * fy);
    *x = static_cast<uint16_t>(gx);
    *y = static_cast<uint16_t>(base + (row < count - 1 ? row : count - 1));
}

}  // namespace

extern "C" {

// Answers 1 only when nothing else fixes the pad type: a lock, pad mode 3, a wheel, a mod's
// override, source or transform, or a multitap. Callers use it to choose between SIO's current
// mode and the configured one, so a new reason for a fixed type belongs in this test.
int live_pad_mode(int slot) {
    if (slot < 0 || slot > 1) return 0;
    const PlayerInput& p = g_players[slot];
    // The self-check's input lock keeps pad modes still while a window records and re-simulates.
    return !(g_controller_mode_locked || psx_selfcheck_input_locked() || p.pad_mode == 3 || p.is_wheel || g_mod_controller_mode_override[slot] >= 0 ||
             mod_controller_source_present(static_cast<unsigned>(slot)) ||
             mod_pad_transform_initial_type(static_cast<unsigned>(slot)) != 0xFFFFFFFFu || sio_pad_on_multitap());
}

void toggle_live_pad_mode(int slot) {
    if (!live_pad_mode(slot) || !sio_get_pad_connected(static_cast<uint32_t>(slot))) return;
    // A menu or the rewind browser owns the keys while it is open: the toggle waits for play.
    int menu_open = 0;
    psx_savestate_menu_get_state(&menu_open, nullptr, nullptr);
    if (menu_open || psx_rewind_is_open() || psx_runtime_menu_is_open() || savestate_input_guard_active()) return;
    const int done = sio_toggle_pad_mode(static_cast<uint32_t>(slot));
    // This reads the mode still in force, not the requested one: analog with a change pending
    // means digital was just asked for.
    const bool analog = sio_get_pad_analog(static_cast<uint32_t>(slot)) == 1;
    // A second press before the change landed withdraws the first: the pad keeps its mode.
    const char* msg = !done ? "Controller mode is locked by the game"
                      : !sio_get_pad_mode_flip_pending(static_cast<uint32_t>(slot))
                          ? (analog ? "Mode request withdrawn: the pad stays analog"
                                    : "Mode request withdrawn: the pad stays digital")
                      : analog ? "Digital mode requested"
                               : "Analog mode requested";
    // One subject per port: each press's answer replaces the last one.
    host_osd_push_about(slot == 0 ? "pad mode 1" : "pad mode 2", msg, 1500);
    std::printf("corvantix: %s\n", msg);
}

void pad_sticks_for(const PlayerInput* player, int player_number, uint8_t out[4]) {
    if (!out) return;
    // The centre goes in first, so an unplugged pad, a keyboard without focus or a player of
    // another kind reads as sticks at rest.
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (!player) return;
    if (player->kind == PSX_PLAYER_KEYBOARD) {
        if (!window_blocks_keyboard()) psx_keybinds_sticks(sdl_input_keyboard_state(), player_number, out);
        return;
    }
    if (player->kind != PSX_PLAYER_GAMEPAD || !gamepad_open(*player)) return;
    const ControllerMap& map = controller_map_for(*player);
    const int t = threshold_of(*player);
    map_stick(map, player->gamepad, t, kMapLsUp, SDL_INPUT_AXIS_LEFTX, &out[0], &out[1]);
    map_stick(map, player->gamepad, t, kMapRsUp, SDL_INPUT_AXIS_RIGHTX, &out[2], &out[3]);
}

// Builds one port's frame in a fixed order: sample the sticks if something needs them, settle the
// mode with any policy, derive the kind, then merge the buttons. Players on a mouse, a GunCon or
// nothing get 0 and a neutral frame.
int capture_pad_slot_view(int slot, PsxNetPad* out, int suppress, int want_sticks) {
    if (!out || slot < 0 || slot > 1) return 0;
    *out = neutral_pad();
    const bool blocked = suppress != 0;
    const PlayerInput& p = g_players[slot];
    const int n = slot + 1;
    if (p.kind != PSX_PLAYER_KEYBOARD && p.kind != PSX_PLAYER_GAMEPAD) return 0;
    const int mode = port_mode(slot);
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    // A policy is shown the sticks even on a digital port, so they are read for it too; they are
    // centred again further down.
    if (mode == 1 || mode == 3 || p.is_wheel || want_sticks || g_mod_controller_policy[slot].callback)
        pad_sticks_for(&p, n, sticks);
    const int policy = resolve_policy(slot, mode, p, sticks);

    int kind;
    bool sticks_analog = true, stick_layers;
    if (p.is_wheel) {
        kind = 2;
        stick_layers = policy == 1 || policy == 3 || want_sticks;
    } else if (policy == 3 || policy == 1) {
        kind = policy;
        stick_layers = true;
    } else {
        kind = 0;
        // Folding the left stick onto the D-pad lets it steer a digital pad. A caller that wants
        // the sticks themselves gets no folding, which would report one movement twice.
        sticks_analog = want_sticks != 0;
        stick_layers = want_sticks != 0;
    }
    out->kind = static_cast<uint8_t>(kind);
    out->valid = 1;
    // The kind is already set, so a suppressed frame looks like the same controller with
    // everything released.
    if (blocked) {
        set_neutral_axes(out);
        return 1;
    }
    // Own device, then the keyboard layer (a gamepad player's keyboard still drives the pad).
    uint16_t b = p.kind == PSX_PLAYER_KEYBOARD ? keyboard_pad(n) : gamepad_pad_buttons(p, sticks_analog, claimed_for(slot));
    // Active-low words combine with AND: 0xBFFF (Cross) with 0xFFF7 (Start) gives 0xBFF7, both
    // pressed.
    if (p.kind != PSX_PLAYER_KEYBOARD) b &= keyboard_layer(slot);
    if (stick_layers && !window_blocks_keyboard() && p.kind != PSX_PLAYER_KEYBOARD)
        psx_keybinds_sticks(sdl_input_keyboard_state(), n, sticks);
    // Sticks sampled only for a policy must not show on a digital pad.
    if (!(kind == 1 || kind == 3 || p.is_wheel || want_sticks)) sticks[0] = sticks[1] = sticks[2] = sticks[3] = 0x80;
    if (kind == 3) {
        pack_negcon(p, b, sticks[0], out);
        out->buttons = b;
    } else {
        out->buttons = b;
        for (int i = 0; i < 4; ++i) out->axes[i] = sticks[i];
    }
    return 1;
}

int capture_pad_slot_exclusive(int slot, PsxNetPad* out, int layer_port) {
    (void)layer_port;  // only the debug server's pad layer reads it
    if (!out || slot < 0 || slot > 1) return 0;
    *out = neutral_pad();
    const PlayerInput& p = g_players[slot];
    if (p.kind != PSX_PLAYER_KEYBOARD && p.kind != PSX_PLAYER_GAMEPAD) return 0;
    // Follows the configured mode rather than SIO's live one, unlike port_mode, so a mode toggled
    // in play does not show here.
    const int mode = sio_pad_on_multitap() && !sio_get_multitap_analog() ? 2 : configured_mode(slot);
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (mode == 1 || mode == 3 || p.is_wheel || g_mod_controller_policy[slot].callback) pad_sticks_for(&p, slot + 1, sticks);
    const int policy = resolve_policy(slot, mode, p, sticks);
    const bool analog = p.is_wheel || policy == 1 || policy == 3;
    // Takes just the player's own device: unlike capture_pad_slot_view, a gamepad player's
    // keyboard is not merged in.
    const uint16_t b = p.kind == PSX_PLAYER_KEYBOARD
                           ? static_cast<uint16_t>(psx_keybinds_pad_word(sdl_input_keyboard_state(), slot + 1))
                           : gamepad_pad_buttons(p, analog, claimed_for(slot));
    out->buttons = b;
    out->kind = static_cast<uint8_t>(p.is_wheel ? 2 : (policy == 3 ? 3 : (policy == 1 ? 1 : 0)));
    if (out->kind == 3) {
        pack_negcon(p, b, sticks[0], out);
    } else if (out->kind != 0) {
        for (int i = 0; i < 4; ++i) out->axes[i] = sticks[i];
    }
    out->valid = 1;
    return 1;
}

void apply_input_override_to_sio(int w) {
    const uint16_t word = static_cast<uint16_t>(w);
    sio_set_pad_state_slot(0, word);
    const bool live = live_pad_mode(0) != 0;
    int mode = live ? (sio_get_pad_analog(0) == 1 || sio_get_pad_config_mode(0) ? 1 : 2)
                    : (g_players[0].kind == PSX_PLAYER_NONE && dev_any_input_enabled() ? 1 : g_players[0].pad_mode);
    // A presentation policy sees the scripted word: its D-pad, centred sticks.
    mode = controller_policy_ask(0, 1, mode, 0, (~word & 0x00F0) != 0, word, nullptr);
    uint8_t x = 0x80, y = 0x80;
    uint32_t kind = 0;
    // An analog pad gets the scripted D-pad as full left-stick deflection: 0xFFDF clears Right, so
    // x becomes 0xFF and y stays 0x80. Right beats Left and Down beats Up.
    if (mode == 1) {
        x = !(word & kRight) ? 0xFF : (!(word & kLeft) ? 0x00 : 0x80);
        y = !(word & kDown) ? 0xFF : (!(word & kUp) ? 0x00 : 0x80);
        kind = 1;
    }
    sio_set_pad_sticks(0, x, y, 0x80, 0x80);
    if (g_players[0].is_wheel) kind = 2;
    // A live port keeps the type SIO has, so a scripted frame does not ask for another one over a
    // mode toggled in play.
    if (!live) sio_request_pad_type(0, kind);
}

void apply_input_override_port2(int w) {
    if (w >= 0) {
        s_port2_driven = true;
        // A port with no pad is plugged in on first use with its sticks centred, and the release
        // branch below does not unplug it.
        if (!sio_get_pad_connected(1)) {
            sio_set_pad_connected(1, 1);
            sio_set_pad_analog(1, 0, 0x80, 0x80, 0x80, 0x80);
        }
        sio_set_pad_state_slot(1, static_cast<uint16_t>(w));
    } else if (s_port2_driven) {
        sio_set_pad_state_slot(1, kNone);
        s_port2_driven = false;
    }
}

void env_pad_hold_apply(void) {
    if (!s_hold_parsed) {
        s_hold_parsed = true;
        if (const char* v = std::getenv("PSX_HOLD_PADS")) {
            // The words are hexadecimal and active low: "BFFF,FFF7" holds Cross on port 1 and
            // Start on port 2, while "BFFF" alone leaves port 2 as it is. The negative answer
            // sscanf gives for an empty value counts as no ports.
            const int got = std::sscanf(v, "%x,%x", &s_hold_words[0], &s_hold_words[1]);
            s_hold_n = got > 0 ? got : 0;
            if (s_hold_n > 0) std::printf("corvantix: PSX_HOLD_PADS %d port(s)\n", s_hold_n);
        }
    }
    if (s_hold_n == 0) return;
    sio_set_pad_state_slot(0, static_cast<uint16_t>(s_hold_words[0]));
    if (s_hold_n == 2) {
        sio_connect_pad(1);
        sio_set_pad_state_slot(1, static_cast<uint16_t>(s_hold_words[1]));
    }
}

int local_mouse_live(int override_word) {
    PadExtLiveGates gates{};
    gates.flag[0] = override_word >= 0;
    gates.flag[1] = g_headless != 0;
    return pad_ext_live(&gates);
}

void sample_pad_into_sio(int override_word) {
    // Swapping is dropped while a multitap or a mod's source is present. The choice is made anew
    // each frame, so the swap returns when they go.
    sio_set_pads_swapped(g_controller_ports_swapped && !sio_get_multitap() && !mod_controller_source_present(0) &&
                         !mod_controller_source_present(1));
    // A scripted word replaces the host sampling below for this frame, mouse and GunCon included.
    if (override_word >= 0) {
        apply_input_override_to_sio(override_word);
        return;
    }
    const bool mouse_player = g_players[0].kind == PSX_PLAYER_MOUSE || g_players[1].kind == PSX_PLAYER_MOUSE;
    // A mouse player on either port needs both ports resolved, whatever the pad count says;
    // otherwise the count is held to 1 or 2.
    const int count = mouse_player ? 2 : (g_offline_pad_count < 1 ? 1 : (g_offline_pad_count > 2 ? 2 : g_offline_pad_count));
    const PadExtOps ops = host_ops();
    for (int slot = 0; slot < count; ++slot) {
        PsxNetPad frame = neutral_pad();
        if (!pad_ext_resolve(&ops, slot, &frame)) continue;
        if (live_pad_mode(slot))
            psx_pad_update_input(static_cast<unsigned>(slot), &frame);
        else
            psx_pad_apply_to_sio(static_cast<unsigned>(slot), &frame);
    }
    if (g_headless) return;
    if (mouse_player) sample_mouse_ports();
    if ((g_players[0].kind == PSX_PLAYER_GUNCON || g_players[1].kind == PSX_PLAYER_GUNCON) && sdl_input_window_exists()) {
        uint16_t b = kNone, x = 1, y = 10;
        guncon_state(&b, &x, &y);
        for (uint32_t slot = 0; slot < 2; ++slot)
            if (g_players[slot].kind == PSX_PLAYER_GUNCON) sio_set_guncon_state(slot, b, x, y);
    }
}

// The order sets who wins: ordinary sampling first, then the port 2 word, then PSX_HOLD_PADS over
// both. Mod sources begin their frame ahead of the sampling that reads them.
void host_pads_sample_frame(int32_t port1_override, int32_t port2_override) {
    mod_controller_source_begin_frame();
    sample_pad_into_sio(port1_override);
    apply_input_override_port2(port2_override);
    env_pad_hold_apply();
}

void host_pads_apply_script_frame(uint32_t port1, int32_t port2) {
    // Masking makes port 1 non-negative, so it counts as an override even with no button down:
    // 0xFFFFFFFF becomes 65535. A negative port 2 becomes -1, meaning no word.
    host_pads_sample_frame(static_cast<int32_t>(port1 & 0xFFFFu), port2 < 0 ? -1 : (port2 & 0xFFFF));
}

void host_pads_apply_replay_frame(uint16_t buttons, const uint8_t sticks[4]) {
    // Writes straight to SIO, past the local devices. A connected second pad is released as well,
    // so its last sampled input does not mix into the replay.
    sio_set_pad_state_slot(0, buttons);
    sio_set_pad_sticks(0, sticks[0], sticks[1], sticks[2], sticks[3]);
    if (sio_get_pad_connected(1)) {
        sio_set_pad_state_slot(1, kNone);
        sio_set_pad_sticks(1, 0x80, 0x80, 0x80, 0x80);
    }
}

void host_pads_note_selfcheck(void) {
    // Notes what SIO ended up holding, so it belongs after the frame's sampling. Input the
    // self-check is itself replaying is not noted again.
    if (!psx_selfcheck_enabled() || psx_selfcheck_replay_input()) return;
    for (uint32_t slot = 0; slot < 2; ++slot) {
        if (!sio_get_pad_connected(slot)) continue;
        uint8_t s[4];
        sio_get_pad_sticks(slot, s);
        psx_selfcheck_note_pad(static_cast<int>(slot), static_cast<uint16_t>(sio_get_pad_buttons_slot(slot)), s[0], s[1],
                               s[2], s[3], static_cast<uint8_t>(sio_get_pad_analog(slot) ? 1 : 0));
    }
}

void host_input_session_reset(void) {
    controller_policy_session_reset();
    g_direct_shortcut_allowed = 0;
    psx_local_mouse_clear();
}

void host_pads_session_start(void) {
    // The last session's presented profiles, mod sources, transforms and keyboard assignments are
    // cleared before the ports are set up from g_players.
    host_devices_reset_presented();
    mod_controller_source_reset();
    mod_pad_transform_reset();
    psx_keybinds_clear_session_players();
    for (uint32_t slot = 0; slot < 2; ++slot) {
        const PlayerInput& p = g_players[slot];
        switch (p.kind) {
        case PSX_PLAYER_KEYBOARD:
        case PSX_PLAYER_GAMEPAD:
            sio_set_port_device(slot, SIO_DEVICE_PAD);
            sio_set_pad_connected(slot, 1);
            sio_set_pad_type(slot, static_cast<uint32_t>(pad_type_boot_for_slot(static_cast<int>(slot), &p, p.pad_mode)),
                             0x80, 0x80, 0x80, 0x80);
            break;
        case PSX_PLAYER_MOUSE:
            sio_set_port_device(slot, SIO_DEVICE_MOUSE);
            sio_set_pad_connected(slot, 1);
            break;
        case PSX_PLAYER_GUNCON:
            sio_set_port_device(slot, SIO_DEVICE_GUNCON);
            sio_set_pad_connected(slot, 1);
            break;
        default:
            sio_set_pad_connected(slot, 0);
            break;
        }
    }
}

void host_pads_reset(void) {
    g_mouse_captured = 0;
    s_mouse_frac[0] = s_mouse_frac[1] = 0;
    // Makes the next env_pad_hold_apply read PSX_HOLD_PADS again. The players and their settings
    // are left alone.
    s_hold_parsed = false;
    s_hold_n = 0;
    s_hold_words[0] = s_hold_words[1] = 0xFFFF;
    s_port2_driven = false;
}

}  // extern "C"
