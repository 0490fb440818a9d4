// config.ini [KeyMap]: what the launcher's hotkey and assist pages write is what the runtime's
// hotkey map reads.
#include <SDL.h>

#include <cstring>
#include <memory>

#include "bindings/launcher_binds.h"
#include "bindings_fixture.h"
#include "launcher/launcher_model.h"
#include "osd/host_keymap.h"

namespace {

using namespace bindings_test;

// Sets hotkeys through the launcher's model, then loads the same config.ini into the runtime's
// hotkey map and asks it about single key events. The file is the only link between the two sides:
// the launcher's setters write it at once, and the runtime sees a change only when
// host_keymap_load runs again. The first test also reads the file back into the launcher, the
// second feeds hand-written text to the runtime alone, and the third sweeps keys and modifiers.
// The constants are SDL's left and right modifier bits, which the file merges into one group per
// name.
constexpr uint32_t kLCtrl = 0x40, kRCtrl = 0x80, kLAlt = 0x100, kLShift = 0x1;

class KeymapRoundTrip : public BindingsTest {
protected:
    void SetUp() override {
        BindingsTest::SetUp();
        m = new_model(&kSystemProfilePsx);
        m->players = 2;
        m->assist_count = 4;
        launcher_binds_load(m.get(), path("config.ini").c_str(), path("keybinds.ini").c_str());
    }
    void TearDown() override {
        // The runtime's map is global, so it is loaded without a file here; otherwise this test's
        // bindings would stay in force for the next one.
        host_keymap_load(nullptr);
        BindingsTest::TearDown();
    }
    std::unique_ptr<LauncherModel> m;
};

TEST_F(KeymapRoundTrip, LauncherWritesRuntimeReads) {
    write_text(path("config.ini"), "[Video]\nScale = 2\n\n[KeyMap]\n# Fullscreen = F11\nQuickSave = F5, Ctrl+Shift+S\n");
    // Right Ctrl goes in, but the match below passes left Ctrl: the file holds only the group
    // name, so either side has to work.
    launcher_binds_set_hotkey(m.get(), 0, 0x0D, kLAlt | kRCtrl);        // Fullscreen: Ctrl+Alt+Return
    launcher_binds_set_hotkey(m.get(), 4, 0, 0);                        // Turbo: None
    launcher_binds_set_hotkey(m.get(), 7, 0x40000057, kLShift);         // VolumeUp: Shift+Keypad +
    launcher_binds_set_assist_key(m.get(), 0, 66);                      // Rewind: F9 (a scancode name)
    launcher_binds_set_hotkey(m.get(), 16, 'l', kLCtrl);                // OpenLauncher: Ctrl+L
    configparser_reads(path("config.ini"));

    host_keymap_load(path("config.ini").c_str());
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_FULLSCREEN, 0x0D, 40, kLCtrl | kLAlt));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_FULLSCREEN, 0x0D, 40, kLAlt));  // the default is replaced
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_TURBO, 0x09, 43, 0));           // None: no default either
    // Held keys are polled through an array indexed by scancode (Tab is 43). None has to silence
    // this path as well as the event path.
    uint8_t keys[512] = {};
    keys[43] = 1;
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_VOLUME_UP, 0x40000057, 87, kLShift));
    // The assist key was given as scancode 66; SDL's keycode for it is 0x40000000 + 66 =
    // 0x40000042.
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_REWIND, 0x40000042, 66, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, 'l', 15, kLCtrl));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_OPEN_LAUNCHER, 0x40000043, 67, 0));  // F10 default replaced
    // This line was in the file before the launcher's writes and must survive them. It is also the
    // second entry of a comma list, and SDL reports 's' in lower case even with Shift held.
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_QUICK_SAVE, 's', 22, kLCtrl | kLShift));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, 0x40000040, 64, 0));  // not in the file: F7
    char label[32];
    host_keymap_label(HOST_KEY_FULLSCREEN, label, sizeof label);
    EXPECT_STREQ(label, "CTRL+ALT+RETURN");
    host_keymap_label(HOST_KEY_REWIND, label, sizeof label);
    EXPECT_STREQ(label, "F9");

    // The launcher reads back what it wrote.
    launcher_binds_load(m.get(), path("config.ini").c_str(), path("keybinds.ini").c_str());
    EXPECT_STREQ(m->hotkey_text[0], "Ctrl+Alt+Return");
    EXPECT_STREQ(m->hotkey_text[4], "(unbound)");
    EXPECT_STREQ(m->hotkey_text[7], "Shift+Keypad +");
    // Assist keys come back as a scancode number, not as text like the hotkeys above.
    EXPECT_EQ(m->settings.assist_key[0], 66);
}

