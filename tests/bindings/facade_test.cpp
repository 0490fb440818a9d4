// The bindings facade over a PlayStation model: routing, display texts, gamepad pairing and
// profiles, hotkeys and assist keys.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/ini_kv.h"
#include "bindings/launcher_binds.h"
#include "bindings_fixture.h"
#include "launcher/launcher_model.h"

namespace {

using namespace bindings_test;

// 32 characters long; a fallback device name shows just the last eight of them.
const char* const kGuid32 = "030000005e0400008e02000014010000";

// Adds a launcher model to the scratch folder and unloaded stores of BindingsTest. Tests change
// the model directly, call the facade, then look at both the model's texts and the files in the
// folder, since an edit has to reach both.
class FacadeTest : public BindingsTest {
protected:
    void SetUp() override {
        // The base part unloads the stores first; otherwise bindings loaded by an earlier test
        // could carry over.
        BindingsTest::SetUp();
        m = new_model(&kSystemProfilePsx);
        m->players = 8;
        m->settings.multitap = 1;
        m->assist_count = 4;
        // While this is set the facade offers no keyboard profiles; the long folder test clears it
        // to get them.
        m->assist_tools_offered = 1;
        // Source 1 is the keyboard and 2 a gamepad, so every player starts on the keyboard.
        for (auto& s : m->settings.player_source) s = 1;
    }
    // No path for input.ini is passed: the facade derives it from the folder of keybinds.ini.
    // Calling this again reads the files again, which the reload tests depend on.
    void load() { launcher_binds_load(m.get(), path("config.ini").c_str(), path("keybinds.ini").c_str()); }
    // Changes the model only and stores nothing. The index counts from 0 while the facade's player
    // numbers count from 1, so gamepad(0, ...) goes with calls for player 1.
    void gamepad(int i, const char* guid, const char* name = "") {
        m->settings.player_source[i] = 2;
        std::snprintf(m->settings.pad_key[i], 40, "%s", guid);
        std::snprintf(m->pad_device_name[i], 64, "%s", name);
    }
    std::unique_ptr<LauncherModel> m;
};

TEST_F(FacadeTest, LabelIds) {
    static const LauncherPadButton kButtons[] = {{"L-Stick Up", 0}, {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", 1}, {"a", 2},
                                                 {"b", 3},          {"c", 4},                              {"", 5}};
    LauncherSystemProfile profile{};
    profile.id = "3do";
    profile.pad_buttons = kButtons;
    profile.pad_button_count = 6;
    TuiLabelIdCache cache{};
    // Labels become lower case with other characters as underscores, so "L-Stick Up" gives
    // l_stick_up. The 30-letter label is cut to 23 characters. An empty label, or an index past
    // the profile's six buttons, falls back to "button" and the index.
    const char* const* ids = kb_label_ids(&cache, &profile);
    EXPECT_STREQ(ids[0], "l_stick_up");
    EXPECT_STREQ(ids[1], "abcdefghijklmnopqrstuvw");
    EXPECT_STREQ(ids[5], "button5");
    EXPECT_STREQ(ids[31], "button31");
    // A second call with the same cache and profile hands back the same array.
    EXPECT_EQ(kb_label_ids(&cache, &profile), ids);
}

TEST_F(FacadeTest, PathsAndDisplayTexts) {
    load();
    EXPECT_TRUE(std::filesystem::exists(path("input.ini")));
    EXPECT_TRUE(std::filesystem::exists(path("keybinds.ini")));
    EXPECT_STREQ(m->key_bind_text[0][14], "Return");
    EXPECT_STREQ(m->key_bind_text[0][20], "(unbound)");
    EXPECT_STREQ(m->pad_bind_text[0][6], "a");
    // Player 6 has no default keys, unlike player 1 above.
    for (int b = 0; b < 24; ++b) EXPECT_STREQ(m->key_bind_text[5][b], "(unbound)");  // player 6
    // The keys the game takes when [KeyMap] names none.
    EXPECT_STREQ(m->hotkey_text[0], "Alt+Return,Ctrl+F");
    EXPECT_STREQ(m->hotkey_text[16], "Ctrl+L,F10");
    EXPECT_STREQ(m->hotkey_text[25], "F6");
    EXPECT_STREQ(m->hotkey_text[5], "");

    // Slot 1 is the second binding of a button, so the result lands in key_bind_text2 and the file
    // lists it after the X that was already there. Code 513 is shown as Mouse1.
    launcher_binds_set_button_slot(m.get(), 2, 6, 1, 513);
    EXPECT_STREQ(m->key_bind_text2[1][6], "Mouse1");
    EXPECT_NE(read_text(path("keybinds.ini")).find("cross     = X, Mouse1"), std::string::npos);

    // A gamepad binding without a GUID changes nothing.
    const std::string pads = read_text(path("input.ini"));
    launcher_binds_set_pad_button(m.get(), 1, 6, 1, 1, 0);
    EXPECT_EQ(read_text(path("input.ini")), pads);

    // With a GUID: the pad's binding, its name listed, the label refreshed.
    gamepad(0, kGuid32, "Pad One");
    launcher_binds_set_pad_button(m.get(), 1, 6, 1, 3, 0);
    EXPECT_STREQ(m->pad_bind_text[0][6], "y");
    EXPECT_NE(read_text(path("input.ini")).find(std::string(kGuid32) + " = Pad One"), std::string::npos);

    // Reset with a GUID resets the pad and keeps the keys.
    launcher_binds_set_button(m.get(), 1, 6, 44);
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(m->pad_bind_text[0][6], "a");
    EXPECT_STREQ(m->key_bind_text[0][6], "Space");
    // The player's source is still a gamepad, but without a GUID there is no pad to reset, so the
    // same call now resets the keys and X returns.
    m->settings.pad_key[0][0] = '\0';
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_STREQ(m->key_bind_text[0][6], "X");
}

TEST_F(FacadeTest, BareKeybindsNameGivesBareInputIni) {
    const std::string old = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The config path may be null. A bare name has no folder part, so input.ini must land in the
    // current folder too.
    launcher_binds_load(m.get(), nullptr, "keybinds.ini");
    EXPECT_TRUE(std::filesystem::exists("input.ini"));
    EXPECT_TRUE(std::filesystem::exists("keybinds.ini"));
    // The checks above are EXPECTs, so this line is reached even when they fail and the process
    // does not stay in the scratch folder.
    ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST_F(FacadeTest, AssistToolsFlagMeansNoKeyboardProfiles) {
    // Names a folder that does not exist yet; the check near the end proves that none of the
    // refused calls created it.
    const std::string xdg = path("xdg");
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    load();
    static const char* const kIds[] = {"psx", "ps2", "nes", "genesis", "gb", "n64", "snes", "3do", "gba"};
    for (const char* id : kIds) {
        LauncherSystemProfile p{};
        p.id = id;
        p.pad_button_count = 12;
        // p lives for one pass of the loop, so the model must get its own profile back before p
        // goes away.
        const LauncherSystemProfile* keep = m->profile;
        m->profile = &p;
        const char* bp = "x";
        EXPECT_EQ(kb_adapter(m.get(), &bp), nullptr) << id;
        m->profile = keep;
    }
    char list[4][33];
    // Filled beforehand to show that the in-use query empties the buffer as well as returning 0.
    char name[33] = "x";
    EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), 1), 0);
    EXPECT_STREQ(launcher_binds_kb_profiles_dir(m.get()), "");
    EXPECT_EQ(launcher_binds_kb_profile_list(m.get(), list, 4), 0);
    EXPECT_EQ(launcher_binds_kb_profile_in_use(m.get(), 1, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(launcher_binds_kb_keys_stamp(m.get(), 1), 0u);
    // The four calls that would change or load a profile answer 6 here, while the queries answer 0
    // or an empty text.
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m.get(), 1, "Mine", 1), 6);
    EXPECT_EQ(launcher_binds_kb_profile_load(m.get(), 1, "Mine"), 6);
    EXPECT_EQ(launcher_binds_kb_profile_rename(m.get(), "Mine", "Yours"), 6);
    EXPECT_EQ(launcher_binds_kb_profile_delete(m.get(), "Mine"), 6);
    EXPECT_EQ(launcher_binds_load_keyboard_file(m.get(), 1, path("keybinds.ini").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(xdg));
    unsetenv("XDG_CONFIG_HOME");
}

// Binding files and keyboard profiles in folders past a thousand bytes are written where they are
// named, whole: a cut path would have written a stray file in a folder above (the old 1024-byte
// buffers made "<folder>/inpu" of input.ini).
TEST_F(FacadeTest, LongFoldersGetTheirFilesWhole) {
    namespace fs = std::filesystem;
    fs::path deep = dir.path();
    // Five names of 220 characters pass 1100 bytes in total, while each stays below the usual
    // 255-byte limit for a single name.
    for (int i = 0; i < 5; ++i) deep /= std::string(220, static_cast<char>('k' + i));
    fs::create_directories(deep);
    // Guards the test itself: with a shorter path the checks below would prove nothing about long
    // ones.
    ASSERT_GT((deep / "input.ini").string().size(), 1100u);
    const fs::path xdg = deep / "xdg";
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    // Turns keyboard profiles on, which SetUp had switched off.
    m->assist_tools_offered = 0;
    launcher_binds_load(m.get(), (deep / "config.ini").c_str(), (deep / "keybinds.ini").c_str());
    gamepad(0, kGuid32, "Pad One");
    launcher_binds_set_pad_button(m.get(), 1, 6, 1, 3, 0);
    launcher_binds_rename_psx_gamepad(m.get(), 1, "Long Pad");
    EXPECT_NE(read_text((deep / "input.ini").string()).find(std::string(kGuid32) + " = Long Pad"), std::string::npos);

    const fs::path profiles = xdg / "corvantix" / "keyboard-profiles";
    EXPECT_EQ(launcher_binds_kb_profiles_dir(m.get()), profiles.string());
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m.get(), 1, "Mine", 0), 0);
    EXPECT_TRUE(fs::is_regular_file(profiles / "Mine.ini"));
    EXPECT_EQ(launcher_binds_kb_profile_rename(m.get(), "Mine", "Yours"), 0);
    char listed[4][33] = {};
    // The list holds one entry besides the saved profile, which comes second.
    ASSERT_EQ(launcher_binds_kb_profile_list(m.get(), listed, 4), 2);
    EXPECT_STREQ(listed[1], "Yours");
    unsetenv("XDG_CONFIG_HOME");

    // Only the named files, each in its own folder.
    std::vector<std::string> files;
    // The walk starts at the scratch folder but names are relative to the deep one, so a stray
    // file further up would appear with a leading "../" and break the comparison.
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
        if (!e.is_directory()) files.push_back(fs::relative(e.path(), deep).string());
    std::sort(files.begin(), files.end());
    // config.ini is absent although its path was passed: neither loading nor these edits create
    // it.
    EXPECT_EQ(files, (std::vector<std::string>{"input.ini", "keybinds.ini", "xdg/corvantix/keyboard-profiles/Yours.ini"}));
}

