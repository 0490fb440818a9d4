// Pad hotkey codes on player 1's controller, the Valve desktop echo guard, the input guard after
// state actions, and the mods' debounced digital pad reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "debug/debug_input.h"
#include "host/host_devices.h"
#include "host/input_config.h"
#include "host/keyboard_bindings.h"
#include "host/pad_hooks.h"
#include "host/pad_sampling.h"
#include "platform/sdl_input.h"
#include "sio/sio_pad.h"
#include "sio/sio_test_util.h"
#include "controller_fixture.h"

namespace {

using test_pads::VirtualPad;

class PadHotkeyInput : public test_pads::ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        g_direct_shortcut_allowed = 0;
        g_rewind_enabled = 0;
    }
    void TearDown() override {
        ControllerFixture::TearDown();
        pad_.reset();
        host_devices_test_clock(nullptr);
        g_valve_echo_last_held_ms = 0;
    }
    void open_p1(const char* name, uint16_t vendor, uint16_t product) {
        pad_ = std::make_unique<VirtualPad>(name, vendor, product);
        ASSERT_TRUE(pad_->ok());
        set_player_device(&g_players[0], "gamepad", 1);
        testing::internal::CaptureStdout();
        open_player(&g_players[0], 0);
        testing::internal::GetCapturedStdout();
        ASSERT_GE(g_players[0].gamepad, 0);
    }
    std::unique_ptr<VirtualPad> pad_;
};

TEST_F(PadHotkeyInput, CodesNeedTheirButtonsAndSelect) {
    EXPECT_FALSE(hotkey_shortcut_down(2, 1528));  // no controller
    open_p1("Hotkey Pad", 0x045E, 0x028E);
    const int L1 = SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SEL = SDL_CONTROLLER_BUTTON_BACK;
    const struct {
        int action, code;
        std::vector<int> held;
        int16_t left_x;
        uint32_t direct;
        int rewind;
        bool want;
    } rows[] = {
        {2, 1512, {L1}, 0, 0, 0, false},          // one button needs Select...
        {2, 1512, {L1, SEL}, 0, 0, 0, true},
        {2, 1512, {L1}, 0, 1u << 2, 0, true},     // ...unless the action may act directly
        {0, 1512, {L1}, 0, 1u << 0, 0, false},    // rewind acts directly only while enabled
        {0, 1512, {L1}, 0, 1u << 0, 1, true},
        {2, 1528, {L1, SEL}, 0, 0, 0, true},      // Select+L1 as a chord
        {2, 1528, {L1}, 0, 0, 0, false},
        {1, 10, {SEL, L1}, 0, 0, 0, true},        // 1..99: Select + button (code - 1)
        {1, 10, {L1}, 0, 0, 0, false},
        {2, 101, {SEL}, 16001, 0, 0, true},       // Select + left stick right
        {2, 101, {SEL}, 16000, 0, 0, false},
        {2, 101, {}, 30000, 0, 0, false},
        {2, 100, {SEL}, -16001, 0, 0, true},      // left
        {2, 100, {SEL}, 16001, 0, 0, false},
        {2, 0, {SEL, L1}, 0, 0, 0, false},
        {2, 1000, {SEL, L1}, 0, 0, 0, false},
        {2, -5, {SEL, L1}, 0, 0, 0, false},
        {2, 1000 + (1 << 21) + 16, {SEL}, 0, 0, 0, false},  // a button SDL2 does not have is never held
    };
    for (const auto& r : rows) {
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) pad_->button(b, false);
        for (int b : r.held) pad_->button(b, true);
        pad_->axis(SDL_CONTROLLER_AXIS_LEFTX, r.left_x);
        g_direct_shortcut_allowed = r.direct;
        g_rewind_enabled = r.rewind;
        EXPECT_EQ(hotkey_shortcut_down(r.action, r.code) != 0, r.want) << "code " << r.code << " action " << r.action;
    }
    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    g_direct_shortcut_allowed = 0;
    EXPECT_EQ(psx_mod_allow_direct_shortcut(3), 1);
    EXPECT_EQ(g_direct_shortcut_allowed, 1u << 3);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    EXPECT_EQ(g_direct_shortcut_allowed, 1u << 3);
}

