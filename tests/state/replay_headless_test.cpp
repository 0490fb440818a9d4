// Replays through the built program, headless, on a disc whose program folds pad 1 into RAM and
// into what it draws: a recording from power-on, its playback in sync with the same captured
// frames, and the refusals and results a player meets (existing file, second pad, other disc,
// a machine past power-on, a diverging run, a playback cut short, an anchored recording).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program as built, in a folder of its own: what a run writes beside the program
// never lands in the build's folder.
std::string exe() { return cvx_test::program_as_built(); }
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

class ReplayHeadless : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new cvx_test::TempDir();
        const fs::path disc = *dir_ / "disc";
        ASSERT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " + q(disc) +
                                        " --exe TKQZ_605.19 --cnf 'BOOT = cdrom:\\TKQZ_605.19;1\\nTCB = 4\\nEVENT = "
                                        "10\\nSTACK = 801FFFF0\\n' --file-from TKQZ_605.19=" +
                                        q(CVX_GUEST_DIR "/replay_pad.exe") + " >/dev/null"),
                  0);
        std::ofstream(*dir_ / "s.txt") << "10 CROSS\n20 -\n50 UP+CIRCLE\n90 -\n150 START\n160 -\n230 SQUARE\n";
        // The recording every playback below starts from.
        rec_status_ = run("PSX_REPLAY_RECORD_FILE=" + q(*dir_ / "r.crvnpl") +
                              " PSX_REPLAY_RECORD_BOOT=1 PSX_REPLAY_RECORD_FRAMES=300 PSX_REPLAY_EXIT_AT_END=1",
                          "--input-script " + q(*dir_ / "s.txt") + " --capture-out " + q(*dir_ / "rec") +
                              " --capture-to 300",
                          &rec_out_);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static fs::path cue() { return *dir_ / "disc" / "disc.cue"; }

    static int run(const std::string& env, const std::string& args, std::string* out, const fs::path& disc = {}) {
        return cvx_test::run_command(env + " timeout 120 " + q(exe()) + " --no-launcher --headless --memcard-dir " +
                                         q(*dir_ / "cards") + " --disc " + q(disc.empty() ? cue() : disc) + " " +
                                         args + " 2>&1",
                                     out);
    }

    // Plays `replay` with a verdict file; returns the exit status and the verdict's `key`s.
    static int play(const fs::path& replay, const std::string& extra_env, const std::string& args, std::string* out,
                    const fs::path& disc = {}) {
        return run("PSX_REPLAY_EXIT_AT_END=1 " + extra_env,
                   "--replay " + q(replay) + " --replay-verdict " + q(*dir_ / "v.json") + " " + args, out, disc);
    }

    static std::string verdict(const std::string& key) {
        std::string value;
        cvx_test::run_command("python3 -c 'import json,sys; v=json.load(open(sys.argv[1])); print(v[sys.argv[2]])' " +
                                  q(*dir_ / "v.json") + " " + key,
                              &value);
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }

    static cvx_test::TempDir* dir_;
    static int rec_status_;
    static std::string rec_out_;
};

cvx_test::TempDir* ReplayHeadless::dir_ = nullptr;
int ReplayHeadless::rec_status_ = -1;
std::string ReplayHeadless::rec_out_;

TEST_F(ReplayHeadless, RecordingFromBootPlaysBackInSyncWithTheSameFrames) {
    ASSERT_EQ(rec_status_, 0) << rec_out_;
    EXPECT_NE(rec_out_.find("replay_recorded: path=" + (*dir_ / "r.crvnpl").string() + " frames=300\n"),
              std::string::npos)
        << rec_out_;

    std::string out;
    ASSERT_EQ(play(*dir_ / "r.crvnpl", "", "--capture-out " + q(*dir_ / "play") + " --capture-to 300", &out), 0)
        << out;
    EXPECT_EQ(verdict("schema"), "corvantix-replay-verdict/1");
    EXPECT_EQ(verdict("result"), "in_sync");
    EXPECT_EQ(verdict("frames_played"), "300");
    EXPECT_EQ(verdict("divergence_parts_seen"), "none");
    EXPECT_EQ(verdict("recorded_platform"), "linux-x64");
    EXPECT_EQ(cvx_test::run_command("diff -r " + q(*dir_ / "rec") + " " + q(*dir_ / "play") + " >/dev/null"), 0)
        << "the played frames differ from the recorded ones";

    // A replay path that is not UTF-8 still gives a verdict python's json reads.
    const fs::path odd = *dir_ / "r\xff\xfe.crvnpl";
    fs::copy_file(*dir_ / "r.crvnpl", odd);
    ASSERT_EQ(play(odd, "", "--capture-to 300", &out), 0) << out;
    EXPECT_EQ(verdict("result"), "in_sync");
    EXPECT_EQ(verdict("replay"), (*dir_ / "r\u00ff\u00fe.crvnpl").string());

    // The input mattered: a run without it draws other frames.
    ASSERT_EQ(run("", "--capture-out " + q(*dir_ / "plain") + " --capture-to 300", &out), 0) << out;
    EXPECT_NE(cvx_test::run_command("diff -r " + q(*dir_ / "rec") + " " + q(*dir_ / "plain") + " >/dev/null"), 0);
}

