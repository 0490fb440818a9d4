// Selection rules, queries, setters and version removal over small in-memory catalogs: what the
// player switches, what is in effect, and what the store refuses with which message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_package_manager.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;
using cvx_test::TempDir;

// `on` is the default used while the player has made no choice. Without a name, messages show the
// id, as with "Z" below.
ModFeature feature(const std::string& id, bool on = false, const std::string& name = "") {
    ModFeature f;
    f.id = id;
    f.name = name;
    f.default_enabled = on;
    return f;
}

ModOption integer(const std::string& feature, const std::string& id, const std::string& label, const char* def) {
    ModOption o;
    o.feature = feature;
    o.id = id;
    o.label = label;
    o.type = ModOptionType::integer;
    o.default_value = def;
    // The range behind the "invalid option value" refusal of "11" further down. The default is
    // text, as all stored values are.
    o.min = 0;
    o.max = 10;
    return o;
}

ModOption choice(const std::string& feature, const std::string& id, const char* def) {
    ModOption o;
    o.feature = feature;
    o.id = id;
    // The label and the first half of each pair end up in messages: the refusal reads "Mode =
    // fast", not "Fast".
    o.label = "Mode";
    o.type = ModOptionType::choice;
    o.default_value = def;
    o.choice = {{"slow", "Slow"}, {"fast", "Fast"}};
    return o;
}

// With `option` left empty the rule asks only that the other feature is on; with it, the option
// must also have exactly `value`.
ModConstraint needs(const std::string& owner, const std::string& required, const std::string& option = "",
                       const std::string& value = "") {
    ModConstraint c;
    c.feature = owner;
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = required;
    c.requires_option = option;
    c.requires_value = value;
    return c;
}

// A: requires B with mode = fast. N: lo <= hi. X and Y require each other. Z requires a
// feature that does not exist.
ModPackage rules_package() {
    ModPackage p;
    p.id = "feat.pkg";
    p.version = "1.0.0";
    // Only N is on by default, so under an empty selection its ordering rule is the one that
    // counts. "Bee" differs from the id B to show that messages prefer the name.
    p.feature = {feature("A"), feature("B", false, "Bee"), feature("N", true), feature("X"), feature("Y"),
                 feature("Z")};
    p.option = {choice("B", "mode", "slow"), integer("N", "lo", "Lo", "1"), integer("N", "hi", "Hi", "5")};
    // Keeps the default kind, which compares the listed options in order: the first must be less
    // than or equal to the second. The defaults 1 and 5 satisfy it.
    ModConstraint order;
    order.feature = "N";
    order.options = {"lo", "hi"};
    p.constraint = {needs("A", "B", "mode", "fast"), order, needs("X", "Y"), needs("Y", "X"),
                    needs("Z", "missing")};
    return p;
}

// A package with one legacy feature. It is switched and configured through the package-level
// calls, and the feature-level setters refuse it, while the feature-level queries still answer for
// it.
ModPackage legacy_package(const std::string& id, const std::string& version) {
    ModPackage p;
    p.id = id;
    p.version = version;
    ModFeature f = feature("legacy");
    f.legacy = true;
    p.feature = {f};
    p.option = {integer("legacy", "speed", "Speed", "2")};
    return p;
}

// Writes straight into the catalog without any files. Adding the same id and version again
// replaces the earlier package.
void add(ModPackageManager& m, ModPackage p) {
    const std::string id = p.id, v = p.version;
    m.catalog[id][v] = std::move(p);
}

