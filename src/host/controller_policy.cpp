// Mod presentation policies and mode overrides, and the per-frame rumble and JogCon force
// feedback toward the players' controllers.
#include "host/controller_policy.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/host_devices.h"
#include "host/input_config.h"
#include "host/keyboard_bindings.h"
#include "host/stick_ffb.h"
#include "netplay/netplay_state.h"
#include "platform/sdl_input.h"
#include "sio/sio_pad.h"
#include "disc/disc_change_services.h"
#include "machine/host_polls.h"

extern "C" {
// One entry per port. A null callback means no policy is installed, and the mode passed in is then
// returned unchanged.
ModControllerPolicy g_mod_controller_policy[2] = {{nullptr, 1, 0}, {nullptr, 1, 0}};
int32_t g_mod_controller_mode_override[2] = {-1, -1};
ModRumble g_mod_rumble[2] = {};
// Counts calls of update_controller_rumble and serves as the clock for mod rumble stamps. A
// session reset leaves it running.
uint32_t g_rumble_vblank = 0;
}

namespace {

// Play is called again on every update that wants force, so this has to be longer than the gap
// between two updates. The effect then holds without breaks and runs out by itself when updates
// stop.
constexpr unsigned kFfbDurationMs = 120;
constexpr uint32_t kRumbleDurationMs = 100;
// A request stamped at count 100 is used by updates 101 to 107 and has lapsed at 108, so a mod
// must repeat it to keep the motors running.
constexpr uint32_t kModRumbleFrames = 7;

bool s_trace_read = false;
bool s_trace = false;

// Measures the distance from the centre, not each axis alone: x = y = 6000 gives about 8485 and
// lies outside a dead zone of 8000. Doubles also keep the sum of two full-scale squares from
// overflowing an int.
bool stick_outside(int handle, int deadzone) {
    const double x = sdl_input_gamepad_axis(handle, SDL_INPUT_AXIS_LEFTX);
    const double y = sdl_input_gamepad_axis(handle, SDL_INPUT_AXIS_LEFTY);
    return std::sqrt(x * x + y * y) > deadzone;
}

bool has_gamepad(const PlayerInput& p) { return p.kind == PSX_PLAYER_GAMEPAD && p.gamepad >= 0; }

constexpr int kDpadBits = 0x00F0;

// Pad bits are active low, so a direction is held when any of the four is clear: 0xFFFF means
// none, 0xFFEF means one.
bool dpad_held(int word) { return (word & kDpadBits) != kDpadBits; }

// Every connected controller, opened when not yet open; stops when `visit` answers true.
template <typename Visit>
bool any_gamepad(Visit visit) {
    const int n = sdl_input_joystick_count();
    for (int d = 0; d < n; ++d) {
        if (!sdl_input_device_is_gamepad(d)) continue;
        const int h = sdl_input_gamepad_open_device(d);
        if (h >= 0 && visit(h)) return true;
    }
    return false;
}

// Runs on every update without force, so the flag limits the backend's stop call to the first one
// after a play.
void stop_jogcon(PlayerInput& p) {
    if (p.jogcon_playing) {
        PsxJogconHapticBackend b{};
        psx_jogcon_haptic_backend(&b, &p.jogcon_haptic);
        if (b.stop) b.stop(b.state);
    }
    p.jogcon_playing = 0;
}

}  // namespace

extern "C" {

// A rejected call returns 0 and leaves the installed policy as it was. The slot is unsigned, so a
// negative number passed in becomes large and fails the range test.
int psx_mod_set_controller_presentation_policy(unsigned slot, DAZOvoControllerPolicyFn callback,
                                               unsigned initial_mode, int config_capable) {
    if (slot > 1 || !callback || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "corvantix: mod rejected controller-presentation policy (player %u, initial mode %u)\n", slot,
                     initial_mode);
        return 0;
    }
    g_mod_controller_policy[slot] = ModControllerPolicy{callback, static_cast<int32_t>(initial_mode), config_capable ? 1 : 0};
    return 1;
}

int psx_mod_set_controller_mode_override(unsigned slot, unsigned mode) {
    if (slot > 1 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "corvantix: mod rejected controller-mode override (player %u, mode %u)\n", slot, mode);
        return 0;
    }
    g_mod_controller_mode_override[slot] = static_cast<int32_t>(mode);
    return 1;
}

int controller_policy_ask(int slot, int player, int mode, int stick_active, int dpad_active, unsigned short buttons,
                          const unsigned char sticks[4]) {
    if (slot < 0 || slot > 1 || !g_mod_controller_policy[slot].callback) return mode;
    DAZOvoControllerPolicyQuery q{};
    q.struct_size = sizeof q;
    q.player = static_cast<uint32_t>(player);
    q.slot = static_cast<uint32_t>(slot);
    // The policy sees the same value in both fields, and anything other than 2 is presented as 1.
    q.configured_mode = q.current_mode = mode == 2 ? 2 : 1;
    q.stick_active = stick_active != 0;
    q.dpad_active = dpad_active != 0;
    q.buttons = buttons;
    // 0x80 is the centre position, reported when the caller has no stick bytes.
    q.lx = q.ly = q.rx = q.ry = 0x80;
    if (sticks) q.lx = sticks[0], q.ly = sticks[1], q.rx = sticks[2], q.ry = sticks[3];
    const int r = g_mod_controller_policy[slot].callback(&q);
    if (r == 1 || r == 2) return r;
    std::fprintf(stderr, "corvantix: mod controller policy returned invalid mode %u (player %u)\n", static_cast<unsigned>(r),
                 static_cast<unsigned>(player));
    return mode;
}

