/* Stores to main RAM from tight loops, where the interpreter serves them from its decoded runs:
 * words, halves and bytes into a table that shares its page with the code that runs (the page
 * holds executed code, the table's words do not), words, halves and bytes through the RAM's
 * mirror at 0x80600000 read back at their own address, and a function whose instruction the loop
 * rewrites before each call (called through KSEG1, so the console fetches the new word rather
 * than a cached one). Prints the three sums:
 *   "beside 0x........" "mirror 0x........" "patched 0x........" then "stores done" after
 * 399 more rounds ("round n differs" for any whose sums are not the first's). */
#include "nk_kcall.h"

NK_KFN(k_printf, 0xA0, 0x3F)
NK_START

int k_printf(const char* fmt, ...);

typedef unsigned short u16;
typedef unsigned char u8;

/* patched() returns the immediate of its delay slot's addiu; the table follows it in the text. */
__asm__(".text\n.align 4\n.globl patched\n.set push\n.set noreorder\npatched:\n"
        "  jr $ra\n  addiu $v0, $zero, 0\n.set pop\n"
        ".align 4\n.globl beside\nbeside:\n  .space 256\n");
u32 patched(void);
extern u32 beside[64];

static u32 table[256];

__attribute__((noinline)) static u32 fill_beside(void) {
    u16* h = (u16*)beside;
    u8* b = (u8*)beside;
    for (u32 i = 0; i < 64; ++i) beside[i] = i * 0x01010101u;
    for (u32 i = 0; i < 128; ++i) h[i] = (u16)(h[i] + i * 3u);
    for (u32 i = 0; i < 256; ++i) b[i] = (u8)(b[i] ^ i);
    u32 sum = 0;
    for (u32 i = 0; i < 64; ++i) sum = sum * 31u + beside[i];
    return sum;
}

__attribute__((noinline)) static u32 fill_mirror(void) {
    u32* m = (u32*)(((u32)table & 0x1FFFFFu) | 0x80600000u);
    u16* mh = (u16*)m;
    u8* mb = (u8*)m;
    for (u32 i = 0; i < 256; ++i) m[i] = i * 7u + 3u;
    for (u32 i = 0; i < 512; i += 2) mh[i + 1] = (u16)(i * 5u);
    for (u32 i = 0; i < 1024; i += 4) mb[i] = (u8)(i >> 2);
    u32 sum = 0;
    for (u32 i = 0; i < 256; ++i) sum = sum * 31u + table[i];
    return sum;
}

__attribute__((noinline)) static u32 call_patched(void) {
    volatile u32* word = (volatile u32*)(((u32)patched + 4u) | 0xA0000000u);
    u32 (*fn)(void) = (u32(*)(void))((u32)patched | 0xA0000000u);
    u32 sum = 0;
    for (u32 i = 1; i <= 300; ++i) {
        *word = 0x24020000u | i; /* addiu $v0, $zero, i */
        sum = sum * 3u + fn();
    }
    return sum;
}

int main(void) {
    /* Rounds enough for a few vblanks, so the state log has lines to compare; every round
     * rewrites what it sums, so a round that differs from the first is reported by its number. */
    const u32 a = fill_beside(), b = fill_mirror(), c = call_patched();
    k_printf("beside 0x%08x\n", a);
    k_printf("mirror 0x%08x\n", b);
    k_printf("patched 0x%08x\n", c);
    for (u32 r = 1; r < 400; ++r)
        if (fill_beside() != a || fill_mirror() != b || call_patched() != c) k_printf("round %u differs\n", r);
    k_printf("stores done\n");
    return 0;
}
