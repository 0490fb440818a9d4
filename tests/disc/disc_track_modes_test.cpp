// The demo disc in the forms a player converts it to: as a MODE1/2048 ISO put into a CHD by
// chdman, as a MODE1/2352 cue/bin and that bin put into a CHD. The built program, installed in
// a fresh folder, boots each without a disc warning and draws the same picture as the ISO.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace fs = std::filesystem;

namespace {

const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// Each 2048-byte sector as a Mode 1 raw sector: sync, address, mode 1, data, zeroed EDC/ECC.
std::vector<uint8_t> mode1_raw(const std::vector<uint8_t>& iso) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i * 2048 < iso.size(); ++i) {
        uint8_t head[16] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
        const uint32_t a = static_cast<uint32_t>(i) + 150;
        head[12] = bcd(a / 4500);
        head[13] = bcd((a / 75) % 60);
        head[14] = bcd(a % 75);
        head[15] = 1;
        out.insert(out.end(), head, head + 16);
        out.insert(out.end(), iso.begin() + i * 2048, iso.begin() + (i + 1) * 2048);
        out.insert(out.end(), 288, 0);
    }
    return out;
}

struct Boot {
    int status = -1;
    std::string out;
    std::vector<uint8_t> frame;
};

Boot boot(const fs::path& exe, const fs::path& disc, const fs::path& frames) {
    Boot b;
    b.status = cvx_test::run_command("timeout 120 " + cvx_test::shell_quote(exe) + " --no-launcher --headless --disc " +
                                         cvx_test::shell_quote(disc) + " --capture-out " +
                                         cvx_test::shell_quote(frames) +
                                         " --capture-to 30 --capture-every 30 --exit-at-frame 30 2>&1",
                                     &b.out);
    std::error_code ec;
    if (fs::exists(frames / "frame_000030.png", ec)) b.frame = cvx_test::read_file(frames / "frame_000030.png");
    return b;
}

TEST(DiscTrackModes, Mode1DiscsBootAsTheIsoDoes) {
    ASSERT_TRUE(fs::exists(kDemo));
    cvx_test::TempDir dir;
    const fs::path exe = cvx_test::install_program(dir / "bin");
    fs::copy_file(kDemo, dir / "demo.iso");
    cvx_test::write_text(dir / "iso.cue", "FILE \"demo.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    cvx_test::write_file(dir / "raw.bin", mode1_raw(cvx_test::read_file(kDemo)));
    cvx_test::write_text(dir / "raw.cue", "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    for (const char* name : {"iso", "raw"}) {
        const std::string cue = (dir / (std::string(name) + ".cue")).string();
        const std::string chd = (dir / (std::string(name) + ".chd")).string();
        ASSERT_EQ(cvx_test::run_command("chdman createcd -f -i '" + cue + "' -o '" + chd + "' >/dev/null 2>&1"), 0);
    }
    const Boot reference = boot(exe, dir / "demo.iso", dir / "f_iso");
    ASSERT_EQ(reference.status, 0) << reference.out;
    ASSERT_FALSE(reference.frame.empty()) << reference.out;

    for (const char* disc : {"iso.chd", "raw.cue", "raw.chd"}) {
        const Boot b = boot(exe, dir / disc, dir / (std::string("f_") + disc));
        EXPECT_EQ(b.status, 0) << disc << "\n" << b.out;
        EXPECT_EQ(b.out.find("Disc Image Warning"), std::string::npos) << disc << "\n" << b.out;
        EXPECT_TRUE(b.frame == reference.frame) << disc << ": the picture differs from the ISO's\n" << b.out;
    }
}

}  // namespace
