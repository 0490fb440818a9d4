// Keyboard bindings: defaults, keybinds.ini in both directions, and the held queries.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/keyboard_bindings.h"
#include "platform/sdl_input.h"
#include "support/machine_fixture.h"

namespace {

// Gives each test a released keyboard of 512 entries, indexed by key code, and its own temporary
// folder. The bindings belong to the process and not to this object, so they are reset on both
// sides of a test; otherwise a key moved in one test would show up in the next.
class KeyboardBindings : public ::testing::Test {
protected:
    void SetUp() override {
        sdl_input_test_begin();
        psx_keybinds_reset_all();
    }
    void TearDown() override {
        psx_keybinds_reset_all();
        sdl_input_test_end();
    }
    uint8_t keys[512] = {};
    cvx_test::TempDir dir;
};

// Rows run up, down, left, right, cross, circle, square, triangle, l1, r1, l2, r2, l3, r3, start,
// select, then the four directions of each stick. Code 0 means unbound, which is why the right
// stick's rows 20 to 23 hold zeros. The arrow codes 82, 81, 80 and 79 appear twice because they
// drive both the d-pad and the left stick.
TEST_F(KeyboardBindings, DefaultsCoverEveryPlayerAndTheGunCon) {
    const int expected[24] = {82, 81, 80, 79, 27, 22, 29, 4, 20, 26, 8, 21, 23, 28, 40, 229, 82, 81, 80, 79, 0, 0, 0, 0};
    for (int player = 1; player <= 5; ++player)
        for (int row = 0; row < 24; ++row) {
            // Players count from 1 in this call while rows count from 0.
            EXPECT_EQ(psx_keybinds_get_button(player, row), expected[row]) << player << " " << row;
            EXPECT_EQ(psx_keybinds_get_button_alt(player, row), 0);
        }
    // The raw records lie end to end, 24 to a player, with players counted from 0 here: player 5's
    // Start is 4 * 24 + 14 = 110.
    EXPECT_EQ(psx_keybinds_get()[24 * 4 + 14], 40);  // player 5's start through the raw records
    // Each light gun control has a primary and a second code. Codes from 513 up are mouse buttons,
    // so {515, 4} is Mouse3 or the A key.
    const int gun[5][2] = {{513, 0}, {515, 4}, {514, 7}, {516, 0}, {26, 0}};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(psx_keybinds_guncon_get(c, 0), gun[c][0]);
        EXPECT_EQ(psx_keybinds_guncon_get(c, 1), gun[c][1]);
    }
    EXPECT_EQ(psx_keybinds_button_count(), 24);
    EXPECT_STREQ(psx_keybinds_button_name(14), "start");
    EXPECT_STREQ(psx_keybinds_button_label(4), "Cross (X)");
    // Valid rows end at 23, so 24 and -1 give a printable "?" instead of a null pointer.
    EXPECT_STREQ(psx_keybinds_button_name(24), "?");
    EXPECT_STREQ(psx_keybinds_button_label(-1), "?");
    EXPECT_STREQ(psx_keybinds_guncon_name(-1), "?");
    EXPECT_STREQ(psx_keybinds_guncon_name(4), "offscreen_shot");
    // A player past 5 reads as unbound.
    EXPECT_EQ(psx_keybinds_get_button(6, 0), 0);
}

// The pad word is active low: a held input clears its bit, and a word with nothing held is -1, all
// bits set. A null key array and player 0 give that same idle word, so a caller needs no separate
// error path for them.
TEST_F(KeyboardBindings, PadWordSticksAndDpadFromHeldKeys) {
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 0), -1);
    keys[40] = 1;  // Return
    // Start is bit 0x0008, so holding Return alone clears just that bit.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~0x0008);
    keys[40] = 0;

    // 0x80 is the centre of an axis. The array is filled beforehand because an axis with no held
    // key keeps the value it came with, as axes[1] does below.
    uint8_t axes[4] = {0x80, 0x80, 0x80, 0x80};
    keys[80] = keys[79] = 1;  // left and right arrows: the later (right) wins
    psx_keybinds_sticks(keys, 1, axes);
    EXPECT_EQ(axes[0], 255);
    EXPECT_EQ(axes[1], 0x80);
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
    // Only the stick has to choose between opposite arrows. The d-pad reports both, clearing
    // 0x0080 for left and 0x0020 for right.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~(0x0080 | 0x0020));
    keys[80] = keys[79] = 0;
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 0);

    // A mouse button bound as a second binding asserts the input too.
    psx_keybinds_set_button_alt(1, 4, PSX_KEYBINDS_MOUSE_LEFT);
    sdl_input_test_set_mouse(1, 0, 0);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~0x4000);
}

