// The local mouse policy bound to SDL's window, events and clock, to the keyboard bindings'
// suppression marks and to port 1's right stick.
#include "host/local_mouse.h"

#include "state/selfcheck.h"

#include <cstdio>

#include "host/keyboard_bindings.h"
#include "osd/host_osd.h"
#include "platform/sdl_input.h"

static_assert(sizeof(DAZOvoMousePolicy) == 32, "the mods' policy record is 32 bytes");
static_assert(sizeof(DAZOvoMouseEvent) == 32, "the mods' event record is 32 bytes");
static_assert(sizeof(DAZOvoMouseSample) == 16, "the mods' sample record is 16 bytes");

namespace {

constexpr int kEscapeCode = 41;
constexpr int kLeftAltCode = 226;
// Keeps mouse buttons clear of keyboard scancodes in one shared range of codes: button 1 is 513
// and button 5 is 517.
constexpr int kMouseButtonCode = 512;  // + button number 1..5
constexpr uint64_t kNsPerMs = 1000000u;

void* s_window = nullptr;
// The conditions handed to the policy with each update. psx_local_mouse_begin sets `live`,
// host_update the focus and the hold binding, and psx_local_mouse_pad the pad's part.
psx::LocalMouseHost s_host{};
uint64_t (*s_clock)(void) = nullptr;

bool cb_capture(void*, bool on) {
    // Without a window, letting the pointer go counts as done and capturing it counts as failed;
    // SDL is not called for either.
    if (!s_window) return !on;
    return sdl_input_set_relative_mouse_mode(on ? 1 : 0) != 0;
}

int control_code(psx::MouseControl c) {
    // The button controls are numbered like the mouse buttons, which is also why
    // psx_local_mouse_event can cast a button number to a control. A control without a code gives
    // 0, which callers take as nothing to suppress.
    if (c >= psx::kMouseLeft && c <= psx::kMouseX2) return kMouseButtonCode + static_cast<int>(c);
    if (c == psx::kMouseEscape) return kEscapeCode;
    if (c == psx::kMouseLeftAlt) return kLeftAltCode;
    return 0;
}

void cb_suppress(void*, psx::MouseControl c) {
    if (const int code = control_code(c)) psx_keybinds_suppress_control(1, code);
}

void cb_notice(void*, const char* text) { host_osd_push_about("mouse", text, 2000); }

psx::LocalMousePolicy& policy() {
    static psx::LocalMousePolicy p(nullptr, cb_capture, cb_suppress, cb_notice);
    return p;
}

uint64_t now_ns() { return s_clock ? s_clock() : sdl_input_ticks_ms() * kNsPerMs; }

// True when player 1 has the hold control bound to a pad button, as either the main or the
// alternate binding.
bool hold_bound(psx::MouseControl c) {
    const int code = control_code(c);
    if (c == psx::kMouseNone || code == 0) return false;
    for (int row = 0; row < psx_keybinds_button_count(); ++row)
        if (psx_keybinds_get_button(1, row) == code || psx_keybinds_get_button_alt(1, row) == code) return true;
    return false;
}

// Returns the time it used, so that the policy call that follows works with the same instant as
// the update.
uint64_t host_update() {
    const uint64_t now = now_ns();
    s_host.focused = s_window && sdl_input_window_usable(s_window);
    s_host.hold_bound = hold_bound(policy().hold_control());
    policy().update(now, s_host);
    return now;
}

// A press or release of one control: consumed when the policy took it or the control is kept
// from the pad for player 1.
bool control(uint64_t t_event, uint64_t now, psx::MouseControl c, bool down, bool repeat) {
    const int code = control_code(c);
    // Read before the release is reported to the bindings, so letting go of a suppressed control
    // is answered by the mark that stood until then.
    const bool suppressed = code && psx_keybinds_control_suppressed(1, code);
    if (!down && code) psx_keybinds_release_control(1, code);
    const bool consumed = policy().control(t_event, now, c, down, repeat);
    return consumed || suppressed;
}

// Without a policy only the suppression marks are honoured.
int suppressed_only(const SdlInputEvent& e) {
    int code = 0;
    if (e.type == SDL_INPUT_EV_MOUSE_BUTTON && !e.touch && e.button >= 1 && e.button <= 5) code = kMouseButtonCode + e.button;
    else if (e.type == SDL_INPUT_EV_KEY) code = e.scancode;
    if (code <= 0 || !psx_keybinds_control_suppressed(1, code)) return 0;
    if (!e.down) psx_keybinds_release_control(1, code);
    return 1;
}

}  // namespace

