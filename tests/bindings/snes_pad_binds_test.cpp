// The Super Nintendo gamepad mappings and profiles in config.ini.
#include <cstring>
#include <memory>

#include "bindings/keybinds.h"
#include "bindings/launcher_binds.h"
#include "bindings/snes_pad_binds.h"
#include "bindings_fixture.h"
#include "launcher/launcher_model.h"

namespace {

using namespace bindings_test;

class SnesPadTest : public BindingsTest {
protected:
    void SetUp() override {
        BindingsTest::SetUp();
        tessilui_keybinds_forget();
        // The generic keyboard store is loaded without a path: keybinds.ini in the current folder.
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        m = new_model(&kSystemProfileSnes);
        m->players = 8;
    }
    void TearDown() override {
        tessilui_keybinds_forget();
        std::filesystem::current_path(old_cwd);
        BindingsTest::TearDown();
    }
    std::filesystem::path old_cwd;
    void load() { launcher_binds_load(m.get(), cfg().c_str(), path("keybinds.ini").c_str()); }
    std::string cfg() const { return path("config.ini"); }
    std::string field(int player, int i) {
        char f[12][48];
        snes_gamepad_read_config_order(player, f);
        return f[i];
    }
    std::unique_ptr<LauncherModel> m;
};

TEST_F(SnesPadTest, ReadingMappingLines) {
    load();
    struct Case {
        const char* text;
        int player, index;
        const char* value;
    };
    const Case cases[] = {
        {"[Other]\nControls = A\n", 0, 0, "DpadUp"},
        {"[gamepadmap]\nControls = A, B\n", 0, 1, "B"},
        {"[gamepadmap]\nControls = A, B\n", 0, 2, "DpadLeft"},
        {"[GamepadMapX]\nControls = A, B\n", 0, 0, "DpadUp"},
        {"[GamepadMap]\nControls = A, B # note\n", 0, 1, "B"},
        {"[GamepadMap]\n;Controls = X\nControls = A\n", 0, 0, "A"},
        {"[GamepadMap]\nControlsP2 = Y\nControls = X\n", 1, 0, "Y"},
        {"[GamepadMap]\ncontrols = X\nControls = Y\n", 0, 0, "X"},
    };
    for (const auto& c : cases) {
        write_text(cfg(), c.text);
        EXPECT_EQ(field(c.player, c.index), c.value) << c.text;
    }
}

TEST_F(SnesPadTest, CaptureProfilesAndPairing) {
    write_text(cfg(), "[Video]\nWindowScale=2\n");
    load();
    snes_gamepad_set_button(m.get(), 0, 11, 2, 4, 1);  // left trigger on Select
    EXPECT_EQ(field(0, 4), "L2");
    EXPECT_STREQ(m->pad_bind_text[0][11], "L2");
    snes_gamepad_set_button(m.get(), 0, 11, 2, 0, 1);  // a stick axis stores nothing
    EXPECT_EQ(field(0, 4), "L2");
    launcher_binds_set_pad_button(m.get(), 2, 4, 1, 0, 0);  // south button on UI A
    EXPECT_EQ(field(1, 6), "A");
    EXPECT_NE(read_text(cfg()).find("ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, A, Y, X, Lb, Rb\n"),
              std::string::npos)
        << read_text(cfg());
    configparser_reads(cfg());

    m->settings.player_source[0] = 2;
    std::snprintf(m->settings.pad_key[0], 40, "guid1");
    std::snprintf(m->pad_device_name[0], 64, "Pad");
    m->settings.player_deadzone[0] = 33;
    launcher_binds_save_snes_gamepad(m.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 1);
    launcher_binds_rename_snes_gamepad(m.get(), 1, "Mine");
    launcher_binds_delete_snes_gamepad(m.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
    const std::string text = read_text(cfg());
    EXPECT_NE(text.find("[Controller.guid1]\nControls = \nDeadzone = \nName = \nNameCustom = 0\n"), std::string::npos)
        << text;
    launcher_binds_apply_snes_pad_profile(m.get(), 1);
    EXPECT_EQ(m->settings.player_deadzone[0], 10);  // no Deadzone value

    // Two players with the same saved pad: the lower one holds it.
    m->settings.player_source[1] = 2;
    std::snprintf(m->settings.pad_key[1], 40, "guid1");
    m->settings.pad_index[0] = m->settings.pad_index[1] = 6;
    LauncherGamepadInfo pad{};
    pad.instance_id = 5;
    std::snprintf(pad.name, sizeof pad.name, "Connected");
    std::snprintf(pad.guid, sizeof pad.guid, "guid1");
    launcher_binds_hydrate_snes_pad_names(m.get(), &pad, 1);
    EXPECT_EQ(m->settings.pad_index[0], 6);
    EXPECT_EQ(m->settings.pad_index[1], 0);
    EXPECT_STREQ(m->settings.pad_key[1], "guid1");
    EXPECT_STREQ(m->pad_device_name[0], "Connected");
}

TEST_F(SnesPadTest, TokensAndStoreIndex) {
    const struct { const char* token; const char* source; } cases[] = {
        {"DPadRight", "dpright"}, {"Rb", "rightshoulder"}, {"guidex", nullptr}, {"", nullptr}, {"L2", "lefttrigger"}};
    for (const auto& c : cases) {
        const char* s = tui_snes_pad_binds_legacy_token(c.token);
        if (c.source) {
            EXPECT_STREQ(s, c.source);
        } else {
            EXPECT_EQ(s, nullptr);
        }
    }
    char label[32];
    snes_gamepad_label("lb", label);
    EXPECT_STREQ(label, "L1");
    snes_gamepad_label("DpadDown", label);
    EXPECT_STREQ(label, "D-Pad Down");
    EXPECT_EQ(tui_snes_pad_binds_index_from_ui(10), 5);
    EXPECT_EQ(tui_snes_pad_binds_index_from_ui(12), -1);
    // The Super Nintendo spec through the generic gamepad store.
    tui_pad_binds_init(&kSnesPadSpec, path("snes_input.ini").c_str());
    EXPECT_EQ(read_text(path("snes_input.ini")).rfind("; Super Nintendo runtime input mapping.", 0), 0u);
    EXPECT_NE(read_text(path("snes_input.ini")).find("[mapping]\nup          = dpup\n"), std::string::npos);
}

}  // namespace
