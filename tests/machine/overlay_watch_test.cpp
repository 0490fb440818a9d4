#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/interp_evidence.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "machine/overlay_watch.h"
#include "support/machine_fixture.h"

using namespace cvx_test;

namespace {

class OverlayWatch : public ::testing::Test {
protected:
    void SetUp() override { boot_memory(); }
    void TearDown() override {
        text_ref_image = nullptr;
        g_psx_text_write_lo = g_psx_text_write_hi = 0;
    }
};

TEST_F(OverlayWatch, StoresToWatchedPagesCountGenerations) {
    overlay_watch_set_range(0x40000, 0x2000);
    const uint32_t sum = overlay_watch_pagegen_sum(0x40000, 0x2000);
    psx_write_word(0x80040010, 0);  // same value as RAM holds: still a write
    EXPECT_EQ(overlay_page_gen[0x40], 1u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), sum + 1);
    psx_write_half(0x80041000, 1);
    psx_write_byte(0x80041FFF, 1);
    EXPECT_EQ(overlay_page_gen[0x41], 2u);
    // Unwatched pages and the watched pages' neighbours keep generation 0.
    psx_write_word(0x80042000, 1);
    psx_write_word(0x8003FFFC, 1);
    EXPECT_EQ(overlay_page_gen[0x42], 0u);
    EXPECT_EQ(overlay_page_gen[0x3F], 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum64(0x40000, 0x2000), 3u);
}

TEST_F(OverlayWatch, NoteWriteCoversBothPagesOfACrossingStore) {
    overlay_watch_set_range(0, 0x2000);
    overlay_watch_note_write(0xFFF, 2);
    EXPECT_EQ(overlay_page_gen[0], 1u);
    EXPECT_EQ(overlay_page_gen[1], 1u);
    overlay_watch_note_write(0xFFC, 4);  // ends inside page 0
    EXPECT_EQ(overlay_page_gen[0], 2u);
    EXPECT_EQ(overlay_page_gen[1], 1u);
    // A length whose end wraps the address space gives the notice for the start page only.
    overlay_watch_note_write(0x1000, 0xFFFFFFFF);
    EXPECT_EQ(overlay_page_gen[1], 2u);
    // Pages beyond the active RAM are ignored.
    overlay_watch_note_write(0x200000, 4);
    EXPECT_EQ(overlay_page_gen[0x200], 0u);
}

TEST_F(OverlayWatch, RangeRules) {
    struct Case {
        uint32_t addr, length;
        uint32_t first_page, last_page;  // watched pages, or first > last for none
    };
    const Case cases[] = {
        {0x1FF000, 0x2000, 0x1FF, 0x1FF},      // cut at the end of the 2 MiB RAM
        {0x1FF800, 0xFFFFFFFF, 0x1FF, 0x1FF},  // the end wraps: cut, never onto page 0
        {0x10FFF, 2, 0x10, 0x11},
        {0x10000, 0, 1, 0},
        {0x200000, 0x1000, 1, 0},
    };
    for (const Case& c : cases) {
        std::memset(g_psx_overlay_watch_bitmap, 0, sizeof(g_psx_overlay_watch_bitmap));
        overlay_watch_set_range(c.addr, c.length);
        uint32_t n = 0;
        for (uint32_t k = 0; k < 2048; ++k) {
            const bool watched = (g_psx_overlay_watch_bitmap[k >> 5] >> (k & 31)) & 1u;
            n += watched;
            EXPECT_EQ(watched, k >= c.first_page && k <= c.last_page) << std::hex << c.addr << " page " << k;
        }
        EXPECT_EQ(n, c.first_page <= c.last_page ? c.last_page - c.first_page + 1 : 0u) << std::hex << c.addr;
    }

    overlay_page_gen[0x1FF] = 5;
    overlay_page_gen[0x200] = 7;  // beyond 2 MiB: never summed
    overlay_page_gen[0] = 11;
    EXPECT_EQ(overlay_watch_pagegen_sum(0x1FF000, 0x2000), 5u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x1FF000, 0xFFFFFFFF), 5u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x1FF000, 0), 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 0x1000), 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum64(0x200000, 0x1000), 0u);

    // The 32-bit sum wraps; the 64-bit one does not.
    overlay_page_gen[0x1FE] = 0xFFFFFFFF;
    EXPECT_EQ(overlay_watch_pagegen_sum(0x1FE000, 0x2000), 4u);
    EXPECT_EQ(overlay_watch_pagegen_sum64(0x1FE000, 0x2000), 0x100000004ull);
}

