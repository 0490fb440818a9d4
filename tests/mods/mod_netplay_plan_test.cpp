// Netplay plans over a mods root made at test time, with a match-caps double standing in for the
// lobby (which this edition does not have: its caps always read as not valid): feature lists, the
// own-view list, the LAN and clear paths, a host offer naming an unknown feature or resolving to
// another fingerprint, an unverified LAN resource, and the title plan with its trusted-settings
// fingerprint checked against python's hashlib.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "mods/mod_launcher_provider.h"
#include "mods/mod_netplay.h"
#include "mods/mod_plan_memory.h"
#include "mods/mod_plugin_registry.h"
#include "mods/mod_runtime_netplay.h"
#include "mods/mod_runtime_session.h"
#include "mods/mod_runtime_state.h"
#include "mods/lobby_match_caps.h"
#include "netplay/netplay_glue.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

// The one offer the double hands out. The runtime gets its address, so a later call to offer()
// takes effect without setting the source again.
PsxLobbyMatchCaps g_caps;
const PsxLobbyMatchCaps* caps_double() { return &g_caps; }

// The array length is deduced, so passing a plain pointer does not compile. Longer text is cut to
// N - 1 characters and is still terminated.
template <size_t N>
void put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// Replaces the previous offer completely. Each entry is package, version and feature list, and
// clearing the struct first sets entry_count to 0, so the entries fill from the start and unset
// fields read as empty.
void offer(const std::string& fingerprint, std::initializer_list<std::array<std::string, 3>> entries) {
    std::memset(&g_caps, 0, sizeof g_caps);
    g_caps.valid = 1;
    put(g_caps.fingerprint, fingerprint);
    for (const auto& e : entries) {
        PsxLobbyMatchCapsEntry& out = g_caps.entries[g_caps.entry_count++];
        put(out.package, e[0]);
        put(out.version, e[1]);
        put(out.features, e[2]);
    }
}

// The id doubles as the display name, so expected messages read the same whichever of the two they
// use. The target must stay "GAME", the game id the runtime is initialized with.
std::string manifest(const std::string& id, const std::string& body) {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
           "\"\n\n[[target]]\ngame_id = \"GAME\"\n\n" + body;
}

// Features are off unless asked for. The tests rely on `a` of alpha being the one feature that
// starts enabled.
std::string feature(const std::string& id, bool on = false) {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + "\"\ndefault_enabled = " + (on ? "true" : "false") +
           "\n\n";
}

// Options are integers from 0 to 9, so the values used in the offers have to stay in that range.
std::string option(const std::string& feat, const std::string& id, const std::string& def) {
    return "[[option]]\nfeature = \"" + feat + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = " + def + "\n\n";
}

// Plugins have to be registered for their ids to be used in a plan, but these tests examine plans
// and not what a plugin does.
void noop() {}

// A mods root with: alpha (features a and b, b with options level and tint), view (a local-view
// plugin feature) and res (a feature carrying a resource without a SHA-256), plus a disc file.
struct Root {
    // Declared first because the two paths below are built from it. Members are initialized in
    // order of declaration.
    cvx_test::TempDir dir;
    fs::path mods = dir / "mods";
    fs::path disc = dir / "game.bin";

