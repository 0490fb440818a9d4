// The Genesis section of settings.ini and the Game Boy keys of runtime_prefs.ini: edits in
// place of foreign files, duplicate removal, and the facade's rows for both.
#include <algorithm>
#include <cstring>
#include <memory>

#include "bindings/gb_binds.h"
#include "bindings/genesis_binds.h"
#include "bindings/launcher_binds.h"
#include "bindings_fixture.h"
#include "launcher/launcher_model.h"

namespace {

using namespace bindings_test;

// Both binding modules hold state between calls, so both are dropped around each test. Within a
// test, init is called again after the file is rewritten by hand, so that the new text is what
// gets read.
class GenesisGbTest : public BindingsTest {
protected:
    void SetUp() override {
        BindingsTest::SetUp();
        tui_genesis_binds_forget();
        tui_gb_binds_forget();
    }
    void TearDown() override {
        tui_genesis_binds_forget();
        tui_gb_binds_forget();
        BindingsTest::TearDown();
    }
};

// Builds the exact text expected for one player: the header, twelve key lines, then twelve pad
// lines, all in kNames order. That order is also the button index, so A is 4 and C is 6. The
// player number is the file's, counted from 1, while the calls under test count from 0.
std::string genesis_section(int player, int a_key) {
    static const char* const kNames[] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
    const int keys[] = {82, 81, 80, 79, a_key, 27, 6, 40, 4, 22, 7, 42};
    const int pads[] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};
    std::string s = "[input.p" + std::to_string(player) + "]\n";
    for (int b = 0; b < 12; ++b) s += std::string("key.") + kNames[b] + " = " + std::to_string(keys[b]) + "\n";
    for (int b = 0; b < 12; ++b) s += std::string("pad.") + kNames[b] + " = button:" + std::to_string(pads[b]) + "\n";
    return s;
}

TEST_F(GenesisGbTest, GenesisSectionsInAForeignFile) {
    const std::string f = path("settings.ini");
    const char* foreign = "# runtime\n[video]\nscale = 3\n";
    write_text(f, foreign);
    // Key 4 is also the default of X. The expected section holds it on both A and X, so a Genesis
    // edit does not clear duplicates as the Game Boy keys do.
    tui_genesis_binds_set_key(f.c_str(), 0, 4, 4);
    // The existing text stays byte for byte, one empty line divides it from the new section, and
    // the whole section is written although one key was set.
    EXPECT_EQ(read_text(f), std::string(foreign) + "\n" + genesis_section(1, 4));
    configparser_reads(f);

    // The section has one indented key without spaces round the equals sign, and two blank lines
    // before the next header.
    write_text(f, "[input.p1]\n  key.A=9\n\n\n[video]\nscale = 3\n");
    tui_genesis_binds_init(f.c_str());
    EXPECT_EQ(tui_genesis_binds_get_key(f.c_str(), 0, 4), 9);
    tui_genesis_binds_set_key(f.c_str(), 0, 6, 7);
    const std::string text = read_text(f);
    // The line already there is rewritten in place in the standard spacing, and the absent keys
    // follow it in button order, starting with Up. rfind with position 0 tests for a prefix.
    EXPECT_EQ(text.rfind("[input.p1]\nkey.A = 9\nkey.Up = 82\n", 0), 0u) << text;
    EXPECT_NE(text.find("key.C = 7\n"), std::string::npos);
    // The added lines go in before the section's closing blank lines, so the gap ahead of [video]
    // is kept.
    EXPECT_NE(text.find("pad.Mode = button:4\n\n\n[video]\nscale = 3\n"), std::string::npos) << text;

    struct PadCase {
        const char* value;
        int kind, index, sign;
        const char* label;
    };
    // An axis without a sign reads as positive. button:99 is parsed and kept as index 99, but no
    // button has that number, so its label is the same as for none.
    for (const PadCase& c : {PadCase{"axis:0:-", 2, 0, -1, "leftx-"}, PadCase{"axis:0", 2, 0, 1, "leftx+"},
                             PadCase{"button:11", 1, 11, 0, "dpup"}, PadCase{"none", 0, 0, 0, "(unbound)"},
                             PadCase{"button:99", 1, 99, 0, "(unbound)"}}) {
        write_text(f, std::string("[input.p1]\npad.Left = ") + c.value + "\n[Input.P2]\nkey.A = 1\n");
        tui_genesis_binds_init(f.c_str());
        int kind, index, sign;
        tui_genesis_binds_get_pad(f.c_str(), 0, 2, &kind, &index, &sign);
        EXPECT_EQ(kind, c.kind) << c.value;
        EXPECT_EQ(index, c.index) << c.value;
        EXPECT_EQ(sign, c.sign) << c.value;
        char label[32];
        genesis_pad_label(kind, index, sign, label);
        EXPECT_STREQ(label, c.label);
        EXPECT_EQ(tui_genesis_binds_get_key(f.c_str(), 1, 4), 17);  // Input.P2 is not player 2's section
    }
    // Players past the second have no keys: an index out of range answers 0, for the default as
    // well as for the stored key.
    EXPECT_EQ(tui_genesis_binds_default_key(2, 0), 0);
    EXPECT_EQ(tui_genesis_binds_get_key(f.c_str(), 6, 0), 0);
}

