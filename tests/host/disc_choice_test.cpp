// Choosing the disc for a launch: the command line alone, the configured disc (found upward from
// the executable's folder), the one remembered in disc.cfg, a data file turned into its cue
// sheet, and the picker's hint when nothing is left to try.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/launch_disc.h"
#include "host/runtime_files.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvantixV4;

fs::path make_disc(const fs::path& dir) {
    EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py '" + dir.string() +
                                    "' >/dev/null"),
              0);
    return dir / "disc.cue";
}

// The remembered disc lives in disc.cfg beside the test program, one file for every test process
// ctest runs at once: only the one test below touches it (the cases that need it run there in
// turn), so no other test's set-up removes it halfway.
class DiscChoice : public ::testing::Test {
protected:
    void SetUp() override {
        disc_set_tables() = {};
        fs::remove(sidecar_cfg_path(nullptr, "disc.cfg"));
    }
    void TearDown() override { fs::remove(sidecar_cfg_path(nullptr, "disc.cfg")); }
};

TEST(DiscChoiceFiles, DataFileBecomesItsCueSheet) {
    disc_set_tables() = {};
    cvx_test::TempDir tmp;
    const fs::path cue = make_disc(tmp / "d");
    EXPECT_EQ(normalize_disc_path_for_launch(tmp / "d" / "disc.bin"), cue);
    EXPECT_EQ(normalize_disc_path_for_launch(cue), cue);
    EXPECT_EQ(resolve_persisted_disc_path("", tmp.path()), fs::path());
    EXPECT_EQ(resolve_persisted_disc_path("d/disc.bin", tmp.path()), cue);
}

TEST_F(DiscChoice, CommandLineThenConfiguredThenRememberedThenNothingLeft) {
    cvx_test::TempDir tmp;
    const fs::path cue = make_disc(tmp / "d");
    ::testing::internal::CaptureStderr();
    // The command line is the only source tried when given.
    write_cached_path(nullptr, "disc.cfg", cue);
    EXPECT_EQ(resolve_disc_for_runtime(cue, (tmp / "missing.cue").c_str(), "", nullptr, "Game"), fs::path());
    // A configured disc that does not exist gives way to the remembered one, chosen as its .bin.
    write_cached_path(nullptr, "disc.cfg", tmp / "d" / "disc.bin");
    EXPECT_EQ(resolve_disc_for_runtime(tmp / "gone.cue", nullptr, "", nullptr, "Game"), cue);
    ::testing::internal::GetCapturedStderr();

    // A relative configured disc is found in a folder above the executable's.
    const fs::path above = exe_dir_from_argv(nullptr).parent_path() / "cvx-disc-choice-test";
    fs::remove_all(above);
    const fs::path up = make_disc(above);
    fs::remove(sidecar_cfg_path(nullptr, "disc.cfg"));
    EXPECT_EQ(resolve_disc_for_runtime("cvx-disc-choice-test/disc.cue", nullptr, "", nullptr, "Game"), up);
    fs::remove_all(above);

    // Nothing left to try (no disc remembered either): the picker's hint.
    fs::remove(sidecar_cfg_path(nullptr, "disc.cfg"));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(resolve_disc_for_runtime({}, nullptr, "", nullptr, "Mystery Game"), fs::path());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot prompt for 'Select Mystery Game disc image (.cue / .bin / .img / .iso / .car / "
                       ".chd)'"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Supply it on the command line:  --disc <path>"), std::string::npos) << err;
}

}  // namespace
