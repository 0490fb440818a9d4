// fmv-index run as a modder runs it: HD frames of the test movie (its pictures at twice the size),
// a movie file on a disc image whose video sectors carry the stream header, and the index the
// tool writes. That index describes the whole picture, centred (region 0, left and top -1), and
// the lookup recognises every frame of the movie from it, gated by the sectors the tool found.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "hd/fixtures/fmv_movie.h"
#include "hd/gpu_fmv_hd.h"
#include "host/capture.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 40, kSectorsPerFrame = 4;
const std::string kTool = CVX_BINARY_DIR "/src/fmv-index";

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A movie file: per frame four video sectors (60 01 01 80, sector number, sector count, frame
// number from 1) and one sector of something else, as interleaved audio would be.
void write_movie_file(const fs::path& path, int frames) {
    std::ofstream f(path, std::ios::binary);
    for (int k = 0; k < frames; ++k) {
        for (int s = 0; s < kSectorsPerFrame; ++s) {
            std::vector<uint8_t> sector(2048, 0);
            const uint8_t head[12] = {0x60, 0x01, 0x01, 0x80, uint8_t(s), 0, kSectorsPerFrame, 0, uint8_t(k + 1), 0, 0, 0};
            std::memcpy(sector.data(), head, sizeof head);
            f.write(reinterpret_cast<const char*>(sector.data()), 2048);
        }
        const std::vector<uint8_t> other(2048, 0x11);
        f.write(reinterpret_cast<const char*>(other.data()), 2048);
    }
}

class FmvIndexTool : public ::testing::Test {
protected:
    cvx_test::TempDir tmp;
    fs::path movie, disc;

    void SetUp() override {
        movie = tmp / "fmv_hd" / "intro";
        fs::create_directories(movie / "frames");
        for (int i = 0; i < kFrames; ++i) {
            const std::vector<uint32_t> small = cvx_test::fmv_movie_picture(i);
            std::vector<uint32_t> big(size_t(4) * small.size());
            for (int y = 0; y < 2 * cvx_test::kFmvPictureH; ++y)
                for (int x = 0; x < 2 * cvx_test::kFmvPictureW; ++x)
                    big[size_t(y) * 2 * cvx_test::kFmvPictureW + x] =
                        small[size_t(y / 2) * cvx_test::kFmvPictureW + x / 2];
            char name[32];
            std::snprintf(name, sizeof name, "%06d.png", i);
            ASSERT_EQ(psx_capture_write_argb_png((movie / "frames" / name).c_str(), big.data(),
                                                 2 * cvx_test::kFmvPictureW, 2 * cvx_test::kFmvPictureH),
                      1);
        }
        fs::create_directories(tmp / "disc" / "MOV");
        write_movie_file(tmp / "disc" / "MOV" / "INTRO.STR", kFrames);
        std::ofstream(tmp / "disc" / "SYSTEM.CNF") << "BOOT = cdrom:\\PSX.EXE;1\r\n";
        disc = tmp / "movie.iso";
        ASSERT_EQ(cvx_test::run_command("genisoimage -quiet -o '" + disc.string() + "' '" + (tmp / "disc").string() + "'"),
                  0);
    }
    void TearDown() override {
        gpu_fmv_hd_shutdown();
        ::unsetenv("PSX_FMV_HD_DIR");
    }
    int tool(const std::string& args, std::string* out) {
        return cvx_test::run_command(kTool + " '" + movie.string() + "' " + args + " 2>&1", out);
    }
};

TEST_F(FmvIndexTool, TheWrittenIndexMatchesEveryFrameOfTheMovie) {
    std::string out;
    ASSERT_EQ(tool("--disc '" + disc.string() + "' --file MOV/INTRO.STR", &out), 0) << out;
    EXPECT_NE(out.find("40 frames, 1 image per frame"), std::string::npos) << out;
    EXPECT_NE(out.find("added to liste.txt"), std::string::npos) << out;

    std::ifstream f(movie / "index.bin", std::ios::binary);
    const std::vector<uint8_t> index((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(index.size(), 64u + kFrames * 256u + 4u * kFrames);
    EXPECT_EQ(std::string(index.begin(), index.begin() + 8), "FMVHD003");
    EXPECT_EQ(le32(index, 32), 0u) << "region: the whole picture";
    EXPECT_EQ(le32(index, 48), 0xFFFFFFFFu) << "left: centred";
    EXPECT_EQ(le32(index, 52), 0xFFFFFFFFu) << "top: centred";
    const uint32_t first = le32(index, 56);
    EXPECT_EQ(le32(index, 60), first + kFrames * (kSectorsPerFrame + 1) - 1);
    for (int k = 0; k < kFrames; ++k)
        ASSERT_EQ(le32(index, 64 + kFrames * 256 + 4 * k), first + uint32_t(k) * (kSectorsPerFrame + 1)) << k;
    // The cells of the HD image are the console picture's cells.
    EXPECT_EQ(index[64 + 7 * 256 + 3 * 16 + 5], cvx_test::fmv_movie_grey(7, 5, 3));

    std::string list;
    ASSERT_EQ(cvx_test::run_command("cat '" + (tmp / "fmv_hd" / "liste.txt").string() + "'", &list), 0);
    EXPECT_EQ(list, "intro\n");
    ASSERT_EQ(tool("--disc '" + disc.string() + "' --file '\\MOV\\INTRO.STR;1'", &out), 0) << out;
    ASSERT_EQ(cvx_test::run_command("cat '" + (tmp / "fmv_hd" / "liste.txt").string() + "'", &list), 0);
    EXPECT_EQ(list, "intro\n") << "listed once; the game's own form of the name is the same file";

    ::setenv("PSX_FMV_HD_DIR", (tmp / "fmv_hd").c_str(), 1);
    gpu_fmv_hd_shutdown();
    for (int k = 0; k < kFrames; ++k) {
        const std::vector<uint32_t> px = cvx_test::fmv_movie_picture(k);
        FmvHdTimeline t{};
        t.guest_cycle = 1000000ull * uint64_t(k + 1);
        t.frame_count = uint64_t(k + 1);
        t.stream_start_lba = int32_t(first);
        t.delivered_lba = int32_t(first + uint32_t(k) * (kSectorsPerFrame + 1) + 2);
        t.decode_serial = uint32_t(k + 1);
        // A lookup never waits for a decode: until the frame's image is ready the one before it
        // goes on being shown.
        const int want = cvx_test::fmv_movie_grey(k, 0, 0);
        FmvHdFrame hd{};
        int got = 0;
        for (int i = 0; i < 400 && !(got && hd.pixels[0] == want); ++i) {
            got = gpu_fmv_hd_lookup(px.data(), cvx_test::kFmvPictureW, cvx_test::kFmvPictureH, 0, &t, &hd);
            if (!got || hd.pixels[0] != want) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(got, 1) << "frame " << k;
        EXPECT_EQ(hd.width, 640u);
        EXPECT_EQ(hd.pixels[0], want) << "the image of frame " << k;
    }
}

TEST_F(FmvIndexTool, RefusalsSayWhatIsMissing) {
    write_movie_file(tmp / "disc" / "LONG.STR", kFrames + 1);
    std::ofstream(tmp / "disc" / "NOTHING.BIN") << std::string(4096, 'x');
    ASSERT_EQ(cvx_test::run_command("genisoimage -quiet -o '" + disc.string() + "' '" + (tmp / "disc").string() + "'"), 0);
    const std::string d = "--disc '" + disc.string() + "' ";
    const struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {d + "--file NOTHING.BIN", 1, "NOTHING.BIN: the file holds no video sector"},
        {d + "--file LONG.STR", 1, "LONG.STR has 41 frames, which need 41 images (1 per frame), but frames/ numbers 40"},
        {d + "--file MISSING.STR", 1, "the disc has no file MISSING.STR"},
        {d + "--file MOV/INTRO.STR --images-per-frame 2", 1, "need 80 images (2 per frame)"},
        {"--disc '" + (tmp / "none.iso").string() + "' --file MOV/INTRO.STR", 1, "cannot open the disc image"},
        {d + "--file MOV/INTRO.STR --grid 65x4", 2, "usage: fmv-index"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(tool(c.args, &out), c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    }
    EXPECT_FALSE(fs::exists(movie / "index.bin")) << "nothing written on a refusal";
}

// Files planted where the tool writes: a link at the temporary name older versions wrote through
// and a link as the list are replaced, never written through; a FIFO as the list is refused at
// once instead of waiting for a writer.
TEST_F(FmvIndexTool, PlantedLinksAndFifosAreNeitherFollowedNorWaitedOn) {
    const fs::path victim = tmp / "victim.txt", list = tmp / "fmv_hd" / "liste.txt";
    std::ofstream(victim) << "precious\n";
    fs::create_symlink(victim, movie / "index.bin.part");
    fs::create_symlink(victim, list);
    const std::string args = "--disc '" + disc.string() + "' --file MOV/INTRO.STR";
    std::string out;
    ASSERT_EQ(tool(args, &out), 0) << out;
    EXPECT_EQ(cvx_test::read_text(victim), "precious\n");
    EXPECT_TRUE(fs::is_symlink(movie / "index.bin.part"));
    EXPECT_FALSE(fs::is_symlink(list));
    EXPECT_EQ(cvx_test::read_text(list), "precious\nintro\n") << "the list's lines are kept, written as a file";
    EXPECT_EQ(fs::file_size(movie / "index.bin"), 64u + kFrames * 256u + 4u * kFrames);

    fs::remove(list);
    ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(cvx_test::run_command("timeout 20 " + kTool + " '" + movie.string() + "' " + args + " 2>&1", &out), 1)
        << out;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_NE(out.find("cannot add intro to liste.txt"), std::string::npos) << out;
    EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_fifo(list));
}

}  // namespace
