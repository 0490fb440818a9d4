// The title's netplay profile: registration rules, the per-session choices, and the content
// identity and session id that peers compare, checked against python's hashlib and a few lines
// of python FNV-1a.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <unistd.h>

#include "mods/mod_netplay.h"
#include "netplay/netplay_config.h"
#include "support/machine_fixture.h"

namespace {

using CorvantixV4::mod_netplay_reset_for_tests;

// Registration is process-wide state, so each user of this guard clears it on entry, whatever an
// earlier test left behind, and again when the scope ends. The registry hands back the caller's
// own address rather than a copy, so a registration of a local profile has to be dropped with its
// scope.
struct Fresh {
    Fresh() { mod_netplay_reset_for_tests(); }
    ~Fresh() { mod_netplay_reset_for_tests(); }
};

// Value initialisation leaves the optional texts and function pointers null and the other flags
// zero, so a test edits just what it is about. `aspects` is a bit set: 1 is bit 0, which allows
// 4:3 alone. The texts are literals, so copies of the struct can share the pointers.
DAZOvoNetplayProfile base_profile() {
    DAZOvoNetplayProfile p{};
    p.package = "title.netplay";
    p.version = "np-3";
    p.rollback = 1;
    p.savestates = 1;
    p.aspects = 1;
    return p;
}

// Runs a script and returns what it printed without the trailing line breaks, ready to compare as
// text. The file name depends on the process id alone, so every call in a process reuses one path
// and calls have to follow each other. A failing script is recorded as a test failure, but the
// function still returns its output.
std::string python(const std::string& script) {
    const std::string path = (std::filesystem::temp_directory_path() / ("np_oracle_" + std::to_string(getpid()) + ".py")).string();
    cvx_test::write_text(path, script);
    std::string out;
    EXPECT_EQ(cvx_test::run_command("python3 " + path, &out), 0) << out;
    std::filesystem::remove(path);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A python literal for a C text (None for null).
std::string lit(const char* s) { return s ? "'" + std::string(s) + "'" : "None"; }

// The content identity computed by python from the byte layout, for the profile `p` with the
// chosen aspect, loading mode and options identity given.
std::string oracle_identity(const DAZOvoNetplayProfile& p, const std::string& base, int aspect, int loading,
                            const std::string& options) {
    // `t` ends each text with a zero byte, so neighbouring fields cannot run together: "ab","c"
    // and "a","bc" hash differently. None is encoded like an empty text, which means a null field
    // and an empty one give the same bytes.
    std::string s = "import hashlib\n"
                    "def t(x): return (x or '').encode() + b'\\0'\n"
                    "h = hashlib.sha256()\n"
                    "h.update(t('psx-trusted-netplay-profile-v1')); h.update(t('" + base + "'))\n"
                    "h.update(t(" + lit(p.package) + ")); h.update(t(" + lit(p.version) + "))\n";
    // A profile with `aspects` 0 offers no choice, so aspect 0 is hashed whatever the caller
    // passes.
    const int chosen = p.aspects ? aspect : 0;
    // Six single bytes: the raw aspect set, the chosen aspect, then four flags reduced to 0 or 1.
    // An `identity_flag` of 5 therefore enters the hash as 1.
    s += "h.update(bytes([" + std::to_string(p.aspects & 0xFF) + "," + std::to_string(chosen) + "," +
         std::to_string(p.rollback != 0) + "," + std::to_string(p.savestates != 0) + "," +
         std::to_string(p.identity_flag != 0) + "," + std::to_string(p.texture_banks != 0) + "]))\n";
    // The renderer counts here just for a wide aspect. At aspect 0 an empty text takes its place,
    // so the field is still present and later fields keep their position.
    s += "h.update(t(" + std::string(chosen ? lit(p.renderer_plugin) : "''") + "))\n";
    // The settings block exists just when a settings package is named. It includes the renderer
    // again, this time whatever the aspect, and hashes null option and value texts as empty ones.
    if (p.settings_package)
        s += "for x in (" + lit(p.settings_package) + "," + lit(p.settings_feature) + ",'" + options + "'," +
             lit(p.renderer_plugin) + "," + lit(p.settings_option) + "," + lit(p.settings_value) + "): h.update(t(x))\n";
    // Registration refuses a profile with both settings and loading, so for an accepted profile at
    // most one of these two blocks is appended.
    if (p.loading_plugin)
        s += "h.update(bytes([" + std::to_string(loading) + "]))\nfor x in (" + lit(p.loading_package) + "," +
             lit(p.loading_feature) + "," + lit(p.loading_plugin) + ",'" + options + "'): h.update(t(x))\n";
    s += "print(h.hexdigest())\n";
    return python(s);
}

// Each case starts from the coherent base profile and changes as little as it can, so a refusal
// points at that edit. The preset is the lowest bit set in `aspects`: 6 is binary 110, so index 1
// (16:9) is chosen; 4 is binary 100, giving index 2; 0 falls back to index 0.
TEST(ModNetplayProfile, RegistrationRefusesIncoherentProfilesAndPresetsTheAspect) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*edit)(DAZOvoNetplayProfile&);
        int accepted;
        int preset_aspect;
    };
    static const Case cases[] = {
        {"plain", [](DAZOvoNetplayProfile&) {}, 1, 0},
        {"empty package", [](DAZOvoNetplayProfile& p) { p.package = ""; }, 0, 0},
        {"null version", [](DAZOvoNetplayProfile& p) { p.version = nullptr; }, 0, 0},
        {"63-character version", [](DAZOvoNetplayProfile& p) { p.version = "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv"; }, 1, 0},
        {"64-character version", [](DAZOvoNetplayProfile& p) { p.version = "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv"; }, 0, 0},
        {"aspects 8", [](DAZOvoNetplayProfile& p) { p.aspects = 8; }, 0, 0},
        {"aspects 6 presets 16:9", [](DAZOvoNetplayProfile& p) { p.aspects = 6; }, 1, 1},
        {"aspects 4 presets 21:9", [](DAZOvoNetplayProfile& p) { p.aspects = 4; }, 1, 2},
        {"aspects 0 presets 4:3", [](DAZOvoNetplayProfile& p) { p.aspects = 0; }, 1, 0},
        {"empty renderer", [](DAZOvoNetplayProfile& p) { p.renderer_plugin = ""; }, 0, 0},
        {"settings package without feature", [](DAZOvoNetplayProfile& p) { p.settings_package = "s"; }, 0, 0},
        {"settings option without value",
         [](DAZOvoNetplayProfile& p) {
             p.settings_package = "s", p.settings_feature = "f", p.renderer_plugin = "r", p.settings_option = "o";
         },
         0, 0},
        {"settings option and value",
         [](DAZOvoNetplayProfile& p) {
             p.settings_package = "s", p.settings_feature = "f", p.renderer_plugin = "r", p.settings_option = "o";
             p.settings_value = "v";
         },
         1, 0},
        {"settings option without renderer",
         [](DAZOvoNetplayProfile& p) {
             // An option and its value need a renderer as well; the accepted case above differs
             // from this one just in naming `r`.
             p.settings_package = "s", p.settings_feature = "f", p.settings_option = "o", p.settings_value = "v";
         },
         0, 0},
        {"loading with settings",
         [](DAZOvoNetplayProfile& p) {
             // Both halves are complete on their own, so the refusal comes from combining them.
             p.settings_package = "s", p.settings_feature = "f";
             p.loading_package = "l", p.loading_feature = "lf", p.loading_plugin = "lp";
         },
         0, 0},
        {"loading complete",
         [](DAZOvoNetplayProfile& p) { p.loading_package = "l", p.loading_feature = "lf", p.loading_plugin = "lp"; }, 1,
         0},
        {"loading plugin without package", [](DAZOvoNetplayProfile& p) { p.loading_plugin = "lp"; }, 0, 0},
    };
    for (const Case& c : cases) {
        // The guard has to be inside the loop: a second, different profile is refused while one is
        // registered, so an accepted case would otherwise make the later ones fail.
        Fresh fresh;
        DAZOvoNetplayProfile p = base_profile();
        c.edit(p);
        EXPECT_EQ(psx_mod_register_netplay_profile(&p), c.accepted) << c.what;
        // Comparing addresses shows two things: an accepted profile is returned as the caller's
        // own object, and a refused one leaves nothing registered.
        EXPECT_EQ(psx_mod_netplay_profile(), c.accepted ? &p : nullptr) << c.what;
        if (c.accepted) {
            EXPECT_EQ(psx_mod_netplay_aspect(), c.preset_aspect) << c.what;
        }
    }
    Fresh fresh;
    EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
    DAZOvoNetplayProfile a = base_profile(), b = base_profile();
    // Makes `a` differ from `b` and also sets up the aspect checks below, since 6 allows indexes 1
    // and 2 but not 0.
    a.aspects = 6;
    ASSERT_EQ(psx_mod_register_netplay_profile(&a), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&a), 1) << "the same profile again";
    EXPECT_EQ(psx_mod_register_netplay_profile(&b), 0) << "a second profile";
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0) << "4:3 is not in aspects 6";
    EXPECT_EQ(psx_mod_netplay_set_aspect(3), 0);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    // The preset for `aspects` 6 is 1, so reading 2 proves that the explicit choice replaced it.
    EXPECT_EQ(psx_mod_netplay_aspect(), 2);
}

