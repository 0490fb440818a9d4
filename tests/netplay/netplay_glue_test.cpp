// The host's netplay steps in an edition without the netplay library: a start request ends with
// a clear refusal, and the small numeric rules keep their boundaries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <cstdio>
#include <cstring>

#include "machine/bios_registry.h"
#include "mods/mod_netplay.h"
#include "overlay/autocompile.h"
#include "netplay/netplay_glue.h"

namespace {

TEST(NetplayGlue, InstallAndStartFailure) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    std::string text = "stale";
    // With the session off and the latch at 0, the install succeeds without a catalog. Starting
    // from "stale" proves that success clears the message rather than leaving the caller's old
    // text.
    EXPECT_TRUE(psx_install_required_host_profile(&cfg, &text));
    EXPECT_EQ(text, "");
    EXPECT_EQ(cfg.host_profile_latch, 0);

    cfg.enabled = 1;
    EXPECT_FALSE(psx_install_required_host_profile(&cfg, &text));
    EXPECT_EQ(text, "This title has no qualified host simulation catalog.");
    // The refused call sets the latch itself, so a failed install still changes the config.
    EXPECT_EQ(cfg.host_profile_latch, 1);
    // The latch keeps the checks running after the session was switched off.
    cfg.enabled = 0;
    EXPECT_FALSE(psx_install_required_host_profile(&cfg, &text));

    EXPECT_STREQ(netplay_start_failure(-1, &cfg), "This build has no netplay: it was built without the netplay library.");
    EXPECT_STREQ(netplay_start_failure(-1, nullptr),
                 "This build has no netplay: it was built without the netplay library.");
}

// With the title's host-profile catalog (a double registered as the vanilla catalog) the install
// runs its checks in order; past them the library, which this edition lacks, refuses the policy.
PsxHostProfileRule g_rules[2];
// Borrowed pointer to the latest request. The test reads it after the install call has returned,
// so the request's storage has to outlive that call.
const PsxHostSimRequest* g_request = nullptr;

// Ignores both doubles and rebuilds the two rules from scratch on each call, so repeated installs
// see identical data. The list handed out points at g_rules, whose static storage stays valid
// after the return.
int catalog_double(const void* request, void* out, double, double) {
    g_request = static_cast<const PsxHostSimRequest*>(request);
    for (PsxHostProfileRule& r : g_rules) {
        r = PsxHostProfileRule{};
        r.revision = 1;
        r.flags = 1;
        r.entry_count = 1;
        r.entries[0] = {2, 1u << 2, 0};
        std::memset(r.qualification_sha256, 0x42, 32);
    }
    std::snprintf(g_rules[0].name, 32, "x86-64.plain");
    std::snprintf(g_rules[1].name, 32, "loopback-only");
    g_rules[1].flags = 3;  // offered only inside the direct loopback scope, which is 0 here
    *static_cast<PsxHostProfileRuleList*>(out) = {g_rules, 2};
    return 1;
}