TEST_F(KeymapRoundTrip, RuntimeReaderRules) {
    write_text(path("config.ini"),
               "[keymap]\n  QuickSave = F5, ctrl+shift+S\nRewind = F1\nRewind = F2\n"
               "TurboToggle = A, B, C, D, E\nFullscreen = (unbound)\nVolumeDown = Alt+Keypad -\nScanlines = Nope\n"
               "[KeyMapX]\nDisplayPerf = G\n");
    host_keymap_load(path("config.ini").c_str());
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_QUICK_SAVE, 's', 22, kLCtrl | kLShift));
    // Modifiers must match exactly: Ctrl alone does not trigger Ctrl+Shift+S.
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_QUICK_SAVE, 's', 22, kLCtrl));
    // Rewind is in the file twice and the last line wins, so F1 (58) is dead and F2 (59) works.
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_REWIND, 0x4000003A, 58, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_REWIND, 0x4000003B, 59, 0));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_TURBO_TOGGLE, 'd', 7, 0));
    // A list keeps its first four keys: A to D bind, the fifth, E, is dropped.
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_TURBO_TOGGLE, 'e', 8, 0));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_FULLSCREEN, 0x0D, 40, kLAlt));
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_VOLUME_DOWN, 0x40000056, 86, kLAlt));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_SCANLINES, 0x4000003F, 63, 0));  // unknown key: no binding
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_DISPLAY_PERF, 'f', 9, 0));       // [KeyMapX] is another section
    char label[32];
    host_keymap_load(nullptr);
    host_keymap_label(HOST_KEY_VOLUME_UP, label, sizeof label);
    EXPECT_STREQ(label, "KEYPAD +");
}

// Every value the launcher's writer produces for a hotkey reads back here as the same key and
// modifier groups (punctuation and keypad names included: "," and "Keypad ," end in a comma).
TEST_F(KeymapRoundTrip, EveryWrittenKeyReadsBack) {
    // Pairs a launcher hotkey row with the runtime action it must reach. The two numberings are
    // independent, so a new row needs both values.
    struct Slot {
        int index, action;
    } const slots[] = {{0, HOST_KEY_FULLSCREEN}, {4, HOST_KEY_TURBO},        {7, HOST_KEY_VOLUME_UP},
                       {8, HOST_KEY_VOLUME_DOWN}, {9, HOST_KEY_DISPLAY_PERF}, {14, HOST_KEY_REWIND},
                       {15, HOST_KEY_SAVE_STATE_MENU}, {16, HOST_KEY_OPEN_LAUNCHER}, {17, HOST_KEY_TURBO_TOGGLE},
                       {18, HOST_KEY_QUICK_SAVE}, {19, HOST_KEY_QUICK_LOAD}};
    const int32_t keys[] = {SDLK_a, SDLK_z, SDLK_0, SDLK_9, SDLK_F1, SDLK_F12, SDLK_RETURN, SDLK_TAB, SDLK_SPACE,
                            SDLK_BACKSPACE, SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_KP_ENTER, SDLK_KP_COMMA, SDLK_UP,
                            SDLK_PAGEDOWN, SDLK_COMMA, SDLK_PERIOD, SDLK_SLASH, SDLK_SEMICOLON, SDLK_MINUS,
                            SDLK_EQUALS, SDLK_LEFTBRACKET, SDLK_BACKSLASH, SDLK_QUOTE, SDLK_BACKQUOTE};
    // No entry holds right Shift. The negative check below flips left Shift, and with right Shift
    // also held the Shift group would stay pressed and the match would still succeed.
    const uint32_t mods[] = {0, kLCtrl, 0x200 /* right Alt */, kLShift | kRCtrl, kLShift | kLCtrl | kLAlt};
    int n = 0;
    for (int32_t key : keys)
        for (uint32_t mod : mods) {
            // The counter runs across both loops, so the 26 * 5 = 130 combinations are spread over
            // the 11 slots. The second key, z, starts at n = 5, which is Rewind.
            const Slot& slot = slots[n++ % (sizeof slots / sizeof slots[0])];
            launcher_binds_set_hotkey(m.get(), slot.index, key, mod);
            host_keymap_load(path("config.ini").c_str());
            const int32_t sc = SDL_GetScancodeFromKey(key);
            EXPECT_TRUE(host_keymap_match_event(slot.action, key, sc, mod))
                << m->hotkey_text[slot.index] << " key " << key << " mod " << mod;
            // Flipping Shift must break the match in both directions: an extra Shift when mod is
            // 0, a missing one when mod is Shift+Ctrl.
            EXPECT_FALSE(host_keymap_match_event(slot.action, key, sc, mod ^ kLShift)) << m->hotkey_text[slot.index];
        }
}

}  // namespace
