// The event pump without a window: controller arrivals and removals through SDL's own queue,
// and hotkeys from synthetic key events.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host_devices.h"
#include "host/host_events.h"
#include "host/pad_hotkeys.h"
#include "host/input_config.h"
#include "host/keyboard_bindings.h"
#include "host/mod_controller_sources.h"
#include "host/pad_hooks.h"
#include "host/pad_sampling.h"
#include "osd/host_keymap.h"
#include "platform/sdl_input.h"
#include "sio/sio_pad.h"
#include "sio/sio_test_util.h"
#include "controller_fixture.h"

namespace {

using test_pads::VirtualPad;

// The event starts zeroed, so a field not set here, such as the repeat flag, reads 0. Both `down`
// and `in_window` are set: this is a fresh press made inside the window.
SdlInputEvent key_press(int32_t key, int32_t scancode, uint32_t mod = 0) {
    SdlInputEvent e{};
    e.type = SDL_INPUT_EV_KEY;
    e.key = key;
    e.scancode = scancode;
    e.mod = mod;
    e.down = 1;
    e.in_window = 1;
    return e;
}

// Globals, because the matcher in SetUp is a lambda without captures and can reach nothing else.
// With the action at -1 no hotkey is bound, so a scancode left by an earlier test does no harm.
int g_bound_action = -1;
int32_t g_bound_scancode = 0;

class HostEvents : public test_pads::ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to check for
        // itself. GoogleTest still runs TearDown after a skip, so the resets there must work
        // without this set-up.
        if (IsSkipped()) return;
        host_events_reset();
        g_controller_ports_swapped = 0;
        g_headless = 1;
        g_bound_action = -1;
        // Replaces the key bindings: a test binds one action to one scancode through the two
        // globals, whatever keymap is loaded.
        host_keymap_test_matcher([](int action, int32_t, int32_t scancode, uint32_t) {
            return action == g_bound_action && scancode == g_bound_scancode ? 1 : 0;
        });
        drain_host_events();  // whatever SDL queued before this test
    }
    void TearDown() override {
        CorvantixV4::pad_hotkeys_reset();
        // The matcher is process-wide and would otherwise go on answering for later tests.
        host_keymap_test_matcher(nullptr);
        ControllerFixture::TearDown();
        mod_controller_source_reset();
    }
    // Hands the event straight to the handler, past SDL's queue, and returns what it printed. An
    // empty string is how the tests see that a press was ignored.
    std::string press(const SdlInputEvent& e) {
        testing::internal::CaptureStdout();
        host_handle_event(&e, nullptr);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(HostEvents, ArrivalsAndRemovalsThroughTheQueue) {
    set_player_device(&g_players[0], "keyboard", 1);
    // With player 2 set to none, player 1's keyboard seat is the one left to adopt the new pad.
    set_player_device(&g_players[1], "none", 1);
    auto pad = std::make_unique<VirtualPad>("Queue Pad", 0x045E, 0x028E);
    ASSERT_TRUE(pad->ok());
    testing::internal::CaptureStdout();
    EXPECT_TRUE(drain_host_events());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("keyboard seat 1 adopted controller (instance " + std::to_string(pad->instance) + ")"),
              std::string::npos)
        << out;
    ASSERT_EQ(g_players[0].instance_id, pad->instance);

    // A controller that belongs to no player comes and goes without touching player 1.
    auto other = std::make_unique<VirtualPad>("Other Pad", 0x054C, 0x09CC);
    drain_host_events();
    // Destroying the virtual pad is the unplugging; the next drain handles its removal.
    other.reset();
    drain_host_events();
    EXPECT_EQ(g_players[0].instance_id, pad->instance);

    pad.reset();
    drain_host_events();
    // Losing the adopted pad gives the seat back to the keyboard instead of leaving it without a
    // device.
    EXPECT_EQ(g_players[0].kind, PSX_PLAYER_KEYBOARD);
    EXPECT_EQ(g_players[0].gamepad, -1);
}

TEST_F(HostEvents, PortSwapIsRefusedWhileAModFeedsAPort) {
    g_bound_action = HOST_KEY_SWAP_PORTS;
    g_bound_scancode = 70;
    ASSERT_EQ(psx_mod_set_controller_source(1, [](unsigned, DAZOvoControllerState* st) {
                  *st = DAZOvoControllerState{28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 0};
                  return 1;
              }),
              1);
    std::string out = press(key_press(0, 70));
    EXPECT_NE(out.find("Port swap is unavailable with this input setup"), std::string::npos) << out;
    // A refused swap must leave both the host's flag and the serial port's flag alone, or the two
    // would disagree about the wiring.
    EXPECT_EQ(g_controller_ports_swapped, 0);
    EXPECT_EQ(sio_get_pads_swapped(), 0);

    mod_controller_source_reset();
    out = press(key_press(0, 70));
    EXPECT_NE(out.find("Controller 1 is in console port 2"), std::string::npos) << out;
    EXPECT_EQ(g_controller_ports_swapped, 1);
    EXPECT_EQ(sio_get_pads_swapped(), 1);
    EXPECT_NE(g_savestate_input_guard_max_until, 0u);  // held buttons stay away from the game
    // The key toggles, so the second press also undoes the swap for whatever runs next.
    out = press(key_press(0, 70));
    EXPECT_NE(out.find("Controller 1 is in console port 1"), std::string::npos) << out;
    EXPECT_EQ(sio_get_pads_swapped(), 0);
}

