// GPU snapshot record, checkpoint and state hash.
#include <cstring>

#include "gpu/gpu_fixture.h"

namespace {

// Saves GPU state as a fixed-size byte record, loads it back and compares whole records, so a
// field that no test names still counts. Damaged records are made by patching bytes of a good one
// at fixed offsets; a refused record must leave the running state as it was. Further tests cover
// the one-shot checkpoint, which also brings back VRAM and a half-finished upload, the state hash
// and the text dump. The last test loads randomly altered records and keeps the transfer ports
// busy after each accepted one.
std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> b(GPU_SNAPSHOT_BYTES);
    EXPECT_EQ(gpu_snapshot_write(b.data()), 1);
    return b;
}

// Stores the value low byte first at a byte offset that need not be aligned. The caller keeps off
// + 4 within the record.
void put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = (uint8_t)(v >> (8 * i));
}
void put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    b[off] = (uint8_t)v;
    b[off + 1] = (uint8_t)(v >> 8);
}

TEST_F(GpuTest, RoundTripRestoresEveryField) {
    // The E5h word holds two 11-bit signed offsets with all bits set, so draw_offset_x must come
    // back as -1. The E3h word puts the left edge at 7 and the top at 5.
    gp0({0xE1000000u | 0x2A5u, 0xE2012345u, 0xE3000000u | 5u << 10 | 7u, 0xE5000000u | 0x3FFFFFu, 0xE6000003u});
    gpu_write_gp1(0x05000000u | 3u << 10 | 64u);
    gpu_write_gp1(0x08000009u);
    gp0({0xA0000000u, 10u, 0x00020004u, 0x12345678u});  // open upload
    ASSERT_EQ(gpu_snapshot_bytes(), 360u);
    std::vector<uint8_t> a = snapshot();

    gpu_reset_state(0);
    // Drops the backend calls made so far, so those checked below come from the restore alone.
    rec::calls().clear();
    ASSERT_EQ(gpu_snapshot_read(a.data(), a.size()), 1);
    EXPECT_EQ(snapshot(), a);
    EXPECT_EQ(gp0_state, 2);
    EXPECT_EQ(draw_offset_x, -1);
    EXPECT_EQ(texture_window_value, 0x12345u);
    ASSERT_FALSE(calls_named("vram_upload_open").empty());
    EXPECT_EQ(calls_named("vram_upload_open").back().args[0], 1);  // the open upload is re-opened
    auto area = calls_named("set_draw_area");
    ASSERT_EQ(area.size(), 1u);
    EXPECT_EQ(area[0].args[0], 7);
    // The restored upload goes on where it stopped.
    gp0({0x00020001u, 0x00040003u, 0x00060005u});
    EXPECT_EQ(gp0_state, 0);
    // The upload is 4x2 at (10, 0), four words with one sent before the snapshot. The three words
    // above finish it, and the high half of the last one lands at (13, 1).
    EXPECT_EQ(vram[1 * 1024 + 13], 0x8006u);  // with the restored set-mask bit
}

