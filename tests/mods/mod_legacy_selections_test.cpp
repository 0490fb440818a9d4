// The mod store's saved selections, as earlier versions left them in mods/state.toml, read by the
// settings migration through the store's own reader: per-feature selections, a package saved
// without them, a feature the player never switched, and a state file that cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <toml.hpp>

#include "config/settings_legacy_migration.h"
#include "mods/mod_legacy_selections.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, because the stream iterator then starts at its end.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Each case gets its own temporary directory with mods/state.toml placed beside the future
// settings.toml. The migration is given just the settings path, so the installed reader has to
// find the state file from there.
TEST(ModLegacySelections, TheStoresSelectionsBecomeSettings) {
    const struct {
        const char* name;
        std::string state;
        std::string settings_after;  // a section.key = value the file holds after, or empty: unchanged
    } cases[] = {
        {"feature selection",
         "[[package]]\nid = \"psx.enhancement.internal-resolution\"\n"
         "[[feature]]\npackage_id = \"psx.enhancement.internal-resolution\"\nid = \"internal-resolution\"\n"
         "enabled = true\n[feature.values]\nresolution = \"6x\"\n",
         "video.internal_resolution=6x"},
        {"package without features",
         "[[package]]\nid = \"psx.enhancement.crt-filter\"\nenabled = true\n[package.values]\nscreen_model = \"crt\"\n",
         "video.crt_filter=crt"},
        {"disabled feature",
         "[[package]]\nid = \"psx.feature.rewind\"\n"
         "[[feature]]\npackage_id = \"psx.feature.rewind\"\nid = \"rewind\"\nenabled = false\n",
         "video.rewind=false"},
        {"other packages only", "[[package]]\nid = \"some.other-mod\"\nenabled = true\n", ""},
    };
    // The reader is a process-wide hook, so it is installed once before the loop and set back to
    // null after it.
    CorvantixV4::install_mod_store_legacy_reader();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cvx_test::TempDir dir;
        fs::create_directories(dir / "mods");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the migration opens it.
        std::ofstream(dir / "mods" / "state.toml") << "format_version = 2\n\n" << c.state;
        const fs::path settings = dir / "settings.toml";
        std::string error;
        ASSERT_TRUE(CorvantixV4::preserve_legacy_player_settings(settings, &error)) << error;
        // The migration still reports success when it finds nothing to carry over, but it must not
        // create a settings file.
        if (c.settings_after.empty()) {
            EXPECT_FALSE(fs::exists(settings));
            continue;
        }
        std::istringstream text(slurp(settings));
        const toml::value doc = toml::parse(text, "settings.toml");
        EXPECT_TRUE(toml::find<bool>(doc, "legacy_builtin_settings_migrated"));
        // For "video.internal_resolution=6x" the dot is at 5 and the equals sign at 25, so the
        // section is the first 5 characters, the key is the 19 characters from 6, and the wanted
        // value is "6x".
        const size_t dot = c.settings_after.find('.'), eq = c.settings_after.find('=');
        const toml::value& v =
            toml::find(doc, c.settings_after.substr(0, dot), c.settings_after.substr(dot + 1, eq - dot - 1));
        const std::string want = c.settings_after.substr(eq + 1);
        // Booleans are turned into text so one table column serves both kinds of value. Any other
        // TOML type makes as_string throw, which fails the test.
        EXPECT_EQ(v.is_boolean() ? (v.as_boolean() ? "true" : "false") : v.as_string().str, want);
    }
    CorvantixV4::set_legacy_selection_reader(nullptr);
}

TEST(ModLegacySelections, AStateFileThatCannotBeReadIsNamedInOneLine) {
    CorvantixV4::install_mod_store_legacy_reader();
    cvx_test::TempDir dir;
    fs::create_directories(dir / "mods");
    // The table header is never closed, so this is a syntax error and not merely an unknown key.
    std::ofstream(dir / "mods" / "state.toml") << "format_version = 2\n[[package\n";
    std::string error;
    EXPECT_FALSE(CorvantixV4::preserve_legacy_player_settings(dir / "settings.toml", &error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text in the parentheses is left open.
    EXPECT_EQ(error.rfind((dir / "mods" / "state.toml").string() + " cannot be read (", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "settings.toml"));
    CorvantixV4::set_legacy_selection_reader(nullptr);
}
