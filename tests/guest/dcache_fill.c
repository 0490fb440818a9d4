/* The cache control register with the data cache on but not mapped as scratchpad (bit 7 set,
 * bit 3 clear): loads from cached RAM fill the data cache's lines, which the scratchpad shows
 * once it is mapped again. A sweep of every word of a 1 KiB buffer fills all 256 words; a sweep
 * of every 16th byte fills one word per line, 64; a sweep through uncached KSEG1 fills none. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define CACHE_CTRL (*(volatile u32*)0xFFFE0130u)
#define SCRATCH ((volatile u32*)0x1F800000u)
#define BUF ((volatile u32*)0x80100000u)
#define BUF_UNCACHED ((volatile u32*)0xA0100000u)

static u32 filled(void) {
    u32 n = 0;
    for (u32 i = 0; i < 256; i++)
        if (SCRATCH[i] == (0xA5000000u | i)) n++;
    return n;
}

static void clear(void) {
    for (u32 i = 0; i < 256; i++) SCRATCH[i] = 0;
}

static u32 sweep(volatile u32* base, u32 step) {
    u32 sum = 0;
    const u32 saved = CACHE_CTRL;
    CACHE_CTRL = (saved & ~0x08u) | 0x80u;
    for (u32 i = 0; i < 256; i += step) sum += base[i];
    CACHE_CTRL = saved;
    return sum;
}

int main(void) {
    for (u32 i = 0; i < 256; i++) BUF[i] = 0xA5000000u | i;
    CACHE_CTRL = 0x1E988u; /* scratchpad mapped, as the kernel leaves it */
    clear();
    sweep(BUF, 1);
    const u32 full = filled();
    clear();
    sweep(BUF, 4);
    const u32 strided = filled();
    clear();
    sweep(BUF_UNCACHED, 1);
    const u32 uncached = filled();
    k_printf("dcache full %u stride16 %u uncached %u\n", full, strided, uncached);
    return 0;
}
