// The Nintendo 64 input.cfg, its labels, the N64 gamepad spec and the facade's N64 rows.
#include <cstring>
#include <memory>

#include "bindings/launcher_binds.h"
#include "bindings/n64_binds.h"
#include "bindings_fixture.h"
#include "launcher/launcher_model.h"

namespace {

using namespace bindings_test;

// Checks the two stores behind the N64 rows: input.cfg, with one keyboard and one pad mapping for
// all players, and input.ini, with one profile per gamepad GUID. The first two tests call the
// input.cfg functions directly; the last goes through the launcher facade and then looks at the
// model's texts and at both files. The module remembers what it has read between calls, so the
// fixture makes it forget before and after each test. Facade calls count players from 1, while the
// model's arrays count from 0.
class N64BindsTest : public BindingsTest {
protected:
    void SetUp() override {
        BindingsTest::SetUp();
        tui_n64_binds_forget();
    }
    void TearDown() override {
        tui_n64_binds_forget();
        BindingsTest::TearDown();
    }
    std::string file() const { return path("input.cfg"); }
    std::pair<int, int> get(int d, int i, int s) {
        int k, v;
        tui_n64_binds_get(file().c_str(), d, i, s, &k, &v);
        return {k, v};
    }
};

TEST_F(N64BindsTest, DefaultsGoldenAndReadingRules) {
    tui_n64_binds_init(file().c_str());
    EXPECT_FALSE(std::filesystem::exists(file()));  // not created until a change
    // A reset counts as a change, so this is the call that creates the file.
    tui_n64_binds_reset_device(file().c_str(), 0);
    EXPECT_EQ(read_text(file()), golden("input_n64.cfg"));
    EXPECT_EQ(read_text(file()).find("kb.A.0"), 273u);

    struct Case {
        const char* text;
        int device, input, slot, kind, value;
    };
    // Each text is a whole file, and unnamed slots keep their defaults. A slot 0 line clears slot
    // 1: axis+:4 then axis+:5 leaves 5 in slot 1, but the reverse order leaves it unbound. Wrong
    // case, slot 2, a missing colon or trailing characters make a line ignored, so A stays at key
    // 27.
    const Case cases[] = {
        {"kb.A.1=key:4\n", 0, 0, 1, 1, 4},
        {"kb.A.1=key:4\n", 0, 0, 0, 1, 27},
        {"kb.Z.0=key:4\n", 0, 2, 1, 0, -1},
        {"pad.Z.0=axis+:4\npad.Z.1=axis+:5\n", 1, 2, 1, 3, 5},
        {"pad.Z.1=axis+:5\npad.Z.0=axis+:4\n", 1, 2, 1, 0, -1},
        {"KB.A.0=key:4\nkb.a.0=key:4\nkb.A.2=key:4\nkb.A.0=key4\nkb.A.0=key:4x\n", 0, 0, 0, 1, 27},
        {"kb.START.0=none\n", 0, 3, 0, 0, -1},
        {"pad.A.0=joyaxis-:7\n", 1, 0, 0, 7, 7},
    };
    for (const auto& c : cases) {
        write_text(file(), c.text);
        tui_n64_binds_init(file().c_str());
        EXPECT_EQ(get(c.device, c.input, c.slot), std::make_pair(c.kind, c.value)) << c.text;
    }

    // Clearing a slot 0 whose default is bound survives a reload.
    tui_n64_binds_init(file().c_str());
    // The cleared slot has to be written as "none". With the line left out, the next load would
    // bring back the default, key 27.
    tui_n64_binds_set(file().c_str(), 0, 0, 0, 0, -1);
    EXPECT_NE(read_text(file()).find("kb.A.0=none\n"), std::string::npos);
    tui_n64_binds_init(file().c_str());
    EXPECT_EQ(get(0, 0, 0), std::make_pair(0, -1));
}

TEST_F(N64BindsTest, Labels) {
    // Values without a known name fall back to a number, such as "Key 600". Kind 0 and the unknown
    // kind 9 both show a dash.
    const struct { int kind, value; const char* label; } cases[] = {
        {3, 4, "LT"}, {2, 15, "Button"}, {0, -1, "\xE2\x80\x94"}, {1, 27, "X"}, {1, 600, "Key 600"},
        {4, 1, "L-Stick Up"}, {5, 3, "Btn 3"}, {6, 2, "Axis 2+"}, {7, 9, "Axis 9-"}, {9, 1, "\xE2\x80\x94"},
    };
    for (const auto& c : cases) {
        char out[32];
        tui_n64_binds_label(c.kind, c.value, out, sizeof out);
        EXPECT_STREQ(out, c.label);
    }
}

TEST_F(N64BindsTest, GamepadProfilesThroughTheFacade) {
    auto m = new_model(&kSystemProfileN64);
    m->players = 4;
    launcher_binds_load(m.get(), path("config.ini").c_str(), file().c_str());
    EXPECT_STREQ(m->key_bind_text[0][2], "Left Shift");
    EXPECT_STREQ(m->pad_bind_text[0][2], "LT");
    const std::string guid(32, 'c');
    // Players 1 and 3 share one GUID, so saving or deleting through player 1 concerns both.
    for (int i : {0, 2}) {
        m->settings.player_source[i] = 2;
        std::snprintf(m->settings.pad_key[i], 40, "%s", guid.c_str());
        std::snprintf(m->pad_device_name[i], 64, "Gamepad");
    }
    m->settings.player_deadzone[0] = 120;
    launcher_binds_save_n64_gamepad(m.get(), 1);
    // "Gamepad" is not kept as a name; one is made from the last eight characters of the GUID.
    EXPECT_STREQ(m->pad_device_name[0], "Controller \xE2\x80\xA6" "cccccccc");
    const std::string ini = read_text(path("input.ini"));
    EXPECT_EQ(ini.rfind("; Nintendo 64 input mapping.", 0), 0u);
    EXPECT_NE(ini.find("[mapping." + guid + "]\ndeadzone    = 100\n"), std::string::npos) << ini;
    // Before the save this row showed "LT" from input.cfg; now it shows the source text of the
    // pad's own profile.
    EXPECT_STREQ(m->pad_bind_text[0][2], "lefttrigger+");
    configparser_reads(path("input.ini"));
    launcher_binds_delete_n64_gamepad(m.get(), 1);
    // Deleting the profile moves each player who used that GUID back to source 1, not just the one
    // named in the call.
    EXPECT_EQ(m->settings.player_source[0], 1);
    EXPECT_EQ(m->settings.player_source[2], 1);

    launcher_binds_set_button(m.get(), 1, 0, 44);
    EXPECT_STREQ(m->key_bind_text[3][0], "Space");  // one keyboard mapping for every player
    const char* bp = nullptr;
    const TuiKbAdapter* a = kb_adapter(m.get(), &bp);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->buttons, 18);
    EXPECT_EQ(a->get(a, bp, 2, 0, 0), 44);
    EXPECT_EQ(a->def(a, 0, 2, 1), 44);

