// Every TOML file is checked for UTF-8 before the TOML library sees it: the library reads past
// its buffer on a literal string holding invalid UTF-8 (found by the game.toml fuzzer).
#include <gtest/gtest.h>

#include <string>

#include "config/game_config.h"
#include "config/toml_read.h"
#include "config/user_settings.h"
#include "support/machine_fixture.h"

namespace {

TEST(TomlRead, Utf8WellFormedTable) {
    struct Case {
        std::string text;
        bool ok;
        size_t bad;
    };
    const Case cases[] = {
        {"plain ascii", true, 0},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", true, 0},  // 2-, 3- and 4-byte sequences
        {"a\x90" "b", false, 1},                                  // stray continuation byte
        {"ab\xC3", false, 2},                                     // truncated at the end
        {"\xC0\xAF", false, 0},                                   // overlong '/'
        {"x\xED\xA0\x80", false, 1},                              // UTF-16 surrogate
        {"\xF4\x90\x80\x80", false, 0},                           // above U+10FFFF
        {"\xFF", false, 0},
    };
    for (const Case& c : cases) {
        size_t bad = 99;
        EXPECT_EQ(CorvantixV4::utf8_well_formed(c.text, &bad), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(bad, c.bad) << c.text;
        }
    }
}

TEST(TomlRead, InvalidUtf8InALiteralKeyIsASyntaxErrorNotAnOverRead) {
    cvx_test::TempDir dir;
    const auto cfg = dir / "game.toml";
    const std::string text = "[game]\n'a\x90" "b' = 1\n";
    cvx_test::write_file(cfg, std::vector<uint8_t>(text.begin(), text.end()));
    try {
        (void)CorvantixV4::load_game_config(cfg);
        FAIL() << "a file with invalid UTF-8 loaded";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("TOML syntax error in"), std::string::npos) << what;
        EXPECT_NE(what.find("not valid UTF-8 (byte offset 9)"), std::string::npos) << what;
    }
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Nesting and key-path length are bounded before the library sees the text: its parser
// recurses per level (20,000 nested arrays ended the process on a stack overflow) and a
// 50,000-part dotted header took seconds, as did a 4 MB key. Strings, comments and values are
// not counted.
TEST(TomlRead, ShapeBoundsTable) {
    const size_t depth = CorvantixV4::kTomlMaxNesting, parts = CorvantixV4::kTomlMaxKeyParts;
    const std::string dots = repeat("a.", parts - 1) + "a";  // exactly the bound
    const struct {
        std::string text;
        const char* problem;  // expected start; empty: accepted
    } cases[] = {
        {"x = " + repeat("[", depth) + repeat("]", depth) + "\n", ""},
        {"x = " + repeat("[", depth + 1) + repeat("]", depth + 1) + "\n", "line 1: arrays or inline tables nested"},
        {"a = 1\nx = " + repeat("[", 20000) + "\n", "line 2: arrays or inline tables nested"},
        {"x = " + repeat("{a=", depth + 1) + "1" + repeat("}", depth + 1) + "\n", "line 1: arrays or inline tables"},
        {"[" + dots + "]\n", ""},
        {"[" + dots + ".a]\n", "line 1: a key path of more than"},
        {"[[" + repeat("t.", 50000) + "t]]\n", "line 1: a key path of more than"},
        {dots + ".a = 1\n", "line 1: a key path of more than"},
        {"t = { " + dots + ".a = 1 }\n", "line 1: a key path of more than"},
        // A key (bare, quoted, in an inline table) or table name of megabytes cost the parser
        // seconds: bounded by its bytes; long values are not keys.
        {"[v]\n" + repeat("k", CorvantixV4::kTomlMaxKeyBytes) + " = 1\n", ""},
        {"[v]\n" + repeat("k", 4u << 20) + " = 1\n", "line 2: a key or table name of more than 4096 bytes"},
        {"\"" + repeat("k", 5000) + "\" = 1\n", "line 1: a key or table name of more than"},
        {"t = { " + repeat("k", 5000) + " = 1 }\n", "line 1: a key or table name of more than"},
        {"[" + repeat("k", 5000) + "]\n", "line 1: a key or table name of more than"},
        {"k = \"" + repeat("v", 5000) + "\"\nt = { a = '" + repeat("v", 5000) + "' }\n", ""},
        // Not nesting or key paths: brackets and dots in strings, comments and values.
        {"s = \"" + repeat("[{.\\\"", 5000) + "\"\n", ""},
        {"s = '''\n" + repeat("[[[.\n", 200) + "'''\n", ""},
        {"s = \"\"\"\n" + repeat("{{.\"\n", 200) + "\"\"\"\n", ""},
        {"# " + repeat("[.", 5000) + "\n", ""},
        {"f = [" + repeat("1.5, ", 5000) + "2.5]\nd = 1979-05-27T07:32:00.999\n", ""},
        {"\"" + repeat("a.", 500) + "\" = 1\n[x]\n" + dots + " = 2\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const std::string p = CorvantixV4::toml_shape_problem(c.text);
        if (*c.problem) {
            EXPECT_EQ(p.rfind(c.problem, 0), 0u) << p;
        } else {
            EXPECT_EQ(p, "");
            EXPECT_NO_THROW((void)CorvantixV4::toml_parse_text(c.text, "t.toml"));
        }
    }
}

// Every TOML file refuses such shapes through its own error path: game.toml with a syntax
// error naming the file and line, settings.toml as a broken file that is set aside.
TEST(TomlRead, DeepShapesTakeEachFilesOwnErrorPath) {
    cvx_test::TempDir dir;
    const std::string deep = "[game]\nname = " + repeat("[", 20000) + "\n";
    const auto cfg = dir / "game.toml";
    cvx_test::write_file(cfg, std::vector<uint8_t>(deep.begin(), deep.end()));
    try {
        (void)CorvantixV4::load_game_config(cfg);
        FAIL() << "a 20,000-deep array loaded";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("TOML syntax error in"), std::string::npos) << what;
        EXPECT_NE(what.find("line 2: arrays or inline tables nested more than"), std::string::npos) << what;
    }

    const auto settings = dir / "settings.toml";
    const std::string header = "[" + repeat("video.", 50000) + "x]\nwindow_width = 1\n";
    cvx_test::write_file(settings, std::vector<uint8_t>(header.begin(), header.end()));
    EXPECT_TRUE(CorvantixV4::load_user_settings(settings).parse_failed);
    EXPECT_TRUE(CorvantixV4::set_aside_broken_user_settings(settings, nullptr, nullptr));
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.toml.bad"));
    EXPECT_FALSE(std::filesystem::exists(settings));
}

}  // namespace

