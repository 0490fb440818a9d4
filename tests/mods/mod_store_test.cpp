// The package store on disk: the scan of bundled, installed and the older packages/ layout, the
// containment check, and state.toml (python's tomllib is the outside reader of what is saved).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "mods/mod_package_manager.h"
#include "mods/mod_runtime_session.h"
#include "support/machine_fixture.h"

namespace CorvantixV4 {
// The operators sit in the namespace of their types so that argument-dependent lookup finds them
// from inside EXPECT_EQ and the map comparisons. They compare just the fields named here: a new
// field that must survive a save and load has to be added, or the round-trip test will not notice
// its loss.
bool operator==(const ModFeatureSelection& a, const ModFeatureSelection& b) {
    return a.enabled == b.enabled && a.enabled_set == b.enabled_set && a.values == b.values &&
           a.resources == b.resources;
}
// The features are compared with the operator above, so a difference in a single feature's
// enabled_set makes two selections unequal.
bool operator==(const ModSelection& a, const ModSelection& b) {
    return a.enabled == b.enabled && a.version == b.version && a.values == b.values && a.features == b.features;
}
}  // namespace CorvantixV4

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;
using cvx_test::run_command;
using cvx_test::TempDir;

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

std::string get(const fs::path& p) {
    const std::vector<uint8_t> b = cvx_test::read_file(p);
    return std::string(b.begin(), b.end());
}

// Only id and version vary. A test that puts the text under a folder of another id or version gets
// the path mismatch that the scan warns about.
std::string manifest(const std::string& id, const std::string& version) {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"N\"\n[[target]]\ngame_id = \"G\"\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
}

TEST(ModStoreScan, CatalogWarningsAndLegacyMigration) {
    TempDir tmp;
    const fs::path root = tmp / "mods";
    put(root / "bundled/a/1.0.0/manifest.toml", manifest("a", "1.0.0"));
    put(root / "bundled/a/1.0.0/only-bundled.txt", "b");
    put(root / "installed/a/1.0.0/manifest.toml", manifest("a", "1.0.0"));
    // The two stray files and installed/f, which has no manifest, must leave no trace: the three
    // warnings expected below belong to b, c and e.
    put(root / "bundled/stray-file", "ignored");
    put(root / "bundled/a/not-a-version", "ignored");
    // b disagrees with its folder in the version and c in the id. The manifest of e has neither
    // field, so its message comes from the manifest reader.
    put(root / "installed/b/1.0.0/manifest.toml", manifest("b", "1.0.1"));
    put(root / "installed/c/1.0.0/manifest.toml", manifest("d", "1.0.0"));
    put(root / "installed/e/1.0.0/manifest.toml", "format_version = 14\n");
    fs::create_directories(root / "installed/f/1.0.0");
    // x exists only in the older layout and is moved to installed. a 1.0.0 is already installed,
    // so its old copy is deleted with the folder.
    put(root / "packages/x/2.0.0/manifest.toml", manifest("x", "2.0.0"));
    put(root / "packages/a/1.0.0/manifest.toml", manifest("a", "1.0.0"));
    put(root / "packages/readme.txt", "stray");

    ModPackageManager m(root);
    m.quick_mods["a/main"] = true;
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    // The size is checked first, because operator[] below would add an empty entry for a missing
    // package rather than fail.
    ASSERT_EQ(m.catalog.size(), 2u);
    EXPECT_EQ(m.catalog["a"]["1.0.0"].origin, ModPackageOrigin::installed);
    EXPECT_EQ(m.catalog["a"]["1.0.0"].root, root / "installed/a/1.0.0");
    EXPECT_EQ(m.catalog["x"]["2.0.0"].root, root / "installed/x/2.0.0");
    EXPECT_FALSE(fs::exists(root / "packages")) << "moved, duplicates and stray files deleted";
    std::vector<std::string> warnings = m.scan_warnings;
    // Sorting makes the test independent of the order in which the file system lists folders. By
    // path, b comes before c and c before e.
    std::sort(warnings.begin(), warnings.end());
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], (root / "installed/b/1.0.0/manifest.toml").string() +
                               ": package path does not match manifest id/version");
    EXPECT_EQ(warnings[1], (root / "installed/c/1.0.0/manifest.toml").string() +
                               ": package path does not match manifest id/version");
    // The path once, then the reader's message.
    const std::string e_manifest = (root / "installed/e/1.0.0/manifest.toml").string();
    EXPECT_EQ(warnings[2].rfind(e_manifest + ": ", 0), 0u) << warnings[2];
    EXPECT_EQ(warnings[2].find(e_manifest + ": " + e_manifest), std::string::npos) << warnings[2];

    // Without the installed copy the bundled one is catalogued; excluded ids vanish silently.
    fs::remove_all(root / "installed/a");
    // x was moved to installed by the first scan and is still on disk, so only the exclusion keeps
    // it out of the catalog.
    m.excluded_ids = {"x"};
    ASSERT_TRUE(m.scan(&error));
    EXPECT_EQ(m.catalog["a"]["1.0.0"].origin, ModPackageOrigin::bundled);
    EXPECT_EQ(m.catalog.count("x"), 0u);

    // set_root forgets the catalog but keeps the quick-mod flags until the next load.
    m.set_root(tmp / "elsewhere");
    EXPECT_TRUE(m.catalog.empty());
    EXPECT_TRUE(m.quick_mods.at("a/main"));
    ASSERT_TRUE(m.scan(&error)) << "a root with nothing in it";
    EXPECT_TRUE(m.catalog.empty());
    // There is no state.toml under the new root. Loading still succeeds and empties the flags.
    ASSERT_TRUE(m.load_state(&error));
    EXPECT_TRUE(m.quick_mods.empty());
}

