// Host input reaching the serial port: synthetic keyboard and controller state through the
// sampling, answered in the pad packet the port gives the game.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "host/capture.h"
#include "host/controller_policy.h"
#include "host/input_config.h"
#include "host/keyboard_bindings.h"
#include "host/pad_hooks.h"
#include "host/pad_sampling.h"
#include "machine/memory.h"
#include "platform/sdl_input.h"
#include "sio/sio.h"
#include "sio/sio_pad.h"
#include "sio/sio_test_util.h"
#include "support/machine_fixture.h"

namespace {

PlayerInput player(int kind, int pad_mode, int deadzone, int gamepad) {
    PlayerInput p = psx_player_input_initial();
    p.kind = kind;
    p.pad_mode = pad_mode;
    p.deadzone = deadzone;
    p.gamepad = gamepad;
    return p;
}

struct Packet {
    int len = 0;
    uint8_t b[34] = {};
    uint16_t buttons() const { return static_cast<uint16_t>(b[2] | (b[3] << 8)); }
    // Analog poll order: right X, right Y, left X, left Y.
    std::vector<uint8_t> sticks_lx_ly_rx_ry() const { return {b[6], b[7], b[4], b[5]}; }
};

Packet read_packet(uint32_t port) {
    Packet p;
    p.len = sio_read_pad_packet(port, p.b);
    return p;
}

class PadSampling : public ::testing::Test {
protected:
    void SetUp() override {
        // No mod state from an earlier test, and no neutral frame still owed for it.
        mod_controller_source_reset();
        mod_pad_transform_reset();
        DAZOvoControllerState st;
        DAZOvoPadFrame frame{};
        DAZOvoPadOutput out;
        for (unsigned port = 0; port < 2; ++port) {
            mod_controller_source_begin_frame();
            mod_controller_source_sample(port, &st, nullptr);
            mod_pad_transform_run(port, &frame, nullptr, &out);
        }
        sio_test::boot();
        // Device kinds outlive a serial-port reset.
        sio_set_port_device(0, SIO_DEVICE_PAD);
        sio_set_port_device(1, SIO_DEVICE_PAD);
        sdl_input_test_begin();
        psx_keybinds_reset_all();
        controller_maps_reset_builtin();
        host_pads_reset();
        g_players[0] = player(PSX_PLAYER_KEYBOARD, 2, 0, -1);
        g_players[1] = player(PSX_PLAYER_NONE, 2, 0, -1);
        g_offline_pad_count = 1;
        g_headless = 1;
        // No save-state input guard left by an earlier test (a port swap holds buttons back).
        g_savestate_input_guard_max_until = 0;
    }
    void TearDown() override {
        sdl_input_test_end();
        host_pads_reset();
        unsetenv("PSX_HOLD_PADS");
    }
    // Player 1 on a synthetic controller in the given pad mode.
    int gamepad_player(int pad_mode) {
        const int index = sdl_input_test_add_gamepad();
        g_players[0] = player(PSX_PLAYER_GAMEPAD, pad_mode, 0, sdl_input_gamepad_open(index));
        host_pads_session_start();
        return index;
    }
};

TEST_F(PadSampling, HeldKeysBecomeButtonBitsInThePadPacket) {
    host_pads_session_start();
    const struct { int scancode; uint16_t bit; } cases[] = {
        {40, 0x0008},  // Return: Start
        {27, 0x4000},  // X: Cross
        {82, 0x0010},  // Up arrow: Up
        {229, 0x0001}, // Right Shift: Select
        {8, 0x0100},   // E: L2
    };
    for (const auto& c : cases) {
        sdl_input_test_set_key(c.scancode, 1);
        host_pads_sample_frame(-1, -1);
        const Packet p = read_packet(0);
        ASSERT_EQ(p.len, 4) << c.scancode;
        EXPECT_EQ(p.b[1], 0x41);
        EXPECT_EQ(p.buttons(), static_cast<uint16_t>(~c.bit)) << c.scancode;
        sdl_input_test_set_key(c.scancode, 0);
        host_pads_sample_frame(-1, -1);
        EXPECT_EQ(read_packet(0).buttons(), 0xFFFF) << c.scancode;
    }
}

TEST_F(PadSampling, KeysAreIgnoredWhileTheWindowLacksFocus) {
    host_pads_session_start();
    sdl_input_test_set_window(1, 0, 640, 480);
    sdl_input_test_set_key(27, 1);
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(0).buttons(), 0xFFFF);
    sdl_input_test_set_window(1, 1, 640, 480);
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(0).buttons(), 0xBFFF);
}

