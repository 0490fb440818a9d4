/* Root counters as the console runs them:
 *   restart  counter 2 runs a while; writing its mode again restarts it from 0
 *   dots     counter 0 on the dot clock over 16 lines (counter 1 on hblank) for each horizontal
 *            resolution, NTSC and PAL: the dots of one line
 *   gate     counter 0 on the system clock, synchronised to the hblank: gate mode 0 (pause in
 *            the blank) over 16 lines as a percentage of the free count; the largest value
 *            seen in modes 1 (reset at the blank) and 2 (reset there, count only inside it) */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define REG(a) (*(volatile u32*)(a))
#define GP1 REG(0x1F801814u)
#define T0_VALUE REG(0x1F801100u)
#define T0_MODE REG(0x1F801104u)
#define T1_VALUE REG(0x1F801110u)
#define T1_MODE REG(0x1F801114u)
#define T2_VALUE REG(0x1F801120u)
#define T2_MODE REG(0x1F801124u)
#define LINES 16u

static void spin(u32 n) {
    for (volatile u32 i = 0; i < n; i++) {
    }
}

/* Counter 0's count over LINES lines, starting at a line's beginning. */
static u32 count_lines(void) {
    u32 l = T1_VALUE & 0xFFFFu;
    while ((T1_VALUE & 0xFFFFu) == l) {
    }
    l = T1_VALUE & 0xFFFFu;
    const u32 a = T0_VALUE & 0xFFFFu;
    while (((T1_VALUE - l) & 0xFFFFu) < LINES) {
    }
    return ((T0_VALUE & 0xFFFFu) - a) & 0xFFFFu;
}

static u32 largest(u32 samples) {
    u32 m = 0;
    for (u32 i = 0; i < samples; i++) {
        const u32 v = T0_VALUE & 0xFFFFu;
        if (v > m) m = v;
    }
    return m;
}

int main(void) {
    T2_MODE = 0;
    spin(400);
    const u32 ran = T2_VALUE & 0xFFFFu;
    T2_MODE = 0;
    const u32 after = T2_VALUE & 0xFFFFu;
    k_printf("restart %s %s\n", ran > 1000 ? "ran" : "still", after < 64 ? "restarted" : "kept");

    T1_MODE = 0x100u; /* hblank clock */
    const u32 modes[5] = {0x00u, 0x01u, 0x40u, 0x02u, 0x03u};
    const u32 widths[5] = {256, 320, 368, 512, 640};
    for (u32 pal = 0; pal < 2; pal++) {
        k_printf("dots %s", pal ? "pal" : "ntsc");
        for (u32 i = 0; i < 5; i++) {
            GP1 = 0x08000000u | modes[i] | (pal << 3);
            T0_MODE = 0x100u; /* dot clock, free run */
            k_printf(" %u:%u", widths[i], count_lines() / LINES);
        }
        k_printf("\n");
    }
    GP1 = 0x08000001u;
    T0_MODE = 0;
    const u32 free_count = count_lines();
    T0_MODE = 0x01u; /* gate 0: pause in the hblank */
    const u32 paused = count_lines();
    T0_MODE = 0x03u; /* gate 1: reset at the hblank */
    const u32 reset_max = largest(3000);
    T0_MODE = 0x05u; /* gate 2: reset at the hblank, count only inside it */
    const u32 inside_max = largest(3000);
    k_printf("gate free %u pause %u%% reset max %u inside max %u\n", free_count / LINES, paused * 100u / free_count,
             reset_max, inside_max);
    return 0;
}
