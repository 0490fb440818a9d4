// The built program asked to start from a damaged state file: every damage a file can carry
// (cut short, a flipped byte, bytes appended, a foreign head, sizes past any bound) stops the
// start with status 2 and says why, instead of running the game from power-on.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/machine_fixture.h"

namespace {

namespace fs = std::filesystem;
using Blob = std::vector<uint8_t>;

// A copy of the program as built, in a folder of its own: what a run writes beside the program
// never lands in the build's folder.
std::string exe() { return cvx_test::program_as_built(); }
const fs::path kDemo = fs::path(CVX_BINARY_DIR) / "demo" / "demo.iso";

uint32_t rd32(const Blob& b, size_t off) {
    uint32_t v;
    std::memcpy(&v, &b[off], 4);
    return v;
}
void wr32(Blob& b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }
void wr64(Blob& b, size_t off, uint64_t v) { std::memcpy(&b[off], &v, 8); }

// Offset of the head of the first section with this id.
size_t head_of(const Blob& b, uint32_t id) {
    size_t pos = 36;
    for (uint32_t i = 0; i < rd32(b, 28); ++i) {
        uint64_t len;
        std::memcpy(&len, &b[pos + 8], 8);
        if (rd32(b, pos) == id) return pos;
        pos += 16 + len;
    }
    return 0;
}

int start_from(const fs::path& states, const fs::path& file, std::string* err) {
    const std::string cmd = exe() + " --no-launcher --headless --memcard-dir " + states.string() + " --disc " +
                            kDemo.string() + " --capture-out " + (states / "frames").string() +
                            " --capture-from 1 --capture-to 3 --exit-at-frame 3 --load-state " + file.string() +
                            " 2>&1 >/dev/null";
    return cvx_test::run_command(cmd, err);
}

TEST(LoadStateDamaged, EveryDamagedFileStopsTheStartWithItsReason) {
    cvx_test::TempDir dir;
    const fs::path states = dir / "states";
    ASSERT_EQ(cvx_test::run_command("CORVANTIX_TEST_SAVE_AT=60:1 " + exe() +
                                    " --no-launcher --headless --memcard-dir " + states.string() + " --disc " +
                                    kDemo.string() + " --exit-at-frame 61 >/dev/null 2>&1"),
              0);
    const Blob good = cvx_test::read_file(cvx_test::slot_file_in(states / "openbios", 1));
    ASSERT_GT(good.size(), 1000u);
    // The same state as a build before the checksum wrote it (version 13, no integrity section).
    Blob old(good.begin(), good.end() - 20);
    wr32(old, 4, 13);
    wr32(old, 28, rd32(old, 28) - 1);
    const size_t ram = head_of(good, 2), timers = head_of(good, 5);
    ASSERT_NE(ram, 0u);
    ASSERT_NE(timers, 0u);

    const struct Row {
        const char* name;
        std::function<Blob()> make;
        const char* reason;  // null: the run starts from the state
    } rows[] = {
        {"intact", [&] { return good; }, nullptr},
        {"old format, intact", [&] { return old; }, nullptr},
        {"truncated", [&] { return Blob(good.begin(), good.end() - 7); }, "truncated: section"},
        {"flipped byte in a stored section",
         [&] {
             Blob b = good;
             b[timers + 16 + 2] ^= 0x10;
             return b;
         },
         "checksum mismatch"},
        {"flipped byte in main RAM",
         [&] {
             Blob b = good;
             b[ram + 16 + 64] ^= 0x01;
             return b;
         },
         "checksum mismatch"},
        {"old format, flipped byte in main RAM",
         [&] {
             Blob b = old;
             b[ram + 16 + 64] ^= 0x01;
             return b;
         },
         "section 2 (id 2) is damaged"},
        {"trailing bytes",
         [&] {
             Blob b = good;
             b.insert(b.end(), 5, 0xAB);
             return b;
         },
         "the file is damaged (5 bytes follow its last section)"},
        {"old format, wrong magic",
         [&] {
             Blob b = old;
             std::memcpy(b.data(), "XXXX", 4);
             return b;
         },
         "the file is not a save state (it does not begin as a save state does)"},
        {"old format, huge section length",
         [&] {
             Blob b = old;
             wr64(b, ram + 8, 0xFFFFFFFFFFull);
             return b;
         },
         "truncated: section 2 (id 2) declares 1099511627775 bytes"},
        {"old format, huge section count",
         [&] {
             Blob b = old;
             wr32(b, 28, 0x7FFFFFFFu);
             return b;
         },
         "the file is damaged (it names 2147483647 sections, a state has 1 to "},
        // In a file of the current format every header word lies under the checksum.
        {"wrong magic",
         [&] {
             Blob b = good;
             std::memcpy(b.data(), "XXXX", 4);
             return b;
         },
         "checksum mismatch"},
        {"version word set to the unchecked 13", [&] { Blob b = good; wr32(b, 4, 13); return b; }, "checksum mismatch"},
        {"huge section count", [&] { Blob b = good; wr32(b, 28, 0x7FFFFFFFu); return b; }, "checksum mismatch"},
        {"layout word changed", [&] { Blob b = good; wr32(b, 32, rd32(b, 32) ^ 4); return b; }, "checksum mismatch"},
        {"larger than any state", [&] { return Blob(17u * 1024u * 1024u, 0); },
         "is 17825792 bytes, more than the 16777216 bytes a save state may have"},
    };
    // A well-formed old-format state whose CPU resumes at the exception vector: it passes every
    // check a load makes before applying, and is refused only once applied.
    Blob bad_pc;
    {
        const size_t cpu = head_of(old, 1);
        uint64_t len;
        std::memcpy(&len, &old[cpu + 8], 8);
        ASSERT_EQ(rd32(old, cpu + 4), 1u);
        Blob regs(524);
        uLongf n = regs.size();
        ASSERT_EQ(uncompress(regs.data(), &n, &old[cpu + 16 + 4], static_cast<uLong>(len - 4)), Z_OK);
        wr32(regs, 32 * 4, 0xBFC00180u);
        Blob head(16);
        wr32(head, 0, 1);
        wr64(head, 8, regs.size());
        bad_pc.assign(old.begin(), old.begin() + static_cast<long>(cpu));
        bad_pc.insert(bad_pc.end(), head.begin(), head.end());
        bad_pc.insert(bad_pc.end(), regs.begin(), regs.end());
        bad_pc.insert(bad_pc.end(), old.begin() + static_cast<long>(cpu + 16 + len), old.end());
    }
    {
        SCOPED_TRACE("resume PC refused after the apply");
        const fs::path file = dir / "bad_pc.pst";
        cvx_test::write_file(file, bad_pc);
        std::string err;
        EXPECT_EQ(start_from(states, file, &err), 2) << err;
        EXPECT_NE(err.find("corvantix: --load-state could not be applied: the state stops where the game cannot go on from (at BFC00180)"), std::string::npos)
            << err;
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path file = dir / "start.pst";
        cvx_test::write_file(file, r.make());
        fs::remove_all(states / "frames");
        std::string err;
        const int status = start_from(states, file, &err);
        if (!r.reason) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(err.find("cannot load"), std::string::npos) << err;
            continue;
        }
        EXPECT_EQ(status, 2) << err;
        const std::string want = "savestate: cannot load '" + file.string() + "': " + r.reason;
        EXPECT_NE(err.find(want), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(states / "frames" / "frame_000001.png")) << "the run went on from power-on";
    }
    // Files too small to hold a state: the player reads what is wrong with the file that is there,
    // never that it is missing.
    const struct {
        const char* name;
        Blob bytes;
        const char* said;
    } small[] = {
        {"shorter than a state's header", Blob(good.begin(), good.begin() + 35),
         "the file is too short to be a save state (35 bytes; a state has at least 36)"},
        {"empty", Blob(), "the file is empty"},
    };
    for (const auto& s : small) {
        SCOPED_TRACE(s.name);
        const fs::path file = dir / "small.pst";
        cvx_test::write_file(file, s.bytes);
        std::string err;
        EXPECT_EQ(start_from(states, file, &err), 2) << err;
        EXPECT_NE(err.find("corvantix: --load-state could not be applied: " + std::string(s.said) + "\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("missing"), std::string::npos) << err;
    }
}

}  // namespace
