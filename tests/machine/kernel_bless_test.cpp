#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/bios_registry.h"
#include "machine/kernel_bless.h"
#include "machine/kernel_patch_ranges.h"
#include "machine/memory.h"
#include "support/machine_fixture.h"

using namespace cvx_test;

namespace {

// The built-in backend's window and patch ranges, with a few body rows of our own (the
// built-in table comes with the translated BIOS).
const PsxBiosPatchRange kRanges[] = {{0x27B4, 0x27E4}, {0x281C, 0x282C}, {0x357C, 0x358C}};
const PsxBiosKernelBody kRows[] = {
    {0x540, 0x540, 0x6F8}, {0x548, 0x540, 0x6F8}, {0x2700, 0x2700, 0x2900}, {0x3500, 0x3500, 0x3600}};

PsxBiosImage s_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "", "KBTEST", 1};
PsxBiosBackend s_backend = {&s_image, nullptr, nullptr, kRows, 4, kRanges, 3, "", "KBTEST"};

constexpr const char* kEnv[] = {"PSX_KERNEL_BLESS", "PSX_KERNEL_PATCH_RANGES", "PSX_KERNEL_BLESS_PARANOID"};

class KernelBless : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kEnv) ::unsetenv(v);
        // The counters are process-wide totals; each test counts from zero.
        kbless_native_hits = kbless_verifies = kbless_invalidations = kbless_patch_skips = kbless_mismatches = 0;
        boot_memory(0x1234);
        copy_kernel();
        ASSERT_EQ(psx_bios_activate(&s_backend), 1);
    }
    void TearDown() override {
        for (const char* v : kEnv) ::unsetenv(v);
        psx_kernel_bless_reset_for_boot();
    }
    // What the BIOS does at boot: the ROM's kernel bytes into low RAM.
    static void copy_kernel() {
        std::memcpy(g_psx_ram + s_image.kbless_ram_lo, memory_get_bios_ptr() + s_image.kbless_rom_off,
                    s_image.kbless_ram_hi - s_image.kbless_ram_lo);
    }
    static std::vector<uint64_t> stats() {
        std::vector<uint64_t> s(8);
        psx_kernel_bless_stats(s.data());
        return s;
    }
};

TEST_F(KernelBless, CleanKernelIsDispatchableAndVerdictsAreCached) {
    EXPECT_EQ(psx_kernel_bless_state(), -1);
    for (const auto& r : kRows) EXPECT_EQ(psx_kernel_bless_dispatchable(r.entry), 1) << std::hex << r.entry;
    EXPECT_EQ(psx_kernel_bless_state(), 1);
    auto s = stats();
    EXPECT_EQ(s[0], 4u);
    EXPECT_EQ(s[1], 4u);  // clean
    EXPECT_EQ(s[4], 4u);  // verifies
    EXPECT_EQ(s[6], 3u);  // patch ranges in force
    EXPECT_EQ(s[7], 3u);  // 0x2700 row skips two ranges, 0x3500 row one
    // Second round answers from the verdicts.
    for (const auto& r : kRows) EXPECT_EQ(psx_kernel_bless_dispatchable(r.entry), 1);
    EXPECT_EQ(stats()[4], 4u);
    EXPECT_EQ(stats()[3], 8u);
    // Inside the window without a row, and outside the window: 0 and no comparison.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4BA0), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x4FC), 0);
    EXPECT_EQ(stats()[4], 4u);
}

TEST_F(KernelBless, GuestStoreIntoBodyForgetsAndRecompares) {
    for (const auto& r : kRows) ASSERT_EQ(psx_kernel_bless_dispatchable(r.entry), 1);
    const uint8_t old = g_psx_ram[0x560];
    psx_write_byte(0x80000560u, static_cast<uint8_t>(old ^ 0xFF));
    EXPECT_EQ(stats()[5], 2u);  // both rows of that body
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x548), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(kbless_mismatches, 2u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x2700), 1);  // other bodies keep their verdict
    // Writing the original byte back: forgotten again, and clean after the comparison.
    psx_write_byte(0x80000560u, old);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
}

TEST_F(KernelBless, StoreIntoPatchRangeForgetsButStaysClean) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x2700), 1);
    psx_write_word(0x800027C0u, 0xDEADBEEFu);
    EXPECT_EQ(stats()[5], 1u);
    const uint64_t verifies = stats()[4];
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x2700), 1);
    EXPECT_EQ(stats()[4], verifies + 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x27E4), 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x27E0), 0);
}

TEST_F(KernelBless, PatchRangesSwitchedOffCompareEveryByte) {
    ::setenv("PSX_KERNEL_PATCH_RANGES", "0", 1);
    psx_write_word(0x800027C0u, 0xDEADBEEFu);  // the BIOS patching its own kernel
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x2700), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    EXPECT_EQ(stats()[6], 0u);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x27E4), 0);
}