TEST_F(OverlayWatch, ClearRangeRaisesTheRevisionOnlyWhenValid) {
    overlay_watch_set_range(0x50000, 0x3000);
    const uint64_t rev = dirty_ram_text_validation_revision();
    overlay_watch_clear_range(0x50000, 0);
    overlay_watch_clear_range(0x200000, 0x1000);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev);
    overlay_watch_clear_range(0x51000, 0x1000);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 1);
    psx_write_word(0x80051000, 1);
    psx_write_word(0x80052000, 1);
    EXPECT_EQ(overlay_page_gen[0x51], 0u) << "no longer watched";
    EXPECT_EQ(overlay_page_gen[0x52], 1u);
}

TEST_F(OverlayWatch, GenerationWrapRaisesTheRevision) {
    overlay_watch_set_range(0x60000, 4);
    overlay_page_gen[0x60] = 0xFFFFFFFF;
    const uint64_t rev = dirty_ram_text_validation_revision();
    psx_write_byte(0x80060000, 1);
    EXPECT_EQ(overlay_page_gen[0x60], 0u);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 1);
    psx_write_byte(0x80060000, 2);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 1);
}

TEST_F(OverlayWatch, StoresDropTheInterpretersEvidenceForTheirPage) {
    g_dirty_ram_exec_page_bitmap[0] = (1u << 5) | (1u << 6);
    g_dirty_ram_exec_pc_bitmap[5 * 32] = ~0u;
    g_dirty_ram_exec_pc_bitmap[5 * 32 + 31] = ~0u;
    g_dirty_ram_exec_pc_bitmap[6 * 32] = ~0u;
    g_dirty_ram_dispatch_pc_bitmap[5 * 32 + 3] = ~0u;
    g_dirty_ram_dispatch_seg_bitmap[2 * DIRTY_RAM_DISPATCH_WORDS + 5 * 32 + 3] = ~0u;
    g_dirty_ram_dispatch_pc_bitmap[6 * 32] = ~0u;
    const uint64_t gen = g_psx_code_write_gen;

    // Data beside the executed code, in words and bytes, in both executed pages: nothing that
    // ran is overwritten, so every mark stays and nothing resting on them is redone.
    psx_write_word(0x80005100, 1);
    psx_write_byte(0x80005F7F, 1);
    psx_write_half(0x80006FFE, 1);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0], (1u << 5) | (1u << 6));
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[5 * 32], ~0u);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[5 * 32 + 3], ~0u);
    EXPECT_EQ(g_psx_code_write_gen, gen);

    psx_write_byte(0x80005F83, 1);  // onto an executed word (unwatched page): the page's evidence goes
    EXPECT_EQ(g_psx_code_write_gen, gen + 1);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0], 1u << 6);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[5 * 32], 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[5 * 32 + 31], 0u);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[5 * 32 + 3], 0u);
    EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[2 * DIRTY_RAM_DISPATCH_WORDS + 5 * 32 + 3], 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[6 * 32], ~0u);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[6 * 32], ~0u);
}

