// Controllers on a real SDL device path (SDL2 virtual controllers): which controller each player
// opens, keyboard seat adoption, wheels, rumble and the JogCon force feedback; plus the mods'
// presentation policies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/controller_policy.h"
#include "host/host_devices.h"
#include "host/input_config.h"
#include "host/pad_sampling.h"
#include "host/stick_ffb.h"
#include "platform/sdl_input.h"
#include "sio/sio_pad.h"
#include "sio/sio_test_util.h"
#include "controller_fixture.h"

namespace {

using test_pads::VirtualPad;

// A game's poll that sets the motor bytes (after the rumble map was configured).
void configure_rumble_map(uint32_t port) {
    // The order matters: 0x43 with a 1 enters the pad's configuration mode, 0x4D sets the map
    // there, and 0x43 with a 0 returns to normal polling. The map gives the first motor byte to
    // the small motor (0x00) and the second to the large one (0x01); 0xFF leaves the other bytes
    // unused.
    sio_test::transfer(port, {0x01, 0x43, 0x00, 0x01, 0x00});
    sio_test::transfer(port, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    sio_test::transfer(port, {0x01, 0x43, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}
// With the map above, first switches the small motor and second is the large motor's strength. On
// a JogCon, first carries the force command instead.
void poll_motors(uint32_t port, uint8_t first, uint8_t second) {
    sio_test::transfer(port, {0x01, 0x42, 0x00, first, second, 0, 0, 0, 0});
}

// Takes an SDL device index, not an instance id. GUID text is 32 hex digits and a terminator,
// which fits in the 40 bytes.
std::string guid_of_device(int device) {
    char g[40];
    sdl_input_device_guid(device, g, nullptr, nullptr);
    return g;
}

// Adds virtual controllers owned by the test to the fixture, and puts the global force feedback
// hooks back afterwards.
class ControllerDevices : public test_pads::ControllerFixture {
protected:
    // The base class runs first because it closes both players; clearing pads_ before that would
    // remove controllers that players still hold open. The haptic hooks and the force feedback
    // setting are globals and would otherwise leak into the next test.
    void TearDown() override {
        ControllerFixture::TearDown();
        pads_.clear();
        psx_jogcon_haptic_test_backend(nullptr);
        psx_jogcon_haptic_test_opener(nullptr);
        psx_jogcon_ffb_set_player_enabled(0);
    }
    // The returned reference stays valid when later calls grow pads_, since the vector holds
    // pointers and the pads themselves do not move. EXPECT is used because ASSERT cannot return
    // from a function that has a result.
    VirtualPad& attach(const char* name, uint16_t vendor, uint16_t product) {
        pads_.push_back(std::make_unique<VirtualPad>(name, vendor, product));
        EXPECT_TRUE(pads_.back()->ok()) << SDL_GetError();
        return *pads_.back();
    }
    std::vector<std::unique_ptr<VirtualPad>> pads_;
};

TEST_F(ControllerDevices, TwoIdenticalControllersGoOneToEachPlayer) {
    VirtualPad& a = attach("Twin Pad", 0x045E, 0x028E);
    VirtualPad& b = attach("Twin Pad", 0x045E, 0x028E);
    // The controllers just attached are the last two in SDL's device list. Their GUIDs are equal,
    // so a GUID alone cannot tell the twins apart; the instance id does.
    const std::string guid = guid_of_device(SDL_NumJoysticks() - 1);
    ASSERT_EQ(guid, guid_of_device(SDL_NumJoysticks() - 2));
    // The blanks around the GUID are trimmed before it is stored.
    set_player_device(&g_players[0], ("  " + guid + " ").c_str(), 1);
    EXPECT_EQ(std::string(g_players[0].guid), guid);
    // "Controller" names no particular device: the player becomes a gamepad player with an empty
    // GUID and takes a controller that is free.
    set_player_device(&g_players[1], "Controller", 1);
    EXPECT_EQ(g_players[1].kind, PSX_PLAYER_GAMEPAD);
    EXPECT_EQ(g_players[1].guid[0], 0);
    testing::internal::CaptureStdout();
    // Player 1's GUID matches both twins and gets the first; player 2 must then skip the one in
    // use and take the other. The log counts slots from 1, so g_players[1] is slot 2.
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].instance_id, a.instance);
    EXPECT_EQ(g_players[1].instance_id, b.instance);
    EXPECT_EQ(g_players[1].preferred_instance_id, b.instance);
    EXPECT_NE(out.find("opened controller for slot 2 (instance " + std::to_string(b.instance) + "): Twin Pad"),
              std::string::npos)
        << out;
    // A refresh that changes nothing keeps both controllers.
    refresh_player_devices();
    EXPECT_EQ(g_players[0].instance_id, a.instance);
    EXPECT_EQ(g_players[1].instance_id, b.instance);
}

TEST_F(ControllerDevices, AnOrdinaryControllerIsPreferredOverAValveOne) {
    VirtualPad& valve = attach("Valve Pad", 0x28DE, 0x1205);
    VirtualPad& plain = attach("Plain Pad", 0x054C, 0x09CC);
    // The Valve controller was attached first, so picking by order alone would choose it; the
    // expected result is the second one.
    set_player_device(&g_players[0], "auto", 2);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].instance_id, plain.instance);
    EXPECT_NE(out.find("corvantix runtime: opened controller for slot 1 (instance " + std::to_string(plain.instance) +
                       "): Plain Pad\n"),
              std::string::npos)
        << out;
    // Alone, the Valve controller is taken; product 0x11FF of that vendor counts as ordinary.
    close_player(&g_players[0]);
    plain.detach();
    // Forgets the instance remembered for the controller that has just gone, so the next refresh
    // chooses afresh.
    g_players[0].preferred_instance_id = -1;
    refresh_player_devices();
    EXPECT_EQ(g_players[0].instance_id, valve.instance);
    // Vendor and product both count: the same product number under another vendor is not a Valve
    // controller.
    EXPECT_TRUE(psx_controller_is_valve(0x28DE, 0x1205));
    EXPECT_FALSE(psx_controller_is_valve(0x28DE, 0x11FF));
    EXPECT_FALSE(psx_controller_is_valve(0x045E, 0x1205));
}

