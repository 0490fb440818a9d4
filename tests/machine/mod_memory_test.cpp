/*
 * Allocates from the two mod arenas, stores into them through the bus or directly, and checks
 * addresses, visibility, hashing, snapshots and rollback. Allocation moves a used length forward,
 * and that length is also the limit for the bus, the hash and the snapshot. During a render pass
 * the first store into an arena page saves its old content in a journal, and the rollback writes
 * it back. The pass flag is a plain global, so the tests follow each change to it with
 * psx_slow_features_refresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/slow_features.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "machine/psx_cycles.h"
#include "support/machine_fixture.h"

using namespace cvx_test;

namespace {

class ModMemory : public ::testing::Test {
protected:
    void SetUp() override {
        boot_memory();
        // Passing 1 empties both arenas, so the addresses expected below can count from the arena
        // bases.
        ASSERT_EQ(psx_mod_memory_begin_session(1), 1);
    }
    void TearDown() override {
        // A failed ASSERT can leave a test in the middle of a pass. The session reset is refused
        // during a pass, so the flag has to come down first.
        g_psx_render_pass_active = 0;
        psx_slow_features_refresh();
        psx_mod_memory_reset_session();
    }
};

TEST_F(ModMemory, AllocationAddressesAndRefusals) {
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000000u);
    // Offset 0x10 is rounded up to the next multiple of 64, 0x40, and 4 bytes from there make the
    // used length 0x44.
    EXPECT_EQ(psx_mod_memory_alloc(4, 64), 0x9F000040u);
    EXPECT_EQ(mod_memory_used, 0x44u);
    struct {
        uint32_t len, align;
    } refused[] = {{0, 4}, {4, 3}, {4, 8192}, {4, 6}};
    // Refused are a zero length, alignments that are not powers of two (3 and 6), and 8192, while
    // 4096 is still accepted below. A refusal must leave the used length alone.
    for (auto c : refused) EXPECT_EQ(psx_mod_memory_alloc(c.len, c.align), 0u) << c.len << "/" << c.align;
    EXPECT_EQ(mod_memory_used, 0x44u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 4096), 0x9F001000u);
    // Rounding past the end, and lengths that would wrap.
    EXPECT_EQ(psx_mod_memory_alloc(0xFFFFFFFFu, 1), 0u);
    // The second arena keeps its own length, so it starts at its base although 0x1001 bytes of the
    // first are in use.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(8, 0), 0x80800000u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(1, 16), 0x80800010u);
}

TEST_F(ModMemory, WholeArenaThenOneByteMore) {
    EXPECT_EQ(psx_mod_memory_alloc(PSX_MOD_MEMORY_SIZE, 0), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(1, 0), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(PSX_MOD_GPU_DMA_MEMORY_SIZE - 4, 0), 0x80800000u);
    // Four bytes are free. The refused request for 8 must not use them up, so the request for 4
    // still gets the arena's last word.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(8, 0), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(4, 4), 0x80FFFFFCu);
}

TEST_F(ModMemory, AllocationZeroesAndBusSeesOnlyUsedBytes) {
    // The fill shows two things: the 16 allocated bytes are zeroed, and the bytes after them,
    // still 0xAB in storage, read as all ones because the bus stops at the used length.
    std::memset(mod_memory, 0xAB, 64);
    ASSERT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000000u);
    EXPECT_EQ(psx_read_word(0x9F000000u), 0u);
    EXPECT_EQ(psx_read_word(0x9F000010u), 0xFFFFFFFFu);
}

TEST_F(ModMemory, GpuDmaResolveAndContainment) {
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(4, 0), 0u);
    // With 4 bytes in use, offset 4 is outside the arena and falls back to RAM. The second
    // allocation raises the length to 8, and the same address then resolves into the arena.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00800004u), 0x00000004u);  // 2 MiB RAM mirror
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(4, 0), 0u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x00800004u), 0x00800004u);
    // The top byte and the two lowest bits are dropped: 0xFF800007 & 0xFFFFFC = 0x800004.
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0xFF800007u), 0x00800004u);
    EXPECT_EQ(psx_gpu_packet_key(0x80800004u), 0x00800004u);
    EXPECT_EQ(psx_gpu_packet_key(0x80200010u), 0x00000010u);
    EXPECT_EQ(psx_mod_gpu_dma_resolve_address(0x001FFFF0u), 0x001FFFF0u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000u, 8), 1);
    // The end counts as well as the start: 4 + 5 = 9 is past the 8 bytes in use.
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800004u, 5), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x80800000u, 0), 0);
    EXPECT_EQ(psx_mod_gpu_dma_memory_contains(0x807FFFFCu, 4), 0);
    EXPECT_EQ(psx_mod_gpu_dma_read_view(0xA0800004u, 4), mod_gpu_dma_memory + 4);
    EXPECT_EQ(psx_mod_gpu_dma_read_view(0xA0800008u, 1), nullptr);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80800002u, bytes, 4), 1);
    // The copy starts at offset 2, so offset 5 holds its fourth byte.
    EXPECT_EQ(mod_gpu_dma_memory[5], 4);
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80800006u, bytes, 4), 0);
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0xC0800000u, bytes, 4), 0);
    EXPECT_EQ(psx_mod_write_gpu_draw_memory(0x80800000u, nullptr, 4), 0);
}

TEST_F(ModMemory, RenderPassJournalsOnceAndRollsBack) {
    ASSERT_EQ(psx_mod_memory_alloc(0x2000, 0), 0x9F000000u);
    ASSERT_EQ(psx_mod_gpu_dma_memory_alloc(0x100, 0), 0x80800000u);
    psx_write_word(0x9F000100u, 0x11111111u);
    psx_write_word(0x80800010u, 0x22222222u);
    std::vector<uint8_t> before(mod_memory, mod_memory + 0x2000);
    const uint64_t hash_before = render_pass_mod_arenas_hash();

    g_psx_render_pass_active = 1;
    psx_slow_features_refresh();
    EXPECT_EQ(psx_mod_memory_reset_session(), 0);  // refused during a pass
    psx_write_word(0x9F000100u, 0xAAAAAAAAu);
    psx_write_word(0x9F000104u, 0xBBBBBBBBu);  // same page: not journaled again
    psx_write_half(0x9F000FFFu, 0xCCDDu);      // unaligned: split into bytes over two pages
    psx_write_word(0x80800010u, 0x33333333u);
    psx_write_word(0x9F002000u, 0x44444444u);  // beyond the used length: not an arena store
    // One page from the first store, one from the upper byte 0xCC at 0x1000, and one in the
    // GPU-DMA arena.
    EXPECT_EQ(g_render_pass_mod_pages, 3u);
    EXPECT_EQ(psx_read_word(0x9F000100u), 0xAAAAAAAAu);
    EXPECT_EQ(mod_memory[0xFFF], 0xDD);
    EXPECT_EQ(mod_memory[0x1000], 0xCC);
    EXPECT_NE(render_pass_mod_arenas_hash(), hash_before);
    // The rollback runs while the pass is still flagged, after the last store to be undone.
    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    psx_slow_features_refresh();

    EXPECT_EQ(std::memcmp(mod_memory, before.data(), before.size()), 0);
    EXPECT_EQ(psx_read_word(0x80800010u), 0x22222222u);
    EXPECT_EQ(render_pass_mod_arenas_hash(), hash_before);
    // The bits were cleared: a second pass journals (and restores) the page again.
    g_psx_render_pass_active = 1;
    psx_slow_features_refresh();
    psx_write_word(0x9F000100u, 0x55555555u);
    // Rollback does not reset this count, so it goes from 3 to 4.
    EXPECT_EQ(g_render_pass_mod_pages, 4u);
    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    psx_slow_features_refresh();
    EXPECT_EQ(psx_read_word(0x9F000100u), 0x11111111u);
}

TEST_F(ModMemory, HashIsSeededFnv1aOverUsedBytes) {
    // Both arenas are empty, so no byte is mixed in and the result is the seed itself.
    EXPECT_EQ(render_pass_mod_arenas_hash(), 0x14650FB0739D0383ull);
    ASSERT_NE(psx_mod_memory_alloc(1, 0), 0u);
    mod_memory[0] = 0x5A;
    mod_memory[1] = 0x77;  // not used: not hashed
    EXPECT_EQ(render_pass_mod_arenas_hash(), (0x14650FB0739D0383ull ^ 0x5Aull) * 0x100000001B3ull);
}

TEST_F(ModMemory, SnapshotSectionRoundTripAndLayoutChecks) {
    // With nothing allocated the section has no bytes, not even a header, and the write must leave
    // its target alone.
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    uint8_t untouched = 0x7E;
    psx_mod_memory_snapshot_write(&untouched);
    EXPECT_EQ(untouched, 0x7E);

    ASSERT_NE(psx_mod_memory_alloc(32, 0), 0u);
    std::memset(mod_memory, 0x42, 32);
    const uint32_t cookie32 = psx_mod_memory_layout_cookie();
    ASSERT_EQ(psx_mod_memory_snapshot_bytes(), 48u);
    std::vector<uint8_t> sec(48);
    psx_mod_memory_snapshot_write(sec.data());
    // Four little-endian words: version 1, capacity 0x00800000, then the two used lengths, 32 and
    // 0. With 32 bytes of content that makes 48.
    const uint8_t head[16] = {1, 0, 0, 0, 0, 0, 0x80, 0, 32, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(sec.data(), head, 16), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(sec.data(), 48), 1);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(sec.data(), 47), 0);
    for (size_t at : {0u, 4u, 8u, 12u}) {  // version, capacity, either length
        std::vector<uint8_t> bad = sec;
        // Flipping the lowest bit gives each field a near miss, such as length 33 for 32.
        bad[at] ^= 1;
        EXPECT_EQ(psx_mod_memory_snapshot_validate(bad.data(), 48), 0) << at;
        EXPECT_EQ(psx_mod_memory_snapshot_read(bad.data(), 48), 0) << at;
    }
    std::memset(mod_memory, 0, 32);
    EXPECT_EQ(psx_mod_memory_snapshot_read(sec.data(), 48), 1);
    EXPECT_EQ(mod_memory[31], 0x42);

    // Arenas laid out as (48, 0): the (32, 0) section is refused and nothing changes.
    ASSERT_NE(psx_mod_memory_alloc(16, 0), 0u);
    EXPECT_NE(psx_mod_memory_layout_cookie(), cookie32);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(sec.data(), 48), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(sec.data(), 48), 0);
    EXPECT_EQ(mod_memory[40], 0);
    // A change of the GPU-DMA length alone changes the cookie too.
    const uint32_t c = psx_mod_memory_layout_cookie();
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(4, 0), 0u);
    EXPECT_NE(psx_mod_memory_layout_cookie(), c);
}

// A snapshot read fills the arena without going through a bus store, so it has to journal the
// pages itself for the rollback to bring back the 9.
TEST_F(ModMemory, SnapshotReadDuringPassIsJournaled) {
    ASSERT_NE(psx_mod_memory_alloc(8, 0), 0u);
    std::vector<uint8_t> sec(24);
    mod_memory[0] = 9;
    psx_mod_memory_snapshot_write(sec.data());
    // Byte 16 is the first after the header and belongs to mod_memory[0].
    sec[16] = 1;
    g_psx_render_pass_active = 1;
    psx_slow_features_refresh();
    ASSERT_EQ(psx_mod_memory_snapshot_read(sec.data(), 24), 1);
    EXPECT_EQ(mod_memory[0], 1);
    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    psx_slow_features_refresh();
    EXPECT_EQ(mod_memory[0], 9);
}

TEST_F(ModMemory, SessionResetUndoesAnOpenJournalAndEmptiesBothArenas) {
    ASSERT_NE(psx_mod_memory_alloc(64, 0), 0u);
    ASSERT_NE(psx_mod_gpu_dma_memory_alloc(64, 0), 0u);
    g_psx_render_pass_active = 1;
    psx_slow_features_refresh();
    psx_write_word(0x9F000000u, 0xFEEDFACEu);
    g_psx_render_pass_active = 0;  // a pass that ended without its rollback
    psx_slow_features_refresh();
    // Passing 0 keeps the allocations and their lengths.
    EXPECT_EQ(psx_mod_memory_begin_session(0), 1);
    EXPECT_EQ(mod_memory_used, 64u);
    EXPECT_EQ(psx_mod_memory_begin_session(1), 1);
    EXPECT_EQ(mod_memory_used, 0u);
    EXPECT_EQ(mod_gpu_dma_memory_used, 0u);
    // Unlike a rollback, a session reset also sets the page count back to 0, so the next pass
    // counts from 1.
    EXPECT_EQ(g_render_pass_mod_pages, 0u);
    EXPECT_EQ(mod_memory[0], 0u);
    // The page bits were cleared: the next pass journals the page afresh.
    ASSERT_NE(psx_mod_memory_alloc(64, 0), 0u);
    g_psx_render_pass_active = 1;
    psx_slow_features_refresh();
    psx_write_word(0x9F000000u, 1u);
    EXPECT_EQ(g_render_pass_mod_pages, 1u);
    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    psx_slow_features_refresh();
    EXPECT_EQ(psx_read_word(0x9F000000u), 0u);
}

}  // namespace
