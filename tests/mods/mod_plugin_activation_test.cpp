// Plugin activation: function overrides armed only for plugins of the committed plan (never in a
// netplay plan), live option changes kept only when a plugin accepts them, the built-in plugins'
// option-to-request table, and the texture-pack install check's per (game id, folder) verdicts.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_builtin_plugins.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_option_queries.h"
#include "mods/mod_patch_sites.h"
#include "mods/mod_plugin_activation.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_texture_install.h"
#include "support/machine_fixture.h"

using namespace CorvantixV4;

namespace {

// Activates plugins in-process and checks what they leave behind: armed overrides, live option
// values, immediate selectors and the request globals. This helper starts the runtime on a
// temporary mods folder and commits a plan built by hand, so no package has to be resolved. Tests
// then set live options and activate, in that order, because plugins read their options while they
// activate. Registries, live options and requests outlive a test, so the tests reset those they
// touch. The texture test instead initializes from a real manifest and counts validator calls.
void install(const cvx_test::TempDir& dir, std::vector<ModResolution::Plugin> plugins, bool netplay = false) {
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME", 0x80010000, {}, &error)) << error;
    ModResolution plan;
    plan.ok = true;
    // resolve is bypassed, so the fields it would fill, ok and a 64-character fingerprint, are set
    // by hand.
    plan.fingerprint = std::string(64, 'd');
    plan.plugins = std::move(plugins);
    ASSERT_TRUE(mod_runtime_install_plan(std::move(plan), false, &error)) << error;
    // The flag belongs to the runtime state, not to the plan, and must be in place before
    // activation. It is assigned on every call, so a netplay case does not carry over into the
    // next install.
    mod_runtime_state().netplay_plan = netplay;
}

int override_fn(CPUState*) { return 1; }

TEST(ModPluginActivation, OverridesArmOnlyForPlanPluginsAndNeverInANetplayPlan) {
    mod_clear_function_override_plugins_for_tests();
    const int32_t guard[1] = {0x27BDFFE8};
    // The part before the colon names the plugin and the part after it the function: the plan
    // below lists just "test.ovr", and that arms "test.ovr:fn".
    ASSERT_EQ(psx_mod_register_function_override("test.ovr:fn", 0x80030000, override_fn, guard, 1, 4), 1);
    // An override without a guard is accepted as a null pointer with count 0. A null pointer with
    // count 5 is refused further down.
    ASSERT_EQ(psx_mod_register_function_override("test.other", 0x80030010, override_fn, nullptr, 0, -1), 1);
    EXPECT_EQ(psx_mod_register_function_override("test.ovr:fn", 0x80030000, override_fn, nullptr, 0, 0), 0) << "twice";
    // Both halves around a colon must be non-empty, which this call and the next one check from
    // either side.
    EXPECT_EQ(psx_mod_register_function_override(":fn", 0x80030020, override_fn, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("test.ovr:", 0x80030020, override_fn, nullptr, 0, 0), 0);
    EXPECT_EQ(psx_mod_register_function_override("test.ovr", 0x80030022, override_fn, nullptr, 0, 0), 0) << "unaligned";
    EXPECT_EQ(psx_mod_register_function_override("test.ovr", 0x80030020, override_fn, nullptr, 5, 0), 0);
    EXPECT_TRUE(mod_plugin_registered("test.ovr"));

    cvx_test::TempDir dir;
    std::string error;
    install(dir, {{"test.ovr", "pkg", "feat"}});
    ASSERT_TRUE(mod_runtime_activate_plugins(&error)) << error;
    EXPECT_TRUE(mod_function_override_armed("test.ovr:fn", 0x80030000));
    EXPECT_FALSE(mod_function_override_armed("test.other", 0x80030010)) << "its plugin is not in the plan";
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);

    // The same plugin and registration as before; the netplay flag is the only change, so it alone
    // causes the refusal.
    install(dir, {{"test.ovr", "pkg", "feat"}}, true);
    EXPECT_FALSE(mod_runtime_activate_plugins(&error));
    EXPECT_EQ(error, "Cannot arm function override test.ovr:fn (registration error 2)");
    ASSERT_NE(mod_runtime_activation_error(), nullptr);
    // The stored activation error repeats the returned text, so code that did not make the call
    // can still report it.
    EXPECT_STREQ(mod_runtime_activation_error(), error.c_str());
    EXPECT_FALSE(mod_runtime_state().committed.ok) << "the plan is off for the session";
    // This override was armed by the first activation. A failed activation must leave it disarmed,
    // not merely refuse to arm it again.
    EXPECT_FALSE(mod_function_override_armed("test.ovr:fn", 0x80030000));
    mod_clear_function_override_plugins_for_tests();
}

// Judges the value and ignores the key, so each refusal below depends on the value alone.
int accept_good(const char*, const char* value) { return std::string(value) == "good"; }

TEST(ModPluginActivation, ARejectedLiveChangeKeepsTheEarlierValue) {
    ASSERT_EQ(psx_mod_register_option_changed_plugin("test.live", accept_good), 1);
    cvx_test::TempDir dir;
    // No callback is registered for "test.quiet", so its feature "other" shows what happens to a
    // plugin that cannot take changes while running.
    install(dir, {{"test.live", "pkg", "feat"}, {"test.quiet", "pkg", "other"}});
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "feat", "speed"), 1);
    EXPECT_EQ(psx_mod_option_live_capable("pkg", "other", "speed"), 0);
    EXPECT_EQ(psx_mod_option_live_host_only("pkg", "feat", "speed"), 0);
    std::string value;
    // The order matters: "good" is stored first, so the refused "bad" has an earlier value to fall
    // back to.
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "speed", "good"), 1);
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "speed", "bad"), 0);
    ASSERT_TRUE(mod_live_option("pkg", "feat", "speed", &value));
    EXPECT_EQ(value, "good");
    EXPECT_EQ(psx_mod_set_option_live("pkg", "feat", "fresh", "bad"), 0);
    EXPECT_FALSE(mod_live_option("pkg", "feat", "fresh", &value)) << "a new key that no plugin took is removed";
    EXPECT_EQ(psx_mod_set_option_live("pkg", "other", "speed", "good"), 0) << "no option-changed callback";
    mod_clear_function_override_plugins_for_tests();
}