    // Packages are on disk and plugins are registered before the runtime is initialized, and state
    // left by an earlier test is reset first. Tests can therefore start from the manifest
    // defaults.
    Root() {
        for (const char* p : {"alpha", "view", "res", "title.settings", "title.load"})
            fs::create_directories(mods / "installed" / p / "1.0.0");
        cvx_test::write_text(mods / "installed/alpha/1.0.0/manifest.toml",
                             manifest("alpha", feature("a", true) + feature("b") + option("b", "level", "1") +
                                                   option("b", "tint", "2")));
        cvx_test::write_text(mods / "installed/view/1.0.0/manifest.toml",
                             manifest("view", feature("hud") +
                                                  "[[plugin]]\nfeature = \"hud\"\nid = \"test.np.view\"\nnetplay = "
                                                  "\"local_view\"\n"));
        // The resource has a default file but declares no size or digest. That is enough offline
        // and not enough for netplay, which the LAN test depends on.
        cvx_test::write_text(mods / "installed/res/1.0.0/data.bin", "payload");
        cvx_test::write_text(mods / "installed/res/1.0.0/manifest.toml",
                             manifest("res", feature("data") +
                                                 "[[resource]]\nfeature = \"data\"\nid = \"blob\"\nlabel = \"Blob\"\n"
                                                 "format = \"file\"\ndefault = \"data.bin\"\n"));
        cvx_test::write_text(mods / "installed/title.settings/1.0.0/manifest.toml",
                             manifest("title.settings", feature("rules") + option("rules", "speed", "3") +
                                                            option("rules", "hud", "0")));
        cvx_test::write_text(mods / "installed/title.load/1.0.0/manifest.toml",
                             manifest("title.load", feature("resident") +
                                                        "[[plugin]]\nfeature = \"resident\"\nid = \"title.loader\"\n"));
        cvx_test::write_text(disc, std::string(4096, 'D'));
        mod_register_vblank_plugin("title.loader", noop);
        mod_register_vblank_plugin("test.np.view", noop);
        // No manifest mentions this plugin or the next one. They enter a plan when a title profile
        // names them.
        mod_register_vblank_plugin("title.sim", noop);
        mod_register_vblank_plugin("title.wide", noop);
        mod_netplay_reset_for_tests();
        // With everything zero the caps are not valid, so there is no host offer until a test
        // calls offer().
        std::memset(&g_caps, 0, sizeof g_caps);
        mod_runtime_set_match_caps_source(caps_double);
        std::string error;
        EXPECT_TRUE(mod_runtime_initialize(mods, "GAME", 0x80010000, {}, &error)) << error;
    }
    // The runtime is shared by all tests in the process. Ending the session comes first, so that a
    // held manager is put back before the caps source, the negotiation flag and the registered
    // netplay state are reset.
    ~Root() {
        mod_runtime_end_netplay();
        mod_runtime_set_match_caps_source(nullptr);
        mod_runtime_set_netplay_content_negotiation(false);
        mod_netplay_reset_for_tests();
    }
};

// Hashes the text with a separate implementation. It goes through a file so that its newlines need
// no shell quoting, the process id in the name keeps parallel runs apart, and end='' avoids a
// trailing newline in the result.
std::string python_sha256(const std::string& text) {
    std::string out;
    const fs::path f = fs::temp_directory_path() / ("np_text_" + std::to_string(::getpid()));
    cvx_test::write_text(f, text);
    cvx_test::run_command("python3 -c \"import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read())"
                          ".hexdigest(), end='')\" '" + f.string() + "'",
                          &out);
    fs::remove(f);
    return out;
}

