// The program's main job, end to end: the built corvantix boots the demo disc headless with no
// BIOS file, captures frames and sound, and exits 0 at the end of the capture window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/program_run.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace fs = std::filesystem;

namespace {

TEST(DemoProgramRun, HeadlessCaptureWritesMovingFramesAndSound) {
    const fs::path disc = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";
    ASSERT_TRUE(fs::exists(disc)) << "the build makes the demo disc";
    cvx_test::TempDir dir;
    const fs::path frames = dir / "frames";
    const std::string cmd = cvx_test::install_program(dir / "bin").string() + " --no-launcher --headless --disc " +
                            disc.string() + " --capture-out " + frames.string() +
                            " --capture-to 60 --capture-every 30 --capture-wav " + (dir / "demo.wav").string() +
                            " 2>&1";
    std::string out;
    ASSERT_EQ(cvx_test::run_command(cmd, &out), 0) << out;
    EXPECT_NE(out.find("corvantix: native kernel boot entry=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("corvantix capture: done frames_written=3"), std::string::npos) << out;

    std::vector<unsigned char> first, last;
    for (const char* name : {"frame_000000.png", "frame_000030.png", "frame_000060.png"}) {
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load((frames / name).c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr) << name;
        EXPECT_EQ(w, 320) << name;
        EXPECT_EQ(h, 240) << name;
        std::vector<unsigned char> pic(px, px + 320 * 240 * 3);
        if (std::string(name) != "frame_000000.png") {
            // Once the demo draws (frame 0 is before its first picture), the background's
            // top-left corner is its dark blue.
            EXPECT_GT(px[2], px[0]) << name;
            EXPECT_GT(px[2], px[1]) << name;
            if (first.empty()) first = pic;
            last = pic;
        }
        stbi_image_free(px);
    }
    size_t changed = 0;
    for (size_t i = 0; i < first.size(); i += 3)
        if (first[i] != last[i] || first[i + 1] != last[i + 1] || first[i + 2] != last[i + 2]) ++changed;
    EXPECT_GT(changed, 1000u) << "the picture moves between frame 30 and frame 60";

    const auto wav = cvx_test::read_file(dir / "demo.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
}

// The build writes the demo's game.toml beside the program: the README's start of the built
// program on the demo disc takes the configured road (the lines only a configured start prints).
// The files a run writes beside the program that were not there before it.
class LeftBeside {
public:
    explicit LeftBeside(const fs::path& folder) : folder_(folder) {
        for (const auto& e : fs::directory_iterator(folder_)) before_.push_back(e.path().filename().string());
    }
    // Removes them: the run is this test's, the build's folder is no player's.
    ~LeftBeside() {
        std::vector<fs::path> made;
        for (const auto& e : fs::directory_iterator(folder_)) {
            const std::string name = e.path().filename().string();
            const bool written = name == "openbios" /* removed only while empty */ || name == "psx_cps_exit_trace.json" || name == "psx_last_run_report.json" ||
                                 name == "psx_freeze_heartbeat.json" || name == "card1.mcd" || name == "card2.mcd" ||
                                 (name.rfind("psx_freeze_dump_", 0) == 0 && e.path().extension() == ".json");
            if (written && std::find(before_.begin(), before_.end(), name) == before_.end()) made.push_back(e.path());
        }
        std::error_code ec;
        for (const fs::path& p : made) fs::remove(p, ec);
    }

private:
    fs::path folder_;
    std::vector<std::string> before_;
};

TEST(DemoProgramRun, TheBuiltProgramStartsTheDemoWithItsGameToml) {
    const fs::path config = fs::path(CVX_BINARY_DIR) / "src" / "game.toml";
    ASSERT_TRUE(fs::exists(config)) << "the build writes the demo's game.toml beside the program";
    // Run in place, as the README starts it: what the run writes there is taken away after.
    const LeftBeside cleanup(config.parent_path());
    cvx_test::TempDir dir;
    const std::string cmd = "cd '" + dir.path().string() + "' && SDL_AUDIODRIVER=dummy " + std::string(CVX_BINARY_DIR) +
                            "/src/corvantix --no-launcher --headless --disc " + CVX_BINARY_DIR +
                            "/demo/demo.iso --capture-out frames --capture-to 30 --capture-every 30 2>&1";
    std::string out;
    ASSERT_EQ(cvx_test::run_command(cmd, &out), 0) << out;
    for (const std::string& line :
         {"corvantix: loaded game config " + config.string() + " (Corvantix Demo, corvantix-demo)\n",
          std::string("corvantix: idle_skip disabled\n"),
          std::string("corvantix: widescreen layer configured from game.toml ("),
          std::string("corvantix: overlay_region_floor = 0x11000 (game text end), text_image_lo = 0x10000\n")})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("start refused"), std::string::npos) << out;
}

}  // namespace
