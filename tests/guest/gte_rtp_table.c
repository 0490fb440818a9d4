/* A table of perspective transformations run by the GTE: each case loads a rotation, a
 * translation, the screen offsets, H, the depth-cue factors and three vertices drawn by a
 * fixed generator (often at the registers' limits, so saturations and overflows are common),
 * runs RTPS or RTPT with sf and lm drawn too, and prints a hash of every data register from 7
 * on and FLAG. The FIFOs carry from case to case as they do in a game. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define CASES 300

static u32 s_seed = 0x1234567u;

static u32 next(void) {
    s_seed = s_seed * 1103515245u + 12345u;
    return s_seed ^ (s_seed >> 15);
}

/* A value for a register of `bits` bits (16 or 32), a limit or a neighbour of one a quarter of
 * the time. */
static u32 value(u32 bits) {
    static const u32 edges16[8] = {0, 1, 0xFFFFu, 0x7FFFu, 0x8000u, 0x1000u, 0xF000u, 0x7FFEu};
    static const u32 edges32[8] = {0, 1, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x10000u, 0xFFFF0000u, 0x01000000u};
    const u32 r = next();
    if ((r & 3u) == 0) return bits == 16 ? edges16[(r >> 2) & 7u] : edges32[(r >> 2) & 7u];
    if ((r & 3u) == 1) return (next() % 0x2001u) - 0x1000u;
    return bits == 16 ? next() & 0xFFFFu : next();
}

static u32 pair16(void) {
    const u32 lo = value(16);
    const u32 hi = value(16);
    return (lo & 0xFFFFu) | (hi << 16);
}

#define CTC2(reg, v) __asm__ volatile("ctc2 %0, $" #reg "\nnop\nnop" ::"r"(v))
#define MTC2(reg, v) __asm__ volatile("mtc2 %0, $" #reg "\nnop\nnop" ::"r"(v))
#define MFC2(reg, out) __asm__ volatile("mfc2 %0, $" #reg "\nnop\nnop" : "=r"(out))
#define CFC2(reg, out) __asm__ volatile("cfc2 %0, $" #reg "\nnop\nnop" : "=r"(out))
#define COP2(word) __asm__ volatile("nop\nnop\n.word " #word "\nnop\nnop" ::: "memory")

static u32 s_hash;
static void mix(u32 v) {
    for (u32 i = 0; i < 4; ++i) {
        s_hash ^= (v >> (8u * i)) & 0xFFu;
        s_hash *= 16777619u;
    }
}

int main(void) {
    u32 sr;
    __asm__ volatile("mfc0 %0, $12\nnop" : "=r"(sr));
    sr |= 0x40000000u; /* COP2 usable */
    __asm__ volatile("mtc0 %0, $12\nnop\nnop" ::"r"(sr));
    const u32 zero = 0;
    MTC2(28, zero); MTC2(0, zero); MTC2(1, zero); MTC2(2, zero); MTC2(3, zero); MTC2(4, zero); MTC2(5, zero);
    MTC2(6, zero); MTC2(7, zero); MTC2(8, zero); MTC2(9, zero); MTC2(10, zero); MTC2(11, zero); MTC2(12, zero);
    MTC2(13, zero); MTC2(14, zero); MTC2(16, zero); MTC2(17, zero); MTC2(18, zero); MTC2(19, zero);
    MTC2(20, zero); MTC2(21, zero); MTC2(22, zero); MTC2(23, zero); MTC2(24, zero); MTC2(25, zero);
    MTC2(26, zero); MTC2(27, zero); MTC2(30, zero);
    u32 all = 2166136261u;
    for (u32 c = 0; c < CASES; ++c) {
        CTC2(0, pair16()); CTC2(1, pair16()); CTC2(2, pair16()); CTC2(3, pair16()); CTC2(4, value(16));
        CTC2(5, value(32)); CTC2(6, value(32)); CTC2(7, value(32));
        CTC2(24, value(32)); CTC2(25, value(32)); CTC2(26, value(16)); CTC2(27, value(16)); CTC2(28, value(32));
        MTC2(0, pair16()); MTC2(1, value(16)); MTC2(2, pair16()); MTC2(3, value(16)); MTC2(4, pair16()); MTC2(5, value(16));
        switch (next() & 7u) {
            case 0: COP2(0x4A100001); break; /* RTPS */
            case 1: COP2(0x4A180001); break; /* RTPS sf */
            case 2: COP2(0x4A100401); break; /* RTPS lm */
            case 3: COP2(0x4A180401); break; /* RTPS sf lm */
            case 4: COP2(0x4A200030); break; /* RTPT */
            case 5: COP2(0x4A280030); break; /* RTPT sf */
            case 6: COP2(0x4A200430); break; /* RTPT lm */
            default: COP2(0x4A280430); break; /* RTPT sf lm */
        }
        u32 r[26];
        MFC2(7, r[0]); MFC2(8, r[1]); MFC2(9, r[2]); MFC2(10, r[3]); MFC2(11, r[4]); MFC2(12, r[5]); MFC2(13, r[6]);
        MFC2(14, r[7]); MFC2(15, r[8]); MFC2(16, r[9]); MFC2(17, r[10]); MFC2(18, r[11]); MFC2(19, r[12]);
        MFC2(20, r[13]); MFC2(21, r[14]); MFC2(22, r[15]); MFC2(23, r[16]); MFC2(24, r[17]); MFC2(25, r[18]);
        MFC2(26, r[19]); MFC2(27, r[20]); MFC2(28, r[21]); MFC2(29, r[22]); MFC2(30, r[23]); MFC2(31, r[24]);
        CFC2(31, r[25]);
        s_hash = 2166136261u;
        for (u32 i = 0; i < 26; ++i) mix(r[i]);
        k_printf("case %d %08x flag %08x\n", c, s_hash, r[25]);
        all = (all ^ s_hash) * 16777619u;
    }
    k_printf("table %08x\n", all);
    return 0;
}