TEST(ModStoreScan, FailuresOfListingAndMigration) {
    TempDir tmp;
    // bundled becomes a regular file, so listing it fails with not_a_directory. That fails the
    // scan as a whole, unlike a bad manifest, which costs one package and a warning.
    put(tmp / "a/bundled", "a file where the folder should be");
    put(tmp / "a/installed/z/1.0.0/manifest.toml", manifest("z", "1.0.0"));
    ModPackageManager m(tmp / "a");
    std::string error;
    EXPECT_FALSE(m.scan(&error));
    EXPECT_EQ(error, "cannot scan packages: " + std::make_error_code(std::errc::not_a_directory).message());
    EXPECT_TRUE(m.catalog.empty()) << "installed is not scanned after bundled failed";

    // A legacy version that cannot move stays, and so does packages/, with one warning.
    put(tmp / "b/installed/y", "a file where installed/y should be a folder");
    put(tmp / "b/packages/y/1.0.0/manifest.toml", manifest("y", "1.0.0"));
    put(tmp / "b/packages/w/1.0.0/manifest.toml", manifest("w", "1.0.0"));
    ModPackageManager b(tmp / "b");
    ASSERT_TRUE(b.scan(&error)) << error;
    EXPECT_TRUE(fs::exists(tmp / "b/packages/y/1.0.0/manifest.toml"));
    EXPECT_TRUE(fs::exists(tmp / "b/installed/w/1.0.0/manifest.toml"));
    ASSERT_EQ(b.scan_warnings.size(), 1u);
    EXPECT_EQ(b.scan_warnings[0], (tmp / "b/packages").string() + ": could not migrate 1 package version(s) to " +
                                      (tmp / "b/installed").string() + "; the old catalog was left in place");
}

