/* Loads from the BIOS ROM cost more than loads from RAM on the console (its 8-bit bus): the
 * system-clock cycles of 64 word loads from each, timed with counter 2, minus the loop's own
 * cost measured with no loads. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define T2_VALUE (*(volatile u32*)0x1F801120u)
#define T2_MODE (*(volatile u32*)0x1F801124u)

static u32 s_ram[64];

static u32 timed(volatile u32* p, u32 loads) {
    u32 sum = 0;
    T2_MODE = 0;
    const u32 a = T2_VALUE & 0xFFFFu;
    for (u32 i = 0; i < 64; i++)
        if (loads) sum += p[i];
    const u32 b = T2_VALUE & 0xFFFFu;
    (void)sum;
    return (b - a) & 0xFFFFu;
}

int main(void) {
    const u32 none = timed(s_ram, 0);
    const u32 ram = timed(s_ram, 1), rom = timed((volatile u32*)0xBFC00000u, 1);
    const u32 per_ram = (ram - none) / 64u, per_rom = (rom - none) / 64u;
    k_printf("rom load costs %s ram %u rom %u\n", per_rom > per_ram + 10u ? "more" : "the same", per_ram, per_rom);
    return 0;
}
