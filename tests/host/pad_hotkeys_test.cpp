// Pad shortcut codes: the title's Select chords and direct shortcut, the player's stored codes
// with the values that fall back to the action's default, and the fast-forward speed.
#include <gtest/gtest.h>

#include <string>

#include "host/pad_hotkeys.h"
#include "platform/sdl_input.h"

namespace {

using namespace CorvantixV4;

// The functions under test write process-wide globals such as g_hotkey_pad_rewind, so the reset
// runs before each test to drop what an earlier one left, and again after it for whatever runs
// next.
class PadHotkeys : public ::testing::Test {
protected:
    void SetUp() override { pad_hotkeys_reset(); }
    void TearDown() override { pad_hotkeys_reset(); }
};

TEST_F(PadHotkeys, PlayerCodesKeepValidValuesAndReplaceOthersByTheDefault) {
    // 1272 is 1000 + 256 + 16, so bits 8 and 4 on top of the base 1000. 1000 itself carries no bit
    // and is replaced like the gaps 27 to 99 and 112 to 999.
    const std::pair<long long, int> cases[] = {
        {1, 1}, {26, 26}, {27, 1272}, {99, 1272}, {0, 0}, {-5, 1272}, {100, 100}, {111, 111},
        {112, 1272}, {999, 1272}, {1000, 1272}, {1300, 1300},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(pad_hotkey_from_setting(v, kHotkeyRewind), want) << v;
    EXPECT_EQ(pad_hotkey_from_setting(50, kHotkeyFastForwardToggle), 0) << "the toggle has no default";
}

TEST_F(PadHotkeys, TitleShortcuts) {
    apply_title_pad_shortcuts(false, "", "");
    EXPECT_EQ(g_hotkey_pad_rewind, 0);
    EXPECT_EQ(g_hotkey_pad_fast_forward, 0);
    EXPECT_EQ(pad_hotkey_default(kHotkeySaveStateMenu), 0) << "no Select chords: every default is 0";

    pad_hotkeys_reset();
    apply_title_pad_shortcuts(true, "fast_forward", "rightshoulder");
    EXPECT_EQ(g_hotkey_pad_fast_forward, 1000 + (1 << 10));
    // The shortcut's code is 1000 + 1024 = 2024. It also becomes the action's default, so the
    // bitless 1000 falls back to it.
    EXPECT_EQ(pad_hotkey_from_setting(1000, kHotkeyFastForward), 1000 + (1 << 10));
    EXPECT_EQ(pad_hotkey_default(kHotkeyRewind), 1272);

    pad_hotkeys_reset();
    ::testing::internal::CaptureStderr();
    apply_title_pad_shortcuts(true, "jump", "south");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "corvantix: [controller] direct_shortcut 'jump' / button 'south' not recognised; ignored\n");
    EXPECT_EQ(g_title_direct_shortcut, -1);
    EXPECT_EQ(sdl_input_button_from_name("misc6"), 25);
    EXPECT_EQ(sdl_input_button_from_name("a"), 0);
    EXPECT_EQ(sdl_input_button_from_name("Start"), -1);
}

TEST_F(PadHotkeys, FastForwardSpeedIsClampedAndRounded) {
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(0.2), 1.0);
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(2.46), 2.5);
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(9.0), 5.0);
    // 0.0 / 0.0 is NaN, which compares false with both limits. The expected 4.0 is neither limit,
    // so NaN must take a path of its own.
    EXPECT_DOUBLE_EQ(psx_fast_forward_preference(0.0 / 0.0), 4.0);
}

}  // namespace
