/*
 * Checks how preserve_legacy_player_settings carries old per-package mod selections into
 * settings.toml. Fixture installs a selection reader that hands back its saved map; a test fills
 * that map, may lay down a settings file with spit, calls run() and inspects the outcome. The
 * outcome is seen as raw bytes through slurp, as catalogue text through extras(), and through
 * Python's tomllib, which also shows the type of a value. The reader is shared global state:
 * constructing a second Fixture in one test replaces the first one's reader, so the first must not
 * be run again afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config/settings_legacy_migration.h"
#include "config/user_settings.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using namespace CorvantixV4;

namespace {

// Binary mode keeps line ends as stored, which the byte-for-byte comparisons rely on. A file that
// cannot be opened gives an empty string, so absence has to be checked with fs::exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

// The reader lambda captures this, so a Fixture has to stay where it was built. settings is
// initialised from dir and must stay declared after it.
struct Fixture {
    cvx_test::TempDir dir;
    fs::path settings = dir / "settings.toml";
    // The lambda reads this map at call time, so selections added after construction are seen.
    LegacySelections saved;
    // Counts reader calls; zero shows that the migration ended before it asked for any mod state.
    int reads = 0;
    Fixture() {
        set_legacy_selection_reader([this](const fs::path& root, LegacySelections* out, std::string*) {
            ++reads;
            EXPECT_EQ(root, dir / "mods");
            *out = saved;
            // True with an empty map means the state was read and held nothing. An unreadable
            // state is reported by false, as FailuresLeaveTheFileAlone does.
            return true;
        });
    }
    // Withdraws the lambda before the members it uses are gone.
    ~Fixture() { set_legacy_selection_reader(nullptr); }
    // An enabled of nullopt stands for a feature saved without that value. The package's own
    // enabled and options are not set here; tests of the package-level form write to saved
    // directly.
    void feature(const char* package, const char* feature, std::optional<bool> enabled,
                 std::map<std::string, std::string> options = {}, std::map<std::string, std::string> res = {}) {
        LegacyFeatureSelection f;
        f.enabled = enabled;
        f.options = std::move(options);
        f.resources = std::move(res);
        saved[package].features[feature] = f;
    }
    // For runs that must succeed. Tests that expect a failure call preserve_legacy_player_settings
    // themselves.
    std::string run() {
        std::string error;
        EXPECT_TRUE(preserve_legacy_player_settings(settings, &error)) << error;
        return error;
    }
    // The expression lands inside a double-quoted shell argument, so its Python strings need
    // single quotes. print adds a line end, hence the "\n" closing the expected texts.
    std::string python(const std::string& expr) {
        std::string out;
        const std::string cmd = "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); print(" +
                                expr + ")\" '" + settings.string() + "' 2>&1";
        EXPECT_EQ(cvx_test::run_command(cmd, &out), 0) << out;
        return out;
    }
    std::map<std::string, std::string> extras() { return load_user_settings(settings).extra_settings; }
};

TEST(LegacyMigration, MarkedFileIsNeverTouched) {
    Fixture f;
    // A selection worth carrying is present, so the unchanged bytes below are owed to the mark and
    // not to an empty mod state.
    f.feature("psx.feature.rewind", "rewind", true);
    const std::string text = "legacy_builtin_settings_migrated = true\n[video]\nwindow_width = 640\n";
    spit(f.settings, text);
    f.run();
    EXPECT_EQ(f.reads, 0);
    EXPECT_EQ(slurp(f.settings), text);

    // A false mark (or one of another type) does not stop it.
    spit(f.settings, "legacy_builtin_settings_migrated = \"yes\"\n");
    f.run();
    EXPECT_EQ(f.python("d['legacy_builtin_settings_migrated'], d['video']['rewind']"), "True True\n");
}

TEST(LegacyMigration, NothingToCarryWritesNothing) {
    Fixture f;
    f.run();
    EXPECT_FALSE(fs::exists(f.settings));
    // A package that was never enabled and has no options is no selection.
    f.saved["psx.enhancement.pgxp"].enabled = false;
    // run() expects success here too: having nothing to carry is no error, and not even the mark
    // is written.
    f.run();
    EXPECT_FALSE(fs::exists(f.settings));
    // Without a reader there is no mod state at all.
    set_legacy_selection_reader(nullptr);
    f.run();
    EXPECT_FALSE(fs::exists(f.settings));
}

TEST(LegacyMigration, MapsEachPackage) {
    Fixture f;
    spit(f.settings, "[video]\nrewind = false\nwindow_width = 640\n");
    // Disabled is still a choice: it is carried as explicit native values (1x, no dynamic
    // resolution, supersample 1) instead of being skipped.
    f.feature("psx.enhancement.internal-resolution", "internal-resolution", false);
    f.feature("psx.enhancement.crt-filter", "crt-filter", true,
              {{"screen_model", "trinitron"}, {"scanlines", "on"}, {"scanline_strength", "35"}});
    f.feature("psx.enhancement.image-filtering", "image-filtering", true,
              {{"smoothing", "sharp"}, {"texture_filtering", "default"}, {"dithering", "native"}});
    f.feature("psx.enhancement.enhanced-audio", "enhanced-audio", true);
    f.feature("psx.feature.rewind", "rewind", true, {{"buffer", "100"}});
    f.feature("psx.enhancement.post-processing", "post-processing", true,
              {{"antialiasing", "fxaa"}, {"bloom", "off"}, {"shader", "off"}});
    // Saved without per-feature selections but enabled with options: migrated from the package.
    f.saved["psx.enhancement.pgxp"].enabled = true;
    f.saved["psx.enhancement.pgxp"].options = {{"cpu_mode", "true"}};
    f.run();

    const auto x = f.extras();
    EXPECT_EQ(x.at("video.internal_resolution"), "1x");
    EXPECT_EQ(x.at("video.dynamic_resolution"), "false");
    EXPECT_EQ(x.at("video.supersample"), "1");
    EXPECT_EQ(x.at("video.crt_filter"), "trinitron");
    EXPECT_EQ(x.at("video.scanlines"), "true");
    // The old option is a percentage and the new row a fraction: "35" becomes 35 / 100 = 0.35.
    EXPECT_EQ(x.at("video.scanline_strength"), "0.35");
    EXPECT_EQ(x.at("video.antialiasing"), "false");
    EXPECT_EQ(x.count("video.texture_filtering"), 0u);  // "default" is not a catalogue word
    EXPECT_EQ(x.at("video.dithering"), "on");
    EXPECT_EQ(x.at("audio.spu_hq"), "true");
    EXPECT_EQ(x.at("video.rewind"), "false");  // the player's own value is kept
    // Keeping the player's value works per key, not per package: rewind stays false, yet the depth
    // from the buffer option and an interval that no option named are both added.
    EXPECT_EQ(x.at("video.rewind_depth"), "100");
    EXPECT_EQ(x.at("video.rewind_interval"), "15");
    EXPECT_EQ(x.at("video.antialiasing_mode"), "fxaa");
    // An "off" is written out, as strength 0 for bloom and as an empty text for the shader.
    EXPECT_EQ(x.at("video.bloom"), "0");
    EXPECT_EQ(x.at("video.post_shader"), "");
    EXPECT_EQ(x.at("video.geometry_correction"), "true");
    EXPECT_EQ(x.at("video.pgxp_cpu_mode"), "true");
    EXPECT_EQ(x.at("video.pgxp_culling"), "false");
    // Typed values, and the rest of the file kept.
    EXPECT_EQ(f.python("repr(d['video']['supersample']), repr(d['video']['bloom']), d['video']['rewind_depth'], "
                       "d['video']['window_width'], d['legacy_builtin_settings_migrated']"),
              "1.0 0.0 100 640 True\n");
    const UserSettings s = load_user_settings(f.settings);
    EXPECT_TRUE(s.legacy_builtin_settings_migrated);
    EXPECT_EQ(s.window_width, 640);
    for (const auto& e : fs::directory_iterator(f.dir.path()))
        EXPECT_EQ(e.path().filename(), "settings.toml");  // no temporary left
}

// The one write keeps the player's own lines byte for byte, comments included, and writes each
// carried number in the shortest form that reads back as it (0.35, not 0.34999999999999998).
TEST(LegacyMigration, TheWriteKeepsThePlayersLinesAndCommentsAndShortNumbers) {
    Fixture f;
    const std::string mine = "# my settings\n[video]\n# as I like it\nwindow_width = 640  # 2x\n\n[audio]\nvolume = 35\n";
    spit(f.settings, mine);
    f.feature("psx.enhancement.crt-filter", "crt-filter", true,
              {{"screen_model", "trinitron"}, {"scanlines", "on"}, {"scanline_strength", "35"}});
    f.run();
    const std::string text = slurp(f.settings);
    size_t at = 0;
    for (const char* line : {"# my settings\n", "[video]\n", "# as I like it\n", "window_width = 640  # 2x\n",
                             "[audio]\n", "volume = 35\n"}) {
        // Searching on from the previous hit checks the order of the lines as well as their
        // presence, while still allowing new lines between them.
        const size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << text;
        at = found;
    }
    EXPECT_NE(text.find("scanline_strength = 0.35\n"), std::string::npos) << text;
    EXPECT_EQ(f.python("d['legacy_builtin_settings_migrated'], d['video']['crt_filter'], d['audio']['volume']"),
              "True trinitron 35\n");
    // A file that is only a section of dotted keys still migrates (written whole, as it reads).
    Fixture g;
    spit(g.settings, "video.window_width = 640\n");
    g.feature("psx.enhancement.crt-filter", "crt-filter", true, {{"screen_model", "trinitron"}});
    g.run();
    EXPECT_EQ(g.python("d['video']['window_width'], d['video']['crt_filter']"), "640 trinitron\n");
}

TEST(LegacyMigration, ValuesTheCatalogueRefusesAddNothing) {
    // id names the one catalogue row a case looks at; other rows the same selection yields are not
    // checked. Empty options show the defaults, 4x and 0.5. Strengths are percentages with limits
    // of their own: bloom takes 150 as 1.5 but refuses 201, and scanlines refuse both 0 and 150.
    struct Case {
        const char* package;
        const char* feature;
        std::map<std::string, std::string> options;
        const char* id;
        const char* expect;  // null: not added
    } cases[] = {
        {"psx.enhancement.internal-resolution", "internal-resolution", {{"resolution", "6x"}}, "video.internal_resolution", "6x"},
        {"psx.enhancement.internal-resolution", "internal-resolution", {}, "video.internal_resolution", "4x"},
        {"psx.enhancement.internal-resolution", "internal-resolution", {{"resolution", "default"}}, "video.internal_resolution", nullptr},
        {"psx.enhancement.internal-resolution", "internal-resolution", {{"resolution", "7K"}}, "video.internal_resolution", nullptr},
        {"psx.enhancement.crt-filter", "crt-filter", {{"scanline_strength", "0"}}, "video.scanline_strength", nullptr},
        {"psx.enhancement.crt-filter", "crt-filter", {{"scanline_strength", "150"}}, "video.scanline_strength", nullptr},
        {"psx.enhancement.crt-filter", "crt-filter", {}, "video.scanline_strength", "0.5"},
        {"psx.enhancement.post-processing", "post-processing", {{"bloom", "on"}, {"bloom_strength", "150"}}, "video.bloom", "1.5"},
        {"psx.enhancement.post-processing", "post-processing", {{"bloom", "on"}, {"bloom_strength", "201"}}, "video.bloom", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + (c.expect ? c.expect : "(none)"));
        Fixture f;
        f.feature(c.package, c.feature, true, c.options);
        f.run();
        const auto x = f.extras();
        if (c.expect) {
            ASSERT_EQ(x.count(c.id), 1u);
            EXPECT_EQ(x.at(c.id), c.expect);
        } else {
            EXPECT_EQ(x.count(c.id), 0u);
        }
        // The mark is set even when the value was refused, so the next start does not try the same
        // selection again.
        EXPECT_TRUE(load_user_settings(f.settings).legacy_builtin_settings_migrated);
    }

    // A post shader "on" takes the selection's resource path.
    Fixture f;
    // The option and the resource share the key "shader": the option switches it on, the resource
    // gives the path.
    f.feature("psx.enhancement.post-processing", "post-processing", true, {{"shader", "on"}}, {{"shader", "fx/crt.pfx"}});
    f.run();
    EXPECT_EQ(f.extras().at("video.post_shader"), "fx/crt.pfx");
}

TEST(LegacyMigration, SelectionWithoutEnabledValueOnlyMarks) {
    Fixture f;
    f.feature("psx.feature.rewind", "rewind", std::nullopt, {{"buffer", "100"}});
    // A package with feature selections but not the one looked up gives nothing either.
    f.feature("psx.enhancement.pgxp", "other", true);
    f.run();
    // Printing the whole document shows that no empty [video] table came along with the mark.
    EXPECT_EQ(f.python("d"), "{'legacy_builtin_settings_migrated': True}\n");
}

TEST(LegacyMigration, FailuresLeaveTheFileAlone) {
    Fixture f;
    f.feature("psx.feature.rewind", "rewind", true);

    // Broken settings.toml: false with the parser's message, nothing written.
    spit(f.settings, "[video\n");
    std::string error;
    EXPECT_FALSE(preserve_legacy_player_settings(f.settings, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(slurp(f.settings), "[video\n");

    // The mod state cannot be read.
    spit(f.settings, "[video]\n");
    // Takes the place of the Fixture's reader for the rest of the test, until g below installs its
    // own.
    set_legacy_selection_reader([](const fs::path&, LegacySelections*, std::string* e) {
        *e = "mods state unreadable";
        return false;
    });
    EXPECT_FALSE(preserve_legacy_player_settings(f.settings, &error));
    EXPECT_EQ(error, "mods state unreadable");
    EXPECT_EQ(slurp(f.settings), "[video]\n");
    // A null error pointer is allowed. The reader above writes through e unconditionally, so it
    // must be given a real string even then.
    EXPECT_FALSE(preserve_legacy_player_settings(f.settings, nullptr));

    // The temporary cannot be written (its name is too long for the file system).
    Fixture g;
    g.feature("psx.feature.rewind", "rewind", true);
    // 240 + 5 = 245 bytes fits the usual limit of 255 for a file name, so the settings file itself
    // can be created while the longer name of the temporary cannot.
    const fs::path long_name = g.dir / (std::string(240, 's') + ".toml");
    spit(long_name, "[video]\nwindow_width = 640\n");
    EXPECT_FALSE(preserve_legacy_player_settings(long_name, &error));
    EXPECT_EQ(error, "cannot write preserved player settings");
    EXPECT_EQ(slurp(long_name), "[video]\nwindow_width = 640\n");
    int files = 0;
    for (const auto& e : fs::directory_iterator(g.dir.path())) ++files, (void)e;
    EXPECT_EQ(files, 1);
}

}  // namespace
