// Borderless full-screen and back to windowed on a real X server (Xvfb offers a single mode,
// so exclusive full-screen is checked through its mode choice elsewhere).
#include <gtest/gtest.h>
#include <unistd.h>

#include "host/game_window.h"
#include "platform/sdl_video.h"

namespace {

// Ten rounds of draining events and sleeping 20 ms, about 200 ms in all. X applies size and border
// changes asynchronously, so values read right after a request could still be the old ones.
void settle() {
    for (int i = 0; i < 10; ++i) {
        sdl_video_drain_events(nullptr, nullptr);
        usleep(20000);
    }
}

TEST(WindowFullscreen, BorderlessCoversTheDisplayAndWindowedRestoresTheGeometry) {
    ASSERT_EQ(sdl_video_init_for_window(1), 0) << sdl_video_error();
    SDL_Window* w = sdl_video_create_window("cvx-fs", 800, 600, SDL_VIDEO_WINDOW_RESIZABLE);
    ASSERT_NE(w, nullptr);
    settle();
    int dw = 0, dh = 0;
    // Measured on the display that holds the window, since another monitor could have a different
    // size.
    ASSERT_EQ(sdl_video_display_bounds(sdl_video_window_display(w), nullptr, nullptr, &dw, &dh), 0);
    // Zeroed, so its mode starts as 0, windowed; the same struct must go to each call because it
    // carries the state between them.
    PsxWindowFullscreen st{};
    EXPECT_EQ(psx_window_fullscreen_set(w, &st, 3), -1) << "no such mode";
    EXPECT_EQ(psx_window_fullscreen_set(w, &st, 0), 0) << "already windowed: nothing to do";

    ASSERT_EQ(psx_window_fullscreen_set(w, &st, 1), 0);
    settle();
    EXPECT_EQ(st.mode, 1);
    int ww = 0, wh = 0;
    sdl_video_window_size(w, &ww, &wh);
    EXPECT_EQ(ww, dw);
    EXPECT_EQ(wh, dh) << "the display's height, no line past its edge";
    SdlWindowFlags f = sdl_video_window_flags(w);
    EXPECT_EQ(f.bordered, 0);
    EXPECT_EQ(f.resizable, 0);
    // The struct keeps the windowed size and resizable flag from creation, not the display-sized
    // values, for the way back.
    EXPECT_EQ(st.w, 800);
    EXPECT_EQ(st.h, 600);
    EXPECT_EQ(st.resizable, 1);

    ASSERT_EQ(psx_window_fullscreen_set(w, &st, 0), 0);
    settle();
    EXPECT_EQ(st.mode, 0);
    sdl_video_window_size(w, &ww, &wh);
    EXPECT_EQ(ww, 800);
    EXPECT_EQ(wh, 600);
    f = sdl_video_window_flags(w);
    EXPECT_EQ(f.bordered, 1);
    EXPECT_EQ(f.resizable, 1);
    sdl_video_destroy_window(w);
    sdl_video_quit();
}

}  // namespace
