/*
 * Checks that upsert_game_toml_controller_bool sets one boolean in the [controller] table of a
 * TOML file and leaves the other lines alone. Most tests write a file with spit, call the
 * function, and compare the bytes that slurp reads back. They cover replacing, inserting and
 * appending the key, input that must be refused, and replacement of the file as a whole rather
 * than in place. The last test covers toml_number, which reads a numeric value from a parsed
 * table.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "config/controller_key_rewrite.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using CorvantixV4::upsert_game_toml_controller_bool;

namespace {

// Binary mode keeps CR LF visible to the comparisons. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spit(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

// A matching line is rewritten whole, so its indentation, spacing and trailing remark are lost: "
// multitap_analog=false # old" becomes "multitap_analog = true". When the table is absent, a blank
// line and a new [controller] table go at the end, after a line feed if the last line lacks one.
TEST(ControllerKeyRewrite, EditsOnlyTheKeyLine) {
    struct Case {
        const char* name;
        const char* before;
        bool value;
        const char* after;
    } cases[] = {
        {"replaces the unspaced line, not a longer key",
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog_extra = 1\n  multitap_analog=false # old\nmode = 2\n",
         true,
         "[game]\nname = \"x\"\n\n[controller]\nmultitap_analog_extra = 1\nmultitap_analog = true\nmode = 2\n"},
        {"blank-padded and tab spellings are the same key (no duplicate)",
         "[controller]\nmultitap_analog   =  true\n", false, "[controller]\nmultitap_analog = false\n"},
        {"quoted key", "[controller]\n\"multitap_analog\" = true\n'multitap_analog_x' = 1\n", false,
         "[controller]\nmultitap_analog = false\n'multitap_analog_x' = 1\n"},
        {"tab before equals", "[controller]\n\tmultitap_analog\t= true\n", false,
         "[controller]\nmultitap_analog = false\n"},
        {"commented line skipped, insert after it",
         "[controller]\nmode = 1\n# multitap_analog = false\n\n[audio]\nvolume = 3\n", true,
         "[controller]\nmode = 1\n# multitap_analog = false\nmultitap_analog = true\n\n[audio]\nvolume = 3\n"},
        {"inserted before the blank lines that end the table", "[controller]\nmode = 1\n\n\n[video]\n", true,
         "[controller]\nmode = 1\nmultitap_analog = true\n\n\n[video]\n"},
        {"empty table: right after the header", "[controller]\n[video]\n", false,
         "[controller]\nmultitap_analog = false\n[video]\n"},
        {"spaced header and dotted header do not count", "[ controller ]\na = 1\n[controller.x]\nb = 2",
         true, "[ controller ]\na = 1\n[controller.x]\nb = 2\n\n[controller]\nmultitap_analog = true\n"},
        {"no table, no final line feed: the rest is byte for byte kept", "[game]\r\nname = \"x\"", true,
         "[game]\r\nname = \"x\"\n\n[controller]\nmultitap_analog = true\n"},
        {"CR LF comes back as LF when the table is found", "[controller]\r\nmultitap_analog = false\r\n", true,
         "[controller]\nmultitap_analog = true\n"},
        {"no final line feed, table found", "[controller]\nmultitap_analog = false", true,
         "[controller]\nmultitap_analog = true"},
    };
    cvx_test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one path, and spit truncates it, so nothing carries over from one case
        // to the next.
        const fs::path p = dir / "game.toml";
        spit(p, c.before);
        ASSERT_TRUE(upsert_game_toml_controller_bool(p, "multitap_analog", c.value));
        // Comparing the whole file also catches changes to lines that should have been left alone.
        EXPECT_EQ(slurp(p), c.after);
    }
}

TEST(ControllerKeyRewrite, MissingUnreadableAndBadKeys) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "game.toml";
    // No file: created with only the table.
    ASSERT_TRUE(upsert_game_toml_controller_bool(p, "multitap_analog", true));
    // The blank line that sets off an appended table is written even when the file is new, hence
    // the leading line feed.
    EXPECT_EQ(slurp(p), "\n[controller]\nmultitap_analog = true\n");

    // Empty or null key: false, untouched.
    EXPECT_FALSE(upsert_game_toml_controller_bool(p, "", false));
    // The value passed is false while the file holds true, so an edit made despite the refusal
    // would show in the next check.
    EXPECT_FALSE(upsert_game_toml_controller_bool(p, nullptr, false));
    EXPECT_EQ(slurp(p), "\n[controller]\nmultitap_analog = true\n");

    // Something that exists but cannot be read as a file (here a folder) is not replaced.
    fs::create_directory(dir / "folder.toml");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "folder.toml", "multitap_analog", true));
    // The folder must still be there, as replacing by rename could otherwise put a file in its
    // place.
    EXPECT_TRUE(fs::is_directory(dir / "folder.toml"));

    // A file that exists but cannot be read fails and keeps its contents.
    const fs::path locked = dir / "locked.toml";
    spit(locked, "[game]\nname = \"keep me\"\n");
    ::chmod(locked.c_str(), 0);
    if (::access(locked.c_str(), R_OK) == 0) return;  // running with permission to read anything
    EXPECT_FALSE(upsert_game_toml_controller_bool(locked, "multitap_analog", true));
    ::chmod(locked.c_str(), 0644);
    // The mode has to be restored before this read, since slurp would return an empty string for a
    // file it cannot open.
    EXPECT_EQ(slurp(locked), "[game]\nname = \"keep me\"\n");
}

TEST(ControllerKeyRewrite, ReplacesThroughATemporaryAndStaysValidToml) {
    cvx_test::TempDir dir;
    const fs::path p = dir / "game.toml";
    spit(p, "# comment\n[controller]\nmultitap_analog =  false\n");
    // A hard link sees the old inode: an in-place truncation would change it, a replacement does not.
    fs::create_hard_link(p, dir / "old.toml");
    ASSERT_TRUE(upsert_game_toml_controller_bool(p, "multitap_analog", true));
    // The second name still leads to the old contents, which proves that the path was pointed at a
    // new file.
    EXPECT_EQ(slurp(dir / "old.toml"), "# comment\n[controller]\nmultitap_analog =  false\n");
    EXPECT_EQ(slurp(p), "# comment\n[controller]\nmultitap_analog = true\n");
    // Only game.toml and old.toml should remain; a leftover temporary with another extension fails
    // here.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().extension(), ".toml") << e.path();

    std::string out;
    // A second, independent parser confirms that the result is valid TOML and the value a real
    // boolean: Python prints True, where a quoted "true" would print in lower case.
    const std::string cmd = "python3 -c \"import tomllib,sys; d=tomllib.load(open(sys.argv[1],'rb')); "
                            "print(d['controller']['multitap_analog'])\" " + p.string();
    ASSERT_EQ(cvx_test::run_command(cmd, &out), 0);
    EXPECT_EQ(out, "True\n");
}

TEST(ControllerKeyRewrite, TomlNumber) {
    std::istringstream in("i = 3\nf = 2.5\ns = \"3\"\n");
    const toml::value t = toml::parse(in, "t.toml");
    // An integer is widened to a double, so a whole number in the file needs no decimal point.
    EXPECT_EQ(CorvantixV4::toml_number(t, "i"), 3.0);
    EXPECT_EQ(CorvantixV4::toml_number(t, "f"), 2.5);
    try {
        CorvantixV4::toml_number(t, "s");
        ADD_FAILURE() << "a text is not a number";
    } catch (const toml::type_error& e) {
        // toml11 prefixes its messages with "[error] ".
        EXPECT_NE(std::string(e.what()).find("toml::value::as_floating(): "), std::string::npos) << e.what();
    }
    // An absent key throws a different type from a value of the wrong kind, so a caller can tell
    // the two apart.
    EXPECT_THROW(CorvantixV4::toml_number(t, "missing"), std::out_of_range);
}

}  // namespace
