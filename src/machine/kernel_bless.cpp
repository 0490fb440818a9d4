// Kernel bless. Verdicts are computed lazily per body-table row and forgotten when a store or a
// restore touches the kernel, so a settled dispatch costs one binary search and one byte read.
#include "machine/kernel_bless.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/bios_registry.h"
#include "machine/kernel_patch_ranges.h"
#include "machine/memory.h"
#include "platform/env.h"

extern "C" {
int32_t kbless_enabled = -1;
uint8_t kbless_state[PSX_KBLESS_MAX_ROWS];
int32_t kbless_paranoid = 0;
uint64_t kbless_native_hits = 0;
uint64_t kbless_verifies = 0;
uint64_t kbless_mismatches = 0;
uint64_t kbless_invalidations = 0;
uint64_t kbless_patch_skips = 0;
uint64_t kbless_paranoid_checks = 0;
uint64_t kbless_paranoid_bytes = 0;
uint64_t kbless_paranoid_stale_clean = 0;
uint64_t kbless_paranoid_stale_mismatch = 0;
}

namespace {

constexpr uint32_t kRomBytes = 0x80000u;

// Copy of the BIOS image's window and patch ranges, filled by settle(); while the span is 0, every
// address tests as outside the window.
uint32_t s_kb_lo = 0;
uint32_t s_kb_span = 0;
uint32_t s_kb_rom_off = 0;
const PsxBiosPatchRange* s_kb_pr = nullptr;
uint32_t s_kb_pr_n = 0;
uint32_t s_paranoid_reports = 0;
// Rows with a verdict: a store into the kernel while none has one costs no table walk.
uint32_t s_verdicts_set = 0;


// A verdict is stored under its table row's index, so a longer table would run past kbless_state;
// settle() turns the feature off in that case.
bool table_fits() { return psx_bios_kernel_body_count <= PSX_KBLESS_MAX_ROWS; }

// Runs at the first dispatch query after start or a boot reset; the environment and the image are
// not read again until the next reset.
void settle() {
    kbless_enabled = cvx::platform::env_flag_on_unless_zero("PSX_KERNEL_BLESS") ? 1 : 0;
    if (!table_fits()) kbless_enabled = 0;
    s_kb_lo = psx_bios_image.kbless_ram_lo;
    s_kb_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_kb_rom_off = psx_bios_image.kbless_rom_off;
    s_kb_pr = psx_bios_kernel_patch_ranges;
    s_kb_pr_n = psx_bios_kernel_patch_ranges ? psx_bios_kernel_patch_range_count : 0u;
    // With the ranges off, their bytes are compared like any others, so a body rewritten there at
    // run time becomes a mismatch.
    if (!cvx::platform::env_flag_on_unless_zero("PSX_KERNEL_PATCH_RANGES")) s_kb_pr_n = 0;
    kbless_paranoid = cvx::platform::env_flag_on_if_one("PSX_KERNEL_BLESS_PARANOID") ? 1 : 0;
    if (kbless_paranoid)
        std::fprintf(stderr,
                     "corvantix: kernel-bless paranoid mode ON (diagnostic: every kernel dispatch re-compares its body)\n");
    // An image without a kernel window switches the feature off, whatever the environment asked
    // for.
    if (s_kb_span == 0) {
        kbless_enabled = 0;
        return;
    }
    // Checked in 64 bits: an offset near the top of the address space must not wrap into range.
    if (static_cast<uint64_t>(s_kb_rom_off) + s_kb_span > kRomBytes) {
        std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_kb_rom_off,
                     s_kb_span, kRomBytes);
        std::exit(1);
    }
}

// 0 equal, 1 different. Without RAM or ROM nothing can be shown equal.
int compare_body(const PsxBiosKernelBody& row, uint64_t* skips) {
    const uint8_t* ram = g_psx_ram;
    const uint8_t* rom = memory_get_bios_ptr();
    if (!ram || !rom) return 1;
    // A row reaching outside the window has no ROM counterpart.
    if (row.body_begin < s_kb_lo || row.body_end > s_kb_lo + s_kb_span) return row.body_begin < row.body_end;
    return psx_kernel_patch_cmp(s_kb_pr, s_kb_pr_n, ram, rom, s_kb_lo, s_kb_rom_off, row.body_begin, row.body_end,
                                skips);
}