uint64_t g_now = 0;

TEST_F(PadHotkeyInput, ValveEchoGuardHoldsFor150msAfterRelease) {
    host_devices_test_clock([] { return g_now; });
    open_p1("Valve Pad", 0x28DE, 0x1205);
    g_now = 5000;
    EXPECT_FALSE(steam_desktop_echo_guard());
    pad_->button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_TRUE(steam_desktop_echo_guard());
    pad_->button(SDL_CONTROLLER_BUTTON_A, false);
    const struct {
        uint64_t t;
        bool want;
    } rows[] = {{5001, true}, {5150, true}, {5151, false}, {4000, false}};
    for (const auto& r : rows) {
        g_now = r.t;
        EXPECT_EQ(steam_desktop_echo_guard() != 0, r.want) << r.t;
    }
    // Sticks count past the player's dead zone, triggers past 4096.
    g_now = 9000;
    pad_->axis(SDL_CONTROLLER_AXIS_LEFTY, static_cast<int16_t>(g_players[0].deadzone + 1));
    EXPECT_TRUE(steam_desktop_echo_guard());
    EXPECT_EQ(g_valve_echo_last_held_ms, 9000u);
    pad_->axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    pad_->trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 5000);
    g_now = 20000;
    EXPECT_TRUE(steam_desktop_echo_guard());
}