// The first half fixes the answers given with no profile: the caller's default version, everything
// supported, and the session id passed through unchanged. The second half registers a restrictive
// profile and separates what holds from registration on from what waits for activation.
TEST(ModNetplayProfile, AnswersWithoutAndWithAProfile) {
    Fresh fresh;
    EXPECT_STREQ(psx_mod_netplay_version("dflt"), "dflt");
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 1);
    EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 0);
    EXPECT_EQ(psx_mod_netplay_session_id(77), 77u);
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_is_active(), 0) << "nothing to activate without a profile";
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0);

    // Kept in a variable so that the same function can be registered twice and compared
    // afterwards. Repeating it is accepted, while the separate lambda further down is a different
    // function and is refused.
    auto vanilla = [](const void*, void*, double, double) { return 7; };
    EXPECT_EQ(psx_mod_register_vanilla_host_profiles(nullptr), 0);
    EXPECT_EQ(psx_mod_register_vanilla_host_profiles(vanilla), 1);
    EXPECT_EQ(psx_mod_register_vanilla_host_profiles(vanilla), 1);
    EXPECT_EQ(psx_mod_register_vanilla_host_profiles([](const void*, void*, double, double) { return 8; }), 0);
    EXPECT_EQ(psx_mod_netplay_host_profiles(), static_cast<DAZOvoHostProfilesFn>(vanilla));

    // Static storage lets the captureless digest lambda reach the counter; capturing a local would
    // stop it converting to a plain function pointer.
    static uint32_t digest_calls = 0;
    DAZOvoNetplayProfile p = base_profile();
    p.rollback = 0;
    p.savestates = 0;
    p.texture_banks = 1;
    p.state_digest = [] { return ++digest_calls, 0xABCD1234u; };
    p.loading_package = "l", p.loading_feature = "lf", p.loading_plugin = "lp";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_host_profiles(), nullptr) << "a registered profile answers its own (null) function";
    EXPECT_STREQ(psx_mod_netplay_version("dflt"), "np-3");
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1) << "only an active profile forbids save states";
    // The digest function is set but the profile is not active yet, so it is reported as absent
    // and the value is 0. The count of exactly 1 further down confirms that neither of these two
    // queries ran it.
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 0);
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0u);
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_has_state_digest(), 1);
    EXPECT_EQ(psx_mod_netplay_state_digest(), 0xABCD1234u);
    EXPECT_EQ(digest_calls, 1u);
    EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 1);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
    EXPECT_EQ(psx_mod_netplay_loading_feature("l", "lf"), 1);
    // Package and feature must both match, so the right package with another feature is not
    // enough.
    EXPECT_EQ(psx_mod_netplay_loading_feature("l", "other"), 0);
    EXPECT_EQ(psx_mod_netplay_loading_feature(nullptr, "lf"), 0);

    // The configuration reads the profile: no rollback means lockstep whatever PSX_NET_MODE says.
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    // Mode 1 is written by hand so that the 0 read afterwards must come from
    // `psx_netplay_apply_env`. The profile registered above, with `rollback` 0, is still in place
    // at this point.
    cfg.mode = 1;
    psx_netplay_apply_env(&cfg);
    EXPECT_EQ(cfg.mode, 0);
}

