// The host's netplay steps in an edition without the netplay library: a start request ends with
// a clear refusal, and the small numeric rules keep their boundaries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mods/mod_netplay.h"
#include "netplay/netplay_glue.h"

namespace {

TEST(NetplayGlue, InstallAndStartFailure) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    std::string text = "stale";
    EXPECT_TRUE(psx_install_required_host_profile(&cfg, &text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(cfg.host_profile_latch, 0);

    cfg.enabled = 1;
    EXPECT_FALSE(psx_install_required_host_profile(&cfg, &text));
    EXPECT_EQ(text, "This title has no qualified host simulation catalog.");
    EXPECT_EQ(cfg.host_profile_latch, 1);
    // The latch keeps the checks running after the session was switched off.
    cfg.enabled = 0;
    EXPECT_FALSE(psx_install_required_host_profile(&cfg, &text));

    EXPECT_STREQ(netplay_start_failure(-1, &cfg), "This build has no netplay: it was built without the netplay library.");
    EXPECT_STREQ(netplay_start_failure(-1, nullptr),
                 "This build has no netplay: it was built without the netplay library.");
}

// With the title's host-profile catalog (a double registered as the vanilla catalog) the install
// goes on to the simulation-testing check, and past it to the library, which refuses.
TEST(NetplayGlue, InstallWithACatalogDouble) {
    CorvantixV4::mod_netplay_reset_for_tests();
    ASSERT_EQ(psx_mod_register_vanilla_host_profiles([](const void*, const void*, double, double) { return 1; }), 1);
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    cfg.enabled = 1;
    std::string text;
    setenv("PSX_IDLE_SKIP", "0", 1);
    EXPECT_FALSE(psx_install_required_host_profile(&cfg, &text));
    EXPECT_EQ(text, "Simulation testing overrides are not qualified for netplay host profiles.");
    unsetenv("PSX_IDLE_SKIP");
    if (!netplay_sim_testing_override_set()) {
        EXPECT_FALSE(psx_install_required_host_profile(&cfg, &text));
        EXPECT_EQ(text, "Host simulation policy could not be installed before transport.");
    }
    CorvantixV4::mod_netplay_reset_for_tests();
}

TEST(NetplayGlue, SimulationTestingOverridesCountWhateverTheirValue) {
    unsetenv("PSX_IDLE_SKIP");
    const char* before = netplay_sim_testing_override_set();
    setenv("PSX_IDLE_SKIP", "0", 1);
    const char* found = netplay_sim_testing_override_set();
    ASSERT_NE(found, nullptr);
    if (!before) {
        EXPECT_STREQ(found, "PSX_IDLE_SKIP");
    }
    unsetenv("PSX_IDLE_SKIP");
}

TEST(NetplayGlue, NumericRules) {
    struct Stall {
        const char* value;
        uint32_t ms;
    };
    for (const Stall& s : {Stall{nullptr, 20000}, Stall{"", 20000}, Stall{"1999", 20000}, Stall{"2000", 2000},
                           Stall{"600000", 600000}, Stall{"600001", 20000}, Stall{"-5", 20000}})
        EXPECT_EQ(netplay_admit_stall_limit_ms(s.value), s.ms) << (s.value ? s.value : "null");

    EXPECT_EQ(netplay_held_present_interval_ms(16.683), 17u);
    EXPECT_EQ(netplay_held_present_interval_ms(40.0), 33u);
    EXPECT_EQ(netplay_held_present_interval_ms(5.0), 8u);

    struct Stick {
        uint8_t x, y;
        uint16_t buttons;
    };
    for (const Stick& s : {Stick{116, 128, 0xFFFF}, Stick{115, 128, 0xFF7F}, Stick{140, 128, 0xFFFF},
                           Stick{141, 128, 0xFFDF}, Stick{128, 0, 0xFFEF}, Stick{128, 255, 0xFFBF},
                           Stick{0, 255, 0xFF3F}})
        EXPECT_EQ(netplay_stick_dpad_buttons(0xFFFF, s.x, s.y), s.buttons) << int(s.x) << "," << int(s.y);

    struct Aspect {
        int w, h, mode;
    };
    for (const Aspect& a : {Aspect{1920, 1080, 1}, Aspect{2560, 1080, 0}, Aspect{21, 9, 2}, Aspect{0, 9, 0},
                            Aspect{4, 3, 0}, Aspect{-16, -9, 0}})
        EXPECT_EQ(netplay_aspect_mode(a.w, a.h), a.mode) << a.w << "x" << a.h;
}

}  // namespace