TEST_F(GpuTest, WrongSizeOrOutOfRangeRecordsAreRefused) {
    gp0({0xE5000000u | 5u});
    std::vector<uint8_t> good = snapshot();
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // Only the exact size is taken: one byte less or more is refused, and so is a null pointer
    // with the right size.
    EXPECT_EQ(gpu_snapshot_read(good.data(), 359), 0);
    EXPECT_EQ(gpu_snapshot_read(longer.data(), 361), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 360), 0);

    struct Bad {
        // Names the case in a failure message and also selects the extra patch in the loop below,
        // so renaming the column case means changing both places.
        const char* what;
        size_t off;
        uint32_t value;
        int width;
    } bad[] = {
        {"gp0_state", 140, 5, 4},
        {"gp0_state collecting with nothing needed", 140, 1, 4},
        {"words needed", 212, 13, 4},
        {"words collected above needed", 208, 4, 4},
        {"draw area left", 48, 1024, 4},
        {"draw area bottom", 60, 0xFFFFFFFFu, 4},
        {"draw offset", 64, 5000, 4},
        {"hres1", 72, 4, 4},
        {"polyline state", 240, 4, 4},
        {"polyline vertex", 226, 0x7FFFFFFFu, 4},
        {"upload x", 244, 1024, 2},
        {"upload width", 248, 2000, 2},
        {"upload column past width", 252, 9, 2},
        {"upload remaining", 256, 0x10000u, 4},
        {"read height", 270, 513, 2},
        {"read active on empty rectangle", 260, 1, 4},
        {"24-bit extent", 276, 5000, 4},
    };
    for (const Bad& b : bad) {
        std::vector<uint8_t> rec = good;
        if (b.width == 4) put32(rec, b.off, b.value);
        else put16(rec, b.off, (uint16_t)b.value);
        // A column can only be judged against a width, so this case also needs a real rectangle in
        // the record.
        if (std::strcmp(b.what, "upload column past width") == 0) {
            put16(rec, 248, 8);  // width 8, height 1, column 9
            put16(rec, 250, 1);
        }
        gp0({0xE5000000u | 5u});
        // Taken right before the load, so a reader that applied some fields before it met the bad
        // one would show up in the second comparison.
        std::vector<uint8_t> before = snapshot();
        EXPECT_EQ(gpu_snapshot_read(rec.data(), rec.size()), 0) << b.what;
        EXPECT_EQ(snapshot(), before) << b.what;
    }
}

TEST_F(GpuTest, CollectingStateMustMatchItsOpcode) {
    gp0({0x2C808080u, 0x00100010u});  // a textured quad, two of nine words in
    std::vector<uint8_t> good = snapshot();
    // Starts the refusals from idle, so gp0_state would no longer be 0 if a refused record had
    // been partly applied.
    gpu_reset_state(0);
    std::vector<uint8_t> bad = good;
    put32(bad, 212, 12);  // needed no longer matches opcode 2Ch
    EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0);
    bad = good;
    put32(bad, 140, 0);  // idle, yet the counts disagree
    EXPECT_EQ(gpu_snapshot_read(bad.data(), bad.size()), 0);
    EXPECT_EQ(gp0_state, 0);
    ASSERT_EQ(gpu_snapshot_read(good.data(), good.size()), 1);
    EXPECT_EQ(gp0_words_collected, 2);
    EXPECT_EQ(gp0_words_needed, 9);
}

TEST_F(GpuTest, PresentWordRestoresTheSkipBit) {
    std::vector<uint8_t> b = snapshot();
    // The skip flag is stored inverted: a clear bit 9 loads as skip 1, a set one as skip 0. The
    // low bits carry the hold count.
    put32(b, 280, 2);  // hold 2, bit 9 clear
    ASSERT_EQ(gpu_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(s_d24_present_skip, 1);
    put32(b, 280, 2 | 1u << 9);
    ASSERT_EQ(gpu_snapshot_read(b.data(), b.size()), 1);
    EXPECT_EQ(s_d24_present_skip, 0);
    EXPECT_EQ(s_d24_present_hold, 2);
}

TEST_F(GpuTest, CheckpointIsConsumedOnce) {
    gp0({0xE5000000u | 9u});
    ASSERT_NE(gpu_pass_checkpoint_save(), 0);
    gp0({0xE5000000u | 1u});
    EXPECT_NE(gpu_pass_checkpoint_restore(), 0);
    EXPECT_EQ(draw_offset_x, 9);
    gp0({0xE5000000u | 1u});
    // The first restore used the checkpoint up, so this one reports 0 and leaves the offset at 1
    // instead of bringing back 9.
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0);
    EXPECT_EQ(draw_offset_x, 1);
}