// ---- Pairing ----

LauncherGamepadInfo pad(uint32_t instance, const char* name, const char* guid) {
    // Fields not set here stay zero.
    LauncherGamepadInfo p{};
    p.instance_id = instance;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

TEST_F(FacadeTest, PairingWithConnectedPads) {
    load();
    // Two GUID-less gamepad players and one pad: both take it.
    gamepad(0, "");
    gamepad(1, "");
    const LauncherGamepadInfo one[] = {pad(7, "Pad Seven", "guid7")};
    launcher_binds_sync_psx_pad_sources(m.get(), one, 1);
    EXPECT_STREQ(m->settings.pad_key[0], "guid7");
    EXPECT_STREQ(m->settings.pad_key[1], "guid7");
    // The index holds the pad's instance id, 7, not its position in the array, which is 0.
    EXPECT_EQ(m->pad_device_index[1], 7);
    EXPECT_STREQ(m->pad_device_name[0], "Pad Seven");

    // A pad SDL names "Gamepad" never replaces the shown or stored name.
    tui_psx_pad_binds_remember(path("input.ini").c_str(), "guid7", "Stored", -1);
    const LauncherGamepadInfo anon[] = {pad(8, "Gamepad", "guid7")};
    launcher_binds_sync_psx_pad_sources(m.get(), anon, 1);
    EXPECT_STREQ(m->pad_device_name[0], "Pad Seven");
    // The instance id follows the newly connected pad even though its name is not taken over.
    EXPECT_EQ(m->pad_device_index[0], 8);
    char stored[64];
    tui_psx_pad_binds_name(path("input.ini").c_str(), "guid7", stored, sizeof stored);
    EXPECT_STREQ(stored, "Stored");
    // Preparing a launch saves what the model shows, so "Stored" gives way to "Pad Seven"; the
    // plain sync above left it alone.
    launcher_binds_prepare_psx_launch(m.get(), anon, 1);
    tui_psx_pad_binds_name(path("input.ini").c_str(), "guid7", stored, sizeof stored);
    EXPECT_STREQ(stored, "Pad Seven");

    // A custom name stays, and the connected pad's own name is not remembered.
    launcher_binds_rename_psx_gamepad(m.get(), 1, "Mine");
    const LauncherGamepadInfo named[] = {pad(9, "Xbox Controller", "guid7")};
    launcher_binds_sync_psx_pad_sources(m.get(), named, 1);
    EXPECT_STREQ(m->pad_device_name[0], "Mine");
    // The custom mark is looked up by GUID, not by player, and two players share guid7 here.
    EXPECT_EQ(launcher_binds_psx_name_is_custom("guid7"), 1);
    tui_psx_pad_binds_name(path("input.ini").c_str(), "guid7", stored, sizeof stored);
    EXPECT_STREQ(stored, "Mine");
}

TEST_F(FacadeTest, PairingWithoutConnectedPads) {
    // Written before load(), which reads the known gamepads from it.
    write_text(path("input.ini"), "[gamepads]\nfirst = First\nsecond = Second\n[mapping]\nls_up = lefty-\n");
    load();
    gamepad(0, "first", "First");
    gamepad(1, "");
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    // With nothing connected the choice falls on the remembered pads. "first" already belongs to
    // player 1, so player 2 gets "second".
    EXPECT_STREQ(m->settings.pad_key[1], "second");
    EXPECT_STREQ(m->pad_device_name[1], "Second");
    EXPECT_EQ(m->pad_device_index[1], 0);

    // Fallback names.
    gamepad(2, "abc");
    gamepad(3, kGuid32);
    launcher_binds_hydrate_psx_pad_names(m.get());
    EXPECT_STREQ(m->pad_device_name[2], "Controller abc");
    // The literal is split because a hex escape takes every hex digit that follows: joined up,
    // \xA6 would swallow the digits of the GUID. The three escaped bytes are an ellipsis in UTF-8.
    EXPECT_STREQ(m->pad_device_name[3], "Controller \xE2\x80\xA6" "14010000");

    // Player 9 acts on the eighth player.
    gamepad(7, "second");
    // 55 exists only in the model. Applying the profile replaces it with 10, as the file gives
    // this pad no deadzone of its own.
    m->settings.player_deadzone[7] = 55;
    launcher_binds_apply_psx_pad_profile(m.get(), 9);
    EXPECT_EQ(m->settings.player_deadzone[7], 10);
    EXPECT_STREQ(m->pad_device_name[7], "Second");
}

TEST_F(FacadeTest, DeleteSwitchesEveryUserToTheKeyboard) {
    load();
    for (int i : {0, 2, 4}) gamepad(i, "shared", "Shared");
    gamepad(1, "other", "Other");
    launcher_binds_save_psx_gamepad(m.get(), 3);
    // Only the pad that was saved counts as known; "other" is in use but was never stored.
    EXPECT_EQ(launcher_binds_psx_known_count(), 1);
    // Called for player 3, yet it reaches players 1 and 5 as well, because they use the same GUID.
    launcher_binds_delete_psx_gamepad(m.get(), 3);
    for (int i : {0, 2, 4}) {
        EXPECT_EQ(m->settings.player_source[i], 1);
        EXPECT_STREQ(m->settings.pad_key[i], "");
    }
    EXPECT_EQ(m->settings.player_source[1], 2);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST_F(FacadeTest, Ps2PairsNothingButEditsProfiles) {
    m->profile = &kSystemProfilePs2;
    load();
    gamepad(0, "");
    const LauncherGamepadInfo one[] = {pad(3, "Pad", "guid3")};
    // With the PS2 profile neither this nor the launch preparation assigns the connected pad, so
    // the key stays empty.
    launcher_binds_sync_psx_pad_sources(m.get(), one, 1);
    launcher_binds_prepare_psx_launch(m.get(), one, 1);
    EXPECT_STREQ(m->settings.pad_key[0], "");
    // The GUID is set by hand here, since rename, save and delete need one to work on.
    gamepad(0, "guid3", "Pad");
    launcher_binds_rename_psx_gamepad(m.get(), 1, "Named");
    launcher_binds_save_psx_gamepad(m.get(), 1);
    // Renaming and saving the same GUID leave one entry, not two.
    EXPECT_EQ(launcher_binds_psx_known_count(), 1);
    launcher_binds_delete_psx_gamepad(m.get(), 1);
    EXPECT_EQ(launcher_binds_psx_known_count(), 0);
}

TEST_F(FacadeTest, LaunchPreparationSavesEveryGamepadPlayer) {
    load();
    gamepad(0, "");
    gamepad(1, "");
    gamepad(2, "gone", "Old Name");
    m->settings.player_deadzone[2] = 150;
    // Two pads for two players without a GUID: they are handed out in order, one each, rather than
    // shared as when a single pad is connected.
    const LauncherGamepadInfo two[] = {pad(1, "Pad 1", "g1"), pad(2, "Pad 2", "g2")};
    launcher_binds_prepare_psx_launch(m.get(), two, 2);
    EXPECT_STREQ(m->settings.pad_key[0], "g1");
    EXPECT_STREQ(m->settings.pad_key[1], "g2");
    // g1, g2 and "gone"; a pad that is not connected is saved too.
    EXPECT_EQ(launcher_binds_psx_known_count(), 3);
    // The model's 150 is limited to 100 on the way into the file.
    EXPECT_EQ(tui_psx_pad_binds_deadzone(path("input.ini").c_str(), "gone"), 100);
    char name[64];
    tui_psx_pad_binds_name(path("input.ini").c_str(), "gone", name, sizeof name);
    EXPECT_STREQ(name, "Old Name");
    configparser_reads(path("input.ini"));
}

// ---- Hotkeys and assist keys ----

TEST_F(FacadeTest, HotkeyWrites) {
    load();
    launcher_binds_set_hotkey(m.get(), 0, 13, 0x100u | 0x80u);  // Return, left Alt, right Ctrl
    // The text puts Ctrl before Alt and does not keep which side was held.
    EXPECT_STREQ(m->hotkey_text[0], "Ctrl+Alt+Return");
    launcher_binds_set_hotkey(m.get(), 4, 0, 0);
    EXPECT_STREQ(m->hotkey_text[4], "(unbound)");
    launcher_binds_set_hotkey(m.get(), LAUNCHER_HOTKEY_COUNT, 13, 0);  // past the last action: nothing
    // Host shortcut 0 is Rewind, and key 66 is written to the file as F9.
    launcher_binds_set_assist_key(m.get(), 0, 66);
    EXPECT_EQ(m->settings.assist_key[0], 66);
    // Leaves shortcuts 0 and 1 valid, so the call for 2 must change nothing.
    m->assist_count = 2;
    launcher_binds_set_assist_key(m.get(), 2, 10);
    EXPECT_NE(m->settings.assist_key[2], 10);
    // Comparing the whole file shows that the two ignored calls left no trace. Key 0 is stored as
    // None though the page shows "(unbound)", and the entries stand in the order they were set.
    EXPECT_EQ(read_text(path("config.ini")), "[KeyMap]\nFullscreen = Ctrl+Alt+Return\nTurbo = None\nRewind = F9\n");
    configparser_reads(path("config.ini"));
}

// The controller page's host shortcuts and the Hotkeys page edit the same [KeyMap] entries: a key
// set on either shows on the other at once, and what the file holds reads back the same on both.
TEST_F(FacadeTest, BothShortcutPagesShowOneRecord) {
    load();
    // Host shortcuts 0 to 3 correspond to hotkeys 14, 15, 4 and 17. The two setters number keys
    // differently: G is 10 here, while set_hotkey takes 'g'.
    launcher_binds_set_assist_key(m.get(), 2, 10);  // controller page: Fast-forward on G
    EXPECT_STREQ(m->hotkey_text[4], "G");
    launcher_binds_set_hotkey(m.get(), 17, 'h', 0);  // Hotkeys page: Fast-forward toggle on H
    EXPECT_EQ(m->settings.assist_key[3], 11);
    launcher_binds_set_hotkey(m.get(), 14, 0x40000041, 0x40u);  // Rewind on Ctrl+F8: no single key
    EXPECT_STREQ(m->hotkey_text[14], "Ctrl+F8");
    // A host shortcut holds one key without modifiers, so a combination leaves it at 0.
    EXPECT_EQ(m->settings.assist_key[0], 0);
    launcher_binds_set_assist_key(m.get(), 1, 0);  // controller page: Save states unbound
    EXPECT_STREQ(m->hotkey_text[15], "(unbound)");
    launcher_binds_set_assist_key(m.get(), 2, 9);  // F: the FPS readout's key, shown as shared
    // Sharing a key is allowed: neither entry is cleared, and both show the same text.
    EXPECT_STREQ(m->hotkey_text[4], m->hotkey_text[9]);
    // Another hotkey is not a host shortcut: the controller page keeps its keys.
    launcher_binds_set_hotkey(m.get(), 2, 'g', 0);
    EXPECT_EQ(m->settings.assist_key[2], 9);

    char texts[21][32];
    // Copied as raw bytes before load() refills the model, so the row length of 32 must match that
    // of hotkey_text.
    std::memcpy(texts, m->hotkey_text, sizeof texts);
    int32_t keys[4];
    std::memcpy(keys, m->settings.assist_key, sizeof keys);
    load();
    for (int h = 0; h < 21; ++h) EXPECT_STREQ(m->hotkey_text[h], texts[h]) << h;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(m->settings.assist_key[k], keys[k]) << k;
}

TEST_F(FacadeTest, HotkeyReading) {
    struct Case {
        const char* name;
        const char* text;
        int assist_count;
        int hotkey;
        const char* shown;
        // An assist of -1 means the case has no host shortcut to check.
        int assist, assist_key;
    };
    // "turbo = Q" fills hotkey 4 and host shortcut 2 with key 20. With an assist count of 2, index
    // 2 is out of range and stays 0 while the hotkey still shows Q. In the "[Other]" case Pause
    // keeps its default, Shift+P. A leading semicolon makes ";Pause" a different name, so F3
    // stands.
    const Case cases[] = {
        {"(UNBOUND) shows unbound", "[KeyMap]\nPauseDimmed = (UNBOUND)\n", 4, 3, "(unbound)", -1, 0},
        {"empty value shows unbound", "[keymap]\nPauseDimmed =\n", 4, 3, "(unbound)", -1, 0},
        {"lower-case turbo sets hotkey and assist", "[KeyMap]\nturbo = Q\n", 4, 4, "Q", 2, 20},
        {"Alt+F8 shows but is no assist key", "[KeyMap]\nRewind = Alt+F8\n", 4, 14, "Alt+F8", 0, 0},
        {"assist count 2: Turbo only a hotkey", "[KeyMap]\nTurbo = Q\n", 2, 4, "Q", 2, 0},
        {"trailing comment cut", "[KeyMap]\nPause = F2 # two\n", 4, 2, "F2", -1, 0},
        {"other section ignored", "[Other]\nPause = F2\n", 4, 2, "Shift+P", -1, 0},
        {"semicolon line is a key line", "[KeyMap]\n;Pause = F2\nPause = F3\n", 4, 2, "F3", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(path("config.ini"), c.text);
        m->assist_count = c.assist_count;
        // Cleared so that a key left by the case before cannot pass for this one's result.
        std::memset(m->settings.assist_key, 0, sizeof m->settings.assist_key);
        load();
        EXPECT_STREQ(m->hotkey_text[c.hotkey], c.shown);
        if (c.assist >= 0) {
            EXPECT_EQ(m->settings.assist_key[c.assist], c.assist_key);
        }
        // The default is independent of the file: it is 65 even where Rewind is set to Alt+F8.
        EXPECT_EQ(m->assist_default_keys[0], 65);
    }
}

}  // namespace