// Tables are headers at a line's start (and every table a header's path makes), inline tables and
// the tables of dotted keys, never brackets or dots inside strings or comments; keys are the '='
// outside them.
TEST(TomlRead, KeysAndTablesAreCountedOutsideStringsAndComments) {
    const struct {
        const char* text;
        size_t keys, tables, longest_string;
    } cases[] = {
        {"[a]\nx = 1\n[[b]]\ny = 2\n", 2, 2, 0},
        {"  [a.b]\n", 0, 2, 0},  // a, and a.b in it
        // Dotted keys make tables too (k1 and k1.x), each named once however often it is filled.
        {"k1.x.y = 1\nk2.x.y = 1\nk1.x.z = 2\n", 3, 4, 0},
        {"[t]\na.b = 1\na.c = 2\n\"q.r\".s = 3\n", 3, 3, 3},
        {"[[p]]\na.b = 1\n[[p]]\na.b = 1\n", 2, 4, 0},  // each entry's a is its own
        {"p = { a.b.c = 1, d = 2.5 }\n", 3, 3, 0},
        {"p = { q = 1, r = 2 }\n", 3, 1, 0},
        {"s = \"[not] {a} = table\"\n", 1, 0, 17},
        {"s = '''\n[inside]\n'''\n", 1, 0, 10},
        {"s = \"\"\"\n[inside] = {x}\n\"\"\"\n", 1, 0, 16},
        {"# [comment] = {}\n", 0, 0, 0},
        {"x = [1, 2]\n", 1, 0, 0},
        {"a = \"ab\\\"c\"\nb = 'x'\n", 2, 0, 5},  // an escaped quote does not end it
        {"a = \"open\nb = 1\n", 2, 0, 4},           // cut by the line's end
        {"a = '''never closed", 1, 0, 12},
        {"\"quoted key\" = ''\n", 1, 0, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const CorvantixV4::TomlCounts n = CorvantixV4::toml_counts(c.text, 100, 100);
        EXPECT_EQ(n.keys, c.keys);
        EXPECT_EQ(n.tables, c.tables);
        EXPECT_EQ(n.longest_string, c.longest_string);
    }
    // Counting stops once past the bound.
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "[t" + std::to_string(i) + "]\n";
    EXPECT_EQ(CorvantixV4::toml_counts(many, 100, 10).tables, 11u);
}

namespace {

// A folder's budget is spent file by file; the file that would go past it is refused whole (and
// its keys are not spent), so the reader knows to load no more.
TEST(TomlRead, AFolderBudgetIsSpentFileByFile) {
    cvx_test::TempDir dir;
    cvx_test::write_text(dir / "a.toml", "a = 1\nb = 2\n");
    cvx_test::write_text(dir / "b.toml", "c = 3\nd = 4\n");
    CorvantixV4::TomlFolderBudget budget{3, 1u << 20};
    EXPECT_NO_THROW((void)CorvantixV4::toml_parse_bounded_file(dir / "a.toml", 100, 100, "a table", &budget));
    EXPECT_EQ(budget.keys_left, 1u);
    EXPECT_THROW((void)CorvantixV4::toml_parse_bounded_file(dir / "b.toml", 100, 100, "a table", &budget),
                 CorvantixV4::TomlBudgetSpent);
    EXPECT_EQ(budget.keys_left, 1u);
    CorvantixV4::TomlFolderBudget bytes{100, 15};
    EXPECT_NO_THROW((void)CorvantixV4::toml_parse_bounded_file(dir / "a.toml", 100, 100, "a table", &bytes));
    EXPECT_THROW((void)CorvantixV4::toml_parse_bounded_file(dir / "b.toml", 100, 100, "a table", &bytes),
                 CorvantixV4::TomlBudgetSpent);
    // Without a budget a file is bounded by its own caps only.
    EXPECT_NO_THROW((void)CorvantixV4::toml_parse_bounded_file(dir / "b.toml", 100, 100, "a table"));
}

}  // namespace

namespace {

// In settings.toml a key no one could have meant costs only its own line, said with its number;
// a table header of that size, or many such keys, refuse the file.
TEST(TomlRead, ASettingsKeyOfMegabytesCostsOnlyItsLine) {
    cvx_test::TempDir dir;
    const std::string huge(1u << 20, 'k');
    struct Case {
        std::string text;
        std::vector<std::string> dropped;
        bool refused;
    } const cases[] = {
        {"[video]\n" + huge + " = 1\nvsync = \"off\"\n",
         {"line 2: a key or table name of more than 4096 bytes; that line is not read"}, false},
        {"a = 1\n" + huge + " = 2\nb = 3\n\"" + huge + "\" = 4\n",
         {"line 2: a key or table name of more than 4096 bytes; that line is not read",
          "line 4: a key or table name of more than 4096 bytes; that line is not read"},
         false},
        {"[video]\nvsync = \"off\"\n[" + huge + "]\nx = 1\n", {}, true},
    };
    for (const Case& c : cases) {
        cvx_test::write_text(dir / "settings.toml", c.text);
        std::vector<std::string> dropped;
        if (c.refused) {
            EXPECT_THROW((void)CorvantixV4::toml_parse_settings_file(dir / "settings.toml", &dropped),
                         CorvantixV4::TomlRefused);
            continue;
        }
        const toml::value v = CorvantixV4::toml_parse_settings_file(dir / "settings.toml", &dropped);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_FALSE(v.contains(huge));
    }
    const toml::value first = [&] {
        cvx_test::write_text(dir / "settings.toml", cases[0].text);
        return CorvantixV4::toml_parse_settings_file(dir / "settings.toml");
    }();
    EXPECT_EQ(toml::find<std::string>(first, "video", "vsync"), "off");
    std::string many;
    for (int i = 0; i < 17; ++i) many += "k" + std::to_string(i) + std::string(5000, 'k') + " = 1\n";
    cvx_test::write_text(dir / "settings.toml", many);
    EXPECT_THROW((void)CorvantixV4::toml_parse_settings_file(dir / "settings.toml"), CorvantixV4::TomlRefused);
}

}  // namespace
