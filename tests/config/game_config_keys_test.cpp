// The one table of every key a game.toml reader takes: each key the readers ask of a file with
// every table the table names is in it, and a key of it (such as [video] fov_scale, read later by
// the projection scale) is not called unknown, while a misspelling still is.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/game_config.h"
#include "config/game_config_keys.h"
#include "support/machine_fixture.h"

using namespace CorvantixV4;

namespace {

const std::string kGame =
    "[game]\nname = \"T\"\nid = \"T-1\"\nexe = \"x.exe\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n"
    "[reriduiler]\nseeds = \"s.txt\"\n";

}  // namespace

TEST(GameTomlKeys, EveryKeyTheReadersAskIsInTheTable) {
    // Every table the table names, present (empty, or with the one key an element needs), so that
    // each reader runs and asks for every key it takes.
    std::set<std::string> tables;
    for (const GameTomlKey& k : game_toml_keys())
        if (*k.table) tables.insert(k.table);
    std::string text = kGame;
    for (const std::string& t : tables) {
        if (t == "game" || t == "program" || t == "reriduiler") continue;
        text += t == "localization.languages" ? "[[localization.languages]]\ncode = \"en\"\n" : "[" + t + "]\n";
    }
    cvx_test::TempDir dir;
    const auto asked = game_config_keys_asked(dir / "game.toml", text);
    std::set<std::string> reached;
    for (const auto& [table, key] : asked) {
        reached.insert(table);
        if (tables.count(table) || table.empty())
            EXPECT_TRUE(game_toml_key_known(table, key)) << "[" << table << "] " << key << " is taken but not listed";
    }
    // Each listed table was read: the list names no table the readers never reach.
    for (const std::string& t : tables)
        if (t != "program") EXPECT_TRUE(reached.count(t)) << "[" << t << "]";
    // [program] is read as [game] is when a file has no [game].
    std::string program = text;
    program.replace(program.find("[game]"), 6, "[program]");
    for (const auto& [table, key] : game_config_keys_asked(dir / "game.toml", program))
        if (table == "program") EXPECT_TRUE(game_toml_key_known(table, key)) << "[program] " << key;
    // Beside a [game] it is not read, and said so.
    const GameConfig both = load_game_config_text(dir / "game.toml", kGame + "[program]\nname = \"P\"\n");
    ASSERT_EQ(both.ignored_values.size(), 1u);
    EXPECT_EQ(both.ignored_values[0].rfind("[program]: not a table of this file; ignored", 0), 0u)
        << both.ignored_values[0];
}

TEST(GameTomlKeys, AKeyOfTheTableIsNotCalledUnknown) {
    cvx_test::TempDir dir;
    const struct {
        const char* video;
        const char* said;  // the start of the one line, or empty for none
    } cases[] = {
        {"fov_scale = 1.25\n", ""},
        {"fov_scale = 1.25\noffer_vulkan = false\ninternal_resolution = \"2x\"\n", ""},
        {"fov_scael = 1.25\n", "[video] fov_scael: not a key of this table; ignored (did you mean fov_scale? "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video);
        const GameConfig cfg = load_game_config_text(dir / "game.toml", kGame + "[video]\n" + c.video);
        if (!*c.said) {
            EXPECT_TRUE(cfg.ignored_values.empty()) << cfg.ignored_values[0];
            continue;
        }
        ASSERT_EQ(cfg.ignored_values.size(), 1u);
        EXPECT_EQ(cfg.ignored_values[0].rfind(c.said, 0), 0u) << cfg.ignored_values[0];
    }
}