TEST_F(HostEvents, KeyActions) {
    // Ctrl+C cycles the tray whatever the bindings; without a disc roster it is refused.
    std::string out = press(key_press(99, 6, 0x0040));
    EXPECT_TRUE(out.find("CD reinsert") != std::string::npos ||
                out.find("Disc changes are unavailable in this game mode.") != std::string::npos)
        << out;
    // The same key and scancode as above, so only the modifier decides.
    EXPECT_EQ(press(key_press(99, 6)), "");  // without Ctrl: nothing

    g_bound_action = HOST_KEY_CAPTURE_MARK;
    g_bound_scancode = 71;
    EXPECT_NE(press(key_press(0, 71)).find("Capture mark needs a debug-tools build"), std::string::npos);
    g_bound_action = HOST_KEY_TURBO_TOGGLE;
    g_fast_forward_preference = 2.5;  // the player's speed
    EXPECT_NE(press(key_press(0, 71)).find("Fast forward: 2.5x (locked)"), std::string::npos);
    // The turbo is latched: the next line reads fast forward as down although no key is held,
    // until a second press clears it.
    EXPECT_EQ(g_manual_turbo_latched, 1);
    EXPECT_EQ(host_fast_forward_down(), 1);
    EXPECT_NE(press(key_press(0, 71)).find("Fast forward: off"), std::string::npos);
    EXPECT_EQ(host_fast_forward_down(), 0);
    // The mouse capture key does nothing unless a player uses the mouse.
    g_bound_action = HOST_KEY_MOUSE_CAPTURE;
    EXPECT_EQ(press(key_press(0, 71)), "");
    EXPECT_EQ(g_mouse_capture_wanted, 1);
    // One player on the mouse is enough, and it need not be player 1. From here each press flips
    // the wanted state, 1 to 0 and back to 1.
    g_players[1].kind = PSX_PLAYER_MOUSE;
    EXPECT_NE(press(key_press(0, 71)).find("Mouse released (unbound captures)"), std::string::npos);
    EXPECT_EQ(g_mouse_capture_wanted, 0);
    press(key_press(0, 71));
    EXPECT_EQ(g_mouse_capture_wanted, 1);
}

TEST_F(HostEvents, AValveControllerHeldDropsKeyPresses) {
    auto valve = std::make_unique<VirtualPad>("Valve Pad", 0x28DE, 0x1205);
    ASSERT_TRUE(valve->ok());
    set_player_device(&g_players[0], "gamepad", 1);
    refresh_player_devices();
    ASSERT_GE(g_players[0].gamepad, 0);
    valve->button(SDL_CONTROLLER_BUTTON_A, true);
    // Ctrl+C prints a message whenever it is handled, even when the tray refuses, so empty output
    // proves that the press was dropped.
    EXPECT_EQ(press(key_press(99, 6, 0x0040)), "");
    valve->button(SDL_CONTROLLER_BUTTON_A, false);
    // Moves the last held time far back. Releasing the button may not be enough by itself, since a
    // press soon after it can still count as an echo.
    g_valve_echo_last_held_ms = 0;
    EXPECT_NE(press(key_press(99, 6, 0x0040)), "");
}

TEST_F(HostEvents, PlayerOneClaimWithholdsADirectShortcutButton) {
    auto pad = std::make_unique<VirtualPad>("Claim Pad", 0x045E, 0x028E);
    set_player_device(&g_players[0], "gamepad", 1);
    refresh_player_devices();
    ASSERT_GE(g_players[0].gamepad, 0);
    // A pad shortcut is stored as 1000 plus a button mask. Left shoulder is button 9, so this is
    // 1000 + 512 = 1512, and the claim below is the same bit without the 1000.
    g_hotkey_pad_fast_forward = 1000 + (1 << SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    g_direct_shortcut_allowed = 1u << 2;
    host_p1_claim_update();
    // The claim stands before the button goes down, so the game does not see even the first frame
    // of the press.
    EXPECT_EQ(g_p1_claimed_buttons, 1u << 9);
    pad->button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    EXPECT_EQ(host_fast_forward_down(), 1);
    // This update, made while the button is down, latches the claim; without it nothing would hold
    // the button back once the shortcut is disallowed.
    host_p1_claim_update();
    // The action stops taking part: the held button stays withheld until released.
    g_direct_shortcut_allowed = 0;
    host_p1_claim_update();
    EXPECT_EQ(g_p1_claimed_buttons, 1u << 9);
    pad->button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    host_p1_claim_update();
    EXPECT_EQ(g_p1_claimed_buttons, 0u);
    // In the same encoding 1528 is 1000 + 16 + 512, buttons 4 and 9 together: a chord, which does
    // not claim the shoulder button by itself.
    g_hotkey_pad_fast_forward = 1528;
}

}  // namespace
