// The unaligned-access runtime services of translated code (LWL, LWR, SWL, SWR) and the
// counting helper for handler accesses made directly by translated code.
#include "core/native_inline.h"

extern "C" {

uint64_t psx_hr_bus_callbacks[6];

void psx_direct_note_helper(uint32_t addr, int is_store) {
    if (is_store)
        psx_native_count_store(addr);
    else
        psx_native_count_load(addr);
}

// The aligned word under an unaligned load, fetched like any word load.
static uint32_t aligned_word(CPUState* cpu, uint32_t addr) { return psx_native_span_word(cpu, addr & ~3u); }

uint32_t psx_lwl(CPUState* cpu, uint32_t addr, uint32_t old) {
    const uint32_t w = aligned_word(cpu, addr);
    switch (addr & 3) {
    case 0: return (old & 0x00FFFFFFu) | (w << 24);
    case 1: return (old & 0x0000FFFFu) | (w << 16);
    case 2: return (old & 0x000000FFu) | (w << 8);
    default: return w;
    }
}

uint32_t psx_lwr(CPUState* cpu, uint32_t addr, uint32_t old) {
    const uint32_t w = aligned_word(cpu, addr);
    switch (addr & 3) {
    case 0: return w;
    case 1: return (old & 0xFF000000u) | (w >> 8);
    case 2: return (old & 0xFFFF0000u) | (w >> 16);
    default: return (old & 0xFFFFFF00u) | (w >> 24);
    }
}

void psx_swl(CPUState* cpu, uint32_t addr, uint32_t v) {
    const uint32_t a = addr & ~3u;
    const uint32_t m = cpu->read_word(a);
    uint32_t w;
    switch (addr & 3) {
    case 0: w = (m & 0xFFFFFF00u) | (v >> 24); break;
    case 1: w = (m & 0xFFFF0000u) | (v >> 16); break;
    case 2: w = (m & 0xFF000000u) | (v >> 8); break;
    default: w = v; break;
    }
    psx_native_store_word(cpu, a, w);
}

void psx_swr(CPUState* cpu, uint32_t addr, uint32_t v) {
    const uint32_t a = addr & ~3u;
    const uint32_t m = cpu->read_word(a);
    uint32_t w;
    switch (addr & 3) {
    case 0: w = v; break;
    case 1: w = (m & 0x000000FFu) | (v << 8); break;
    case 2: w = (m & 0x0000FFFFu) | (v << 16); break;
    default: w = (m & 0x00FFFFFFu) | (v << 24); break;
    }
    psx_native_store_word(cpu, a, w);
}

}  // extern "C"
