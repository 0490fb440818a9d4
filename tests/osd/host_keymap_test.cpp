// The host hotkey map over config.ini fixtures: the section rules, the value syntax, defaults and
// explicit unbinding, event and held-key matching, labels, and lines the reader must skip.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "osd/host_keymap.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLShift = 0x0001, kLCtrl = 0x0040, kRCtrl = 0x0080, kLAlt = 0x0100;

class Keymap : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("cvx-keymap-" + std::to_string(::getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        host_keymap_load(nullptr);
        fs::remove_all(dir);
    }
    // Writes config.ini and loads it; answers what the load printed on standard error.
    std::string load(const std::string& text) {
        const fs::path p = dir / "config.ini";
        std::ofstream(p, std::ios::binary) << text;
        testing::internal::CaptureStderr();
        host_keymap_load(p.string().c_str());
        return testing::internal::GetCapturedStderr();
    }
    static std::string label(int action) {
        char buf[32];
        host_keymap_label(action, buf, sizeof buf);
        return buf;
    }
    static int ev(int action, SDL_Keycode key, uint32_t mod = 0) {
        return host_keymap_match_event(action, key, SDL_GetScancodeFromKey(key), mod);
    }
    fs::path dir;
};

TEST_F(Keymap, SectionAndValueRules) {
    const std::string err = load(
        "; the player's file\n"
        "[Video]\nQuickSave = F1\n"
        "[keymap]\n"
        "  QuickSave = F5, ctrl+shift+S\n"
        "TurboToggle = A, B, C, D, E\n"
        "Rewind = F1\n"
        "Rewind = F2\n"
        "Fullscreen = (unbound)\n"
        "DisplayPerf = None\n"
        "Scanlines =\n"
        "VolumeUp = Alt+Keypad +\n"
        "CaptureMark = Foo\n"
        "NoSuchAction = F4\n"
        "no equals sign here\n"
        "# QuickLoad = F12\n"
        "[KeyMapX]\n"
        "AnalogMode = G\n");
    // Each binding dropped is named with its action, and so is a line naming no action.
    EXPECT_EQ(err, "host_keymap: config.ini [KeyMap] CaptureMark: unknown key 'Foo'; not bound\n"
                   "host_keymap: config.ini [KeyMap]: unknown action 'NoSuchAction'; the line is ignored\n");
    // QuickSave: two bindings, the second with Ctrl and Shift (any side).
    EXPECT_TRUE(ev(HOST_KEY_QUICK_SAVE, SDLK_F5));
    EXPECT_TRUE(ev(HOST_KEY_QUICK_SAVE, SDLK_s, kLCtrl | kLShift));
    EXPECT_TRUE(ev(HOST_KEY_QUICK_SAVE, SDLK_s, kRCtrl | 0x0002));
    EXPECT_FALSE(ev(HOST_KEY_QUICK_SAVE, SDLK_s, kLCtrl));
    EXPECT_FALSE(ev(HOST_KEY_QUICK_SAVE, SDLK_F1));  // [Video] does not count
    // Four bindings at most.
    EXPECT_TRUE(ev(HOST_KEY_TURBO_TOGGLE, SDLK_d));
    EXPECT_FALSE(ev(HOST_KEY_TURBO_TOGGLE, SDLK_e));
    EXPECT_FALSE(ev(HOST_KEY_TURBO_TOGGLE, SDLK_F9));  // the default is not added to a bound action
    // A later line replaces an earlier one.
    EXPECT_FALSE(ev(HOST_KEY_REWIND, SDLK_F1));
    EXPECT_TRUE(ev(HOST_KEY_REWIND, SDLK_F2));
    // "(unbound)", "None", empty and an unknown key leave the action unbound: no defaults either.
    EXPECT_FALSE(ev(HOST_KEY_FULLSCREEN, SDLK_RETURN, kLAlt));
    EXPECT_FALSE(ev(HOST_KEY_FULLSCREEN, SDLK_f, kLCtrl));
    EXPECT_FALSE(ev(HOST_KEY_DISPLAY_PERF, SDLK_f));
    EXPECT_FALSE(ev(HOST_KEY_SCANLINES, SDLK_F6));
    EXPECT_FALSE(ev(HOST_KEY_CAPTURE_MARK, SDLK_m, kLCtrl));
    EXPECT_EQ(label(HOST_KEY_FULLSCREEN), "");
    // Alt with keypad plus.
    EXPECT_TRUE(ev(HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, kLAlt));
    EXPECT_FALSE(ev(HOST_KEY_VOLUME_UP, SDLK_KP_PLUS));
    // [KeyMapX] closes the section: AnalogMode keeps F3.
    EXPECT_TRUE(ev(HOST_KEY_ANALOG_MODE, SDLK_F3));
    EXPECT_FALSE(ev(HOST_KEY_ANALOG_MODE, SDLK_g));
    // Unnamed actions keep their defaults.
    EXPECT_TRUE(ev(HOST_KEY_OPEN_LAUNCHER, SDLK_l, kLCtrl));
    EXPECT_TRUE(ev(HOST_KEY_OPEN_LAUNCHER, SDLK_F10));
    EXPECT_TRUE(ev(HOST_KEY_QUICK_LOAD, SDLK_F5, kLShift));
}

