// The generic keybinds.ini of the systems without a store of their own, and the facade's
// generic adapter.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bindings/keybinds.h"
#include "bindings/launcher_binds.h"
#include "bindings_fixture.h"
#include "launcher/launcher_model.h"

namespace {

using namespace bindings_test;

// The binding code keeps its state across calls, so it is dropped before and after each test. That
// way a test's init() starts from the file the test laid down, not from keys an earlier test left
// behind.
class GenericKeybindsTest : public BindingsTest {
protected:
    void SetUp() override {
        BindingsTest::SetUp();
        tessilui_keybinds_forget();
    }
    void TearDown() override {
        tessilui_keybinds_forget();
        BindingsTest::TearDown();
    }
    // The argument names a program beside the INI file, not the file itself. The tests read and
    // write keybinds.ini in that same folder, and game.exe need not exist.
    void init() { tessilui_keybinds_init(path("game.exe").c_str()); }
    std::string file() const { return path("keybinds.ini"); }
};

TEST_F(GenericKeybindsTest, FreshFileIsTheGoldenFile) {
    init();
    EXPECT_EQ(read_text(file()), golden("keybinds_generic.ini"));
    // The comment block ahead of the first section is 638 bytes long and must not contain the text
    // [player1] itself, or find() would stop earlier.
    EXPECT_EQ(read_text(file()).find("[player1]"), 638u);
    configparser_reads(file());
}

TEST_F(GenericKeybindsTest, ReadingAndWritingBack) {
    // K is scancode 14, so a line wrongly taken would show up as 14: the a above the first header,
    // y under the capitalised header, and r under player 9.
    write_text(file(), "a = K\n[player1]\nA = none\nb =\nx = Mouse3\n[Player2]\ny = K\n[player5]\n[player9]\nr = K\n");
    init();
    EXPECT_EQ(tessilui_keybinds_get_button(1, 0), 0);
    EXPECT_EQ(tessilui_keybinds_get_button(1, 1), 0);
    // Mouse buttons share the number space with scancodes, starting above 512: Mouse3 is 512 + 3 =
    // 515.
    EXPECT_EQ(tessilui_keybinds_get_button(1, 2), 515);
    EXPECT_EQ(tessilui_keybinds_get_button(2, 3), 4);    // capital P header changes nothing
    EXPECT_EQ(tessilui_keybinds_get_button(0, 2), 515);  // player 0 and 9 read player 1
    EXPECT_EQ(tessilui_keybinds_get_button(9, 2), 515);
    // Buttons run from 0 to 15, so 16 is one past the end and reads as unbound.
    EXPECT_EQ(tessilui_keybinds_get_button(1, 16), 0);
    EXPECT_EQ(tessilui_keybinds_get_button(1, 5), 25);   // player 9's section is not player 1's
    tessilui_keybinds_save();
    const std::string text = read_text(file());
    EXPECT_NE(text.find("x       = Mouse3\n"), std::string::npos);
    // An empty [player5] section comes back with all its keys written as None.
    const size_t p5 = text.find("[player5]\n");
    ASSERT_NE(p5, std::string::npos);
    // The header with its newline is 10 characters. Each line is 15: a name padded to 7, " = " for
    // 3, None for 4 and the newline, so 16 lines make 240.
    EXPECT_EQ(text.substr(p5 + 10, 16 * 15), [] {
        std::string s;
        for (const char* k : {"a", "b", "x", "y", "l", "r", "start", "select", "up", "down", "left", "right", "l2",
                              "r2", "l3", "r3"}) {
            char line[32];
            std::snprintf(line, sizeof line, "%-7s = None\n", k);
            s += line;
        }
        return s.substr(0, 16 * 15);
    }());
    EXPECT_EQ(text.find("[player6]"), std::string::npos);
    configparser_reads(file());

    // Player 6 is written once it has a bound key.
    tessilui_keybinds_set_button(6, 0, 44);
    tessilui_keybinds_save();
    EXPECT_NE(read_text(file()).find("[player6]\na       = Space\n"), std::string::npos);

    uint8_t keys[512] = {};
    keys[29] = 1;  // Z: b of player 2
    // The result is a bit mask whose bit order is not the button order: b is button 1 but sets bit
    // 11.
    EXPECT_EQ(tessilui_keybinds_read_player(keys, 2), 1 << 11);
    EXPECT_EQ(tessilui_keybinds_read_player(nullptr, 2), 0);
}

TEST_F(GenericKeybindsTest, FacadeGenericAdapter) {
    // Eleven entries are named and the other nine are zero-filled with null names. The adapter
    // must offer 11 buttons although the profile claims 20.
    static const LauncherPadButton kButtons[20] = {{"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
                                                   {"B", 5},  {"C", 6},    {"L", 7},    {"R", 8},     {"Play / Pause", 9},
                                                   {"Stop", 10}};
    LauncherSystemProfile p{};
    p.id = "3do";
    p.pad_buttons = kButtons;
    p.pad_button_count = 20;
    auto m = new_model(&p);
    const char* path_out = nullptr;
    const TuiKbAdapter* a = kb_adapter(m.get(), &path_out);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->buttons, 11);
    // Labels become file keys in lower case, with each space or slash turned into an underscore,
    // so " / " yields three.
    EXPECT_STREQ(a->label_ids[9], "play___pause");
    init();
    // Adapter button 6 (C) is key x, button 10 (Stop) is key select.
    int32_t values[11] = {};
    // apply() takes a whole player's values at once, so the present ones are read first and two
    // are changed. Adapter player 0 is player 1 of the keybinds calls.
    for (int b = 0; b < 11; ++b) values[b] = a->get(a, path_out, 0, b, 0);
    values[6] = 10;
    values[10] = 11;
    a->apply(a, path_out, 0, values);
    EXPECT_EQ(tessilui_keybinds_get_button(1, 2), 10);
    EXPECT_EQ(tessilui_keybinds_get_button(1, 7), 11);
    // The default stays 229 (Right Shift) although the key in force is now 11.
    EXPECT_EQ(a->def(a, 0, 10, 0), 229);

    p.id = "zzz";
    p.pad_button_count = 0;
    EXPECT_EQ(kb_adapter(m.get(), &path_out), nullptr);
    // The button count is put back to 20 below, so the missing adapter can no longer be blamed on
    // an empty button list.
    m->assist_tools_offered = 1;
    p.pad_button_count = 20;
    EXPECT_EQ(kb_adapter(m.get(), &path_out), nullptr);
}

}  // namespace

namespace {

// However long the folder's name, the file is the one beside the named path: never the working
// folder's keybinds.ini.
TEST_F(GenericKeybindsTest, ALongFolderNameKeepsTheFileBesideIt) {
    // The three parts add 240 + 1 + 240 + 1 + 40 = 522 characters to the test folder's path, while
    // each part stays under the usual 255-byte limit for one name.
    const std::string folder = path(std::string(240, 'a') + "/" + std::string(240, 'b') + "/" + std::string(40, 'c'));
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    tessilui_keybinds_init((folder + "/game.exe").c_str());
    tessilui_keybinds_save();
    EXPECT_EQ(read_text(folder + "/keybinds.ini").find("[player1]"), 638u);
}

}  // namespace