TEST(ModPluginActivation, BuiltInPluginsTurnOptionsIntoRequests) {
    cvx_test::TempDir dir;
    // The plan lists no plugins because the loop below invokes each one directly by its id.
    install(dir, {});
    struct Case {
        const char* plugin;
        std::vector<std::pair<std::string, std::string>> options;
        // The values expected in the three request globals after the plugin ran. -1 means that
        // nothing was requested.
        int32_t divisor, instant, multiplier;
        const char* message;
    };
    const char* cd = "psx.enhancement.cd-speed";
    const char* fast = "psx.enhancement.fast-loading";
    // Without options cd-speed asks for divisor 4. "8" gives 8, but "8x" is not a whole number and
    // falls back to 4. Instant loading with budget 0 gives divisor 0 and rate 32, while a budget
    // of 300 is refused and leaves both at -1. For fast-loading, uncapped is expressed as
    // multiplier 0.
    const Case cases[] = {
        {"psx.cd-speed", {}, 4, -1, -1, nullptr},
        {"psx.cd-speed", {{"multiplier", "8"}}, 8, -1, -1, nullptr},
        {"psx.cd-speed", {{"multiplier", "8x"}}, 4, -1, -1, nullptr},
        {"psx.cd-speed", {{"instant", "true"}, {"instant_budget", "0"}}, 0, 32, -1, nullptr},
        {"psx.cd-speed", {{"instant", "true"}, {"instant_budget", "300"}}, -1, -1, -1,
         "corvantix: mod rejected disc speed (divisor 0, instant budget 300)"},
        {"psx.fast-loading", {}, -1, -1, 4, nullptr},
        {"psx.fast-loading", {{"uncapped", "true"}}, -1, -1, 0, nullptr},
        {"psx.fast-loading", {{"multiplier", "2048"}}, -1, -1, -1,
         "corvantix: mod rejected load acceleration (multiplier 2048, release frames 0)"},
    };
    for (const Case& c : cases) {
        // Requests and live options are process-wide. Without both resets a refused case would
        // show the values of the case before it instead of -1.
        psx_mod_builtin_requests_reset();
        mod_clear_live_options();
        const bool is_cd = std::string(c.plugin) == "psx.cd-speed";
        for (const auto& [k, v] : c.options) mod_set_live_option(is_cd ? cd : fast, is_cd ? "cd-speed" : "fast-loading", k, v);
        testing::internal::CaptureStderr();
        mod_invoke_activation_plugin(c.plugin);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_mod_disc_speed_divisor, c.divisor) << c.plugin << " " << c.options.size();
        EXPECT_EQ(g_mod_disc_instant_rate, c.instant) << c.plugin;
        EXPECT_EQ(g_mod_load_wall_multiplier, c.multiplier) << c.plugin;
        if (c.message) {
            EXPECT_NE(log.find(c.message), std::string::npos) << log;
        }
    }
    // A budget counts only together with divisor 0: with divisor 2 the 50 is accepted but the
    // instant rate stays -1.
    EXPECT_EQ(psx_mod_set_disc_speed(2, 50), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 2);
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
    // 0 is accepted as well as 120 to 8192, and both ends of the range are tested from inside and
    // outside.
    const std::pair<uint32_t, int> resolutions[] = {{119, 0}, {120, 1}, {8192, 1}, {8193, 0}, {0, 1}};
    for (const auto& [value, answer] : resolutions) {
        // Storing 500 first makes a refusal visible: after 119 or 8193 the request must still read
        // 500.
        ASSERT_EQ(psx_mod_set_internal_resolution(500), 1);
        EXPECT_EQ(psx_mod_set_internal_resolution(value), answer) << value;
        EXPECT_EQ(psx_mod_internal_resolution_request(), answer ? value : 500u) << value;
    }
    mod_clear_live_options();
}

