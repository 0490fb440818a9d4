// The NES keybinds.ini: default file, single-key writes, Zapper options, camera keys, and the
// facade's NES rows.
#include <cstring>
#include <memory>

#include "bindings/launcher_binds.h"
#include "bindings/nes_binds.h"
#include "bindings_fixture.h"
#include "launcher/launcher_model.h"

namespace {

using namespace bindings_test;

// Covers keybinds.ini first through the module that reads and writes it, then through the launcher
// facade. Loading may itself change the file: a missing one is created and absent camera keys are
// filled in, while single-key writes leave other sections alone. The module keeps what it read
// between calls, so the fixture clears it around each test. When assist tools are offered, the
// facade bypasses the file entirely.
class NesBindsTest : public BindingsTest {
protected:
    void SetUp() override {
        BindingsTest::SetUp();
        tui_nes_binds_forget();
    }
    void TearDown() override {
        tui_nes_binds_forget();
        BindingsTest::TearDown();
    }
    std::string file() const { return path("keybinds.ini"); }
};

TEST_F(NesBindsTest, DefaultFileAndReading) {
    tui_nes_binds_init(file().c_str());
    EXPECT_EQ(read_text(file()), golden("keybinds_nes.ini"));
    configparser_reads(file());
    EXPECT_EQ(tui_nes_binds_get(file().c_str(), 1, 6), 49);  // player 2 Start: Backslash, read back
    // Player 4 and button 8 are out of range and give 0, the same value as an unbound key.
    EXPECT_EQ(tui_nes_binds_get(file().c_str(), 4, 0), 0);
    EXPECT_EQ(tui_nes_binds_get(file().c_str(), 0, 8), 0);
    EXPECT_EQ(tui_nes_binds_default(2, 0), 0);

    struct Case {
        const char* value;
        int on;
    };
    for (const Case& c : {Case{"Yes", 1}, Case{"1", 1}, Case{"on", 0}, Case{"TRUE", 1}}) {
        write_text(file(), std::string("[zapper]\nmouse = ") + c.value + "\n[camera]\nlook_up = W\n[Player1]\na = K\n");
        tui_nes_binds_init(file().c_str());
        // Starts at -1 so that a call which stored nothing could not pass for either on or off.
        int mouse = -1;
        tui_nes_zapper_get(file().c_str(), &mouse, nullptr);
        EXPECT_EQ(mouse, c.on) << c.value;
        // Section names are case-sensitive: K under [Player1] is ignored and button 4 keeps its
        // default, 29.
        EXPECT_EQ(tui_nes_binds_get(file().c_str(), 0, 4), 29);  // Player1 is not a player section
    }
    // The camera section gained the eleven keys it did not name.
    const std::string text = read_text(file());
    EXPECT_NE(text.find("[camera]\nlook_up = W\nlook_down = Keypad 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("zoom_in = Keypad +\n"), std::string::npos);
}

TEST_F(NesBindsTest, FacadeRows) {
    auto m = new_model(&kSystemProfileNes);
    write_text(file(), "[zapper]\nmouse = false\n[player1]\na = K\n\n[gamepad1]\na = a\n");
    launcher_binds_load(m.get(), path("config.ini").c_str(), file().c_str());
    EXPECT_FALSE(m->zapper_mouse_on);
    // The file names only the mouse option; the missing crosshair option defaults to on.
    EXPECT_TRUE(m->zapper_crosshair_on);
    EXPECT_STREQ(m->key_bind_text[0][4], "K");
    EXPECT_STREQ(m->camera_key_text[6], "Keypad +");
    launcher_binds_set_camera(m.get(), 6, 0);
    // Scancode 0 means unbound. The file says None, while the screen text is "(unbound)".
    EXPECT_STREQ(m->camera_key_text[6], "(unbound)");
    EXPECT_NE(read_text(file()).find("zoom_in = None\n"), std::string::npos);
    // This call takes no model, so it relies on the file path from the earlier
    // launcher_binds_load.
    launcher_binds_set_zapper(1, 0);
    launcher_binds_set_button(m.get(), 2, 0, 44);
    const std::string text = read_text(file());
    EXPECT_NE(text.find("[zapper]\nmouse = true\ncrosshair = false\n"), std::string::npos) << text;
    // A section this module does not use must pass through the rewrite unchanged.
    EXPECT_NE(text.find("[gamepad1]\na = a\n"), std::string::npos);
    EXPECT_NE(text.find("[player2]\nup = Space\n"), std::string::npos);
    const char* bp = nullptr;
    EXPECT_EQ(kb_adapter(m.get(), &bp), &kKbNes);
    configparser_reads(file());

    // With Assist Tools the file is not used: options come from the settings record.
    tui_nes_binds_forget();
    m->assist_tools_offered = 1;
    // The -1 setting shows as off here.
    m->settings.zapper_mouse = -1;
    m->settings.zapper_crosshair = 1;
    std::filesystem::remove(file());
    launcher_binds_load(m.get(), path("config.ini").c_str(), file().c_str());
    EXPECT_FALSE(m->zapper_mouse_on);
    EXPECT_TRUE(m->zapper_crosshair_on);
    launcher_binds_set_camera(m.get(), 0, 44);
    // Changing a camera key in this mode must not bring the file back.
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
