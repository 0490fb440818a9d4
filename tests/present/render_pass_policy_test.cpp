// The render-pass write policy without a pass: store routing, device classes, refused reads,
// the VRAM policy and the CPU-side journal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/slow_features.h"
#include "gl/gl_pass.h"
#include "machine/memory.h"
#include "machine/mod_memory.h"
#include "machine/psx_cycles.h"
#include "present/render_pass.h"
#include "present/render_pass_policy.h"
#include "support/machine_fixture.h"

namespace {

struct MmioWrite {
    uint32_t phys, value, width;
};
// The store callback takes no user pointer, so record_mmio can reach its log only at file scope.
// The log must be cleared before a store whose device writes are to be counted.
std::vector<MmioWrite> s_mmio;
void record_mmio(uint32_t phys, uint32_t value, uint32_t width) { s_mmio.push_back({phys, value, width}); }

// One store and where it may show up. A result of -1 means the store was completed, in memory or
// at a device; other results name the device class whose write was dropped.
struct Store {
    const char* what;
    uint32_t addr, value, width;
    int result;
    int64_t ram_at;  // byte offset expected in RAM (-1: none)
    int64_t scratch_at;
    bool reaches_device;
};

TEST(RenderPassPolicy, StoresLandDropOrPassByAddress) {
    std::vector<uint8_t> ram(0x200000), scratch(1024);
    PsxRenderPassStoreContext ctx{ram.data(), 0x200000u, scratch.data(), 1024u, 0, record_mmio};
    const Store table[] = {
        {"byte to KSEG0 RAM", 0x80000010u, 0xAB, 1, -1, 0x10, -1, false},
        {"KSEG1 mirror above 2 MiB", 0xA0200010u, 0xCDEF, 2, -1, 0x10, -1, false},
        {"word to scratchpad", 0x1F800100u, 0x11223344u, 4, -1, -1, 0x100, false},
        {"word past the scratchpad end", 0x1F8003FEu, 0x55667788u, 4, -1, -1, 0x3FE, false},
        {"word to GP0", 0x1F801810u, 0xE1000000u, 4, -1, -1, -1, true},
        {"halfword to GP0", 0x1F801810u, 0x1234, 2, RENDER_PASS_CLASS_GPU, -1, -1, false},
        {"GP1 0x10", 0x1F801814u, 0x10000007u, 4, -1, -1, -1, true},
        {"GP1 0x04", 0x1F801814u, 0x04000002u, 4, -1, -1, -1, true},
        {"GP1 0x03", 0x1F801814u, 0x03000001u, 4, RENDER_PASS_CLASS_GPU, -1, -1, false},
        {"interrupt mask", 0x1F801074u, 1, 4, -1, -1, -1, true},
        {"DMA channel 2", 0x1F8010A8u, 0x01000401u, 4, -1, -1, -1, true},
        {"DMA control", 0x1F8010F0u, 0x07654321u, 4, -1, -1, -1, true},
        {"DMA channel 4", 0x1F8010C8u, 1, 4, RENDER_PASS_CLASS_DMA, -1, -1, false},
        {"sound unit", 0x1F801D80u, 0x3FFF, 2, RENDER_PASS_CLASS_SPU, -1, -1, false},
        {"CD-ROM index", 0x1F801800u, 1, 1, RENDER_PASS_CLASS_CD, -1, -1, false},
        {"root counter 1", 0x1F801114u, 0x100, 2, RENDER_PASS_CLASS_TIMER, -1, -1, false},
        {"serial port 1", 0x1F801050u, 0x55, 1, RENDER_PASS_CLASS_OTHER, -1, -1, false},
        {"expansion region", 0x1F000000u, 1, 4, RENDER_PASS_CLASS_OTHER, -1, -1, false},
        {"beyond the I/O window", 0x1F804000u, 1, 4, RENDER_PASS_CLASS_OTHER, -1, -1, false},
        {"kernel segment 2", 0xFFFE0130u, 1, 4, RENDER_PASS_CLASS_OTHER, -1, -1, false},
    };
    for (const Store& s : table) {
        // The byte checks need both memories at zero, with nothing left over from the row before.
        std::fill(ram.begin(), ram.end(), 0);
        std::fill(scratch.begin(), scratch.end(), 0);
        s_mmio.clear();
        EXPECT_EQ(render_pass_store_to(&ctx, s.addr, s.value, s.width), s.result) << s.what;
        // Bytes land in little-endian order. The KSEG1 row masks to 0x00200010 and wraps at 2 MiB
        // to 0x10, leaving 0xEF there and 0xCD at 0x11.
        for (uint32_t i = 0; s.ram_at >= 0 && i < s.width; ++i)
            EXPECT_EQ(ram[s.ram_at + i], static_cast<uint8_t>(s.value >> (8 * i))) << s.what;
        if (s.scratch_at >= 0) {
            // The word at 0x3FE has two bytes inside the scratchpad: 0x88 at 0x3FE and 0x77 at
            // 0x3FF. The loop then stops at 1024, so it does not read past the vector.
            for (uint32_t i = 0; i < s.width && s.scratch_at + i < 1024; ++i)
                EXPECT_EQ(scratch[s.scratch_at + i], static_cast<uint8_t>(s.value >> (8 * i))) << s.what;
        }
        // Fatal on a mismatch, because s_mmio[0] is read next.
        ASSERT_EQ(s_mmio.size(), s.reaches_device ? 1u : 0u) << s.what;
        if (s.reaches_device) {
            EXPECT_EQ(s_mmio[0].phys, s.addr & 0x1FFFFFFFu) << s.what;
            EXPECT_EQ(s_mmio[0].width, s.width) << s.what;
        }
        if (s.ram_at < 0 && s.scratch_at < 0)
            EXPECT_EQ(std::count(ram.begin(), ram.end(), 0), static_cast<long>(ram.size())) << s.what;
    }
    // The last table row cleared RAM and wrote nothing to it, so a zero at 0x10 shows that the
    // isolated store did not land.
    ctx.cache_isolated = 1;
    EXPECT_EQ(render_pass_store_to(&ctx, 0x80000010u, 0xAB, 1), -1);
    EXPECT_EQ(ram[0x10], 0u) << "a cache-isolated store is complete without RAM";
}

TEST(RenderPassPolicy, TheBusRoutesPassStoresAndCountsDropsByClass) {
    cvx_test::boot_memory();
    // The drop counters are global and may already hold counts, so the checks below use
    // differences.
    uint64_t before[6];
    std::memcpy(before, g_render_pass_dropped_writes, sizeof before);
    // The pass flag is global. Both changes to it are followed by a refresh, and it is cleared
    // before the checks so that later tests do not run inside a pass.
    g_psx_render_pass_active = 1;
    psx_slow_features_refresh();
    psx_write_byte(0x80000010u, 0x5A);
    psx_write_byte(0x1F801800u, 0x01);  // CD-ROM index: dropped
    psx_write_half(0x1F801810u, 0x1234);  // GP0 halfword: dropped
    g_psx_render_pass_active = 0;
    psx_slow_features_refresh();
    EXPECT_EQ(psx_read_byte(0x80000010u), 0x5Au);
    EXPECT_EQ(g_render_pass_dropped_writes[RENDER_PASS_CLASS_CD] - before[RENDER_PASS_CLASS_CD], 1u);
    EXPECT_EQ(g_render_pass_dropped_writes[RENDER_PASS_CLASS_GPU] - before[RENDER_PASS_CLASS_GPU], 1u);
    RenderPassStats st;
    render_pass_get_stats(&st);
    EXPECT_EQ(st.dropped[RENDER_PASS_CLASS_CD], g_render_pass_dropped_writes[RENDER_PASS_CLASS_CD]);
}

TEST(RenderPassPolicy, DeviceReadsRefusedOnlyDuringAPass) {
    const struct {
        uint32_t addr;
        int refused;
    } reads[] = {{0x1F801040u, 1}, {0x1F80105Fu, 1}, {0x1F801060u, 0}, {0x1F801800u, 1}, {0x1F801803u, 1},
                 {0x1F801804u, 0}, {0x1F801820u, 1}, {0x1F801827u, 1}, {0x1F801C00u, 1}, {0x1F801FFFu, 1},
                 {0x1F801810u, 0}, {0x1F801070u, 0}, {0x1F801100u, 0}};
    RenderPassStats st0, st1;
    render_pass_get_stats(&st0);
    int refused = 0;
    for (const auto& r : reads) {
        // This answer depends on the address alone and needs no active pass;
        // render_pass_mmio_read_allowed adds the pass state.
        EXPECT_EQ(render_pass_mmio_read_refused(r.addr), r.refused) << std::hex << r.addr;
        // Width 4 here and 2 inside the pass tell the calls apart: the recorded width of 2 at the
        // end comes from a refused read during a pass.
        EXPECT_EQ(render_pass_mmio_read_allowed(r.addr, 4), 1) << "outside a pass every read proceeds";
        g_psx_render_pass_active = 1;
        psx_slow_features_refresh();
        // No transaction holds the abort here, so the refusal answers 0 instead of ending a pass.
        EXPECT_EQ(render_pass_mmio_read_allowed(r.addr, 2), r.refused ? 0 : 1) << std::hex << r.addr;
        g_psx_render_pass_active = 0;
        psx_slow_features_refresh();
        refused += r.refused;
    }
    render_pass_get_stats(&st1);
    // Eight of the thirteen reads are refused, so the count rises by eight; calls outside a pass
    // add nothing. The last refused address stays 0x1F801FFF although three allowed reads follow
    // it.
    EXPECT_EQ(st1.device_reads - st0.device_reads, static_cast<uint64_t>(refused));
    EXPECT_EQ(st1.last_device_read, 0x1F801FFFu);
    EXPECT_EQ(st1.last_device_read_width, 2u);
    ASSERT_NE(st1.last_failure.reason, nullptr);
    EXPECT_STREQ(st1.last_failure.reason, "device_read");
}

TEST(RenderPassPolicy, VramPolicyClipsJournalsAndNeverRunsOut) {
    RenderPassJournal j{};
    struct Case {
        int x, y, w, h;
        int result;
        int cx, cy, cw, ch;
    } cases[] = {
        {10, 10, 0, 5, RENDER_PASS_VRAM_ALLOW, 10, 10, 0, 5},      // nothing to do
        {100, 100, 50, 50, RENDER_PASS_VRAM_ALLOW, 100, 100, 50, 50}, // inside the pass
        {-10, 0, 20, 8, RENDER_PASS_VRAM_JOURNAL, 0, 0, 10, 8},     // clipped
        {1000, 500, 100, 100, RENDER_PASS_VRAM_JOURNAL, 1000, 500, 24, 12},
        {-50, 0, 20, 8, RENDER_PASS_VRAM_ALLOW, 0, 0, -30, 8},      // empty after clipping
        {90, 90, 40, 40, RENDER_PASS_VRAM_JOURNAL, 90, 90, 40, 40}, // straddles the pass
    };
    for (const Case& c : cases) {
        int x = c.x, y = c.y, w = c.w, h = c.h;
        // The rectangle is clipped in place through the pointers. From x = -10, w = 20 the left
        // edge moves to 0 and w becomes 10; from x = -50 the right edge is at -30, so w comes back
        // as -30 and counts as empty.
        EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 200, 100, 1024, 512, 1, &x, &y, &w, &h), c.result) << c.x;
        EXPECT_EQ(x, c.cx);
        EXPECT_EQ(y, c.cy);
        EXPECT_EQ(w, c.cw);
        EXPECT_EQ(h, c.ch);
    }
    int x = 90, y = 90, w = 40, h = 40;
    // With the flag before the pointers at 0, the straddling rectangle that was journaled above is
    // refused.
    EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 200, 100, 1024, 512, 0, &x, &y, &w, &h), RENDER_PASS_VRAM_REFUSE);

    std::vector<uint16_t> vram(1024 * 512);
    // The values repeat only after 65536 pixels, or 64 rows, so a copy restored to a nearby wrong
    // place would show.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 7);
    const std::vector<uint16_t> before = vram;
    // A straddling fill is journaled once; a second write inside it needs no entry.
    x = 90, y = 90, w = 40, h = 40;
    ASSERT_EQ(render_pass_vram_policy(&j, 100, 100, 200, 100, 1024, 512, 1, &x, &y, &w, &h), RENDER_PASS_VRAM_JOURNAL);
    // The entry must be added before the pixels are overwritten, since it saves what VRAM holds at
    // that moment. The policy call alone records nothing: this same rectangle was already asked
    // about in the table.
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, x, y, w, h), 0);
    for (int r = 0; r < 40; ++r) std::fill_n(&vram[(90 + r) * 1024 + 90], 40, 0xFFFF);
    x = 92, y = 92, w = 4, h = 4;
    EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 200, 100, 1024, 512, 1, &x, &y, &w, &h), RENDER_PASS_VRAM_ALLOW);
    // Fill the journal: the 64th entry covers the whole VRAM, after which nothing is refused.
    for (int i = 1; i < 63; ++i) {
        // These small rectangles lie apart from one another, from the pass and from entry 0, so
        // none is already covered and each takes a slot of its own, 1 to 62.
        x = 4 * i, y = 400, w = 2, h = 2;
        ASSERT_EQ(render_pass_vram_policy(&j, 100, 100, 200, 100, 1024, 512, 1, &x, &y, &w, &h), 1) << i;
        ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, x, y, w, h), i);
        vram[400 * 1024 + 4 * i] = 1;
    }
    // With 63 entries held, one slot is left. The policy widens this 3 x 3 request to all of VRAM,
    // so the last entry covers whatever is written later.
    x = 700, y = 20, w = 3, h = 3;
    ASSERT_EQ(render_pass_vram_policy(&j, 100, 100, 200, 100, 1024, 512, 1, &x, &y, &w, &h), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), 1024, x, y, w, h), 63);
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), 1024, 0, 0, 1, 1), -1) << "no 65th entry";
    vram[20 * 1024 + 700] = 2;
    x = 5, y = 5, w = 10, h = 10;
    EXPECT_EQ(render_pass_vram_policy(&j, 100, 100, 200, 100, 1024, 512, 1, &x, &y, &w, &h), RENDER_PASS_VRAM_ALLOW);
    // Newest first: the oldest copy of every pixel wins, which is the VRAM before the pass.
    render_pass_journal_rollback(&j, vram.data(), 1024);
    // Pixel (90, 90) shows why the order matters: entry 63 saved it as 0xFFFF, after the fill, and
    // entry 0 saved the original. Restoring entry 0 last brings the original back.
    EXPECT_EQ(j.count, 0);
    EXPECT_TRUE(vram == before);
    render_pass_journal_free(&j);
    EXPECT_EQ(j.buf[0], nullptr);
    EXPECT_EQ(j.cap[63], 0u);
}

TEST(RenderPassPolicy, StereoPairFreshnessIsTwentyFourFrames) {
    // The limit is inclusive: 24 frames of 100 after 1000 is 3400, still fresh, while 3401 is too
    // old. A current time before the pair is not fresh either.
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000 + 24 * 100, 100), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000 + 24 * 100 + 1, 100), 0);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 999, 100), 0);
}

}  // namespace
