// HD full-motion video with a movie python makes: a 40-frame index ("FMVHD003", 16 x 16 cells,
// 2 images per frame at 15 frames per second, an LBA table) whose signatures python computes
// from the same grey pictures the test shows, and 80 tiny PNG frames whose red channel is their
// image number.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "hd/fixtures/fmv_movie.h"
#include "hd/gpu_fmv_hd.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = cvx_test::kFmvPictureW, kH = cvx_test::kFmvPictureH;
std::vector<uint32_t> picture(int frame) { return cvx_test::fmv_movie_picture(frame); }


class FmvHd : public cvx_test::FmvMovieTest {
protected:
    static FmvHdTimeline at(uint64_t cycle, int32_t delivered) {
        FmvHdTimeline t{};
        t.guest_cycle = cycle;
        t.frame_count = cycle / 1000;
        t.stream_start_lba = 100;
        t.delivered_lba = delivered;
        t.decode_serial = 7;
        return t;
    }
    // Asks until the workers have decoded what the lookup wants (a lookup never waits).
    static int lookup_ready(const std::vector<uint32_t>& px, const FmvHdTimeline& t, FmvHdFrame* out) {
        for (int i = 0; i < 400; ++i) {
            if (gpu_fmv_hd_lookup(px.data(), kW, kH, 0, &t, out)) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
};

TEST_F(FmvHd, RecognisesFramesAndTimesSubImages) {
    const std::vector<uint32_t> frame10 = picture(10);
    FmvHdFrame out{};
    ASSERT_EQ(lookup_ready(frame10, at(1000000, 200), &out), 1);
    EXPECT_EQ(out.width, 4u);
    EXPECT_EQ(out.pixels[0], 20) << "image 20 = frame 10, sub-image 0";
    const uint64_t serial = out.serial;
    const uint8_t* ptr = out.pixels;
    // The same content again: same pointer and serial.
    ASSERT_EQ(lookup_ready(frame10, at(1000100, 200), &out), 1);
    EXPECT_EQ(out.serial, serial);
    EXPECT_EQ(out.pixels, ptr);
    // 1/30 s of guest time later the second image of the frame is wanted.
    ASSERT_EQ(lookup_ready(frame10, at(1000000 + 1128960, 200), &out), 1);
    EXPECT_EQ(out.pixels[0], 21);
    EXPECT_NE(out.serial, serial);
    // The delivered LBA gates the frames: at LBA 250 only frame 15 may match, so frame 10 misses.
    uint64_t hd = 0, queries = 0, misses = 0;
    gpu_fmv_hd_stats(&hd, &queries, &misses);
    const FmvHdTimeline later = at(3000000, 250);
    EXPECT_EQ(gpu_fmv_hd_lookup(frame10.data(), kW, kH, 0, &later, &out), 0);
    uint64_t misses2 = 0;
    gpu_fmv_hd_stats(nullptr, nullptr, &misses2);
    EXPECT_EQ(misses2, misses + 1);

    char json[1024];
    gpu_fmv_hd_debug_json(json, sizeof json);
    std::ofstream(tmp / "j.json") << "{" << json << "}";
    EXPECT_EQ(cvx_test::run_command("python3 -m json.tool '" + (tmp / "j.json").string() + "' >/dev/null"), 0) << json;
}

TEST_F(FmvHd, SwitchedOffAndReloadedAfterShutdown) {
    const std::vector<uint32_t> frame3 = picture(3);
    FmvHdFrame out{};
    ::setenv("PSX_FMV_HD_DIR", "0", 1);
    const FmvHdTimeline t = at(5, 130);
    EXPECT_EQ(gpu_fmv_hd_lookup(frame3.data(), kW, kH, 0, &t, &out), 0);
    char json[1024];
    gpu_fmv_hd_debug_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"init\":1,\"enabled\":0,\"movies\":0"), std::string::npos) << json;
    gpu_fmv_hd_shutdown();
    ::setenv("PSX_FMV_HD_DIR", (tmp / "hd").c_str(), 1);
    EXPECT_EQ(lookup_ready(frame3, at(5, 130), &out), 1);
    EXPECT_EQ(out.pixels[0], 6);
    gpu_fmv_hd_debug_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"init\":1,\"enabled\":1,\"movies\":1"), std::string::npos) << json;
}

}  // namespace

namespace {

// A modder learns from the log what the folder gave: a listed folder whose index cannot be used is
// named, and the count of movies is said once, when the folder is read.
TEST_F(FmvHd, TheFolderReadSaysHowManyMoviesAndNamesTheFoldersSkipped) {
    fs::create_directories(tmp / "hd" / "broken");
    std::ofstream(tmp / "hd" / "broken" / "index.bin") << "FMVHD003 but cut short";
    std::ofstream(tmp / "hd" / "liste.txt") << "# comment\nbroken\nmovie1\n";
    const std::vector<uint32_t> frame10 = picture(10);
    FmvHdFrame out{};
    const FmvHdTimeline t{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    gpu_fmv_hd_lookup(frame10.data(), kW, kH, 0, &t, &out);
    gpu_fmv_hd_lookup(frame10.data(), kW, kH, 0, &t, &out);
    const std::string said = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "corvantix: HD FMV: 1 movie from " + (tmp / "hd").string() + " (see the skipped folders above)\n");
    EXPECT_EQ(err, "corvantix: HD FMV: " + (tmp / "hd" / "broken").string() +
                       " skipped: no readable index.bin of a known version and size\n");
}

// A FIFO in the movie folder (under an index's or a frame's name) is named as not a regular file
// and never waited on: the lookup returns at once with the other movies.
TEST_F(FmvHd, AFifoInTheMovieFolderIsNamedAndNeverWaitedOn) {
    fs::create_directories(tmp / "hd" / "fifo");
    ASSERT_EQ(::mkfifo((tmp / "hd" / "fifo" / "index.bin").c_str(), 0600), 0);
    std::ofstream(tmp / "hd" / "liste.txt") << "fifo\nmovie1\n";
    const std::vector<uint32_t> frame10 = picture(10);
    FmvHdFrame out{};
    const FmvHdTimeline t{};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    gpu_fmv_hd_lookup(frame10.data(), kW, kH, 0, &t, &out);
    const std::string said = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("corvantix: HD FMV: " + (tmp / "hd" / "fifo" / "index.bin").string() +
                       ": is not a regular file (a folder, FIFO, socket or device); not read\n"),
              std::string::npos)
        << err;
    EXPECT_NE(said.find("1 movie from"), std::string::npos) << said;
}

}  // namespace