TEST_F(OverlayWatch, StoresIntoDecodedWordsMoveTheDecodedCodeGeneration) {
    // Words 0x30100..0x3010B are decoded, on an executed page that also holds data. Each store
    // goes to a fresh machine; the decoded-code generation moves only for a store that lands on
    // a decoded word, whether or not the page is still marked executed, and then the page's
    // decoded marks go with it. The code-write generation moves with every clearing of the
    // executed-code marks as well.
    struct Case {
        const char* name;
        bool executed;  // the page is marked executed before the store
        uint32_t addr, width;
        bool moves;  // the decoded-code generation moves
    } cases[] = {
        {"word beside the code", true, 0x80030800, 4, false},
        {"word beside the code, page not executed", false, 0x80030800, 4, false},
        {"word right after the code", true, 0x8003010C, 4, false},
        {"word into the code", true, 0x80030104, 4, true},
        {"word into the code, page not executed", false, 0x80030108, 4, true},
        {"byte into the code's last word", true, 0x8003010B, 1, true},
        {"halfword into the code through a mirror", false, 0x80230100, 2, true},
        {"word on the next page", true, 0x80031100, 4, false},
    };
    for (const Case& c : cases) {
        boot_memory();
        psx_decoded_words_mark(0x30100, 3);
        if (c.executed) {
            // The decoded words ran: their executed-code marks and their page's.
            g_dirty_ram_exec_pc_bitmap[0x30100 >> 7] |= 7u << ((0x30100 >> 2) & 31u);
            g_dirty_ram_exec_page_bitmap[0x30 >> 5] |= 1u << (0x30 & 31);
        }
        const uint64_t decoded = g_psx_decoded_code_gen, written = g_psx_code_write_gen;
        if (c.width == 4)
            psx_write_word(c.addr, 1);
        else if (c.width == 2)
            psx_write_half(c.addr, 1);
        else
            psx_write_byte(c.addr, 1);
        EXPECT_EQ(g_psx_decoded_code_gen, decoded + (c.moves ? 1u : 0u)) << c.name;
        // The marks go with a store onto a word that ran: here the decoded ones.
        const uint32_t p = c.addr & 0x1FFFFFu;
        const bool cleared = c.executed && p + c.width > 0x30100 && p < 0x3010C;
        EXPECT_EQ(g_psx_code_write_gen, written + (c.moves ? 1u : 0u) + (cleared ? 1u : 0u)) << c.name;
        EXPECT_EQ((g_psx_decoded_page_bitmap[0x30 >> 5] >> (0x30 & 31)) & 1u, c.moves ? 0u : 1u) << c.name;
        EXPECT_EQ(g_psx_decoded_word_bitmap[0x30100 >> 7] >> ((0x30100 >> 2) & 31u) & 7u, c.moves ? 0u : 7u) << c.name;
    }
}

TEST_F(OverlayWatch, RestoreMovesEveryGenerationAndResyncsTheTextGuard) {
    std::vector<uint8_t> image(0x2000, 0x3C);
    std::memset(g_psx_ram + 0x10000, 0x3C, image.size());
    dirty_ram_register_text_image(0x10000, image.data(), 0x2000);
    overlay_watch_set_range(0x70000, 0x1000);
    psx_write_word(0x80070000, 1);
    overlay_page_gen[0x7FF] = 0xFFFFFFFF;
    overlay_page_gen[0x100] = 0xFFFFFFFF;
    const uint32_t sum = overlay_watch_pagegen_sum(0x70000, 0x1000);
    const uint32_t sum_all = overlay_watch_pagegen_sum(0, 0x200000);
    const uint64_t rev = dirty_ram_text_validation_revision();
    g_psx_ram[0x11004] = 0;  // the restored RAM differs from the image on page 0x11

    overlay_watch_invalidate_after_ram_restore();
    EXPECT_NE(overlay_watch_pagegen_sum(0x70000, 0x1000), sum);
    EXPECT_NE(overlay_watch_pagegen_sum(0, 0x200000), sum_all);
    EXPECT_EQ(overlay_page_gen[0x7FF], 0u) << "pages beyond the active RAM move too";
    EXPECT_EQ(overlay_page_gen[0x100], 0u);
    // Two wraps and the text guard's resync.
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 3);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 0x11);
}

TEST_F(OverlayWatch, BootClearsWatchesAndGenerations) {
    overlay_watch_set_range(0x20000, 0x1000);
    psx_write_word(0x80020000, 1);
    ASSERT_EQ(overlay_page_gen[0x20], 1u);
    dirty_ram_reset_for_boot();
    EXPECT_EQ(overlay_page_gen[0x20], 0u);
    psx_write_word(0x80020000, 2);
    EXPECT_EQ(overlay_page_gen[0x20], 0u);
}

}  // namespace