TEST(NetplayGlue, InstallWithACatalogDouble) {
    // The registration is global state. Resetting before and after keeps this double away from
    // tests that expect no catalog.
    CorvantixV4::mod_netplay_reset_for_tests();
    ASSERT_EQ(psx_mod_register_vanilla_host_profiles(catalog_double), 1);
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    cfg.enabled = 1;
    std::string text;
    setenv("PSX_IDLE_SKIP", "0", 1);
    EXPECT_FALSE(psx_install_required_host_profile_with(&cfg, 2, &OpenBIOS_psx_bios_backend, &text));
    EXPECT_EQ(text, "Simulation testing overrides are not qualified for netplay host profiles.");
    unsetenv("PSX_IDLE_SKIP");
    // Another override already in the environment would produce the first refusal again, so the
    // later steps run only when none is set.
    if (!netplay_sim_testing_override_set()) {
        ASSERT_EQ(psx_host_fp_environment_set_default(), 1);
        // Each call removes the cause of the previous refusal, so the sequence of messages pins
        // the order of the checks: overrides, backend, BIOS, then the policy itself.
        EXPECT_FALSE(psx_install_required_host_profile_with(&cfg, 1, &OpenBIOS_psx_bios_backend, &text));
        EXPECT_EQ(text, "The simulation backend has not initialized.");
        EXPECT_FALSE(psx_install_required_host_profile_with(&cfg, 3, nullptr, &text));
        EXPECT_EQ(text, "Native BIOS modules are not qualified for this host profile.");
        EXPECT_FALSE(psx_install_required_host_profile_with(&cfg, 3, &OpenBIOS_psx_bios_backend, &text));
        EXPECT_EQ(text, "Host simulation policy could not be installed before transport.");
        ASSERT_NE(g_request, nullptr);
        // The call passed backend 3 but the request carries 2, so the argument is not forwarded
        // unchanged.
        EXPECT_EQ(g_request->compiled_backend, 2u);
        EXPECT_EQ(g_request->fp_contract, 2u);
        EXPECT_EQ(g_request->slots, 2u);
        EXPECT_EQ(code_provider_session_interpreted_sealed(), 0) << "a refusal lifts the interpreted seal";
    }
    CorvantixV4::mod_netplay_reset_for_tests();
}

TEST(NetplayGlue, SimulationTestingOverridesCountWhateverTheirValue) {
    unsetenv("PSX_IDLE_SKIP");
    // Taken before the variable is set, because an override that was already present may be the
    // one reported; the exact name is then not checked.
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
    // Both ends, 2000 and 600000, are accepted. Anything outside falls back to 20000 instead of
    // being clamped, so 1999 gives 20000, not 2000.
    for (const Stall& s : {Stall{nullptr, 20000}, Stall{"", 20000}, Stall{"1999", 20000}, Stall{"2000", 2000},
                           Stall{"600000", 600000}, Stall{"600001", 20000}, Stall{"-5", 20000}})
        EXPECT_EQ(netplay_admit_stall_limit_ms(s.value), s.ms) << (s.value ? s.value : "null");

    // Unlike the stall limit, this result is clamped, to 8 through 33, after 16.683 becomes 17.
    EXPECT_EQ(netplay_held_present_interval_ms(16.683), 17u);
    EXPECT_EQ(netplay_held_present_interval_ms(40.0), 33u);
    EXPECT_EQ(netplay_held_present_interval_ms(5.0), 8u);

    struct Stick {
        uint8_t x, y;
        uint16_t buttons;
    };
    // Buttons are active low, so a direction clears its bit. Values 116 to 140 are neutral, 12
    // either side of 128. The axes combine: x 0 clears 0x80 and y 255 clears 0x40, turning 0xFFFF
    // into 0xFF3F.
    for (const Stick& s : {Stick{116, 128, 0xFFFF}, Stick{115, 128, 0xFF7F}, Stick{140, 128, 0xFFFF},
                           Stick{141, 128, 0xFFDF}, Stick{128, 0, 0xFFEF}, Stick{128, 255, 0xFFBF},
                           Stick{0, 255, 0xFF3F}})
        EXPECT_EQ(netplay_stick_dpad_buttons(0xFFFF, s.x, s.y), s.buttons) << int(s.x) << "," << int(s.y);

    struct Aspect {
        int w, h, mode;
    };
    // Ratios must match exactly: 1920 * 9 equals 1080 * 16, but 2560 * 9 is 23040 against 1080 *
    // 21 = 22680, so that size gets 0. The pair -16, -9 would pass the same cross-multiplication,
    // which is why non-positive sizes need their own rejection.
    for (const Aspect& a : {Aspect{1920, 1080, 1}, Aspect{2560, 1080, 0}, Aspect{21, 9, 2}, Aspect{0, 9, 0},
                            Aspect{4, 3, 0}, Aspect{-16, -9, 0}})
        EXPECT_EQ(netplay_aspect_mode(a.w, a.h), a.mode) << a.w << "x" << a.h;
}

}  // namespace