    // One input.cfg field: a key goes to the keyboard mapping; a pad input only for a gamepad player.
    launcher_binds_set_field(m.get(), 2, 1, 1, 1, 10);
    EXPECT_EQ(get(0, 1, 1), std::make_pair(1, 10));
    launcher_binds_set_field(m.get(), 2, 1, 0, 2, 3);
    // Player 2 is not on a gamepad yet, so the pad input was dropped and button 1 is still there.
    // The same call works once the source is 2.
    EXPECT_EQ(get(1, 1, 0), std::make_pair(2, 1));
    m->settings.player_source[1] = 2;
    std::snprintf(m->settings.pad_key[1], 40, "g2");
    launcher_binds_set_field(m.get(), 2, 1, 0, 2, 3);
    EXPECT_EQ(get(1, 1, 0), std::make_pair(2, 3));
    // The kind numbers differ between the two setters: here 1 means a button, while in
    // launcher_binds_set_field 1 is a key and 2 a pad button.
    launcher_binds_set_pad_button(m.get(), 2, 0, 1, 3, 0);
    EXPECT_STREQ(m->pad_bind_text[1][0], "y");
    char known[40];
    // The deleted profile left no entry behind, so "g2" is at place 0.
    EXPECT_EQ(tui_n64_pad_binds_known_at(path("input.ini").c_str(), 0, known, sizeof known, nullptr, 0), 1);
    EXPECT_STREQ(known, "g2");
}

}  // namespace