TEST_F(PadSampling, ScriptedFrameOverridesTheKeyboardAndDrivesPortTwo) {
    host_pads_session_start();
    sdl_input_test_set_key(27, 1);  // Cross held on the keyboard must not leak through
    host_pads_apply_script_frame(0xFFF7, -1);
    EXPECT_EQ(read_packet(0).buttons(), 0xFFF7);
    EXPECT_EQ(sio_get_pad_connected(1), 0);

    // Nothing pressed is still an override.
    host_pads_apply_script_frame(0xFFFF, 0xBFFF);
    EXPECT_EQ(read_packet(0).buttons(), 0xFFFF);
    const Packet p2 = read_packet(1);
    ASSERT_EQ(p2.len, 4);
    EXPECT_EQ(p2.buttons(), 0xBFFF);

    // Once the script stops driving port 2 it reads released; the keyboard is back on port 1.
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(1).buttons(), 0xFFFF);
    EXPECT_EQ(read_packet(0).buttons(), 0xBFFF);
}

TEST_F(PadSampling, CaptureInputScriptReachesBothPorts) {
    host_pads_session_start();
    cvx_test::TempDir dir;
    const std::string script = (dir / "pads.txt").string();
    std::ofstream(script) << "# frame [port:] buttons\n0 START\n2 CROSS+UP\n2 2:X\n4 -\n";
    std::string arg0 = "corvantix", arg1 = "--input-script", arg2 = script;
    char* argv[] = {arg0.data(), arg1.data(), arg2.data()};
    int index = 1;
    ASSERT_EQ(psx_capture_parse_arg(3, argv, &index), 1);
    testing::internal::CaptureStdout();
    ASSERT_NE(psx_capture_begin(), 0);
    testing::internal::GetCapturedStdout();
    const struct { uint16_t p1, p2; } expect[] = {
        {0xFFF7, 0xFFFF}, {0xFFF7, 0xFFFF}, {0xBFEF, 0xBFFF}, {0xBFEF, 0xBFFF}, {0xFFFF, 0xBFFF},
    };
    for (const auto& e : expect) {
        psx_capture_vblank();
        uint32_t p1 = 0;
        int32_t p2 = 0;
        ASSERT_EQ(psx_capture_input(&p1, &p2), 1);
        host_pads_apply_script_frame(p1, p2);
        EXPECT_EQ(read_packet(0).buttons(), e.p1);
        EXPECT_EQ(read_packet(1).buttons(), e.p2);
    }
}

TEST_F(PadSampling, ScriptedDpadMovesTheLeftStickOfAnAnalogPort) {
    g_players[0].pad_mode = 1;
    g_controller_mode_locked = 1;  // the mode is the player's, not the pad's
    host_pads_session_start();
    host_pads_apply_script_frame(0xFFFF & ~0x0020 & ~0x0010, -1);  // Right + Up
    const Packet p = read_packet(0);
    g_controller_mode_locked = 0;
    ASSERT_EQ(p.b[1], 0x73);
    EXPECT_EQ(p.sticks_lx_ly_rx_ry(), (std::vector<uint8_t>{0xFF, 0x00, 0x80, 0x80}));
}