TEST(ModSelectionRules, VersionPatterns) {
    const struct {
        const char* version;
        const char* pattern;
        bool ok;
    } cases[] = {
        {"1.9.0", "^1.2.0", true},    {"2.0.0", "^1.2.0", false},  {"1.1.9", "^1.2.0", false},
        {"1.2.0", "1.2.0", true},     {"1.2.1", "1.2.0", false},   {"0.0.1", "", true},
        {"anything", "*", true},      {"1.10.0", ">=1.9.0", true}, {"1.0.0", ">1.0.0", false},
        {"1.0.1", ">1.0.0", true},    {"1.0.0", "<=1.0.0", true},  {"1.0.0-beta", "<1.0.0", true},
        {"1.0.0", "<1.0.0-beta", false}, {"x.y", "^x.y", false},
    };
    for (const auto& c : cases) EXPECT_EQ(version_satisfies(c.version, c.pattern), c.ok) << c.version << " " << c.pattern;
}

TEST(ModSelectionRules, SwitchingFeaturesDragsRequirementsAndCascades) {
    ModPackageManager m;
    add(m, rules_package());
    std::string error;
    // A's requirement names an option value too, so this one call switches B on and moves its mode
    // from the default "slow" to "fast".
    ASSERT_TRUE(m.set_feature_enabled("feat.pkg", "A", true, &error)) << error;
    EXPECT_TRUE(m.feature_enabled("feat.pkg", "A"));
    EXPECT_TRUE(m.feature_enabled("feat.pkg", "B"));
    EXPECT_EQ(m.feature_option_value("feat.pkg", "B", "mode"), "fast");

    // Turning the required one off (or breaking its option) drops the feature that needed it.
    ASSERT_TRUE(m.set_feature_enabled("feat.pkg", "B", false, &error)) << error;
    EXPECT_FALSE(m.feature_enabled("feat.pkg", "A"));
    ASSERT_TRUE(m.set_feature_enabled("feat.pkg", "A", true, &error));
    // B itself stays on here; only A, which needs "fast", is dropped.
    ASSERT_TRUE(m.set_feature_option("feat.pkg", "B", "mode", "slow", &error)) << error;
    EXPECT_FALSE(m.feature_enabled("feat.pkg", "A"));
    EXPECT_TRUE(m.feature_enabled("feat.pkg", "B"));

    // A cycle ends; both are on.
    ASSERT_TRUE(m.set_feature_enabled("feat.pkg", "X", true, &error)) << error;
    EXPECT_TRUE(m.feature_enabled("feat.pkg", "Y"));

    // Refusals keep the stored selection as it was.
    const ModSelection before = m.selections["feat.pkg"];
    EXPECT_FALSE(m.set_feature_enabled("feat.pkg", "Z", true, &error));
    EXPECT_EQ(error, "Z: has an invalid feature requirement");
    // hi is still at its default of 5, so lo = 9 breaks the order. The setter refuses the value
    // instead of switching N off, and lo keeps reading as 1.
    EXPECT_FALSE(m.set_feature_option("feat.pkg", "N", "lo", "9", &error));
    EXPECT_EQ(error, "feat.pkg/N: Lo must be less than or equal to Hi");
    EXPECT_EQ(m.feature_option_value("feat.pkg", "N", "lo"), "1");
    EXPECT_EQ(m.selections["feat.pkg"].features.size(), before.features.size());
    EXPECT_FALSE(m.feature_enabled("feat.pkg", "Z"));
}

TEST(ModSelectionRules, ConstraintsUnderASelection) {
    const ModPackage p = rules_package();
    ModSelection s;
    std::string failing, error;
    // Nothing is stored, so the defaults decide: N is on with 1 <= 5, and the rules of the
    // features that are off are not looked at, even Z's impossible one.
    EXPECT_TRUE(package_constraints_satisfied(p, s, &failing, &error));
    s.features["N"].values["lo"] = "05";  // a leading zero is not an integer
    EXPECT_FALSE(package_constraints_satisfied(p, s, &failing, &error));
    EXPECT_EQ(failing, "N");
    EXPECT_EQ(error, "constraint references a non-integer value");
    // `enabled_set` says that the player made a choice, and `enabled` holds it. Setting only the
    // first therefore means explicitly off, which overrides N's default of on. The bad "05" stays
    // stored but no longer matters.
    s.features["N"].enabled_set = true;  // off: its constraints hold whatever the values
    EXPECT_TRUE(package_constraints_satisfied(p, s, &failing, &error));
    s.features["A"].enabled = s.features["A"].enabled_set = true;
    EXPECT_FALSE(package_constraints_satisfied(p, s, &failing, &error));
    EXPECT_EQ(error, "requires Bee to be enabled");
    // B is now on but its mode is still the default "slow", so the check moves on from the feature
    // to the option.
    s.features["B"].enabled = s.features["B"].enabled_set = true;
    EXPECT_FALSE(package_constraints_satisfied(p, s, &failing, &error));
    EXPECT_EQ(error, "requires Bee Mode = fast");
}

