// Pad to memory card end to end: the built program boots a disc holding tests/guest/pad_save.c
// with the native kernel, the headless capture's input script holds buttons on port 1, the guest
// counts through the kernel's pad buffer how many vblanks Cross was held and saves a record as
// "bu00:PADSAVE"; the card file in --memcard-dir must then hold that save.
//
// Expected count: script events take effect in the host frame whose index they name, every host
// frame is one vblank, and the kernel's pad driver copies port 1's packet once per vblank. A
// press at frame P released at frame R therefore shows in exactly R - P packets (frames 40 to
// 49 held: 10), whatever the fixed offset between host frame numbers and the guest's own count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/program_run.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program as built, in a folder of its own: what a run writes beside the program
// never lands in the build's folder.
std::string exe() { return cvx_test::program_as_built(); }

std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

constexpr uint32_t kMagic = 0x44415350u;  // "PSAD" as the guest stores it
constexpr size_t kFrame = 128, kBlock = 8192;

// The record the guest saves at the start of its file.
struct PadSave {
    uint32_t magic, held_frames, button_word, pressed_at, released_at, pad_id;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::vector<uint8_t> card;  // card1.mcd after the run
    fs::path card_path;
};

// Builds the disc, runs it headless with `script` until host frame `last` and reads card 1.
RunResult run_with_script(const cvx_test::TempDir& tmp, const std::string& script, int last) {
    RunResult r;
    const int made = cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/disc/fixtures/make_disc.py " +
                                           q(tmp / "disc") + " --file-from ABCD_123.45=" +
                                           q(CVX_GUEST_DIR "/pad_save.exe") + " >/dev/null");
    EXPECT_EQ(made, 0);
    std::ofstream(tmp / "input.txt") << script;
    const std::string n = std::to_string(last);
    r.status = cvx_test::run_command(
        "cd " + q(tmp.path()) + " && timeout 120 " + q(exe()) + " --no-launcher --headless --disc " +
            q(tmp / "disc" / "disc.cue") + " --memcard-dir " + q(tmp / "cards") + " --input-script " +
            q(tmp / "input.txt") + " --capture-out " + q(tmp / "frames") + " --capture-from " + n +
            " --capture-to " + n + " 2>&1",
        &r.out);
    r.card_path = tmp / "cards" / "card1.mcd";
    if (fs::exists(r.card_path)) r.card = cvx_test::read_file(r.card_path);
    return r;
}

// The first block of the file named `name` on the card (1 to 15), or 0 when none.
int file_block(const std::vector<uint8_t>& card, const std::string& name, uint32_t* size) {
    for (int b = 1; b <= 15; ++b) {
        const uint8_t* e = card.data() + b * kFrame;
        if (e[0] != 0x51) continue;
        if (std::string(reinterpret_cast<const char*>(e + 10), strnlen(reinterpret_cast<const char*>(e + 10), 20)) !=
            name)
            continue;
        *size = e[4] | (e[5] << 8) | (e[6] << 16) | (static_cast<uint32_t>(e[7]) << 24);
        return b;
    }
    return 0;
}

TEST(PadSaveProgram, HeldButtonIsCountedFromThePadBufferAndSavedToCardOne) {
    const struct {
        const char* what;
        std::string script;
        uint32_t held;
        uint32_t word;  // active-low pad word seen while held
    } cases[] = {
        {"Cross held for frames 40 to 49", "# hold Cross\n40 cross\n50 -\n", 10, 0xBFFF},
        {"a one-frame tap with Start and a port-2 press", "60 X+start\n61 none\n62 2:cross\n64 2:-\n", 1, 0xBFF7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cvx_test::TempDir tmp;
        const RunResult r = run_with_script(tmp, c.script, 100);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has(r.out, "corvantix capture: done frames_written=1 ")) << r.out;
        EXPECT_TRUE(has(r.out, "pad_save create 2\n")) << r.out;
        EXPECT_TRUE(has(r.out, "pad_save write 128\n")) << r.out;
        ASSERT_EQ(r.card.size(), 131072u) << r.out;

        std::string check;
        EXPECT_EQ(cvx_test::run_command("python3 " CVX_SOURCE_DIR "/tests/sio/check_memcard.py " + q(r.card_path),
                                        &check),
                  0)
            << check;
        uint32_t size = 0;
        const int block = file_block(r.card, "PADSAVE", &size);
        ASSERT_NE(block, 0) << "no directory entry for PADSAVE\n" << r.out;
        EXPECT_EQ(size, kBlock);
        const uint8_t* entry = r.card.data() + block * kFrame;
        EXPECT_EQ(entry[8] | (entry[9] << 8), 0xFFFF) << "a one-block file";

        const size_t at = static_cast<size_t>(block) * kBlock;
        const PadSave s{le32(r.card, at), le32(r.card, at + 4), le32(r.card, at + 8),
                        le32(r.card, at + 12), le32(r.card, at + 16), le32(r.card, at + 20)};
        EXPECT_EQ(s.magic, kMagic);
        EXPECT_EQ(s.held_frames, c.held) << "pressed at vblank " << s.pressed_at << ", released at " << s.released_at;
        EXPECT_EQ(s.button_word, c.word);
        EXPECT_EQ(s.released_at - s.pressed_at, s.held_frames);
        EXPECT_TRUE(s.pad_id == 0x41 || s.pad_id == 0x73) << std::hex << s.pad_id;
    }
}

// Without the press the guest never saves: the run still ends at the capture window and the
// card holds no such file, so the save above really comes from the scripted input.
TEST(PadSaveProgram, NoPressNoSave) {
    cvx_test::TempDir tmp;
    const RunResult r = run_with_script(tmp, "# nothing pressed on port 1\n10 2:cross\n20 2:-\n", 80);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(has(r.out, "pad_save create")) << r.out;
    uint32_t size = 0;
    if (!r.card.empty()) {
        EXPECT_EQ(file_block(r.card, "PADSAVE", &size), 0);
    }
}

}  // namespace
