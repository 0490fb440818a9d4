// The host's replay pieces: the default boot file name, the settings text's application, the
// exit statuses of a headless replay run, and the built-in plugin's recording request.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>

#include "disc/cdrom.h"
#include "host/replay_host.h"
#include "mods/mod_plugin_registry.h"
#include "support/machine_fixture.h"

namespace {

// Each test calls the replay host directly, without running a session. Boot names are built from a
// fixed time, so they can be compared in full. The settings test changes the process-wide CD speed
// and puts it back, the exit test replaces the capture's finish and failure check with doubles
// driven by two globals, and the recording test ends with the request at 0.
TEST(ReplayHost, BootPathNamesTheSerialAndTheTimeAndNeverAnExistingFile) {
    cvx_test::TempDir dir;
    const time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
    const std::string first = replay_boot_path_in(dir.path().string(), "TKQZ_605.19", when);
    EXPECT_EQ(first, (dir / "replays" / "TKQZ_605_19-boot-20231114-221320Z.crvnpl").string());
    // ofstream makes no folders, so this works only because the call above has already made
    // "replays". The temporary stream closes at the end of the statement, and the next call finds
    // the file and adds "-1".
    std::ofstream(first) << "x";
    EXPECT_EQ(replay_boot_path_in(dir.path().string(), "TKQZ_605.19", when),
              (dir / "replays" / "TKQZ_605_19-boot-20231114-221320Z-1.crvnpl").string());
    EXPECT_EQ(replay_boot_path_in(dir.path().string(), "", when),
              (dir / "replays" / "game-boot-20231114-221320Z.crvnpl").string());
    // Without a folder there is no path at all, whereas a missing serial falls back to "game".
    EXPECT_EQ(replay_boot_path_in("", "TKQZ_605.19", when), "");
    // The session hands the identity's normalised serial: the name still takes the boot file's form.
    const struct {
        const char* serial;
        const char* stem;
    } rows[] = {{"TKQZ-60519", "TKQZ_605_19"}, {"TKQZ-6051", "TKQZ_6051"}, {"tkqz-60519", "tkqz_60519"},
                {"AB.C-60519", "AB_C_60519"}};
    // A separate folder is needed because TKQZ-60519 leads to the name already written above,
    // which would get "-1" there.
    for (const auto& r : rows)
        EXPECT_EQ(replay_boot_path_in((dir / "normalised").string(), r.serial, when),
                  (dir / "normalised" / "replays" / (std::string(r.stem) + "-boot-20231114-221320Z.crvnpl")).string())
            << r.serial;
}

TEST(ReplayHost, SettingsTextAppliesKnownKeysAndListsWhatCannotSwitch) {
    const int rate = cdrom_get_instant_rate();
    const int speed = cdrom_get_speed();
    char list[128];
    // The line without an equals sign is passed over silently, and the keys after a refused one
    // still apply.
    replay_settings_apply_text("cd_instant_rate=0\nno equals sign\nfoo=1\nmods=abc\ncd_speed=2\n", list, sizeof list);
    EXPECT_STREQ(list, "foo, enabled mods");
    EXPECT_EQ(cdrom_get_instant_rate(), rate) << "a recorded rate of 0 leaves the rate alone";
    EXPECT_EQ(cdrom_get_speed(), 2);
    replay_settings_apply_text(("mods=" + replay_mods_fingerprint() + "\n").c_str(), list, sizeof list);
    EXPECT_STREQ(list, "");
    // The captured text of this run switches everything back.
    cdrom_set_speed(speed);
    const std::string text = replay_settings_capture();
    // rfind with position 0 can match only at the very start, so cd_speed must be the first key.
    EXPECT_EQ(text.rfind("cd_speed=", 0), 0u);
    EXPECT_NE(text.find("\nmods=none\n"), std::string::npos) << text;
    replay_settings_apply_text(text.c_str(), list, sizeof list);
    EXPECT_STREQ(list, "");
}

bool g_finished = false;
bool g_fail = false;
void finish_double() { g_finished = true; }
int failed_double() { return g_fail ? 1 : 0; }

TEST(ReplayHost, ExitStatusesOfAHeadlessReplayRun) {
    // A failed capture changes only status 0, which becomes 2 with an origin of its own. With
    // status 3 the same failure leaves status and origin as they were.
    const struct {
        int status;
        bool capture_failed;
        const char* origin;
        int expected;
        const char* expected_origin;
    } cases[] = {
        {0, false, "replay_end", 0, "replay_end"},
        {0, true, "replay_end", 2, "capture-output-failed"},
        {3, true, "replay_end", 3, "replay_end"},
        {4, false, "replay_not_played", 4, "replay_not_played"},
        {5, false, "replay_not_recorded", 5, "replay_not_recorded"},
    };
    const ReplayExitOps ops{finish_double, failed_double};
    for (const auto& c : cases) {
        g_finished = false;
        g_fail = c.capture_failed;
        const char* origin = c.origin;
        EXPECT_EQ(replay_exit_status(ops, c.status, &origin), c.expected);
        EXPECT_STREQ(origin, c.expected_origin);
        EXPECT_TRUE(g_finished) << "the capture is finished before the exit";
    }
}

TEST(ReplayHost, BuiltinPluginRequestsRecording) {
    EXPECT_TRUE(CorvantixV4::mod_plugin_registered("psx.playable-replays"));
    // A request of 5 reads back as 1: what is kept is a flag, not the number given.
    EXPECT_EQ(replay_recording_request(5), 1);
    EXPECT_EQ(replay_recording_requested(), 1);
    EXPECT_EQ(replay_recording_request(0), 0);
    EXPECT_EQ(replay_recording_requested(), 0);
}

}  // namespace