// Suppression hides a key that is already down, so that the press which served another purpose
// does not also reach the game. It ends once the key has been seen up; the next press counts as
// usual.
TEST_F(KeyboardBindings, SuppressedControlStaysOffUntilReleasedOnce) {
    keys[27] = 1;
    psx_keybinds_suppress_control(1, 27);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 27), 1);
    uint8_t host[512];
    // The host's copy of the keys hides a suppressed key too, although keys[27] is still 1. The
    // output array starts uninitialised, so the call has to fill it.
    psx_keybinds_host_keys(keys, host);
    EXPECT_EQ(host[27], 0);
    keys[27] = 0;
    // This read with the key up is needed before the next press: without a read in between,
    // nothing would have observed the release and the key would still count as the suppressed one.
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 27), 0);
    keys[27] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~0x4000);
    // With no source array the output still reads as released, even though X is held in keys.
    psx_keybinds_host_keys(nullptr, host);
    EXPECT_EQ(host[27], 0);
    // Code 600 lies past the key array and the mouse codes, and is answered as not suppressed.
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 600), 0);
}

// Within one player a key serves a single input when bound through the setters: binding it
// elsewhere leaves 0 at the old place. The search covers primary and second bindings alike, but no
// other player's.
TEST_F(KeyboardBindings, SettingAKeyMovesItFromItsOldInput) {
    psx_keybinds_set_button(1, 4, 40);  // Return, Start's key, onto Cross
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 40);
    EXPECT_EQ(psx_keybinds_get_button(1, 14), 0);
    EXPECT_EQ(psx_keybinds_get_button(2, 14), 40);  // other players keep theirs
    psx_keybinds_set_button_alt(1, 5, 40);          // and as a second binding it leaves the primary
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 40);
    // Resetting a player restores the primary defaults and empties the second bindings as well.
    psx_keybinds_reset_player(1);
    EXPECT_EQ(psx_keybinds_get_button(1, 14), 40);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 0);

    // A session record replaces the primary map and ignores second bindings.
    int32_t record[24] = {};
    record[4] = 44;  // Space is Cross
    psx_keybinds_set_button_alt(1, 4, 43);
    ASSERT_EQ(psx_keybinds_set_session_player(1, record), 1);
    // Player numbers start at 1; a refused player returns 0.
    EXPECT_EQ(psx_keybinds_set_session_player(0, record), 0);
    // Both of cross's saved keys are held, X as primary and 43 as second, and neither may count
    // while the record is in force.
    keys[27] = keys[43] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), -1);
    keys[44] = 1;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~0x4000);
    // Clearing drops the session map only. The saved bindings were never overwritten, so they
    // apply again without a reload.
    psx_keybinds_clear_session_players();
    keys[44] = 0;
    EXPECT_EQ(psx_keybinds_pad_word(keys, 1), ~0x4000);  // X again
}

