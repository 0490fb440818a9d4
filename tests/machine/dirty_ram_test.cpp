/*
 * Checks how the emulator decides, page by page, whether guest RAM may run as native code or must
 * be interpreted. Guest stores and loader calls set bits in global page bitmaps, and the
 * native-code query reads those bits, compares RAM with a registered reference image where a page
 * is suspect, and records a mismatch as divergence. The counters for comparisons, blocked queries,
 * code generation and validation revision let the tests see whether work was done or skipped, not
 * just the answer. This state is global, so the fixtures boot memory and reload the cached
 * environment before a test and undo the layout and image registration after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/interp_evidence.h"
#include "machine/dispatch_tables.h"
#include "machine/dirty_ram.h"
#include "machine/memory.h"
#include "base/hash_crc32.h"
#include "support/machine_fixture.h"

using namespace cvx_test;

namespace {

// A physical address. The image covers the three pages 0x10, 0x11 and 0x12, so its marks are bits
// 16, 17 and 18 of bitmap word 0, which is why the tests read that word alone.
constexpr uint32_t kTextBase = 0x10000;
constexpr uint32_t kTextLen = 0x3000;

// One bit per 4 KiB page, 32 pages per word: 0x31000 is page 49, so word 1, bit 17. The address
// must be physical, since nothing is masked here and 0x80010000 would index word 0x4000.
bool page_set(const uint32_t* bm, uint32_t p) { return (bm[p >> 17] >> ((p >> 12) & 31)) & 1u; }

// A booted machine without a text image; restores the layout and switches it changes.
class DirtyRam : public ::testing::Test {
protected:
    // The variables are removed before the reload because the switches are cached there; a value
    // inherited from the shell would otherwise decide the answers.
    void SetUp() override {
        for (const char* v : kEnv) ::unsetenv(v);
        dirty_ram_env_reload();
        boot_memory();
    }
    // Runs before the fixture's members are destroyed, so the global image pointer is dropped
    // while the vector behind it still exists. The write span, text start and overlay floor are
    // plain globals and would otherwise leak into the next test.
    void TearDown() override {
        for (const char* v : kEnv) ::unsetenv(v);
        dirty_ram_env_reload();
        text_ref_image = nullptr;
        g_psx_text_write_lo = g_psx_text_write_hi = 0;
        g_text_image_lo = 0x10000;
        g_overlay_region_floor = 0x98000;
    }
    static constexpr const char* kEnv[] = {"PSX_FORCE_INTERP", "PSX_SHELLWIN_INTERP", "PSX_OVERLAY_REGION_FLOOR"};
};

// The same with a reference image over RAM [0x10000, 0x13000) that RAM holds byte for byte.
class TextGuard : public DirtyRam {
protected:
    // The base set-up comes first because the copy needs booted memory. The copy goes straight
    // into the RAM array and not through the bus, so the test starts with RAM equal to the image
    // and no page marked as modified.
    void SetUp() override {
        DirtyRam::SetUp();
        image.resize(kTextLen);
        // The i >> 8 term keeps 256-byte blocks apart: i * 7 alone repeats every 256 bytes, so
        // data shifted by a block or a page would still match. Offset 0x1100, for example, gives 0
        // + 0x11.
        for (uint32_t i = 0; i < kTextLen; ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
        std::memcpy(g_psx_ram + kTextBase, image.data(), kTextLen);
        dirty_ram_register_text_image(kTextBase, image.data(), kTextLen);
    }
    // Page CRCs of the reference image, as the translator would emit them.
    std::vector<uint32_t> page_crcs(uint32_t base, uint32_t len) const {
        std::vector<uint32_t> crcs;
        for (uint32_t pos = 0, a = base; pos < len;) {
            // The first chunk ends at the next page boundary of the address, not after 4096 bytes.
            // Base 0x10800 with length 0x1000 gives two chunks of 0x800, hence two CRCs. The data
            // is read from offset 0 of the image whatever the base is.
            const uint32_t chunk = std::min(len - pos, 4096u - (a & 0xFFFu));
            crcs.push_back(crc32_compute(image.data() + pos, chunk));
            pos += chunk;
            a += chunk;
        }
        return crcs;
    }
    // Registered by address and not copied: a bless writes into this vector, and a byte changed
    // here changes what RAM is compared with. It must not be resized once registered.
    std::vector<uint8_t> image;
};

// Dirtiness has several sources: position in the layout, a mark left by a store, and the mirrors
// of RAM. 0x80298000 folds onto 0x98000 and is dirty, 0x80210000 folds onto 0x10000 and is not,
// and the scratchpad and BIOS ROM addresses are no RAM at all.
TEST_F(DirtyRam, AddressRules) {
    struct Case {
        uint32_t addr;
        int dirty;
    };
    // Default layout: text from 0x10000, overlays from 0x98000, nothing written yet.
    for (const Case& c : {Case{0x80098000, 1}, Case{0x801FFFFC, 1}, Case{0x1F800000, 0}, Case{0xBFC00000, 0},
                          Case{0x80010000, 0}, Case{0x80097FFC, 0}, Case{0x80000100, 0}, Case{0x80210000, 0},
                          Case{0x80298000, 1}})
        EXPECT_EQ(dirty_ram_is_dirty(c.addr), c.dirty) << std::hex << c.addr;

    // Stores to the kernel area mark their page; the mirror sees the same page.
    psx_write_word(0x80001010, 5);
    // The store hit 0x1010, but the mark holds for the whole page up to 0x1FFF. 0xA0201000 reaches
    // the same page through another segment and the second 2 MiB mirror.
    EXPECT_EQ(dirty_ram_is_dirty(0x80001FFC), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0xA0201000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80002000), 0);

    // Below the text start counts as dirty.
    g_text_image_lo = 0x20000;
    EXPECT_EQ(dirty_ram_is_dirty(0x8001FFFC), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80020000), 0);
}

TEST_F(DirtyRam, ExecutableRangesAndBaseline) {
    const uint32_t gen = g_dirty_ram_code_gen;
    // 0x1001 bytes reach one byte into a second page, so 0x30000 and 0x31000 are marked and
    // 0x32000 is not.
    dirty_ram_mark_executable_range(0x30000, 0x1001);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "one generation per call";
    EXPECT_EQ(dirty_ram_is_dirty(0x30000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x31000), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x32000), 0);

    dirty_ram_mark_executable_range(0x40000, 0);
    dirty_ram_mark_executable_range(0x200000, 0x1000);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "empty and out-of-RAM ranges are ignored";
    // An end past the RAM is cut, not wrapped onto page 0.
    dirty_ram_mark_executable_range(0x1FF000, 0xFFFFFFFF);
    // In 32 bits 0x1FF000 + 0xFFFFFFFF wraps to 0x1FEFFF, below the start, so the end has to be
    // limited without relying on that sum.
    EXPECT_TRUE(page_set(dirty_ram_bitmap, 0x1FF000));
    EXPECT_FALSE(page_set(dirty_ram_bitmap, 0));

    // The baseline clear forgets the game image's pages only: [text start, floor).
    dirty_ram_mark_executable_range(0x8000, 0x98000);
    // The marks now span 0x8000 to 0xA0000 and the clear covers [0x12000, 0x98000), so the checks
    // below sit on both sides of both edges.
    g_text_image_lo = 0x12000;
    dirty_ram_clear_image_baseline();
    // The bitmap is read directly because dirty_ram_is_dirty answers 1 below the text start and
    // from the floor up whatever the bits say, which would hide a bit cleared by mistake.
    EXPECT_TRUE(page_set(dirty_ram_bitmap, 0x8000));
    EXPECT_TRUE(page_set(dirty_ram_bitmap, 0x11000));
    EXPECT_FALSE(page_set(dirty_ram_bitmap, 0x12000));
    EXPECT_FALSE(page_set(dirty_ram_bitmap, 0x97000));
    EXPECT_TRUE(page_set(dirty_ram_bitmap, 0x98000));

    g_overlay_region_floor = 0x10000;
    dirty_ram_mark_executable_range(0x12000, 1);
    dirty_ram_clear_image_baseline();
    EXPECT_TRUE(page_set(dirty_ram_bitmap, 0x12000)) << "no baseline without a floor above 0x10000";
}

TEST_F(DirtyRam, InterpretationSwitches) {
    struct Case {
        const char* force;
        const char* shellwin;
        // Expected dirtiness at five probes: the text start, the last word below 0x10000, 0x30000,
        // the last word before 0x5B000, and 0x5B000 itself.
        int text, kernel, shell, shell_end, past_shell;
    };
    // An unset variable, an empty string and "0" leave a switch off; "1" and "yes" turn it on.
    // Forcing covers the probes from 0x10000 up but not the kernel area, while the shell switch
    // reaches 0x5AFFC and stops before 0x5B000.
    const Case cases[] = {
        {nullptr, nullptr, 0, 0, 0, 0, 0}, {"1", nullptr, 1, 0, 1, 1, 1}, {"0", "", 0, 0, 0, 0, 0},
        {"yes", nullptr, 1, 0, 1, 1, 1},   {nullptr, "1", 0, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        c.force ? ::setenv("PSX_FORCE_INTERP", c.force, 1) : ::unsetenv("PSX_FORCE_INTERP");
        c.shellwin ? ::setenv("PSX_SHELLWIN_INTERP", c.shellwin, 1) : ::unsetenv("PSX_SHELLWIN_INTERP");
        dirty_ram_env_reload();
        const char* f = c.force ? c.force : "(unset)";
        EXPECT_EQ(dirty_ram_is_dirty(0x80010000), c.text) << f;
        EXPECT_EQ(dirty_ram_is_dirty(0x8000FFFC), c.kernel) << f;
        EXPECT_EQ(dirty_ram_is_dirty(0x80030000), c.shell) << f;
        EXPECT_EQ(dirty_ram_is_dirty(0x8005AFFC), c.shell_end) << f;
        EXPECT_EQ(dirty_ram_is_dirty(0x8005B000), c.past_shell) << f;
        // No image is registered in this fixture, so the native answer is simply the opposite of
        // dirty.
        EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 1 - c.text) << f;
    }
    // Read once and cached: a later change of the environment needs a reload.
    ::setenv("PSX_FORCE_INTERP", "1", 1);
    dirty_ram_env_reload();
    EXPECT_EQ(dirty_ram_is_dirty(0x80010000), 1);
    ::unsetenv("PSX_FORCE_INTERP");
    EXPECT_EQ(dirty_ram_is_dirty(0x80010000), 1);
}

TEST_F(DirtyRam, WithoutImageNativeOkIsTheInverseOfDirty) {
    psx_write_byte(0x80003000, 1);
    dirty_ram_mark_executable_range(0x40000, 4);
    // The list mixes the sources of dirtiness: a page marked by a store, one marked as executable,
    // overlay RAM from 0x98000, and unmarked neighbours of each kind.
    for (uint32_t a : {0x100u, 0x3000u, 0x4000u, 0x10000u, 0x40000u, 0x41000u, 0x98000u, 0x1FFFFCu})
        EXPECT_EQ(dirty_ram_text_native_ok(a), 1 - dirty_ram_is_dirty(a)) << std::hex << a;
    EXPECT_EQ(dirty_ram_text_image_registered(), 0);
    PsxGameCodeRange r{0x80010000, 16};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&r, 1), 0) << "range checks need an image";
}

TEST_F(DirtyRam, LayoutFromExecutableConfigAndEnvironment) {
    struct Case {
        uint32_t load, size;
        bool has_config;
        uint32_t config;
        const char* env;
        uint32_t lo, floor;
    };
    // Without an override the floor is the physical end of the executable: 0x10000 + 0x62800 =
    // 0x72800. A usable config value replaces that, and a usable environment value replaces both.
    // The text must parse to its last character, so "0xA0000zz" is dropped, and the prefix picks
    // the base: octal 01000000 is 0x40000.
    const Case cases[] = {
        {0x80010000, 0x62800, false, 0, nullptr, 0x10000, 0x72800},
        {0x80020000, 0x1000, false, 0, nullptr, 0x20000, 0x21000},
        {0x80010000, 0x62800, true, 0x100000, nullptr, 0x10000, 0x100000},
        {0x80010000, 0x62800, true, 0x8000, nullptr, 0x10000, 0x72800},    // no bit 16..28: ignored
        {0x80010000, 0x62800, true, 0x100000, "0xA0000", 0x10000, 0xA0000},  // environment last
        {0x80010000, 0x62800, false, 0, "01000000", 0x10000, 0x40000},       // octal
        {0x80010000, 0x62800, false, 0, "655360", 0x10000, 0xA0000},         // decimal
        {0x80010000, 0x62800, false, 0, "0xA0000zz", 0x10000, 0x72800},      // not a number
        {0x80010000, 0x62800, false, 0, "0x80000000", 0x10000, 0x72800},     // no bit 16..28
        {0x80000000, 0x8000, false, 0, nullptr, 0x10000, 0x98000},           // ends below 0x10000
    };
    for (const Case& c : cases) {
        // Both globals are put back for each case because the layout call may leave the floor as
        // it was. The last row expects 0x98000, which would otherwise be whatever the row before
        // it had set.
        g_text_image_lo = 0x10000;
        g_overlay_region_floor = 0x98000;
        c.env ? ::setenv("PSX_OVERLAY_REGION_FLOOR", c.env, 1) : ::unsetenv("PSX_OVERLAY_REGION_FLOOR");
        dirty_ram_env_reload();
        const uint64_t rev = dirty_ram_text_validation_revision();
        dirty_ram_configure_layout(c.load, c.size, c.has_config ? &c.config : nullptr);
        EXPECT_EQ(g_text_image_lo, c.lo) << std::hex << c.load << " " << (c.env ? c.env : "");
        EXPECT_EQ(g_overlay_region_floor, c.floor) << std::hex << c.load << " " << (c.env ? c.env : "");
        // The revision rises even when the layout comes out the same, as in the last row, where
        // both values equal the defaults.
        EXPECT_GT(dirty_ram_text_validation_revision(), rev);
    }
}

// Executables loaded one after another (a LoadExec chain): the span follows each, also back down
// to 0x80010000 after one that lay higher.
TEST_F(DirtyRam, LayoutFollowsEachExecutableOfAChain) {
    ::unsetenv("PSX_OVERLAY_REGION_FLOOR");
    dirty_ram_env_reload();
    // Unlike the cases above, the globals carry over from one step to the next. The floor need not
    // be page-aligned: 0x10000 + 0x800 gives 0x10800.
    const struct {
        uint32_t load, size, lo, floor;
    } chain[] = {
        {0x80030000, 0x8000, 0x30000, 0x38000},
        {0x80010000, 0x800, 0x10000, 0x10800},
        {0x80020000, 0x1000, 0x20000, 0x21000},
        {0x80000000, 0x8000, 0x10000, 0x21000},  // ends below 0x10000: the floor stays
    };
    for (const auto& c : chain) {
        dirty_ram_configure_layout(c.load, c.size, nullptr);
        EXPECT_EQ(g_text_image_lo, c.lo) << std::hex << c.load;
        EXPECT_EQ(g_overlay_region_floor, c.floor) << std::hex << c.load;
        // The text start must stay below the floor. If the start remained at 0x30000 from the
        // first executable while the second pulled the floor down to 0x10800, the span would be
        // inverted.
        EXPECT_LT(g_text_image_lo, g_overlay_region_floor) << std::hex << c.load;
    }
}

TEST_F(DirtyRam, BitmapWordsAndRestore) {
    // 2 MiB of RAM is 512 pages of 4 KiB, and 512 / 32 gives 16 words. The array itself has 64;
    // word 63 can still be read, and an index of 64 answers 0 instead of reading past the end.
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(64), 0u);
    dirty_ram_bitmap[63] = 0xFFFFFFFF;
    EXPECT_EQ(dirty_ram_get_bitmap_word(63), 0xFFFFFFFFu);

    std::vector<uint32_t> saved(64, 0xA5A5A5A5);
    const uint64_t rev = dirty_ram_text_validation_revision();
    const uint32_t gen = g_dirty_ram_code_gen;
    // Words beyond the active 16 are cleared and not just skipped: word 63 held all ones a moment
    // ago and reads 0 afterwards.
    dirty_ram_set_bitmap_words(saved.data(), 64);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0xA5A5A5A5u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0xA5A5A5A5u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u) << "only the active RAM's words are restored";
    EXPECT_EQ(dirty_ram_get_bitmap_word(63), 0u);

    // A short restore is still a full replacement. Word 2 held the pattern from the previous call
    // and becomes 0, since marks that were not supplied must not survive.
    dirty_ram_set_bitmap_words(saved.data(), 2);
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0xA5A5A5A5u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(2), 0u);
    // A null source counts as no words, whatever the count says, so the bitmap ends up empty.
    dirty_ram_set_bitmap_words(nullptr, 64);
    EXPECT_EQ(dirty_ram_get_bitmap(), 0u);
}

TEST_F(DirtyRam, DispatchEvidenceClearIsBounded) {
    auto fill = [] {
        std::fill(std::begin(g_dirty_ram_dispatch_pc_bitmap), std::end(g_dirty_ram_dispatch_pc_bitmap), ~0u);
        std::fill(std::begin(g_dirty_ram_dispatch_seg_bitmap), std::end(g_dirty_ram_dispatch_seg_bitmap), ~0u);
    };
    fill();
    // The arguments are a word index and a word count within a plane, not addresses. A start at
    // 0x10000 is already past the last index, 0xFFFF.
    dirty_ram_dispatch_evidence_clear(0x10000, 32);
    EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[3 * 0x10000 - 1], ~0u);
    // 0xFFF0 + 0x100 runs 0xF0 words past a plane. The segment bitmap holds three planes back to
    // back, so without the cut the clear would spill into the next plane, and past the array after
    // the third.
    dirty_ram_dispatch_evidence_clear(0xFFF0, 0x100);  // cut at the end of each plane
    for (uint32_t plane = 0; plane < 3; ++plane) {
        EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[plane * 0x10000 + 0xFFEF], ~0u) << plane;
        EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[plane * 0x10000 + 0xFFF0], 0u) << plane;
        EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[plane * 0x10000 + 0xFFFF], 0u) << plane;
    }
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0xFFEF], ~0u);
    EXPECT_EQ(g_dirty_ram_dispatch_pc_bitmap[0xFFFF], 0u);
}

TEST_F(TextGuard, ResetForBootKeepsRegistrationAndForeignPages) {
    std::vector<uint32_t> crcs = page_crcs(kTextBase, kTextLen);
    // One altered CRC makes page 0x12 foreign. That mark and the image registration must outlive
    // the reset, while the run-time marks set below must not.
    crcs[2] ^= 1;
    ASSERT_EQ(dirty_ram_text_note_source_image(image.data(), kTextBase, kTextLen, crcs.data(), 3, kTextBase, kTextLen,
                                               nullptr),
              1);
    psx_write_byte(0x80000010, 1);
    psx_write_byte(0x80010000, image[0] ^ 0xFF);
    text_diverged_bitmap[0] = 2;
    g_dirty_ram_exec_page_bitmap[0] = 1;
    g_dirty_ram_exec_pc_bitmap[100] = 1;
    // The last word of the third plane, so a reset that cleared a single plane would be noticed.
    g_dirty_ram_dispatch_seg_bitmap[0x2FFFF] = 1;
    const uint64_t rev = dirty_ram_text_validation_revision();
    const uint32_t gen = g_dirty_ram_code_gen;

    dirty_ram_reset_for_boot();
    EXPECT_EQ(dirty_ram_get_bitmap(), 0u);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[0], 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[100], 0u);
    EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[0x2FFFF], 0u);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);
    EXPECT_EQ(dirty_ram_text_foreign_pages(), 1u);
    EXPECT_TRUE(page_set(text_foreign_bitmap, 0x12000));
}

// A word, a half and a byte are stored on three different pages, so a stray bit would show which
// width set it.
TEST_F(TextGuard, StoresOfTheSameValueLeaveNoMark) {
    uint32_t w;
    std::memcpy(&w, image.data() + 0x10, 4);
    psx_write_word(0x80010010, w);
    // The half is built low byte first, the order in which guest RAM holds it.
    psx_write_half(0x80011010, static_cast<uint16_t>(image[0x1010] | (image[0x1011] << 8)));
    psx_write_byte(0x80012010, image[0x2010]);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    psx_write_byte(0x80012010, image[0x2010] ^ 1);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 0x12);
}

TEST_F(TextGuard, ChangedThenRestoredTextStaysNative) {
    const uint8_t orig = image[0x1100];
    psx_write_byte(0x80011100, orig ^ 0x5A);
    psx_write_byte(0x80011100, orig);
    // The mark comes from the first store, and putting the old byte back does not remove it. This
    // has to hold here, as an unmarked page would be answered without the comparison the test is
    // about.
    ASSERT_TRUE(page_set(text_modified_bitmap, 0x11000));
    const uint64_t cmp = dirty_ram_text_compare_calls();
    EXPECT_EQ(dirty_ram_text_native_ok(0x11100), 1);
    EXPECT_EQ(dirty_ram_text_compare_calls(), cmp + 1);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
    // Unmodified pages answer without comparing.
    EXPECT_EQ(dirty_ram_text_native_ok(0x10100), 1);
    EXPECT_EQ(dirty_ram_text_compare_calls(), cmp + 1);
}

TEST_F(TextGuard, DivergenceIsStickyUntilBless) {
    const uint8_t orig = image[0x1100];
    const uint8_t patched = orig ^ 0x5A;
    psx_write_byte(0x80011100, patched);
    // The query itself does the work: it compares, finds the changed byte, sets the page's
    // diverged bit and counts one blocked request. The store alone only marked the page as
    // modified.
    EXPECT_EQ(dirty_ram_text_native_ok(0x11100), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 1u);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 1u << 0x11);

    // A diverged page is not compared again, even after the bytes are put back.
    const uint64_t cmp = dirty_ram_text_compare_calls();
    psx_write_byte(0x80011100, orig);
    // Another address on the same page is refused too, because divergence is kept per page. The
    // blocked counter rises per refused query, while the page counter stays at one page.
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0);
    EXPECT_EQ(dirty_ram_text_compare_calls(), cmp);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);

    // Blessing the bytes already in the image changes nothing.
    const uint64_t rev = dirty_ram_text_validation_revision();
    // A bless copies bytes into the reference image. These are equal to what is there, so no
    // revision is spent and the diverged bit stays, although RAM matches the image again.
    dirty_ram_text_bless(0x11100, &orig, 1);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11100), 0);

    // Blessing the patch accepts it: the page is compared again and matches.
    psx_write_byte(0x80011100, patched);
    dirty_ram_text_bless(0x11100, &patched, 1);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 1);
    EXPECT_EQ(image[0x1100], patched);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
    // The modified bit has to stay so that the next query compares the page instead of taking it
    // as untouched.
    EXPECT_TRUE(page_set(text_modified_bitmap, 0x11000)) << "bless leaves modified bits";
    EXPECT_EQ(dirty_ram_text_native_ok(0x11100), 1);
}

TEST_F(TextGuard, BlessIsCutToTheImage) {
    std::vector<uint8_t> bytes(0x40, 0xEE);
    // Straddles the image start: only [lo, lo + 0x20) lands, from the matching offset.
    bytes[0x20] = 0x11;
    const uint64_t rev = dirty_ram_text_validation_revision();
    // The first 0x20 bytes lie below the image and are dropped, so bytes[0x20] lands in image[0]
    // and bytes[0x3F] in image[0x1F]. image[0x20] keeps its pattern value, 0x20 * 7 = 0xE0.
    dirty_ram_text_bless(kTextBase - 0x20, bytes.data(), 0x40);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 1);
    EXPECT_EQ(image[0], 0x11);
    EXPECT_EQ(image[0x1F], 0xEE);
    EXPECT_NE(image[0x20], 0xEE);
    // Straddles the end.
    dirty_ram_text_bless(kTextBase + kTextLen - 4, bytes.data(), 0x40);
    EXPECT_EQ(image[kTextLen - 1], 0xEE);
    // Wholly outside, empty or null: nothing.
    const uint64_t rev2 = dirty_ram_text_validation_revision();
    dirty_ram_text_bless(kTextBase + kTextLen, bytes.data(), 0x40);
    // As a 32-bit sum this end wraps to 0x30, so a check of the end alone could take the range for
    // a low one.
    dirty_ram_text_bless(0xFFFFFFF0, bytes.data(), 0x40);
    dirty_ram_text_bless(kTextBase, bytes.data(), 0);
    dirty_ram_text_bless(kTextBase, nullptr, 4);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev2);
}

TEST_F(TextGuard, DirtyPagesInsideTheImageAreCompared) {
    // A page marked dirty by a loader is compared, and passes while its bytes match.
    const uint64_t cmp = dirty_ram_text_compare_calls();
    dirty_ram_mark_executable_range(0x12000, 4);
    // With an image registered, dirty no longer means refused: the mark only asks for a
    // comparison, and the bytes decide.
    EXPECT_EQ(dirty_ram_is_dirty(0x12000), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x12000), 1);
    EXPECT_EQ(dirty_ram_text_compare_calls(), cmp + 1);
    // Bytes changed behind the bus's back (as a loader or DMA would) are caught there.
    g_psx_ram[0x12080] ^= 0xFF;
    // No store mark exists for this change. It is found because the page is still marked dirty
    // from the loader call, and 0x12080 lies within 256 bytes of the queried address.
    EXPECT_EQ(dirty_ram_text_native_ok(0x12000), 0);
    // The comparison covers at most 256 bytes from the address, and no more than the image.
    g_psx_ram[0x12080] ^= 0xFF;
    dirty_ram_text_bless(0x12000, g_psx_ram + 0x12000, 1);  // identical: no change
    EXPECT_EQ(dirty_ram_text_native_ok(0x12000), 0) << "still diverged";
    image[0x2FFF] ^= 0xFF;  // only the last byte differs now
    // The diverged bit is cleared by hand, since a diverged page is refused before its bytes are
    // looked at.
    text_diverged_bitmap[0] = 0;
    EXPECT_EQ(dirty_ram_text_native_ok(0x12E00), 1) << "0x12FFF is beyond 256 bytes";
    // The window from 0x12FF0 would reach 0x130F0 but is cut at the image end, 0x13000. It still
    // includes the differing byte at 0x12FFF, while the window from 0x12E00 stops at 0x12F00.
    EXPECT_EQ(dirty_ram_text_native_ok(0x12FF0), 0);
}

TEST_F(TextGuard, RangeChecks) {
    // The one changed byte, at 0x11234, decides the cases below: the range from 0x11200 with
    // length 0x30 ends at 0x11230, four bytes short of it.
    psx_write_byte(0x80011234, image[0x1234] ^ 0x0F);
    struct Case {
        PsxGameCodeRange r;
        int ok;
        bool blocked;
    };
    const Case cases[] = {
        {{0x80010000, 0x100}, 1, false},   // clean
        {{0x00010000, 0x3000}, 0, true},   // covers the changed byte
        {{0x80011200, 0x30}, 1, false},    // modified page, but these bytes match
        {{0x80010000, 0}, 0, true},        // zero length
        {{0x8000FFFC, 8}, 0, true},        // starts below the image
        {{0x80013000, 4}, 0, true},        // starts at its end
        {{0x80012FFC, 8}, 0, true},        // runs past its end
        {{0x80012FFC, 4}, 1, false},       // ends exactly at its end
    };
    for (const Case& c : cases) {
        const uint64_t blocked = dirty_ram_text_native_blocked();
        EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(&c.r, 1, c.r.addr), c.ok) << std::hex << c.r.addr;
        EXPECT_EQ(dirty_ram_text_native_blocked(), blocked + (c.blocked ? 1 : 0)) << std::hex << c.r.addr;
    }
    // The failing range is recorded, and the page is not marked diverged by range checks.
    uint64_t mism = 0;
    uint32_t rec[5] = {};
    dirty_ram_text_exact_mismatch_stats(&mism, rec);
    // Five cases were refused, but one alone failed on its bytes; the other four broke a rule on
    // length or bounds and are not counted as mismatches.
    EXPECT_EQ(mism, 1u);
    // The record holds the start and length of the range, the address of the first differing byte,
    // then the RAM byte and the image byte there.
    EXPECT_EQ(rec[0], 0x10000u);
    EXPECT_EQ(rec[1], 0x3000u);
    EXPECT_EQ(rec[2], 0x11234u);
    EXPECT_EQ(rec[3], static_cast<uint32_t>(image[0x1234] ^ 0x0F));
    EXPECT_EQ(rec[4], static_cast<uint32_t>(image[0x1234]));
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
    dirty_ram_text_exact_mismatch_stats(nullptr, nullptr);

    // Every range must pass; the form without a PC agrees.
    const PsxGameCodeRange two[] = {{0x80010000, 0x10}, {0x80011230, 0x10}};
    // The first range passes on its own. The second covers 0x11230 to 0x1123F and so the changed
    // byte, which fails the pair.
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(two, 2), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(two, 1), 1);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);
    // An empty list is refused, not passed for want of a failing range.
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(two, 0), 0);

    ::setenv("PSX_FORCE_INTERP", "1", 1);
    dirty_ram_env_reload();
    // Forced interpretation wins even over a range whose bytes match.
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(two, 1), 0);
}

TEST_F(TextGuard, RangesReachingDirtyRamAreCompared) {
    // The overlay floor inside the image: a range that reaches it is compared although no
    // store marked it.
    g_overlay_region_floor = 0x12F00;
    g_psx_ram[0x12F80] ^= 1;
    // The first range ends exactly at the floor, 0x12F00, and is accepted without a comparison.
    // The second runs on to 0x13000, so it is compared and the byte at 0x12F80 is found.
    const PsxGameCodeRange below{0x80012E00, 0x100}, across{0x80012E00, 0x200};
    const uint64_t cmp = dirty_ram_text_compare_calls();
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&below, 1), 1);
    EXPECT_EQ(dirty_ram_text_compare_calls(), cmp);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&across, 1), 0);
    EXPECT_EQ(dirty_ram_text_compare_calls(), cmp + 1);
}

TEST_F(TextGuard, SourcePageMismatch) {
    const std::vector<uint32_t> crcs = page_crcs(kTextBase, 0x2800);  // 3 chunks, last partial
    struct Case {
        const char* what;
        uint32_t base, length;
        int flip;  // offset of a byte changed in the loaded copy, -1 none
        int pages;
        uint32_t first;
    };
    // The CRCs decide how much must be there: extra loaded bytes do not matter, but a page whose
    // chunk is incomplete counts as a mismatch. With length 0x1800, page 0x10 is whole, 0x11 is
    // cut and 0x12 is absent, so two pages count from 0x11000.
    const Case cases[] = {
        {"identical", kTextBase, 0x2800, -1, 0, 0},
        {"longer loaded text", kTextBase, 0x3000, -1, 0, 0},
        {"one byte in page 2", kTextBase, 0x2800, 0x2010, 1, 0x12000},
        {"shorter by one byte", kTextBase, 0x27FF, -1, 1, 0x12000},
        {"ends in page 1", kTextBase, 0x1800, -1, 2, 0x11000},
        {"loaded elsewhere", 0x10800, 0x2000, -1, 3, 0x10000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> loaded(image.begin(), image.begin() + c.length);
        if (c.flip >= 0) loaded[c.flip] ^= 0x80;
        uint32_t bitmap[64] = {};
        // A value no case expects, which proves that the first address is written as 0 even when
        // nothing mismatches.
        uint32_t first = 0xDEAD;
        EXPECT_EQ(psx_text_source_mismatch(loaded.data(), c.base, c.length, crcs.data(), 3, kTextBase, 0x2800, bitmap,
                                           64, &first),
                  c.pages)
            << c.what;
        EXPECT_EQ(first, c.first) << c.what;
    }

    // An unaligned base walks page-aligned chunks: the first chunk is the rest of its page.
    const uint32_t ub = 0x10800;
    const std::vector<uint32_t> ucrcs = page_crcs(ub, 0x1000);  // 0x800 + 0x800
    std::vector<uint8_t> loaded(image.begin(), image.begin() + 0x1000);
    // Offset 0x900 is address 0x11100. The first chunk ends at offset 0x800, so the change belongs
    // to the second one, page 0x11.
    loaded[0x900] ^= 1;
    uint32_t bitmap[64] = {};
    uint32_t first = 0;
    EXPECT_EQ(psx_text_source_mismatch(loaded.data(), ub, 0x1000, ucrcs.data(), 2, ub, 0x1000, bitmap, 64, &first), 1);
    EXPECT_EQ(first, 0x11000u);
    // Pages already marked are not counted again; pages beyond the given words are not marked.
    EXPECT_EQ(psx_text_source_mismatch(loaded.data(), ub, 0x1000, ucrcs.data(), 2, ub, 0x1000, bitmap, 64, &first), 0);
    // The first address refers to newly marked pages, so it is 0 when the sole mismatch was
    // already in the bitmap.
    EXPECT_EQ(first, 0u);
    uint32_t one_word[1] = {};
    EXPECT_EQ(psx_text_source_mismatch(loaded.data(), 0x1F000, 0x2000, ucrcs.data(), 2, ub, 0x1000, one_word, 1,
                                       nullptr),
              1)
        << "page 0x20 lies in word 1";
    // Missing inputs answer 0.
    EXPECT_EQ(psx_text_source_mismatch(nullptr, ub, 1, ucrcs.data(), 2, ub, 1, bitmap, 64, &first), 0);
    EXPECT_EQ(psx_text_source_mismatch(loaded.data(), ub, 1, nullptr, 2, ub, 1, bitmap, 64, &first), 0);
    EXPECT_EQ(psx_text_source_mismatch(loaded.data(), ub, 1, ucrcs.data(), 0, ub, 1, bitmap, 64, &first), 0);
    EXPECT_EQ(psx_text_source_mismatch(loaded.data(), ub, 1, ucrcs.data(), 2, ub, 0, bitmap, 64, &first), 0);
    EXPECT_EQ(psx_text_source_mismatch(loaded.data(), ub, 1, ucrcs.data(), 2, ub, 1, nullptr, 64, &first), 0);
}

TEST_F(TextGuard, ForeignPagesBlockNativeCode) {
    std::vector<uint32_t> crcs = page_crcs(kTextBase, kTextLen);
    // RAM still equals the image byte for byte; just the CRC differs. A comparison would pass, so
    // the refusals below come from the foreign mark.
    crcs[1] ^= 1;
    uint32_t first = 0;
    EXPECT_EQ(dirty_ram_text_note_source_image(image.data(), kTextBase, kTextLen, crcs.data(), 3, kTextBase, kTextLen,
                                               &first),
              1);
    EXPECT_EQ(first, 0x11000u);
    EXPECT_EQ(dirty_ram_text_foreign_pages(), 1u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 1);
    // Starts on the good page 0x10 and ends at 0x11100, so it touches the foreign page and is
    // refused whole.
    const PsxGameCodeRange r{0x80010F00, 0x200};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(&r, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);

    // A base beyond RAM clears the foreign pages.
    EXPECT_EQ(dirty_ram_text_note_source_image(image.data(), 0x200000, kTextLen, crcs.data(), 3, kTextBase, kTextLen,
                                               &first),
              0);
    EXPECT_EQ(dirty_ram_text_foreign_pages(), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1);

    // Registration clears them too.
    dirty_ram_text_note_source_image(image.data(), kTextBase, kTextLen, crcs.data(), 3, kTextBase, kTextLen, nullptr);
    dirty_ram_register_text_image(kTextBase, image.data(), kTextLen);
    EXPECT_EQ(dirty_ram_text_foreign_pages(), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1);
}

TEST_F(TextGuard, RegistrationRules) {
    uint32_t lo = 0, hi = 0;
    EXPECT_EQ(dirty_ram_text_image_range(&lo, &hi), 1);
    EXPECT_EQ(lo, kTextBase);
    EXPECT_EQ(hi, kTextBase + kTextLen);
    EXPECT_EQ(dirty_ram_text_image_range(nullptr, nullptr), 1);

    psx_write_byte(0x80011100, image[0x1100] ^ 1);
    // Called for its effects: it sets the diverged bit and the blocked counter, which the later
    // registration has to reset.
    dirty_ram_text_native_ok(0x11100);
    ASSERT_EQ(dirty_ram_text_native_blocked(), 1u);
    const uint64_t cmp = dirty_ram_text_compare_calls();

    // Ignored: null image, zero length, base beyond RAM.
    std::vector<uint8_t> other(0x10, 0);
    const uint64_t rev = dirty_ram_text_validation_revision();
    dirty_ram_register_text_image(0x20000, nullptr, 0x10);
    dirty_ram_register_text_image(0x20000, other.data(), 0);
    dirty_ram_register_text_image(0x200000, other.data(), 0x10);
    // Ignored calls leave the earlier registration in force, with its revision and write span
    // untouched.
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev);
    EXPECT_EQ(g_psx_text_write_lo, kTextBase);

    // A new image near the end of RAM is cut to it, and every mark and counter but the
    // comparisons starts over.
    std::vector<uint8_t> big(0x3000, 0);
    dirty_ram_register_text_image(0x1FE000, big.data(), 0x3000);
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 1);
    // 0x1FE000 + 0x3000 would be 0x201000, one page past the end of RAM.
    EXPECT_EQ(g_psx_text_write_hi, 0x200000u);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 0u);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
    EXPECT_EQ(dirty_ram_text_compare_calls(), cmp);
    // The page past the cut end is never read.
    dirty_ram_mark_executable_range(0x1FF000, 0x1000);
    // The mark forces a comparison, and its 256-byte window ends exactly at 0x200000.
    EXPECT_EQ(dirty_ram_text_native_ok(0x1FFF00), 1);
}

TEST_F(TextGuard, ResyncAfterRestoreRederivesModifiedPages) {
    psx_write_byte(0x80010010, image[0x10] ^ 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10010), 0);
    ASSERT_EQ(dirty_ram_text_diverged_pages(), 1u);
    // The restored RAM: page 0 matches again, page 2 changed at its last byte.
    g_psx_ram[0x10010] = image[0x10];
    g_psx_ram[0x12FFF] ^= 1;
    const uint64_t rev = dirty_ram_text_validation_revision();
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(dirty_ram_text_validation_revision(), rev + 1);
    // The modified bits are rebuilt from the bytes: page 0x10 loses its mark and page 0x12 gains
    // one. Whole pages are compared here, since the difference sits in the very last byte.
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 0x12);
    // Page 0x12 differs but is not diverged yet; that bit is set when a native query finds the
    // mismatch, as the last one here does with its window from 0x12F00 to 0x12FFF.
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10010), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x12F00), 0);
}

}  // namespace
