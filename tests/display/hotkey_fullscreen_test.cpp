// A hotkey on a real window: with a keymap double binding Fullscreen to F11, an F11 key event
// pushed into SDL's queue makes the game window borderless full-screen, and a second one
// windowed again.
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/game_window.h"
#include "host/host_events.h"
#include "osd/host_keymap.h"
#include "platform/sdl_input.h"
#include "platform/sdl_video.h"

namespace {

constexpr int32_t kKeyF11 = 0x4000003A;  // SDL's key code and scancode (58) of F11
constexpr int32_t kScanF11 = 58;

void settle() {
    for (int i = 0; i < 10; ++i) {
        drain_host_events();
        usleep(20000);
    }
}

// Waits up to three seconds for the window to show the state asked for: on a loaded machine the
// X server's answers to the border and size changes can arrive after the first fifth of a second.
void settle_until(SDL_Window* w, bool want_bordered) {
    settle();
    for (int i = 0; i < 140 && (sdl_video_window_flags(w).bordered != 0) != want_bordered; ++i) {
        drain_host_events();
        usleep(20000);
    }
}

TEST(HotkeyFullscreen, F11TogglesBorderlessFullScreen) {
    host_keymap_test_matcher([](int action, int32_t, int32_t scancode, uint32_t) {
        return action == HOST_KEY_FULLSCREEN && scancode == kScanF11 ? 1 : 0;
    });
    ASSERT_EQ(psx_game_window_open("cvx-hotkey", "corvantix", 0), 0);
    SDL_Window* w = psx_game_window();
    ASSERT_NE(w, nullptr);
    settle();
    int dw = 0, dh = 0, ww = 0, wh = 0;
    ASSERT_EQ(sdl_video_display_bounds(sdl_video_window_display(w), nullptr, nullptr, &dw, &dh), 0);
    sdl_video_window_size(w, &ww, &wh);
    const int start_w = ww, start_h = wh;
    ASSERT_NE(start_w, dw);

    ASSERT_TRUE(sdl_input_push_key(kKeyF11, kScanF11, 0));
    settle_until(w, false);
    EXPECT_EQ(psx_window_fullscreen_state()->mode, 1);
    sdl_video_window_size(w, &ww, &wh);
    EXPECT_EQ(ww, dw);
    EXPECT_EQ(wh, dh) << "the display's height, no line past its edge";
    EXPECT_EQ(sdl_video_window_flags(w).bordered, 0);

    ASSERT_TRUE(sdl_input_push_key(kKeyF11, kScanF11, 0));
    settle_until(w, true);
    EXPECT_EQ(psx_window_fullscreen_state()->mode, 0);
    sdl_video_window_size(w, &ww, &wh);
    EXPECT_EQ(ww, start_w);
    EXPECT_EQ(wh, start_h);
    host_keymap_test_matcher(nullptr);
    psx_game_window_close();
}

}  // namespace