// Gathers stick and d-pad activity from the sources feeding the port, then lets
// controller_policy_ask put the question. The early return repeats that function's own test so
// that no device is polled or opened without a policy.
int controller_policy_resolve_mode(int slot, int player, int mode, const PadSources* sources,
                                   const PlayerInput* input, unsigned short buttons,
                                   const unsigned char sticks[4]) {
    if (slot < 0 || slot > 1 || !g_mod_controller_policy[slot].callback) return mode;
    const PadSources src = sources ? *sources : PadSources{0, 0, 0};
    const PlayerInput none = psx_player_input_initial();
    const PlayerInput& in = input ? *input : none;
    struct {
        uint32_t stick_active = 0, dpad_active = 0;
    } q;

    // The player's own pad uses its own dead zone, with the global one standing in when it is zero
    // or less.
    if (src.host && has_gamepad(in))
        q.stick_active = stick_outside(in.gamepad, in.deadzone > 0 ? in.deadzone : controller_deadzone);
    // The other controllers are polled only if the player's own pad showed nothing, since one
    // active source is enough.
    if (!q.stick_active && src.any)
        q.stick_active = any_gamepad([](int h) { return stick_outside(h, controller_deadzone); });

    if (src.host && has_gamepad(in))
        q.dpad_active = dpad_held(controller_pad_buttons(controller_map_for(in), in.gamepad, true, in.deadzone, 0));
    if (!q.dpad_active && src.any)
        q.dpad_active = any_gamepad([](int h) {
            // These pads belong to no player record, so a temporary one carrying the pad's GUID is
            // built for the button map lookup.
            PlayerInput tmp = psx_player_input_initial();
            sdl_input_gamepad_guid(h, tmp.guid);
            return dpad_held(controller_pad_buttons(controller_map_for(tmp), h, true, controller_deadzone, 0));
        });
    // Keys are ignored while a window exists without focus, so typing in another program does not
    // count as d-pad use. With no window at all the keyboard is still read.
    if (!q.dpad_active && src.keyboard)
        q.dpad_active = sdl_input_window_exists() && !sdl_input_window_focused()
                            ? 0
                            : psx_keybinds_dpad_active(sdl_input_keyboard_state(), player) != 0;

    return controller_policy_ask(slot, player, mode, q.stick_active, q.dpad_active, buttons, sticks);
}

// Records a request that the next updates blend with the game's own motor values; nothing is sent
// to a controller here.
int psx_mod_set_host_rumble(unsigned player, int small, unsigned large) {
    if (player > 1) return 0;
    unsigned index = player;
    if (psx_netplay_active()) {
        // Replayed frames and the remote player's port must not shake the local pad. The request
        // still answers 1, so the mod sees no difference.
        if (psx_netplay_is_resimulating() || player != static_cast<unsigned>(psx_netplay_local_port())) return 1;
        // In netplay the local port may differ from the player whose device is used here, so the
        // request goes to that player's entry.
        index = psx_netplay_input_player() == 1 ? 1 : 0;
    }
    ModRumble& m = g_mod_rumble[index];
    m.small = small ? 1 : 0;
    m.large = static_cast<uint8_t>(large > 255 ? 255 : large);
    m.active = 1;
    m.stamp = g_rumble_vblank;
    return 1;
}