TEST_F(PadSampling, APresentationPolicyDecidesAScriptedPortsMode) {
    g_players[0].pad_mode = 2;
    g_controller_mode_locked = 1;
    host_pads_session_start();
    static DAZOvoControllerPolicyQuery seen;
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, [](const DAZOvoControllerPolicyQuery* q) {
                  seen = *q;
                  return q->dpad_active ? 1 : 2;
              }, 2, 1),
              1);
    host_pads_apply_script_frame(0xFFFF & ~0x0010, -1);  // Up: the policy presents analog
    Packet p = read_packet(0);
    EXPECT_EQ(p.b[1], 0x73);
    EXPECT_EQ(p.sticks_lx_ly_rx_ry(), (std::vector<uint8_t>{0x80, 0x00, 0x80, 0x80}));
    EXPECT_EQ(seen.configured_mode, 2u);
    EXPECT_EQ(seen.buttons, 0xFFEFu);
    EXPECT_EQ(seen.lx, 0x80u);
    host_pads_apply_script_frame(0xFFFF & ~0x4000, -1);  // no D-pad: digital
    p = read_packet(0);
    EXPECT_EQ(p.b[1], 0x41);
    g_controller_mode_locked = 0;
    controller_policy_session_reset();
}

TEST_F(PadSampling, ControllerSticksReachAnAnalogPadAsAxes) {
    const int pad = gamepad_player(1);
    // The sticks go through the radial dead zone (3277) and its rescaling: a corner push keeps
    // its direction at full length, half travel lands past the byte's middle.
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFTX, 32767);
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFTY, -32768);
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_RIGHTY, 16384);
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_SOUTH, 1);
    host_pads_sample_frame(-1, -1);
    const Packet p = read_packet(0);
    ASSERT_EQ(p.len, 8);
    EXPECT_EQ(p.b[1], 0x73);
    EXPECT_EQ(p.buttons(), 0xBFFF);  // Cross; the stick presses no D-pad direction
    EXPECT_EQ(p.sticks_lx_ly_rx_ry(), (std::vector<uint8_t>{218, 37, 0x80, 184}));
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFTY, 0);
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(0).sticks_lx_ly_rx_ry()[0], 0xFF);

    // Inside the dead zone the stick reads centred.
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFTX, 2000);
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFTY, -2000);
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(0).sticks_lx_ly_rx_ry()[0], 0x80);
}

TEST_F(PadSampling, ARemappedStickReadsAsFourSwitches) {
    controller_map[kMapLsLeft].sources = parse_source_list("x");
    controller_map[kMapRsDown].sources = parse_source_list("lefttrigger");
    const int pad = gamepad_player(1);
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_WEST, 1);
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFTY, -20000);  // ls_up keeps its axis
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(0).sticks_lx_ly_rx_ry(), (std::vector<uint8_t>{0x00, 0x00, 0x80, 0x80}));
    // Left and right together: right is evaluated later and wins; a trigger can drive a stick.
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFTX, 20000);
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFT_TRIGGER, 30000);
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(0).sticks_lx_ly_rx_ry(), (std::vector<uint8_t>{0xFF, 0x00, 0x80, 0xFF}));
}

TEST_F(PadSampling, StickOnADigitalPortPressesTheDpad) {
    const int pad = gamepad_player(2);
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFTX, 30000);
    host_pads_sample_frame(-1, -1);
    const Packet p = read_packet(0);
    EXPECT_EQ(p.b[1], 0x41);
    EXPECT_EQ(p.buttons(), static_cast<uint16_t>(~0x0020));
}

TEST_F(PadSampling, ButtonsClaimedByHotkeysAreWithheldFromPlayerOne) {
    const int pad = gamepad_player(2);
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_START, 1);
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_EAST, 1);
    g_p1_claimed_buttons = 1u << SDL_INPUT_BUTTON_START;
    host_pads_sample_frame(-1, -1);
    g_p1_claimed_buttons = 0;
    EXPECT_EQ(read_packet(0).buttons(), static_cast<uint16_t>(~0x2000));
}

TEST_F(PadSampling, NegconFromAGamepadTakesTriggersAndButtons) {
    const int pad = gamepad_player(3);
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_RIGHT_TRIGGER, 16384);
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_LEFT_TRIGGER, 32767);
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_LEFT_SHOULDER, 1);
    PsxNetPad f{};
    ASSERT_EQ(capture_pad_slot_view(0, &f, 0, 0), 1);
    EXPECT_EQ(f.kind, 3);
    EXPECT_EQ(f.axes[1], 0xFF);  // L from L1
    EXPECT_EQ(f.axes[2], 128);   // I from half the right trigger
    EXPECT_EQ(f.axes[3], 255);   // II from the full left trigger
    sdl_input_test_set_gamepad_button(pad, SDL_INPUT_BUTTON_SOUTH, 1);
    sdl_input_test_set_gamepad_axis(pad, SDL_INPUT_AXIS_RIGHT_TRIGGER, 0);
    ASSERT_EQ(capture_pad_slot_view(0, &f, 0, 0), 1);
    EXPECT_EQ(f.axes[2], 0xFF);  // Cross forces I regardless of the trigger
}