// "psx.immediates" takes its feature's group_<n> options as selectors; a netplay plan's session
// refuses a non-zero one and does not start, as the activation's error says.
TEST(ModPluginActivation, ImmediateSelectorsComeFromGroupOptionsAndStayOffline) {
    psx_register_builtin_site_plugins();  // other tests empty the registry
    PsxModImmediateSite site{0x80010050, 0x340200FF, 3, 2, {0xFF00, 0xFFFF}};
    ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
    struct Case {
        std::vector<std::pair<std::string, std::string>> options;
        bool netplay, starts;
        int group_3, group_5;
        const char* log;
    };
    // A selector is 1-based into the site's values, and 0 means no change. An invalid option is
    // skipped on its own: in the second case group_5 = "16" is ignored while group_3 = "1" still
    // applies.
    const Case cases[] = {
        {{{"group_3", "2"}}, false, true, 2, 0, "corvantix: immediate selectors: group 3 = 2 (1 site(s))"},
        {{{"group_3", "1"}, {"group_5", "16"}}, false, true, 1, 0,
         "corvantix: immediate selector group_5 = \"16\" ignored: a selector is 0 to 15"},
        {{{"group_5", "x"}}, false, true, 0, 0, "corvantix: immediate selector group_5 = \"x\" ignored"},
        {{{"group_3", "1"}}, true, false, 0, 0, nullptr},
        {{{"group_3", "0"}}, true, true, 0, 0, nullptr},
    };
    cvx_test::TempDir dir;
    for (const Case& c : cases) {
        // There is no explicit clearing between cases. The third case sets no group_3 and expects
        // 0, so the 1 from the second must not survive a new install and session.
        install(dir, {{"psx.immediates", "pkg", "feat"}}, c.netplay);
        for (const auto& [k, v] : c.options) mod_set_live_option("pkg", "feat", k, v);
        psx_mod_immediate_begin_session(0);
        std::string error;
        testing::internal::CaptureStdout();
        EXPECT_EQ(mod_runtime_activate_plugins(&error), c.starts) << c.options[0].second;
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, c.starts ? "" : "immediate-selector enhancements are offline-only");
        EXPECT_EQ(psx_mod_immediate_selector(3), c.group_3) << log;
        EXPECT_EQ(psx_mod_immediate_selector(5), c.group_5) << log;
        // 0xA0010050 is the uncached alias of the site's 0x80010050, so the lookup has to ignore
        // the segment. Selector 2 picks values[1] and turns 0x340200FF into 0x3402FFFF; only the
        // low 16 bits change.
        EXPECT_EQ(psx_mod_immediate_patch(0xA0010050, 0x340200FF), c.group_3 ? (0x34020000u | site.values[c.group_3 - 1])
                                                                               : 0x340200FFu);
        if (c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
    }
    // The selectors and the site list are global, so both are emptied to keep this site out of
    // later tests.
    psx_mod_immediate_reset();
    psx_mod_immediate_set_sites(nullptr, 0);
    mod_clear_live_options();
}

