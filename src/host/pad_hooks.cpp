// Host callbacks of the mods' pad routing and the mods' pad services.
#include "host/pad_hooks.h"

#include <cstring>

#include "machine/debug_server_hooks.h"
#include "host/controller_policy.h"
#include "host/debug_pad_overrides.h"
#include "host/host_devices.h"
#include "host/host_frame.h"
#include "host/keyboard_bindings.h"
#include "host/local_mouse.h"
#include "host/pad_sampling.h"
#include "host/stick_ffb.h"
#include "platform/sdl_input.h"
#include "sio/sio_pad.h"
#include "disc/disc_change_services.h"
#include "machine/host_polls.h"

static_assert(sizeof(DAZOvoControllerState) == 28, "mods exchange a 28-byte controller state");
static_assert(sizeof(DAZOvoPadFrame) == 44, "mods read a 44-byte pad frame");
static_assert(sizeof(DAZOvoPadOutput) == 40, "mods answer a 40-byte pad output");
static_assert(sizeof(DAZOvoDigitalPadState) == 152, "mods keep a 152-byte digital pad state");

extern "C" {
uint32_t g_savestate_input_guard_min_until = 0;
uint32_t g_savestate_input_guard_max_until = 0;
int s_digital_pad_injected_frame = 0;
}

namespace {

// Keys that confirm a state action or the pad's own buttons: held, they keep the guard up.
constexpr int kReleaseKeys[] = {40, 88, 44, 15};
// The digital reader replays at most four waiting presses per button; a bigger backlog makes it
// start again from the caller's seed.
constexpr int kMaxQueued = 4;

uint64_t (*s_frame_source)(void) = nullptr;

uint64_t frame_now() { return s_frame_source ? s_frame_source() : psx_host_frame_count(); }

uint32_t ticks32() { return static_cast<uint32_t>(sdl_input_ticks_ms()); }

// Keys count only while the window has focus or there is no window. Gamepads count whichever
// player owns them, because every joystick index is scanned.
bool release_input_held() {
    if (!sdl_input_window_exists() || sdl_input_window_focused()) {
        const uint8_t* keys = sdl_input_keyboard_state();
        for (int k : kReleaseKeys)
            if (keys[k]) return true;
        // The word is active low, so a cleared bit in the low 16 means player 1's keyboard
        // bindings press something.
        if ((pad_from_keyboard(1) & 0xFFFF) != 0xFFFF) return true;
    }
    const int n = sdl_input_joystick_count();
    for (int d = 0; d < n; ++d) {
        if (!sdl_input_device_is_gamepad(d)) continue;
        const int h = sdl_input_gamepad_open_device(d);
        for (int b = 0; h >= 0 && b <= 25; ++b)
            if (sdl_input_gamepad_button(h, b)) return true;
    }
    return false;
}

void clear_state(DAZOvoDigitalPadState* s) {
    std::memset(s, 0, sizeof *s);
    // The size is put back because psx_mod_read_digital_pad refuses a record without it; valid
    // stays 0, so the next accepted call starts from its seed.
    s->struct_size = sizeof *s;
}

// A pad a debug tool drives (a held or timed word, a route, sticks, the host layer) is not the
// player's: the mod reads it its own way, as it does an injected word.
bool digital_reader_applies(int player) {
    return !s_digital_pad_injected_frame && player == 0 && !debug_server_input_override_active() &&
           g_offline_pad_count == 1 && local_mouse_live(-1) &&
           !psx_local_mouse_installed() && !sio_get_multitap() && !mod_controller_source_present(0) &&
           !g_mod_controller_policy[0].callback && mod_pad_transform_initial_type(0) == 0xFFFFFFFFu &&
           g_mod_controller_mode_override[0] < 0;
}

}  // namespace

extern "C" {

void savestate_input_guard_arm(uint32_t min_ms, uint32_t max_ms) {
    const uint32_t now = ticks32();
    g_savestate_input_guard_min_until = now + min_ms;
    g_savestate_input_guard_max_until = now + max_ms;
}

// Armed with 200 and 1000 at tick 5000, the guard holds unconditionally up to 5200, then only
// while a key or button is down, and ends at 6000 even if one still is. Expiry and release both
// zero the limits, so a press made afterwards does not raise it again.
int savestate_input_guard_active(void) {
    if (g_savestate_input_guard_max_until == 0) return 0;
    const uint32_t now = ticks32();
    // The signed difference keeps the comparison right when the 32-bit tick count wraps, as long
    // as the limit lies less than 2^31 ms away.
    if (static_cast<int32_t>(now - g_savestate_input_guard_max_until) >= 0) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        return 0;
    }
    if (static_cast<int32_t>(now - g_savestate_input_guard_min_until) < 0) return 1;
    if (release_input_held()) return 1;
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    return 0;
}

int pad_ext_guard_active(void*) { return savestate_input_guard_active(); }

