/* GP1 commands the console's GPU takes without using them (09h, the later GPUs' texture-disable
 * permit; 0Ah-0Fh; 20h-3Fh; the mirrors at 40h-FFh of the top byte): the program goes on, and
 * GPUSTAT reads the same after them. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define GP1 (*(volatile u32*)0x1F801814u)

int main(void) {
    GP1 = 0x08000001u; /* 320 wide, NTSC */
    const u32 before = GP1 & 0x7FFFFFFFu & ~0x14000000u; /* less the ready and line bits */
    const u32 words[] = {0x09000001u, 0x09000000u, 0x0A000000u, 0x0F123456u, 0x20000504u, 0x3FFFFFFFu, 0x49000001u};
    for (u32 i = 0; i < sizeof words / sizeof words[0]; i++) GP1 = words[i];
    const u32 after = GP1 & 0x7FFFFFFFu & ~0x14000000u;
    k_printf("gp1 unused taken, gpustat %s\n", before == after ? "same" : "changed");
    return 0;
}
