// Data shards: a recording through the real bus and its replay from a ".dss" file, poisoning by a
// device-register read, and the file checks that refuse malformed shards before allocating.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "machine/cpu_state.h"
#include "machine/memory.h"
#include "overlay/data_shards.h"
#include "machine/overlay_hooks.h"
#include "support/machine_fixture.h"

namespace fs = std::filesystem;
using cvx::overlay::DataShardRecord;

namespace {

// The recorded function's address serves as its key, and in hexadecimal it begins the name of the
// shard file.
constexpr uint32_t kKey = 0x80101000u;

// The recorder's state belongs to the whole process, so it is reset before and after a test. The
// registers are set as for a real MIPS call: two arguments, a stack pointer and a return address,
// the last being where a replay must send the program counter.
class DataShards : public ::testing::Test {
protected:
    void SetUp() override {
        cvx_test::boot_memory();
        ds_reset_for_tests();
        ds_init(dir.path().c_str(), "GAME");
        ds_set_enabled(1);
        psx_cpu_state_init(&cpu);
        cpu.gpr[4] = 0x80120000u;  // source
        cpu.gpr[5] = 0x80130000u;  // destination
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80180000u;
        // Gives 0x11111111 up to 0x88888888, eight different words, so a word copied to the wrong
        // place is noticed.
        for (uint32_t i = 0; i < 8; ++i) psx_write_word(0x80120000u + 4 * i, 0x11111111u * (i + 1));
    }
    void TearDown() override { ds_reset_for_tests(); }
    // The recorded "function": writes a scratch word first and reads it back (an output only),
    // copies 8 words plus one, reads one word twice and the BIOS ROM once, sets v0.
    void body(bool device_read = false) {
        psx_write_word(0x1F800010u, 7);
        (void)psx_read_word(0x1F800010u);
        for (uint32_t i = 0; i < 8; ++i) psx_write_word(0x80130000u + 4 * i, psx_read_word(0x80120000u + 4 * i) + 1);
        (void)psx_read_word(0x80120000u);
        (void)psx_read_word(0xBFC00000u);  // the BIOS ROM: ignored
        // A device register can change without the program writing to it, so a result that depends
        // on one cannot be repeated from memory contents.
        if (device_read) (void)psx_read_word(0x1F801070u);
        cpu.gpr[2] = 0x42;
    }
    std::string stats() {
        char buf[1024];
        ds_stats_json(buf, sizeof buf);
        return buf;
    }
    cvx_test::TempDir dir;
    CPUState cpu;
};

TEST_F(DataShards, RecordingRoundTripsThroughItsFileAndReplays) {
    // The 0 tells the caller to run the function itself; with no shard stored yet, the call also
    // starts a recording, which the return hook closes.
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    ASSERT_EQ(g_ds_recording, 1);
    body();
    psx_datashard_ret(&cpu);
    ASSERT_EQ(g_ds_recording, 0);
    fs::path file;
    for (const auto& e : fs::directory_iterator(dir.path() / "GAME" / "datashards")) file = e.path();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.filename().string().substr(0, 9), "80101000_");
    std::ifstream in(file, std::ios::binary);
    // The empty braces stand for the end-of-stream iterator, and the extra parentheses keep the
    // line from being read as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    DataShardRecord s;
    std::string error;
    ASSERT_TRUE(cvx::overlay::ds_parse(bytes.data(), bytes.size(), &s, &error)) << error;
    EXPECT_EQ(std::memcmp(bytes.data(), "PDS1", 4), 0);
    ASSERT_EQ(s.read_ranges.size(), 1u) << "the scratch word was written first: an output only";
    // Offsets count from the start of RAM, so 0x80120000 becomes 0x120000. Eight words of 4 bytes
    // join into one range of 32; the second read of the first word adds nothing.
    EXPECT_EQ(s.read_ranges[0].offset, 0x120000u);
    EXPECT_EQ(s.read_ranges[0].length, 32u);
    ASSERT_EQ(s.write_ranges.size(), 2u);
    // The scratchpad follows at 0x800000, so 0x1F800010 becomes 0x800010. It was written first but
    // stands second here, after the copied words.
    EXPECT_EQ(s.write_ranges[1].offset, 0x800010u);
    // Register 2 is in slot 1, as register 0 is fixed at zero and needs no slot.
    EXPECT_EQ(s.regs[1], 0x42u) << "r2";