TEST_F(GpuTest, CheckpointRestoresVramAndAnUnfinishedTransfer) {
    gp0({0x02123456u, 0x00000000u, 0x00100020u});  // fill (0, 0) 32x16
    // Four pixels take two words. The one sent here fills x 64 and 65, low half first, and the
    // second is still owed when the checkpoint is saved.
    gp0({0xA0000000u, 0x00200040u, 0x00010004u, 0x22221111u});  // upload 4x1 at (64, 32): half sent
    std::vector<uint16_t> before(vram, vram + 1024 * 512);
    ASSERT_NE(gpu_pass_checkpoint_save(), 0);
    gp0({0x44443333u});  // the pass finishes the upload
    gp0({0x02FFFFFFu, 0x00000000u, 0x00100020u});
    // Proves that the pass changed VRAM; without this the comparison after the restore could
    // succeed with nothing restored.
    ASSERT_NE(std::memcmp(vram, before.data(), before.size() * 2), 0);
    ASSERT_NE(gpu_pass_checkpoint_restore(), 0);
    EXPECT_EQ(std::memcmp(vram, before.data(), before.size() * 2), 0);
    // With the transfer restored to its halfway point, this word must be taken as pixels for x 66
    // and 67, not as a new command.
    gp0({0x66665555u});  // the guest's own second half
    EXPECT_EQ(vram[32 * 1024 + 64], 0x1111u);
    EXPECT_EQ(vram[32 * 1024 + 65], 0x2222u);
    EXPECT_EQ(vram[32 * 1024 + 66], 0x5555u);
    EXPECT_EQ(vram[32 * 1024 + 67], 0x6666u);
}

TEST_F(GpuTest, StateHashSeesThePollCount) {
    uint64_t a = gpu_pass_state_hash();
    // Reading the status word advances the poll count, and that alone must change the hash.
    gpu_read_gpustat();
    EXPECT_NE(gpu_pass_state_hash(), a);
    EXPECT_NE(a, 0u);
}

TEST_F(GpuTest, CosimDumpIsCutAndTerminated) {
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    gpu_cosim_dump(buf, sizeof buf);
    // Fifteen characters and the terminator fill the 16 bytes, so the text is cut in the middle of
    // a name.
    EXPECT_STREQ(buf, " texpage_x 0 te");
    char big[4096];
    gpu_cosim_dump(big, sizeof big);
    EXPECT_NE(std::strstr(big, " gp0_cmd_buf15 00000000"), nullptr);
    EXPECT_NE(std::strstr(big, " gp0_cmd_source_addr ffffffff"), nullptr);
    EXPECT_EQ(big[std::strlen(big) - 1], '\n');
    char one[1] = {'z'};
    // With a size of 1 nothing is written, not even a terminator.
    gpu_cosim_dump(one, 1);
    EXPECT_EQ(one[0], 'z');
}

}  // namespace

namespace {

// Whatever a damaged record holds, an accepted one must keep every later access inside VRAM
// (run under a sanitizer this is where an escaping rectangle would show).
TEST_F(GpuTest, AcceptedMutatedRecordsKeepAccessesInsideVram) {
    // The rectangle starts at (1008, 496) and is 32x16, so its columns run past x 1023 while its
    // rows end exactly at 511.
    gp0({0xA0000000u, 0x01F003F0u, 0x00100020u, 1u});  // an open upload near the corner
    gp0({0xC0000000u, 0x01F803F8u, 0x00080010u});       // and a pending read
    const std::vector<uint8_t> base = snapshot();
    // A fixed seed makes each run alter the same bytes, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> rec = base;
        size_t off = next() % (GPU_SNAPSHOT_BYTES - 1);
        rec[off] = (uint8_t)(next() >> 16);
        if (!gpu_snapshot_read(rec.data(), rec.size())) continue;
        ++accepted;
        for (int k = 0; k < 4; ++k) {
            gpu_write_gp0(0x7FFF7FFFu);
            gpu_read_gpuread();
        }
        // Reloads the unaltered record, so the transfers made for one altered record don't carry
        // over into the next round.
        ASSERT_EQ(gpu_snapshot_read(base.data(), base.size()), 1);
    }
    // If every altered record were refused, the loop would exercise nothing and still pass.
    EXPECT_GT(accepted, 0);
}

}  // namespace
