// Every TOML file is checked for UTF-8 before the TOML library sees it: the library reads past
// its buffer on a literal string holding invalid UTF-8 (found by the game.toml fuzzer).
#include <gtest/gtest.h>

#include <string>

#include "config/game_config.h"
#include "config/toml_read.h"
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

}  // namespace