extern "C" {

int psx_mod_set_local_mouse_policy(const DAZOvoMousePolicy* p) {
    if (policy().install(p)) return 1;
    std::fprintf(stderr,
                 "corvantix: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
                 "registered)\n",
                 p ? p->struct_size : 0u, static_cast<unsigned>(sizeof(DAZOvoMousePolicy)));
    return 0;
}

int psx_mod_set_local_mouse_persistent_capture(unsigned on) {
    // Values above 1 are refused with 0 and do not reach the policy.
    return on > 1 ? 0 : policy().persistent_capture(on != 0);
}

int psx_mod_set_local_mouse_capture_across_transitions(unsigned on) {
    return on > 1 ? 0 : policy().capture_across_transitions(on != 0);
}

void psx_local_mouse_clear(void) {
    // The policy is cleared while s_window is still set: once it is null, cb_capture reports a
    // release as done without calling SDL.
    policy().clear();
    s_window = nullptr;
    s_host = psx::LocalMouseHost{};
}

int psx_local_mouse_installed(void) { return policy().installed(); }

void psx_local_mouse_reset(void) {
    policy().reset();
    // The pad counts as absent until the next psx_local_mouse_pad; the window and `live` stay as
    // they were.
    s_host.pad_valid = 0;
    s_host.pad_analog = 0;
}

void psx_local_mouse_begin(void* window, int capture) {
    if (!policy().installed()) return;
    // A change of window resets the policy before the new window is taken over.
    if (s_window && s_window != window) policy().reset();
    s_window = window;
    s_host.live = capture != 0;
    const uint64_t now = host_update();
    // The real button state is compared because a press or release may have happened where no
    // event reached this window. Bit 0 is the left button and bit 2, the 4 below, is the right
    // one.
    const uint32_t buttons = sdl_input_global_mouse_buttons();
    policy().sync_left(now, (buttons & 1u) != 0);
    const psx::MouseControl hold = policy().hold_control();
    bool up = true;
    if (hold == psx::kMouseRight) up = !(buttons & 4u);
    else if (hold == psx::kMouseLeftAlt) up = !sdl_input_keyboard_state()[kLeftAltCode];
    // A hold control that is found up gets a release here, so it does not stay held after a lost
    // event.
    if (hold != psx::kMouseNone && up) policy().control(0, now, hold, false, false);
}

int psx_local_mouse_event(const void* event) {
    if (!event) return 0;
    const SdlInputEvent& e = *static_cast<const SdlInputEvent*>(event);
    if (!policy().installed()) return suppressed_only(e);
    // While the self-check records and re-simulates, the mouse stands still (its input is the
    // recorded one).
    if (psx_selfcheck_input_locked()) return 0;
    const uint64_t now = host_update();
    // Event times are milliseconds and are scaled to the nanoseconds that now_ns() uses.
    const uint64_t t = e.time_ms * kNsPerMs;
    switch (e.type) {
    case SDL_INPUT_EV_WINDOW_AWAY:
        if (e.in_window) policy().reset();
        return 0;
    case SDL_INPUT_EV_MOUSE_MOTION:
        if (e.in_window && !e.touch) policy().motion(t, now, e.x, e.y);
        return 0;
    case SDL_INPUT_EV_MOUSE_WHEEL:
        if (!e.in_window) return 0;
        return policy().wheel(t, now, e.flipped ? -e.x : e.x, e.flipped ? -e.y : e.y);
    case SDL_INPUT_EV_MOUSE_BUTTON:
        // A press must fall inside the window, but a release counts anywhere, so a button let go
        // outside does not stay down.
        if (e.touch || e.button < 1 || e.button > 5 || (e.down && !e.in_window)) return 0;
        return control(t, now, static_cast<psx::MouseControl>(e.button), e.down != 0, false);
    case SDL_INPUT_EV_KEY:
        if (!e.in_window) return 0;
        if (e.scancode == kEscapeCode) return control(t, now, psx::kMouseEscape, e.down != 0, e.repeat != 0);
        if (e.scancode == kLeftAltCode) return control(t, now, psx::kMouseLeftAlt, e.down != 0, e.repeat != 0);
        return 0;
    default:
        return 0;
    }
}

void psx_local_mouse_pad(int valid, int analog, uint16_t buttons, uint8_t* rx, uint8_t* ry) {
    if (!policy().installed() || !rx || !ry) return;
    s_host.pad_valid = valid != 0;
    s_host.pad_analog = analog != 0;
    // Taken from the pad's own stick before the policy can change it; 0x80 is the centre of each
    // axis.
    s_host.right_stick_active = *rx != 0x80 || *ry != 0x80;
    s_host.buttons = buttons;
    // A clear bit means pressed: 0xFFF7 has bit 3 clear and gives start held, 0xFFFF does not.
    s_host.start_held = (buttons & 0x0008) == 0;
    const uint64_t now = host_update();
    unsigned char x = *rx, y = *ry;
    policy().sample(now, x, y);
    *rx = x;
    *ry = y;
}

// A null pointer brings the SDL clock back.
void psx_local_mouse_test_clock(uint64_t (*now)(void)) { s_clock = now; }

}  // extern "C"