TEST_F(ControllerDevices, TheKeyboardSeatAdoptsAControllerAndReturnsWhenItGoes) {
    set_player_device(&g_players[0], "keyboard", 1);
    // Player 2 is set to "none" so that it lays no claim to the controller; the end of this test
    // shows that a gamepad player 2 prevents adoption.
    set_player_device(&g_players[1], "none", 1);
    refresh_player_devices();
    EXPECT_EQ(g_players[0].kind, PSX_PLAYER_KEYBOARD);  // nothing to adopt
    VirtualPad& pad = attach("Seat Pad", 0x045E, 0x028E);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvantix runtime: keyboard seat 1 adopted controller (instance " + std::to_string(pad.instance) +
                       "); keyboard binds stay live\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(g_players[0].kind, PSX_PLAYER_GAMEPAD);
    // keyboard_adopted marks the gamepad kind as borrowed. It is what sets this seat apart from
    // one configured as a gamepad, and it must be 0 again once the seat is back on the keyboard.
    EXPECT_EQ(g_players[0].keyboard_adopted, 1);
    pad.detach();
    close_player(&g_players[0]);
    close_player(&g_players[1]);
    // With no controller left to open, this refresh turns the seat back into a keyboard and leaves
    // its gamepad handle at -1.
    refresh_player_devices();
    EXPECT_EQ(g_players[0].kind, PSX_PLAYER_KEYBOARD);
    EXPECT_EQ(g_players[0].keyboard_adopted, 0);
    EXPECT_EQ(g_players[0].gamepad, -1);

    // With player 2 on a gamepad there is no adoption: the controller goes to player 2.
    set_player_device(&g_players[1], "gamepad", 1);
    VirtualPad& second = attach("Seat Pad", 0x045E, 0x028E);
    // Player 1 comes first in the array but must leave the controller alone, because player 2
    // asked for one.
    refresh_player_devices();
    EXPECT_EQ(g_players[0].kind, PSX_PLAYER_KEYBOARD);
    EXPECT_EQ(g_players[1].instance_id, second.instance);
}

TEST_F(ControllerDevices, AWheelBecomesAJogcon) {
    const struct {
        const char* name;
        int wheel;
    } names[] = {{"Logitech G29 Driving Force Racing Wheel", 1}, {"FANATEC CSL", 1}, {"MOZA R5", 1},
                 {"Xbox Controller", 0}, {"", 0}};
    for (const auto& n : names) EXPECT_EQ(psx_controller_name_is_wheel(n.name), n.wheel) << n.name;
    attach("Logitech G29 Driving Force Racing Wheel", 0x046D, 0xC24F);
    // The setting asks for an ordinary gamepad; opening the wheel is what sets is_wheel and
    // switches the emulated pad to a JogCon. The type chosen at boot must agree, or the game would
    // see a different pad after a restart.
    set_player_device(&g_players[0], "gamepad", 1);
    testing::internal::CaptureStdout();
    refresh_player_devices();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("corvantix runtime: steering wheel detected for slot 1; using JogCon SIO input\n"), std::string::npos)
        << out;
    EXPECT_EQ(g_players[0].is_wheel, 1);
    EXPECT_EQ(sio_get_pad_analog(0), SIO_PAD_JOGCON);
    EXPECT_EQ(pad_type_boot_for_slot(0, &g_players[0], 1), SIO_PAD_JOGCON);
}