TEST(ModSelectionSetters, RefusalMessages) {
    TempDir tmp;
    std::ofstream(tmp / "file.bin") << "x";
    fs::create_directories(tmp / "folder");
    ModPackageManager m;
    add(m, rules_package());
    add(m, legacy_package("old.pkg", "1.0.0"));
    ModPackage res = rules_package();
    res.id = "res.pkg";
    ModResource file_res;
    file_res.feature = "A";
    file_res.id = "rom";
    // The copy keeps the default format, which wants a file; "folder" wants a directory. The
    // refusals below give each one the wrong sort of path.
    ModResource folder_res = file_res;
    folder_res.id = "dir";
    folder_res.format = "folder";
    res.resource = {file_res, folder_res};
    add(m, res);
    // Selects a version that is not in the catalog while 1.0.0 is, to separate "package/version is
    // not installed" from "package is not installed".
    m.selections["gone.pkg"].version = "3.0.0";
    m.catalog["gone.pkg"]["1.0.0"] = legacy_package("gone.pkg", "1.0.0");
    // Each call is checked right after it runs, in order.
    std::string error;
    // The setter runs while the arguments are evaluated, before this body reads `error`, so the
    // text compared belongs to that very call.
    const auto refused = [&](bool ok, const std::string& want) {
        EXPECT_FALSE(ok) << want;
        EXPECT_EQ(error, want);
    };
    refused(m.set_enabled("nope", true, &error), "package is not installed");
    refused(m.set_enabled("gone.pkg", true, &error), "package/version is not installed");
    refused(m.set_enabled("feat.pkg", true, &error), "feature-style packages must be enabled per feature");
    refused(m.select_version("old.pkg", "2.0.0", &error), "package version is not installed");
    refused(m.set_option("gone.pkg", "speed", "1", &error), "package/version is not installed");
    refused(m.set_option("feat.pkg", "mode", "fast", &error), "feature-style package options must name a feature");
    refused(m.set_option("old.pkg", "nope", "1", &error), "unknown package option");
    refused(m.set_option("old.pkg", "speed", "11", &error), "invalid option value");
    refused(m.set_feature_option("feat.pkg", "B", "nope", "1", &error), "unknown feature option");
    // The option exists, but in a legacy feature, which this setter treats as unknown;
    // `set_option` is the call that reaches it.
    refused(m.set_feature_option("old.pkg", "legacy", "speed", "1", &error), "unknown feature option");
    refused(m.set_feature_option("feat.pkg", "B", "mode", "medium", &error), "invalid feature option value");
    refused(m.set_feature_enabled("feat.pkg", "nope", true, &error), "unknown package feature");
    refused(m.set_feature_enabled("old.pkg", "legacy", true, &error), "unknown package feature");
    refused(m.set_feature_resource_path("res.pkg", "A", "nope", tmp / "file.bin", &error), "unknown feature resource");
    refused(m.set_feature_resource_path("res.pkg", "A", "rom", "", &error), "resource path is empty");
    refused(m.set_feature_resource_path("res.pkg", "A", "rom", tmp / "folder", &error),
            "selected resource path is not a file");
    refused(m.set_feature_resource_path("res.pkg", "A", "dir", tmp / "file.bin", &error),
            "selected resource path is not a directory");
    // A path that does not exist gets the same message as a folder given in place of a file.
    refused(m.set_feature_resource_path("res.pkg", "A", "rom", tmp / "missing", &error),
            "selected resource path is not a file");
    // No such file is created, yet the message is about the encoding, so that check comes before
    // the one for a regular file.
    refused(m.set_feature_resource_path("res.pkg", "A", "rom", tmp / "bad\xff.bin", &error),
            "selected resource path is not valid UTF-8");
    // The refused calls on this package must have left neither the flag nor a value behind, before
    // the accepted calls that follow.
    EXPECT_FALSE(m.selections["old.pkg"].enabled);
    EXPECT_TRUE(m.selections["old.pkg"].values.empty());

    ASSERT_TRUE(m.set_enabled("old.pkg", true, &error));
    ASSERT_TRUE(m.set_option("old.pkg", "speed", "7", &error));
    // The value was stored for the package as a whole, and the feature-level query finds it for
    // the legacy feature.
    EXPECT_EQ(m.feature_option_value("old.pkg", "legacy", "speed"), "7");
    EXPECT_TRUE(m.feature_enabled("old.pkg", "legacy"));
    ASSERT_TRUE(m.set_feature_resource_path("res.pkg", "A", "dir", tmp / "folder", &error)) << error;
    EXPECT_EQ(m.feature_resource_path("res.pkg", "A", "dir"), tmp / "folder");
}

