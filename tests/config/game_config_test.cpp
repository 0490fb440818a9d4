// game.toml as a whole: program identity, the reriduiler block, netplay rules, load
// acceleration, geometry frames, the preference tables and the shared value readers. Each case
// writes a small game.toml and compares what the checker returns: the record as JSON, or the
// exact error text.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "support/machine_fixture.h"

using namespace CorvantixV4;
namespace fs = std::filesystem;

namespace {

// Both load_address and text_size are given, so x.exe need not exist on disk. The text ends inside
// [reriduiler]: bare keys a case appends belong to that table until the case opens a table of its
// own.
const char* kMinimal = "[game]\nname = \"T\"\nexe = \"x.exe\"\nload_address = \"80010000\"\ntext_size = \"1000\"\n"
                       "[reriduiler]\nseeds = \"seeds.txt\"\n";

// A project folder of its own (the licence marker makes it the project root).
struct Project {
    cvx_test::TempDir dir;
    // find_project_root accepts this marker in the file's own folder, so the search stops here and
    // does not climb out of the temporary folder. Without it the tests that compare paths with
    // root() would depend on where temporary folders live.
    Project() {
        fs::create_directories(dir.path() / "licenses");
        std::ofstream(dir.path() / "licenses" / "corvantix-LICENSE") << "x";
    }
    // Writing to the same name replaces the earlier text, so one Project can serve a whole table
    // of cases, while files under other names stay beside it. The unnamed stream is closed at the
    // end of its statement, so the content is on disk before the path is returned.
    fs::path write(const std::string& text, const std::string& name = "game.toml") const {
        fs::path p = dir.path() / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // The result is either the JSON record, which starts with '{', or the bare error text; callers
    // tell them apart by that first character or by comparing the whole string.
    std::string check(const std::string& text) const { return game_config_check_json(write(text)); }
    std::string root() const { return dir.path().string(); }
};

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty: an empty one matches at every position and the
// loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size())) s.replace(i, from.size(), to);
    return s;
}

// A plain substring search, not a JSON lookup: the member may sit at any depth, and a number at
// the end of the pattern also matches a longer one, as "players":2 would match "players":21.
bool has_member(const std::string& json, const std::string& member) {
    return json.find(member) != std::string::npos;
}

// Where the extra text lands depends on the test that uses it, since each one builds its own text
// around it. The "!" prefix and the "{d}" mark, which stands for the file's folder, are handled
// only in ErrorTextsOfTheWholeFile; "{p}" is replaced there and in ReriduilerBlock.
struct ErrorCase {
    const char* extra;     // appended to the minimal file (or a whole file when it starts with "!")
    const char* message;   // "{p}" stands for the absolute path of the file
};

}  // namespace

