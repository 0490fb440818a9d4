// The host's widescreen projection: engagement once the game has started, the mode chosen from
// the display aspect and the title's native-wide choice, and the disengagement on a reset.
#include <gtest/gtest.h>

#include "core/fntrace.h"
#include "host/video_live.h"
#include "host/ws_refresh.h"
#include "gl/sw_present.h"
#include "widescreen/widescreen.h"

namespace {

struct WsRefresh : ::testing::Test {
    void SetUp() override {
        gpu_ws_reset_all();
        host_ws_reset();
        fntrace_restore_game_started(0);
    }
    void TearDown() override {
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        host_ws_set_title(0, 0, 0);
        host_ws_reset();
        fntrace_restore_game_started(0);
        gpu_ws_reset_all();
    }
};

}  // namespace

TEST_F(WsRefresh, ModeFromAspectAndNativeWide) {
    struct Case {
        const char* name;
        int num, den, native_wide, local_only;
        int mode;
    } cases[] = {
        {"4:3", 4, 3, 0, 0, 0},
        {"16:9 projection", 16, 9, 0, 0, 1},
        {"16:9 native wide", 16, 9, 1, 0, 2},
        {"4:3 with native wide", 4, 3, 1, 0, 0},
        {"16:9 with only local views", 16, 9, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        g_video_aspect_num = c.num;
        g_video_aspect_den = c.den;
        host_ws_set_title(c.native_wide, 0, 0);
        gpu_ws_set_local_view_only(c.local_only);
        fntrace_restore_game_started(1);
        host_ws_frame();
        EXPECT_EQ(g_ws_engaged, 1) << c.name;
        EXPECT_EQ(ws_mode, c.mode) << c.name;
        EXPECT_EQ(ws_cfg_num, c.num) << c.name;
    }
}

TEST_F(WsRefresh, EngagesOnlyOnceTheGameHasStartedAndLetsGoOnAReset) {
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    host_ws_frame();
    EXPECT_EQ(g_ws_engaged, 0);
    EXPECT_EQ(ws_mode, 0);
    fntrace_restore_game_started(1);
    host_ws_frame();
    EXPECT_EQ(ws_mode, 1);
    EXPECT_EQ(ws_xnum, 3);
    // A mod selects another aspect: the next frame follows it.
    g_video_aspect_num = 21;
    host_ws_frame();
    EXPECT_EQ(ws_xnum, 4);
    EXPECT_EQ(ws_xden, 7);
    fntrace_restore_game_started(0);
    host_ws_frame();
    EXPECT_EQ(g_ws_engaged, 0);
    EXPECT_EQ(ws_mode, 0);
    EXPECT_EQ(ws_cfg_num, 4);
}

// The one native-wide switch (the debug server's and the mods' entry): the flag the refresh
// reads, and the layer's mode follows at once without waiting for the next frame.
TEST_F(WsRefresh, NativeWideSwitchReconfiguresTheLayerAtOnce) {
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    fntrace_restore_game_started(1);
    host_ws_frame();
    ASSERT_EQ(ws_mode, 1);
    EXPECT_EQ(psx_ws_set_native_wide(1), 1);
    EXPECT_EQ(psx_ws_get_native_wide(), 1);
    EXPECT_EQ(g_ws_native_wide, 1);
    EXPECT_EQ(ws_mode, 2);
    psx_ws_set_native_wide(0);
    EXPECT_EQ(ws_mode, 1);
    EXPECT_EQ(psx_ws_get_native_wide(), 0);
}