// The splitting and matching checks need nothing but text. Applying options needs a real package,
// so the mods root is made halfway through.
TEST(ModNetplayPlan, FeatureListsSplitWantAndApplyOptions) {
    std::string name, options;
    // The cut is at the equals sign. The plus and tilde separators stay in the option text for a
    // later step to split.
    feat_token_split("scanlines=strength~3+tint~warm", &name, &options);
    EXPECT_EQ(name, "scanlines");
    EXPECT_EQ(options, "strength~3+tint~warm");
    feat_token_split("crt", &name, &options);
    EXPECT_EQ(name, "crt");
    EXPECT_EQ(options, "");

    EXPECT_TRUE(feat_csv_wants("", "anything")) << "an empty list wants every feature";
    EXPECT_TRUE(feat_csv_wants("crt,scanlines=strength~3", "scanlines"));
    // Names must match in full: "scan" is a prefix of "scanlines" and is not wanted by this list.
    EXPECT_FALSE(feat_csv_wants("crt,scanlines=strength~3", "scan"));

    Root root;
    ModPackageManager& m = mod_runtime_manager();
    struct Case {
        const char* list;
        bool ok;
        const char* error;
        const char* level;
        const char* tint;
    };
    // In the third row the first token sets level 4 and tint 5, then the second sets level to 6,
    // so 6 and 5 remain. The last two rows are malformed because one has no name before the tilde
    // and the other has no tilde. Their null values skip the value checks.
    const Case cases[] = {
        {"", true, "", "1", "2"},
        {"a=level~9", true, "", "1", "2"},  // tokens of other features are skipped
        {"b=level~4+tint~5,b=level~6", true, "", "6", "5"},  // every token applies, in order
        {"b=~4", false, "alpha/b: malformed option in netplay mod plan", nullptr, nullptr},
        {"b=level4", false, "alpha/b: malformed option in netplay mod plan", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // Each case works on a fresh copy, so it starts from level 1 and tint 2, and the runtime's
        // own manager is left unchanged.
        ModPackageManager work = m;
        std::string error;
        EXPECT_EQ(feat_csv_apply_options(work, "alpha", "b", c.list, &error), c.ok) << c.list;
        EXPECT_EQ(error, c.error) << c.list;
        if (c.level) {
            EXPECT_EQ(work.feature_option_value("alpha", "b", "level"), c.level) << c.list;
            EXPECT_EQ(work.feature_option_value("alpha", "b", "tint"), c.tint) << c.list;
        }
    }
    ModPackageManager work = m;
    std::string error;
    EXPECT_FALSE(feat_csv_apply_options(work, "alpha", "b", "b=nosuch~1", &error));
    EXPECT_FALSE(error.empty()) << "the manager's refusal (or the unsupported-option text)";
}

// The resolution is filled in by hand, so this needs neither packages on disk nor the shared
// runtime.
TEST(ModNetplayPlan, OwnViewFeaturesNeedEveryPluginClassedAndNoContent) {
    ModResolution plan;
    // The plugin id is made from package and feature, so `mixed` appears twice with the same id
    // and differs just in its flag.
    auto plugin = [&](const char* pkg, const char* feat, bool classed) {
        ModResolution::Plugin p;
        p.id = std::string(pkg) + "." + feat;
        p.package = pkg, p.feature = feat, p.local_view = classed;
        plan.plugins.push_back(p);
    };
    // Two features should remain. p/mixed has one plugin that is not classed as local view,
    // p/patched also writes to the game, and q brings a derived disc.
    plugin("p", "hud", true);
    plugin("p", "mixed", true);
    plugin("p", "mixed", false);
    plugin("p", "patched", true);
    plugin("q", "hud", true);
    plugin("r", "zoom", true);
    ModResolution::Write w;
    w.package = "p", w.feature = "patched";
    plan.writes.push_back(w);
    // A derived disc is given with a package and no feature, and that excludes q/hud. A write
    // counts against its own feature, so p/hud stays although p/patched is dropped.
    ModResolution::DerivedDisc d;
    d.package = "q";
    plan.derived_discs.push_back(d);
    EXPECT_EQ(mod_runtime_netplay_view_features(plan), (std::vector<std::string>{"p/hud", "r/zoom"}));
}

// Goes through three ways to commit without a valid host offer: the LAN plan, the launcher's
// commit that clears the plan, and the glue with content negotiation on.
TEST(ModNetplayPlan, WithoutAValidOfferTheLanAndClearPathsRunAndTheSessionGivesTheSelectionsBack) {
    Root root;
    // This is a reference to the live state, so what it shows changes with each commit below.
    RuntimeMods& s = mod_runtime_state();
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(root.disc, &error, true)) << error;
    // Copied out because the committed plan is replaced and cleared later, and this is the value
    // the LAN plans are compared with.
    const std::string own_fp = s.committed.fingerprint;
    ASSERT_EQ(own_fp.size(), 64u);

    // The lobby of this edition: its caps read as not valid, so the host plan takes the LAN path.
    mod_runtime_set_match_caps_source(nullptr);
    ASSERT_TRUE(mod_runtime_commit_for_netplay(root.disc, &error)) << error;
    // The LAN plan is resolved from the player's own selections and the same disc, so the
    // session's fingerprint, the portable one and the offline one all agree.
    EXPECT_EQ(mod_runtime_session_plan_fp(), own_fp);
    EXPECT_EQ(mod_runtime_plan_fingerprint_portable(), own_fp);
    EXPECT_TRUE(mod_runtime_verify_session_plan_fp(&error));
    EXPECT_TRUE(mod_runtime_netplay_offline_manager_held());

    // The player edits nothing during the session; ending it restores the held manager.
    ASSERT_TRUE(mod_runtime_manager().set_feature_enabled("alpha", "b", true, &error)) << error;
    // The change to `b` was made on the manager used during the session. Putting the held one back
    // discards it, so `b` is off again afterwards.
    mod_runtime_end_netplay();
    EXPECT_FALSE(mod_runtime_netplay_offline_manager_held());
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_FALSE(mod_runtime_manager().feature_enabled("alpha", "b")) << "the held selections are back";
    EXPECT_TRUE(s.committed.plugins.empty() && s.committed.fingerprint.empty()) << "cleared until the next commit";
    // Ending the session empties the committed plan but keeps a good last resolution. A new commit
    // is needed before there is a plan to run, which is why one follows.
    EXPECT_TRUE(s.last_resolution.ok);

    // The launcher's netplay commit without content negotiation clears the plan.
    ASSERT_TRUE(mod_runtime_commit(root.disc, &error, true)) << error;
    // The launcher reaches the runtime through a table of C functions, and each call takes the
    // table's own `user` pointer. A result of 1 means success.
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    ASSERT_NE(t->commit_netplay, nullptr);
    ASSERT_EQ(t->commit_netplay(t->user, root.disc.string().c_str()), 1) << t->error(t->user);
    // A cleared plan counts as installed although it is not marked ok and has no fingerprint. Code
    // that asks whether mods are in force has to look at more than plan_installed.
    EXPECT_TRUE(s.plan_installed);
    EXPECT_FALSE(s.committed.ok);
    EXPECT_TRUE(s.committed.fingerprint.empty());

    // The host's glue with negotiation on and the lobby's caps not valid: the direct LAN plan.
    mod_runtime_set_netplay_content_negotiation(true);
    // The negotiation flag is what separates this from the launcher commit above: the selections
    // are now carried into the session and not cleared. The destructor of Root turns the flag off
    // again.
    ASSERT_TRUE(netplay_commit_mods(root.disc.string().c_str(), 1920, 1080, &error)) << error;
    EXPECT_EQ(mod_runtime_session_plan_fp(), own_fp);
}