// The file is created on first use from the bindings in memory and then read back. Standard output
// is captured because the messages are compared in full, and each capture must be collected before
// the next one starts, since the test library allows one at a time.
TEST_F(KeyboardBindings, MissingFileIsWrittenWithDefaultsAndReadsBack) {
    testing::internal::CaptureStdout();
    // The program's own path is given here; the file is looked for beside it. The second init
    // below passes the folder itself and reaches the same file.
    psx_keybinds_init((dir.path() / "corvantix").string().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const auto ini = dir / "keybinds.ini";
    EXPECT_EQ(out, "[Keybinds] Wrote " + ini.string() + "\n");
    const std::string text = cvx_test::read_text(ini);
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test.
    EXPECT_EQ(text.rfind("# Corvantix Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_NE(text.find("[player1]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(text.find("[player5]\n"), std::string::npos);
    EXPECT_NE(text.find("select    = Right Shift\n"), std::string::npos);
    EXPECT_NE(text.find("rs_right  = None\n"), std::string::npos);
    // Two bindings share a line, primary first and separated by a comma: 515 is written as Mouse3
    // and 4 as A.
    EXPECT_NE(text.find("a              = Mouse3, A\n"), std::string::npos);
    EXPECT_NE(text.find("trigger        = Mouse1\n"), std::string::npos);

    // Round trip: change bindings, save, forget them, read the file back.
    psx_keybinds_set_button(2, 4, 44);
    psx_keybinds_set_button_alt(2, 4, PSX_KEYBINDS_MOUSE_X2);
    psx_keybinds_set_button(3, 20, 225);
    testing::internal::CaptureStdout();
    psx_keybinds_save();
    testing::internal::GetCapturedStdout();
    // Without this reset the checks below would pass on values still in memory, even if nothing
    // had been saved.
    psx_keybinds_reset_all();
    testing::internal::CaptureStdout();
    psx_keybinds_init(dir.path().string().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Keybinds] Loaded " + ini.string() + "\n");
    EXPECT_EQ(psx_keybinds_get_button(2, 4), 44);
    EXPECT_EQ(psx_keybinds_get_button_alt(2, 4), PSX_KEYBINDS_MOUSE_X2);
    EXPECT_EQ(psx_keybinds_get_button(3, 20), 225);
    // Inputs that were not changed must survive the trip as well, here player 1's cross and the
    // second code of a light gun control.
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27);
    EXPECT_EQ(psx_keybinds_guncon_get(1, 1), 4);
}

// One file holds the awkward cases together: odd spacing and case, unknown names, sections that do
// not exist, a fully unbound player, an over-long line and a carriage return. A bad line costs
// only itself, and the lines around it still take effect.
TEST_F(KeyboardBindings, ReadingFollowsSectionsKeysAndNames) {
    const auto ini = dir / "keybinds.ini";
    psx_keybinds_set_button_alt(1, 5, 44);  // an earlier second binding that the file clears
    cvx_test::write_text(ini,
         "; comment\n"
         "[player1]\n"
         "  CROSS = x , mouse1  \n"
         "circle = S\n"
         "square = NoSuchKey\n"
         "l1 = lmb\n"
         "bogus = Q\n"
         "no equals sign\n"
         "[player2]\n"
         "up=None\ndown=None\nleft=None\nright=None\ncross=None\ncircle=None\nsquare=None\ntriangle=None\n"
         "l1=None\nr1=None\nl2=None\nr2=None\nl3=None\nr3=None\nstart=None\nselect=None\n"
         "ls_up=None\nls_down=None\nls_left=None\nls_right=None\n"
         "[player6]\n"
         "start = Space\n"
         "[player]\n"
         "start = Space\n"
         "[player3]\n"
         "start = " + std::string(300, 'x') + "\n"
         "cross = Escape\r\n"
         "[guncon]\n"
         "trigger = F\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_keybinds_init(ini.string().c_str());
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27);
    // Mouse1 is 513, read despite the blanks around the comma and the end of the line.
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 4), 513);
    // A line without a second name empties the second binding, so the 44 set before loading is
    // gone.
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 0);
    // An unknown key name leaves the input unbound; it does not fall back to square's default, 29.
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 0);
    // Loading keeps duplicates that the setters would move: Mouse1 is cross's second binding and
    // l1's primary at once.
    EXPECT_EQ(psx_keybinds_get_button(1, 8), 513);
    // The file unbinds rows 0 to 19, and rows 20 to 23 are unbound by default, which makes all 24
    // empty.
    EXPECT_EQ(psx_keybinds_get_button(2, 0), 82);   // an all-unbound player gets the defaults back
    EXPECT_EQ(psx_keybinds_get_button(2, 14), 40);
    // Space is 44. Neither [player6] nor a [player] without a number may pass its Start line on to
    // a real player, including the one whose section came before.
    for (int p = 1; p <= 5; ++p) EXPECT_NE(psx_keybinds_get_button(p, 14), 44) << p;
    // An over-long line is dropped whole and said so; the next line still reads.
    EXPECT_EQ(psx_keybinds_get_button(3, 14), 40);
    // Escape is 41; the carriage return before the line end is not taken as part of the name.
    EXPECT_EQ(psx_keybinds_get_button(3, 4), 41);
    EXPECT_NE(err.find("line longer than 255"), std::string::npos);
    // The file names only the trigger: the other controls go back to their defaults.
    EXPECT_EQ(psx_keybinds_guncon_get(0, 0), 9);
    EXPECT_EQ(psx_keybinds_guncon_get(1, 1), 4);
}