// The options identity is accepted just when the registered profile has settings or loading. An
// empty text is the exception: it clears the value and is accepted even with no profile.
TEST(ModNetplayProfile, OptionsIdentityTakesSixtyFourHexDigitsAndStoresLowerCase) {
    Fresh fresh;
    const std::string upper(64, 'A'), lower(64, 'a');
    EXPECT_EQ(psx_mod_netplay_set_options_identity(upper.c_str()), 0) << "no profile with settings or loading";
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
    DAZOvoNetplayProfile plain = base_profile();
    ASSERT_EQ(psx_mod_register_netplay_profile(&plain), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(upper.c_str()), 0) << "the profile has neither";
    // The plain profile has to go first, because registering a different one on top of it would be
    // refused.
    mod_netplay_reset_for_tests();
    DAZOvoNetplayProfile p = base_profile();
    p.settings_package = "s", p.settings_feature = "f";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(nullptr), 0);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(upper.c_str()), 1);
    EXPECT_EQ(std::string(CorvantixV4::mod_netplay_options_identity()), lower);
    EXPECT_EQ(psx_mod_netplay_set_options_identity(std::string(63, 'b').c_str()), 0);
    // Length alone does not decide: this text has 64 characters, but "g" is not a hex digit.
    EXPECT_EQ(psx_mod_netplay_set_options_identity((std::string(63, 'b') + "g").c_str()), 0);
    EXPECT_EQ(std::string(CorvantixV4::mod_netplay_options_identity()), lower) << "a refusal keeps the old one";
    EXPECT_EQ(psx_mod_netplay_set_options_identity(""), 1);
    EXPECT_EQ(std::string(CorvantixV4::mod_netplay_options_identity()), "");
}

