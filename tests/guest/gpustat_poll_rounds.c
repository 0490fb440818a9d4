/* Waits on GPUSTAT as programs wait on it, in three display modes: 640x480 interlaced NTSC and PAL
 * (the line flag changes when the beam leaves the visible lines, and at the vblank) and 320x240
 * (it changes at the vblank only). In each: the rounds of six waits for the line flag to change,
 * counted, and two waits with a timeout for a bit that never comes (a VRAM read pending), one
 * ended by its count well inside a frame, one across several frames. Every count follows the
 * reads' timing to the cycle.
 *   "<mode> flips n n n n n n" then "<mode> timeouts n n" */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define REG(a) (*(volatile u32*)(a))
#define GP1 REG(0x1F801814u)

__attribute__((noinline)) static u32 wait_flip(void) {
    const u32 was = GP1 & 0x80000000u;
    u32 n = 0;
    while ((GP1 & 0x80000000u) == was) ++n;
    return n;
}

__attribute__((noinline)) static u32 wait_timeout(u32 n) {
    while (n != 0 && !(GP1 & (1u << 27))) --n;
    return n;
}

static void run_mode(const char* name, u32 mode, u32 range) {
    GP1 = mode;
    GP1 = range;
    u32 f[6];
    for (int i = 0; i < 6; ++i) f[i] = wait_flip();
    k_printf("%s flips %u %u %u %u %u %u\n", name, f[0], f[1], f[2], f[3], f[4], f[5]);
    const u32 a = wait_timeout(3000u), b = wait_timeout(400000u);
    k_printf("%s timeouts %u %u\n", name, a, b);
}

int main(void) {
    GP1 = 0x00000000u;
    GP1 = 0x03000000u; /* display on */
    run_mode("ntsc480i", 0x08000027u, 0x07000000u | (256u << 10) | 16u);
    run_mode("pal480i", 0x0800002Fu, 0x07000000u | (300u << 10) | 20u);
    run_mode("ntsc240", 0x08000001u, 0x07000000u | (256u << 10) | 16u);
    k_printf("polls done\n");
    return 0;
}
