// A fixture for tests on SDL virtual controllers: SDL's controller subsystem up, a booted serial
// port, the built-in maps and both players in their start state; both closed afterwards.
#pragma once

#include <gtest/gtest.h>

#include "host/controller_policy.h"
#include "host/host_devices.h"
#include "host/input_config.h"
#include "host/pad_sampling.h"
#include "sio/sio_test_util.h"
#include "virtual_pad.h"

namespace test_pads {

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!init_sdl()) GTEST_SKIP() << "SDL's controller subsystem is unavailable";
        sio_test::boot();
        controller_maps_reset_builtin();
        for (PlayerInput& p : g_players) p = psx_player_input_initial();
        host_devices_reset_presented();
        controller_policy_session_reset();
        g_headless = 1;
    }
    void TearDown() override {
        for (PlayerInput& p : g_players) {
            close_player(&p);
            p = psx_player_input_initial();
        }
    }
};

}  // namespace test_pads