TEST_F(ControllerDevices, GameMotorsAndModRequestsReachTheController) {
    VirtualPad& pad = attach("Rumble Pad", 0x045E, 0x028E);
    set_player_device(&g_players[0], "gamepad", 1);
    refresh_player_devices();
    ASSERT_GE(g_players[0].gamepad, 0);
    // The emulated pad is made analog before the map is sent and the motors are polled.
    sio_set_pad_type(0, SIO_PAD_ANALOG, 0x80, 0x80, 0x80, 0x80);
    configure_rumble_map(0);
    poll_motors(0, 0x01, 0x80);
    update_controller_rumble();
    ASSERT_FALSE(pad.rumble.empty());
    // The large motor drives SDL's low-frequency side, its byte widened to 16 bits by repetition:
    // 0x80 * 0x101 = 0x8080. The small motor is just on or off, so 1 becomes the full 0xFFFF on
    // the high side.
    EXPECT_EQ(pad.rumble.back().low, 0x8080);
    EXPECT_EQ(pad.rumble.back().high, 0xFFFF);
    // Stopping costs one call with both motors off.
    poll_motors(0, 0x00, 0x00);
    update_controller_rumble();
    EXPECT_EQ(pad.rumble.back().low, 0);
    EXPECT_EQ(pad.rumble.back().high, 0);

    // A mod's request holds for seven updates, then lapses; a small-motor request is full on.
    ASSERT_EQ(psx_mod_set_host_rumble(0, 1, 0x40), 1);
    // The arguments are player, small motor and large motor. Players are 0 and 1, so player 2 is
    // refused with 0.
    EXPECT_EQ(psx_mod_set_host_rumble(2, 1, 0x40), 0);
    for (int i = 1; i <= 7; ++i) {
        update_controller_rumble();
        EXPECT_EQ(g_players[0].rumble_large, 0x40) << i;
        EXPECT_EQ(g_players[0].rumble_small, 0xFF) << i;
    }
    // The eighth update no longer finds the request, and the game's own motor bytes are still
    // zero, so the controller goes quiet.
    update_controller_rumble();
    EXPECT_EQ(g_players[0].rumble_large, 0);
    EXPECT_EQ(pad.rumble.back().low, 0);
    // A strength above 255 is accepted and clamped: 999 is stored as 255.
    ASSERT_EQ(psx_mod_set_host_rumble(0, 0, 999), 1);
    EXPECT_EQ(g_mod_rumble[0].large, 255);
}

TEST_F(ControllerDevices, RumbleTraceLinesWithAndWithoutAController) {
    setenv("PSX_RUMBLE_TRACE", "1", 1);
    // The trace is reset after setenv and again after unsetenv, so nothing it remembers from
    // before either change carries over.
    controller_policy_reset_trace();
    sio_set_pad_type(1, SIO_PAD_ANALOG, 0x80, 0x80, 0x80, 0x80);
    // No controller is opened in this test, so port 1 is marked as connected by hand; that is also
    // why the lines end in host=none.
    sio_set_pad_connected(1, 1);
    configure_rumble_map(1);
    poll_motors(1, 0x01, 0x40);
    testing::internal::CaptureStdout();
    // The first update prints one line per slot, the idle one included. The trace shows the game's
    // values unscaled: 0x40 appears as 64 and the small motor as 1.
    update_controller_rumble();
    update_controller_rumble();  // unchanged: no second line
    const std::string out = testing::internal::GetCapturedStdout();
    unsetenv("PSX_RUMBLE_TRACE");
    controller_policy_reset_trace();
    EXPECT_EQ(out, "corvantix rumble: slot=1 small=0 large=0 host=none\n"
                   "corvantix rumble: slot=2 small=1 large=64 host=none\n");
}