// Binary search, so the rows must be sorted ascending by entry. Only an exact entry matches: an
// address inside a body answers -1. The index also selects the row's verdict in kbless_state.
int find_row(uint32_t key) {
    const PsxBiosKernelBody* rows = psx_bios_kernel_bodies;
    if (!rows) return -1;
    uint32_t lo = 0, hi = psx_bios_kernel_body_count;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2u;
        if (rows[mid].entry == key) return static_cast<int>(mid);
        if (rows[mid].entry < key) lo = mid + 1u;
        else hi = mid;
    }
    return -1;
}

// Keeps the statistics loop inside kbless_state when the table is longer than the maximum.
uint32_t rows_in_use() {
    return psx_bios_kernel_body_count < PSX_KBLESS_MAX_ROWS ? psx_bios_kernel_body_count : PSX_KBLESS_MAX_ROWS;
}

// Clears the whole array and answers how many rows held a verdict, which a caller may add to the
// invalidation count.
uint64_t forget_all() {
    uint64_t n = 0;
    for (uint32_t i = 0; i < PSX_KBLESS_MAX_ROWS; ++i)
        if (kbless_state[i]) {
            kbless_state[i] = 0;
            ++n;
        }
    s_verdicts_set = 0;
    return n;
}

}  // namespace

extern "C" {

void psx_kernel_bless_reset_for_boot(void) {
    s_kb_lo = s_kb_span = s_kb_rom_off = 0;
    s_kb_pr = nullptr;
    s_kb_pr_n = 0;
    kbless_paranoid = 0;
    std::memset(kbless_state, 0, sizeof kbless_state);
    s_verdicts_set = 0;
    // Makes the next query settle again. Until then stores and range notes return early, which
    // loses nothing because no verdict is left to forget.
    kbless_enabled = -1;
}

int psx_kernel_bless_dispatchable(uint32_t key) {
    if (kbless_enabled < 0) settle();
    if (kbless_enabled <= 0) return 0;
    // One unsigned compare covers both ends: with a window starting at 0x500, key 0x4FC gives
    // 0xFFFFFFFC, far above the span.
    if (key - s_kb_lo >= s_kb_span) return 0;
    const int idx = find_row(key);
    if (idx < 0) return 0;
    const PsxBiosKernelBody& row = psx_bios_kernel_bodies[idx];
    uint8_t& verdict = kbless_state[idx];
    // Paranoid mode also comes through here for a row without a verdict; only rows that already
    // have one reach the repeated compare below.
    if (!kbless_paranoid || verdict == 0) {
        if (verdict == 1) {
            ++kbless_native_hits;
            return 1;
        }
        if (verdict == 2) return 0;
        ++kbless_verifies;
        // Counted before the compare because either outcome leaves a nonzero verdict, which
        // kbless_note_write must be able to find.
        ++s_verdicts_set;
        if (compare_body(row, &kbless_patch_skips)) {
            verdict = 2;
            ++kbless_mismatches;
            return 0;
        }
        verdict = 1;
        ++kbless_native_hits;
        return 1;
    }
    // A separate counter keeps the repeated compares out of kbless_patch_skips.
    uint64_t private_skips = 0;
    const int diff = compare_body(row, &private_skips);
    ++kbless_paranoid_checks;
    kbless_paranoid_bytes += row.body_end > row.body_begin ? row.body_end - row.body_begin : 0u;
    if (verdict == 1 && diff) {
        ++kbless_paranoid_stale_clean;
        if (s_paranoid_reports < 16u) {
            ++s_paranoid_reports;
            std::fprintf(stderr, "KBLESS PARANOID: key %08X body [%08X,%08X) is marked clean but differs from the ROM\n",
                         key, row.body_begin, row.body_end);
        }
        // The row goes from one nonzero verdict to another, so s_verdicts_set stays as it is.
        verdict = 2;
        ++kbless_mismatches;
        return 0;
    }
    // RAM matches the ROM here, yet the row keeps verdict 2 and the native function stays refused
    // until that verdict is forgotten.
    if (verdict == 2 && !diff) {
        ++kbless_paranoid_stale_mismatch;
        return 0;
    }
    if (verdict == 1) {
        ++kbless_native_hits;
        return 1;
    }
    return 0;
}

void kbless_note_write(uint32_t p) {
    if (p - s_kb_lo >= s_kb_span || !table_fits() || s_verdicts_set == 0) return;
    const PsxBiosKernelBody* rows = psx_bios_kernel_bodies;
    if (!rows) return;
    const uint32_t n = psx_bios_kernel_body_count;
    // The scan goes on after a hit, so overlapping bodies all lose their verdicts: with
    // [0x500,0x540) and [0x520,0x560), a store to 0x530 clears both.
    for (uint32_t i = 0; i < n; ++i)
        if (kbless_state[i] && rows[i].body_begin <= p && p < rows[i].body_end) {
            kbless_state[i] = 0;
            --s_verdicts_set;
            ++kbless_invalidations;
        }
}

void psx_kernel_bless_note_range(uint32_t a, uint32_t n) {
    if (n == 0 || kbless_enabled <= 0) return;
    // A sum that wraps is held at the top: a = 0xFFFFFFF0 with n = 0x20 would give 0x10, so end
    // becomes 0xFFFFFFFF.
    const uint32_t end = a + n < a ? 0xFFFFFFFFu : a + n;
    if (end <= s_kb_lo || a >= s_kb_lo + s_kb_span) return;
    if (psx_bios_kernel_body_count == 0 || !table_fits()) return;
    // Drops the verdicts of bodies outside the range too; they are compared again at their next
    // dispatch. The counter rises by the rows that had a verdict, not by one per call.
    kbless_invalidations += forget_all();
}

// The settled window, patch ranges and flags stay in force; only the verdicts go.
void psx_kernel_bless_resync_after_restore(void) { forget_all(); }

int psx_kernel_bless_table_fits(uint32_t* count, uint32_t* max) {
    if (count) *count = psx_bios_kernel_body_count;
    if (max) *max = PSX_KBLESS_MAX_ROWS;
    return table_fits() ? 1 : 0;
}

int32_t psx_kernel_bless_state(void) { return kbless_enabled; }

void psx_kernel_bless_stats(uint64_t* out) {
    if (!out) return;
    uint64_t clean = 0, mismatch = 0;
    for (uint32_t i = 0; i < rows_in_use(); ++i) {
        clean += kbless_state[i] == 1;
        mismatch += kbless_state[i] == 2;
    }
    // The full table length, even when it exceeds the rows tallied above.
    out[0] = psx_bios_kernel_body_count;
    out[1] = clean;
    out[2] = mismatch;
    out[3] = kbless_native_hits;
    out[4] = kbless_verifies;
    out[5] = kbless_invalidations;
    out[6] = s_kb_pr_n;
    out[7] = kbless_patch_skips;
}

void psx_kernel_bless_paranoid_stats(uint64_t* out) {
    if (!out) return;
    out[0] = static_cast<uint64_t>(kbless_paranoid);
    out[1] = kbless_paranoid_checks;
    out[2] = kbless_paranoid_bytes;
    out[3] = kbless_paranoid_stale_clean;
    out[4] = kbless_paranoid_stale_mismatch;
}

// Answers 0 for every address until the first dispatch query has settled the ranges, since their
// count is 0 before that.
int psx_kernel_patch_range_ends_at(uint32_t addr) { return psx_kernel_patch_ends_at(s_kb_pr, s_kb_pr_n, addr); }

}  // extern "C"