TEST_F(ReplayHeadless, RecordingRefusalsExitWithStatusFive) {
    ASSERT_EQ(rec_status_, 0) << rec_out_;
    std::string out;
    EXPECT_EQ(run("PSX_REPLAY_RECORD_FILE=" + q(*dir_ / "r.crvnpl") + " PSX_REPLAY_RECORD_BOOT=1 PSX_REPLAY_EXIT_AT_END=1",
                  "--capture-to 50", &out),
              5);
    EXPECT_NE(out.find("replay: the file already exists\n"), std::string::npos) << out;

    // A second pad holding a button when an anchored recording starts.
    std::ofstream(*dir_ / "p2.txt") << "0 2:CROSS\n";
    EXPECT_EQ(run("PSX_REPLAY_RECORD_FILE=" + q(*dir_ / "p2.crvnpl") + " PSX_REPLAY_RECORD_AT=20 PSX_REPLAY_EXIT_AT_END=1",
                  "--input-script " + q(*dir_ / "p2.txt") + " --capture-to 60", &out),
              5);
    EXPECT_NE(out.find("replay: Player 2 input is not recorded\n"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(*dir_ / "p2.crvnpl"));
}

TEST_F(ReplayHeadless, PlaybackEndsWithTheResultItsRunEarns) {
    ASSERT_EQ(rec_status_, 0) << rec_out_;
    std::string out;
    // A RAM byte flipped mid-run: the end checkpoint differs.
    EXPECT_EQ(play(*dir_ / "r.crvnpl", "CORVANTIX_TEST_REPLAY_FLIP_AT=100", "--capture-to 300", &out), 3) << out;
    EXPECT_EQ(verdict("result"), "diverged");
    EXPECT_EQ(verdict("differing_ram_pages"), "1");
    EXPECT_EQ(verdict("first_divergence_frame"), "120");

    // Another disc image (same serial, other bytes).
    const fs::path other = *dir_ / "other";
    fs::create_directories(other);
    fs::copy(*dir_ / "disc", other, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& e : fs::directory_iterator(other))
        if (e.path().extension() == ".bin") std::ofstream(e.path(), std::ios::app | std::ios::binary) << '\0';
    EXPECT_EQ(play(*dir_ / "r.crvnpl", "", "--capture-to 30", &out, other / "disc.cue"), 4) << out;
    EXPECT_EQ(verdict("result"), "failed");
    EXPECT_EQ(verdict("reason"), "Replay not played: it was recorded on a different game or disc image");

    // A machine past power-on (a start-up slot was asked for).
    EXPECT_EQ(play(*dir_ / "r.crvnpl", "PSX_LOAD_SLOT=3", "--capture-to 30", &out), 4) << out;
    EXPECT_EQ(verdict("result"), "failed");
    EXPECT_EQ(verdict("reason"), "Replay not played: it starts at power-on: play it from startup");

    // Shut down mid-playback.
    EXPECT_EQ(play(*dir_ / "r.crvnpl", "", "--capture-to 100", &out), 0) << out;
    EXPECT_EQ(verdict("result"), "incomplete");
    EXPECT_EQ(verdict("reason"), "");
    EXPECT_EQ(verdict("first_divergence_frame"), "None");
}

TEST_F(ReplayHeadless, AnchoredRecordingPlaysBackInSync) {
    std::string out;
    ASSERT_EQ(run("PSX_REPLAY_RECORD_FILE=" + q(*dir_ / "a.crvnpl") +
                      " PSX_REPLAY_RECORD_AT=120 PSX_REPLAY_RECORD_FRAMES=150 PSX_REPLAY_EXIT_AT_END=1",
                  "--input-script " + q(*dir_ / "s.txt") + " --capture-to 400", &out),
              0)
        << out;
    EXPECT_NE(out.find("replay_recorded: path=" + (*dir_ / "a.crvnpl").string() + " frames=150\n"), std::string::npos)
        << out;
    ASSERT_EQ(play(*dir_ / "a.crvnpl", "", "--capture-to 400", &out), 0) << out;
    EXPECT_EQ(verdict("result"), "in_sync");
    EXPECT_EQ(verdict("power_on"), "False");
    EXPECT_EQ(verdict("frames_played"), "150");
}

}  // namespace