// A global, because the backend takes plain function pointers and a lambda with captures cannot
// become one. plays and durations grow together, one entry per started effect.
struct FfbLog {
    std::vector<PsxJogconFfb> plays;
    std::vector<unsigned> durations;
    int stops = 0;
} g_ffb;

TEST_F(ControllerDevices, JogconForceFeedbackOnTheHapticBackend) {
    g_ffb = FfbLog{};
    const PsxJogconHapticBackend fake{nullptr,
                                      [](void*, const PsxJogconFfb* f, unsigned ms) {
                                          g_ffb.plays.push_back(*f);
                                          g_ffb.durations.push_back(ms);
                                      },
                                      [](void*) { ++g_ffb.stops; }};
    psx_jogcon_haptic_test_backend(&fake);
    // Stands in for opening a haptic device: it reports both effects as created, with ids 0 and 1,
    // and returns success. The "constant yes, spring yes" in the log rests on these ids.
    psx_jogcon_haptic_test_opener([](PsxJogconHaptic* h, int) {
        h->constant_id = 0;
        h->spring_id = 1;
        return 1;
    });
    attach("Test Wheel", 0x046D, 0xC24F);
    set_player_device(&g_players[0], "gamepad", 1);
    refresh_player_devices();
    ASSERT_EQ(g_players[0].is_wheel, 1);
    psx_jogcon_ffb_set_player_enabled(1);
    configure_rumble_map(0);
    const struct {
        // The high nibble picks the force: 1 pushes one way, 2 the other, 3 is a spring. The low
        // nibble scales it in fifteenths of 32767, so 0x11 gives 32767 / 15 = 2184 rounded down
        // and 0x1F the full 32767. 0x10 has no strength and 0x0F no command, so neither plays.
        uint8_t byte;  // command nibble, strength nibble
        int constant, spring;
        bool plays;
    } rows[] = {
        {0x1F, 32767, 0, true},   {0x11, 2184, 0, true}, {0x2F, -32767, 0, true},
        {0x3F, 0, 32767, true},   {0x10, 0, 0, false},   {0x0F, 0, 0, false},
    };
    // Remembers whether the row before left an effect running. 0x10 follows the spring and must
    // add one stop; 0x0F follows silence and must add none.
    bool was_playing = false;
    std::string opened;
    for (const auto& r : rows) {
        const size_t plays = g_ffb.plays.size();
        const int stops = g_ffb.stops;
        poll_motors(0, r.byte, 0);
        if (opened.empty()) testing::internal::CaptureStdout();
        update_controller_rumble();
        // The opening message is expected from the first update, so stdout is captured in the
        // first row alone. The added blank keeps opened from being empty even if nothing was
        // printed, which stops later rows from capturing again.
        if (opened.empty()) opened = testing::internal::GetCapturedStdout() + " ";
        EXPECT_EQ(g_players[0].jogcon_constant, r.constant) << std::hex << int(r.byte);
        EXPECT_EQ(g_players[0].jogcon_spring, r.spring) << std::hex << int(r.byte);
        if (r.plays) {
            ASSERT_EQ(g_ffb.plays.size(), plays + 1);
            EXPECT_EQ(g_ffb.plays.back().constant, r.constant);
            EXPECT_EQ(g_ffb.durations.back(), 120u);
        } else {
            EXPECT_EQ(g_ffb.plays.size(), plays);
            EXPECT_EQ(g_ffb.stops, stops + (was_playing ? 1 : 0));  // a running effect stops once
        }
        was_playing = r.plays;
    }
    // Switching the setting off while pushing stops at once.
    poll_motors(0, 0x1F, 0);
    update_controller_rumble();
    const int stops = g_ffb.stops;
    testing::internal::CaptureStdout();
    // The effect started just above is still running, so turning the setting off must stop it
    // here, without waiting for another update.
    psx_jogcon_ffb_set_player_enabled(0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_ffb.stops, stops + 1);
    EXPECT_EQ(g_players[0].jogcon_playing, 0);
    EXPECT_NE(opened.find("EXPERIMENTAL JogCon force feedback on slot 1 (constant yes, spring yes)"), std::string::npos)
        << opened;
    EXPECT_NE(out.find("corvantix: EXPERIMENTAL JogCon wheel force feedback off (player setting)"), std::string::npos)
        << out;
}