TEST_F(PadHotkeyInput, AnOrdinaryControllerNeverGuards) {
    host_devices_test_clock([] { return g_now; });
    open_p1("Plain Pad", 0x045E, 0x028E);
    pad_->button(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_FALSE(steam_desktop_echo_guard());
}

TEST(DevAnyInput, TheSwitchReadsItsWordsOnce) {
    const struct {
        const char* value;
        int want;
    } rows[] = {{"YES ", 1}, {" on", 1}, {"1", 1}, {"True", 1}, {"2", 0}, {"", 0}, {"enable", 0}, {nullptr, 0}};
    for (const auto& r : rows) {
        if (r.value) setenv("PSX_DEV_INPUT", r.value, 1);
        else unsetenv("PSX_DEV_INPUT");
        dev_any_input_reset();
        EXPECT_EQ(dev_any_input_enabled(), r.want) << (r.value ? r.value : "(unset)");
    }
    setenv("PSX_DEV_INPUT", "1", 1);
    EXPECT_EQ(dev_any_input_enabled(), 0);  // cached until reset
    unsetenv("PSX_DEV_INPUT");
    dev_any_input_reset();
}

// The guard and the digital reader on the synthetic devices of the input layer.
class PadGuard : public ::testing::Test {
protected:
    void SetUp() override {
        sio_test::boot();
        sdl_input_test_begin();
        psx_keybinds_reset_all();
        for (PlayerInput& p : g_players) p = psx_player_input_initial();
        g_players[0].kind = PSX_PLAYER_KEYBOARD;
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    }
    void TearDown() override {
        sdl_input_test_end();
        pad_hooks_test_frame_source(nullptr);
        g_headless = 1;
    }
};

TEST_F(PadGuard, HoldsAtLeast90AndAtMost700Milliseconds) {
    sdl_input_test_set_ticks(1000);
    savestate_input_guard_arm(90, 700);
    const struct {
        uint64_t t;
        bool return_held;
        bool want;
    } rows[] = {
        {1000, false, true}, {1089, false, true},  // the minimum holds with nothing pressed
        {1090, true, true},  {1500, true, true},   // a held release key keeps it up
        {1699, true, true},  {1700, true, false},  // the maximum ends it
    };
    for (const auto& r : rows) {
        sdl_input_test_set_ticks(r.t);
        sdl_input_test_set_key(40, r.return_held);
        EXPECT_EQ(pad_ext_guard_active(nullptr) != 0, r.want) << r.t;
    }
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    // Released between the two: disarmed at once; a held gamepad button counts too.
    savestate_input_guard_arm(90, 700);
    sdl_input_test_set_ticks(1800);
    const int pad = sdl_input_test_add_gamepad();
    sdl_input_test_set_gamepad_button(pad, 25, 1);
    sdl_input_test_set_key(40, 0);
    EXPECT_TRUE(pad_ext_guard_active(nullptr));
    sdl_input_test_set_gamepad_button(pad, 25, 0);
    EXPECT_FALSE(pad_ext_guard_active(nullptr));
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    // Counters wrap: the signed difference decides.
    sdl_input_test_set_ticks(0xFFFFFFF0u);
    savestate_input_guard_arm(90, 700);
    sdl_input_test_set_ticks(0x100000010ull);
    EXPECT_TRUE(pad_ext_guard_active(nullptr));
}

uint64_t g_frame = 0;

TEST_F(PadGuard, DigitalReaderDeliversEveryPressAsItsOwnFrame) {
    g_headless = 0;
    g_offline_pad_count = 1;
    pad_hooks_test_frame_source([] { return g_frame; });
    sio_set_port_device(0, SIO_DEVICE_PAD);
    sio_set_pad_connected(0, 1);
    sio_set_pad_type(0, SIO_PAD_DIGITAL, 0x80, 0x80, 0x80, 0x80);
    DAZOvoDigitalPadState st{};
    st.struct_size = sizeof st;
    unsigned out = 0;
    EXPECT_EQ(psx_mod_read_digital_pad(0, nullptr, 0, &out), 0);
    g_frame = 10;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &st, 0, &out), 0);  // seeds
    EXPECT_EQ(st.valid, 1u);
    // Cross pressed, released and pressed again inside one host frame.
    sio_set_pad_state_slot(0, static_cast<uint16_t>(~0x4000));
    sio_set_pad_state_slot(0, 0xFFFF);
    sio_set_pad_state_slot(0, static_cast<uint16_t>(~0x4000));
    const unsigned want[] = {0x4000, 0, 0x4000};
    for (unsigned w : want) {
        ++g_frame;
        ASSERT_EQ(psx_mod_read_digital_pad(0, &st, 0, &out), 1);
        EXPECT_EQ(out, w) << g_frame;
        EXPECT_EQ(psx_mod_read_digital_pad(0, &st, 0, &out), 1);  // the same frame answers the same
        EXPECT_EQ(out, w);
    }
    // A skipped frame re-seeds and answers 0.
    g_frame += 2;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &st, 0x1234, &out), 0);
    EXPECT_EQ(st.buttons, 0x1234u);
    // Player 2, or a headless run, is not served: the state is cleared.
    EXPECT_EQ(psx_mod_read_digital_pad(1, &st, 0, &out), 0);
    EXPECT_EQ(st.valid, 0u);
    EXPECT_EQ(st.struct_size, sizeof st);
    st.struct_size = 100;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &st, 0, &out), 0);
    EXPECT_EQ(st.struct_size, 100u);
    // While a debug tool holds port 1's word, the service does not apply: the mod reads the
    // tool's pad its own way.
    st.struct_size = sizeof st;
    ++g_frame;
    ASSERT_EQ(psx_mod_read_digital_pad(0, &st, 0, &out), 0);  // seeds again
    ASSERT_EQ(setenv("PSX_DEBUG_INITIAL_PAD_TYPE", "0", 1), 0);
    debug_input_arm_from_env();
    unsetenv("PSX_DEBUG_INITIAL_PAD_TYPE");
    ++g_frame;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &st, 0, &out), 0);
    EXPECT_EQ(st.valid, 0u);
    debug_input_reset();
    ++g_frame;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &st, 0, &out), 0);  // seeds
    ++g_frame;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &st, 0, &out), 1);
}

}  // namespace