void pad_ext_host_extras(void*, int slot, uint32_t* flags, uint32_t* l2, uint32_t* r2) {
    uint32_t f = 0, a = 0, b = 0;
    if (slot == 0 && g_headless) {
        uint16_t word = 0xFFFF;
        uint8_t lt = 0, rt = 0;
        // A value of 7 also skips the gamepad block below, so the debug server's triggers win in a
        // headless run.
        if (debug_server_get_host_pad(&word, nullptr, &lt, &rt)) f = 7, a = lt, b = rt;
    }
    if (f == 0 && slot >= 0 && slot <= 1) {
        const PlayerInput& p = g_players[slot];
        if (p.kind == PSX_PLAYER_GAMEPAD && p.gamepad >= 0) {
            // SDL2's game controllers always report both trigger axes.
            f = 1 | 2 | 4;
            a = psx_trigger_byte(sdl_input_gamepad_axis(p.gamepad, SDL_INPUT_AXIS_LEFT_TRIGGER));
            b = psx_trigger_byte(sdl_input_gamepad_axis(p.gamepad, SDL_INPUT_AXIS_RIGHT_TRIGGER));
        }
    }
    if (flags) *flags = f;
    if (l2) *l2 = a;
    if (r2) *r2 = b;
}

void pad_ext_mouse_reset(void*) { psx_local_mouse_reset(); }

void pad_ext_mouse_fold(void*, int valid, int kind, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
    psx_local_mouse_pad(valid != 0, kind != 0, buttons, rx, ry);
}

int psx_mod_read_digital_pad(int player, DAZOvoDigitalPadState* state, unsigned seed, unsigned* out) {
    if (!state || state->struct_size != sizeof *state || !out) return 0;
    if (!digital_reader_applies(player)) {
        clear_state(state);
        return 0;
    }
    SioPadHistory h{};
    if (!sio_get_resolved_digital_pad(0, &h)) {
        clear_state(state);
        return 0;
    }
    const uint64_t now = frame_now();
    bool same = false, next = false;
    // Only a repeat of the same frame or the very next one continues the record; a gap, a new
    // epoch or a backlog over four reseeds it. A counter that ran backwards wraps to a huge
    // unsigned difference and fails the same limit.
    if (state->valid && state->epoch == h.epoch) {
        same = now == state->frame;
        next = now == state->frame + 1;
        for (int k = 0; next && k < 16; ++k) {
            const uint32_t added = h.presses[k] - state->last_counts[k];
            next = added <= kMaxQueued && state->pending[k] + added <= kMaxQueued;
        }
    }
    // A second call in one frame repeats the answer and uses up no queued press.
    if (same) {
        *out = state->buttons;
        return 1;
    }
    if (!next) {
        // The current counts become the baseline, so presses made before now are not replayed.
        // *out stays unwritten, and the 0 returned tells the caller so.
        state->epoch = h.epoch;
        for (int k = 0; k < 16; ++k) state->last_counts[k] = h.presses[k], state->pending[k] = 0;
        state->frame = now;
        state->buttons = seed & 0xFFFFu;
        state->valid = 1;
        return 0;
    }
    uint32_t mask = 0;
    for (int k = 0; k < 16; ++k) {
        const uint32_t pending = state->pending[k] + (h.presses[k] - state->last_counts[k]);
        state->last_counts[k] = h.presses[k];
        state->pending[k] = pending;
        const bool was = (state->buttons >> k) & 1u, now_held = (h.held >> k) & 1u;
        bool held;
        // A held button is let go for one frame when more presses wait, so each press gives its
        // own edge. Two quick taps, both over before the call, start with pending 2: held with 1
        // left, released with 1 left, held with 0 left, then released.
        if (was) {
            held = pending == 0 && now_held;
        } else if (pending > 0) {
            held = true;
            state->pending[k] = pending - 1;
        } else {
            held = now_held;
        }
        if (held) mask |= 1u << k;
    }
    state->buttons = mask;
    state->frame = now;
    *out = mask;
    return 1;
}

int psx_mod_read_local_pad_sticks(unsigned player, unsigned char out[4]) {
    if (!out) return 0;
    // Centred before the checks, so a refusal still leaves sticks at rest in out.
    out[0] = out[1] = out[2] = out[3] = 0x80;
    if (psx_netplay_active() || psx_netplay_is_resimulating() || player > 1) return 0;
    const PlayerInput& p = g_players[player];
    if (p.kind == PSX_PLAYER_KEYBOARD || (p.kind == PSX_PLAYER_GAMEPAD && p.gamepad >= 0)) {
        pad_sticks_for(&p, static_cast<int>(player) + 1, out);
        return 1;
    }
    if (player == 0 && dev_any_input_enabled()) {
        if (!sdl_input_window_exists() || sdl_input_window_focused()) psx_keybinds_sticks(sdl_input_keyboard_state(), 1, out);
        dev_any_controller_sticks(out);
        return 1;
    }
    return 0;
}

void pad_hooks_test_frame_source(uint64_t (*frame)(void)) { s_frame_source = frame; }

int psx_mod_allow_direct_shortcut(unsigned kind) {
    if (kind > 3) return 0;
    // Permissions add up: kind 2 sets bit 2 and keeps the others. host_input_session_reset clears
    // the mask.
    g_direct_shortcut_allowed |= 1u << kind;
    return 1;
}

}  // extern "C"