// The filler is 3 MiB, so the cross line starts well beyond the limit. Had it been read, cross
// would be 41 for Escape and not 27.
TEST_F(KeyboardBindings, NothingPastTheFirstMiBIsRead) {
    const auto ini = dir / "keybinds.ini";
    std::string big = "[player1]\n" + std::string(3u << 20, 'x') + "\ncross = Escape\n";
    cvx_test::write_text(ini, big);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_keybinds_init(ini.string().c_str());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 27);  // the default: the line after the limit is not read
}

// Names are matched without regard to case, and several may stand for one code, such as Return and
// Enter for 40. An unknown name gives 0, the same as None, so the result alone cannot tell the two
// apart.
TEST_F(KeyboardBindings, NamesAndCodes) {
    const struct { const char* name; int code; } names[] = {
        {"Return", 40},   {"return", 40},  {"Enter", 40},       {"LShift", 225}, {"esc", 41},
        {"Mouse5", 517},  {"RMB", 515},    {"mouse middle", 514}, {"None", 0},   {"", 0},
        {"Right Shift", 229}, {"F12", 69}, {"no such key", 0},
    };
    for (const auto& n : names) EXPECT_EQ(psx_keybinds_name_to_code(n.name), n.code) << n.name;
    EXPECT_STREQ(psx_keybinds_code_name(0), "None");
    EXPECT_STREQ(psx_keybinds_code_name(513), "Mouse1");
    // Mouse buttons start at 513, so 512 itself has no name of its own.
    EXPECT_STREQ(psx_keybinds_code_name(512), "None");
    EXPECT_STREQ(psx_keybinds_code_name(229), "Right Shift");
}

// A path below an ordinary file can be neither opened nor created. Loading must then report the
// failed write, print no success message and leave the defaults in use.
TEST_F(KeyboardBindings, UnwritableFileIsReportedAndBindingsStay) {
    const auto blocker = dir / "blocker";
    cvx_test::write_text(blocker, "x");  // a file where the folder should be
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    psx_keybinds_init((blocker / "corvantix").string().c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.find("Wrote"), std::string::npos);
    EXPECT_NE(err.find("[Keybinds] Cannot write"), std::string::npos);
    EXPECT_EQ(psx_keybinds_get_button(1, 14), 40);
}

}  // namespace

namespace {

// The bindings file is found beside the path it is named by and nowhere else: a folder at the
// file's own name is refused as no regular file (never written into), and however long the
// folder's name, the name is never cut (a cut name is another file).
namespace fs = std::filesystem;

// Both cases go through load and save, because either one could create a file in the wrong place.
TEST_F(KeyboardBindings, TheFileIsOnlyEverTheOneBesideThePath) {
    const struct {
        const char* what;
        bool folder_at_name;
        size_t long_name;
    } cases[] = {{"a folder at keybinds.ini's name", true, 0}, {"a folder name past 1,100 bytes", false, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder = dir.path() / "plain";
        // Five levels of 230 characters make 1,150 before separators. The length is spread over
        // levels because file systems commonly limit a single name to 255 bytes.
        for (size_t i = 0; i < c.long_name; ++i) folder /= std::string(230, char('a' + i));
        fs::create_directories(folder);
        const fs::path ini = folder / "keybinds.ini";
        if (c.folder_at_name) fs::create_directory(ini);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The path already ends in the file's name. In the first case that name is a folder, which
        // must not be treated as a folder to look inside.
        psx_keybinds_init(ini.string().c_str());
        psx_keybinds_save();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        // In the second case the parent is a regular file, and the existence check simply answers
        // false for a path that goes through one.
        EXPECT_FALSE(fs::exists(ini / "keybinds.ini")) << out;
        if (c.folder_at_name) {
            EXPECT_NE(err.find(ini.string() + ": is not a regular file"), std::string::npos) << err;
            EXPECT_TRUE(fs::is_directory(ini));
        } else {
            EXPECT_TRUE(fs::is_regular_file(ini)) << out << err;
        }
    }
}

}  // namespace