TEST(ControllerPolicy, SettersAndResolution) {
    controller_policy_session_reset();
    // Answers 2 when the query reports a size of 48 and the invalid mode 7 otherwise, so a
    // resolved mode of 2 also proves that struct_size was filled in.
    auto answer2 = [](const DAZOvoControllerPolicyQuery* q) { return q->struct_size == 48 ? 2 : 7; };
    testing::internal::CaptureStderr();
    // Five refusals, each returning 0: a player outside 0 and 1, a missing callback, an initial
    // mode of 3, and for the override a mode of 3 and again player 2.
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(2, answer2, 1, 0), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, answer2, 3, 0), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(2, 1), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvantix: mod rejected controller-presentation policy (player 0, initial mode 3)\n"),
              std::string::npos);
    EXPECT_NE(err.find("corvantix: mod rejected controller-mode override (player 0, mode 3)\n"), std::string::npos);

    // A neutral pad for the calls below: no sources, no button pressed (a pressed button is a 0
    // bit, so 0xFFFF is none) and centred sticks.
    const PlayerInput p = psx_player_input_initial();
    const PadSources none{0, 0, 0};
    const unsigned char sticks[4] = {0x80, 0x80, 0x80, 0x80};
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, 3, &none, &p, 0xFFFF, sticks), 3);  // no policy: NeGcon stays
    ASSERT_EQ(psx_mod_set_controller_presentation_policy(0, answer2, 1, 5), 1);
    // The flag is stored as 0 or 1: the 5 passed above becomes 1.
    EXPECT_EQ(g_mod_controller_policy[0].config_capable, 1);
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, 3, &none, &p, 0xFFFF, sticks), 2);
    // 9 is no valid mode, so the resolver warns and returns the configured mode 1, not the
    // policy's initial mode 2. The warning counts players from 1, while the rejection lines above
    // count from 0.
    psx_mod_set_controller_presentation_policy(0, [](const DAZOvoControllerPolicyQuery*) { return 9; }, 2, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(controller_policy_resolve_mode(0, 1, 1, &none, &p, 0xFFFF, sticks), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("corvantix: mod controller policy returned invalid mode 9 (player 1)"),
              std::string::npos);
    // Set so that the session reset has an override to clear; afterwards -1 means no override and
    // a null callback means no policy.
    ASSERT_EQ(psx_mod_set_controller_mode_override(1, 2), 1);
    controller_policy_session_reset();
    EXPECT_EQ(g_mod_controller_policy[0].callback, nullptr);
    EXPECT_EQ(g_mod_controller_mode_override[1], -1);
}

// The policy's view of a controller: the stick test is strictly outside the dead zone.
TEST_F(ControllerDevices, PolicyQuerySeesTheStickAndTheDpad) {
    VirtualPad& pad = attach("Query Pad", 0x045E, 0x028E);
    set_player_device(&g_players[0], "gamepad", 1);
    refresh_player_devices();
    ASSERT_GE(g_players[0].gamepad, 0);
    // Static, so that the lambda can write to it without a capture and still convert to a plain
    // function pointer.
    static DAZOvoControllerPolicyQuery seen;
    psx_mod_set_controller_presentation_policy(0, [](const DAZOvoControllerPolicyQuery* q) {
        seen = *q;
        return 1;
    }, 1, 1);
    const PadSources host{1, 0, 0};
    // Four different values show which byte lands in which field: rx must receive the third.
    const unsigned char sticks[4] = {1, 2, 3, 4};
    // 3277 is the last axis value that still counts as resting; 3278, one step further, makes the
    // stick active.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 3277);
    controller_policy_resolve_mode(0, 1, 2, &host, &g_players[0], 0x1234, sticks);
    EXPECT_EQ(seen.stick_active, 0u);
    EXPECT_EQ(seen.configured_mode, 2u);
    EXPECT_EQ(seen.buttons, 0x1234u);
    EXPECT_EQ(seen.rx, 3u);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 3278);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    // The button word says that nothing is pressed, yet dpad_active becomes 1: it is read from the
    // controller itself, not from the word passed in.
    controller_policy_resolve_mode(0, 1, 2, &host, &g_players[0], 0xFFFF, sticks);
    EXPECT_EQ(seen.stick_active, 1u);
    EXPECT_EQ(seen.dpad_active, 1u);
    controller_policy_session_reset();
}

}  // namespace