// The refused offers run one after another on the same runtime. Each has to leave it as it was, or
// the next expectation would not hold.
TEST(ModNetplayPlan, HostOffersThatDoNotFitFailAndLeaveThePlayersPlan) {
    Root root;
    RuntimeMods& s = mod_runtime_state();
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(root.disc, &error, true)) << error;
    const std::string own_fp = s.committed.fingerprint;
    const auto own_selections = mod_runtime_manager().selections;

    // The fingerprint has a valid length but cannot match, yet the error is about the feature.
    // Names are therefore checked before fingerprints are compared.
    offer(std::string(64, 'f'), {{"alpha", "1.0.0", "a,nosuch"}});
    EXPECT_FALSE(mod_runtime_commit_for_netplay(root.disc, &error));
    EXPECT_EQ(error, "alpha: unknown netplay feature nosuch");
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_EQ(s.committed.fingerprint, own_fp);

    offer(std::string(64, 'f'), {{"ghost", "1.0.0", ""}});
    EXPECT_FALSE(mod_runtime_commit_for_netplay(root.disc, &error));
    EXPECT_EQ(error, "package version is not installed") << "the manager's own refusal text";

    // A missing fingerprint is an error of its own, so an offer cannot skip the comparison by
    // leaving it empty.
    offer("", {{"alpha", "1.0.0", "a"}});
    EXPECT_FALSE(mod_runtime_commit_for_netplay(root.disc, &error));
    EXPECT_EQ(error, "Netplay mod plan is missing its fingerprint.");

    // A fitting offer that resolves to another plan here than at the host.
    offer(std::string(64, 'f'), {{"alpha", "1.0.0", "a,b=level~7"}});
    // This offer can be applied, so the refusal comes after it has been resolved here. The
    // player's selections and committed plan must come through that trial unchanged.
    EXPECT_FALSE(mod_runtime_commit_for_netplay(root.disc, &error));
    // Of each 64-digit fingerprint the message shows the first 16. The search from position 0
    // makes this a prefix test that stops before the local value.
    EXPECT_EQ(error.rfind("this machine resolves the session's mods differently from the host (host ffffffffffffffff, here ",
                          0),
              0u)
        << error;
    // The local digits are not known in advance, so the total length is compared with that of a
    // text holding 16 digits in their place.
    EXPECT_EQ(error.size(), std::string("this machine resolves the session's mods differently from the host (host "
                                        "ffffffffffffffff, here 0123456789abcdef)")
                                .size());
    EXPECT_EQ(s.committed.fingerprint, own_fp) << "the previous plan stays";
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_FALSE(mod_runtime_manager().feature_enabled("alpha", "b")) << "the player's selections stay";
    EXPECT_EQ(mod_runtime_manager().selections.size(), own_selections.size());

    // The same offer with the fingerprint this machine resolves: committed, options applied.
    ModPackageManager expect = mod_runtime_manager();
    ASSERT_TRUE(expect.set_feature_enabled("alpha", "b", true, &error));
    ASSERT_TRUE(expect.set_feature_option("alpha", "b", "level", "7", &error));
    // The offer lists alpha alone, so features of the other packages have to be off in the
    // expected plan. Leaving one on could change the fingerprint.
    for (const char* other : {"view", "res", "title.settings", "title.load"}) {
        // The pointer is used without a check because Root installs all four packages.
        const ModPackage* p = expect.selected_package(other);
        for (const ModFeature& f : p->feature) expect.set_feature_enabled(other, f.id, false, nullptr);
    }
    // The disc digests are the ones the first commit stored. With other digests the result need
    // not match what the runtime resolves for the same disc.
    const std::string fp = expect.resolve("GAME", s.stock_disc_sha256, s.disc_digest, false).fingerprint;
    offer(fp, {{"alpha", "1.0.0", "a,b=level~7"}});
    ASSERT_TRUE(mod_runtime_commit_for_netplay(root.disc, &error)) << error;
    EXPECT_EQ(s.committed.fingerprint, fp);
    EXPECT_EQ(mod_runtime_manager().feature_option_value("alpha", "b", "level"), "7");
    EXPECT_TRUE(mod_runtime_netplay_offline_manager_held());
    mod_runtime_end_netplay();
    // Both the switched feature and the option value return to the player's own, so the session's
    // level of 7 does not leak into later offline play.
    EXPECT_FALSE(mod_runtime_manager().feature_enabled("alpha", "b"));
    EXPECT_EQ(mod_runtime_manager().feature_option_value("alpha", "b", "level"), "1");
}