int g_validations = 0;
// The verdict depends on the game id alone, so one folder can pass for one id and fail for
// another. The status text written here is what the caller finds in its error, and the counter
// shows whether a cached verdict was used.
int validator(const char* folder, const char* game_id, char*, size_t, char* status, size_t size) {
    ++g_validations;
    const bool ok = std::string(game_id) == "GAME-A";
    std::snprintf(status, size, "%s for %s", ok ? "valid" : "not a pack", folder);
    return ok ? 1 : 0;
}

TEST(ModPluginActivation, TexturePackVerdictsAreCachedPerGameIdAndFolder) {
    cvx_test::TempDir dir;
    const auto pkg = dir / "mods" / "installed" / "tex" / "1.0.0";
    std::filesystem::create_directories(pkg / "packs" / "a");
    // Both resources default to the same folder, packs/a, and differ in texture_game_id. A cache
    // keyed by folder alone would give them one shared verdict.
    cvx_test::write_text(pkg / "manifest.toml",
                         "format_version = 14\nid = \"tex\"\nversion = \"1.0.0\"\nname = \"tex\"\n\n[[target]]\ngame_id = "
                         "\"GAME\"\n\n[[feature]]\nid = \"hd\"\nname = \"HD\"\ndefault_enabled = true\n\n"
                         "[[option]]\nfeature = \"hd\"\nid = \"replacements\"\nlabel = \"R\"\ntype = \"choice\"\n"
                         "default = \"true\"\nchoice = [{ value = \"true\", label = \"On\" }, { value = \"false\", "
                         "label = \"Off\" }]\n\n"
                         "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
                         "default = \"packs/a\"\ntexture_game_id = \"GAME-A\"\n\n"
                         "[[resource]]\nfeature = \"hd\"\nid = \"other\"\nlabel = \"Other\"\nformat = \"directory\"\n"
                         "default = \"packs/a\"\ntexture_game_id = \"GAME-B\"\n");
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir / "mods", "GAME", 0x80010000, {}, &error)) << error;
    const ModPackage* package = mod_runtime_manager().selected_package("tex");
    ASSERT_NE(package, nullptr);
    // Drops the verdicts held from earlier checks, so the first check below has to call the
    // validator.
    texture_install_forget();
    texture_install_set_validator(validator);
    g_validations = 0;
    // GAME-A passes and GAME-B fails, and one failing pack is enough to fail the feature.
    EXPECT_FALSE(texture_install_check(*package, "hd", &error, false));
    EXPECT_EQ(g_validations, 2) << "one folder, two texture game ids: two verdicts";
    EXPECT_NE(error.find("not a pack for "), std::string::npos) << error;
    EXPECT_FALSE(texture_install_check(*package, "hd", &error, false));
    EXPECT_EQ(g_validations, 2) << "cached";
    // The last argument forces a new check: both verdicts are taken again, which brings the count
    // from 2 to 4.
    EXPECT_FALSE(texture_install_check(*package, "hd", &error, true));
    EXPECT_EQ(g_validations, 4) << "forced";
    ASSERT_TRUE(mod_runtime_manager().set_feature_option("tex", "hd", "replacements", "false", &error)) << error;
    // Even a forced check skips the validator once replacements are off, so the count stays at 4.
    EXPECT_TRUE(texture_install_check(*package, "hd", &error, true));
    EXPECT_EQ(g_validations, 4) << "no pack needed without replacements";
    texture_install_set_validator(nullptr);
}

}  // namespace
