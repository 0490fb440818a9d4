/* Interpreted work whose records a debugger reads after the program stops: rounds of recursion,
 * an insertion sort and a table CRC, with the kernel's vblank events counting frames behind them
 * (a handler on every vblank, a wait for the next one after each round) and a line printed
 * through the kernel every few rounds; then a reserved instruction, which stops the program
 * through the fatal halt with everything it ran still in the records. */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_KFN(OpenEvent, 0xB0, 0x08)
NK_KFN(WaitEvent, 0xB0, 0x0A)
NK_KFN(EnableEvent, 0xB0, 0x0C)
NK_START

int k_printf(const char* fmt, ...);
u32 OpenEvent(u32 cls, u32 spec, u32 mode, void (*handler)(void));
u32 WaitEvent(u32 ev);
u32 EnableEvent(u32 ev);

#define VBLANK_CLASS 0xF2000003u
#define I_STAT (*(volatile u32*)0x1F801070u)
#define I_MASK (*(volatile u32*)0x1F801074u)
#define ROUNDS 40u
#define SORTED 640u

static volatile u32 s_frames;
static u32 s_data[SORTED];
static u32 s_table[256];

static void on_vblank(void) { s_frames = s_frames + 1u; }

static void exit_critical(void) {
    __asm__ volatile(".set push\n.set noreorder\naddiu $a0, $zero, 2\nsyscall\nnop\n.set pop\n" ::: "a0", "memory");
}

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Round r sorts 160 to 640 words: the longer sorts outlast a frame, so vblanks come in the middle
 * of the work as well as in the wait after it. */
static u32 round_work(u32 r, u32 seed) {
    const u32 n = 160u * (1u + (r & 3u));
    u32 s = seed ^ (r * 0x9E3779B9u);
    for (u32 i = 0; i < n; i++) {
        s = s * 1664525u + 1013904223u;
        s_data[i] = s >> 9;
    }
    for (u32 i = 1; i < n; i++) {
        const u32 v = s_data[i];
        u32 j = i;
        while (j > 0 && s_data[j - 1] > v) {
            s_data[j] = s_data[j - 1];
            j--;
        }
        s_data[j] = v;
    }
    u32 crc = 0xFFFFFFFFu;
    const unsigned char* bytes = (const unsigned char*)s_data;
    for (u32 i = 0; i < n * 4u; i++) crc = (crc >> 8) ^ s_table[(crc ^ bytes[i]) & 0xFFu];
    return crc ^ fib(12u + (r & 3u));
}

int main(void) {
    for (u32 i = 0; i < 256; i++) {
        u32 c = i;
        for (u32 k = 0; k < 8; k++) c = (c >> 1) ^ ((c & 1u) ? 0xEDB88320u : 0u);
        s_table[i] = c;
    }
    const u32 counter = OpenEvent(VBLANK_CLASS, 2u, 0x1000u, on_vblank);
    const u32 ready = OpenEvent(VBLANK_CLASS, 2u, 0x2000u, 0);
    EnableEvent(counter);
    EnableEvent(ready);
    I_STAT = ~1u; /* a vblank pending since the boot acknowledged */
    I_MASK = 1u; /* the vblank interrupt, as a game's start-up enables it */
    exit_critical();
    u32 sum = 0;
    for (u32 r = 0; r < ROUNDS; r++) {
        sum = round_work(r, sum);
        if ((r & 7u) == 7u) k_printf("records round %u sum %x frames %u\n", r + 1u, sum, s_frames);
        WaitEvent(ready);
    }
    k_printf("records done %x\n", sum);
    __asm__ volatile(".word 0xFC000000\nnop\n");
    for (;;) {
    }
}
