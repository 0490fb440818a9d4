/*
 * Compares a stretch of RAM with its ROM counterpart piece by piece, leaving out the given ranges,
 * and looks up whether a range ends at an address.
 */
#include "machine/kernel_patch_ranges.h"

#include <cstring>

namespace {

bool differs(const uint8_t* ram, const uint8_t* rom, uint32_t lo, uint32_t rom_off, uint32_t from, uint32_t to) {
    // An empty piece counts as equal; without this test, to - from could wrap to a huge length.
    if (from >= to) return false;
    return std::memcmp(ram + from, rom + rom_off + (from - lo), to - from) != 0;
}

}  // namespace

extern "C" {

int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, uint32_t n, const uint8_t* ram, const uint8_t* rom,
                         uint32_t lo, uint32_t rom_off, uint32_t begin, uint32_t end, uint64_t* skips) {
    uint32_t pos = begin;
    if (pos >= end) return 0;
    for (uint32_t i = 0; ranges && i < n && pos < end; ++i) {
        const PsxBiosPatchRange& r = ranges[i];
        if (r.end <= pos) continue;
        if (r.begin >= end) break;
        if (pos < r.begin && differs(ram, rom, lo, rom_off, pos, r.begin)) return 1;
        if (skips) ++*skips;
        // For [0x100,0x140) and a range [0x110,0x118), the bytes before 0x110 are compared, pos
        // moves to 0x118, and the rest is compared after the loop.
        pos = r.end < end ? r.end : end;
    }
    return differs(ram, rom, lo, rom_off, pos, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const PsxBiosPatchRange* ranges, uint32_t n, uint32_t addr) {
    for (uint32_t i = 0; ranges && i < n; ++i)
        if (ranges[i].end == addr) return 1;
    return 0;
}

}  // extern "C"