// The resource passes an ordinary commit but cannot be compared between two machines without a
// declared size and digest, so a netplay plan has to refuse it.
TEST(ModNetplayPlan, LanPlanWithAnUnverifiedResourceFailsInTheInstall) {
    Root root;
    RuntimeMods& s = mod_runtime_state();
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(root.disc, &error, true)) << error;
    const std::string own_fp = s.committed.fingerprint;
    ASSERT_TRUE(mod_runtime_manager().set_feature_enabled("res", "data", true, &error)) << error;
    const auto selections = mod_runtime_manager().selections;
    EXPECT_EQ(mod_runtime_plan_fingerprint_portable(), "") << "an unverified resource has no portable fingerprint";

    EXPECT_FALSE(mod_runtime_commit_for_direct_netplay(root.disc, &error));
    EXPECT_EQ(error, "res/data: netplay requires a verified size and SHA-256 for resource blob");
    EXPECT_EQ(s.committed.fingerprint, own_fp);
    // The refusal does not switch off the feature that caused it. It also leaves no held manager
    // and no session fingerprint, so there is no session to end.
    EXPECT_TRUE(mod_runtime_manager().feature_enabled("res", "data"));
    EXPECT_EQ(mod_runtime_manager().selections.size(), selections.size());
    EXPECT_FALSE(mod_runtime_netplay_offline_manager_held());
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");

    // A session that requires a fingerprint fails verification with the base text only.
    mod_runtime_set_session_plan_fp(std::string(64, 'a'));
    // `res/data` is still enabled, so there is still no portable fingerprint to set against the
    // required one. The text therefore lacks the host and local digits seen in the offer test.
    EXPECT_FALSE(mod_runtime_verify_session_plan_fp(&error));
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host");
    mod_runtime_set_session_plan_fp("");
}