TEST(ModSelectionQueries, VersionInEffectAndValues) {
    TempDir tmp;
    ModPackageManager m;
    add(m, legacy_package("old.pkg", "1.9.0"));
    add(m, legacy_package("old.pkg", "1.10.0"));
    EXPECT_EQ(m.selected_package("old.pkg")->version, "1.10.0") << "version order, not text order";
    std::string error;
    ASSERT_TRUE(m.select_version("old.pkg", "1.9.0", &error));
    EXPECT_EQ(m.selected_package("old.pkg")->version, "1.9.0");
    // A selected version that is not installed gives no package at all, with no fall back to
    // 1.10.0. The queries then answer off and empty, not with the defaults.
    m.selections["old.pkg"].version = "2.0.0";
    EXPECT_EQ(m.selected_package("old.pkg"), nullptr);
    EXPECT_FALSE(m.feature_enabled("old.pkg", "legacy"));
    EXPECT_EQ(m.feature_option_value("old.pkg", "legacy", "speed"), "");
    // An empty version means the highest installed one again, so the declared default "2" is back.
    m.selections["old.pkg"].version.clear();
    EXPECT_EQ(m.feature_option_value("old.pkg", "legacy", "speed"), "2");
    EXPECT_EQ(m.feature_option_value("old.pkg", "legacy", "undeclared"), "");

    // A legacy feature follows the package flag, not a feature choice.
    m.selections["old.pkg"].features["legacy"].enabled = m.selections["old.pkg"].features["legacy"].enabled_set = true;
    EXPECT_FALSE(m.feature_enabled("old.pkg", "legacy"));

    // Values in a committed plan win over the live selection for the plan's readers.
    ModResolution plan;
    // The live selection stores no speed and would answer "2", so "9" can only come from the plan.
    plan.selections["old.pkg"].values["speed"] = "9";
    EXPECT_EQ(m.feature_option_value(plan, "old.pkg", "legacy", "speed"), "9");

    // A stored quick-mod flag answers even for a package that is gone.
    m.quick_mods["gone.pkg/main"] = true;
    EXPECT_TRUE(m.quick_visible("gone.pkg", "main"));
    EXPECT_FALSE(m.quick_visible("old.pkg", "legacy"));
}