TEST_F(KernelBless, RangeNoticeForgetsEveryVerdict) {
    for (const auto& r : kRows) ASSERT_EQ(psx_kernel_bless_dispatchable(r.entry), 1);
    psx_kernel_bless_note_range(0x4BA0, 0x100);  // ends after the window: no effect
    psx_kernel_bless_note_range(0x100, 0x400);   // ends at the window start: no effect
    psx_kernel_bless_note_range(0xFFFFFF00u, 0x200);  // wraps: saturates, above the window
    EXPECT_EQ(stats()[5], 0u);
    psx_kernel_bless_note_range(0, g_psx_ram_size);
    EXPECT_EQ(stats()[5], 4u);
    EXPECT_EQ(stats()[1], 0u);
    for (const auto& r : kRows) EXPECT_EQ(psx_kernel_bless_dispatchable(r.entry), 1);
    EXPECT_EQ(stats()[4], 8u);
    psx_kernel_bless_resync_after_restore();
    EXPECT_EQ(stats()[1], 0u);
    EXPECT_EQ(stats()[5], 4u);  // not counted
}

TEST_F(KernelBless, SwitchesAndOversizedTableTurnTheBlessOff) {
    ::setenv("PSX_KERNEL_BLESS", "0", 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(psx_kernel_bless_state(), 0);
    ::unsetenv("PSX_KERNEL_BLESS");
    psx_kernel_bless_reset_for_boot();

    std::vector<PsxBiosKernelBody> many(4097, PsxBiosKernelBody{0x540, 0x540, 0x6F8});
    for (uint32_t i = 0; i < many.size(); ++i) many[i].entry = 0x540 + 4 * i;
    PsxBiosBackend big = s_backend;
    big.kernel_bodies = many.data();
    big.kernel_body_count = static_cast<uint32_t>(many.size());
    ASSERT_EQ(psx_bios_activate(&big), 1);
    uint32_t count = 0, max = 0;
    EXPECT_EQ(psx_kernel_bless_table_fits(&count, &max), 0);
    EXPECT_EQ(count, 4097u);
    EXPECT_EQ(max, 4096u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(psx_kernel_bless_state(), 0);
    kbless_note_write(0x540);  // must not touch verdicts past the table
    psx_bios_activate(&s_backend);
}

TEST_F(KernelBless, ParanoidModeCatchesStaleVerdicts) {
    ::setenv("PSX_KERNEL_BLESS_PARANOID", "1", 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    // A write the bus never saw (no forgetting): the clean verdict is stale.
    g_psx_ram[0x600] ^= 0xFF;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    g_psx_ram[0x600] ^= 0xFF;
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);  // mismatch stays, though equal again
    std::vector<uint64_t> p(5);
    psx_kernel_bless_paranoid_stats(p.data());
    EXPECT_EQ(p[0], 1u);
    EXPECT_EQ(p[1], 3u);
    EXPECT_EQ(p[2], 3u * (0x6F8 - 0x540));
    EXPECT_EQ(p[3], 1u);
    EXPECT_EQ(p[4], 1u);
}

TEST(KernelBlessDeath, WindowBeyondTheRomStops) {
    boot_memory();
    static PsxBiosImage bad = {0x500, 0x700, 0x7FF00, 0, 0, 0x80000, 0, 0, "", "BAD", 1};
    static PsxBiosBackend backend = {&bad, nullptr, nullptr, kRows, 1, nullptr, 0, "", "BAD"};
    ASSERT_EQ(psx_bios_activate(&backend), 1);
    EXPECT_EXIT(psx_kernel_bless_dispatchable(0x540), ::testing::ExitedWithCode(1),
                "FATAL: psx_bios_image kbless window \\[0x7FF00,\\+0x200\\) exceeds the 524288-byte ROM");
}

TEST(KernelPatchCmp, TableOfWalks) {
    uint8_t ram[0x100], rom[0x200];
    const PsxBiosPatchRange r[] = {{0x20, 0x30}, {0x50, 0x60}};
    struct Case {
        uint32_t diff_at, begin, end;
        int want;
        uint64_t skips;
    } cases[] = {
        {0xFFFF, 0x00, 0x100, 0, 2}, {0x25, 0x00, 0x100, 0, 2}, {0x10, 0x00, 0x100, 1, 0},
        {0x30, 0x00, 0x100, 1, 1},   {0x55, 0x28, 0x58, 0, 2},  {0x70, 0x00, 0x60, 0, 2},
        {0x70, 0x60, 0x60, 0, 0},    {0x5F, 0x00, 0x55, 0, 2},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 0x100; ++i) ram[i] = rom[0x80 + i] = static_cast<uint8_t>(i * 7);
        if (c.diff_at < 0x100) ram[c.diff_at] ^= 1;
        uint64_t skips = 0;
        EXPECT_EQ(psx_kernel_patch_cmp(r, 2, ram, rom, 0, 0x80, c.begin, c.end, &skips), c.want)
            << std::hex << c.diff_at << " " << c.begin;
        EXPECT_EQ(skips, c.skips) << std::hex << c.diff_at;
    }
    EXPECT_EQ(psx_kernel_patch_ends_at(r, 2, 0x60), 1);
    EXPECT_EQ(psx_kernel_patch_ends_at(r, 2, 0x50), 0);
}

}  // namespace