TEST_F(PadSampling, PortsWithoutAPadPlayerYieldNoFrame) {
    PsxNetPad f{};
    EXPECT_EQ(capture_pad_slot_view(0, nullptr, 0, 0), 0);
    for (int kind : {PSX_PLAYER_NONE, PSX_PLAYER_MOUSE, PSX_PLAYER_GUNCON}) {
        g_players[1].kind = kind;
        EXPECT_EQ(capture_pad_slot_view(1, &f, 0, 0), 0) << kind;
        EXPECT_EQ(capture_pad_slot_exclusive(1, &f, 0), 0) << kind;
    }
    // Suppressed: a neutral frame of the port's kind, still valid.
    sdl_input_test_set_key(27, 1);
    ASSERT_EQ(capture_pad_slot_view(0, &f, 1, 0), 1);
    EXPECT_EQ(f.buttons, 0xFFFF);
    EXPECT_EQ(f.valid, 1);
}

TEST_F(PadSampling, HoldPadsEnvironmentHoldsButtonWords) {
    host_pads_session_start();
    setenv("PSX_HOLD_PADS", "fff7", 1);
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(0).buttons(), 0xFFF7);
    EXPECT_EQ(sio_get_pad_connected(1), 0);

    host_pads_reset();
    setenv("PSX_HOLD_PADS", "ffff,bfff", 1);
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(0).buttons(), 0xFFFF);
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    EXPECT_EQ(read_packet(1).buttons(), 0xBFFF);
}

TEST_F(PadSampling, LivePadModeFollowsLocksWheelsAndModTransforms) {
    EXPECT_TRUE(live_pad_mode(0));
    g_players[0].is_wheel = 1;
    EXPECT_FALSE(live_pad_mode(0));
    g_players[0].is_wheel = 0;
    g_players[0].pad_mode = 3;
    EXPECT_FALSE(live_pad_mode(0));
    g_players[0].pad_mode = 2;
    DAZOvoPadTransform xf{24, 0x3, 1, [](const DAZOvoPadFrame*, DAZOvoPadOutput*, const DAZOvoPadTransform*,
                                          unsigned) { return 0; }};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &xf), 1);
    EXPECT_FALSE(live_pad_mode(0));
    EXPECT_TRUE(live_pad_mode(1));
    mod_pad_transform_reset();

    // A toggle on a port whose mode is not live changes nothing.
    host_pads_session_start();
    g_players[0].is_wheel = 1;
    toggle_live_pad_mode(0);
    EXPECT_EQ(sio_get_pad_analog(0), 0);
    g_players[0].is_wheel = 0;
}

TEST_F(PadSampling, ModControllerSourceDrivesThePortThroughTheSampling) {
    // An analog source presents analog on a port whose player is set to analog.
    g_players[0].pad_mode = 1;
    host_pads_session_start();
    static int calls;
    calls = 0;
    ASSERT_EQ(psx_mod_set_controller_source(0, [](unsigned, DAZOvoControllerState* st) {
                  ++calls;
                  *st = DAZOvoControllerState{28, 0xFFFF & ~0x1000u, 0x10, 0x20, 0x30, 0x40, 1};
                  return 1;
              }),
              1);
    sdl_input_test_set_key(27, 1);  // the local keyboard still adds its presses
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(calls, 1);
    Packet p = read_packet(0);
    EXPECT_EQ(p.b[1], 0x73);
    EXPECT_EQ(p.buttons(), static_cast<uint16_t>(~(0x1000 | 0x4000)));
    EXPECT_EQ(p.sticks_lx_ly_rx_ry(), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));

    // Removing the source releases everything on the next frame.
    sdl_input_test_set_key(27, 0);
    psx_mod_set_controller_source(0, nullptr);
    host_pads_sample_frame(-1, -1);
    EXPECT_EQ(read_packet(0).buttons(), 0xFFFF);
    mod_controller_source_reset();
}