TEST(ModSelectionQueries, ResourcePathsAndSharedSources) {
    TempDir tmp;
    const fs::path pkg = tmp / "pkg";
    fs::create_directories(pkg / "data");
    std::ofstream(pkg / "data/rom.bin") << "rom";
    std::ofstream(tmp / "outside.bin") << "x";
    // The link lies inside the package but points outside it, so the path has to be resolved
    // before it is compared with the root.
    fs::create_symlink(tmp / "outside.bin", pkg / "data/link.bin");
    ModPackage p = rules_package();
    // Default paths are relative to this root.
    p.root = pkg;
    ModResource r;
    r.feature = "A";
    r.id = "rom";
    r.default_path = "data/rom.bin";
    ModResource linked = r;
    linked.id = "linked";
    linked.default_path = "data/link.bin";
    ModResource folder = r;
    folder.id = "folder";
    folder.format = "folder";
    ModResource none = r;
    none.id = "none";
    none.default_path.clear();
    ModResource shared = none;
    shared.id = "shared";
    shared.shared_source = "donor";
    p.resource = {r, linked, folder, none, shared};
    // The ids sort on either side of "feat.pkg", so the search over packages can be told apart
    // from a look at the asking package first.
    ModPackage q = p;
    q.id = "a.pkg";
    q.resource = {shared};
    ModPackage z = p;
    z.id = "z.pkg";
    z.resource = {shared};

    ModPackageManager m;
    add(m, p);
    add(m, q);
    add(m, z);
    EXPECT_EQ(m.feature_resource_path("feat.pkg", "A", "rom"), pkg / "data/rom.bin");
    EXPECT_EQ(m.feature_resource_path("feat.pkg", "A", "linked"), fs::path()) << "outside the package: no fallback";
    EXPECT_EQ(m.feature_resource_path("feat.pkg", "A", "folder"), fs::path()) << "a file where a folder is wanted";
    // Keyed by package, feature and resource. It serves a resource that has neither a path from
    // the player nor a default of its own.
    m.generated_resource_defaults[{"feat.pkg", "A", "none"}] = tmp / "generated.bin";
    EXPECT_EQ(m.feature_resource_path("feat.pkg", "A", "none"), tmp / "generated.bin");
    m.selections["feat.pkg"].features["A"].resources["rom"] = (tmp / "deleted.bin").string();
    EXPECT_EQ(m.feature_resource_path("feat.pkg", "A", "rom"), tmp / "deleted.bin") << "the player's path, unchecked";

    // Shared source: a binding wins; without one, the first package in id order with a path.
    m.selections["z.pkg"].features["A"].resources["shared"] = "/z/donor.bin";
    m.selections["a.pkg"].features["A"].resources["shared"] = "/a/donor.bin";
    EXPECT_EQ(m.feature_resource_path("feat.pkg", "A", "shared"), fs::path("/a/donor.bin"));
    m.sources["donor"] = "/bound.bin";
    // z.pkg has a stored path of its own, and the binding still comes first.
    EXPECT_EQ(m.feature_resource_path("z.pkg", "A", "shared"), fs::path("/bound.bin"));
}

TEST(ModSelectionQueries, StatusText) {
    TempDir tmp;
    // Binary mode keeps the "\r\n" as written, and each call replaces the whole file and closes it
    // before the next read.
    const auto write = [&](const std::string& bytes) { std::ofstream(tmp / "status.txt", std::ios::binary) << bytes; };
    std::string two_byte;
    // 150 two-byte characters make 300 bytes. The limit is 255, which would cut the 128th
    // character in half, so the text ends after 127 whole ones, at 254 bytes. The plain 'a' case
    // uses the full 255.
    for (int i = 0; i < 150; ++i) two_byte += "\xC3\xA9";
    const struct {
        std::string bytes;
        std::string want;
    } cases[] = {
        {"ready\r\nmore", "ready"},
        {"no newline", "no newline"},
        {two_byte + "\n", two_byte.substr(0, 254)},
        {std::string(300, 'a'), std::string(255, 'a')},
        {"", ""},
    };
    for (const auto& c : cases) {
        write(c.bytes);
        EXPECT_EQ(mod_feature_status_text(tmp.path(), "status.txt"), c.want);
    }
    // Climbing out of the folder gives an empty text, the same answer as for a missing file.
    EXPECT_EQ(mod_feature_status_text(tmp.path(), "../status.txt"), "");
    EXPECT_EQ(mod_feature_status_text(tmp.path(), "missing.txt"), "");
}

