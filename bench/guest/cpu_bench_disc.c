/* The CPU-bound benchmark as a disc's whole program, for timing the real program on it: prints
 * "CVXB start", runs the rounds, then prints "CVXB end <checksum> <rounds> <hblanks>", the
 * hblanks being the console time the rounds took (root counter 1, free-running on the hblank
 * clock, read after every round: a round takes a few hundred lines, well short of the counter's
 * 65,536), and waits for ever. The round count is the word after the "CRND" marker, which a
 * runner may patch in the executable; the checksum is cpu_bench_run's for that count. */
#define CPU_BENCH_OWN_START
#include "cpu_bench.c"
#include "tests/guest/nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

#define RCNT1_COUNT (*(volatile u32*)0x1F801110u)
#define RCNT1_MODE (*(volatile u32*)0x1F801114u)

/* The marker, then the round count: by default about 8.7 s of console time. */
static volatile const u32 s_rounds[2] = {0x444E5243u /* "CRND" */, 400u};

int main(void) {
    const u32 rounds = s_rounds[1];
    RCNT1_MODE = 0x100u; /* hblank clock, no target, no interrupt */
    k_printf("CVXB start\n");
    crc_table_init();
    u32 sum = 0, lines = 0, last = RCNT1_COUNT & 0xFFFFu;
    for (u32 r = 0; r < rounds; r++) {
        sum = cpu_bench_round(r, sum);
        const u32 now = RCNT1_COUNT & 0xFFFFu;
        lines += (now - last) & 0xFFFFu;
        last = now;
    }
    k_printf("CVXB end %x %u %u\n", sum, rounds, lines);
    for (;;) {
    }
}