TEST_F(Keymap, LongLinesAreSkippedNotSplit) {
    // A 600-character line whose tail would read as a binding if the line were split.
    std::string longline = "Turbo = " + std::string(580, ' ') + "F12";
    longline += "\nScanlines = F11";
    const std::string err = load("[KeyMap]\n" + longline + "\nOpenLauncher = " + std::string(300, 'x') + ", F4\n");
    EXPECT_TRUE(ev(HOST_KEY_TURBO, SDLK_TAB));  // skipped: the default stays
    EXPECT_FALSE(ev(HOST_KEY_TURBO, SDLK_F12));
    EXPECT_TRUE(ev(HOST_KEY_SCANLINES, SDLK_F11));  // the next line still counts
    // A value past 255 characters is cut: the element after the cut is lost, nothing overruns.
    EXPECT_FALSE(ev(HOST_KEY_OPEN_LAUNCHER, SDLK_F4));
    EXPECT_NE(err.find("host_keymap: config.ini [KeyMap] OpenLauncher: unknown key '"), std::string::npos);
    // A missing file leaves the defaults.
    host_keymap_load((dir / "missing.ini").string().c_str());
    EXPECT_TRUE(ev(HOST_KEY_TURBO, SDLK_TAB));
}

TEST_F(Keymap, MatchingAndHeldKeys) {
    host_keymap_load(nullptr);
    // Extra modifiers prevent a match: Ctrl+Shift+F is neither Fullscreen (Ctrl+F) nor DisplayPerf (F).
    EXPECT_FALSE(ev(HOST_KEY_FULLSCREEN, SDLK_f, kLCtrl | kLShift));
    EXPECT_FALSE(ev(HOST_KEY_DISPLAY_PERF, SDLK_f, kLCtrl | kLShift));
    EXPECT_TRUE(ev(HOST_KEY_FULLSCREEN, SDLK_f, kRCtrl));
    EXPECT_TRUE(ev(HOST_KEY_DISPLAY_PERF, SDLK_f));
    EXPECT_TRUE(host_keymap_match(HOST_KEY_DISPLAY_PERF, SDLK_f, 0));
    // A layout that moves the key: another key code, the same scancode.
    EXPECT_TRUE(host_keymap_match_event(HOST_KEY_DISPLAY_PERF, SDLK_t, SDL_SCANCODE_F, 0));
    EXPECT_FALSE(host_keymap_match_event(HOST_KEY_DISPLAY_PERF, SDLK_t, 0, 0));
    EXPECT_FALSE(host_keymap_match_event(-1, SDLK_f, SDL_SCANCODE_F, 0));
    EXPECT_FALSE(host_keymap_match_event(16, SDLK_f, SDL_SCANCODE_F, 0));

    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_TAB] = 1;
    EXPECT_TRUE(host_keymap_down(HOST_KEY_TURBO, keys, 0));
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys, kLShift));
    keys[SDL_SCANCODE_TAB] = 0;
    EXPECT_FALSE(host_keymap_down(HOST_KEY_TURBO, keys, 0));
}

TEST_F(Keymap, Labels) {
    load("[KeyMap]\nCaptureMark = Ctrl+Alt+S\nScanlines = <\nTurbo = Shift+,\nQuickSave = ,\n"
         "QuickLoad = Keypad ,\nRewind = None\n");
    EXPECT_EQ(label(HOST_KEY_CAPTURE_MARK), "CTRL+ALT+S");
    EXPECT_EQ(label(HOST_KEY_SCANLINES), "COMMA");
    EXPECT_EQ(label(HOST_KEY_VOLUME_UP), "KEYPAD +");
    EXPECT_EQ(label(HOST_KEY_REWIND), "");  // explicitly unbound
    // The comma key written as the launcher writes it reads back as that key.
    EXPECT_EQ(label(HOST_KEY_TURBO), "SHIFT+COMMA");
    EXPECT_TRUE(ev(HOST_KEY_TURBO, SDLK_COMMA, kLShift));
    EXPECT_TRUE(ev(HOST_KEY_QUICK_SAVE, SDLK_COMMA));
    EXPECT_TRUE(ev(HOST_KEY_QUICK_LOAD, SDLK_KP_COMMA));
    char tiny[4];
    host_keymap_label(HOST_KEY_CAPTURE_MARK, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "CTR");
    host_keymap_label(99, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "");
    // Nothing bound and not unbound on purpose: the overlays' default names.
    host_keymap_clear();
    EXPECT_EQ(label(HOST_KEY_REWIND), "F8");
    EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "F7");
    EXPECT_EQ(label(HOST_KEY_QUICK_SAVE), "");
    EXPECT_FALSE(ev(HOST_KEY_REWIND, SDLK_F8));
}

}  // namespace
