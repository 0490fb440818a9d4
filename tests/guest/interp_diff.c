/* Integer operations whose results the interpreter must reproduce exactly: built as a PS-X EXE
 * for the interpreter and, with HOST_LINUX, as a static Linux program for qemu-mipsel. Division
 * by zero and load-delay behaviour are left out (MIPS32 differs from MIPS I there). */
typedef unsigned int u32;
typedef int s32;

#define N 1024
u32 results[N];
u32 result_count;
volatile u32 seed_v = 0x12345678u;
unsigned char buf[32] __attribute__((aligned(4)));
struct __attribute__((packed)) un { u32 v; };

static void put(u32 v) { results[result_count++] = v; }
static u32 lcg(u32* s) {
    *s = *s * 1103515245u + 12345u;
    return *s ^ (*s >> 11);
}

void compute(void) {
    u32 s = seed_v;
    result_count = 0;
    for (int i = 0; i < 24; i++) {
        u32 a = lcg(&s), b = lcg(&s), sh = b & 31u;
        if (i == 3) a = 0x80000000u;
        if (i == 4) b = 0xFFFFFFFFu;
        put(a + b); put(a - b); put(a & b); put(a | b); put(a ^ b); put(~(a | b));
        put(a << sh); put(a >> sh); put((u32)((s32)a >> sh)); put(a << 7); put((u32)((s32)a >> 13));
        put((s32)a < (s32)b); put(a < b); put((s32)a < -5); put(a < 1000u);
        unsigned long long p = (unsigned long long)a * b;
        put((u32)p); put((u32)(p >> 32));
        long long q = (long long)(s32)a * (s32)b;
        put((u32)q); put((u32)(q >> 32));
        u32 d = b | 1u;
        put(a / d); put(a % d);
        s32 sd = (s32)d;
        if (sd == -1) sd = 3;
        put((u32)((s32)a / sd)); put((u32)((s32)a % sd));
        for (int k = 0; k < 16; k++) buf[k] = (unsigned char)(a >> (k & 7) * 3) ^ (unsigned char)k;
        put(((struct un*)(buf + (i & 3)))->v);
        ((struct un*)(buf + 8 + (i & 3)))->v = b;
        put(*(u32*)(buf + 8)); put(*(u32*)(buf + 12));
        u32 c = 0;
        if ((s32)a > 0) c |= 1; if ((s32)a <= 0) c |= 2; if ((s32)a < 0) c |= 4; if ((s32)a >= 0) c |= 8;
        if (a == b) c |= 16; if (a != b) c |= 32; if ((s32)b > (s32)a) c |= 64;
        put(c);
        put(b & 0xFFFFu); put((u32)(short)b); put((u32)(signed char)a); put(a & 0xFFu);
    }
}

#ifdef HOST_LINUX
#include <stdio.h>
int main(void) {
    compute();
    for (u32 i = 0; i < result_count; i++) printf("%08x\n", results[i]);
    return 0;
}
#else
/* Results and their count at 0x80000100/0x80000104, then the done marker at 0x80000108. */
__asm__(".section .text.start\n.globl _start\n.set noreorder\n_start:\n"
        "  lui $sp, 0x801F\n  jal compute\n  ori $sp, $sp, 0xFF00\n"
        "  lui $t0, 0x8000\n  la $t1, results\n  sw $t1, 0x100($t0)\n"
        "  la $t1, result_count\n  lw $t1, 0($t1)\n  nop\n  sw $t1, 0x104($t0)\n"
        "  lui $t1, 0x600D\n  ori $t1, $t1, 0xF00D\n  sw $t1, 0x108($t0)\n"
        "1: b 1b\n  nop\n.set reorder\n.text\n");
#endif