TEST(ModNetplayProfile, ContentIdentityAndSessionIdMatchTheOracles) {
    // Room for the 64 hex digits of a SHA-256 and the terminating zero.
    char out[65];
    {
        Fresh fresh;
        // A null output buffer is refused even though the base itself is acceptable.
        EXPECT_EQ(psx_mod_netplay_content_identity("", nullptr), 0);
        const std::string upper = "ABCDEF" + std::string(58, '1');
        ASSERT_EQ(psx_mod_netplay_content_identity(upper.c_str(), out), 1);
        EXPECT_EQ(std::string(out), "abcdef" + std::string(58, '1')) << "without a profile the base, lower-cased";
        // A null base counts as an empty one, and the call still succeeds and writes an empty
        // text.
        ASSERT_EQ(psx_mod_netplay_content_identity(nullptr, out), 1);
        EXPECT_STREQ(out, "");
        EXPECT_EQ(psx_mod_netplay_content_identity("xyz", out), 0);
    }
    // Already lower case and exactly 64 digits, so the oracle can hash this text as it stands.
    const std::string base = std::string(32, 'c') + std::string(32, '9');
    const std::string options = std::string(64, 'e');
    struct Case {
        const char* what;
        void (*edit)(DAZOvoNetplayProfile&);
        int aspect;
        int loading;
        bool with_options;
    };
    static const Case cases[] = {
        {"plain 4:3", [](DAZOvoNetplayProfile&) {}, 0, 0, false},
        {"wide with renderer",
         [](DAZOvoNetplayProfile& p) { p.aspects = 3, p.renderer_plugin = "title.wide", p.identity_flag = 5; }, 1, 0,
         false},
        {"settings with options identity",
         [](DAZOvoNetplayProfile& p) {
             p.aspects = 7, p.renderer_plugin = "title.wide", p.settings_package = "title.settings";
             p.settings_feature = "rules", p.settings_option = "hud", p.settings_value = "wide", p.texture_banks = 1;
         },
         2, 0, true},
        {"settings with null option texts",
         [](DAZOvoNetplayProfile& p) { p.settings_package = "title.settings", p.settings_feature = "rules"; }, 0, 0,
         true},
        {"loading on",
         [](DAZOvoNetplayProfile& p) {
             // With `aspects` 0 the aspect byte must stay 0 and the session id must skip the
             // aspect step, while the loading mode 1 reaches both results.
             p.aspects = 0, p.loading_package = "title.load", p.loading_feature = "resident";
             p.loading_plugin = "title.loader";
         },
         0, 1, true},
    };
    for (const Case& c : cases) {
        Fresh fresh;
        DAZOvoNetplayProfile p = base_profile();
        c.edit(p);
        ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1) << c.what;
        // Aspect 0 needs no call, since it is already the preset for each case that asks for it.
        if (c.aspect) {
            ASSERT_EQ(psx_mod_netplay_set_aspect(c.aspect), 1) << c.what;
        }
        psx_mod_netplay_set_loading(c.loading);
        if (c.with_options) {
            ASSERT_EQ(psx_mod_netplay_set_options_identity(options.c_str()), 1) << c.what;
        }
        // The identity is read last because it depends on the aspect, loading mode and options
        // identity chosen above.
        ASSERT_EQ(psx_mod_netplay_content_identity(base.c_str(), out), 1) << c.what;
        EXPECT_EQ(std::string(out), oracle_identity(p, base, c.aspect, c.loading, c.with_options ? options : ""))
            << c.what;
        // FNV-1a 32 over the version, then the aspect (when aspects is set) and the loading mode
        // (when a loading plugin is given) folded in.
        std::string fnv = "h = 0x811C9DC5\nfor b in b'" + std::string(p.version) +
                          "': h = ((h ^ b) * 16777619) & 0xFFFFFFFF\n";
        // The step counts even for aspect 0: the xor changes nothing, but the multiplication still
        // does. A profile with `aspects` 1 at 4:3 thus gets another id than one with `aspects` 0.
        if (p.aspects) fnv += "h = ((h ^ " + std::to_string(c.aspect) + ") * 16777619) & 0xFFFFFFFF\n";
        if (p.loading_plugin) fnv += "h = ((h ^ " + std::to_string(c.loading) + ") * 16777619) & 0xFFFFFFFF\n";
        // The caller's number is xored with the finished hash. Python prints it in decimal, which
        // is why the other side goes through `to_string`.
        fnv += "print(0x12345678 ^ h)\n";
        EXPECT_EQ(std::to_string(psx_mod_netplay_session_id(0x12345678u)), python(fnv)) << c.what;
    }

    // Profiles that differ only in identity_flag: different identities, the same session id.
    std::string first;
    uint32_t first_id = 0;
    // Two rounds with fresh registries, since both profiles could not be registered at once. The
    // first round stores its results and the second compares against them.
    for (int flag : {0, 1}) {
        Fresh fresh;
        DAZOvoNetplayProfile p = base_profile();
        p.identity_flag = flag;
        ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
        ASSERT_EQ(psx_mod_netplay_content_identity("", out), 1);
        if (flag == 0) {
            first = out;
            first_id = psx_mod_netplay_session_id(9);
        } else {
            EXPECT_NE(std::string(out), first);
            EXPECT_EQ(psx_mod_netplay_session_id(9), first_id);
        }
    }
    // With aspects 0 the chosen aspect does not reach the session id.
    Fresh fresh;
    DAZOvoNetplayProfile p = base_profile();
    p.aspects = 0;
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // Xor with 0 leaves the hash itself, so the printed number is just FNV-1a over "np-3" with no
    // aspect or loading step.
    EXPECT_EQ(psx_mod_netplay_session_id(0),
              std::stoul(python("h = 0x811C9DC5\nfor b in b'np-3': h = ((h ^ b) * 16777619) & 0xFFFFFFFF\nprint(h)")));
}

}  // namespace