TEST_F(GenesisGbTest, GameBoyDuplicatesAndLines) {
    const std::string f = path("runtime_prefs.ini");
    struct Case {
        const char* text;
        int button, slot, code;
    };
    // One key may stand in one place. In the first pair 29 is the default of a.0, so b.1 keeps it
    // and a.0 is emptied. In the second pair 10 is nobody's default here, so the lower slot
    // decides: down.0 keeps it and up.1 is emptied.
    const Case cases[] = {
        {"keyboard.a.0=key:29\nkeyboard.b.1=key:29\n", 5, 1, 29},  // Z kept where it is not the default
        {"keyboard.a.0=key:29\nkeyboard.b.1=key:29\n", 4, 0, 0},
        {"keyboard.up.1=key:10\nkeyboard.down.0=key:10\n", 1, 0, 10},  // slot 0 wins
        {"keyboard.up.1=key:10\nkeyboard.down.0=key:10\n", 0, 1, 0},
        {"keyboard.A.0=key:4\n", 4, 0, 29},                             // capital A is not a key
        {"keyboard.up.0 = key:7\n", 0, 0, 7},
        {"keyboard.up.0=key:9999\n", 0, 0, 0},                          // not a keyboard scancode
    };
    for (const auto& c : cases) {
        write_text(f, c.text);
        tui_gb_binds_init(f.c_str());
        EXPECT_EQ(tui_gb_binds_get_slot(f.c_str(), c.button, c.slot), c.code) << c.text;
    }
    write_text(f, "volume=5\n  keyboard.up.0 = key:7\n");
    tui_gb_binds_init(f.c_str());
    // 40 is the default of start 0, which the file does not mention, so duplicates are also
    // cleared against defaults and not just against lines read.
    tui_gb_binds_set_slot(f.c_str(), 7, 0, 40);  // select 0 = Return unbinds start 0
    EXPECT_EQ(tui_gb_binds_get_slot(f.c_str(), 6, 0), 0);
    const std::string text = read_text(f);
    // The foreign line keeps its place, and the binding is rewritten where it stood, without the
    // indent or the spaces round the equals sign.
    EXPECT_EQ(text.rfind("volume=5\nkeyboard.up.0=key:7\n", 0), 0u) << text;
    EXPECT_NE(text.find("keyboard.start.0=none\n"), std::string::npos);
    tui_gb_binds_set_slot(f.c_str(), 0, 0, 513);  // mouse codes refused
    // A refused code leaves the slot as it was, 7 from the file, instead of unbinding it.
    EXPECT_EQ(tui_gb_binds_get_slot(f.c_str(), 0, 0), 7);

    std::filesystem::remove(f);
    tui_gb_binds_reset(f.c_str());
    const std::string fresh = read_text(f);
    // Eight buttons with two slots each give 16 lines. Unbound slots are written as none, so a
    // line count finds any that is left out.
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 16);
    EXPECT_NE(fresh.find("keyboard.start.1=none\n"), std::string::npos);
}

TEST_F(GenesisGbTest, FacadeRowsAndPaths) {
    auto m = new_model(&kSystemProfileGenesis);
    const std::string mine = path("mine.ini");
    launcher_binds_load(m.get(), path("config.ini").c_str(), mine.c_str());
    // The facade counts players from 1 and its text rows from 0, so player 2 appears in row 1.
    launcher_binds_set_button(m.get(), 2, 4, 44);
    // The last three numbers are kind, index and sign: 2, 0, -1 is axis 0 in the negative
    // direction, shown as leftx-.
    launcher_binds_set_pad_button(m.get(), 1, 2, 2, 0, -1);
    EXPECT_STREQ(m->key_bind_text[1][4], "Space");
    EXPECT_STREQ(m->pad_bind_text[0][2], "leftx-");
    EXPECT_NE(read_text(mine).find("[input.p2]\n"), std::string::npos);  // the override, not settings.ini
    EXPECT_FALSE(std::filesystem::exists(path("settings.ini")));
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(m->pad_bind_text[0][2], "dpleft");

    // The same model is switched to another system, so the binds must be loaded again with that
    // system's file before its rows mean anything.
    m->profile = &kSystemProfileGbc;
    const std::string prefs = path("prefs.ini");
    launcher_binds_load(m.get(), path("config.ini").c_str(), prefs.c_str());
    launcher_binds_set_button_slot(m.get(), 1, 6, 1, 44);
    // The second slot of a button has its own row of texts, key_bind_text2.
    EXPECT_STREQ(m->key_bind_text2[0][6], "Space");
    EXPECT_NE(read_text(prefs).find("keyboard.start.1=key:44\n"), std::string::npos);
    const char* bp = nullptr;
    EXPECT_EQ(kb_adapter(m.get(), &bp), &kKbGbc);
    EXPECT_EQ(std::string(bp), prefs);
}

}  // namespace