// Expected once per frame: it advances the rumble clock, then for each port handles JogCon force
// first and ordinary rumble second. The values kept in PlayerInput let the next call detect
// changes.
void update_controller_rumble(void) {
    if (!s_trace_read) {
        s_trace_read = true;
        const char* v = std::getenv("PSX_RUMBLE_TRACE");
        s_trace = v && v[0] && v[0] != '0';
    }
    ++g_rumble_vblank;
    for (int i = 0; i < 2; ++i) {
        PlayerInput& p = g_players[i];
        const ModRumble& mod = g_mod_rumble[i];
        const int slot = i + 1;
        const uint32_t port = static_cast<uint32_t>(i);
        int16_t constant = 0;
        uint16_t spring = 0;
        bool force = false;
        uint8_t command = 0, strength = 0;
        if (g_jogcon_ffb && sio_get_pad_analog(port) == SIO_PAD_JOGCON) {
            sio_get_pad_jogcon_motor(port, &command, &strength);
            // The flag is set before the attempt, so a device that fails to open is not tried
            // again on each frame.
            if (!p.jogcon_open_tried && p.gamepad >= 0) {
                p.jogcon_open_tried = 1;
                if (psx_jogcon_haptic_open(&p.jogcon_haptic, p.gamepad))
                    std::printf("corvantix runtime: EXPERIMENTAL JogCon force feedback on slot %d (constant %s, spring %s)\n",
                                slot, p.jogcon_haptic.constant_id >= 0 ? "yes" : "no",
                                p.jogcon_haptic.spring_id >= 0 ? "yes" : "no");
            }
            // Scales the low four bits to the signed 16-bit range: 15 gives 32767 and 8 gives
            // 17475. The result can therefore be negated without overflow.
            const int magnitude = (strength & 0x0F) * 32767 / 15;
            const int c = command & 0x0F;
            if (c != 0 && magnitude != 0) {
                force = true;
                if (c == 1 || c == 2) {
                    // Commands 1 and 2 push in opposite directions and the invert setting swaps
                    // them. Without it, 2 at full strength gives -32767; with it, +32767. Other
                    // non-zero commands become a spring.
                    const bool negative = (c == 2) != (g_jogcon_ffb_invert != 0);
                    constant = static_cast<int16_t>(negative ? -magnitude : magnitude);
                } else {
                    spring = static_cast<uint16_t>(magnitude);
                }
            }
        }
        if (force) {
            PsxJogconHapticBackend b{};
            psx_jogcon_haptic_backend(&b, &p.jogcon_haptic);
            const PsxJogconFfb ffb{constant, spring};
            if (b.play) b.play(b.state, &ffb, kFfbDurationMs);
            p.jogcon_playing = 1;
        } else {
            stop_jogcon(p);
        }
        if (s_trace && (constant != p.jogcon_constant || spring != p.jogcon_spring))
            std::printf("corvantix ffb: slot=%d jogcon cmd=%u strength=%u constant=%d spring=%u host=%s\n", slot, command,
                        strength, constant, spring, p.jogcon_haptic.haptic ? "wheel" : "none");
        p.jogcon_constant = constant;
        p.jogcon_spring = spring;

        uint8_t small = 0, large = 0;
        sio_get_pad_rumble(port, &small, &large);
        // The unsigned difference stays right when the counter wraps past its maximum. A live
        // request only raises the game's values and never weakens them.
        if (mod.active && g_rumble_vblank - mod.stamp <= kModRumbleFrames) {
            if (mod.small && small == 0) small = 0xFF;
            if (large < mod.large) large = mod.large;
        }
        const bool changed = !p.rumble_synced || small != p.rumble_small || large != p.rumble_large;
        if (p.gamepad >= 0) {
            // Running motors are sent again on every update because each order lasts only 100 ms.
            // A stop is sent once, on the change to zero, and not on the first pass, when nothing
            // has been started yet.
            int ok = 1;
            if (small)
                ok = sdl_input_gamepad_rumble(p.gamepad, static_cast<uint16_t>(large * 257), 0xFFFF, kRumbleDurationMs);
            else if (large)
                ok = sdl_input_gamepad_rumble(p.gamepad, static_cast<uint16_t>(large * 257), 0, kRumbleDurationMs);
            else if (changed && p.rumble_synced)
                ok = sdl_input_gamepad_rumble(p.gamepad, 0, 0, 0);
            if (!ok && !p.rumble_error_logged) {
                // Logged once per player record, since a pad that refuses rumble would otherwise
                // fill the log on every frame.
                std::fprintf(stderr, "corvantix runtime: controller for slot %d rejected rumble: %s\n", slot,
                             sdl_input_error());
                p.rumble_error_logged = 1;
            }
            if (s_trace && changed) std::printf("corvantix rumble: slot=%d small=%u large=%u\n", slot, small, large);
        } else if (s_trace && changed) {
            std::printf("corvantix rumble: slot=%d small=%u large=%u host=none\n", slot, small, large);
        }
        p.rumble_small = small;
        p.rumble_large = large;
        p.rumble_synced = 1;
    }
}

void psx_jogcon_ffb_set_player_enabled(int enabled) {
    const bool was = g_jogcon_ffb != 0, now = enabled != 0;
    g_jogcon_ffb = now ? 1 : 0;
    if (was == now) return;
    // Stops the wheel at once instead of leaving the last effect to run out, and clears the
    // remembered forces so that the next change is measured from rest.
    if (was && !now)
        for (PlayerInput& p : g_players) {
            stop_jogcon(p);
            p.jogcon_constant = 0;
            p.jogcon_spring = 0;
        }
    std::printf("corvantix: EXPERIMENTAL JogCon wheel force feedback %s (player setting)\n", now ? "on" : "off");
}

int psx_jogcon_ffb_player_enabled(void) { return g_jogcon_ffb ? 1 : 0; }

void controller_policy_session_reset(void) {
    for (int i = 0; i < 2; ++i) {
        // Dropping the callback also ensures that a policy from the previous session is not called
        // in the next one.
        g_mod_controller_policy[i] = ModControllerPolicy{nullptr, 1, 0};
        g_mod_controller_mode_override[i] = -1;
        g_mod_rumble[i] = ModRumble{};
    }
}

// The next update_controller_rumble call reads PSX_RUMBLE_TRACE again.
void controller_policy_reset_trace(void) { s_trace_read = false; }

}  // extern "C"