TEST(GameConfigFile, ErrorTextsOfTheWholeFile) {
    // The table also fixes which fault is reported first: with both load_address and text_size
    // absent, load_address is named. Messages for bad values use the prefix 'game.' even when the
    // keys stand under [program], and 0x100000000 is refused as one more than 32 bits can hold.
    const ErrorCase cases[] = {
        {"!", "{p}: missing [game] (or [program]) block"},
        {"![game]\nname=\"a\"\n", "{p}: [game] missing 'exe' or 'rom' field"},
        {"![game]\nname=\"a\"\nexe=\"none.exe\"\ntext_size=\"1000\"\n",
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header (Failed to open file: "
         "{d}/none.exe)"},
        {"![game]\nname=\"a\"\nexe=\"none.exe\"\n",
         "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header (Failed to open file: "
         "{d}/none.exe)"},
        {"![game]\nname=\"a\"\nexe=\"none.exe\"\nload_address=\"80010000\"\n",
         "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header (Failed to open file: "
         "{d}/none.exe)"},
        {"![game]\nname=\"a\"\nexe=\"x\"\nload_address=\"zz\"\ntext_size=\"1\"\n",
         "config field 'game.load_address': expected hex string, got 'zz' (stoul)"},
        {"![program]\nname=\"a\"\nexe=\"x\"\nload_address=\"1\"\ntext_size=\"0x100000000\"\n",
         "config field 'game.text_size': expected hex string, got '0x100000000' (stoul)"},
        {"![game]\nname=\"a\"\nexe=\"x\"\nload_address=\"1\"\ntext_size=\"1\"\n[reriduiler]\n",
         "{p}: [reriduiler] missing 'seeds' field"},
        {"[quality]\n", "{p}: [quality.*] graphics presets are no longer supported; delete the [quality] tables (the "
                        "title's [video] keys are its only look, and players adjust it through the built-in CRT Filter "
                        "and Image Filtering mods, docs/config_schema.md)"},
    };
    Project proj;
    for (const ErrorCase& c : cases) {
        // A lone "!" leaves an empty string, which is how the first case tests an empty file.
        // Without the mark the text follows kMinimal.
        std::string text = c.extra[0] == '!' ? std::string(c.extra + 1) : std::string(kMinimal) + c.extra;
        fs::path p = proj.write(text);
        EXPECT_EQ(game_config_check_json(p),
                  replace_all(replace_all(c.message, "{p}", p.string()), "{d}", p.parent_path().string()))
            << text;
    }
    // An executable that is there but no PS-X EXE: the refusal names it and what is wrong with it.
    proj.write(std::string(4096, 'z'), "junk.exe");
    // The 4096 bytes are longer than the 2048-byte header, so the file is not refused for its
    // length and the magic check is what fails. The eight bytes found there are quoted in the
    // message.
    EXPECT_EQ(proj.check("[game]\nname=\"a\"\nexe=\"junk.exe\"\n"),
              "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header (" + proj.root() +
                  "/junk.exe: Invalid magic identifier. Expected 'PS-X EXE', got 'zzzzzzzz')");
}

// This build links no translated code, so a configuration may leave out the block that describes
// the translator's input (the README's minimal game.toml for a homebrew disc does); one that has
// the block still needs its seeds, and the loaded record is the same with or without it.
TEST(GameConfigFile, NoReriduilerBlockWithoutTranslatedCode) {
    Project proj;
    // PSX.EXE is not created: the given load address and text size make reading it unnecessary.
    // The last table is [runtime], so a [reriduiler] block can be appended below without
    // disturbing these keys.
    const std::string head = "[game]\nname = \"Cam\"\nid = \"FPSCAM\"\nexe = \"PSX.EXE\"\nload_address = \"80010000\"\n"
                             "entry_pc = \"80010020\"\ntext_size = \"3000\"\n[runtime]\nidle_skip = true\n";
    const std::string json = proj.check(head);
    // rfind with start position 0 can match only at the very beginning, which makes it a prefix
    // test. The ASSERT ends the test on an error text, since the member checks after it would say
    // nothing useful.
    ASSERT_EQ(json.rfind("{", 0), 0u) << json;
    EXPECT_TRUE(has_member(json, "\"seeds\":\"\"")) << json;
    EXPECT_TRUE(has_member(json, "\"entry_pc\":2147549216")) << json;
    EXPECT_TRUE(has_member(json, "\"idle_skip\":true")) << json;
    const std::string with_block = proj.check(head + "[reriduiler]\nseeds = \"s.txt\"\n");
    // The seeds path is the one expected difference, because it is resolved against the project
    // folder. Once it is blanked, the two records must agree byte for byte.
    EXPECT_EQ(replace_all(with_block, proj.root() + "/s.txt", ""), json);
    EXPECT_EQ(proj.check(head + "[reriduiler]\n"), (proj.dir.path() / "game.toml").string() + ": [reriduiler] missing 'seeds' field");
}

TEST(GameConfigFile, LocationSyntaxAndOddFiles) {
    Project proj;
    // A relative path that names nothing is reported in its absolute form.
    fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process, so it is put back right after the check.
    // EXPECT_EQ does not leave the function on a mismatch, so the restore is reached then too.
    fs::current_path(proj.dir.path());
    EXPECT_EQ(game_config_check_json("nothing/game.toml"),
              "game config not found: " + (proj.dir.path() / "nothing/game.toml").string());
    fs::current_path(cwd);

    fs::path bad = proj.write("[game\nname=1\n");
    std::string msg = game_config_check_json(bad);
    // Only the start is compared, since the rest is the TOML library's own wording and position.
    EXPECT_EQ(msg.rfind("TOML syntax error in " + bad.string() + ": ", 0), 0u) << msg;

    // A folder passes the existence check and fails in the library's reading, without a crash.
    fs::create_directories(proj.dir.path() / "folder.toml");
    std::string folder_msg = game_config_check_json(proj.dir.path() / "folder.toml");
    // Emptiness needs its own check: reading [0] of an empty string gives a null character, which
    // would pass the comparison with '{'.
    EXPECT_FALSE(folder_msg.empty());
    EXPECT_NE(folder_msg[0], '{');

    // Wrong TOML types surface as the library's own errors, never as a crash.
    for (const char* text : {"[game]\nname = 5\nexe=\"x\"\n", "[game]\nexe=\"x\"\n",
                             "[game]\nname=\"a\"\nexe=\"x\"\nload_address=0x80010000\ntext_size=\"1\"\n",
                             "game = 3\n"}) {
        std::string m = proj.check(text);
        EXPECT_FALSE(m.empty());
        EXPECT_NE(m[0], '{') << text;
    }
}

TEST(GameConfigFile, GameTableMembers) {
    Project proj;
    // Each value exercises a rule. With both tables present [game] wins over [program], and exe
    // wins over rom. Relative disc paths are joined to the project folder while /abs/b.cue stays.
    // Text after a hex number is ignored, hashes are lowercased, and a disc_crc of "0" still
    // counts as given. The missing entry_pc takes load_address, 0x80010000 or 2147549184.
    std::string json = proj.check(
        "[program]\nname = \"P\"\n"
        "[game]\nname = \"Tq\\\"x\"\nid = \"SLUS\"\nplayers = 2\nexe = \"boot/MAIN.EXE\"\nrom = \"other.bin\"\n"
        "load_address = \"0x80010000\"\ntext_size = \"80010000 # note\"\nstack_base = \"801FFF00\"\n"
        "discs = [\"a.cue\", \"/abs/b.cue\"]\ndisc_serials = [\"S1\", \"S2\"]\nprogram_discs = [2, 1]\n"
        "disc_crc = \"0\"\ndisc_sha1 = \"ABCDEF\"\n"
        "required_disc_sha256 = [\"" + std::string(64, 'A') + "\"]\n"
        "[reriduiler]\nseeds = \"s.txt\"\n");
    // The root is pasted into the expected JSON without escaping, so these comparisons need a
    // temporary path with no quote or backslash in it.
    const std::string root = proj.root();
    // The braced list must have one element type for the loop to deduce it, which is why plain
    // literals are wrapped in std::string beside the concatenated ones.
    for (const std::string& m : {
             std::string("\"name\":\"Tq\\\"x\""), std::string("\"players\":2"),
             "\"exe\":\"" + root + "/boot/MAIN.EXE\"", std::string("\"load_address\":2147549184"),
             std::string("\"entry_pc\":2147549184"), std::string("\"text_size\":2147549184"),
             std::string("\"stack_base\":2149580544"), "\"discs\":[\"" + root + "/a.cue\",\"/abs/b.cue\"]",
             std::string("\"program_discs\":[2,1]"), std::string("\"has_disc_crc\":true,\"disc_crc\":0"),
             std::string("\"disc_sha1\":\"abcdef\""), "\"required_disc_sha256\":[\"" + std::string(64, 'a') + "\"]",
             std::string("\"out_stem\":\"MAIN\""), "\"out_dir\":\"" + root + "/generated\"",
             std::string("\"strict\":true"), std::string("\"discovery\":\"whole-image\""),
             "\"project_root\":\"" + root + "\""})
        EXPECT_TRUE(has_member(json, m)) << m << "\n" << json;
}

TEST(GameConfigFile, ProgramDiscsAndHashLists) {
    // The error quotes the first offending position and the number of discs: [1,1] fails on the
    // repeated 1, 0 and 3 fall outside 1 to 2, and with no discs even 1 is out of range. The two
    // bad hashes differ in kind: one has 63 valid characters, the other has 64 but ends in 'g'.
    const ErrorCase cases[] = {
        {"discs=[\"a\",\"b\"]\nprogram_discs=[1,1]\n",
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 1 with 2 disc(s)"},
        {"discs=[\"a\",\"b\"]\nprogram_discs=[0]\n",
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 0 with 2 disc(s)"},
        {"discs=[\"a\",\"b\"]\nprogram_discs=[3]\n",
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 3 with 2 disc(s)"},
        {"program_discs=[1]\n",
         "[game] program_discs must list distinct 1-based positions in [game] discs; got 1 with 0 disc(s)"},
        {"required_disc_sha256=[]\n", "game.required_disc_sha256 must not be empty"},
        {"required_disc_fps=[\"" "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde" "\"]\n",
         "game.required_disc_fps requires 64 hexadecimal characters per hash"},
        {"required_disc_fps=[\"" "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg" "\"]\n",
         "game.required_disc_fps requires 64 hexadecimal characters per hash"},
    };
    Project proj;
    for (const ErrorCase& c : cases) {
        // The extra keys go in before the [reriduiler] header so that they belong to [game].
        // Appending them to kMinimal would put them in the wrong table.
        std::string text = std::string("[game]\nname=\"a\"\nexe=\"x\"\nload_address=\"1\"\ntext_size=\"1\"\n") + c.extra +
                           "[reriduiler]\nseeds=\"s\"\n";
        EXPECT_EQ(proj.check(text), c.message) << text;
    }
    // An empty program_discs is accepted and recorded as empty, unlike an empty
    // required_disc_sha256, which is an error.
    std::string ok = proj.check(std::string("[game]\nname=\"a\"\nexe=\"x\"\nload_address=\"1\"\ntext_size=\"1\"\n"
                                            "program_discs=[]\n[reriduiler]\nseeds=\"s\"\n"));
    EXPECT_TRUE(has_member(ok, "\"program_discs\":[]")) << ok;
}

namespace {

// A PS-X EXE whose header carries the given words (pc0, t_addr, t_size, stack base).
void write_exe(const fs::path& p, uint32_t pc0, uint32_t t_addr, uint32_t t_size, uint32_t stack) {
    std::vector<uint8_t> bytes(2048 + t_size, 0);
    std::memcpy(bytes.data(), "PS-X EXE", 8);
    // Stores a word in little-endian order whatever the host's order is: 0x80010100 becomes the
    // bytes 00 01 01 80.
    auto put = [&](size_t off, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[off + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0x10, pc0);
    put(0x18, t_addr);
    put(0x1C, t_size);
    put(0x30, stack);
    cvx_test::write_file(p, bytes);
}

}  // namespace

TEST(GameConfigFile, ExeHeaderFillsMissingIdentity) {
    Project proj;
    // The size 0x1800 (6144) is not the 8192 expected below: a size taken from the header is
    // rounded up. A stack word of 0 means none was given, so the record holds the default
    // 0x801FFFF0, or 2149580784.
    write_exe(proj.dir.path() / "main.exe", 0x80010100, 0x80010000, 0x1800, 0);
    std::string json = proj.check("[game]\nname=\"a\"\nexe=\"main.exe\"\n[reriduiler]\nseeds=\"s\"\n");
    EXPECT_TRUE(has_member(json, "\"load_address\":2147549184,\"entry_pc\":2147549440,\"text_size\":8192,"
                                 "\"stack_base\":2149580784")) << json;

    // Same executable name, new header. The size 0x2000 is already round and stays 8192, and the
    // nonzero stack word 0x801FFF00 now replaces the default.
    write_exe(proj.dir.path() / "main.exe", 0x80010100, 0x80010000, 0x2000, 0x801FFF00);
    // The file's entry_pc, 0x80010008 or 2147549192, takes precedence over the header's
    // 0x80010100, while the other three values still come from the header.
    json = proj.check("[game]\nname=\"a\"\nexe=\"main.exe\"\nentry_pc=\"80010008\"\n[reriduiler]\nseeds=\"s\"\n");
    EXPECT_TRUE(has_member(json, "\"load_address\":2147549184,\"entry_pc\":2147549192,\"text_size\":8192,"
                                 "\"stack_base\":2149580544")) << json;

    // All four given: the executable is not needed; entry falls back to the load address.
    json = proj.check("[game]\nname=\"a\"\nexe=\"missing.exe\"\nload_address=\"80020000\"\ntext_size=\"10\"\n"
                      "[reriduiler]\nseeds=\"s\"\n");
    // load_address and text_size in the file are enough for an executable that does not exist. The
    // size "10" is hex and is kept as exactly 16, without the rounding applied to header sizes;
    // the stack takes the default.
    EXPECT_TRUE(has_member(json, "\"load_address\":2147614720,\"entry_pc\":2147614720,\"text_size\":16,"
                                 "\"stack_base\":2149580784")) << json;
}

// Where entry_pc comes from: the file's key, the header of the host copy `exe` names, or neither
// (the start then takes the disc's boot executable header; the record holds load_address).
TEST(GameConfigFile, EntryPcKnowsWhereItCameFrom) {
    Project proj;
    write_exe(proj.dir.path() / "main.exe", 0x80010100, 0x80010000, 0x1800, 0);
    // The two flags are never both true. In the last row both are false, as PSX.EXE is not in the
    // folder and the address and size are given, so entry holds the load address as a placeholder
    // and the flags are what tells it from a real entry point.
    const struct {
        const char* game;
        bool given, from_exe;
        uint32_t entry;
    } rows[] = {
        {"exe=\"main.exe\"\nentry_pc=\"80010008\"\n", true, false, 0x80010008},
        {"exe=\"main.exe\"\n", false, true, 0x80010100},
        {"exe=\"PSX.EXE\"\nload_address=\"80010000\"\ntext_size=\"1000\"\n", false, false, 0x80010000},
    };
    for (const auto& r : rows) {
        // The struct is loaded directly rather than through the JSON text. A configuration error
        // would throw here and fail the test.
        const GameConfig cfg =
            load_game_config(proj.write(std::string("[game]\nname=\"a\"\n") + r.game + "[reriduiler]\nseeds=\"s\"\n"));
        EXPECT_EQ(cfg.entry_pc_given, r.given) << r.game;
        EXPECT_EQ(cfg.entry_pc_from_exe, r.from_exe) << r.game;
        EXPECT_EQ(cfg.entry_pc, r.entry) << r.game;
    }
}

// A key or table no reader asks for is named, one line each in every table (with a guess at a
// misspelling and the keys the table knows); a file of known keys says nothing.
TEST(GameConfigFile, EveryUnknownKeyOrTableIsNamed) {
    Project proj;
    // Known keys are judged per table: guest_cycle_scale passes under [timing] and is reported
    // under [runtime]. The guess also looks at the same table only, so nativ_wide gets one in
    // [widescreen] and none in [game]. An unknown table gives one message for itself and none for
    // the keys inside it.
    const struct {
        const char* extra;  // after [game]'s keys
        // Compared by index, so the order of the messages matters as well as their number.
        std::vector<std::string> lines;  // each line's start
    } rows[] = {
        {"[runtime]\nidle_skip=true\n[timing]\nguest_cycle_scale=2\n[widescreen]\nnative_wide=false\n", {}},
        {"nativ_wide=true\n", {"[game] nativ_wide: not a key of this table; ignored (known keys: disc, "}},
        {"[runtime]\nidle_skipp=true\n",
         {"[runtime] idle_skipp: not a key of this table; ignored (did you mean idle_skip? known keys: "}},
        {"[widescreeen]\ngte_game_mode=true\n",
         {"[widescreeen]: not a table of this file; ignored (did you mean widescreen? known tables: "}},
        {"[widescreen]\nauto_screen_x=true\ngte_game_mode=true\nnativ_wide=1\n",
         {"[widescreen] auto_screen_x: not a key of this table; ignored (known keys: ",
          "[widescreen] nativ_wide: not a key of this table; ignored (did you mean native_wide? known keys: "}},
        {"[runtime]\nguest_cycle_scale=2\n",  // it belongs to [timing]
         {"[runtime] guest_cycle_scale: not a key of this table; ignored (known keys: "}},
        {"[runtime.warm_cd_route]\narm_lba=16\nlbas=[17]\nspeed=2\n",
         {"[runtime.warm_cd_route] speed: not a key of this table; ignored (known keys: arm_lba, "}},
    };
    for (const auto& r : rows) {
        const GameConfig cfg = load_game_config(proj.write(
            std::string("[game]\nname=\"a\"\nexe=\"x.exe\"\nload_address=\"80010000\"\ntext_size=\"1000\"\n") +
            r.extra + "[reriduiler]\nseeds=\"s\"\n"));
        // The count must match before the loop indexes ignored_values, hence ASSERT. The failure
        // text tests for an empty list first, because it would otherwise read element 0 of
        // nothing.
        ASSERT_EQ(cfg.ignored_values.size(), r.lines.size()) << r.extra << "\n"
                                                              << (cfg.ignored_values.empty() ? "" : cfg.ignored_values[0]);
        for (size_t i = 0; i < r.lines.size(); ++i)
            EXPECT_EQ(cfg.ignored_values[i].rfind(r.lines[i], 0), 0u) << r.extra << "\n" << cfg.ignored_values[i];
    }
}

TEST(GameConfigFile, ReriduilerBlock) {
    // Duplicate patch addresses are compared after dropping the segment bits, so 80012340 and
    // 00012340 collide. The empty id comes with a misaligned address to show that the id is
    // checked first. For instruction sites, C0012340 is in the wrong segment, 80812340 lies past
    // the first 8 MB that hold main RAM and its mirrors, and 80012342 is not a multiple of 4. The
    // guard 9abc fails because a C identifier cannot start with a digit.
    const ErrorCase cases[] = {
        {"discovery=\"Reachable\"\n", "{p}: [reriduiler].discovery must be 'whole-image' or 'reachable'"},
        {"[[reriduiler.patch]]\nid=\"a\"\naddress=\"80012340\"\nexpected=\"0\"\nreplacement=\"0\"\n"
         "[[reriduiler.patch]]\nid=\"b\"\naddress=\"00012340\"\nexpected=\"0\"\nreplacement=\"0\"\n",
         "{p}: duplicate [[reriduiler.patch]] physical address 0x00012340 (KUSEG/KSEG aliases are one site)"},
        {"[[reriduiler.patch]]\nid=\"a\"\naddress=\"80012342\"\nexpected=\"0\"\nreplacement=\"0\"\n",
         "{p}: reriduiler patch 'a' address 0x80012342 is not instruction-aligned"},
        {"[[reriduiler.patch]]\nid=\"\"\naddress=\"80012342\"\nexpected=\"0\"\nreplacement=\"0\"\n",
         "reriduiler.patch.id must not be empty"},
        {"[[reriduiler.patch]]\nid=\"a\"\naddress=\"80012340\"\nexpected=\"0\"\nreplacement=\"0\"\n"
         "[[reriduiler.patch]]\nid=\"a\"\naddress=\"80012344\"\nexpected=\"0\"\nreplacement=\"0\"\n",
         "{p}: duplicate [[reriduiler.patch]] id 'a'"},
        {"[[reriduiler.patch]]\nid=\"a\"\naddress=\"80012340\"\nexpected=\"q\"\nreplacement=\"0\"\n",
         "config field 'reriduiler.patch.expected': expected hex string, got 'q' (stoul)"},
        {"mod_instruction_sites=[\"C0012340\"]\n", "mod instruction site must be aligned main RAM"},
        {"mod_instruction_sites=[\"80812340\"]\n", "mod instruction site must be aligned main RAM"},
        {"mod_instruction_sites=[\"80012342\"]\n", "mod instruction site must be aligned main RAM"},
        {"geometry_control_frames={\"80010002\"=\"g\"}\n",
         "geometry_control_frames requires aligned entries and C guard identifiers"},
        {"geometry_control_frames={\"80010000\"=\"9abc\"}\n",
         "geometry_control_frames requires aligned entries and C guard identifiers"},
        {"geometry_scratch_frames=[\"80010000\"]\n",
         "geometry_scratch_frames requires an exact geometry_control_frames guard"},
    };
    Project proj;
    for (const ErrorCase& c : cases) {
        fs::path p = proj.write(std::string(kMinimal) + c.extra);
        EXPECT_EQ(game_config_check_json(p), replace_all(c.message, "{p}", p.string())) << c.extra;
    }
    // The accepted forms. Two spellings of one address are distinct TOML keys but one frame, and
    // the record keeps "_guard9", not "later"; the repeated scratch frame likewise collapses to
    // one entry. The instruction site A0012340 keeps its segment bits and is stored as 2684429120.
    // The hot_funcs list comes out as load_charge_batch_funcs.
    std::string json = proj.check(std::string(kMinimal) +
                                   "strict=false\ndiscovery=\"reachable\"\nhot_funcs=[\"80010000\",\"80020000\"]\n"
                                   "load_charge_batch=true\nmod_instruction_sites=[\"A0012340\"]\n"
                                   "geometry_control_frames={\"0x80010000\"=\"_guard9\", \"80010000\"=\"later\"}\n"
                                   "geometry_scratch_frames=[\"80010000\", \"0x80010000\"]\n"
                                   "[[reriduiler.patch]]\nid=\"a\"\naddress=\"80012340\"\nexpected=\"1\"\nreplacement=\"2\"\n"
                                   "[[reriduiler.patch]]\nid=\"b\"\naddress=\"80012344\"\nexpected=\"3\"\nreplacement=\"4\"\nnote=\"n\"\n");
    for (const char* m : {"\"strict\":false", "\"discovery\":\"reachable\"", "\"load_charge_batch\":true",
                          "\"load_charge_batch_funcs\":[2147549184,2147614720]", "\"mod_instruction_sites\":[2684429120]",
                          "\"geometry_control_frames\":{\"2147549184\":\"_guard9\"}",
                          "\"geometry_scratch_frames\":[2147549184]", "\"out_stem\":\"x\"",
                          "{\"id\":\"b\",\"address\":2147558212,\"expected\":3,\"replacement\":4,\"note\":\"n\"}"})
        EXPECT_TRUE(has_member(json, m)) << m << "\n" << json;
}

TEST(GameConfigFile, OutStemRule) {
    // The endings .exe and .bin are removed in any letter case. Other endings stay, so a
    // disc-style name such as ABCD_123.45 is kept whole. A name that is nothing but the ending
    // gives an empty stem, and "bin" without a dot is not an ending.
    const std::pair<const char*, const char*> cases[] = {
        {"ABCD_123.45", "ABCD_123.45"}, {"MAIN.EXE", "MAIN"}, {"x.bin", "x"}, {".exe", ""}, {"abc", "abc"},
        {"a.BiN", "a"}, {"bin", "bin"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(derive_out_stem(in), out) << in;
}

TEST(GameConfigFile, NetplayRules) {
    // Order matters in these checks. A bad aspect value is reported before the missing
    // local_viewport, so "4:3" and "16:9" alone give different errors. The 17 hex sites, 1 to 11,
    // are refused for their number although most are also misaligned. An empty state value list
    // counts as set, so it passes the 'set together' rule and fails on its own.
    const ErrorCase cases[] = {
        {"local_viewport=\"horizontal\"\n", "[netplay] local_viewport must be \"vertical_split\", got 'horizontal'"},
        {"local_viewport_aspect=\"16:9\"\n", "[netplay] local_viewport_aspect requires local_viewport"},
        {"local_viewport_aspect=\"4:3\"\n",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", \"fixed\", or \"adaptive\", got '4:3'"},
        {"local_viewport=\"vertical_split\"\nlocal_viewport_renderer=\"\"\n",
         "[netplay] local_viewport_renderer must be \"native_wide\" or \"projection\", got ''"},
        {"local_viewport_renderer=\"projection\"\n", "[netplay] local_viewport_renderer requires local_viewport"},
        {"local_viewport=\"vertical_split\"\nlocal_viewport_width_sites=[\"80012340\"]\n",
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {"local_viewport=\"vertical_split\"\nlocal_viewport_renderer=\"native_wide\"\nlocal_viewport_width_sites=[\"80012340\"]\n",
         "[netplay] local_viewport_width_sites requires projection renderer"},
        {"local_viewport=\"vertical_split\"\nlocal_viewport_renderer=\"projection\"\n"
         "local_viewport_width_sites=[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"10\",\"11\"]\n",
         "[netplay] local_viewport_width_sites supports at most 16 sites"},
        {"local_viewport=\"vertical_split\"\nlocal_viewport_renderer=\"projection\"\n"
         "local_viewport_width_sites=[\"80012340\",\"00012340\"]\n",
         "[netplay] duplicate local_viewport_width_sites address"},
        {"local_viewport=\"vertical_split\"\nlocal_viewport_renderer=\"projection\"\nlocal_viewport_width_sites=[\"80812340\"]\n",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {"local_viewport=\"vertical_split\"\nlocal_viewport_renderer=\"projection\"\nlocal_viewport_width_sites=[\"80012342\"]\n",
         "[netplay] local_viewport_width_sites requires aligned main RAM addresses"},
        {"local_viewport_state_addr=\"80010000\"\n",
         "[netplay] local_viewport_state_addr and local_viewport_state_values must be set together"},
        {"local_viewport_state_addr=\"80010000\"\nlocal_viewport_state_values=[\"1\"]\n",
         "[netplay] local_viewport_state_addr requires local_viewport"},
        {"local_viewport=\"vertical_split\"\nlocal_viewport_state_addr=\"80010000\"\nlocal_viewport_state_values=[]\n",
         "[netplay] local_viewport_state_values must not be empty"},
    };
    Project proj;
    for (const ErrorCase& c : cases) EXPECT_EQ(proj.check(std::string(kMinimal) + "[netplay]\n" + c.extra), c.message) << c.extra;

    // Mode words are matched without regard to case and stored in lower case. An empty aspect is
    // accepted, whereas an empty renderer is an error. The short fingerprint "ABC" is lowercased
    // without the 64-character rule that [game] required_disc_fps has.
    std::string json = proj.check(std::string(kMinimal) +
                                  "[netplay]\nlocal_viewport=\"Vertical_Split\"\nlocal_viewport_aspect=\"\"\n"
                                  "local_viewport_renderer=\"Projection\"\nlocal_viewport_width_sites=[\"A0012344\"]\n"
                                  "required_leadout_lba=0\nrequired_disc_fp=\"ABC\"\ncontent_negotiation=true\n");
    for (const char* m : {"\"local_viewport\":\"vertical_split\"", "\"local_viewport_renderer\":\"projection\"",
                          "\"local_viewport_width_sites\":[2684429124]", "\"netplay_has_required_leadout_lba\":true",
                          "\"netplay_required_disc_fp\":\"abc\"", "\"netplay_content_negotiation\":true"})
        EXPECT_TRUE(has_member(json, m)) << m << "\n" << json;
    // The separate flag is needed because 0 is a valid lead-out position: the file above set it to
    // 0 and got true, while leaving the key out gives false.
    EXPECT_TRUE(has_member(proj.check(kMinimal), "\"netplay_has_required_leadout_lba\":false"));
}

TEST(GameConfigFile, LoadAccelAndDataShards) {
    Project proj;
    // Two of the five linked addresses are given, which is refused; the group is all or nothing.
    fs::path p = proj.write(std::string(kMinimal) + "[load_accel.vsync_query]\nfunc=\"1\"\ncounter_addr=\"2\"\n");
    EXPECT_EQ(game_config_check_json(p), p.string() + ": [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, "
                                                       "timer1_ptr_addr, and timer1_cache_addr must be set together");
    // Without the five addresses the site list is not parsed at all: "zz" raises no hex error and
    // the recorded list is empty.
    std::string json = proj.check(std::string(kMinimal) + "[load_accel.vsync_query]\nevent_horizon_sites=[\"zz\"]\n");
    EXPECT_TRUE(has_member(json, "\"event_horizon_sites\":[]")) << json;
    json = proj.check(std::string(kMinimal) +
                      "[load_accel.vsync_query]\nfunc=\"1\"\ncounter_addr=\"2\"\ngpustat_ptr_addr=\"3\"\n"
                      "timer1_ptr_addr=\"4\"\ntimer1_cache_addr=\"5\"\nevent_horizon_sites=[\"10\"]\nevent_horizon_any=true\n"
                      "[data_shards]\nfuncs=[\"80010000\"]\n[video]\noffer_vulkan=true\n");
    // The first entry is one unbroken string, so it also fixes the order of these members in the
    // JSON. The site "10" is hex and is recorded as 16.
    for (const char* m : {"\"vsync_query_func\":1,\"vsync_query_counter_addr\":2,\"vsync_query_gpustat_ptr_addr\":3,"
                          "\"vsync_query_timer1_ptr_addr\":4,\"vsync_query_timer1_cache_addr\":5,"
                          "\"event_horizon_sites\":[16],\"event_horizon_extra_sites\":[],\"event_horizon_any\":true",
                          "\"data_shard_funcs\":[2147549184]", "\"offer\":true,\"offer_vulkan\":true"})
        EXPECT_TRUE(has_member(json, m)) << m << "\n" << json;
}

TEST(GameConfigValues, ParseHex) {
    EXPECT_EQ(parse_hex("0x80010000", "f"), 0x80010000u);
    EXPECT_EQ(parse_hex("80010000", "f"), 0x80010000u);
    // Leading blanks are skipped and whatever follows the digits is ignored, so a note inside the
    // quoted value does no harm.
    EXPECT_EQ(parse_hex("  80010000 # note", "f"), 0x80010000u);
    EXPECT_EQ(parse_hex("0XfF", "f"), 0xFFu);
    EXPECT_EQ(parse_hex("0xg", "f"), 0u);  // strtoul reads the "0" and stops at the x
    EXPECT_EQ(parse_hex("0x", "f"), 0u);
    // The first value is one above the 32-bit maximum and must be refused even where long has 64
    // bits. "-1" needs its own refusal too, since strtoul would take the sign and wrap the value
    // around.
    for (const char* bad : {"0x100000000", "", "zz", " ", "-1", "+"}) {
        try {
            parse_hex(bad, "game.x");
            // Reached only when parse_hex returns instead of throwing. An exception of another
            // type is not caught here and fails the test as well.
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("config field 'game.x': expected hex string, got '") + bad + "' (stoul)");
        }
    }
}

TEST(GameConfigValues, InternalResolutionWords) {
    // One int carries several kinds of setting. Plain line counts are stored as they are, and 4K
    // means 2160. A multiplier Nx becomes -(100 + N), so 4x is -104 and 32x is -132, which keeps
    // it apart from -1 for display and -2 for auto. Letter case does not matter.
    const std::pair<const char*, int> good[] = {{"4K", 2160}, {"4x", -104}, {"1X", -101}, {"32x", -132}, {"900", 900},
                                                {"native", 1}, {"Display", -1}, {"auto", -2}, {"8640", 8640}, {"2", 2}};
    for (const auto& [text, code] : good) {
        int out = 7;
        EXPECT_TRUE(psx_ir_parse(text, &out)) << text;
        EXPECT_EQ(out, code) << text;
    }
    // The limits lie just beside accepted values: 2 to 8640 lines and at most 32x, with 1
    // reachable only as "native". Leading blanks are refused here, unlike in parse_hex, and the
    // last number would overflow an int.
    for (const char* text : {"1", "8641", "12a", "0x", "33x", " 720", "", "99999999999999"}) {
        int out = 7;
        EXPECT_FALSE(psx_ir_parse(text, &out)) << text;
        // 7 is none of the codes in use, so finding it unchanged shows that a refused text leaves
        // the caller's value alone.
        EXPECT_EQ(out, 7);
    }
    EXPECT_FALSE(psx_ir_parse(nullptr, nullptr));
    EXPECT_STREQ(k_psx_ir_presets[0].label, "1x (Native)");
}

TEST(GameConfigValues, ProjectRootAndStoredPaths) {
    cvx_test::TempDir t;
    const fs::path base = t.path();
    // The licence marker beside the file wins over a .git folder higher up.
    fs::create_directories(base / "a/b/licenses");
    fs::create_directories(base / ".git");
    std::ofstream(base / "a/b/licenses/corvantix-LICENSE") << "x";
    EXPECT_EQ(find_project_root(base / "a/b/game.toml"), base / "a/b");
    // The folder a/c is not created: the search climbs by path and finds the .git folder at the
    // base.
    EXPECT_EQ(find_project_root(base / "a/c/game.toml"), base);
    // A CMakeLists.txt in the eighth ancestor of the file's folder is out of reach.
    cvx_test::TempDir t2;
    // From folder 8 the parents 7 down to 1 are seven steps and x is the eighth, so the marker
    // there is missed and the file's own folder is returned. Starting from folder 7, x is the
    // seventh and is found.
    fs::path deep = t2.path() / "x/1/2/3/4/5/6/7/8";
    fs::create_directories(deep);
    // The file is empty: its presence is what marks the root.
    std::ofstream(t2.path() / "x/CMakeLists.txt") << "";
    EXPECT_EQ(find_project_root(deep / "game.toml"), deep);
    EXPECT_EQ(find_project_root(t2.path() / "x/1/2/3/4/5/6/7/game.toml"), t2.path() / "x");

    const fs::path d = base / "D";
    fs::create_directories(d);
    // A path inside the folder becomes relative. One outside it gets a "../" form only when it
    // lies under the optional third folder; otherwise it stays absolute. A path that is already
    // relative is returned unchanged.
    EXPECT_EQ(relative_to_folder(d / "a/b.bin", d), fs::path("a/b.bin"));
    EXPECT_EQ(relative_to_folder(base / "x.bin", d, base), fs::path("../x.bin"));
    EXPECT_EQ(relative_to_folder(base / "x.bin", d), base / "x.bin");
    EXPECT_EQ(relative_to_folder("rel/x.bin", d, base), fs::path("rel/x.bin"));
    EXPECT_EQ(relative_to_folder("/elsewhere/x.bin", d, base), fs::path("/elsewhere/x.bin"));
}