TEST_F(PadSampling, TwoMousePlayersShareMotionAndKeepTheRemainder) {
    g_headless = 0;
    g_players[0] = player(PSX_PLAYER_MOUSE, 2, 0, -1);
    g_players[1] = player(PSX_PLAYER_MOUSE, 2, 0, -1);
    host_pads_session_start();
    sdl_input_test_set_window(1, 1, 640, 480);
    g_mouse_sensitivity = 0.5;
    sdl_input_test_add_relative_motion(5, -3);
    host_pads_sample_frame(-1, -1);
    Packet a = read_packet(0), b = read_packet(1);
    ASSERT_EQ(a.len, 6);
    EXPECT_EQ(a.b[4], 2);
    EXPECT_EQ(static_cast<int8_t>(a.b[5]), -1);
    EXPECT_EQ(b.b[4], 2);
    EXPECT_EQ(static_cast<int8_t>(b.b[5]), -1);
    // The half counts left over from the first frame complete a count now.
    sdl_input_test_add_relative_motion(1, -1);
    host_pads_sample_frame(-1, -1);
    a = read_packet(0);
    EXPECT_EQ(a.b[4], 1);
    EXPECT_EQ(static_cast<int8_t>(a.b[5]), -1);
    g_mouse_sensitivity = 1.0;
}

TEST_F(PadSampling, GunConAimsOverThePictureAndReadsOffScreenOutsideIt) {
    g_headless = 0;
    gpu_init();
    psx_write_word(0x1F801814, 0x06000000);  // empty display ranges: the default ones apply
    psx_write_word(0x1F801814, 0x07000000);
    g_players[0] = player(PSX_PLAYER_GUNCON, 2, 0, -1);
    host_pads_session_start();
    sdl_input_test_set_window(1, 1, 1920, 1080);
    const struct { float x, y; uint32_t mouse; int key; uint16_t gx, gy; uint16_t buttons; } cases[] = {
        {240, 0, 0, 0, 78, 16, 0xFFFF},          // left edge of the 1440-wide picture
        {100, 500, 0, 0, 1, 10, 0xFFFF},         // in the pillar box
        {960, 540, 1, 0, 0, 0, 0xDFFF},          // trigger held, centre
        {960, 540, 1u << 3, 0, 1, 10, 0xFFFF},   // no_light (mouse X1)
        {960, 540, 0, 26, 1, 10, 0xDFFF},        // off-screen shot (W) keeps the trigger
    };
    for (const auto& c : cases) {
        sdl_input_test_set_mouse(c.mouse, c.x, c.y);
        if (c.key) sdl_input_test_set_key(c.key, 1);
        host_pads_sample_frame(-1, -1);
        if (c.key) sdl_input_test_set_key(c.key, 0);
        const Packet p = read_packet(0);
        ASSERT_EQ(p.len, 8);
        EXPECT_EQ(p.buttons() | 0x9FF7, c.buttons) << c.x;
        const uint16_t x = static_cast<uint16_t>(p.b[4] | (p.b[5] << 8));
        const uint16_t y = static_cast<uint16_t>(p.b[6] | (p.b[7] << 8));
        if (c.gx) {
            EXPECT_EQ(x, c.gx) << c.x;
            EXPECT_EQ(y, c.gy) << c.x;
        } else {
            EXPECT_GT(x, 78);
            EXPECT_EQ(y, 16 + 120);
        }
    }
    // An unfocused window releases the gun.
    sdl_input_test_set_window(1, 0, 1920, 1080);
    sdl_input_test_set_mouse(1, 960, 540);
    host_pads_sample_frame(-1, -1);
    const Packet p = read_packet(0);
    EXPECT_EQ(p.buttons() | 0x9FF7, 0xFFFF);
    EXPECT_EQ(p.b[4], 1);
}

}  // namespace