// An own-view commit filters the plan it builds and not the selections it reads, which is why
// alpha's `a` is still enabled afterwards.
TEST(ModNetplayPlan, OwnViewSessionKeepsOnlyViewFeatures) {
    Root root;
    RuntimeMods& s = mod_runtime_state();
    std::string error;
    // `hud` is off by default and has to be switched on before it can appear in the plan.
    ASSERT_TRUE(mod_runtime_manager().set_feature_enabled("view", "hud", true, &error)) << error;
    ASSERT_TRUE(mod_runtime_commit_netplay_view(root.disc, &error)) << error;
    EXPECT_TRUE(s.netplay_plan);
    ASSERT_EQ(s.committed.plugins.size(), 1u);
    EXPECT_EQ(s.committed.plugins[0].id, "test.np.view");
    EXPECT_TRUE(mod_runtime_manager().feature_enabled("alpha", "a")) << "the selections are unchanged";

    // Under a host plan only host-only features would be kept: none here, so the plan is cleared.
    offer(std::string(64, 'f'), {});
    // Nothing resolved here could match this fingerprint, yet the commit succeeds. With an
    // own-view plan in force the cleared plan is not held against it.
    ASSERT_TRUE(mod_runtime_commit_for_netplay(root.disc, &error)) << error;
    EXPECT_TRUE(s.committed.plugins.empty());
}

