// Stick conversion to DualShock bytes, and the wheel haptic device's opening on a device that
// has none.
#include <gtest/gtest.h>

#include "host/stick_ffb.h"
#include "platform/sdl_input.h"
#include "virtual_pad.h"

namespace {

TEST(StickConversion, DeadZoneRescaleAndAntiDeadZone) {
    const struct {
        int x, y, deadzone, anti;
        int want_x, want_y;
    } rows[] = {
        {0, 0, 3277, 0, 0x80, 0x80},
        {3277, 0, 3277, 0, 0x80, 0x80},  // on the radius: still at rest
        {3278, 0, 3277, 0, 0x80, 0x80},
        {3278, 0, 3277, 8000, 159, 0x80},
        {23170, 23170, 3277, 0, 218, 218},  // the diagonal keeps its direction
        {32767, 0, 3277, 0, 255, 0x80},
        {-32768, 0, 3277, 0, 0, 0x80},
        {0, -32768, 3277, 0, 0x80, 0},
        {16384, 0, 3277, 0, 184, 0x80},
        {32767, 32767, 32767, 0, 0x80, 0x80},  // a full dead zone always centres
        {32767, 0, 40000, 0, 0x80, 0x80},
        {32767, 0, -5, 0, 255, 0x80},         // a negative dead zone counts as none
        {100, 0, 0, 40000, 255, 0x80},        // the anti dead zone is limited to full scale
        {0x18000, 0, 0, 0, 0, 0x80},          // values are taken as 16-bit: 0x18000 is -32768
    };
    for (const auto& r : rows) {
        unsigned char x = 1, y = 1;
        psx_stick_to_dualshock(r.x, r.y, r.deadzone, r.anti, &x, &y);
        EXPECT_EQ(x, r.want_x) << r.x << "," << r.y << " dz " << r.deadzone << " anti " << r.anti;
        EXPECT_EQ(y, r.want_y) << r.x << "," << r.y << " dz " << r.deadzone << " anti " << r.anti;
    }
}

TEST(JogconHaptic, AControllerWithoutAHapticDeviceStaysClosed) {
    PsxJogconHaptic h{reinterpret_cast<void*>(1), 7, 8};
    EXPECT_EQ(psx_jogcon_haptic_open(&h, -1), 0);
    EXPECT_EQ(h.haptic, nullptr);
    EXPECT_EQ(h.constant_id, -1);
    EXPECT_EQ(h.spring_id, -1);
    EXPECT_EQ(psx_jogcon_haptic_open(nullptr, 0), 0);
    if (!test_pads::init_sdl()) GTEST_SKIP() << "SDL's controller subsystem is unavailable";
    test_pads::VirtualPad pad("Test Wheel", 0x046D, 0xC24F);
    ASSERT_TRUE(pad.ok());
    const int handle = sdl_input_gamepad_open_device(SDL_NumJoysticks() - 1);
    ASSERT_GE(handle, 0);
    h = PsxJogconHaptic{reinterpret_cast<void*>(1), 7, 8};
    EXPECT_EQ(psx_jogcon_haptic_open(&h, handle), 0);  // virtual joysticks have no haptic device
    EXPECT_EQ(h.haptic, nullptr);
    // Playing and stopping on the closed record do nothing.
    const PsxJogconFfb ffb{1000, 0};
    PsxJogconHapticBackend b{};
    psx_jogcon_haptic_backend(&b, &h);
    EXPECT_EQ(b.state, &h);
    b.play(b.state, &ffb, 120);
    b.stop(b.state);
    psx_jogcon_haptic_close(&h);
    sdl_input_gamepad_close(handle);
}

}  // namespace