// r.pkg/main requires dep.pkg/f (^1.0.0) and nope.pkg/f.
ModPackageManager cross_package_store() {
    ModPackageManager m;
    ModPackage dep;
    dep.id = "dep.pkg";
    dep.version = "1.2.0";
    dep.feature = {feature("f")};
    add(m, dep);
    ModPackage r;
    r.id = "r.pkg";
    r.version = "1.0.0";
    r.feature = {feature("main", true)};
    ModFeatureRequirement a;
    a.feature = "main";
    a.package = "dep.pkg";
    a.version = "^1.0.0";
    a.requires_feature = "f";
    // Copies the version pattern and feature as well, so the two requirements differ only in the
    // package.
    ModFeatureRequirement b = a;
    b.package = "nope.pkg";
    r.requirement = {a, b};
    add(m, r);
    return m;
}

TEST(ModSelectionRules, EffectiveSelectionsAcrossPackages) {
    ModPackageManager m = cross_package_store();
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> errors;
    // Works out a separate set of selections: dep.pkg/f comes out on here although it is off by
    // default, and `implicit` records which feature asked for it.
    const auto effective = m.effective_selections(&implicit, &diagnostics, &errors);
    EXPECT_TRUE(effective.at("dep.pkg").features.at("f").enabled);
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].package + " " + implicit[0].feature + " " + implicit[0].required_by_package + " " +
                  implicit[0].required_by_feature,
              "dep.pkg f r.pkg main");
    ASSERT_EQ(errors.size(), 1u) << "reported once over all passes";
    EXPECT_EQ(errors[0], "r.pkg/main requires nope.pkg/f, but package nope.pkg is not in this build's mod catalog");
    EXPECT_EQ(diagnostics[0].code, "requirement:nope.pkg/f");
    {
        // Installed but left out by the scan: the reason says so, not that the build lacks it.
        ModPackageManager left = m;
        left.load_failures.push_back({"/m/installed/nope.pkg/1.0.0", "nope.pkg 1.0.0", "data.bin is writable by every user", true});
        std::vector<std::string> why;
        (void)left.effective_selections(nullptr, nullptr, &why);
        ASSERT_EQ(why.size(), 1u);
        EXPECT_EQ(why[0], "r.pkg/main requires nope.pkg/f, but package nope.pkg: its package in /m/installed/nope.pkg/1.0.0 "
                          "is installed but not taken: data.bin is writable by every user");
    }
    EXPECT_TRUE(m.feature_implicitly_enabled("dep.pkg", "f"));
    EXPECT_FALSE(m.feature_enabled("dep.pkg", "f")) << "the saved selection is not changed";

    // Only 1.2.0 is installed, so dep.pkg can no longer be switched on. Both requirements now
    // fail, and the errors come in the order in which they were declared.
    m.selections["dep.pkg"].version = "0.9.0";
    errors.clear();
    (void)m.effective_selections(nullptr, nullptr, &errors);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "r.pkg/main requires dep.pkg/f, but the selected version of dep.pkg is not installed");
    // The subscript alone creates an empty entry. It counts as dormant because its package is not
    // in the catalog; dep.pkg does not, although its selected version is missing.
    m.selections["gone.pkg"];
    EXPECT_EQ(m.dormant_selections(), std::vector<std::string>{"gone.pkg"});
}