// The first part computes the settings fingerprint directly, including its refusals. The second
// commits through the runtime with a wrong and then a right fingerprint and follows the active
// profile to the end of the session.
TEST(ModNetplayPlan, TitlePlanCarriesTheTrustedSettingsAndActivatesTheProfile) {
    Root root;
    RuntimeMods& s = mod_runtime_state();
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(root.disc, &error, true)) << error;  // an ordinary commit ends any own-view plan
    // The braces zero the whole struct, so the loading fields stay null and this title uses
    // settings without a loading plan.
    DAZOvoNetplayProfile p{};
    p.package = "title.sim";
    p.version = "np-7";
    p.rollback = 1;
    p.aspects = 3;
    // This plugin joins the plan when the option named below has the value "5". The manifest
    // default is 0, so the offer has to ask for it.
    p.renderer_plugin = "title.wide";
    p.settings_package = "title.settings";
    p.settings_feature = "rules";
    p.settings_option = "hud";
    p.settings_value = "5";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);

    // Both the offer and the output are null, so the missing offer has to be reported before the
    // output is written.
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(nullptr, nullptr, &error));
    EXPECT_EQ(error, "Title netplay settings offer is missing");
    offer("", {{"title.settings", "1.0.0", "rules=speed~8+hud~5"}});
    std::string fp;
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&g_caps, &fp, &error)) << error;
    // The hashed text is a tag line, then package, version and feature on their own lines, then
    // the options as id=value sorted by id. `hud` comes before `speed` although the offer lists
    // them the other way round.
    EXPECT_EQ(fp, python_sha256("psx-trusted-settings-v1\ntitle.settings\n1.0.0\nrules\nhud=5\nspeed=8\n"));
    offer("", {{"title.settings", "1.0.0", "rules=hud~5+speed~8"}});
    std::string again;
    ASSERT_TRUE(mod_runtime_netplay_settings_fingerprint(&g_caps, &again, &error)) << error;
    EXPECT_EQ(again, fp) << "the order options were set in does not matter";
    // The package is the declared one but the version is not the installed one, and that alone is
    // enough for a refusal.
    offer("", {{"title.settings", "2.0.0", "rules"}});
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(&g_caps, &again, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings package");
    offer("", {{"title.settings", "1.0.0", "rules,other"}});
    EXPECT_FALSE(mod_runtime_netplay_settings_fingerprint(&g_caps, &again, &error));
    EXPECT_EQ(error, "Title netplay profile accepts only its declared settings feature");

    // The host offered other settings: refused, and the runtime stays cleared.
    offer(std::string(64, '0'), {{"title.settings", "1.0.0", "rules=speed~8+hud~5"}});
    EXPECT_FALSE(mod_runtime_commit_netplay(root.disc, &error));
    EXPECT_EQ(error, "Title netplay settings fingerprint does not match the host offer");
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);

    // The same settings as before, now with the fingerprint computed above, so the fingerprint is
    // the one thing that decides between refusal and success.
    offer(fp, {{"title.settings", "1.0.0", "rules=speed~8+hud~5"}});
    ASSERT_TRUE(netplay_commit_mods(root.disc.string().c_str(), 640, 480, &error)) << error;
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    EXPECT_EQ(psx_mod_netplay_aspect(), 0) << "valid caps without a size give 4:3";
    EXPECT_EQ(std::string(mod_netplay_options_identity()), fp);
    char identity[65];
    // The buffer of 65 holds 64 hex digits and the terminator.
    ASSERT_EQ(psx_mod_netplay_content_identity("", identity), 1);
    EXPECT_TRUE(s.committed.ok);
    // The committed fingerprint is the content identity. The settings fingerprint is kept
    // separately, as the options identity checked above.
    EXPECT_EQ(s.committed.fingerprint, identity);
    ASSERT_EQ(s.committed.plugins.size(), 2u) << "hud 5 asks for the renderer plugin";
    EXPECT_EQ(s.committed.plugins[0].id, "title.sim");
    // The simulation plugin is listed under the settings package, yet snapshots count as active
    // for title.sim. Do not use a plugin's package field to decide which package takes snapshots.
    EXPECT_EQ(s.committed.plugins[0].package, "title.settings");
    EXPECT_EQ(s.committed.plugins[1].id, "title.wide");
    // A title with settings alone sets no session fingerprint. The loading plan in the next test
    // does, and there it equals the options identity.
    EXPECT_EQ(mod_runtime_session_plan_fp(), "");
    EXPECT_EQ(mod_runtime_snapshot_package_active("title.sim"), 1) << "only the title's package snapshots";
    EXPECT_EQ(mod_runtime_snapshot_package_active("title.settings"), 0);

    // Ending the session clears the title plan; the profile is no longer active.
    mod_runtime_end_netplay();
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
    EXPECT_EQ(std::string(mod_netplay_options_identity()), "");
}