    // A new process: only the file is left. Outputs wiped, the call replays from it.
    ds_reset_for_tests();
    ds_init(dir.path().c_str(), "GAME");
    ds_set_enabled(1);
    // Clears the copied words, so the values checked below can come only from the replay.
    for (uint32_t i = 0; i < 8; ++i) psx_write_word(0x80130000u + 4 * i, 0);
    cpu.gpr[2] = 0;
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 1);
    // A replay stands for the whole call, so execution goes on at the return address.
    EXPECT_EQ(cpu.pc, 0x80180000u);
    EXPECT_EQ(cpu.gpr[2], 0x42u);
    // The second source word, 0x22222222, plus the 1 that the body adds.
    EXPECT_EQ(psx_read_word(0x80130004u), 0x22222223u);
    EXPECT_EQ(psx_read_word(0x1F800010u), 7u);
    // One changed input byte: no replay, a verify failure, a new recording armed.
    psx_write_word(0x8012001Cu, 0);
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    EXPECT_NE(stats().find("\"verify_fail\":1"), std::string::npos) << stats();
    EXPECT_EQ(g_ds_recording, 1);
}

TEST_F(DataShards, DeviceReadAndReentryPoison) {
    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    body(true);
    psx_datashard_ret(&cpu);
    EXPECT_NE(stats().find("\"captures_ok\":0"), std::string::npos);
    EXPECT_NE(stats().find("\"poison_mmio\":1"), std::string::npos) << stats();
    // The folder itself must exist, as is_empty throws for a missing path.
    EXPECT_TRUE(fs::is_empty(dir.path() / "GAME" / "datashards")) << "a poisoned recording leaves no file";

    ASSERT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    EXPECT_EQ(psx_datashard_enter(&cpu, 0x80102000u), 0) << "another function inside: part of the call";
    EXPECT_NE(stats().find("\"poison_stale\":0"), std::string::npos);
    // The same key while its recording is still open means that the return was not seen, so that
    // recording cannot be used.
    EXPECT_EQ(psx_datashard_enter(&cpu, kKey), 0);
    EXPECT_NE(stats().find("\"poison_stale\":1"), std::string::npos) << stats();
}

TEST(DataShardFile, MalformedFilesAreRefused) {
    DataShardRecord s;
    s.key = kKey;
    s.read_ranges = {{0x100, 4}};
    s.read_bytes = {1, 2, 3, 4};
    s.write_ranges = {{0x800000, 2}};
    s.write_bytes = {5, 6};
    const std::vector<uint8_t> good = cvx::overlay::ds_serialize(s);
    // Works on a fresh copy, so one case's damage does not carry over into the next.
    auto patched = [&](std::size_t at, uint32_t v) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // The header takes 124 bytes. Then come one read range (offset and length, 8 bytes) and its 4
    // data bytes, which puts the write range at 136.
    const std::size_t read_range = 124, write_range = 124 + 8 + 4;
    // The read count 0x20000000 times 8 bytes is 2 to the 32nd, which is 0 in 32-bit arithmetic,
    // so the size check must not wrap. The scratchpad ends at 0x8003FF: the 2-byte write range
    // fits from 0x8003FE but not from 0x8003FF. Shortening the read range to 3 contradicts the 4
    // bytes stored.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
    } cases[] = {
        {"good", good, true},
        {"magic", patched(0, 0x31534451u), false},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 100), false},
        {"truncated body", std::vector<uint8_t>(good.begin(), good.end() - 1), false},
        {"read count past the file", patched(16, 0x20000000u), false},
        {"write bytes past the file", patched(28, 0xFFFFFFFFu), false},
        {"offset 0x800400", patched(read_range, 0x800400u), false},
        {"range runs past the end", patched(write_range, 0x8003FFu), false},
        {"ends at the last scratchpad byte", patched(write_range, 0x8003FEu), true},
        {"sums disagree", patched(read_range + 4, 3), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataShardRecord out;
        std::string error;
        EXPECT_EQ(cvx::overlay::ds_parse(c.bytes.data(), c.bytes.size(), &out, &error), c.ok) << error;
    }
}

}  // namespace