TEST(ModVersionRemoval, RefusalsAndRemoval) {
    TempDir tmp;
    ModPackageManager m(tmp.path());
    // Creates the folder that a package of this origin has under the manager's root, such as
    // installed/lib.pkg/1.0.0, because removal acts on real folders as well as on the catalog.
    const auto place = [&](ModPackage p, ModPackageOrigin origin) {
        p.origin = origin;
        p.root = tmp / (origin == ModPackageOrigin::bundled ? "bundled" : "installed") / p.id / p.version;
        fs::create_directories(p.root);
        add(m, p);
    };
    ModPackageManager cross = cross_package_store();
    for (auto& [id, versions] : cross.catalog)
        for (auto& [v, p] : versions) place(p, ModPackageOrigin::installed);
    place(legacy_package("lib.pkg", "1.0.0"), ModPackageOrigin::installed);
    place(legacy_package("lib.pkg", "2.0.0"), ModPackageOrigin::installed);
    place(legacy_package("ship.pkg", "1.0.0"), ModPackageOrigin::bundled);
    ModPackage user = legacy_package("user.pkg", "1.0.0");
    user.dependency = {{"lib.pkg", ">=1.0.0"}};
    place(user, ModPackageOrigin::installed);
    // Only a dependant that is switched on holds back a removal; the test switches it off later to
    // free lib.pkg.
    m.selections["user.pkg"].enabled = true;
    ModPackage stray = legacy_package("stray.pkg", "1.0.0");
    place(stray, ModPackageOrigin::installed);
    // Moves the recorded root out of the installed tree. The removal must be refused and that
    // folder must survive; the message is not compared.
    m.catalog["stray.pkg"]["1.0.0"].root = tmp / "elsewhere";
    fs::create_directories(tmp / "elsewhere");

    // Version 3.0.0 of lib.pkg is not installed but matches >=1.0.0, so the requirement is checked
    // before the presence. Version 1.0.0 is held back although 2.0.0 would satisfy user.pkg as
    // well.
    const struct {
        const char* id;
        const char* version;
        const char* message;
    } refusals[] = {
        {"dep.pkg", "1.2.0", "cannot remove a version required by r.pkg/main"},
        {"r.pkg", "1.0.0", "cannot remove an active package version"},
        {"lib.pkg", "1.0.0", "cannot remove a version required by user.pkg"},
        {"lib.pkg", "3.0.0", "cannot remove a version required by user.pkg"},
        {"none.pkg", "1.0.0", "package version is not installed"},
        {"ship.pkg", "1.0.0", "cannot remove a bundled package; it ships with the game"},
    };
    for (const auto& c : refusals) {
        std::string error;
        EXPECT_FALSE(m.remove_version(c.id, c.version, &error)) << c.id;
        EXPECT_EQ(error, c.message);
    }
    std::string error;
    EXPECT_FALSE(m.remove_version("stray.pkg", "1.0.0", &error));
    EXPECT_TRUE(fs::exists(tmp / "elsewhere")) << error;

    // Once the dependant is off, the older version goes; the package folder stays.
    ASSERT_TRUE(m.set_enabled("user.pkg", false, &error)) << error;
    ASSERT_TRUE(m.remove_version("lib.pkg", "1.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists(tmp / "installed/lib.pkg/1.0.0"));
    EXPECT_EQ(m.catalog.at("lib.pkg").count("1.0.0"), 0u);
    ASSERT_TRUE(m.remove_version("lib.pkg", "2.0.0", &error)) << error;
    // With its last version gone, the package's own catalog entry is erased too, instead of
    // staying behind empty.
    EXPECT_EQ(m.catalog.count("lib.pkg"), 0u);
    EXPECT_TRUE(fs::is_directory(tmp / "installed/lib.pkg"));
    // The version in effect with every feature off is removable; the selection keeps its version.
    m.selections["r.pkg"].features["main"].enabled_set = true;
    m.selections["r.pkg"].version = "1.0.0";
    ASSERT_TRUE(m.remove_version("r.pkg", "1.0.0", &error)) << error;
    EXPECT_EQ(m.selections["r.pkg"].version, "1.0.0");
}

}  // namespace
