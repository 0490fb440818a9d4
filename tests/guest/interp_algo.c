/* Checksum, sort and recursion; the interpreter must leave the same value in RAM as the same C
 * gives on the host (the test includes this file with HOST_BUILD defined). */
typedef unsigned int u32;

static u32 fib(u32 n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static u32 ackish(u32 depth, u32 x) { return depth == 0 ? x * 3u + 1u : ackish(depth - 1, x ^ (depth * 0x9E37u)) + depth; }

u32 algo_run(void) {
    u32 data[64];
    u32 s = 0xC0FFEEu;
    for (u32 i = 0; i < 64; i++) {
        s = s * 1664525u + 1013904223u;
        data[i] = s >> 7;
    }
    for (u32 i = 1; i < 64; i++) {  // insertion sort
        u32 v = data[i], j = i;
        while (j > 0 && data[j - 1] > v) {
            data[j] = data[j - 1];
            j--;
        }
        data[j] = v;
    }
    u32 crc = 0xFFFFFFFFu;
    for (u32 i = 0; i < 64; i++) {
        u32 w = data[i];
        for (u32 k = 0; k < 32; k++) {
            u32 bit = (crc ^ w) & 1u;
            crc = (crc >> 1) ^ (bit ? 0xEDB88320u : 0u);
            w >>= 1;
        }
    }
    u32 sorted = 1;
    for (u32 i = 1; i < 64; i++) sorted &= data[i - 1] <= data[i];
    return crc ^ fib(15) ^ (ackish(12, 7) << 8) ^ (sorted << 31);
}

#ifndef HOST_BUILD
/* The result goes to 0x80000100, then the done marker to 0x80000104. */
__asm__(".section .text.start\n.globl _start\n.set noreorder\n_start:\n"
        "  lui $sp, 0x801F\n  jal algo_run\n  ori $sp, $sp, 0xFF00\n"
        "  lui $t0, 0x8000\n  sw $v0, 0x100($t0)\n"
        "  lui $t1, 0x600D\n  ori $t1, $t1, 0xF00D\n  sw $t1, 0x104($t0)\n"
        "1: b 1b\n  nop\n.set reorder\n.text\n");
#endif
