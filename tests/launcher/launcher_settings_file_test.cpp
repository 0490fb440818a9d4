// The Super Nintendo profile's settings in config.ini: reading rules, words, and writing only
// what changed; nothing for the PlayStation profile.
#include <cstring>

#include "launcher/launcher_settings_file.h"
#include "launcher_fixture.h"
#include "support/machine_fixture.h"

namespace {

// Runs launcher_settings_load and launcher_settings_save against a real config.ini in a temporary
// folder. read() replaces the file, loads it over a struct that is zero except for a window scale
// of 2, and returns the result, so a scale of 2 in an expectation means the text was not accepted.
// The save test passes an old and a new struct and compares the whole file. Both tests end by
// switching system_name to PLAYSTATION, after which neither load nor save has an effect.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        gi.system_name = "Super Nintendo";
        file = (dir / "config.ini").string();
        // gi holds a pointer into file's own buffer, so file must not be reassigned while gi is in
        // use.
        gi.key_binds_path = file.c_str();
        gi.vsync_offered = 1;
        gi.aspect_mask = 1;
        gi.shader_offered = 1;
    }
    TessilLauncherCSettings read(const std::string& text) {
        cvx_test::write_text(file, text);
        TessilLauncherCSettings s{};
        s.window_scale = 2;
        launcher_settings_load(&s, &gi);
        return s;
    }
    cvx_test::TempDir dir;
    std::string file;
    TessilLauncherCGameInfo gi{};
};

TEST_F(SettingsFileTest, ReadingTable) {
    EXPECT_EQ(read("[graphics]\nwindowscale = 3\n").window_scale, 3);
    EXPECT_EQ(read("[Graphics]\nWindowScale=9\n").window_scale, 2);
    EXPECT_EQ(read("[Graphics]\nWindowScale=3 ; comment\n").window_scale, 3);
    EXPECT_EQ(read("[Graphics]\nWindowScale=3x\n").window_scale, 2);
    EXPECT_EQ(read("[Graphics]\nWindowScale=99999999999999999999\n").window_scale, 2);
    // Text values keep a trailing "; keep", while a number such as the 3 above drops its comment.
    EXPECT_STREQ(read("[Graphics]\nShader = a.glsl ; keep\n").shader_path, "a.glsl ; keep");
    EXPECT_EQ(read("[Graphics]\nVSync=off\n").vsync, 0);
    EXPECT_EQ(read("[Graphics]\nVSync=adaptive\n").vsync, 3);
    EXPECT_EQ(read("[Graphics]\nDisplayAspect=SquarePixels\n").aspect, 1);
    EXPECT_EQ(read("[Graphics]\nOutputMethod=opengl\n").video_backend, 2);
    EXPECT_EQ(read("[Sound]\nEnableAudio=true\n").audio_flag, 1);
    EXPECT_EQ(read("[Graphics\nWindowScale=3\n").window_scale, 2);
    EXPECT_EQ(read("[Rewind]\nDepth=5\n").rewind_depth, 0);  // gate closed
    // An id of 40 characters is dropped whole, not cut to fit.
    EXPECT_STREQ(read("[Controller]\nGuidP2 = " + std::string(40, 'a') + "\n").pad_key[1], "");
    gi.system_name = "PLAYSTATION";
    EXPECT_EQ(read("[Graphics]\nWindowScale=3\n").window_scale, 2);
}

TEST_F(SettingsFileTest, WritesOnlyChangedKeys) {
    cvx_test::write_text(file, "# mine\n[Graphics]\nVSync = 1\n");
    TessilLauncherCSettings old{}, now{};
    old.vsync = now.vsync = 1;
    now.vsync = 3;
    now.aspect = 1;
    now.player_source[0] = 2;
    now.reserved_12 = 1;
    std::snprintf(now.renderer_id, sizeof now.renderer_id, "gl");  // gate closed: not written
    launcher_settings_save(&now, &old, &gi);
    // The user's comment and the spacing of the VSync line survive. New keys join the section that
    // exists, and absent sections go at the end after a blank line.
    EXPECT_EQ(cvx_test::read_text(file),
              "# mine\n[Graphics]\nVSync = adaptive\nIgnoreAspectRatio = 1\nDisplayAspect = 8:7\n\n"
              "[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n");
    gi.system_name = "PLAYSTATION";
    const std::string before = cvx_test::read_text(file);
    now.window_scale = 4;
    launcher_settings_save(&now, &old, &gi);
    EXPECT_EQ(cvx_test::read_text(file), before);
}

}  // namespace