TEST(ModStoreScan, CanonicalContainedPath) {
    TempDir tmp;
    const fs::path base = tmp / "base";
    fs::create_directories(base / "in");
    fs::create_directories(tmp / "out");
    fs::create_symlink(tmp / "out", base / "link-out");
    fs::create_symlink(base / "in", base / "link-in");
    // The expected paths build on the canonical base, since the temporary folder may itself be
    // reached through a symbolic link.
    const fs::path cbase = fs::canonical(base);
    // Links are resolved before the comparison: link-in ends inside the base and is returned as
    // in, while link-out looks inside but leads out. An empty path is the answer both for what
    // lies outside and for what does not exist.
    const struct {
        fs::path candidate;
        fs::path want;
    } cases[] = {
        {base, cbase},
        {base / "in", cbase / "in"},
        {base / "in/..", cbase},
        {base / "link-in", cbase / "in"},
        {base / "../out", {}},
        {base / "link-out", {}},
        {base / "missing", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(canonical_contained_path(base, c.candidate), c.want) << c.candidate;
}

// --- state.toml

// A mods folder, a package or a selection that another user could have put there or may change
// is not taken: the package is left out of the catalog, the selection is not applied, and the
// selection file the start did not take is never saved over.
TEST(ModStoreScan, WhatAnotherUserMayChangeIsNotTaken) {
    // Each case starts from this text, and where the root or the selection file is refused, the
    // file must still equal it byte for byte after a save.
    const std::string state = "format_version = 2\n\n[[package]]\nid = \"a\"\nversion = \"1.0.0\"\n";
    struct Case {
        const char* what;
        const char* chmod_path;  // under the mods root ("" is the root itself)
        mode_t mode;
        bool catalogued, selected;
        const char* said;  // part of the reason
    };
    // Package and selection are judged apart. A writable installed folder costs the package but
    // not the selection, because state.toml lies outside it; a writable root costs both, since it
    // holds both. The first row is the control, with no chmod at all.
    const Case cases[] = {
        {"all the player's own", nullptr, 0, true, true, ""},
        {"a world-writable mods folder", "", 0777, false, false, "the folder is writable by every user"},
        {"a world-writable installed folder", "installed", 0777, false, true,
         "a folder above it (%ROOT%/installed) is writable by every user"},
        {"a world-writable version folder", "installed/a/1.0.0", 0777, false, true,
         "the folder is writable by every user"},
        {"a world-writable file of the package", "installed/a/1.0.0/data.bin", 0666, false, true,
         "data.bin is writable by every user"},
        {"a sticky folder inside the package", "installed/a/1.0.0/sub", 01777, false, true,
         "sub is a shared folder (sticky, like /tmp)"},
        {"a world-writable selection", "state.toml", 0666, true, false, "the file is writable by every user"},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        const fs::path root = tmp / "mods";
        put(root / "installed/a/1.0.0/manifest.toml", manifest("a", "1.0.0"));
        put(root / "installed/a/1.0.0/data.bin", "x");
        put(root / "installed/a/1.0.0/sub/more.bin", "y");
        put(root / "state.toml", state);
        // chmod sets the exact bits whatever the umask is, and it comes after the writes so that
        // the files already exist. A null path skips it.
        if (c.chmod_path) ::chmod((root / c.chmod_path).c_str(), c.mode);
        ModPackageManager m(root);
        std::string error;
        ::testing::internal::CaptureStderr();
        // A refusal for permissions is not an error here: both calls return true, and the reason
        // shows on stderr and as a missing catalog or selection entry.
        ASSERT_TRUE(m.scan(&error)) << c.what << ": " << error;
        ASSERT_TRUE(m.load_state(&error)) << c.what << ": " << error;
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(m.catalog.count("a") != 0, c.catalogued) << c.what;
        EXPECT_EQ(m.selections.count("a") != 0, c.selected) << c.what;
        std::string why = c.said;
        // The root is a new temporary folder in each case, so the table holds a six-character
        // marker that is replaced by the real path here.
        if (const size_t at = why.find("%ROOT%"); at != std::string::npos) why.replace(at, 6, root.string());
        if (why.empty()) {
            EXPECT_EQ(said.find("configuration not taken"), std::string::npos) << c.what << ": " << said;
            EXPECT_TRUE(m.save_state(&error)) << c.what << ": " << error;
        } else {
            EXPECT_NE(said.find("configuration not taken from "), std::string::npos) << c.what << ": " << said;
            EXPECT_NE(said.find(why), std::string::npos) << c.what << ": " << said;
        }
        // There are three outcomes: a refused root makes saving an error, a refused selection file
        // lets saving succeed without touching the file, and a refused package alone enters
        // neither branch.
        if (!m.root_refusal.empty()) {
            EXPECT_FALSE(m.save_state(&error)) << c.what;
            EXPECT_NE(error.find("the mod selection is not saved"), std::string::npos) << c.what << ": " << error;
            EXPECT_EQ(get(root / "state.toml"), state) << c.what;
        } else if (!m.state_refusal.empty()) {
            // A selection file the start did not take is kept as it is: the edit lasts for the run
            // (not an error), said once with the remedy.
            ::testing::internal::CaptureStderr();
            EXPECT_TRUE(m.save_state(&error)) << c.what << ": " << error;
            const std::string kept = ::testing::internal::GetCapturedStderr();
            EXPECT_FALSE(m.state_kept.empty()) << c.what;
            EXPECT_NE(kept.find((root / "state.toml").string() + " kept as it is ("), std::string::npos) << kept;
            EXPECT_EQ(get(root / "state.toml"), state) << c.what;
            // An edit lasts for the run: a later load (the one a disc change makes) reads it back.
            ::testing::internal::CaptureStderr();
            ASSERT_TRUE(m.select_version("a", "1.0.0", &error)) << error;
            ASSERT_TRUE(m.save_state(&error)) << error;
            // A second manager on the same root stands for the later load. It finds the selection
            // although state.toml is unchanged, so the edit has to be held outside both that file
            // and the first manager.
            ModPackageManager again(root);
            ASSERT_TRUE(again.scan(&error)) << error;
            ASSERT_TRUE(again.load_state(&error)) << error;
            const std::string quiet = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(quiet.find("kept as it is"), std::string::npos) << "said once: " << quiet;
            ASSERT_EQ(again.selections.count("a"), 1u) << c.what;
            EXPECT_EQ(again.selections.at("a").version, "1.0.0") << c.what;
            EXPECT_EQ(get(root / "state.toml"), state) << c.what;
        }
        ::chmod(root.c_str(), 0755);
    }
}

TEST(ModStateFile, EmptyManagerSavesOnlyTheFormatLine) {
    TempDir tmp;
    // Neither new nor new/mods exists beforehand, so saving has to create both. cmp then exits
    // with 0 only if the file matches byte for byte.
    ModPackageManager m(tmp / "new/mods");
    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    EXPECT_EQ(run_command("printf 'format_version = 2\\n' | cmp - '" + (tmp / "new/mods/state.toml").string() + "'"),
              0);
    // No temporary is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "new/mods"), fs::directory_iterator()), 1);
}

// The legacy flag on its one feature makes this a package that is switched and configured as a
// whole: the round trip below keeps its package-level enabled and values.
ModPackage legacy_package() {
    ModPackage p;
    p.id = "old.pkg";
    p.version = "1.0.0";
    ModFeature f;
    f.id = "legacy";
    f.legacy = true;
    p.feature.push_back(f);
    return p;
}

ModPackage feature_package() {
    ModPackage p;
    p.id = "new.pkg";
    p.version = "2.0.0";
    ModFeature a;
    a.id = "main";
    ModFeature b;
    b.id = "extra";
    b.default_enabled = true;
    p.feature = {a, b};
    // Declared types decide how a value is written: booleans and integers bare, the rest quoted.
    auto option = [&](const char* id, ModOptionType type) {
        ModOption o;
        o.feature = "main";
        o.id = id;
        o.type = type;
        p.option.push_back(o);
    };
    // The options are declared for main only. Nothing declares d of new.pkg or the values of
    // old.pkg, and the round trip relies on that to see them written as strings.
    option("flag", ModOptionType::boolean);
    option("n", ModOptionType::integer);
    option("big", ModOptionType::integer);
    option("pick", ModOptionType::choice);
    return p;
}

TEST(ModStateFile, RichStateRoundTripsAndPythonReadsTheSameValues) {
    TempDir tmp;
    ModPackageManager m(tmp / "mods");
    // The catalog is filled by hand instead of by a scan: saving takes the declared option types,
    // the legacy flag and the feature defaults from it.
    m.catalog["old.pkg"]["1.0.0"] = legacy_package();
    m.catalog["new.pkg"]["2.0.0"] = feature_package();
    m.quick_mods["new.pkg/main"] = true;
    m.quick_mods["old.pkg/legacy"] = false;
    m.sources["disc.src"] = "/media/Sp\xC3\xA4tzle \xE2\x98\x83/game.bin";
    ModSelection& old = m.selections["old.pkg"];
    old.enabled = true;
    old.values = {{"speed", "3"}, {"mode", "fast \"quoted\" \\ back"}};
    ModSelection& neu = m.selections["new.pkg"];
    neu.version = "2.0.0";
    neu.enabled = true;  // not written: a feature-style package is enabled per feature
    ModFeatureSelection& main = neu.features["main"];
    main.enabled = true;
    main.enabled_set = true;
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and the e of end is one. The key a.b has to be quoted in the file, since TOML reads a bare
    // dotted key as a nested table.
    main.values = {{"a.b", "tab\there\x01" "end\r\n"}, {"n", "-5"}, {"d", "1.25"}, {"flag", "false"},
                   {"big", "0x10"}, {"pick", "true"}};
    main.resources = {{"rom", "/tmp/r\xC3\xB6m.bin"}};
    neu.features["extra"].values = {{"x", "1"}};  // never switched: saved with its default (on)
    // gone.pkg is not in the catalog. Its version survives the round trip but the enabled flag
    // does not: the expected value below is a default selection with only the version set.
    m.selections["gone.pkg"].version = "9.9.9";
    m.selections["gone.pkg"].enabled = true;

    std::string error;
    ASSERT_TRUE(m.save_state(&error)) << error;
    // This manager has an empty catalog, so loading must not depend on declared types: bare
    // integers and booleans come back as the texts "-5" and "false".
    ModPackageManager back(tmp / "mods");
    ASSERT_TRUE(back.load_state(&error)) << error;
    EXPECT_EQ(back.quick_mods, m.quick_mods);
    EXPECT_EQ(back.sources, m.sources);
    // What comes back is not quite what was saved: the default written for extra now counts as an
    // explicit choice.
    ModSelection want_new = neu;
    want_new.enabled = false;
    want_new.features["extra"].enabled = true;
    want_new.features["extra"].enabled_set = true;
    EXPECT_EQ(back.selections.at("old.pkg"), old);
    EXPECT_EQ(back.selections.at("new.pkg"), want_new);
    ModSelection gone;
    gone.version = "9.9.9";
    EXPECT_EQ(back.selections.at("gone.pkg"), gone);

    // The outside reader sees the same texts, control bytes included.
    std::string out;
    ASSERT_EQ(run_command("python3 -c \"import tomllib,sys,json; d=tomllib.load(open(sys.argv[1],'rb')); "
                          "f=[x for x in d['feature'] if x['id']=='main'][0]; "
                          "print(json.dumps([f['values']['a.b'], d['sources']['disc.src'], "
                          "f['resources']['rom'], [p for p in d['package'] if p['id']=='old.pkg'][0]['values']['mode']]))\" '" +
                              (tmp / "mods/state.toml").string() + "'",
                          &out),
              0);
    EXPECT_EQ(out, "[\"tab\\there\\u0001end\\r\\n\", \"/media/Sp\\u00e4tzle \\u2603/game.bin\", "
                   "\"/tmp/r\\u00f6m.bin\", \"fast \\\"quoted\\\" \\\\ back\"]\n");
    // A boolean option is a TOML boolean and an integer one an integer, as in a hand-written
    // file; a choice whose value reads "true", an undeclared value and a malformed integer stay
    // strings, and the legacy package's undeclared values too.
    ASSERT_EQ(run_command("python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
                          "f=[x for x in d['feature'] if x['id']=='main'][0]['values']; "
                          "o=[p for p in d['package'] if p['id']=='old.pkg'][0]['values']; "
                          "print(repr([f['flag'], f['n'], f['big'], f['pick'], f['d'], o['speed']]))\" '" +
                              (tmp / "mods/state.toml").string() + "'",
                          &out),
              0);
    // repr shows the type as well as the value: -5 is an integer, while '0x10' is a string
    // although its option is declared as integer.
    EXPECT_EQ(out, "[False, -5, '0x10', 'true', '1.25', '3']\n");
}

TEST(ModStateFile, LoadRulesAndMessages) {
    TempDir tmp;
    const fs::path file = tmp / "state.toml";
    const struct {
        const char* text;
        const char* error;  // null: loads
    } cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 2\n[sources]\nBad = \"/x\"\n", "invalid shared source binding"},
        {"format_version = 2\n[sources]\nok = 5\n", "invalid shared source binding"},
        {"format_version = 2\n[[package]]\nid = \"Bad\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"p\"\n[package.values]\nx = 1.5\n",
         "state option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"F\"\nenabled = true\n",
         "invalid state feature identity"},
        {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n[feature.values]\nx = [1]\n",
         "state feature option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n[feature.resources]\nR = \"/x\"\n",
         "invalid state feature resource id"},
        {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n[feature.resources]\nr = 1\n",
         "state feature resource paths must be strings"},
        {"format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\n", ""},  // the TOML reader's text
        {"format_version = \"2\"\n", ""},
        {"not toml at all [\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        put(file, c.text);
        ModPackageManager m(tmp.path());
        std::string error;
        EXPECT_FALSE(m.load_state(&error));
        // The expected text is compared as a prefix after the file path, so an empty one accepts
        // whatever wording the TOML reader uses.
        EXPECT_EQ(error.rfind(file.string() + ": " + c.error, 0), 0u) << error;
        // One line the player can read, not the parser's picture of the file.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }

    // A file of format 1 is still read. The quick-mod entry "p/g" is not a boolean and is dropped
    // without an error.
    put(file,
        "format_version = 1\n[quick_mods]\n\"p/f\" = true\n\"p/g\" = \"yes\"\n[[package]]\nid = \"p\"\nenabled = true\n"
        "version = \"1.0.0\"\n[package.values]\nspeed = 3\non = true\n[[package]]\nid = \"p\"\nversion = \"2.0.0\"\n"
        "[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n");
    ModPackageManager m(tmp.path());
    std::string error;
    ASSERT_TRUE(m.load_state(&error)) << error;
    EXPECT_EQ(m.quick_mods, (std::map<std::string, bool>{{"p/f", true}}));
    // want has no features, although the file has a [[feature]] for p: in format 1 that block is
    // not applied. enabled, speed and on of the first [[package]] are gone as well.
    ModSelection want;
    want.version = "2.0.0";  // the later [[package]] of one id wins whole
    EXPECT_EQ(m.selections.at("p"), want);
    // TOML scalars are held as text: the integer 3 becomes "3" and the boolean true becomes
    // "true".
    put(file, "format_version = 2\n[[package]]\nid = \"p\"\n[package.values]\nspeed = 3\non = true\n");
    ASSERT_TRUE(m.load_state(&error)) << error;
    EXPECT_EQ(m.selections.at("p").values, (std::map<std::string, std::string>{{"speed", "3"}, {"on", "true"}}));
    fs::remove(file);
    // A missing file is a valid empty state, and loading it clears what the previous load left in
    // the manager.
    ASSERT_TRUE(m.load_state(&error));
    EXPECT_TRUE(m.selections.empty());
}

// A selection or a manifest far past what a real one holds costs the parser seconds at every
// start: it is refused before parsing, with a line; the selection file is then kept as it is.
TEST(ModStateFile, SelectionsAndManifestsPastTheirBoundsAreRefusedWithALine) {
    TempDir tmp;
    const fs::path file = tmp / "state.toml";
    std::string big = "format_version = 2\n";
    for (int i = 0; i < 40000; ++i) big += "[[package]]\nid = \"p" + std::to_string(i) + "\"\n";
    put(file, big);
    ModPackageManager m(tmp.path());
    std::string error;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(m.load_state(&error)) << error;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m.selections.empty());
    EXPECT_NE(said.find(file.string() + ": holds more than 32768 tables, more than a mod selection may have; not read"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // An edit lasts for the run; the file refused for its size is not replaced.
    m.selections["q"].enabled = true;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(m.save_state(&error)) << error;
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(m.state_kept.empty());
    EXPECT_EQ(cvx_test::read_text(file), big);

    const fs::path pkg = tmp / "installed" / "big.pkg" / "1.0.0";
    fs::create_directories(pkg);
    // This local string hides the manifest() helper for the rest of the test. 9000 targets exceed
    // the 8192 tables allowed for a manifest. The selection's refusal was read from stderr; this
    // one is expected in scan_warnings, and the scan still succeeds.
    std::string manifest = "format_version = 14\nid = \"big.pkg\"\nversion = \"1.0.0\"\nname = \"B\"\n";
    for (int i = 0; i < 9000; ++i) manifest += "[[target]]\ngame_id = \"G\"\n";
    put(pkg / "manifest.toml", manifest);
    ModPackageManager scan(tmp.path());
    ASSERT_TRUE(scan.scan(&error)) << error;
    EXPECT_TRUE(scan.catalog.empty());
    ASSERT_EQ(scan.scan_warnings.size(), 1u);
    EXPECT_EQ(scan.scan_warnings[0], (pkg / "manifest.toml").string() +
                                         ": holds more than 8192 tables, more than a package manifest may have; not read");
}

TEST(ModStateFile, FailedSavesLeaveThePreviousFile) {
    TempDir tmp;
    const fs::path root = tmp / "mods";
    put(root / "state.toml", "format_version = 2\n# previous\n");
    ModPackageManager m(root);
    m.quick_mods["p/f"] = true;
    std::string error;
    {
        // A full disk: the temporary cannot be written whole.
        const cvx_test::FileSizeLimit full(8);
        // The limit covers this one call. Its scope ends before the checks, and a later save of
        // the same manager succeeds.
        EXPECT_FALSE(m.save_state(&error));
    }
    // The system's reason comes with the name: it is what the player fixes.
    EXPECT_EQ(error.rfind("cannot finish " + (root / "state.toml.").string(), 0), 0u) << error;
    EXPECT_NE(error.find(".tmp: File too large"), std::string::npos) << error;
    EXPECT_EQ(get(root / "state.toml"), "format_version = 2\n# previous\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1) << "no temporary left";

    put(tmp / "file-root", "x");
    // The parent of this root is a regular file, so the folder cannot be created and the save
    // fails at that step.
    ModPackageManager f(tmp / "file-root/mods");
    EXPECT_FALSE(f.save_state(&error));
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;

    // set_quick_visible saves by itself and puts the flag back when the save fails.
    m.catalog["new.pkg"]["2.0.0"] = feature_package();
    {
        const cvx_test::FileSizeLimit full(8);
        EXPECT_FALSE(m.set_quick_visible("new.pkg", "main", false, &error));
    }
    EXPECT_NE(error.find(".tmp: File too large"), std::string::npos) << error;
    // There was no flag before the call, so putting it back means removing the entry. A leftover
    // false would make the manager disagree with the file.
    EXPECT_EQ(m.quick_mods.count("new.pkg/main"), 0u);
    ASSERT_TRUE(m.set_quick_visible("new.pkg", "main", false, &error)) << error;
    EXPECT_NE(get(root / "state.toml").find("\"new.pkg/main\" = false"), std::string::npos);
    EXPECT_FALSE(m.set_quick_visible("new.pkg", "nope", true, &error));
    EXPECT_EQ(error, "unknown feature: new.pkg/nope");
}

TEST(ModRuntimeStart, ReadsTheModsRootAndReportsIgnoredManifests) {
    TempDir tmp;
    const fs::path root = tmp / "mods";
    put(root / "installed/a/1.0.0/manifest.toml", manifest("a", "1.0.0"));
    put(root / "installed/b/1.0.0/manifest.toml", manifest("b", "2.0.0"));
    put(root / "state.toml", "format_version = 2\n[[package]]\nid = \"a\"\nversion = \"1.0.0\"\n");
    // This is a reference to a manager shared beyond this test, not a local object, so what is
    // left in it can be seen later. The exclusion of a would hide the package if initialization
    // kept it.
    ModPackageManager& live = mod_runtime_manager();
    live.excluded_ids = {"a"};
    std::string error;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error)) << error;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "corvantix: mod manifest ignored: " + (root / "installed/b/1.0.0/manifest.toml").string() +
                  ": package path does not match manifest id/version\n");
    EXPECT_EQ(live.catalog.count("a"), 1u) << "the exclusions are emptied first";
    EXPECT_EQ(live.selections.at("a").version, "1.0.0");

    put(root / "state.toml", "format_version = 3\n");
    ::testing::internal::CaptureStderr();
    // b is still mismatched on disk, so an empty stderr shows that the warnings are printed only
    // once the state has loaded.
    EXPECT_FALSE(mod_runtime_initialize(root, "GAME", 0x80010000, {}, &error));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no warnings after a failed load";
    EXPECT_EQ(error, (root / "state.toml").string() + ": unsupported state format_version");
    // Setting another root also drops the catalog, so the shared manager does not go on listing
    // packages of this test's temporary folder.
    live.set_root({});
}

// A package left out for its files is named with all of them at once, grouped by reason, the
// first few of each group by name, and the fix when the reason is a write bit.
TEST(ModStoreScan, EveryRefusedFileOfAPackageIsCountedAtOnce) {
    TempDir tmp;
    const fs::path root = tmp / "mods";
    const fs::path pkg = root / "installed" / "a" / "1.0.0";
    put(pkg / "manifest.toml", manifest("a", "1.0.0"));
    // These six and the manifest make the seven files of one reason. kept.bin stays out of the
    // chmod calls and must not be named.
    for (int i = 0; i < 6; ++i) put(pkg / "data" / ("f" + std::to_string(i) + ".bin"), "x");
    put(pkg / "kept.bin", "y");
    ::chmod((pkg / "manifest.toml").c_str(), 0666);
    for (int i = 0; i < 6; ++i) ::chmod((pkg / "data" / ("f" + std::to_string(i) + ".bin")).c_str(), 0666);
    fs::create_directories(pkg / "shared");
    ::chmod((pkg / "shared").c_str(), 01777);
    ModPackageManager m(root);
    std::string error;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(m.scan(&error)) << error;
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.catalog.count("a"), 0u);
    ASSERT_EQ(m.load_failures.size(), 1u);
    // f and t refer into load_failures, which the next scan rebuilds. Neither may be used after
    // it, so the second half takes a new reference.
    const ModPackageManager::LoadFailure& f = m.load_failures[0];
    EXPECT_TRUE(f.refused);
    EXPECT_EQ(f.name, "a 1.0.0");
    EXPECT_EQ(f.folder, pkg);
    const std::string& t = f.message;
    // Seven files of one reason: counted, four named, the rest counted; the sticky folder alone.
    EXPECT_NE(t.find("7 files are writable by every user: "), std::string::npos) << t;
    EXPECT_NE(t.find(" and 3 more"), std::string::npos) << t;
    EXPECT_NE(t.find("shared is a shared folder (sticky, like /tmp)"), std::string::npos) << t;
    EXPECT_EQ(t.find("kept.bin"), std::string::npos) << t;
    EXPECT_NE(t.find("; make the package writable only by you: chmod -R go-w " + pkg.string()), std::string::npos) << t;
    EXPECT_LT(t.size(), 512u) << "the launcher's field holds it";
    // The start's notice says the same, once.
    EXPECT_NE(said.find(t), std::string::npos) << said;

    // An unzip that stored 0777 folders: the package folder itself is said first, then its files.
    ::chmod(pkg.c_str(), 0777);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(m.scan(&error)) << error;
    (void)::testing::internal::GetCapturedStderr();
    ASSERT_EQ(m.load_failures.size(), 1u);
    const std::string& all = m.load_failures[0].message;
    EXPECT_EQ(all.rfind("the folder is writable by every user; 7 files are writable by every user: data/f0.bin, data/f1.bin, "
                        "data/f2.bin, data/f3.bin and 3 more; shared is a shared folder (sticky, like /tmp); make ", 0), 0u)
        << all;
    EXPECT_NE(all.find("; make the package writable only by you: chmod -R go-w " + pkg.string()), std::string::npos)
        << all;
}

}  // namespace