// The profile here has loading fields and no settings, so the runtime needs a manager of its own
// for the session and has to hold the player's until it ends.
TEST(ModNetplayPlan, TitleLoadingPlanSwapsInItsOwnSelectionsUntilTheSessionEnds) {
    Root root;
    RuntimeMods& s = mod_runtime_state();
    std::string error;
    ASSERT_TRUE(mod_runtime_commit(root.disc, &error, true)) << error;
    ASSERT_TRUE(mod_runtime_manager().set_feature_enabled("title.load", "resident", true, &error)) << error;
    DAZOvoNetplayProfile p{};
    p.package = "title.sim";
    p.version = "np-2";
    // The loading plugin is the one title.load's manifest declares for `resident`, so package,
    // feature and plugin have to be changed together.
    p.loading_package = "title.load", p.loading_feature = "resident", p.loading_plugin = "title.loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);

    // Root left the caps not valid and no offer has been made, so the registered profile alone
    // turns this call into a title plan.
    ASSERT_TRUE(mod_runtime_commit_for_netplay(root.disc, &error)) << error;  // the title plan instead
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    EXPECT_EQ(psx_mod_netplay_loading(), 1);
    ASSERT_EQ(s.committed.plugins.size(), 2u);
    EXPECT_EQ(s.committed.plugins[0].id, "title.loader") << "the loading plugin stays ahead";
    EXPECT_EQ(s.committed.plugins[1].id, "title.sim");
    ASSERT_EQ(mod_runtime_session_plan_fp().size(), 64u);
    EXPECT_EQ(std::string(mod_netplay_options_identity()), mod_runtime_session_plan_fp());
    // `a` is on by default for the player, so reading it as off shows that the session runs on
    // other selections.
    EXPECT_FALSE(mod_runtime_manager().feature_enabled("alpha", "a")) << "the session's own selections";
    EXPECT_TRUE(mod_runtime_netplay_offline_manager_held());
    // Computing the fingerprint again from the disc must give the value the session agreed on,
    // otherwise a later verification would fail.
    EXPECT_EQ(mod_runtime_plan_fingerprint_portable(root.disc, nullptr), mod_runtime_session_plan_fp());

    mod_runtime_end_netplay();
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
    EXPECT_EQ(psx_mod_netplay_loading(), 0);
    EXPECT_TRUE(mod_runtime_manager().feature_enabled("alpha", "a")) << "the player's selections are back";
    EXPECT_FALSE(mod_runtime_netplay_offline_manager_held());

    // The profile is still registered after the session ended. Its loading plan accepts its own
    // package, so an offer that lists alpha is refused however valid it is.
    offer(std::string(64, '1'), {{"alpha", "1.0.0", "a"}});
    EXPECT_FALSE(mod_runtime_commit_netplay(root.disc, &error));
    EXPECT_EQ(error, "Unsupported mod in the title netplay loading plan");
    EXPECT_TRUE(s.committed.plugins.empty()) << "a failing title plan leaves the runtime cleared";
}

// The profile names alpha's `b` as its loading feature, which shows that the list follows the
// profile and not a fixed package.
TEST(ModNetplayPlan, LobbyViewListsOnlyTheTitlesLoadingFeature) {
    Root root;
    TessilLauncherCModProvider* t = mod_runtime_launcher_provider();
    // Counted before the profile exists, so the next count shows that registering one does not
    // change the list by itself.
    const int all = t->feature_count(t->user);
    DAZOvoNetplayProfile p{};
    p.package = "title.sim";
    p.version = "np-1";
    p.loading_package = "alpha", p.loading_feature = "b", p.loading_plugin = "title.loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(t->feature_count(t->user), all) << "outside the lobby view every feature is listed";
    mod_runtime_set_netplay_lobby_view(true);
    // This has to hold before index 0 is read below.
    ASSERT_EQ(t->feature_count(t->user), 1);
    TessilLauncherCModFeature f;
    ASSERT_EQ(t->feature_get(t->user, 0, &f), 1);
    EXPECT_STREQ(f.package_id, "alpha");
    EXPECT_STREQ(f.id, "b");
    // The destructor of Root does not reset this flag, so the test clears it here to keep later
    // lists complete.
    mod_runtime_set_netplay_lobby_view(false);
}

}  // namespace
